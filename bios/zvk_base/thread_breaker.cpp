// Thread signals, breakers and the two composite locks.
#include "zvk_base/thread_breaker.h"

#include <chrono>
#include <thread>

#include "zvk_base/timer.h"

// ---------------------------------------------------------------------------
// eThreadSignal

bool eThreadSignal::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_) return false;
  signalled_ = true;
  condition_.notify_one();
  return true;
}

bool eThreadSignal::SignalAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_) return false;
  signalled_ = true;
  condition_.notify_all();
  return true;
}

void eThreadSignal::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_ = true;
  condition_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
  waiting_ = false;
}

bool eThreadSignal::WaitFor(int64_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_ = true;
  if (milliseconds > 0 && !signalled_) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    condition_.wait_until(lock, deadline, [this] { return signalled_; });
  }
  const bool signalled = signalled_;
  signalled_ = false;
  waiting_ = false;
  return signalled;
}

bool eThreadSignal::IsWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

// ---------------------------------------------------------------------------
// eThreadBreaker

namespace {

int64_t BounceTicks(float bounce_period_ms) {
  // Single precision, truncated toward zero, as the periods are configured.
  const float ticks = static_cast<float>(GetPerformanceFrequency()) * bounce_period_ms / 1000.0f;
  return static_cast<int64_t>(ticks);
}

}  // namespace

eThreadBreaker::eThreadBreaker(int sleep_period_ms, float bounce_period_ms)
    : sleep_period_ms_(static_cast<uint64_t>(static_cast<uint32_t>(sleep_period_ms))),
      bounce_period_(BounceTicks(bounce_period_ms)),
      bounce_deadline_(GetPerformanceCounter()) {}

bool eThreadBreaker::IsBouncing() const {
  return GetPerformanceCounter() < bounce_deadline_.load(std::memory_order_acquire);
}

void eThreadBreaker::Break() {
  bounce_deadline_.store(GetPerformanceCounter() + bounce_period_, std::memory_order_release);
  std::lock_guard<std::mutex> lock(signal_.mutex_);
  if (signal_.waiting_ || napping_) {
    signal_.signalled_ = true;
    signal_.condition_.notify_all();
  } else {
    // The worker is busy or between its bounce check and its wait: its next
    // blocking Sleep() must not wait for this Break().
    pending_ = true;
  }
}

void eThreadBreaker::Sleep() { Sleep(-1); }

void eThreadBreaker::Sleep(int64_t max_ms) {
  if (IsBouncing()) {
    // Work is arriving: nap at most a millisecond, so that a burst is taken
    // in few passes, but a Break() given while the worker was busy or during
    // the nap ends it at once. A hand-off never waits for the nap to run out.
    std::unique_lock<std::mutex> lock(signal_.mutex_);
    if (pending_) {
      pending_ = false;
      return;
    }
    napping_ = true;
    signal_.condition_.wait_for(lock, std::chrono::milliseconds(1),
                                [this] { return signal_.signalled_; });
    signal_.signalled_ = false;
    napping_ = false;
    return;
  }
  std::unique_lock<std::mutex> lock(signal_.mutex_);
  if (pending_) {
    pending_ = false;
    return;
  }
  signal_.waiting_ = true;
  auto signalled = [this] { return signal_.signalled_; };
  uint64_t limit_ms = sleep_period_ms_;
  if (max_ms >= 0 && (limit_ms == 0 || static_cast<uint64_t>(max_ms) < limit_ms)) {
    limit_ms = static_cast<uint64_t>(max_ms);
  }
  if (limit_ms == 0 && max_ms != 0) {
    signal_.condition_.wait(lock, signalled);
  } else if (!signal_.signalled_ && limit_ms > 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    signal_.condition_.wait_until(lock, deadline, signalled);
  }
  signal_.signalled_ = false;
  signal_.waiting_ = false;
}

// ---------------------------------------------------------------------------
// eDoubleLock

eDoubleLock::eDoubleLock(eCriticalSectionBase* first, eCriticalSectionBase* second) {
  if (first == nullptr || second == nullptr) {
    eCriticalSectionBase* only = first != nullptr ? first : second;
    if (only != nullptr) {
      only->Lock();
      locks_.push_back(only);
    }
    return;
  }
  locks_.reserve(2);
  // Take one, try the other; on failure let go of both so that a thread
  // holding the other one can finish, and start from the other side.
  // Locks taken and left on some paths only: beyond the lock analysis.
  auto try_pair = [](eCriticalSectionBase* a, eCriticalSectionBase* b) NO_THREAD_SAFETY_ANALYSIS {
    a->Lock();
    bool both = false;
    try {
      both = b->TryLock();
    } catch (...) {
      a->Unlock();
      throw;
    }
    if (!both) a->Unlock();
    return both;
  };
  for (;;) {
    if (try_pair(first, second)) break;
    std::this_thread::yield();
    if (try_pair(second, first)) break;
    std::this_thread::yield();
  }
  locks_.push_back(first);
  locks_.push_back(second);
}

eDoubleLock::~eDoubleLock() {
  for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) (*it)->Unlock();
}

// ---------------------------------------------------------------------------
// eReadWriteLock

void eReadWriteLock::LockRead() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (waiting_writers_ > 0 || state_ == -1) {
    ++waiting_readers_;
    reader_signal_.wait(lock, [this] { return reader_grants_ > 0; });
    --reader_grants_;
    return;
  }
  ++state_;
}

void eReadWriteLock::LockWrite() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ != 0) {
    ++waiting_writers_;
    writer_signal_.wait(lock, [this] { return writer_grants_ > 0; });
    --writer_grants_;
    return;
  }
  state_ = -1;
}

void eReadWriteLock::Unlock() {
  bool wake_writer = false;
  bool wake_readers = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == -1) {
      state_ = 0;
    } else if (state_ > 0) {
      --state_;
    }
    if (state_ == 0) {
      if (waiting_writers_ > 0) {
        --waiting_writers_;
        state_ = -1;
        ++writer_grants_;
        wake_writer = true;
      } else if (waiting_readers_ > 0) {
        state_ = waiting_readers_;
        reader_grants_ += waiting_readers_;
        waiting_readers_ = 0;
        wake_readers = true;
      }
    }
  }
  if (wake_writer) writer_signal_.notify_one();
  if (wake_readers) reader_signal_.notify_all();
}

int32_t eReadWriteLock::GetState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

int32_t eReadWriteLock::GetWaitingReaders() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_readers_;
}

int32_t eReadWriteLock::GetWaitingWriters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_writers_;
}
