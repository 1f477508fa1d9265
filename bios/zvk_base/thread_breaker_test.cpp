#include "zvk_base/thread_breaker.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// These tests take and leave locks by hand, across threads and re-entrantly,
// to check the locks themselves: beyond what the lock analysis follows.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using zvk_testing::WaitUntil;

// Timing bounds: lower bounds are exact (a wait never ends early), upper
// bounds are generous, since a loaded machine may be slow to wake a thread
// but never takes seconds where the code must not block at all. "Blocked"
// cases use periods of many seconds so the two are far apart.
constexpr double kQuick = 5000.0;  // ms: clearly did not block

// --- eThreadSignal ------------------------------------------------------------

TEST(ThreadSignalTest, SignalWithoutWaiterIsNotKept) {
  eThreadSignal signal;
  EXPECT_FALSE(signal.Signal());
  EXPECT_FALSE(signal.SignalAll());
  EXPECT_FALSE(signal.IsWaiting());

  // The earlier signals are forgotten: this wait blocks until the next one.
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    signal.Wait();
    woke = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return signal.IsWaiting(); }));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(woke.load());
  EXPECT_TRUE(signal.Signal());
  ASSERT_TRUE(WaitUntil([&] { return woke.load(); }));
  waiter.join();
  EXPECT_FALSE(signal.IsWaiting());
}

TEST(ThreadSignalTest, WaitForTimesOutOrIsCutShort) {
  eThreadSignal signal;
  for (int64_t ms : {0, -1, -100}) {
    const auto start = Clock::now();
    EXPECT_FALSE(signal.WaitFor(ms));
    EXPECT_LT(MsSince(start), kQuick) << ms;
    EXPECT_FALSE(signal.IsWaiting());
  }

  auto start = Clock::now();
  EXPECT_FALSE(signal.WaitFor(60));
  EXPECT_GE(MsSince(start), 59.0);

  std::thread signaller([&] {
    WaitUntil([&] { return signal.IsWaiting(); });
    signal.Signal();
  });
  start = Clock::now();
  EXPECT_TRUE(signal.WaitFor(20000));
  EXPECT_LT(MsSince(start), 10000.0);
  signaller.join();
  EXPECT_FALSE(signal.IsWaiting());
}

TEST(ThreadSignalTest, SignalAllWakesTheWaiter) {
  eThreadSignal signal;
  std::thread waiter([&] { EXPECT_TRUE(signal.WaitFor(20000)); });
  ASSERT_TRUE(WaitUntil([&] { return signal.IsWaiting(); }));
  EXPECT_TRUE(signal.SignalAll());
  waiter.join();
}

// --- eThreadBreaker -------------------------------------------------------------

TEST(ThreadBreakerTest, BouncePeriodInCounterTicks) {
  struct Case {
    float ms;
    int64_t ticks;
  };
  const std::vector<Case> cases = {{50.0f, 500'000}, {0.0f, 0},         {1.5f, 15'000},
                                   {0.05f, 500},     {1000.0f, 10'000'000}};
  for (const Case& c : cases) {
    eThreadBreaker breaker(10, c.ms);
    EXPECT_EQ(breaker.GetBouncePeriod(), c.ticks) << c.ms;
  }
  EXPECT_EQ(eThreadBreaker(10, 0.0f).GetSleepPeriod(), 10u);
  EXPECT_EQ(eThreadBreaker(-1, 0.0f).GetSleepPeriod(), 4294967295u);  // taken as unsigned
}

TEST(ThreadBreakerTest, NewBreakerDoesNotBounceAndSleepsTheSleepPeriod) {
  eThreadBreaker breaker(120, 50.0f);
  EXPECT_FALSE(breaker.IsBouncing());
  const auto start = Clock::now();
  breaker.Sleep();
  const double elapsed = MsSince(start);
  EXPECT_GE(elapsed, 119.0);
  EXPECT_LT(elapsed, 120.0 + 5000.0);
}

TEST(ThreadBreakerTest, SleepsWithinTheBouncePeriodOnlyNap) {
  // A blocking Sleep would take a minute; each nap takes about 1 ms. The
  // Break() given while nobody slept is work handed over: the first Sleep
  // returns at once.
  eThreadBreaker breaker(60000, 10000.0f);
  breaker.Break();
  EXPECT_TRUE(breaker.IsBouncing());
  auto start = Clock::now();
  breaker.Sleep();
  EXPECT_LT(MsSince(start), kQuick);
  for (int i = 0; i < 10; ++i) {
    const auto nap = Clock::now();
    breaker.Sleep();
    const double took = MsSince(nap);
    EXPECT_GE(took, 0.9) << i;
    EXPECT_LT(took, kQuick) << i;
    EXPECT_FALSE(breaker.IsWaiting());
  }
}

TEST(ThreadBreakerTest, AfterTheBouncePeriodSleepBlocksAgain) {
  eThreadBreaker breaker(150, 20.0f);
  breaker.Break();
  ASSERT_TRUE(WaitUntil([&] { return !breaker.IsBouncing(); }));
  // The Break() that came while nobody waited makes the first blocking Sleep
  // return at once; the next one blocks for the sleep period.
  auto start = Clock::now();
  breaker.Sleep();
  EXPECT_LT(MsSince(start), kQuick);
  start = Clock::now();
  breaker.Sleep();
  EXPECT_GE(MsSince(start), 149.0);
}

TEST(ThreadBreakerTest, BreakBeforeABlockingSleepIsNotLost) {
  // Without bouncing, a Break() while the worker is busy used to be lost and
  // the next Sleep() waited the whole period.
  eThreadBreaker breaker(30000, 0.0f);
  breaker.Break();
  const auto start = Clock::now();
  breaker.Sleep();
  EXPECT_LT(MsSince(start), kQuick);
  // Only one wake-up is kept, however many Breaks came.
  breaker.Break();
  breaker.Break();
  breaker.Sleep();
  std::atomic<bool> returned{false};
  std::thread sleeper([&] {
    breaker.Sleep();
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return breaker.IsWaiting(); }));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_FALSE(returned.load());
  breaker.Break();
  sleeper.join();
}

TEST(ThreadBreakerTest, BreakWakesABlockedSleepAtOnce) {
  for (int sleep_period : {0, 60000}) {  // 0 = block without limit
    eThreadBreaker breaker(sleep_period, 0.0f);
    std::atomic<bool> returned{false};
    Clock::time_point woke;
    std::thread worker([&] {
      breaker.Sleep();
      woke = Clock::now();
      returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return breaker.IsWaiting(); }));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(returned.load()) << sleep_period;
    const auto broke = Clock::now();
    breaker.Break();
    worker.join();
    const double latency = std::chrono::duration<double, std::milli>(woke - broke).count();
    EXPECT_LT(latency, kQuick) << sleep_period;
  }
}

// A producer hands work over with Break() as fast as it can; the worker must
// see every item long before its one-minute sleep period could end.
TEST(ThreadBreakerTest, NoBreakIsLostUnderRacingProducer) {
  for (float bounce : {0.0f, 2.0f}) {
    eThreadBreaker breaker(60000, bounce);
    std::atomic<int> produced{0};
    std::atomic<int> consumed{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      int round = 0;
      while (!stop.load()) {
        consumed.store(produced.load());
        // Some steps take a while, so that Breaks also land while the worker
        // is busy rather than blocked.
        if (++round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        breaker.Sleep();
      }
    });
    for (int i = 1; i <= 300; ++i) {
      produced.store(i);
      breaker.Break();
      // Spin rather than poll, so that the next item follows at once.
      const auto deadline = Clock::now() + milliseconds(20000);
      while (consumed.load() < i && Clock::now() < deadline) std::this_thread::yield();
      ASSERT_GE(consumed.load(), i) << "item " << i << " bounce " << bounce;
    }
    stop = true;
    breaker.Break();
    worker.join();
  }
}

// --- eDoubleLock ------------------------------------------------------------------

TEST(DoubleLockTest, OppositeOrdersDoNotDeadlock) {
  eCriticalSection a;
  eCriticalSection b;
  int shared = 0;
  auto work = [&](bool reversed) {
    for (int i = 0; i < 20000; ++i) {
      eDoubleLock both(reversed ? &b : &a, reversed ? &a : &b);
      ++shared;
    }
  };
  std::thread first(work, false);
  std::thread second(work, true);
  first.join();
  second.join();
  EXPECT_EQ(shared, 40000);
  // Both are free again.
  EXPECT_TRUE(a.TryLock());
  EXPECT_TRUE(b.TryLock());
  a.Unlock();
  b.Unlock();
  {
    eDoubleLock same(&a, &a);  // the same lock twice is held twice
  }
  EXPECT_TRUE(a.TryLock());
  a.Unlock();
}

// --- eReadWriteLock ---------------------------------------------------------------

TEST(ReadWriteLockTest, WritersArePreferredAndReadersGetTheLockTogether) {
  eReadWriteLock lock;
  lock.LockRead();
  lock.LockRead();
  EXPECT_EQ(lock.GetState(), 2);

  std::atomic<bool> writer_has{false};
  std::atomic<bool> writer_done{false};
  std::thread writer([&] {
    lock.LockWrite();
    writer_has = true;
    WaitUntil([&] { return lock.GetWaitingReaders() == 2; });
    lock.Unlock();
    writer_done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return lock.GetWaitingWriters() == 1; }));

  // Readers that come after a waiting writer wait too.
  std::atomic<int> readers_in{0};
  std::vector<std::thread> late_readers;
  for (int i = 0; i < 2; ++i) {
    late_readers.emplace_back([&] {
      lock.LockRead();
      ++readers_in;
      WaitUntil([&] { return readers_in.load() == 2; });
      lock.Unlock();
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return lock.GetWaitingReaders() == 2; }));
  EXPECT_FALSE(writer_has.load());
  EXPECT_EQ(readers_in.load(), 0);

  lock.Unlock();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(writer_has.load());  // one reader still holds it
  lock.Unlock();                    // the last reader hands it to the writer
  writer.join();
  EXPECT_TRUE(writer_done.load());
  // The writer's Unlock handed it to both waiting readers at once: each one
  // waits inside until the other is in too.
  for (auto& t : late_readers) t.join();
  EXPECT_EQ(readers_in.load(), 2);
  EXPECT_EQ(lock.GetState(), 0);
}

TEST(ReadWriteLockTest, ExcludesWritersFromEachOtherAndFromReaders) {
  eReadWriteLock lock;
  int value = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.LockWrite();
        const int before = value;
        value = before + 1;
        lock.Unlock();
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.LockRead();
        const int first = value;
        const int second = value;
        if (first != second) torn = true;
        lock.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(value, 6000);
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(lock.GetState(), 0);
}

}  // namespace
