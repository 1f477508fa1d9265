// Lists of object pointers: the container family of the base library.
//
// Every list is a vector of T* with virtual operations. An item policy (the
// "multiplier") decides what the list does with its items:
//   eVectorItemMultiplier_Default     the list owns its items and deletes them;
//   eVectorItemMultiplier_Reference   items are eReferenced; adding captures,
//                                     releasing releases;
//   eVectorItemMultiplier_Duplicator  owns like Default, and Assign() stores a
//                                     fresh copy of every source item.
//
// The templates, from the simplest:
//   eVectorBase          the common operations (Clear, Add, Remove, moves ...)
//   eVectorGeneric       eVectorBase with the policy applied
//   eRefVectorGeneric    reference list with CopyTo/CopyFrom
//   eSTRefVectorGeneric  the same, holding its own lock
//   eBaseVector_t        keyed operations: Find/RemoveByKey/TakeByKey ...
//   eVector_t            keyed list with the policy applied
//   eRefVector_t         keyed reference list: FindCaptured, ForEach, AddFrom
//   eRefVectorId         keyed by an int id that Add() hands out
//   eSTRefVector_t       eRefVector_t holding its own lock
//   eSTRefVector         eRefVectorId holding its own lock
//   eVector              keyed by the item's name, with CreateByName
//   eVectorName          eVector whose const char* names compare as texts
//
// Destroying a list frees only its pointer array: an owner of a Default or
// Reference list calls Clear() before the list goes away.
//
// Item requirements:
//   keyed lists (eBaseVector_t and below)   Key GetKey() const
//   eRefVectorId / eSTRefVector             int GetId() const; void SetId(int)
//   eVector / eVectorName                   GetName() const returning the
//                                           name by reference or as const char*,
//                                           and a constructor from std::string
// (or a subclass of the list overrides GetKey()).
//
// Locking: the "ST" lists hold their lock for the whole of Clear, Add,
// AddFirst, Remove, CopyTo, RemoveByKey, HasKey, TakeByKey, FindCaptured,
// ForEach and the Locked* moves. Find/FindPos/FindLastPos, GetKey, MatchesKey,
// Assign and the plain MoveTo/MoveAllTo/MoveIf take no lock: code that shares
// a list between threads uses FindCaptured and the Locked* moves, or holds the
// list's lock (Lock()/Unlock() or eCriticalSectionScope on GetLock()).
// A locked move holds this list's lock while the target's Add takes the
// target's: two threads must not run locked moves between the same two lists
// in opposite directions.
//
//   eSTRefVector_t<eSession, int> sessions;
//   sessions.Add(session);                    // captures
//   if (eSession* s = sessions.FindCaptured(id)) { ...; s->Release(); }
//   sessions.Clear();                         // releases every item
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zvk_base/referenced.h"

// The list owns its items: releasing an item deletes it.
struct eVectorItemMultiplier_Default {
  static constexpr bool kReleasesMovedItems = false;
  static constexpr bool kCopyableList = false;
  template <class T>
  static void OnAdd(T*) {}
  template <class T>
  static void Release(T*& slot) {
    if (slot != nullptr) {
      T* item = slot;
      slot = nullptr;
      delete item;
    }
  }
  template <class T>
  static T* OnAssign(T* item) {
    return item;
  }
};

// Items are eReferenced: the list holds one reference per slot.
struct eVectorItemMultiplier_Reference {
  static constexpr bool kReleasesMovedItems = true;
  static constexpr bool kCopyableList = true;
  template <class T>
  static void OnAdd(T* item) {
    item->Capture();
  }
  template <class T>
  static void Release(T*& slot) {
    if (slot != nullptr) {
      T* item = slot;
      slot = nullptr;
      item->Release();
    }
  }
  template <class T>
  static T* OnAssign(T* item) {
    if (item != nullptr) item->Capture();
    return item;
  }
};

// Owns its items like Default; Assign() puts a new copy of each item in.
struct eVectorItemMultiplier_Duplicator {
  static constexpr bool kReleasesMovedItems = false;
  static constexpr bool kCopyableList = true;
  template <class T>
  static void OnAdd(T*) {}
  template <class T>
  static void Release(T*& slot) {
    eVectorItemMultiplier_Default::Release(slot);
  }
  template <class T>
  static T* OnAssign(T* item) {
    return item != nullptr ? new T(*item) : nullptr;
  }
};

// Compares item pointers and keys by value.
struct eVectorItemComparer_Simple {
  template <class A, class B>
  static bool IsEqual(const A& a, const B& b) {
    return a == b;
  }
};

namespace xVector {

// The text eVector takes as its "invalid name" parameter.
inline constexpr char invalid_name[] = "";

// The largest number of items a move or copy may reserve room for.
inline constexpr std::size_t kMaxItems = 0x3FFFFFFF;

// Raises the id-overflow error of eRefVectorId (every int id is taken).
[[noreturn]] void RaiseIdOverflow(int start, std::size_t size);

// The name of an item as the key type of a named list.
template <class Key, class T>
Key ItemName(const T* item) {
  if constexpr (std::is_same_v<Key, const char*>) {
    if constexpr (std::is_convertible_v<decltype(item->GetName()), const char*>) {
      return item->GetName();
    } else {
      return item->GetName().c_str();
    }
  } else {
    return item->GetName();
  }
}

}  // namespace xVector

// The common operations of every list. Add() and AddFirst() here only insert;
// the derived templates apply the item policy.
template <class T, class Multiplier = eVectorItemMultiplier_Default,
          class Comparer = eVectorItemComparer_Simple>
class eVectorBase {
 public:
  using Items = std::vector<T*>;
  using size_type = typename Items::size_type;
  using iterator = typename Items::iterator;
  using const_iterator = typename Items::const_iterator;
  using reverse_iterator = typename Items::reverse_iterator;
  using const_reverse_iterator = typename Items::const_reverse_iterator;
  using value_type = T*;
  using Predicate = std::function<bool(T*)>;
  using MultiplierType = Multiplier;

  eVectorBase() = default;
  // Lists whose policy allows it (Reference, Duplicator) copy like Assign();
  // a Default list cannot be copied, since both copies would own the items.
  eVectorBase(const eVectorBase& other)
    requires Multiplier::kCopyableList
  {
    items_.reserve(other.items_.size());
    for (T* item : other.items_) items_.push_back(Multiplier::OnAssign(item));
  }
  eVectorBase& operator=(const eVectorBase& other)
    requires Multiplier::kCopyableList
  {
    if (this != &other) Assign(other.items_);
    return *this;
  }
  eVectorBase(eVectorBase&& other) noexcept : items_(std::move(other.items_)) {
    other.items_.clear();
  }

  // Frees the pointer array only; items are neither deleted nor released.
  virtual ~eVectorBase() = default;

  // Releases every slot by the policy, then empties the list.
  virtual void Clear() {
    for (size_type i = 0; i < items_.size(); ++i) ReleaseItem(&items_[i]);
    items_.clear();
  }

  // Appends the item.
  virtual void Add(T* item) { items_.push_back(item); }

  // Inserts the item at the front.
  virtual void AddFirst(T* item) { items_.insert(items_.begin(), item); }

  // Removes the first slot holding `item` and releases it; false when the
  // list does not hold it.
  virtual bool Remove(T* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (Comparer::IsEqual(*it, item)) {
        T* held = *it;
        items_.erase(it);
        ReleaseItem(&held);
        return true;
      }
    }
    return false;
  }

  // Moves `count` items from `index` (0 = all from index, cut to the end) to
  // `target`: the target Add()s each, this list gives up its hold
  // (ReleaseMovedItem) and erases the range.
  virtual void MoveTo(size_type index, size_type count, eVectorBase& target) {
    const size_type n = items_.size();
    if (n == 0 || index >= n) return;
    if (count == 0 || count > n - index) count = n - index;
    target.ReserveMore(count);
    for (size_type i = index; i < index + count; ++i) {
      target.Add(items_[i]);
      ReleaseMovedItem(&items_[i]);
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index),
                 items_.begin() + static_cast<std::ptrdiff_t>(index + count));
  }

  // Moves every item to `target`.
  virtual void MoveAllTo(eVectorBase& target) { MoveTo(0, items_.size(), target); }

  // Moves the items for which `predicate` is true to the end of `target`,
  // in order and with their hold (no Add, no capture, no release); the
  // others stay in order. If the predicate throws, nothing has moved.
  virtual void MoveIf(eVectorBase& target, const Predicate& predicate) {
    std::vector<bool> matches(items_.size());
    size_type moved = 0;
    for (size_type i = 0; i < items_.size(); ++i) {
      matches[i] = predicate(items_[i]);
      if (matches[i]) ++moved;
    }
    if (moved == 0) return;
    if (&target != this) target.ReserveMore(moved);
    Items keep;
    Items taken;
    keep.reserve(items_.size() - moved);
    taken.reserve(moved);
    for (size_type i = 0; i < items_.size(); ++i) {
      (matches[i] ? taken : keep).push_back(items_[i]);
    }
    items_.swap(keep);
    target.items_.insert(target.items_.end(), taken.begin(), taken.end());
  }

  // Releases one slot by the policy and nulls it.
  virtual void ReleaseItem(T** slot) = 0;

  // Replaces the content by `items`: Reference captures each, Duplicator
  // stores copies, Default takes the pointers. Null entries stay null.
  virtual void Assign(const Items& items) {
    if (&items == &items_) return;
    Items fresh;
    fresh.reserve(items.size());
    for (T* item : items) fresh.push_back(Multiplier::OnAssign(item));
    Clear();
    items_.swap(fresh);
  }

  // What a move does to the slot it moved from; nothing here.
  virtual void ReleaseMovedItem(T** slot) {}

  // Makes room for `count` more items; a total beyond kMaxItems raises
  // std::length_error.
  void ReserveMore(size_type count) {
    if (count > xVector::kMaxItems || items_.size() > xVector::kMaxItems - count) {
      throw std::length_error("vector<T> too long");
    }
    const size_type needed = items_.size() + count;
    if (needed > items_.capacity()) items_.reserve(std::max(needed, items_.capacity() * 2));
  }

  // Read access and raw slot access. erase() removes slots without any
  // release: the caller takes over what they held.
  size_type size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T*& operator[](size_type i) { return items_[i]; }
  T* operator[](size_type i) const { return items_[i]; }
  T*& at(size_type i) { return items_.at(i); }
  T* at(size_type i) const { return items_.at(i); }
  T*& front() { return items_.front(); }
  T* front() const { return items_.front(); }
  T*& back() { return items_.back(); }
  T* back() const { return items_.back(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  reverse_iterator rbegin() { return items_.rbegin(); }
  reverse_iterator rend() { return items_.rend(); }
  const_reverse_iterator rbegin() const { return items_.rbegin(); }
  const_reverse_iterator rend() const { return items_.rend(); }
  iterator erase(const_iterator pos) { return items_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return items_.erase(first, last); }
  void reserve(size_type n) { items_.reserve(n); }
  size_type capacity() const { return items_.capacity(); }
  const Items& GetItems() const { return items_; }

 protected:
  // The policy's forms of the ownership operations, for the derived lists.
  void PolicyAdd(T* item) {
    Multiplier::OnAdd(item);
    items_.push_back(item);
  }
  void PolicyAddFirst(T* item) {
    Multiplier::OnAdd(item);
    items_.insert(items_.begin(), item);
  }
  void PolicyRelease(T** slot) { Multiplier::Release(*slot); }
  void PolicyReleaseMoved(T** slot) {
    if constexpr (Multiplier::kReleasesMovedItems) ReleaseItem(slot);
  }

  Items items_;
};

// A plain list with its item policy.
template <class T, class Multiplier = eVectorItemMultiplier_Default,
          class Comparer = eVectorItemComparer_Simple>
class eVectorGeneric : public eVectorBase<T, Multiplier, Comparer> {
 public:
  void Add(T* item) override { this->PolicyAdd(item); }
  void AddFirst(T* item) override { this->PolicyAddFirst(item); }
  void ReleaseItem(T** slot) override { this->PolicyRelease(slot); }
  void ReleaseMovedItem(T** slot) override { this->PolicyReleaseMoved(slot); }
};

// A list of eReferenced items that can copy itself into another list.
template <class T, class Reference = eVectorItemMultiplier_Reference,
          class Comparer = eVectorItemComparer_Simple>
class eRefVectorGeneric : public eVectorBase<T, Reference, Comparer> {
 public:
  using Base = eVectorBase<T, Reference, Comparer>;

  void Add(T* item) override { this->PolicyAdd(item); }
  void AddFirst(T* item) override { this->PolicyAddFirst(item); }
  void ReleaseItem(T** slot) override { this->PolicyRelease(slot); }
  void ReleaseMovedItem(T** slot) override { this->PolicyReleaseMoved(slot); }

  // target.Add() for every item in order; the items stay here too.
  virtual void CopyTo(Base& target) {
    target.ReserveMore(this->items_.size());
    const typename Base::size_type n = this->items_.size();
    for (typename Base::size_type i = 0; i < n && i < this->items_.size(); ++i) {
      target.Add(this->items_[i]);
    }
  }

  // source.CopyTo(*this).
  virtual void CopyFrom(eRefVectorGeneric& source) { source.CopyTo(*this); }
};

// eRefVectorGeneric with its own lock around the changing operations.
template <class T, class Reference = eVectorItemMultiplier_Reference,
          class Comparer = eVectorItemComparer_Simple>
class eSTRefVectorGeneric : public eRefVectorGeneric<T, Reference, Comparer> {
 public:
  using Base = eVectorBase<T, Reference, Comparer>;
  using Parent = eRefVectorGeneric<T, Reference, Comparer>;
  using size_type = typename Base::size_type;

  eSTRefVectorGeneric() = default;
  eSTRefVectorGeneric(const eSTRefVectorGeneric&) = delete;
  eSTRefVectorGeneric& operator=(const eSTRefVectorGeneric&) = delete;

  void Clear() override {
    eCriticalSectionScope lock(cs_);
    Parent::Clear();
  }
  void Add(T* item) override {
    eCriticalSectionScope lock(cs_);
    Parent::Add(item);
  }
  void AddFirst(T* item) override {
    eCriticalSectionScope lock(cs_);
    Parent::AddFirst(item);
  }
  bool Remove(T* item) override {
    eCriticalSectionScope lock(cs_);
    return Parent::Remove(item);
  }
  void CopyTo(Base& target) override {
    eCriticalSectionScope lock(cs_);
    Parent::CopyTo(target);
  }

  // MoveTo under this list's lock (the target's Add takes the target's).
  virtual void LockedMoveTo(size_type index, size_type count, Base& target) {
    eCriticalSectionScope lock(cs_);
    Base::MoveTo(index, count, target);
  }

  // The list's lock, for users that walk or change the list themselves.
  eCriticalSection& GetLock() const RETURN_CAPABILITY(cs_) { return cs_; }
  void Lock() const { cs_.Lock(); }
  bool TryLock() const { return cs_.TryLock(); }
  void Unlock() const { cs_.Unlock(); }

 private:
  mutable eCriticalSection cs_;
};

// The keyed operations. GetKey() asks the item (item->GetKey()); subclasses
// that key by something else override it.
template <class T, class Key, class Multiplier = eVectorItemMultiplier_Default,
          class Comparer = eVectorItemComparer_Simple>
class eBaseVector_t : public eVectorBase<T, Multiplier, Comparer> {
 public:
  using Base = eVectorBase<T, Multiplier, Comparer>;
  using typename Base::const_iterator;
  using typename Base::const_reverse_iterator;
  using typename Base::iterator;
  using typename Base::reverse_iterator;
  using KeyType = Key;

  // Releases and removes the first item with the key; false when none.
  virtual bool RemoveByKey(Key key) {
    auto it = FindPos(key);
    if (it == this->items_.end()) return false;
    T* held = *it;
    this->items_.erase(it);
    this->ReleaseItem(&held);
    return true;
  }

  // True when an item has the key.
  virtual bool HasKey(Key key) const { return FindPos(key) != this->items_.end(); }

  // The first item with the key, or null.
  virtual T* Find(Key key) {
    auto it = FindPos(key);
    return it == this->items_.end() ? nullptr : *it;
  }
  virtual T* Find(Key key) const {
    auto it = FindPos(key);
    return it == this->items_.end() ? nullptr : *it;
  }

  // Position of the first item with the key, or end(). Null slots never match.
  virtual iterator FindPos(Key key) {
    for (auto it = this->items_.begin(); it != this->items_.end(); ++it) {
      if (*it != nullptr && MatchesKey(*it, key)) return it;
    }
    return this->items_.end();
  }
  virtual const_iterator FindPos(Key key) const {
    for (auto it = this->items_.begin(); it != this->items_.end(); ++it) {
      if (*it != nullptr && MatchesKey(*it, key)) return it;
    }
    return this->items_.end();
  }

  // Reverse position of the last item with the key, or rend().
  virtual reverse_iterator FindLastPos(Key key) {
    for (auto it = this->items_.rbegin(); it != this->items_.rend(); ++it) {
      if (*it != nullptr && MatchesKey(*it, key)) return it;
    }
    return this->items_.rend();
  }
  virtual const_reverse_iterator FindLastPos(Key key) const {
    for (auto it = this->items_.rbegin(); it != this->items_.rend(); ++it) {
      if (*it != nullptr && MatchesKey(*it, key)) return it;
    }
    return this->items_.rend();
  }

  // Erases the first item with the key and returns it without releasing it:
  // the caller takes over its reference or ownership. Null when none.
  virtual T* TakeByKey(Key key) {
    auto it = FindPos(key);
    if (it == this->items_.end()) return nullptr;
    T* item = *it;
    this->items_.erase(it);
    return item;
  }

  // The item's key.
  virtual Key GetKey(const T* item) const {
    if constexpr (requires(const T* p) { p->GetKey(); }) {
      return item->GetKey();
    } else {
      throw std::logic_error("eBaseVector_t: the item class has no GetKey");
    }
  }

  // True when the item's key equals `key` (const char* keys: same pointer).
  virtual bool MatchesKey(const T* item, Key key) const {
    return Comparer::IsEqual(GetKey(item), key);
  }
};

// A keyed list with its item policy.
template <class T, class Key, class Multiplier = eVectorItemMultiplier_Default,
          class Comparer = eVectorItemComparer_Simple>
class eVector_t : public eBaseVector_t<T, Key, Multiplier, Comparer> {
 public:
  void Add(T* item) override { this->PolicyAdd(item); }
  void AddFirst(T* item) override { this->PolicyAddFirst(item); }
  void ReleaseItem(T** slot) override { this->PolicyRelease(slot); }
  void ReleaseMovedItem(T** slot) override { this->PolicyReleaseMoved(slot); }
};

// A keyed list of eReferenced items.
template <class T, class Key, class Reference = eVectorItemMultiplier_Reference,
          class Comparer = eVectorItemComparer_Simple>
class eRefVector_t : public eBaseVector_t<T, Key, Reference, Comparer> {
 public:
  using Base = eVectorBase<T, Reference, Comparer>;
  using Keyed = eBaseVector_t<T, Key, Reference, Comparer>;
  using Visitor = std::function<void(T*)>;
  using size_type = typename Base::size_type;

  void Add(T* item) override { this->PolicyAdd(item); }
  void AddFirst(T* item) override { this->PolicyAddFirst(item); }
  void ReleaseItem(T** slot) override { this->PolicyRelease(slot); }
  void ReleaseMovedItem(T** slot) override { this->PolicyReleaseMoved(slot); }

  // As Find(), but the item is captured for the caller, who releases it.
  virtual T* FindCaptured(Key key) {
    T* item = Keyed::Find(key);
    if (item != nullptr) item->Capture();
    return item;
  }
  virtual T* FindCaptured(Key key) const {
    T* item = Keyed::Find(key);
    if (item != nullptr) item->Capture();
    return item;
  }

  // Calls `visit` once per item, in order. The visitor must not change the
  // list.
  virtual void ForEach(const Visitor& visit) {
    for (size_type i = 0; i < this->items_.size(); ++i) visit(this->items_[i]);
  }

  // Calls visitor.Add() once per item, in order.
  virtual void ForEach(Base& visitor) {
    const size_type n = this->items_.size();
    for (size_type i = 0; i < n && i < this->items_.size(); ++i) visitor.Add(this->items_[i]);
  }

  // Add()s each item of `source` in order; nothing for an empty source.
  virtual void AddRange(const typename Base::Items& source) {
    if (source.empty()) return;
    for (T* item : source) Add(item);
  }

  // Add()s every item of `source` (through source.ForEach).
  virtual void AddFrom(eRefVector_t& source) { source.ForEach(static_cast<Base&>(*this)); }
};

// A keyed reference list whose Add() gives each item a fresh int id, which is
// also its key. Ids count up from 0 and are not reused until the counter wraps.
template <class T, class Key = int, int kIdTag = 1>
class eRefVectorId : public eRefVector_t<T, int, eVectorItemMultiplier_Reference,
                                         eVectorItemComparer_Simple> {
  static_assert(std::is_same_v<Key, int>, "eRefVectorId keys its items by int");

 public:
  using Parent = eRefVector_t<T, int, eVectorItemMultiplier_Reference, eVectorItemComparer_Simple>;

  // Stores a generated id in the item, then captures and appends it.
  void Add(T* item) override {
    item->SetId(GenerateId());
    Parent::Add(item);
  }

  int GetKey(const T* item) const override { return item->GetId(); }

  // The next id after the counter that no item has; raises when every id is
  // taken.
  int GenerateId() {
    const int start = id_counter_;
    id_counter_ = Next(id_counter_);
    while (this->HasKey(id_counter_)) {
      id_counter_ = Next(id_counter_);
      if (id_counter_ == start) xVector::RaiseIdOverflow(start, this->items_.size());
    }
    return id_counter_;
  }

  // The last id handed out (-1 before the first).
  int GetIdCounter() const { return id_counter_; }

 protected:
  static int Next(int id) { return static_cast<int>(static_cast<unsigned int>(id) + 1u); }

  int id_counter_ = -1;
};

namespace xVector {

// Adds the lock of the "ST" keyed lists to a keyed reference list.
template <class Parent>
class eLockedRefVector : public Parent {
 public:
  using Base = typename Parent::Base;
  using Visitor = typename Parent::Visitor;
  using Key = typename Parent::KeyType;
  using size_type = typename Base::size_type;
  using Predicate = typename Base::Predicate;

  eLockedRefVector() = default;
  eLockedRefVector(const eLockedRefVector&) = delete;
  eLockedRefVector& operator=(const eLockedRefVector&) = delete;

  void Clear() override {
    eCriticalSectionScope lock(cs_);
    Parent::Clear();
  }
  void Add(typename Parent::value_type item) override {
    eCriticalSectionScope lock(cs_);
    Parent::Add(item);
  }
  void AddFirst(typename Parent::value_type item) override {
    eCriticalSectionScope lock(cs_);
    Parent::AddFirst(item);
  }
  bool Remove(typename Parent::value_type item) override {
    eCriticalSectionScope lock(cs_);
    return Parent::Remove(item);
  }
  bool RemoveByKey(Key key) override {
    eCriticalSectionScope lock(cs_);
    return Parent::RemoveByKey(key);
  }
  bool HasKey(Key key) const override {
    eCriticalSectionScope lock(cs_);
    return Parent::HasKey(key);
  }
  typename Parent::value_type TakeByKey(Key key) override {
    eCriticalSectionScope lock(cs_);
    return Parent::TakeByKey(key);
  }
  typename Parent::value_type FindCaptured(Key key) override {
    eCriticalSectionScope lock(cs_);
    return Parent::FindCaptured(key);
  }
  typename Parent::value_type FindCaptured(Key key) const override {
    eCriticalSectionScope lock(cs_);
    return Parent::FindCaptured(key);
  }
  void ForEach(const Visitor& visit) override {
    eCriticalSectionScope lock(cs_);
    Parent::ForEach(visit);
  }
  void ForEach(Base& visitor) override {
    eCriticalSectionScope lock(cs_);
    Parent::ForEach(visitor);
  }

  // The moves under this list's lock (the target's Add takes the target's).
  virtual void LockedMoveTo(size_type index, size_type count, Base& target) {
    eCriticalSectionScope lock(cs_);
    Base::MoveTo(index, count, target);
  }
  virtual void LockedMoveAllTo(Base& target) {
    eCriticalSectionScope lock(cs_);
    Base::MoveAllTo(target);
  }
  virtual void LockedMoveIf(Base& target, const Predicate& predicate) {
    eCriticalSectionScope lock(cs_);
    Base::MoveIf(target, predicate);
  }

  // The list's lock, for users that walk or change the list themselves.
  eCriticalSection& GetLock() const RETURN_CAPABILITY(cs_) { return cs_; }
  void Lock() const { cs_.Lock(); }
  bool TryLock() const { return cs_.TryLock(); }
  void Unlock() const { cs_.Unlock(); }

 private:
  mutable eCriticalSection cs_;
};

}  // namespace xVector

// eRefVector_t with its own lock.
template <class T, class Key, class Reference = eVectorItemMultiplier_Reference,
          class Comparer = eVectorItemComparer_Simple>
class eSTRefVector_t : public xVector::eLockedRefVector<eRefVector_t<T, Key, Reference, Comparer>> {};

// eRefVectorId with its own lock: id generation and insertion are one step.
template <class T, class Key = int, int kIdTag = 1>
class eSTRefVector : public xVector::eLockedRefVector<eRefVectorId<T, Key, kIdTag>> {};

// A keyed list whose key is the item's name; it can create items by name.
template <class T, class Key, const char* InvalidName = xVector::invalid_name,
          class Multiplier = eVectorItemMultiplier_Default,
          class Comparer = eVectorItemComparer_Simple>
class eVector : public eVector_t<T, Key, Multiplier, Comparer> {
 public:
  Key GetKey(const T* item) const override { return xVector::ItemName<Key>(item); }

  // Creates a T from the name, Add()s it and returns it.
  virtual T* CreateByName(Key name) {
    T* item = new T(MakeName(name));
    this->Add(item);
    return item;
  }

  // The item with the name, created when there is none.
  virtual T* GetOrCreate(Key name) {
    T* item = this->Find(name);
    return item != nullptr ? item : CreateByName(name);
  }

 private:
  static std::string MakeName(Key name) {
    if constexpr (std::is_same_v<Key, const char*>) {
      return name != nullptr ? std::string(name) : std::string();
    } else {
      return std::string(name);
    }
  }
};

// eVector keyed by const char* names that compare as texts (case-sensitive),
// so a name given as another pointer with the same characters matches.
template <class T, int kNameTag = 0, class Multiplier = eVectorItemMultiplier_Default,
          class Comparer = eVectorItemComparer_Simple>
class eVectorName : public eVector<T, const char*, xVector::invalid_name, Multiplier, Comparer> {
 public:
  bool MatchesKey(const T* item, const char* key) const override {
    const char* name = this->GetKey(item);
    if (name == nullptr || key == nullptr) return name == key;
    return std::strcmp(name, key) == 0;
  }
};
