// Delayed tasks: run a function once, some milliseconds after a start, on a
// thread of a shared task runtime, unless the run is cancelled first.
//
// `eTaskRuntime` is that runtime: a small pool of runner threads (thread.h)
// that run function objects as soon as a thread is free and hand out a
// handle on which callers wait for the end of one run. It grows by one
// thread whenever every thread is busy, up to the setting
// "zvk_base_delayedTasksThreadLimit" (beyond it, runs queue). The delay of a
// task is not the runtime's: a run waits it out on its pool thread, on the
// task's own condition variable, so that a cancel wakes it at once.
//
// `eDelayedTask` holds one piece of work and runs it per Start();
// `eDelayedTasks` keeps any number of tasks under integer ids:
//
//   eDelayedTasks tasks;
//   int id = tasks.Add(500, true, [] { Flush(); });  // in 0.5 s, then removed
//   ...
//   tasks.Cancel(id, true, true);    // cancels it and waits for its run
//   tasks.CancelAll();               // before the list goes away
//
// A cancel that comes while the work is already running does not stop it;
// the next Start() of the task runs its work as usual. An exception escaping
// the work is reported as a console warning and ends the run normally, so
// the task can be started again. The work must not wait for its own task
// (such a wait returns at once with a warning) and must not call CancelAll()
// of its own list.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

class eTaskRuntimeWorker;

// The handle of one scheduled run.
class eTaskHandle {
 public:
  // Blocks until the run has ended. Returns false at once (with a warning)
  // when called from inside the run itself, which could never end then.
  bool Wait();
  // True once the run has ended.
  bool IsDone() const;

 private:
  friend class eTaskRuntime;
  friend class eTaskRuntimeWorker;

  void SetRunner(std::thread::id id);
  void MarkDone();

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool done_ = false;
  std::thread::id runner_;
};

// A pool of runner threads for short function objects.
class eTaskRuntime {
 public:
  // The process-wide runtime of the delayed tasks, made on first use and
  // shut down at process exit.
  static eTaskRuntime& Default();

  // No threads yet; at most `thread_limit` (at least 1) will be started.
  eTaskRuntime(const std::string& thread_name, unsigned thread_limit);
  eTaskRuntime(const eTaskRuntime&) = delete;
  eTaskRuntime& operator=(const eTaskRuntime&) = delete;
  // Shutdown().
  ~eTaskRuntime();

  // Queues `chore` to run on a pool thread as soon as one is free and
  // returns the handle of that run. `interrupt`, when given, is called (on
  // the shutting-down thread) if the runtime shuts down before the chore has
  // ended, so that a chore that waits can end early. Raises
  // std::runtime_error "Fail to schedule the chore!" when the runtime is
  // shut down or has no thread and cannot start one.
  std::shared_ptr<eTaskHandle> Schedule(std::function<void()> chore,
                                        std::function<void()> interrupt = nullptr);

  // Refuses new chores, interrupts the queued and running ones, lets the
  // threads finish the queue, then stops and joins them. Later calls do
  // nothing.
  void Shutdown();

  // Threads started so far.
  size_t GetThreadCount() const;
  unsigned GetThreadLimit() const { return limit_; }

 private:
  friend class eTaskRuntimeWorker;
  struct eChore;

  // The next chore for a worker; null once the runtime stops and the queue is
  // empty. Blocks while there is nothing to do.
  std::shared_ptr<eChore> Take();
  // Drops a finished chore from the active list.
  void Finished(const std::shared_ptr<eChore>& chore);

  const std::string thread_name_;
  const unsigned limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<eChore>> queue_;
  std::vector<std::shared_ptr<eChore>> active_;  // queued or running
  std::vector<std::unique_ptr<eTaskRuntimeWorker>> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::mutex shutdown_lock_;
};

// The run machinery of a delayed task: one run at a time, each waiting out
// its delay and then calling the work unless cancelled.
class eDelayedTaskBase : public eReferenced {
 public:
  eDelayedTaskBase();
  ~eDelayedTaskBase() override;

  // Starts one run of `work` after `delay_ms` milliseconds (taken as
  // unsigned 32 bits); false when a run is under way (nothing starts then).
  // A cancel left over from an earlier run is cleared. The run holds a
  // reference to the task until it has ended. Scheduling errors of the
  // runtime pass to the caller with nothing started.
  [[nodiscard]] virtual bool Start(int delay_ms, const std::function<void()>& work);

  // When a run is under way: asks it not to call its work and wakes its
  // delay wait; true. Otherwise false and nothing changes.
  bool Cancel();
  // Cancel(), returning the handle of the cancelled run (null when no run
  // was under way), so that a wait that follows waits for exactly that run
  // even when it has ended meanwhile.
  std::shared_ptr<eTaskHandle> CancelRun();
  // Cancel(); when that was true and `wait` is set, also Wait(). Returns what
  // Cancel() returned.
  bool Cancel(bool wait);
  // Cancel(), and when that was true, waits for the cancelled run and
  // answers true (false only when called from inside that run); otherwise
  // false.
  bool CancelAndWait();
  // When a run is under way, waits until it has ended and answers true;
  // false at once when none is.
  bool Wait();
  // True while a run is under way.
  bool IsRunning();
  // The delay wait of a run on its own: when a run is under way, waits up to
  // `delay_ms` (0: no wait) unless or until a cancel comes, and answers true
  // when no cancel came; false when no run is under way. The cancel request
  // is cleared in every case.
  bool WaitDelay(int delay_ms);

 private:
  // The body of one run, on a pool thread.
  void RunBody(uint32_t delay_ms, const std::function<void()>& work);

  std::mutex mutex_;
  std::condition_variable condition_;
  bool running_ = false;
  bool cancel_ = false;
  std::shared_ptr<eTaskHandle> task_;
};

// A delayed task with its own work.
class eDelayedTask : public eDelayedTaskBase {
 public:
  explicit eDelayedTask(std::function<void()> work);

  using eDelayedTaskBase::Start;
  // Start() with the task's own work.
  [[nodiscard]] bool Start(int delay_ms);

  const std::function<void()>& GetWork() const { return work_; }

 private:
  const std::function<void()> work_;
};

// A delayed task kept by eDelayedTasks under its id.
class eDelayedTaskWithId : public eDelayedTask {
 public:
  eDelayedTaskWithId(int id, std::function<void()> work);

  int GetId() const { return id_; }
  int GetKey() const { return id_; }

 private:
  const int id_;
};

// Hands out int ids 0, 1, 2, ...; wraps around at 32 bits and never gives -1.
// Ids still in use are not skipped.
class eIdGeneratorInt32 {
 public:
  // `last` is the id before the first one handed out (-1: ids start at 0).
  explicit eIdGeneratorInt32(int last = -1) : counter_(static_cast<uint32_t>(last)) {}
  virtual ~eIdGeneratorInt32() = default;
  int Next();

 private:
  std::atomic<uint32_t> counter_;
};

// Delayed tasks under int ids; thread-safe.
class eDelayedTasks : public eSTRefVector_t<eDelayedTaskWithId, int> {
 public:
  using List = eSTRefVector_t<eDelayedTaskWithId, int>;
  using List::Add;

  eDelayedTasks();
  // Cancels and waits for what is left (CancelAll), so that no run calls
  // back into a list that is gone.
  ~eDelayedTasks() override;

  // Starts `work` after `delay_ms` milliseconds under a new id and returns
  // the id, or -1 when it could not start. With `remove_when_done` the entry
  // removes itself from the list once its work has run (also when the work
  // threw); otherwise it stays until Cancel() or CancelAll().
  int Add(int delay_ms, bool remove_when_done, std::function<void()> work);
  // Takes the entry out of the list, then cancels it (with `cancel`) and/or
  // waits for its run (with `wait`). `result`, when given, receives the
  // cancel's result or-ed with the wait's; false when the id is not in the
  // list.
  void Cancel(int id, bool cancel, bool wait, bool* result = nullptr);
  // Empties the list, cancels every run under way and waits for them all.
  void CancelAll();

 private:
  // What the self-removing work reaches the list through; cleared when the
  // list is destroyed.
  struct eAnchor {
    std::mutex mutex;
    eDelayedTasks* list = nullptr;
  };

  eIdGeneratorInt32 ids_;
  std::shared_ptr<eAnchor> anchor_;
};
