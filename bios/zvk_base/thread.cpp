// Thread runners, the runner thread and the thread pool.
#include "zvk_base/thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "platform/thread_name.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/hooks.h"
#include "zvk_base/process_exit.h"
#include "zvk_base/timer.h"

namespace {

// Source location of the pool's limit warning.
constexpr const char* kPoolSource = "bios/zvk_base/thread.cpp";
constexpr int kPoolLimitLine = 95;

// The runner whose body runs on the calling thread, or null.
thread_local const eThreadRunner* t_own_runner = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// eThreadRunner

eThreadRunner::eThreadRunner(const std::string& name, eThreadPool* pool)
    : name_(name), pool_(pool) {}

eThreadRunner::~eThreadRunner() { JoinForDestruction(); }

void eThreadRunner::JoinForDestruction() {
  eThreadWithRunner* thread = thread_.load();
  if (thread == nullptr) return;
  if (!thread->HasEnded()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[ThreadRunner] %1% destroyed while its thread runs; stopping it") %
                           name_);
  }
  stopped_.store(true);
  if (pool_ != nullptr) pool_->Release(this);
  thread->Join();
  // Drops the runner's reference to its thread.
  const eReferencedHolder<eThreadWithRunner> ended = AdoptRef(thread_.exchange(nullptr));
}

std::string eThreadRunner::GetStartError() const {
  std::lock_guard<std::mutex> lock(start_error_lock_);
  return start_error_;
}

void eThreadRunner::SetStartError(const std::string& text) {
  std::lock_guard<std::mutex> lock(start_error_lock_);
  start_error_ = text;
}

bool eThreadRunner::IsOwnThread() const { return t_own_runner == this; }

bool eThreadRunner::Start() {
  // The runner's own thread must not wait for a Stop() that is joining it.
  if (IsOwnThread()) return thread_.load() != nullptr;
  std::lock_guard<std::mutex> control(control_lock_);
  if (!stopped_.exchange(false)) return thread_.load() != nullptr;
  eThreadWithRunner* thread = nullptr;
  if (pool_ != nullptr) {
    thread = pool_->Acquire(this);
  } else {
    eReferencedHolder<eThreadWithRunner> launched =
        AdoptRef(new eThreadWithRunner(this, affinity_mask_));
    if (launched->Launch()) thread = launched.release();  // kept in thread_
  }
  if (thread == nullptr) {
    stopped_.store(true);
    return false;
  }
  thread_.store(thread);
  return true;
}

void eThreadRunner::Stop() {
  std::lock_guard<std::mutex> control(control_lock_);
  if (thread_.load() == nullptr) return;
  if (stopped_.exchange(true)) return;
  Finish();
}

void eThreadRunner::Finish() {
  eThreadWithRunner* thread = thread_.load();
  if (pool_ != nullptr) pool_->Release(this);
  // Without a pool this is the join; with one it finds the thread joined.
  if (thread != nullptr) thread->Join();
  const eReferencedHolder<eThreadWithRunner> ended = AdoptRef(thread_.exchange(nullptr));
}

// ---------------------------------------------------------------------------
// eThreadRunnerWithBreaker

eThreadRunnerWithBreaker::eThreadRunnerWithBreaker(const std::string& name, int sleep_period_ms,
                                                   float bounce_period_ms, eThreadPool* pool)
    : eThreadRunner(name, pool), breaker_(sleep_period_ms, bounce_period_ms) {}

eThreadRunnerWithBreaker::~eThreadRunnerWithBreaker() {
  if (!HasThread()) return;
  ExchangeStopped(true);
  breaker_.Break();
  JoinForDestruction();
}

void eThreadRunnerWithBreaker::Finish() {
  breaker_.Break();
  eThreadRunner::Finish();
}

void eThreadRunnerWithBreaker::Run() {
  if (OnStart()) {
    while (!IsStopped()) {
      if (!Step()) break;
      breaker_.Sleep();
    }
  }
  OnStop();
}

// ---------------------------------------------------------------------------
// eThreadOnDemand

eThreadOnDemand::eThreadOnDemand(const std::string& name, int sleep_period_ms,
                                 float bounce_period_ms, float idle_time_s, float check_period_s,
                                 eThreadPool* pool)
    : eThreadRunnerWithBreaker(name, sleep_period_ms, bounce_period_ms, pool),
      idle_time_s_(idle_time_s),
      check_period_s_(check_period_s) {}

int64_t eThreadOnDemand::SecondsToTicks(float seconds) const {
  return static_cast<int64_t>(static_cast<float>(GetPerformanceFrequency()) * seconds);
}

bool eThreadOnDemand::Start() {
  finished_.store(false);
  keep_alive_deadline_.store(GetPerformanceCounter() + SecondsToTicks(idle_time_s_));
  return eThreadRunnerWithBreaker::Start();
}

void eThreadOnDemand::Stop() {
  std::lock_guard<std::mutex> control(ControlLock());
  if (HasThread() && !ExchangeStopped(true)) Finish();
  finished_.store(false);
  keep_alive_deadline_.store(0);
}

bool eThreadOnDemand::Step() {
  const int64_t now = GetPerformanceCounter();
  const int64_t deadline = keep_alive_deadline_.load();
  if (deadline != 0 && now < deadline) return true;
  if (HasWork()) {
    keep_alive_deadline_.store(now + SecondsToTicks(idle_time_s_));
    return true;
  }
  finished_.store(true);
  return false;
}

void eThreadOnDemand::Update() {
  const int64_t now = GetPerformanceCounter();
  if (check_deadline_ != 0 && now < check_deadline_) return;
  check_deadline_ = now + SecondsToTicks(check_period_s_);
  UpdateNow();
}

void eThreadOnDemand::UpdateNow() {
  if (finished_.exchange(false)) Stop();
  // A start that fails is tried again on the next update.
  if (IsStopped() && HasWork()) static_cast<void>(Start());
}

void eThreadOnDemand::Kick() {
  if (finished_.exchange(false)) Stop();
  if (IsStopped() && HasWork()) static_cast<void>(Start());
  if (!IsStopped()) GetBreaker().Break();
}

// ---------------------------------------------------------------------------
// eThreadWithRunner

eThreadWithRunner::eThreadWithRunner(eThreadRunner* runner, uint32_t affinity_mask)
    : runner_(runner), affinity_mask_(affinity_mask) {}

eThreadWithRunner::~eThreadWithRunner() {
  std::lock_guard<std::mutex> lock(thread_lock_);
  if (thread_ != nullptr && thread_->joinable()) {
    if (thread_->get_id() == std::this_thread::get_id() ||
        xBase::IsExitingThread(thread_->get_id())) {
      thread_->detach();  // it never returns to be joined
    } else {
      thread_->join();
    }
  }
}

bool eThreadWithRunner::Launch() {
  // The new thread waits at this gate until its affinity is set, so that none
  // of its work runs on a processor the mask excludes.
  std::lock_guard<std::mutex> gate(start_gate_);
  std::lock_guard<std::mutex> lock(thread_lock_);
  try {
    // std::thread copies its arguments before the constructor returns.
    thread_ = std::make_unique<std::thread>(&eThreadWithRunner::ThreadMain, this);
  } catch (const std::system_error& error) {
    runner_->SetStartError(error.what());
    return false;
  }
  if (affinity_mask_ != 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
      if ((affinity_mask_ >> cpu) & 1u) CPU_SET(cpu, &set);
    }
    const int result = pthread_setaffinity_np(thread_->native_handle(), sizeof(set), &set);
    if (result != 0) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[ThreadRunner] %1%: affinity mask %2% not applied, error %3%") %
                             runner_->GetName() % affinity_mask_ % result);
    }
  }
  return true;
}

void eThreadWithRunner::Join() {
  std::lock_guard<std::mutex> lock(thread_lock_);
  if (thread_ == nullptr) return;
  if (thread_->joinable()) {
    if (xBase::IsExitingThread(thread_->get_id())) {
      // The thread is inside exit() (a signal handler on it ended the
      // process): it never comes back to its loop, and ends with the process.
      thread_->detach();
    } else {
      thread_->join();  // raises on a self-join
    }
  }
  thread_.reset();
}

bool eThreadWithRunner::IsJoinable() const {
  std::lock_guard<std::mutex> lock(thread_lock_);
  return thread_ != nullptr && thread_->joinable();
}

void eThreadWithRunner::ThreadMain() {
  { std::lock_guard<std::mutex> gate(start_gate_); }
  t_own_runner = runner_;
  platform::SetCurrentThreadName(runner_->GetName());
  eAppHooks::StartThreads("threads");
  xError::InstallExceptionFilter();
  try {
    runner_->Run();
  } catch (const std::exception& error) {
    // An exception that leaves a thread body ends the process (as it would
    // on any platform); say which worker it came from first.
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[ThreadRunner] %1%: unhandled exception: %2%") %
                           runner_->GetName() % error.what());
    throw;
  } catch (const xError::eCustom& error) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[ThreadRunner] %1%: unhandled error: %2%") % runner_->GetName() %
                           error.Message());
    throw;
  } catch (...) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[ThreadRunner] %1%: unhandled exception") % runner_->GetName());
    throw;
  }
  xError::RestoreExceptionFilter();
  eAppHooks::StopThreads("threads");
  ended_.store(true);
}

// ---------------------------------------------------------------------------
// eThreadsWithRunners

void eThreadsWithRunners::JoinAll() {
  for (eThreadWithRunner* thread : *this) {
    if (thread != nullptr) thread->Join();
  }
}

// ---------------------------------------------------------------------------
// eThreadPool

eThreadPool::eThreadPool(unsigned int limit) : limit_(limit) {
  // The limit comes from a setting: reserve for it, but not for absurd values.
  threads_.reserve(std::min<unsigned int>(limit, 1024));
}

eThreadPool::~eThreadPool() {
  const size_t count = GetCount();
  if (count != 0) {
    xConsole::WarningS(
        __FILE__, __LINE__,
        format("[ThreadPool] destroyed with %1% registered threads; joining them") %
            static_cast<unsigned int>(count));
    StopAll();
  }
}

eThreadWithRunner* eThreadPool::Acquire(eThreadRunner* runner) {
  eCriticalSectionScope lock(lock_);
  for (eThreadWithRunner* thread : threads_) {
    if (thread != nullptr && thread->GetRunner() == runner) {
      thread->Capture();
      return thread;
    }
  }
  if (!runner->MayExceedPoolLimit() && threads_.size() >= limit_) return nullptr;
  const uint32_t mask =
      runner->GetAffinityMask() != 0 ? runner->GetAffinityMask() : default_affinity_mask_;
  eReferencedHolder<eThreadWithRunner> thread = AdoptRef(new eThreadWithRunner(runner, mask));
  if (!thread->Launch()) {
    thread->Join();
    return nullptr;
  }
  threads_.Add(thread.get());
  if (threads_.size() > limit_) {
    xConsole::WarningS(kPoolSource, kPoolLimitLine,
                       format("[ThreadPool] threads quantity limit has been exceeded "
                              "(limit/%1% actualCount/%2%)") %
                           limit_ % static_cast<unsigned int>(threads_.size()));
  }
  return thread.release();  // the runner's reference
}

// The joins run without the pool's lock: a runner that is stopping may itself
// acquire or release threads of the same pool (a server dropping a connection
// stops that connection's transport thread), and joining it under the lock
// would wait for a thread that waits for the lock.
void eThreadPool::Release(eThreadRunner* runner) {
  eReferencedHolder<eThreadWithRunner> found;
  {
    eCriticalSectionScope lock(lock_);
    for (eThreadWithRunner* thread : threads_) {
      if (thread != nullptr && thread->GetRunner() == runner) {
        found = eReferencedHolder<eThreadWithRunner>(thread);
        break;
      }
    }
  }
  if (!found) return;
  found->Join();
  eCriticalSectionScope lock(lock_);
  threads_.Remove(found.get());
}

void eThreadPool::StopAll() {
  std::vector<eReferencedHolder<eThreadWithRunner>> joining;
  {
    eCriticalSectionScope lock(lock_);
    for (eThreadWithRunner* thread : threads_) {
      if (thread != nullptr) joining.emplace_back(thread);
    }
  }
  for (const auto& thread : joining) thread->Join();
  eCriticalSectionScope lock(lock_);
  for (const auto& thread : joining) threads_.Remove(thread.get());
}

size_t eThreadPool::GetCount() const {
  eCriticalSectionScope lock(lock_);
  return threads_.size();
}
