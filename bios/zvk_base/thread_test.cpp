#include "zvk_base/thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_name.h"
#include "testing/console_capture.h"
#include "testing/wait_until.h"
#include "zvk_base/hooks.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using zvk_testing::WaitUntil;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "threads" hooks counted over every worker thread of this test binary.
std::atomic<int> g_thread_starts{0};
std::atomic<int> g_thread_stops{0};
const bool g_hooks = [] {
  eAppHooks::RegisterThreads(
      "threads", [] { ++g_thread_starts; }, [] { ++g_thread_stops; });
  return true;
}();

// The current SIGSEGV disposition, to see the crash handler come and go.
void* SegvHandler() {
  struct sigaction action {};
  sigaction(SIGSEGV, nullptr, &action);
  return reinterpret_cast<void*>(action.sa_sigaction);
}

// A worker that records what happens on its thread.
class Worker : public eThreadRunnerWithBreaker {
 public:
  explicit Worker(const std::string& name, eThreadPool* pool = nullptr, int sleep_ms = 60000,
                  float bounce_ms = 0.0f)
      : eThreadRunnerWithBreaker(name, sleep_ms, bounce_ms, pool) {}
  ~Worker() override { Stop(); }

  bool MayExceedPoolLimit() override { return may_exceed; }
  bool OnStart() override {
    ++starts;
    os_name = platform::GetCurrentThreadName();
    segv_handler = SegvHandler();
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof(cpus), &cpus);
    hook_starts_seen = g_thread_starts.load();
    return start_result;
  }
  void OnStop() override { ++stops; }
  bool Step() override {
    ++steps;
    return steps.load() < step_limit;
  }
  // Ends the loop without Stop(), to free a test from a Stop() that hangs.
  void ForceEnd() {
    ExchangeStopped(true);
    GetBreaker().Break();
  }

  std::atomic<bool> may_exceed{true};
  std::atomic<bool> start_result{true};
  std::atomic<int> step_limit{1 << 30};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> steps{0};
  std::string os_name;
  void* segv_handler = nullptr;
  cpu_set_t cpus;
  int hook_starts_seen = 0;
};

// --- Runners ------------------------------------------------------------------

TEST(ThreadRunnerTest, StartTwiceStartsOneThreadAndStopTwiceJoinsOnce) {
  Worker worker("DB");
  EXPECT_TRUE(worker.IsStopped());
  worker.Stop();  // never started: nothing happens
  EXPECT_EQ(worker.stops.load(), 0);

  EXPECT_TRUE(worker.Start());
  EXPECT_TRUE(worker.Start());
  EXPECT_FALSE(worker.IsStopped());
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 1; }));
  EXPECT_EQ(worker.starts.load(), 1);

  const auto start = Clock::now();
  worker.Stop();  // wakes the worker from its one-minute sleep
  EXPECT_LT(MsSince(start), 5000.0);
  worker.Stop();
  EXPECT_EQ(worker.stops.load(), 1);
  EXPECT_TRUE(worker.IsStopped());
  EXPECT_FALSE(worker.HasThread());

  // A stopped runner starts again with a new thread.
  EXPECT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.starts.load() == 2; }));
  worker.Stop();
  EXPECT_EQ(worker.stops.load(), 2);
}

TEST(ThreadRunnerTest, BreakWakesASleepingWorkerAtOnce) {
  Worker worker("CORE");  // sleeps a minute when idle
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() == 1 && worker.GetBreaker().IsWaiting(); }));
  for (int round = 2; round <= 4; ++round) {
    ASSERT_TRUE(WaitUntil([&] { return worker.GetBreaker().IsWaiting(); }));
    const auto broke = Clock::now();
    worker.GetBreaker().Break();
    ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= round; }));
    EXPECT_LT(MsSince(broke), 5000.0) << round;
  }
  worker.Stop();
}

TEST(ThreadRunnerTest, IdleWorkerStepsEverySleepPeriodAndBouncesAfterBreak) {
  // Idle: one step per sleep period (40 ms).
  Worker idle("IDLE", nullptr, 40, 0.0f);
  ASSERT_TRUE(idle.Start());
  std::this_thread::sleep_for(milliseconds(400));
  const int idle_steps = idle.steps.load();
  idle.Stop();
  EXPECT_GE(idle_steps, 2);
  EXPECT_LE(idle_steps, 11);  // never more often than the period allows

  // After a Break the worker steps about every millisecond for the bounce
  // period (one second), although its sleep period is a minute.
  Worker busy("BUSY", nullptr, 60000, 1000.0f);
  ASSERT_TRUE(busy.Start());
  ASSERT_TRUE(WaitUntil([&] { return busy.GetBreaker().IsWaiting(); }));
  const int before = busy.steps.load();
  busy.GetBreaker().Break();
  ASSERT_TRUE(WaitUntil([&] { return busy.steps.load() >= before + 10; }));
  // Once the bounce period is over it blocks again.
  ASSERT_TRUE(WaitUntil([&] { return busy.GetBreaker().IsWaiting(); }));
  const int after_bounce = busy.steps.load();
  EXPECT_LE(after_bounce - before, 1010);  // naps last at least 1 ms
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(busy.steps.load(), after_bounce);
  busy.Stop();
}

TEST(ThreadRunnerTest, LoopThatEndsByItselfKeepsItsThreadUntilStop) {
  Worker worker("ONCE", nullptr, 5);
  worker.step_limit = 3;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.stops.load() == 1; }));
  EXPECT_EQ(worker.steps.load(), 3);
  EXPECT_FALSE(worker.IsStopped());
  EXPECT_TRUE(worker.HasThread());
  // Start answers true but starts nothing until Stop has joined.
  EXPECT_TRUE(worker.Start());
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(worker.starts.load(), 1);
  worker.Stop();
  EXPECT_FALSE(worker.HasThread());
  worker.steps = 0;
  EXPECT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.stops.load() == 2; }));
  EXPECT_EQ(worker.starts.load(), 2);
  worker.Stop();
}

TEST(ThreadRunnerTest, OnStopRunsAfterAFailedOnStart) {
  Worker worker("NOSTART");
  worker.start_result = false;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.stops.load() == 1; }));
  EXPECT_EQ(worker.steps.load(), 0);
  worker.Stop();
}

TEST(ThreadRunnerTest, ThreadRunsHooksFilterAndKeepsItsFullName) {
  const void* outside = SegvHandler();
  const int starts_before = g_thread_starts.load();
  const int stops_before = g_thread_stops.load();
  Worker worker("RSA_KEYS_GEN_THREAD");
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 1; }));
  EXPECT_EQ(worker.GetName(), "RSA_KEYS_GEN_THREAD");
  EXPECT_EQ(worker.os_name, "RSA_KEYS_GEN_TH");  // the OS keeps 15 characters
  EXPECT_NE(worker.segv_handler, outside) << "the crash handler is installed during Run";
  EXPECT_GT(worker.hook_starts_seen, starts_before) << "the start hooks ran before Run";
  worker.Stop();
  EXPECT_EQ(g_thread_starts.load(), starts_before + 1);
  EXPECT_EQ(g_thread_stops.load(), stops_before + 1);
  EXPECT_EQ(SegvHandler(), outside) << "and restored afterwards";
}

// The first CPU this process may run on (below 32, as masks have 32 bits).
int FirstAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

TEST(ThreadRunnerTest, AffinityMaskIsApplied) {
  const int cpu = FirstAllowedCpu();
  if (cpu < 0) GTEST_SKIP() << "no CPU below 32 available";
  Worker worker("PINNED");
  worker.SetAffinityMask(1u << cpu);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 1; }));
  worker.Stop();
  EXPECT_EQ(CPU_COUNT(&worker.cpus), 1);
  EXPECT_TRUE(CPU_ISSET(cpu, &worker.cpus));
}

TEST(ThreadRunnerTest, ConcurrentStartsAndStopsLeaveOneConsistentThread) {
  Worker worker("RACE", nullptr, 5, 0.0f);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> callers;
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        if (worker.Start()) ++started;
      });
    }
    for (auto& t : callers) t.join();
    EXPECT_GE(started.load(), 1);
    callers.clear();
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { worker.Stop(); });
    for (auto& t : callers) t.join();
    EXPECT_FALSE(worker.HasThread());
  }
  EXPECT_EQ(worker.starts.load(), worker.stops.load());
  EXPECT_EQ(worker.starts.load(), 50);
}

// Stop() on one thread while Start() comes on another, both racing from a
// running runner: exactly one wins. Either the Start() came first (it finds
// the thread running) and the Stop() ends it, or the Stop() joined first and
// the Start() starts one new thread. Never a Stop() that waits forever for a
// loop whose stop was undone, nor two threads on one runner.
TEST(ThreadRunnerTest, StartRacingStopEndsRunningOnOneThreadOrStopped) {
  constexpr int kRounds = 2000;
  for (bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "pooled" : "unpooled");
    eThreadPool pool(4);
    Worker worker("RACE", pooled ? &pool : nullptr, 5, 0.0f);
    int running_rounds = 0;
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_TRUE(worker.Start());
      std::atomic<int> ready{0};
      std::atomic<int> done{0};
      auto together = [&] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
      };
      std::thread stopper([&] {
        together();
        worker.Stop();
        ++done;
      });
      std::thread starter([&] {
        together();
        static_cast<void>(worker.Start());  // either outcome: the state is checked below
        ++done;
      });
      const bool returned = WaitUntil([&] { return done.load() == 2; });
      if (!returned) worker.ForceEnd();  // lets the hung Stop() return
      stopper.join();
      starter.join();
      ASSERT_TRUE(returned) << "Start/Stop did not return in round " << round;

      if (worker.IsStopped()) {
        ASSERT_FALSE(worker.HasThread()) << "round " << round;
        ASSERT_EQ(worker.starts.load(), worker.stops.load()) << "round " << round;
        if (pooled) {
          ASSERT_EQ(pool.GetCount(), 0u) << "round " << round;
        }
      } else {
        ++running_rounds;
        ASSERT_TRUE(worker.HasThread()) << "round " << round;
        ASSERT_TRUE(WaitUntil([&] { return worker.starts.load() - worker.stops.load() == 1; }))
            << "round " << round;
        if (pooled) {
          ASSERT_EQ(pool.GetCount(), 1u) << "round " << round;
        }
        worker.Stop();
        ASSERT_FALSE(worker.HasThread()) << "round " << round;
      }
    }
    // One loop per winning Start(): the one of each round, and a second in
    // the rounds that the racing Start() won after the Stop().
    EXPECT_EQ(worker.starts.load(), kRounds + running_rounds);
    EXPECT_EQ(worker.stops.load(), worker.starts.load());
    pool.StopAll();
  }
}

// --- Pools --------------------------------------------------------------------

TEST(ThreadPoolTest, LimitTwoRefusesOrWarnsAtTheThirdRunner) {
  for (bool may_exceed : {false, true}) {
    zvk_testing::ConsoleCapture console;
    eThreadPool pool(2);
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 3; ++i) {
      workers.push_back(std::make_unique<Worker>("CLIENT", &pool));
      workers.back()->may_exceed = may_exceed;
    }
    EXPECT_TRUE(workers[0]->Start());
    EXPECT_TRUE(workers[1]->Start());
    EXPECT_EQ(pool.GetCount(), 2u);
    EXPECT_FALSE(console.FileHas("[ThreadPool]"));

    const bool third = workers[2]->Start();
    const std::string warning =
        "[ThreadPool] threads quantity limit has been exceeded (limit/2 actualCount/3)";
    if (may_exceed) {
      EXPECT_TRUE(third);
      EXPECT_EQ(pool.GetCount(), 3u);
      EXPECT_TRUE(console.FileHas(warning + " (thread.cpp, 95)")) << console.FileText();
    } else {
      EXPECT_FALSE(third);
      EXPECT_TRUE(workers[2]->IsStopped());
      EXPECT_FALSE(workers[2]->HasThread());
      EXPECT_EQ(pool.GetCount(), 2u);
      EXPECT_FALSE(console.FileHas("[ThreadPool]"));
      // Once a thread ends, the runner may start.
      workers[0]->Stop();
      EXPECT_EQ(pool.GetCount(), 1u);
      EXPECT_TRUE(workers[2]->Start());
      EXPECT_EQ(pool.GetCount(), 2u);
    }
    for (auto& w : workers) w->Stop();
    EXPECT_EQ(pool.GetCount(), 0u);
    pool.StopAll();
  }
}

TEST(ThreadPoolTest, AcquireReturnsTheRunnersExistingThread) {
  eThreadPool pool(4);
  Worker worker("TRANSPORT_DG", &pool);
  ASSERT_TRUE(worker.Start());
  eThreadWithRunner* first = pool.Acquire(&worker);
  ASSERT_NE(first, nullptr);
  const int32_t count = first->GetRefCount();  // runner + pool + ours
  EXPECT_EQ(count, 3);
  eThreadWithRunner* again = pool.Acquire(&worker);
  EXPECT_EQ(again, first);
  EXPECT_EQ(pool.GetCount(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return worker.starts.load() >= 1; }));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(worker.starts.load(), 1);
  again->Release();
  first->Release();
  worker.Stop();
  EXPECT_EQ(pool.GetCount(), 0u);
}

TEST(ThreadPoolTest, StopAllJoinsEndedThreadsAndDefaultMaskApplies) {
  const int cpu = FirstAllowedCpu();
  if (cpu < 0) GTEST_SKIP() << "no CPU below 32 available";
  eThreadPool pool(8);
  pool.SetDefaultAffinityMask(1u << cpu);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < 5; ++i) {
    workers.push_back(std::make_unique<Worker>("SESSION_" + std::to_string(i), &pool, 5));
    workers.back()->step_limit = 2;  // ends by itself
    ASSERT_TRUE(workers.back()->Start());
  }
  for (auto& w : workers) ASSERT_TRUE(WaitUntil([&] { return w->stops.load() == 1; }));
  EXPECT_EQ(pool.GetCount(), 5u);
  pool.StopAll();
  EXPECT_EQ(pool.GetCount(), 0u);
  for (auto& w : workers) {
    EXPECT_EQ(CPU_COUNT(&w->cpus), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &w->cpus));
    w->Stop();  // finds its pool entry gone; lets go of its own reference
    EXPECT_FALSE(w->HasThread());
  }
}

TEST(ThreadPoolTest, ReleaseJoinsOneRunnersThread) {
  eThreadPool pool(2);
  Worker a("A", &pool, 5);
  Worker b("B", &pool);
  a.step_limit = 1;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(WaitUntil([&] { return a.stops.load() == 1; }));
  pool.Release(&a);
  EXPECT_EQ(pool.GetCount(), 1u);
  a.Stop();
  b.Stop();
  EXPECT_EQ(pool.GetCount(), 0u);
}

// A worker whose stop path stops another worker of the same pool, as a server
// runner does when it drops a connection and stops its transport thread.
class StoppingWorker : public Worker {
 public:
  StoppingWorker(const std::string& name, eThreadPool* pool, Worker* other)
      : Worker(name, pool), other_(other) {}
  ~StoppingWorker() override { Stop(); }
  void OnStop() override {
    other_->Stop();
    Worker::OnStop();
  }

 private:
  Worker* other_;
};

TEST(ThreadPoolTest, ARunnerMayStopAnotherPooledRunnerWhileItIsBeingReleased) {
  eThreadPool pool(4);
  Worker inner("INNER", &pool);
  StoppingWorker outer("OUTER", &pool, &inner);
  ASSERT_TRUE(inner.Start());
  ASSERT_TRUE(outer.Start());
  ASSERT_TRUE(WaitUntil([&] { return inner.steps.load() >= 1 && outer.steps.load() >= 1; }));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    outer.Stop();  // joins OUTER, whose stop path releases INNER from the pool
    stopped = true;
  });
  if (!WaitUntil([&] { return stopped.load(); })) {
    std::fprintf(stderr, "pool release deadlocked\n");
    std::_Exit(1);
  }
  stopper.join();
  EXPECT_EQ(inner.stops.load(), 1);
  EXPECT_EQ(outer.stops.load(), 1);
  EXPECT_EQ(pool.GetCount(), 0u);
}

TEST(ThreadPoolTest, ManyRunnersStartAndStopFromManyThreads) {
  eThreadPool pool(64);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < 16; ++i) {
    workers.push_back(std::make_unique<Worker>("W" + std::to_string(i), &pool, 2, 1.0f));
  }
  std::vector<std::thread> drivers;
  for (int d = 0; d < 4; ++d) {
    drivers.emplace_back([&, d] {
      for (int round = 0; round < 10; ++round) {
        for (int i = d; i < 16; i += 4) {
          EXPECT_TRUE(workers[i]->Start());
          workers[i]->GetBreaker().Break();
        }
        for (int i = d; i < 16; i += 4) workers[i]->Stop();
      }
    });
  }
  for (auto& t : drivers) t.join();
  EXPECT_EQ(pool.GetCount(), 0u);
  for (auto& w : workers) EXPECT_EQ(w->starts.load(), 10);
  pool.StopAll();
}

// --- On-demand runner ---------------------------------------------------------

class OnDemand : public eThreadOnDemand {
 public:
  // Steps every 10 ms when idle; keeps going 50 ms after the last work.
  OnDemand() : eThreadOnDemand("ON_DEMAND", 10, 0.0f, 0.05f, 0.0f) {}
  ~OnDemand() override { Stop(); }
  bool MayExceedPoolLimit() override { return true; }
  bool HasWork() override { return queued.load() > 0; }
  bool Step() override {
    if (queued.load() > 0) {
      --queued;
      ++done;
    }
    return eThreadOnDemand::Step();
  }
  bool OnStart() override {
    ++runs;
    return true;
  }
  std::atomic<int> queued{0};
  std::atomic<int> done{0};
  std::atomic<int> runs{0};
};

TEST(ThreadOnDemandTest, RunsWhileThereIsWorkAndEndsWhenIdle) {
  OnDemand runner;
  runner.Kick();  // no work: nothing starts
  EXPECT_TRUE(runner.IsStopped());

  runner.queued = 3;
  runner.Kick();
  EXPECT_FALSE(runner.IsStopped());
  // The loop works off the queue while Kick() wakes it, then ends by itself
  // once the keep-alive window passes without work. On a loaded machine a
  // kick can come after that end: it joins the ended loop (as Update does),
  // which leaves the runner stopped instead of finished.
  for (int i = 0; i < 3 && runner.done.load() < 3; ++i) {
    std::this_thread::sleep_for(milliseconds(5));
    runner.Kick();
  }
  ASSERT_TRUE(WaitUntil([&] { return runner.IsFinished() || runner.IsStopped(); }));
  EXPECT_EQ(runner.done.load(), 3);

  // Update joins the ended loop; new work restarts it.
  runner.UpdateNow();
  EXPECT_TRUE(runner.IsStopped());
  EXPECT_FALSE(runner.HasThread());
  runner.queued = 2;
  runner.Update();
  EXPECT_FALSE(runner.IsStopped());
  ASSERT_TRUE(WaitUntil([&] { return runner.IsFinished() && runner.done.load() == 5; }));
  runner.Kick();  // joins; no work left, so nothing starts
  EXPECT_TRUE(runner.IsStopped());
  EXPECT_EQ(runner.runs.load(), 2);
}

}  // namespace
