#include "zvk_base/referenced.h"

#include "zvk_base/thread_scratch.h"

namespace {

void MarkAllocation(void* block, std::size_t size) {
  xBase::eThreadScratch& scratch = xBase::ThreadScratch();
  scratch.allocated_by_new = true;
  scratch.allocation = block;
  scratch.allocation_size = size;
}

}  // namespace

eReferenced::eReferenced() { Construct(); }

eReferenced::eReferenced(const eReferenced&) { Construct(); }

void eReferenced::operator delete(void* block) noexcept { ::operator delete(block); }

void eReferenced::operator delete(void* block, std::align_val_t align) noexcept {
  ::operator delete(block, align);
}

void eReferenced::operator delete(void* block, const std::nothrow_t&) noexcept {
  ::operator delete(block);
}

void* eReferenced::operator new(std::size_t size) {
  void* block = ::operator new(size);
  MarkAllocation(block, size);
  return block;
}

void* eReferenced::operator new(std::size_t size, std::align_val_t align) {
  void* block = ::operator new(size, align);
  MarkAllocation(block, size);
  return block;
}

void* eReferenced::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* block = ::operator new(size, std::nothrow);
  if (block != nullptr) MarkAllocation(block, size);
  return block;
}

void eReferenced::Construct() {
  xBase::eThreadScratch& scratch = xBase::ThreadScratch();
  if (!scratch.allocated_by_new) return;
  // Only an object inside the pending block is heap-owned. This keeps a
  // marker left behind by a constructor that threw from turning a later
  // local or member object into a "heap" object.
  const auto self = reinterpret_cast<uintptr_t>(this);
  const auto begin = reinterpret_cast<uintptr_t>(scratch.allocation);
  if (self < begin || self - begin >= scratch.allocation_size) return;
  flags_ |= kHeapOwned;
  ref_count_.store(1);
  scratch.allocated_by_new = false;
  scratch.allocation = nullptr;
  scratch.allocation_size = 0;
}

void eReferenced::Capture() {
  BeforeCapture();
  ref_count_.fetch_add(1);
}

void eReferenced::Release() {
  BeforeRelease();
  if (ref_count_.fetch_sub(1) == 1 && IsHeapOwned()) delete this;
}

void ClearReferencedNewFlag() {
  xBase::eThreadScratch& scratch = xBase::ThreadScratch();
  scratch.allocated_by_new = false;
  scratch.allocation = nullptr;
  scratch.allocation_size = 0;
}

bool GetReferencedNewFlag() { return xBase::ThreadScratch().allocated_by_new; }
