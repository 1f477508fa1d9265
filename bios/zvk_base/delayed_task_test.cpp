#include "zvk_base/delayed_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/console_capture.h"
#include "zvk_base/error.h"

namespace {

using Clock = std::chrono::steady_clock;

using zvk_testing::ConsoleCapture;

// A gate that work blocks on until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

// Waits (up to 10 s) until `done` answers true.
template <class F>
bool Eventually(F done) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A heap-owned task released when the test ends.
struct TaskHolder {
  explicit TaskHolder(std::function<void()> work) : task(new eDelayedTask(std::move(work))) {}
  ~TaskHolder() {
    task->CancelAndWait();
    task->Release();
  }
  eDelayedTask* operator->() { return task; }
  eDelayedTask* task;
};

// ---------------------------------------------------------------------------
// The runtime.

TEST(TaskRuntimeTest, RunsChoresOnItsThreadsAndGrowsToItsLimit) {
  eTaskRuntime runtime("TEST_RUNTIME", 3);
  EXPECT_EQ(runtime.GetThreadCount(), 0u);
  std::atomic<int> ran{0};
  std::thread::id where;
  auto handle = runtime.Schedule([&] {
    where = std::this_thread::get_id();
    ++ran;
  });
  EXPECT_TRUE(handle->Wait());
  EXPECT_TRUE(handle->IsDone());
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NE(where, std::this_thread::get_id());

  // Five blocking chores: three threads run them, two queue.
  Gate gate;
  std::atomic<int> started{0};
  std::vector<std::shared_ptr<eTaskHandle>> handles;
  for (int i = 0; i < 5; ++i) {
    handles.push_back(runtime.Schedule([&] {
      ++started;
      gate.Pass();
    }));
  }
  ASSERT_TRUE(Eventually([&] { return started.load() == 3; }));
  EXPECT_EQ(runtime.GetThreadCount(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(started.load(), 3);
  gate.Open();
  for (auto& h : handles) EXPECT_TRUE(h->Wait());
  EXPECT_EQ(started.load(), 5);
  EXPECT_EQ(runtime.GetThreadCount(), 3u);
}

TEST(TaskRuntimeTest, ShutdownInterruptsAndRefusesNewChores) {
  ConsoleCapture sink;
  auto runtime = std::make_unique<eTaskRuntime>("TEST_RUNTIME", 2);
  std::mutex mutex;
  std::condition_variable condition;
  bool interrupted = false;
  bool woke = false;
  auto handle = runtime->Schedule(
      [&] {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return interrupted; });
        woke = true;
      },
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted = true;
        condition.notify_all();
      });
  // A chore that waits for its own end is refused instead of hanging.
  std::atomic<bool> self_wait{true};
  std::shared_ptr<eTaskHandle> self;
  std::mutex self_lock;
  {
    std::lock_guard<std::mutex> lock(self_lock);
    self = runtime->Schedule([&] {
      std::shared_ptr<eTaskHandle> me;
      {
        std::lock_guard<std::mutex> inner(self_lock);
        me = self;
      }
      self_wait = me->Wait();
    });
  }
  EXPECT_TRUE(self->Wait());
  EXPECT_FALSE(self_wait.load());
  EXPECT_NE(sink.FileText().find("cannot wait for its own end"), std::string::npos);

  runtime->Shutdown();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_TRUE(woke);
  EXPECT_EQ(runtime->GetThreadCount(), 0u);
  try {
    runtime->Schedule([] {});
    FAIL() << "a shut-down runtime scheduled a chore";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Fail to schedule the chore!");
  }
  runtime->Shutdown();  // again: nothing
  runtime.reset();
}

TEST(TaskRuntimeTest, AChoreThatThrowsEndsNormally) {
  ConsoleCapture sink;
  eTaskRuntime runtime("TEST_RUNTIME", 1);
  auto failing = runtime.Schedule([] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(failing->Wait());
  std::atomic<bool> ran{false};
  EXPECT_TRUE(runtime.Schedule([&] { ran = true; })->Wait());
  EXPECT_TRUE(ran.load());
  EXPECT_NE(sink.FileText().find("boom"), std::string::npos);
}

// ---------------------------------------------------------------------------
// One task.

TEST(DelayedTaskTest, ZeroDelayRunsOnAPoolThread) {
  std::atomic<int> runs{0};
  std::thread::id where;
  TaskHolder task([&] {
    where = std::this_thread::get_id();
    ++runs;
  });
  EXPECT_FALSE(task->IsRunning());
  EXPECT_FALSE(task->Wait());  // nothing under way
  ASSERT_TRUE(task->Start(0));
  task->Wait();
  EXPECT_FALSE(task->IsRunning());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(where, std::this_thread::get_id());
  // The task can be started again.
  ASSERT_TRUE(task->Start(0));
  task->Wait();
  EXPECT_EQ(runs.load(), 2);
}

TEST(DelayedTaskTest, TheWorkWaitsForTheDelay) {
  std::atomic<int64_t> ran_at{0};
  TaskHolder task([&] { ran_at = Clock::now().time_since_epoch().count(); });
  const auto start = Clock::now();
  ASSERT_TRUE(task->Start(120));
  EXPECT_TRUE(task->IsRunning());
  EXPECT_TRUE(task->Wait());
  ASSERT_NE(ran_at.load(), 0);
  const auto waited = Clock::time_point(Clock::duration(ran_at.load())) - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 119);
}

TEST(DelayedTaskTest, StartWhileRunningIsRefused) {
  Gate gate;
  std::atomic<int> runs{0};
  TaskHolder task([&] {
    ++runs;
    gate.Pass();
  });
  ASSERT_TRUE(task->Start(0));
  ASSERT_TRUE(Eventually([&] { return runs.load() == 1; }));
  EXPECT_FALSE(task->Start(0));
  EXPECT_FALSE(task->Start(1000));
  gate.Open();
  task->Wait();
  EXPECT_EQ(runs.load(), 1);
}

// Cancels at three moments: before the delay has passed, while the work is
// running, and after the run has ended.
TEST(DelayedTaskTest, CancelBeforeDuringAndAfterTheWork) {
  struct Row {
    const char* name;
    int delay_ms;
    bool block_in_work;   // cancel while the work runs
    bool cancel_after;    // cancel once the run has ended
    bool expect_cancel;   // what Cancel() answers
    int expect_runs;      // runs of the work after the cancel
  };
  const Row rows[] = {
      {"before the delay", 60000, false, false, true, 0},
      {"during the work", 0, true, false, true, 1},
      {"after the run", 0, false, true, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Gate gate;
    std::atomic<int> runs{0};
    std::atomic<bool> in_work{false};
    TaskHolder task([&] {
      in_work = true;
      ++runs;
      if (row.block_in_work) gate.Pass();
    });
    const auto start = Clock::now();
    ASSERT_TRUE(task->Start(row.delay_ms));
    if (row.block_in_work) {
      ASSERT_TRUE(Eventually([&] { return in_work.load(); }));
    }
    if (row.cancel_after) task->Wait();
    EXPECT_EQ(task->Cancel(), row.expect_cancel);
    gate.Open();
    task->Wait();
    EXPECT_FALSE(task->IsRunning());
    EXPECT_EQ(runs.load(), row.expect_runs);
    // A cancelled delay ends the run at once, not after a minute.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

    // Whatever happened, the next start runs its work.
    ASSERT_TRUE(task->Start(0));
    task->Wait();
    EXPECT_EQ(runs.load(), row.expect_runs + 1);
  }
}

TEST(DelayedTaskTest, CancelVariantsAndTheirResults) {
  std::atomic<int> runs{0};
  TaskHolder task([&] { ++runs; });
  // Nothing under way: every form answers false.
  EXPECT_FALSE(task->Cancel());
  EXPECT_FALSE(task->Cancel(true));
  EXPECT_FALSE(task->CancelAndWait());

  ASSERT_TRUE(task->Start(60000));
  EXPECT_TRUE(task->Cancel(true));  // cancels and waits
  EXPECT_FALSE(task->IsRunning());

  ASSERT_TRUE(task->Start(60000));
  EXPECT_TRUE(task->CancelAndWait());
  EXPECT_FALSE(task->IsRunning());

  ASSERT_TRUE(task->Start(60000));
  EXPECT_TRUE(task->Cancel(false));
  task->Wait();
  EXPECT_EQ(runs.load(), 0);
}

TEST(DelayedTaskTest, AnExceptionFromTheWorkClearsTheRunningFlag) {
  ConsoleCapture sink;
  std::atomic<int> runs{0};
  TaskHolder task([&] {
    if (++runs == 1) throw std::runtime_error("work failed");
  });
  ASSERT_TRUE(task->Start(0));
  task->Wait();
  EXPECT_FALSE(task->IsRunning());
  EXPECT_NE(sink.FileText().find("work failed"), std::string::npos);
  ASSERT_TRUE(task->Start(0));
  task->Wait();
  EXPECT_EQ(runs.load(), 2);
}

TEST(DelayedTaskTest, AnErrorRaisedInTheWorkIsReported) {
  ConsoleCapture sink;
  std::atomic<int> runs{0};
  TaskHolder task([&] {
    ++runs;
    struct ModeScope {
      ModeScope() { xError::PushMode(xError::MODE_CUSTOM); }
      ~ModeScope() { xError::PopMode(); }
    } mode;
    xError::Raise(__FILE__, __LINE__, "raised inside", false);
  });
  ASSERT_TRUE(task->Start(0));
  task->Wait();
  EXPECT_FALSE(task->IsRunning());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(sink.FileText().find("raised an error"), std::string::npos);
}

TEST(DelayedTaskTest, WaitDelayAsAnOperation) {
  std::atomic<int> answers{-1};
  eDelayedTask* self = nullptr;
  Gate started;
  Gate cancelled;
  TaskHolder task([&] {
    started.Open();
    cancelled.Pass();
    // A cancel came while the work ran: WaitDelay answers false and clears
    // it; the second WaitDelay (0 ms) then answers true.
    const bool first = self->WaitDelay(60000);
    const bool second = self->WaitDelay(0);
    answers = (first ? 1 : 0) * 2 + (second ? 1 : 0);
  });
  self = task.task;
  EXPECT_FALSE(task->WaitDelay(10));  // idle
  ASSERT_TRUE(task->Start(0));
  started.Pass();
  EXPECT_TRUE(task->Cancel());
  cancelled.Open();
  task->Wait();
  EXPECT_EQ(answers.load(), 1);
}

TEST(DelayedTaskTest, TheRunKeepsTheTaskAlive) {
  std::atomic<bool> ran{false};
  Gate gate;
  auto* task = new eDelayedTask([&] {
    gate.Pass();
    ran = true;
  });
  ASSERT_TRUE(task->Start(0));
  EXPECT_GE(task->GetRefCount(), 2);
  task->Release();  // the creator lets go; the run still holds it
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return ran.load(); }));
}

// ---------------------------------------------------------------------------
// Ids.

TEST(IdGeneratorInt32Test, CountsFromZeroAndSkipsMinusOne) {
  eIdGeneratorInt32 fresh;
  EXPECT_EQ(fresh.Next(), 0);
  EXPECT_EQ(fresh.Next(), 1);
  EXPECT_EQ(fresh.Next(), 2);

  eIdGeneratorInt32 near_end(-3);
  EXPECT_EQ(near_end.Next(), -2);
  EXPECT_EQ(near_end.Next(), 0);  // -1 is never handed out
  EXPECT_EQ(near_end.Next(), 1);

  eIdGeneratorInt32 wrap(INT_MAX - 1);
  EXPECT_EQ(wrap.Next(), INT_MAX);
  EXPECT_EQ(wrap.Next(), INT_MIN);
}

// ---------------------------------------------------------------------------
// The list.

TEST(DelayedTasksTest, AddHandsOutIdsAndRemovesFinishedEntries) {
  eDelayedTasks tasks;
  std::atomic<int> runs{0};
  const int first = tasks.Add(0, true, [&] { ++runs; });
  const int second = tasks.Add(0, true, [&] { ++runs; });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // size() takes no lock; HasKey() does.
  ASSERT_TRUE(Eventually(
      [&] { return runs.load() == 2 && !tasks.HasKey(first) && !tasks.HasKey(second); }));
  EXPECT_FALSE(tasks.HasKey(0));
  // Ids are not given out again.
  EXPECT_EQ(tasks.Add(60000, false, [] {}), 2);
  EXPECT_TRUE(tasks.HasKey(2));
  tasks.CancelAll();
  EXPECT_EQ(tasks.size(), 0u);
}

TEST(DelayedTasksTest, EntriesWithoutRemovalStayAfterTheirRun) {
  eDelayedTasks tasks;
  std::atomic<int> runs{0};
  const int id = tasks.Add(0, false, [&] { ++runs; });
  ASSERT_TRUE(Eventually([&] { return runs.load() == 1; }));
  eDelayedTaskWithId* task = tasks.FindCaptured(id);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetId(), id);
  ASSERT_TRUE(Eventually([&] { return !task->IsRunning(); }));
  // The entry can run again.
  ASSERT_TRUE(task->Start(0));
  task->Wait();
  EXPECT_EQ(runs.load(), 2);
  task->Release();
  EXPECT_EQ(tasks.size(), 1u);
  tasks.CancelAll();
}

TEST(DelayedTasksTest, CancelById) {
  eDelayedTasks tasks;
  std::atomic<int> runs{0};
  bool result = true;
  tasks.Cancel(12345, true, true, &result);  // not in the list
  EXPECT_FALSE(result);

  const int pending = tasks.Add(60000, true, [&] { ++runs; });
  tasks.Cancel(pending, true, true, &result);
  EXPECT_TRUE(result);
  EXPECT_FALSE(tasks.HasKey(pending));

  // Wait only: the run goes on and ends; the result is the wait's.
  Gate gate;
  const int soon = tasks.Add(0, false, [&] {
    gate.Pass();
    ++runs;
  });
  std::thread opener([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });
  tasks.Cancel(soon, false, true, &result);
  opener.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(runs.load(), 1);

  // Neither: the entry just leaves the list; its run still happens.
  const int left = tasks.Add(0, false, [&] { ++runs; });
  tasks.Cancel(left, false, false, &result);
  EXPECT_FALSE(result);
  ASSERT_TRUE(Eventually([&] { return runs.load() == 2; }));
  tasks.Cancel(left, true, true);  // gone already; no result asked for
  EXPECT_EQ(tasks.size(), 0u);
}

TEST(DelayedTasksTest, CancelAllStopsPendingRunsAndWaitsForRunningWork) {
  eDelayedTasks tasks;
  std::atomic<int> pending_runs{0};
  std::atomic<bool> running_done{false};
  Gate entered;
  for (int i = 0; i < 5; ++i) tasks.Add(60000, i % 2 == 0, [&] { ++pending_runs; });
  tasks.Add(0, true, [&] {
    entered.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    running_done = true;
  });
  entered.Pass();
  const auto start = Clock::now();
  tasks.CancelAll();
  EXPECT_TRUE(running_done.load());  // CancelAll waited for it
  EXPECT_EQ(pending_runs.load(), 0);
  EXPECT_EQ(tasks.size(), 0u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST(DelayedTasksTest, DestructorCancelsWhatIsLeft) {
  std::atomic<int> runs{0};
  {
    eDelayedTasks tasks;
    for (int i = 0; i < 3; ++i) tasks.Add(60000, true, [&] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST(DelayedTasksTest, ASelfRemovingRunOutlivesItsList) {
  Gate gate;
  std::atomic<bool> done{false};
  auto* tasks = new eDelayedTasks;
  const int id = tasks->Add(0, true, [&] {
    gate.Pass();
    done = true;
  });
  tasks->Cancel(id, false, false);  // out of the list, still running
  delete tasks;
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
}

TEST(DelayedTasksTest, ConcurrentAddsAndCancels) {
  eDelayedTasks tasks;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&tasks, &runs, t] {
      std::mt19937 random(t);
      std::vector<int> mine;
      for (int i = 0; i < 200; ++i) {
        const int id =
            tasks.Add(static_cast<int>(random() % 5), random() % 2 == 0, [&runs] { ++runs; });
        ASSERT_GE(id, 0);
        mine.push_back(id);
        if (random() % 3 == 0) {
          tasks.Cancel(mine[random() % mine.size()], true, random() % 2 == 0);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  tasks.CancelAll();
  EXPECT_LE(runs.load(), 800);
  EXPECT_EQ(tasks.size(), 0u);
}

}  // namespace
