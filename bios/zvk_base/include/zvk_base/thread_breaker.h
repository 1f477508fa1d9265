// How worker loops sleep and wake.
//
// eThreadSignal is a one-shot wake-up between two threads: one waits, another
// signals. A signal given while nobody waits is not kept.
//
// eThreadBreaker is the timed sleep of a worker loop that other threads cut
// short. The threads that hand the worker new work call Break(); the worker
// calls Sleep() between two steps of its work:
//   - for the bounce period after each Break() the worker only naps at most
//     a millisecond per Sleep(), so a burst of work is handled in few passes;
//     a Break() during the nap, or one given while the worker was busy, ends
//     it at once, so a hand-off never waits for the nap to run out;
//   - afterwards it blocks for at most the sleep period, and a Break() wakes
//     it at once.
// A Break() that comes while the worker is busy is never lost: it either
// extends the bounce period or leaves a pending wake-up that makes the next
// Sleep() return without blocking.
//
// eDoubleLock takes two locks without deadlocking against a thread that takes
// them in the other order; eReadWriteLock is a writer-preferring
// readers/writer lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zvk_base/referenced.h"

// A one-shot wake-up; serves one waiter at a time.
class eThreadSignal {
 public:
  eThreadSignal() = default;
  eThreadSignal(const eThreadSignal&) = delete;
  eThreadSignal& operator=(const eThreadSignal&) = delete;
  virtual ~eThreadSignal() = default;

  // Wakes the waiter, if there is one; false (and nothing kept) when nobody
  // waits.
  bool Signal();
  // As Signal(), waking every waiter.
  bool SignalAll();
  // Blocks until signalled.
  void Wait();
  // Blocks until signalled or until `milliseconds` have passed (0 or less:
  // does not block). True when it was signalled.
  bool WaitFor(int64_t milliseconds);
  // True while a thread waits.
  bool IsWaiting() const;

 private:
  friend class eThreadBreaker;

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;
  bool waiting_ = false;
};

// The sleep of a worker loop that Break() cuts short.
class eThreadBreaker {
 public:
  // `sleep_period_ms`: longest block of an idle Sleep(), taken as unsigned
  // (0 = no limit). `bounce_period_ms`: how long after each Break() Sleep()
  // only naps 1 ms. A new breaker is not bouncing.
  eThreadBreaker(int sleep_period_ms, float bounce_period_ms);
  eThreadBreaker(const eThreadBreaker&) = delete;
  eThreadBreaker& operator=(const eThreadBreaker&) = delete;
  virtual ~eThreadBreaker() = default;

  // Starts a bounce period and wakes the worker if it is blocked; if it is
  // not, its next blocking Sleep() returns at once. Any thread may call it.
  void Break();

  // Called by the owning worker between steps: naps at most 1 ms while
  // bouncing (a Break() ends the nap),
  // otherwise blocks until Break() or the end of the sleep period.
  void Sleep();
  // As Sleep(), blocking at most `max_ms` when that is shorter than the
  // sleep period (a worker whose next timer is due sooner); a negative
  // `max_ms` is no further limit.
  void Sleep(int64_t max_ms);

  // The sleep period in milliseconds.
  uint64_t GetSleepPeriod() const { return sleep_period_ms_; }
  // The bounce period in performance-counter ticks.
  int64_t GetBouncePeriod() const { return bounce_period_; }
  // True while the bounce deadline lies ahead.
  bool IsBouncing() const;
  // True while the worker blocks in Sleep().
  bool IsWaiting() const { return signal_.IsWaiting(); }

 private:
  const uint64_t sleep_period_ms_;
  const int64_t bounce_period_;
  eThreadSignal signal_;
  // Counter value until which Sleep() only naps.
  std::atomic<int64_t> bounce_deadline_;
  // A Break() found nobody waiting; guarded by the signal's mutex.
  bool pending_ = false;
  // The worker naps in a bounce period (it does not count as waiting);
  // guarded by the signal's mutex.
  bool napping_ = false;
};

// Holds two locks, taken without risk of deadlock against a thread that takes
// the same two in the other order. Unlocks them when destroyed.
class eDoubleLock {
 public:
  eDoubleLock(eCriticalSectionBase* first, eCriticalSectionBase* second);
  ~eDoubleLock();
  eDoubleLock(const eDoubleLock&) = delete;
  eDoubleLock& operator=(const eDoubleLock&) = delete;

 private:
  std::vector<eCriticalSectionBase*> locks_;
};

// A readers/writer lock. Writers are preferred; the lock is handed directly to
// the next holders (one waiting writer, or else every waiting reader).
class eReadWriteLock {
 public:
  eReadWriteLock() = default;
  eReadWriteLock(const eReadWriteLock&) = delete;
  eReadWriteLock& operator=(const eReadWriteLock&) = delete;

  void LockRead();
  void LockWrite();
  // Called once by every holder, reader or writer.
  void Unlock();

  // Diagnostics: -1 held by a writer, 0 free, n > 0 held by n readers; and
  // the waiters counted so far.
  int32_t GetState();
  int32_t GetWaitingReaders();
  int32_t GetWaitingWriters();

 private:
  std::mutex mutex_;
  std::condition_variable writer_signal_;
  std::condition_variable reader_signal_;
  int32_t state_ = 0;  // -1 one writer, 0 free, n > 0 readers
  int32_t waiting_readers_ = 0;
  int32_t waiting_writers_ = 0;
  // Hand-overs not yet taken by their waiters.
  int32_t writer_grants_ = 0;
  int32_t reader_grants_ = 0;
};
