#include "zvk_crypto/rsa_keys_generator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvk_crypto/cryptopp_rsa.h"

namespace {

struct Served {
  int32_t id;
  eReferenced* target;
  std::string publicPem;
  std::string privatePem;
};

struct Target : eReferenced {};

struct PoolConfig {
  unsigned permanent = 1;
  unsigned maxThreads = 2;
  float checkPeriod = 0.01f;
  float suspensionLife = 100.0f;
  unsigned stockMin = 2;
  unsigned stockMax = 4;
  unsigned serveLimit = 100;
};

// A pool of 1024-bit pairs. With `fake` set, workers make placeholder pairs
// ("pub-N", "priv-N") after `delayMs` instead of real keys, which lets the
// balancing tests run many pairs quickly.
class TestPool : public eRSAKeysGeneratorBase {
 public:
  TestPool(const PoolConfig& c, eThreadBreaker* breaker, eThreadPool* threads, bool fake,
           int delayMs = 0)
      : eRSAKeysGeneratorBase(c.permanent, c.maxThreads, c.checkPeriod, c.suspensionLife,
                              c.stockMin, c.stockMax, c.serveLimit, breaker, threads),
        fake_(fake),
        delay_ms_(delayMs) {}

  int32_t GetKeySize() override { return 1024; }

  void OnKeyPair(int32_t id, eReferenced* target, const std::string& publicPem,
                 const std::string& privatePem) override {
    served.push_back({id, target, publicPem, privatePem});
  }

  bool ProduceKeyPair(xCrypt::eRSAKeysGenerator& generator) override {
    if (!fake_) return eRSAKeysGeneratorBase::ProduceKeyPair(generator);
    producing.store(true);
    if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    const int n = next_.fetch_add(1);
    AddToStock(new eRSAKeyPair("pub-" + std::to_string(n), "priv-" + std::to_string(n)));
    producing.store(false);
    return true;
  }

  // Direct access for the tests, bypassing the running state.
  void Fill(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      const int k = next_.fetch_add(1);
      AddToStock(new eRSAKeyPair("pub-" + std::to_string(k), "priv-" + std::to_string(k)));
    }
  }
  void AddRawRequest(int32_t id, eReferenced* target = nullptr) {
    const auto r = MakeReferenced<eRSAKeyPairRequest>(id, target);
    Requests().Add(r.get());
  }
  std::set<eRSAKeysGenThread*> WorkerSet() {
    return std::set<eRSAKeysGenThread*>(Workers().begin(), Workers().end());
  }
  unsigned PermanentWorkers() {
    unsigned n = 0;
    for (auto* w : Workers()) n += w->MayExceedPoolLimit() ? 1 : 0;
    return n;
  }

  std::vector<Served> served;
  std::atomic<bool> producing{false};

 private:
  const bool fake_;
  const int delay_ms_;
  std::atomic<int> next_{0};
};

// Runs the owner's loop until `done` holds or `seconds` pass. `each` runs
// after every Update (for sampling).
bool RunOwner(TestPool& pool, eThreadBreaker& breaker, const std::function<bool()>& done,
              double seconds, const std::function<void()>& each = nullptr) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pool.Update();
    if (each) each();
    if (done()) return true;
    breaker.Sleep();
  }
  return false;
}

TEST(RsaKeyPool, WantedThreads) {
  const struct {
    unsigned requests, stock, stockMax, wanted;
  } cases[] = {
      {0, 10, 100, 4},  // below the minimum of 30: every thread
      {0, 50, 100, 1},  // between minimum and maximum: one
      {0, 100, 100, 0}, // full: none
      {5, 2, 100, 4},   // more than twice as many requests as pairs
      {3, 2, 100, 1},   // more requests than pairs: one more than active (0)
      {4, 2, 100, 1},
      {2, 2, 100, 1},   // enough pairs: the active count, at least one
      {1, 5, 100, 1},
      {2, 2, 0, 0},     // no stock wanted and exactly enough pairs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requests << " requests, " << c.stock << " pairs");
    PoolConfig config;
    config.maxThreads = 4;
    config.stockMin = 30;
    config.stockMax = c.stockMax;
    TestPool pool(config, nullptr, nullptr, true);
    pool.Fill(c.stock);
    for (unsigned i = 0; i < c.requests; ++i) pool.AddRawRequest(static_cast<int32_t>(i));
    EXPECT_EQ(pool.GetWantedThreads(), c.wanted);
    EXPECT_EQ(pool.NeedsMoreKeys(), c.stock < c.stockMax || c.stock < c.requests);
    pool.Done();
  }
}

TEST(RsaKeyPool, ConstructorLimits) {
  PoolConfig config;
  config.permanent = 5;
  config.maxThreads = 3;
  config.stockMin = 50;
  config.stockMax = 10;
  config.serveLimit = 0;
  TestPool pool(config, nullptr, nullptr, true);
  EXPECT_EQ(pool.GetPermanentThreads(), 3u);
  EXPECT_EQ(pool.GetStockMin(), 10u);
  EXPECT_EQ(pool.GetServeLimit(), 1u);
  config.permanent = 0;
  config.maxThreads = 0;
  TestPool zero(config, nullptr, nullptr, true);
  EXPECT_EQ(zero.GetPermanentThreads(), 1u);
  EXPECT_EQ(zero.GetMaxThreads(), 1u);
}

TEST(RsaKeyPool, ServeLimitOldestFirst) {
  PoolConfig config;
  config.stockMax = 200;
  config.serveLimit = 100;
  // A bounce period far longer than the test: the wake-up asked for below
  // is still visible when it is checked, however busy the machine.
  eThreadBreaker breaker(10, 600000.0f);
  TestPool pool(config, &breaker, nullptr, true);
  pool.Fill(150);
  for (int i = 0; i < 150; ++i) pool.AddRawRequest(1000 + i);

  pool.ServeRequests();
  ASSERT_EQ(pool.served.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(pool.served[i].id, 1000 + i);
    EXPECT_EQ(pool.served[i].publicPem, "pub-" + std::to_string(i));
    EXPECT_EQ(pool.served[i].privatePem, "priv-" + std::to_string(i));
  }
  EXPECT_EQ(pool.GetStockCount(), 50u);
  EXPECT_EQ(pool.GetRequestCount(), 50u);
  EXPECT_TRUE(breaker.IsBouncing());  // the owner is woken for the next step

  pool.ServeRequests();
  ASSERT_EQ(pool.served.size(), 150u);
  EXPECT_EQ(pool.served.back().id, 1149);
  EXPECT_EQ(pool.served.back().publicPem, "pub-149");
  EXPECT_EQ(pool.GetStockCount(), 0u);

  // Fewer pairs than requests: each pair goes to the oldest request.
  pool.Fill(2);
  for (int i = 0; i < 5; ++i) pool.AddRawRequest(i);
  pool.ServeRequests();
  ASSERT_EQ(pool.served.size(), 152u);
  EXPECT_EQ(pool.served[150].id, 0);
  EXPECT_EQ(pool.served[151].id, 1);
  EXPECT_EQ(pool.GetRequestCount(), 3u);
  pool.Done();
}

TEST(RsaKeyPool, CancelRequests) {
  PoolConfig config;
  TestPool pool(config, nullptr, nullptr, true);
  auto a = MakeReferenced<Target>();
  auto b = MakeReferenced<Target>();
  pool.AddRawRequest(1, a.get());
  pool.AddRawRequest(2, b.get());
  pool.AddRawRequest(3, a.get());
  pool.AddRawRequest(4, a.get());
  EXPECT_EQ(a->GetRefCount(), 4);
  EXPECT_EQ(pool.CancelRequests(a.get()), 3u);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(pool.CancelRequests(a.get()), 0u);
  EXPECT_EQ(pool.GetRequestCount(), 1u);
  pool.CancelRequest(7);
  EXPECT_EQ(pool.GetRequestCount(), 1u);
  pool.CancelRequest(2);
  EXPECT_EQ(pool.GetRequestCount(), 0u);
  EXPECT_EQ(b->GetRefCount(), 1);
  a = nullptr;
  b = nullptr;
  pool.Done();
}

TEST(RsaKeyPool, RequestsOutsideRunningAreDropped) {
  PoolConfig config;
  eThreadBreaker breaker(10, 1.0f);
  TestPool pool(config, &breaker, nullptr, true);
  pool.Request(1, nullptr);
  EXPECT_EQ(pool.GetRequestCount(), 0u);
  pool.Start();
  EXPECT_EQ(pool.GetState(), eRSAKeysGeneratorBase::kRunning);
  pool.Stop();
  EXPECT_EQ(pool.GetState(), eRSAKeysGeneratorBase::kStopping);
  pool.Request(2, nullptr);
  EXPECT_EQ(pool.GetRequestCount(), 0u);
  EXPECT_TRUE(RunOwner(pool, breaker, [&] { return pool.GetState() == eRSAKeysGeneratorBase::kStopped; }, 10));
  pool.Done();
  EXPECT_EQ(pool.GetState(), eRSAKeysGeneratorBase::kIdle);
  EXPECT_EQ(pool.GetWorkerCount(), 0u);
}

// Real 1024-bit keys through the whole cycle: fill, burst, refill, stop with
// requests pending.
TEST(RsaKeyPool, RealKeysBurstAndStop) {
  PoolConfig config;
  config.permanent = 1;
  config.maxThreads = 2;
  config.stockMin = 2;
  config.stockMax = 4;
  config.serveLimit = 2;
  eThreadBreaker breaker(10, 1.0f);
  eThreadPool threads(8);
  TestPool pool(config, &breaker, &threads, false);
  pool.Start();

  unsigned most_stock = 0;
  auto sample = [&] { most_stock = std::max(most_stock, pool.GetStockCount()); };
  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] {
                         return pool.GetStockCount() == 4 && pool.GetActiveWorkerCount() == 0;
                       },
                       120, sample));
  EXPECT_LE(most_stock, 4u);
  EXPECT_GE(pool.GetSuspendedWorkerCount(), 1u);

  // A burst of six requests, served oldest first, at most two per step.
  for (int i = 0; i < 6; ++i) pool.Request(i, nullptr);
  size_t most_per_step = 0;
  size_t before = pool.served.size();
  ASSERT_TRUE(RunOwner(pool, breaker, [&] { return pool.served.size() == 6; }, 120, [&] {
    most_per_step = std::max(most_per_step, pool.served.size() - before);
    before = pool.served.size();
    sample();
  }));
  EXPECT_LE(most_per_step, 2u);
  EXPECT_LE(most_stock, 4u);
  std::set<std::string> distinct;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pool.served[i].id, i);
    distinct.insert(pool.served[i].publicPem);
  }
  EXPECT_EQ(distinct.size(), 6u);
  // Each pair works: what the public key seals, the private key opens.
  for (const auto& s : pool.served) {
    xCrypt::eRSAEncoder encoder(s.publicPem);
    xCrypt::eRSADecoder decoder(s.privatePem, "");
    ASSERT_TRUE(encoder.IsValid());
    ASSERT_TRUE(decoder.IsValid());
    EXPECT_EQ(encoder.GetModulusSize(), 128u);
    EXPECT_EQ(decoder.ProcessString(encoder.ProcessString("pair")), "pair");
  }

  // The stock refills and the workers suspend again.
  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] {
                         return pool.GetStockCount() == 4 && pool.GetActiveWorkerCount() == 0;
                       },
                       120, sample));
  EXPECT_LE(most_stock, 4u);

  // Stop with requests pending: nothing more is served, the workers end.
  for (int i = 100; i < 110; ++i) pool.Request(i, nullptr);
  pool.Stop();
  const size_t served_before_stop = pool.served.size();
  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] { return pool.GetState() == eRSAKeysGeneratorBase::kStopped; }, 60));
  EXPECT_EQ(pool.served.size(), served_before_stop);
  EXPECT_EQ(pool.GetRequestCount(), 10u);
  pool.Done();
  EXPECT_EQ(pool.GetRequestCount(), 0u);
  EXPECT_EQ(pool.GetStockCount(), 0u);
  EXPECT_EQ(threads.GetCount(), 0u);
}

// Extra workers join for a burst, suspend when the stock is full, and are
// removed once suspended for the suspension life; the permanent one stays.
TEST(RsaKeyPool, ExtraWorkersComeAndGo) {
  PoolConfig config;
  config.permanent = 1;
  config.maxThreads = 3;
  config.stockMin = 0;
  config.stockMax = 5;
  config.suspensionLife = 100.0f;
  eThreadBreaker breaker(10, 1.0f);
  eThreadPool threads(8);
  TestPool pool(config, &breaker, &threads, true, 20);
  pool.Start();
  EXPECT_EQ(pool.GetWorkerCount(), 1u);

  for (int i = 0; i < 20; ++i) pool.Request(i, nullptr);
  EXPECT_EQ(pool.GetWorkerCount(), 3u);  // 20 requests, no pairs: every thread
  unsigned most_workers = 0;
  ASSERT_TRUE(RunOwner(pool, breaker, [&] { return pool.served.size() == 20; }, 60,
                       [&] { most_workers = std::max(most_workers, pool.GetWorkerCount()); }));
  EXPECT_LE(most_workers, 3u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pool.served[i].id, i);

  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] { return pool.GetWorkerCount() == 1 && pool.GetStockCount() == 5; },
                       60));
  EXPECT_EQ(pool.PermanentWorkers(), 1u);
  EXPECT_LE(pool.GetStockCount(), 5u);

  // With nothing to do the permanent worker suspends and is never removed.
  ASSERT_TRUE(RunOwner(pool, breaker, [&] { return pool.GetSuspendedWorkerCount() == 1; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunOwner(pool, breaker, [] { return false; }, 0.1);
  EXPECT_EQ(pool.GetWorkerCount(), 1u);
  pool.Stop();
  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] { return pool.GetState() == eRSAKeysGeneratorBase::kStopped; }, 30));
  pool.Done();
  EXPECT_EQ(threads.GetCount(), 0u);
}

// Within the suspension life, suspended extra workers are woken for the next
// burst instead of being replaced.
TEST(RsaKeyPool, SuspendedWorkersAreWokenNotReplaced) {
  PoolConfig config;
  config.permanent = 1;
  config.maxThreads = 3;
  config.stockMin = 0;
  config.stockMax = 2;
  config.suspensionLife = 60000.0f;
  eThreadBreaker breaker(10, 1.0f);
  eThreadPool threads(8);
  TestPool pool(config, &breaker, &threads, true, 10);
  pool.Start();
  for (int i = 0; i < 12; ++i) pool.Request(i, nullptr);
  ASSERT_TRUE(RunOwner(pool, breaker, [&] { return pool.served.size() == 12; }, 60));
  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] {
                         return pool.GetStockCount() == 2 && pool.GetActiveWorkerCount() == 0;
                       },
                       60));
  const std::set<eRSAKeysGenThread*> first = pool.WorkerSet();
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(pool.GetSuspendedWorkerCount(), 3u);

  for (int i = 12; i < 30; ++i) pool.Request(i, nullptr);
  EXPECT_EQ(pool.WorkerSet(), first);
  EXPECT_EQ(pool.GetActiveWorkerCount(), 3u);
  ASSERT_TRUE(RunOwner(pool, breaker, [&] { return pool.served.size() == 30; }, 60));
  EXPECT_EQ(pool.WorkerSet(), first);
  pool.Done();
}

// Extra workers may not exceed the thread pool's limit; the permanent one may.
TEST(RsaKeyPool, ThreadPoolLimitHoldsExtraWorkers) {
  PoolConfig config;
  config.permanent = 1;
  config.maxThreads = 3;
  config.stockMin = 0;
  config.stockMax = 1;
  eThreadBreaker breaker(10, 1.0f);
  eThreadPool threads(1);
  TestPool pool(config, &breaker, &threads, true, 5);
  pool.Start();
  for (int i = 0; i < 10; ++i) pool.Request(i, nullptr);
  EXPECT_EQ(pool.GetWorkerCount(), 1u);
  ASSERT_TRUE(RunOwner(pool, breaker, [&] { return pool.served.size() == 10; }, 60));
  EXPECT_EQ(pool.GetWorkerCount(), 1u);
  pool.Done();
}

// Stopping waits for the pair being generated; Update reports the pool as
// stopped only once every worker has left its loop.
TEST(RsaKeyPool, StoppedOnlyAfterEveryWorkerEnded) {
  PoolConfig config;
  config.permanent = 2;
  config.maxThreads = 2;
  eThreadBreaker breaker(10, 1.0f);
  eThreadPool threads(8);
  TestPool pool(config, &breaker, &threads, true, 300);
  pool.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pool.producing.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(pool.producing.load());
  pool.Stop();
  pool.Update();
  EXPECT_EQ(pool.GetState(), eRSAKeysGeneratorBase::kStopping);
  ASSERT_TRUE(RunOwner(pool, breaker,
                       [&] { return pool.GetState() == eRSAKeysGeneratorBase::kStopped; }, 30));
  pool.Done();
}

}  // namespace
