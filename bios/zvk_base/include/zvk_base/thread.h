// Worker threads: runners and pools.
//
// Every worker thread of the system is a thread runner. A runner owns the work
// of one thread and starts and stops an operating-system thread for it:
//   eThreadRunner             abstract; a subclass supplies Run(), the body.
//   eThreadRunnerWithBreaker  the usual worker: a loop of Step() calls with a
//                             breaker Sleep() between them. Threads that hand
//                             it work call GetBreaker().Break().
//   eThreadOnDemand           a breaker runner that its owner starts when work
//                             comes and that ends its loop by itself when idle.
//   eThreadWithRunner         one OS thread running one runner (counted).
//   eThreadPool               counts, limits and joins the threads of many
//                             runners; each runner still gets its own thread.
//
// Every runner thread runs the "threads" start hooks, its body under the
// process's exception filter, and the "threads" stop hooks. The OS thread name
// is the runner's name cut to 15 characters; the runner keeps the full name.
//
//   class eWorker : public eThreadRunnerWithBreaker {
//    public:
//     eWorker() : eThreadRunnerWithBreaker("SQL_WRAP_UPDATER", 100, 50.0f) {}
//     bool MayExceedPoolLimit() override { return true; }
//     bool Step() override { /* take queued work */ return true; }
//   };
//   eWorker worker;
//   worker.Start();
//   ... worker.GetBreaker().Break();   // after queueing work
//   worker.Stop();                      // wakes, ends and joins the thread
//
// A runner is stopped (Stop()) before it is destroyed, never from its own
// thread. A pool's owner stops its runners, then calls StopAll(), then
// destroys the pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_base/thread_breaker.h"

class eThreadPool;
class eThreadWithRunner;

// The abstract runner.
class eThreadRunner {
 public:
  // A stopped runner without a thread. `pool` (not owned) may be null: the
  // runner then starts a thread that no pool counts.
  explicit eThreadRunner(const std::string& name, eThreadPool* pool = nullptr);
  eThreadRunner(const eThreadRunner&) = delete;
  eThreadRunner& operator=(const eThreadRunner&) = delete;
  // Frees the runner's own members. The runner must be stopped already; a
  // thread that is still held (say a loop that ended by itself) is joined
  // here, with a warning when it was still running.
  virtual ~eThreadRunner();

  // Starts the thread. True when the runner has a thread afterwards, also when
  // it had one already (started, or its loop ended by itself and Stop() has
  // not joined it yet). False when the thread could not start (see
  // GetStartError()) or the pool refused it.
  //
  // Start() and Stop() of one runner are serialised: a Start() that comes
  // while another thread's Stop() is joining waits for the join and then
  // starts a new thread, so the runner always ends either running on one
  // thread or stopped with none. Called from the runner's own thread,
  // Start() only reports whether the runner holds a thread.
  [[nodiscard]] virtual bool Start();
  // Ends the thread and waits for it; acts once per successful Start().
  virtual void Stop();
  // True when the pool must start this runner's thread even at its limit.
  virtual bool MayExceedPoolLimit() = 0;
  // Joins and lets go of the thread (called by Stop()).
  virtual void Finish();
  // The thread body.
  virtual void Run() = 0;

  // The full name (also when the OS keeps only 15 characters of it).
  const std::string& GetName() const { return name_; }
  // Processor affinity of the thread to start (bit n = CPU n); 0 = none.
  void SetAffinityMask(uint32_t mask) { affinity_mask_ = mask; }
  uint32_t GetAffinityMask() const { return affinity_mask_; }
  // Text of the error that made the last start fail; empty until then.
  std::string GetStartError() const;
  void SetStartError(const std::string& text);
  eThreadPool* GetPool() const { return pool_; }
  // True from construction and after Stop(); false while started.
  bool IsStopped() const { return stopped_.load(); }
  // True while the runner holds a thread (running or ended by itself).
  bool HasThread() const { return thread_.load() != nullptr; }

 protected:
  // Atomically sets the stopped flag; returns its previous value.
  bool ExchangeStopped(bool value) { return stopped_.exchange(value); }
  // The last resort of a destructor: stops, joins and drops a thread that is
  // still held.
  void JoinForDestruction();
  // Held for the whole of Start() and Stop(); an override of Stop() that
  // does not call eThreadRunner::Stop() holds it itself.
  std::mutex& ControlLock() { return control_lock_; }
  // True when the caller is this runner's own thread.
  bool IsOwnThread() const;

 private:
  const std::string name_;
  uint32_t affinity_mask_ = 0;
  mutable std::mutex start_error_lock_;
  std::string start_error_;
  eThreadPool* const pool_;
  std::mutex control_lock_;
  std::atomic<eThreadWithRunner*> thread_{nullptr};
  std::atomic<bool> stopped_{true};
};

// A runner whose body is OnStart(), then Step()/Sleep() until stopped or
// Step() returns false, then OnStop().
class eThreadRunnerWithBreaker : public eThreadRunner {
 public:
  // `sleep_period_ms` and `bounce_period_ms` configure the breaker.
  eThreadRunnerWithBreaker(const std::string& name, int sleep_period_ms, float bounce_period_ms,
                           eThreadPool* pool = nullptr);
  // Wakes and joins a loop that was not stopped, before the breaker goes.
  ~eThreadRunnerWithBreaker() override;

  // Breaks the sleep, so that the loop sees the stop, then joins.
  void Finish() override;
  // The loop.
  void Run() override;

  // Runs on the worker before the first step; false skips the loop.
  virtual bool OnStart() { return true; }
  // Runs on the worker after the loop, also after a failed OnStart().
  virtual void OnStop() {}
  // One step of work; false ends the loop.
  virtual bool Step() = 0;

  // The breaker that users Break() after handing over work.
  eThreadBreaker& GetBreaker() { return breaker_; }

 private:
  eThreadBreaker breaker_;
};

// A breaker runner that runs while there is work: the owner calls Kick()
// after handing over work and Update() periodically; the loop ends by itself
// once HasWork() answers false after a keep-alive window (idle time).
//
// A subclass does its work in its own Step() and ends it with
// `return eThreadOnDemand::Step();`, which keeps the loop going until the
// keep-alive window has passed without work.
class eThreadOnDemand : public eThreadRunnerWithBreaker {
 public:
  eThreadOnDemand(const std::string& name, int sleep_period_ms, float bounce_period_ms,
                  float idle_time_s, float check_period_s, eThreadPool* pool = nullptr);

  // Clears finished, opens a keep-alive window, then starts as usual.
  [[nodiscard]] bool Start() override;
  // Joins a running or ended loop; clears finished and the window.
  void Stop() override;
  // Keeps the loop going inside the keep-alive window; at its end, opens a
  // new window when HasWork(), otherwise marks the runner finished and ends
  // the loop.
  bool Step() override;

  // Acts at most once per check period: joins an ended loop and starts a new
  // one when there is work.
  virtual void Update();
  // Joins an ended loop, starts one when there is work, and wakes it.
  virtual void Kick();
  // True when there is work for the loop.
  virtual bool HasWork() = 0;

  // What Update() does, without waiting for the check period.
  void UpdateNow();

  // True when the loop ended by itself and the thread still has to be joined.
  bool IsFinished() const { return finished_.load(); }

 private:
  int64_t SecondsToTicks(float seconds) const;

  const float idle_time_s_;
  const float check_period_s_;
  std::atomic<int64_t> keep_alive_deadline_{0};
  std::atomic<bool> finished_{false};
  int64_t check_deadline_ = 0;
};

// One OS thread running one runner. Counted: the runner and (when pooled) the
// pool each hold one reference. It never holds its runner.
class eThreadWithRunner : public eReferenced {
 public:
  eThreadWithRunner(eThreadRunner* runner, uint32_t affinity_mask);
  // Joins a thread that nobody joined (never the calling thread itself).
  ~eThreadWithRunner() override;

  // Starts the OS thread and applies the affinity mask. False when the thread
  // could not be created; the error text goes to the runner's start error.
  [[nodiscard]] bool Launch();
  // Waits for the thread to end, then drops the thread object. Joining from
  // the thread itself raises std::system_error (resource deadlock). The
  // thread inside exit() (process_exit.h) is left, not joined.
  void Join();
  // True while there is a thread object that can still be joined.
  bool IsJoinable() const;
  // True once the thread body has returned.
  bool HasEnded() const { return ended_.load(); }

  eThreadRunner* GetRunner() const { return runner_; }

 protected:
  // The body: "threads" start hooks, exception filter, Run(), filter back,
  // "threads" stop hooks.
  virtual void ThreadMain();

 private:
  eThreadRunner* const runner_;
  const uint32_t affinity_mask_;
  mutable std::mutex thread_lock_;
  std::mutex start_gate_;  // held by Launch until the affinity is applied
  std::unique_ptr<std::thread> thread_;
  std::atomic<bool> ended_{false};
};

// The pool's list of threads, in the order of their start.
class eThreadsWithRunners : public eRefVectorGeneric<eThreadWithRunner> {
 public:
  // Joins every entry, without any lock (the list stays as it is).
  void JoinAll();
};

// A registry of runner threads with a limit on their number.
class eThreadPool {
 public:
  explicit eThreadPool(unsigned int limit);
  eThreadPool(const eThreadPool&) = delete;
  eThreadPool& operator=(const eThreadPool&) = delete;
  // Joins and releases whatever is still registered (with a warning): no
  // thread outlives its pool. Owners call StopAll() first.
  virtual ~eThreadPool();

  // The runner's pooled thread with a reference for the caller: the existing
  // one, or a new one. Null when the pool is at its limit and the runner may
  // not exceed it, or when the thread could not start. Called by
  // eThreadRunner::Start().
  eThreadWithRunner* Acquire(eThreadRunner* runner);
  // Joins and removes the runner's thread.
  void Release(eThreadRunner* runner);
  // Joins every registered thread in start order and empties the list. It does
  // not stop runners: stop them first.
  void StopAll();

  unsigned int GetLimit() const { return limit_; }
  // Applied to the thread of a runner whose own mask is 0.
  void SetDefaultAffinityMask(uint32_t mask) { default_affinity_mask_ = mask; }
  uint32_t GetDefaultAffinityMask() const { return default_affinity_mask_; }
  // Number of registered threads.
  size_t GetCount() const;
  // The lock that guards the list.
  eCriticalSectionBase& GetLock() RETURN_CAPABILITY(lock_) { return lock_; }

 private:
  const unsigned int limit_;
  uint32_t default_affinity_mask_ = 0;
  eThreadsWithRunners threads_ GUARDED_BY(lock_);
  mutable eCriticalSection lock_;
};
