// Small sets of integer ids kept in insertion order.
//
// `eIdsGeneric<T>` holds its ids in a std::vector; the set operations search
// linearly, which suits the handful of ids such sets hold. The SDL writer
// also uses the vector directly as a stack (push and pop at the end).
#pragma once

#include <algorithm>
#include <vector>

template <class T>
class eIdsGeneric {
 public:
  eIdsGeneric() = default;
  eIdsGeneric(const eIdsGeneric&) = default;
  eIdsGeneric& operator=(const eIdsGeneric&) = default;
  virtual ~eIdsGeneric() = default;

  // Appends the id; false when it is already there.
  virtual bool Add(T id) {
    if (Contains(id)) return false;
    ids_.push_back(id);
    return true;
  }
  // Appends every id of `other` in order; false (nothing added) when any of
  // them is already here.
  virtual bool AddAll(const eIdsGeneric& other) {
    if (ContainsAny(other)) return false;
    const std::vector<T> copy = other.ids_;  // `other` may be this set
    ids_.insert(ids_.end(), copy.begin(), copy.end());
    return true;
  }
  // Removes each id of `other`.
  virtual void RemoveAll(const eIdsGeneric& other) {
    const std::vector<T> copy = other.ids_;
    for (T id : copy) Remove(id);
  }
  // Removes the first occurrence, keeping the order of the rest; false when
  // the id is absent.
  virtual bool Remove(T id) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it == ids_.end()) return false;
    ids_.erase(it);
    return true;
  }
  virtual bool Contains(T id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
  // `other` becomes a copy of this set.
  virtual void CopyTo(eIdsGeneric& other) const {
    if (&other != this) other.ids_ = ids_;
  }
  // This set becomes a copy of `other`.
  virtual void Assign(const eIdsGeneric& other) {
    if (&other != this) ids_ = other.ids_;
  }
  // True when any id of `other` is here.
  virtual bool ContainsAny(const eIdsGeneric& other) const {
    for (T id : other.ids_) {
      if (Contains(id)) return true;
    }
    return false;
  }

  std::vector<T>& Items() { return ids_; }
  const std::vector<T>& Items() const { return ids_; }
  size_t Size() const { return ids_.size(); }

 protected:
  std::vector<T> ids_;
};

class eIds : public eIdsGeneric<int> {};
