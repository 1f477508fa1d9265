// Lock annotations for Clang's thread-safety analysis.
//
// The macros mark which lock guards which data, and which functions take,
// release or need a lock, so that a build with clang and -Wthread-safety
// reports any access to guarded data made without its lock. They expand to
// Clang's capability attributes and vanish on other compilers.
//
//   class eQueue {
//     ...
//    private:
//     mutable eCriticalSection lock_;
//     std::deque<eJob*> jobs_ GUARDED_BY(lock_);
//     void TakeLocked() REQUIRES(lock_);   // caller holds lock_
//   };
//
// Our locks are recursive (eCriticalSection): a function that locks may be
// called again by the same thread with the lock held. Annotate the data and
// the helpers that expect the lock held (REQUIRES); do not mark re-entrant
// public functions EXCLUDES. Where a lock is taken in a way the analysis can't
// follow (a lock handed in by pointer, taken in one function and released in
// another), mark that function NO_THREAD_SAFETY_ANALYSIS and say why.
#pragma once

#if defined(__clang__)
#define ZVK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZVK_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks ("mutex" in the analysis' messages).
#define CAPABILITY(name) ZVK_THREAD_ANNOTATION(capability(name))
// An RAII class that holds a lock for its lifetime.
#define SCOPED_CAPABILITY ZVK_THREAD_ANNOTATION(scoped_lockable)

// A data member read or written only while the given lock is held.
#define GUARDED_BY(x) ZVK_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose pointee is read or written only with the lock held.
#define PT_GUARDED_BY(x) ZVK_THREAD_ANNOTATION(pt_guarded_by(x))

// Lock ordering: this lock is taken after / before the given ones.
#define ACQUIRED_AFTER(...) ZVK_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) ZVK_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))

// The function needs the given locks held by the caller (exclusive/shared).
#define REQUIRES(...) ZVK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ZVK_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

// The function takes / releases the given locks (no argument: the object
// itself, for a lock class's own Lock and Unlock).
#define ACQUIRE(...) ZVK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ZVK_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ZVK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ZVK_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function tries to take the lock; the first argument is the return
// value that means success.
#define TRY_ACQUIRE(...) ZVK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The caller must not hold the given locks (for non-recursive locks only).
#define EXCLUDES(...) ZVK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function asserts at run time that the lock is held.
#define ASSERT_CAPABILITY(x) ZVK_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the given lock.
#define RETURN_CAPABILITY(x) ZVK_THREAD_ANNOTATION(lock_returned(x))

// Turns the analysis off for one function whose locking it cannot follow.
#define NO_THREAD_SAFETY_ANALYSIS ZVK_THREAD_ANNOTATION(no_thread_safety_analysis)
