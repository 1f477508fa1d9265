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
// Owners keep their references in an `eReferencedHolder<T>` instead of
// calling Capture and Release by hand: it releases on scope end, a copy adds
// a reference and a move hands the reference over.
//
//   eReferencedHolder<eJob> job = AdoptRef(new eJob(...));  // takes the 1
//   eReferencedHolder<eJob> worker_copy = job;             // count 2
//   auto other = MakeReferenced<eJob>(...);                 // new + adopt
//
// Do not create a counted object inside the argument list of another counted
// object's constructor call: the inner allocation takes over the marker of the
// outer one, and the outer object is then not heap-owned.
//
// `eCriticalSection` is the recursive lock used everywhere; lock it for a scope
// with `eCriticalSectionScope lock(section);`.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "zvk_base/thread_annotations.h"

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

// Selects the constructor of eReferencedHolder that takes over a reference the
// caller already owns instead of capturing a new one.
struct eAdoptRefTag {
  explicit eAdoptRefTag() = default;
};
inline constexpr eAdoptRefTag kAdoptRef{};

// Holds one reference to a counted object (T is eReferenced or derives from
// it; it may be incomplete where the holder is only declared, but must be
// complete where a holder is made, copied or destroyed).
//
// Taking a plain pointer captures a new reference, so a holder can be made
// from any live object; an object fresh from `new` already carries the count
// of 1 for its creator and is taken over with AdoptRef (or made with
// MakeReferenced), which does not capture again. Copying captures, moving
// hands the reference over and leaves the source empty, destroying or
// resetting releases. Like a std::shared_ptr, one holder is not to be changed
// by two threads at once; different holders of one object are independent.
template <class T>
class eReferencedHolder {
 public:
  using element_type = T;

  constexpr eReferencedHolder() noexcept = default;
  constexpr eReferencedHolder(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose

  // Captures a new reference to `object` (none when null).
  explicit eReferencedHolder(T* object) : object_(object) {
    if (object_ != nullptr) object_->Capture();
  }

  // Takes over a reference that the caller owns (see AdoptRef).
  eReferencedHolder(T* object, eAdoptRefTag) noexcept : object_(object) {
    assert(object_ == nullptr || object_->GetRefCount() >= 1);
  }

  eReferencedHolder(const eReferencedHolder& other) : eReferencedHolder(other.object_) {}
  eReferencedHolder(eReferencedHolder&& other) noexcept : object_(other.object_) {
    other.object_ = nullptr;
  }

  // From a holder of a derived class.
  template <class U>
    requires std::is_convertible_v<U*, T*>
  eReferencedHolder(const eReferencedHolder<U>& other)  // NOLINT: implicit like T*
      : eReferencedHolder(static_cast<T*>(other.get())) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  eReferencedHolder(eReferencedHolder<U>&& other) noexcept  // NOLINT: implicit like T*
      : object_(other.release()) {}

  virtual ~eReferencedHolder() {
    if (object_ != nullptr) object_->Release();
  }

  // Assignment captures the new object before it releases the old one, so
  // assigning a holder to itself (or to another holder of the same object)
  // never drops the last reference on the way.
  eReferencedHolder& operator=(const eReferencedHolder& other) {
    eReferencedHolder(other).swap(*this);
    return *this;
  }
  eReferencedHolder& operator=(eReferencedHolder&& other) noexcept {
    eReferencedHolder(std::move(other)).swap(*this);
    return *this;
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  eReferencedHolder& operator=(const eReferencedHolder<U>& other) {
    eReferencedHolder(other).swap(*this);
    return *this;
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  eReferencedHolder& operator=(eReferencedHolder<U>&& other) noexcept {
    eReferencedHolder(std::move(other)).swap(*this);
    return *this;
  }
  eReferencedHolder& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return object_; }
  T& operator*() const noexcept {
    assert(object_ != nullptr);
    return *object_;
  }
  T* operator->() const noexcept {
    assert(object_ != nullptr);
    return object_;
  }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Releases the held reference (if any) and becomes empty.
  void reset() noexcept { eReferencedHolder().swap(*this); }

  // Becomes empty without releasing: the caller now owns the reference and
  // must Release it (or adopt it into another holder).
  [[nodiscard]] T* release() noexcept {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

  void swap(eReferencedHolder& other) noexcept { std::swap(object_, other.object_); }
  friend void swap(eReferencedHolder& a, eReferencedHolder& b) noexcept { a.swap(b); }

  template <class U>
  bool operator==(const eReferencedHolder<U>& other) const noexcept {
    return object_ == other.get();
  }
  bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

 private:
  T* object_ = nullptr;
};

// Takes over the reference that `object` already carries for its caller (the
// count of 1 of an object just made with `new`, or a reference a function
// handed out). The count is not changed.
template <class T>
[[nodiscard]] eReferencedHolder<T> AdoptRef(T* object) noexcept {
  return eReferencedHolder<T>(object, kAdoptRef);
}

// Makes a heap-owned T and adopts its first reference. The arguments are
// built before the allocation, so a counted argument made in the call does not
// take over the new object's allocation marker.
template <class T, class... Args>
[[nodiscard]] eReferencedHolder<T> MakeReferenced(Args&&... args) {
  return AdoptRef(new T(std::forward<Args>(args)...));
}

// The lock interface that classes publish to their users. A capability for
// the lock annotations (zvk_base/thread_annotations.h): members marked
// GUARDED_BY(section) are checked to be used only with it held.
class CAPABILITY("mutex") eCriticalSectionBase {
 public:
  virtual ~eCriticalSectionBase() = default;
  // Enters; blocks until the section is free or already held by this thread.
  virtual void Lock() ACQUIRE() = 0;
  // Tries to enter without blocking; true when entered (also when this thread
  // already holds it, which then needs one more Unlock).
  [[nodiscard]] virtual bool TryLock() TRY_ACQUIRE(true) = 0;
  // Leaves once.
  virtual void Unlock() RELEASE() = 0;
};

// A recursive lock: the holding thread may lock it again and must unlock it as
// often. Embedded by value in the objects it guards.
class CAPABILITY("mutex") eCriticalSection : public eCriticalSectionBase {
 public:
  eCriticalSection() = default;
  eCriticalSection(const eCriticalSection&) = delete;
  eCriticalSection& operator=(const eCriticalSection&) = delete;

  void Lock() ACQUIRE() override { mutex_.lock(); }
  [[nodiscard]] bool TryLock() TRY_ACQUIRE(true) override { return mutex_.try_lock(); }
  void Unlock() RELEASE() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a section locked for the lifetime of the scope.
class SCOPED_CAPABILITY eCriticalSectionScope {
 public:
  explicit eCriticalSectionScope(eCriticalSectionBase& section) ACQUIRE(section)
      : section_(section) {
    section_.Lock();
  }
  ~eCriticalSectionScope() RELEASE() { section_.Unlock(); }
  eCriticalSectionScope(const eCriticalSectionScope&) = delete;
  eCriticalSectionScope& operator=(const eCriticalSectionScope&) = delete;

 private:
  eCriticalSectionBase& section_;
};
