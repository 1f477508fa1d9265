// Reference-counted objects and locks.
//
// `eReferenced` is the intrusive reference-counted base of every object that
// is handed between threads or shared between owners. An object deletes itself
// on its last `Release`, but only when it was created on the heap with `new`
// (through eReferenced's own operator new): such an object starts with a count
// of 1, held by its creator. A counted object that lives inside another object,
// on the stack or in static storage starts at 0 and is never deleted by its
// count; its owner destroys it normally.
//
//   auto* job = new eJob(...);   // count 1, owned by the creator
//   job->Capture();              // handed to a worker: count 2
//   job->Release();              // worker done: count 1
//   job->Release();              // creator done: deleted here
//
// Do not create a counted object inside the argument list of another counted
// object's constructor call: the inner allocation takes over the marker of the
// outer one, and the outer object is then not heap-owned.
//
// `eCriticalSection` is the recursive lock used everywhere; lock it for a scope
// with `eCriticalSectionScope lock(section);`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

class eReferenced {
 public:
  eReferenced();
  // A copy is a new object: it has its own count and ownership.
  eReferenced(const eReferenced&);
  eReferenced& operator=(const eReferenced&) { return *this; }
  virtual ~eReferenced() = default;

  // Allocates with the global allocator and marks the calling thread so that
  // the object constructed in this block becomes heap-owned with count 1.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t align);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  // Placement new builds an object that is not heap-owned.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  // The matching deallocations: the blocks come from the global allocator.
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, std::align_val_t align) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}

  // Adds one holder. Calls BeforeCapture first.
  void Capture();
  // Drops one holder. Calls BeforeRelease first; deletes a heap-owned object
  // when the count reaches 0. The caller must not touch the object afterwards.
  void Release();

  // The current count (for diagnostics and tests).
  int32_t GetRefCount() const { return ref_count_.load(); }
  // True when the object was created by eReferenced::operator new.
  bool IsHeapOwned() const { return (flags_ & kHeapOwned) != 0; }

 protected:
  // Hooks called at the start of every Capture and Release, before the count
  // changes (also for the Release that deletes the object).
  virtual void BeforeCapture() {}
  virtual void BeforeRelease() {}

 private:
  static constexpr uint16_t kHeapOwned = 1;

  // Takes the calling thread's allocation marker when this object lies in the
  // block that eReferenced::operator new just allocated.
  void Construct();

  std::atomic<int32_t> ref_count_{0};
  uint16_t flags_ = 0;
};

// Clears the calling thread's allocated-by-operator-new flag.
void ClearReferencedNewFlag();
// True when an eReferenced::operator new on this thread has not yet been
// consumed by the construction of its object.
bool GetReferencedNewFlag();

// The lock interface that classes publish to their users.
class eCriticalSectionBase {
 public:
  virtual ~eCriticalSectionBase() = default;
  // Enters; blocks until the section is free or already held by this thread.
  virtual void Lock() = 0;
  // Tries to enter without blocking; true when entered (also when this thread
  // already holds it, which then needs one more Unlock).
  virtual bool TryLock() = 0;
  // Leaves once.
  virtual void Unlock() = 0;
};

// A recursive lock: the holding thread may lock it again and must unlock it as
// often. Embedded by value in the objects it guards.
class eCriticalSection : public eCriticalSectionBase {
 public:
  eCriticalSection() = default;
  eCriticalSection(const eCriticalSection&) = delete;
  eCriticalSection& operator=(const eCriticalSection&) = delete;

  void Lock() override { mutex_.lock(); }
  bool TryLock() override { return mutex_.try_lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a section locked for the lifetime of the scope.
class eCriticalSectionScope {
 public:
  explicit eCriticalSectionScope(eCriticalSectionBase& section) : section_(section) {
    section_.Lock();
  }
  ~eCriticalSectionScope() { section_.Unlock(); }
  eCriticalSectionScope(const eCriticalSectionScope&) = delete;
  eCriticalSectionScope& operator=(const eCriticalSectionScope&) = delete;

 private:
  eCriticalSectionBase& section_;
};
