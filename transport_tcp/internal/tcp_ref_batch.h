// The batch of one update step of a server or a clients manager.
//
// An update step copies the items it will update (connections or clients)
// out of the shared, locked list into a batch, each captured, and updates
// them outside the list's lock. The batch has the capacity it was made with;
// a capacity of 0 makes a batch without a limit, so a step that is told to
// take every item (a step size of 0) still takes them all.
//
//   xTCP::eRefBatch<xTCP::eConnection> batch(1000);
//   batch.Push(connection);            // captured; false when full
//   for (size_t i = 0; i < batch.GetCount(); ++i) batch[i]->Update();
//   batch.Clear();                     // released, last first
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "zvk_base/referenced.h"

namespace xTCP {

template <class T>
class eRefBatch {
 public:
  // `capacity` 0: no limit.
  explicit eRefBatch(size_t capacity) : capacity_(capacity) {
    if (capacity_ != 0) items_.reserve(capacity_);
  }
  ~eRefBatch() { Clear(); }
  eRefBatch(const eRefBatch&) = delete;
  eRefBatch& operator=(const eRefBatch&) = delete;

  // Appends the item, captured; false (nothing kept) when the batch is full.
  bool Push(T* item) {
    if (item == nullptr || IsFull()) return false;
    items_.emplace_back(item);
    return true;
  }
  // Releases the items from the last to the first and empties the batch.
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }

  size_t GetCount() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  // 0 when the batch has no limit.
  size_t GetCapacity() const { return capacity_; }
  bool IsFull() const { return capacity_ != 0 && items_.size() >= capacity_; }
  // How many more items fit.
  size_t GetRoom() const {
    if (capacity_ == 0) return std::numeric_limits<size_t>::max();
    return items_.size() >= capacity_ ? 0 : capacity_ - items_.size();
  }
  T* operator[](size_t i) const { return items_[i].get(); }

 private:
  const size_t capacity_;
  std::vector<eReferencedHolder<T>> items_;
};

}  // namespace xTCP
