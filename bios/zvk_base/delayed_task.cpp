// Delayed tasks and their task runtime.
#include "zvk_base/delayed_task.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/thread.h"

namespace {

eSet<int> s_delayedTasksThreadLimit("zvk_base_delayedTasksThreadLimit", 64);

constexpr const char* kScheduleError = "Fail to schedule the chore!";

}  // namespace

// ---------------------------------------------------------------------------
// eTaskHandle

bool eTaskHandle::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!done_ && runner_ == std::this_thread::get_id()) {
    lock.unlock();
    xConsole::Warning(__FILE__, __LINE__, "[eTaskHandle] a run cannot wait for its own end");
    return false;
  }
  condition_.wait(lock, [this] { return done_; });
  return true;
}

bool eTaskHandle::IsDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

void eTaskHandle::SetRunner(std::thread::id id) {
  std::lock_guard<std::mutex> lock(mutex_);
  runner_ = id;
}

void eTaskHandle::MarkDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  runner_ = std::thread::id();
  condition_.notify_all();
}

// ---------------------------------------------------------------------------
// eTaskRuntime

struct eTaskRuntime::eChore {
  std::function<void()> body;
  std::function<void()> interrupt;  // cleared when the chore ends
  std::shared_ptr<eTaskHandle> handle;
};

// One pool thread: takes chores until the runtime stops and the queue is
// empty.
class eTaskRuntimeWorker : public eThreadRunner {
 public:
  eTaskRuntimeWorker(const std::string& name, eTaskRuntime& runtime)
      : eThreadRunner(name), runtime_(runtime) {}
  ~eTaskRuntimeWorker() override { Stop(); }

  bool MayExceedPoolLimit() override { return true; }

  void Run() override {
    while (std::shared_ptr<eTaskRuntime::eChore> chore = runtime_.Take()) {
      chore->handle->SetRunner(std::this_thread::get_id());
      try {
        chore->body();
      } catch (const std::exception& e) {
        xConsole::WarningS(__FILE__, __LINE__,
                           format("[%1%] task failed: %2%") % GetName() % e.what());
      } catch (...) {
        xConsole::WarningS(__FILE__, __LINE__, format("[%1%] task failed") % GetName());
      }
      // The body (and what it captured) goes before anyone learns of the end.
      chore->body = nullptr;
      runtime_.Finished(chore);
      chore->handle->MarkDone();
    }
  }

 private:
  eTaskRuntime& runtime_;
};

eTaskRuntime& eTaskRuntime::Default() {
  static eTaskRuntime runtime("DELAYED_TASK",
                              static_cast<unsigned>(std::max(1, s_delayedTasksThreadLimit.Value())));
  return runtime;
}

eTaskRuntime::eTaskRuntime(const std::string& thread_name, unsigned thread_limit)
    : thread_name_(thread_name), limit_(std::max(1u, thread_limit)) {}

eTaskRuntime::~eTaskRuntime() { Shutdown(); }

std::shared_ptr<eTaskHandle> eTaskRuntime::Schedule(std::function<void()> chore,
                                                    std::function<void()> interrupt) {
  auto entry = std::make_shared<eChore>();
  entry->body = std::move(chore);
  entry->interrupt = std::move(interrupt);
  entry->handle = std::make_shared<eTaskHandle>();

  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) throw std::runtime_error(kScheduleError);
  // Every idle thread will take one queued chore; start another thread when
  // the queue outgrows them.
  if (idle_ < queue_.size() + 1 && workers_.size() < limit_) {
    auto worker = std::make_unique<eTaskRuntimeWorker>(
        thread_name_ + "_" + std::to_string(workers_.size() + 1), *this);
    if (worker->Start()) {
      workers_.push_back(std::move(worker));
    } else {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[%1%] cannot start a task thread: %2%") % thread_name_ %
                             worker->GetStartError());
      if (workers_.empty()) throw std::runtime_error(kScheduleError);
    }
  }
  queue_.push_back(entry);
  active_.push_back(entry);
  wake_.notify_one();
  return entry->handle;
}

std::shared_ptr<eTaskRuntime::eChore> eTaskRuntime::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (queue_.empty() && !stopping_) {
    ++idle_;
    wake_.wait(lock);
    --idle_;
  }
  if (queue_.empty()) return nullptr;
  std::shared_ptr<eChore> chore = std::move(queue_.front());
  queue_.pop_front();
  return chore;
}

void eTaskRuntime::Finished(const std::shared_ptr<eChore>& chore) {
  std::function<void()> interrupt;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(active_.begin(), active_.end(), chore);
    if (it != active_.end()) active_.erase(it);
    interrupt.swap(chore->interrupt);
  }
  // What the interrupt holds is let go outside the lock.
}

void eTaskRuntime::Shutdown() {
  std::lock_guard<std::mutex> once(shutdown_lock_);
  std::vector<std::function<void()>> interrupts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    for (const auto& chore : active_) {
      if (chore->interrupt) interrupts.push_back(chore->interrupt);
    }
    wake_.notify_all();
  }
  for (auto& interrupt : interrupts) {
    try {
      interrupt();
    } catch (...) {
      xConsole::Warning(__FILE__, __LINE__, "[eTaskRuntime] interrupt failed");
    }
  }
  interrupts.clear();
  std::vector<std::unique_ptr<eTaskRuntimeWorker>> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker->Stop();
}

size_t eTaskRuntime::GetThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

// ---------------------------------------------------------------------------
// eDelayedTaskBase

eDelayedTaskBase::eDelayedTaskBase() = default;
eDelayedTaskBase::~eDelayedTaskBase() = default;

bool eDelayedTaskBase::Start(int delay_ms, const std::function<void()>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return false;
  running_ = true;
  cancel_ = false;
  // The run's reference: handed to the run body, which releases it at its
  // end. Should scheduling fail, the holder drops it here (the caller still
  // holds its own reference, so this one is never the last).
  eReferencedHolder<eDelayedTaskBase> run(this);
  const uint32_t delay = static_cast<uint32_t>(delay_ms);
  try {
    task_ = eTaskRuntime::Default().Schedule(
        [this, delay, work] { RunBody(delay, work); },
        [held = eReferencedHolder<eDelayedTaskBase>(this), this] { Cancel(); });
  } catch (...) {
    running_ = false;
    throw;
  }
  static_cast<void>(run.release());
  return true;
}

void eDelayedTaskBase::RunBody(uint32_t delay_ms, const std::function<void()>& work) {
  // Takes over the reference that Start captured for this run; it is the
  // last local, so it is released after the run is marked over.
  const eReferencedHolder<eDelayedTaskBase> run = AdoptRef(this);
  bool call_work = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) {
      if (delay_ms != 0 && !cancel_) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
        condition_.wait_until(lock, deadline, [this] { return cancel_; });
      }
      call_work = !cancel_;
    }
    cancel_ = false;
  }
  if (call_work) {
    try {
      work();
    } catch (const std::exception& e) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[eDelayedTask] the work threw: %1%") % e.what());
    } catch (const xError::eError&) {
      xConsole::Warning(__FILE__, __LINE__, "[eDelayedTask] the work raised an error");
    } catch (...) {
      xConsole::Warning(__FILE__, __LINE__, "[eDelayedTask] the work threw");
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
}

std::shared_ptr<eTaskHandle> eDelayedTaskBase::CancelRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) return nullptr;
  cancel_ = true;
  condition_.notify_all();
  return task_;
}

bool eDelayedTaskBase::Cancel() { return CancelRun() != nullptr; }

bool eDelayedTaskBase::Cancel(bool wait) {
  const std::shared_ptr<eTaskHandle> run = CancelRun();
  if (run != nullptr && wait) run->Wait();
  return run != nullptr;
}

bool eDelayedTaskBase::CancelAndWait() {
  const std::shared_ptr<eTaskHandle> run = CancelRun();
  return run != nullptr && run->Wait();
}

bool eDelayedTaskBase::Wait() {
  std::shared_ptr<eTaskHandle> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;
    task = task_;
  }
  return task != nullptr && task->Wait();
}

bool eDelayedTaskBase::IsRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool eDelayedTaskBase::WaitDelay(int delay_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool answer = false;
  if (running_) {
    const uint32_t delay = static_cast<uint32_t>(delay_ms);
    if (delay != 0 && !cancel_) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
      condition_.wait_until(lock, deadline, [this] { return cancel_; });
    }
    answer = !cancel_;
  }
  cancel_ = false;
  return answer;
}

// ---------------------------------------------------------------------------
// eDelayedTask, eDelayedTaskWithId

eDelayedTask::eDelayedTask(std::function<void()> work) : work_(std::move(work)) {}

bool eDelayedTask::Start(int delay_ms) { return eDelayedTaskBase::Start(delay_ms, work_); }

eDelayedTaskWithId::eDelayedTaskWithId(int id, std::function<void()> work)
    : eDelayedTask(std::move(work)), id_(id) {}

// ---------------------------------------------------------------------------
// eIdGeneratorInt32

int eIdGeneratorInt32::Next() {
  uint32_t id = counter_.fetch_add(1) + 1;
  if (id == 0xFFFFFFFFu) id = counter_.fetch_add(1) + 1;
  return static_cast<int>(id);
}

// ---------------------------------------------------------------------------
// eDelayedTasks

eDelayedTasks::eDelayedTasks() : anchor_(std::make_shared<eAnchor>()) { anchor_->list = this; }

eDelayedTasks::~eDelayedTasks() {
  CancelAll();
  std::lock_guard<std::mutex> lock(anchor_->mutex);
  anchor_->list = nullptr;
}

int eDelayedTasks::Add(int delay_ms, bool remove_when_done, std::function<void()> work) {
  const int id = ids_.Next();
  std::function<void()> body;
  if (remove_when_done) {
    body = [anchor = anchor_, id, work = std::move(work)] {
      // Removes the entry once the work is over, also when it threw.
      struct eRemover {
        const std::shared_ptr<eAnchor>& anchor;
        int id;
        ~eRemover() {
          std::lock_guard<std::mutex> lock(anchor->mutex);
          if (anchor->list != nullptr) anchor->list->RemoveByKey(id);
        }
      } remover{anchor, id};
      work();
    };
  } else {
    body = std::move(work);
  }
  const eReferencedHolder<eDelayedTaskWithId> task =
      AdoptRef(new eDelayedTaskWithId(id, std::move(body)));
  Add(task.get());
  bool started = false;
  try {
    started = task->Start(delay_ms);
  } catch (...) {
    RemoveByKey(id);
    throw;
  }
  if (!started) RemoveByKey(id);
  return started ? id : -1;
}

void eDelayedTasks::Cancel(int id, bool cancel, bool wait, bool* result) {
  bool answer = false;
  if (const eReferencedHolder<eDelayedTaskWithId> task = AdoptRef(TakeByKey(id))) {
    const std::shared_ptr<eTaskHandle> run = cancel ? task->CancelRun() : nullptr;
    answer = run != nullptr;
    if (wait) answer = (run != nullptr ? run->Wait() : task->Wait()) || answer;
  }
  if (result != nullptr) *result = answer;
}

void eDelayedTasks::CancelAll() {
  eRefVectorGeneric<eDelayedTaskWithId> all;
  LockedMoveAllTo(all);
  std::vector<std::shared_ptr<eTaskHandle>> runs;
  for (eDelayedTaskWithId* task : all) {
    if (task == nullptr) continue;
    if (std::shared_ptr<eTaskHandle> run = task->CancelRun()) runs.push_back(std::move(run));
  }
  for (const auto& run : runs) run->Wait();
  runs.clear();
  all.Clear();
}
