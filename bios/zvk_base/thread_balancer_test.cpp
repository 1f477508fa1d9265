#include "zvk_base/thread_balancer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_name.h"
#include "testing/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using zvk_testing::WaitUntil;

// A work item that counts its steps and remembers the thread it ran on.
class Item : public xThreadBalance::eObject {
 public:
  bool Update() override {
    {
      std::lock_guard<std::mutex> guard(lock);
      thread_name = platform::GetCurrentThreadName();
    }
    ++updates;
    return busy.load();
  }
  std::string ThreadName() {
    std::lock_guard<std::mutex> guard(lock);
    return thread_name;
  }

  std::atomic<int> updates{0};
  std::atomic<bool> busy{false};
  std::mutex lock;
  std::string thread_name;
};

// Owns the items and the manager of one test, and cleans up in the order the
// owner must: detach every item, stop the manager, release everything.
class Fixture {
 public:
  Fixture(uint32_t max_threads, float threshold, uint32_t max_objects, eThreadPool* pool = nullptr,
          int sleep_ms = 300, float bounce_ms = 20.0f)
      : manager(new xThreadBalance::eManager("CFS_CONTROL", max_threads, threshold, max_objects,
                                             sleep_ms, bounce_ms, pool)) {}
  ~Fixture() {
    for (Item* item : items) item->Detach(manager);
    manager->Stop();
    manager->Release();
    for (Item* item : items) item->Release();
  }
  Item* Make() {
    items.push_back(new Item);
    return items.back();
  }
  // Attaches a new item; returns it.
  Item* Attach(bool expect = true) {
    Item* item = Make();
    EXPECT_EQ(item->Attach(manager), expect);
    return item;
  }
  std::vector<int> Counts() {
    std::vector<int> counts;
    for (int id : manager->GetThreadIds()) counts.push_back(manager->GetObjectCount(id));
    return counts;
  }

  xThreadBalance::eManager* manager;
  std::vector<Item*> items;
};

using Ids = std::vector<int>;

TEST(ThreadBalance, ResourceStoreLimitsAddWorkersAtTheLoadPoints) {
  eThreadPool pool(1);  // workers may exceed the pool's limit
  Fixture f(0, 0.7f, 5, &pool);
  struct Step {
    int placed_on;
    Ids ids;
    Ids counts;
  };
  const std::vector<Step> expected = {
      {1, {1}, {1}},              // the first object creates worker 1
      {1, {1}, {2}},
      {1, {1}, {3}},
      {1, {1, 2}, {4, 0}},        // load 0.8 >= 0.7: worker 2 starts empty
      {2, {1, 2}, {4, 1}},        // the fifth goes to worker 2, load 0 is lowest
      {2, {1, 2}, {4, 2}},        // average 0.6
      {2, {1, 2, 3}, {4, 3, 0}},  // (0.8 + 0.6) / 2 = 0.7: worker 3 starts
      {3, {1, 2, 3}, {4, 3, 1}},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    Item* item = f.Attach();
    EXPECT_EQ(item->GetThreadId(), expected[i].placed_on) << "object " << i + 1;
    EXPECT_EQ(f.manager->GetThreadIds(), expected[i].ids) << "after object " << i + 1;
    EXPECT_EQ(f.Counts(), expected[i].counts) << "after object " << i + 1;
  }
  EXPECT_EQ(pool.GetCount(), 3u) << "every worker thread is registered in the pool";

  // Every object is stepped on a worker named after the manager.
  for (Item* item : f.items) {
    ASSERT_TRUE(WaitUntil([&] { return item->updates.load() > 0; }));
    EXPECT_EQ(item->ThreadName().rfind("CFS_CONTROL_THR", 0), 0u) << item->ThreadName();
  }
}

TEST(ThreadBalance, MaximumOfThreadsLimitsAndZeroDoesNot) {
  {
    Fixture f(1, 0.7f, 2);
    f.Attach();
    f.Attach();
    Item* refused = f.Attach(false);
    EXPECT_EQ(refused->GetThreadId(), -1);
    EXPECT_EQ(f.manager->GetThreadIds(), Ids({1}));
    EXPECT_EQ(f.Counts(), Ids({2}));
  }
  {
    Fixture f(0, 2.0f, 1);  // every worker is full after one object
    for (int i = 0; i < 6; ++i) f.Attach();
    EXPECT_EQ(f.manager->GetThreadIds(), Ids({1, 2, 3, 4, 5, 6}));
  }
}

TEST(ThreadBalance, WithoutObjectLimitEveryLoadIsZero) {
  {
    Fixture f(0, 0.7f, 0);
    for (int i = 0; i < 10; ++i) f.Attach();
    EXPECT_EQ(f.manager->GetThreadIds(), Ids({1}));
    EXPECT_EQ(f.Counts(), Ids({10}));
  }
  {
    // A threshold of 0: each placement starts a further, empty worker; ties
    // keep the earliest worker.
    Fixture f(0, 0.0f, 0);
    for (int i = 0; i < 3; ++i) f.Attach();
    EXPECT_EQ(f.manager->GetThreadIds(), Ids({1, 2, 3}));
    EXPECT_EQ(f.Counts(), Ids({3, 0, 0}));
  }
}

TEST(ThreadBalance, RemovingTheLastObjectStopsTheWorker) {
  eThreadPool pool(8);
  Fixture f(0, 2.0f, 2, &pool);
  Item* a = f.Attach();
  Item* b = f.Attach();
  Item* c = f.Attach();  // worker 1 is full: worker 2
  EXPECT_EQ(f.manager->GetThreadIds(), Ids({1, 2}));
  EXPECT_EQ(c->GetThreadId(), 2);

  c->Detach(f.manager);
  EXPECT_EQ(c->GetThreadId(), -1);
  EXPECT_EQ(f.manager->GetThreadIds(), Ids({1}));
  EXPECT_EQ(pool.GetCount(), 1u) << "the stopped worker's thread is joined";

  // The next object finds worker 1 full and creates the next free id.
  Item* d = f.Attach();
  EXPECT_EQ(d->GetThreadId(), 3);
  EXPECT_EQ(f.manager->GetThreadIds(), Ids({1, 3}));

  a->Detach(f.manager);
  EXPECT_EQ(f.Counts(), Ids({1, 1}));
  Item* e = f.Attach();  // worker 1 has room again and the earlier of equal loads
  EXPECT_EQ(e->GetThreadId(), 1);
  (void)b;
}

TEST(ThreadBalance, DetachingAnUnattachedObjectDoesNothing) {
  Fixture f(0, 0.7f, 5);
  Item* item = f.Make();
  item->Detach(f.manager);
  f.manager->RemoveObject(item);
  EXPECT_EQ(item->GetThreadId(), -1);
  EXPECT_EQ(f.manager->GetThreadCount(), 0u);
}

TEST(ThreadBalance, IdsWrapToZeroAndSkipIdsInUse) {
  Fixture f(0, 0.0f, 0);
  f.manager->SetIdCounter(-4);
  for (int i = 0; i < 3; ++i) f.Attach();
  EXPECT_EQ(f.manager->GetThreadIds(), Ids({-3, 0, 1})) << "-2 becomes 0; -1 never appears";
  f.manager->SetIdCounter(-1);
  f.Attach();
  EXPECT_EQ(f.manager->GetThreadIds(), Ids({-3, 0, 1, 2})) << "0 and 1 are in use";
}

TEST(ThreadBalance, BusyObjectsStepQuicklyAndWakeThreadWakesASleepingWorker) {
  // A sleep period of a minute: only wake-ups make the worker step.
  Fixture f(0, 0.7f, 5, nullptr, 60000, 0.0f);
  Item* item = f.Attach();
  ASSERT_TRUE(WaitUntil([&] { return item->updates.load() > 0; }));
  std::this_thread::sleep_for(milliseconds(50));
  const int idle = item->updates.load();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_LE(item->updates.load(), idle + 1) << "an idle worker blocks in its sleep";

  item->WakeThread();
  EXPECT_TRUE(WaitUntil([&] { return item->updates.load() > idle; }));

  // While it reports work, the worker keeps stepping without wake-ups.
  item->busy = true;
  item->WakeThread();
  const int before = item->updates.load();
  EXPECT_TRUE(WaitUntil([&] { return item->updates.load() > before + 20; }));
  item->busy = false;
}

TEST(ThreadBalance, DetachedObjectIsNotSteppedAfterwards) {
  Fixture f(0, 2.0f, 5, nullptr, 5, 0.0f);
  Item* keep = f.Attach();
  Item* gone = f.Attach();
  ASSERT_TRUE(WaitUntil([&] { return gone->updates.load() > 0; }));
  gone->Detach(f.manager);
  const int at_detach = gone->updates.load();
  const int keep_at_detach = keep->updates.load();
  ASSERT_TRUE(WaitUntil([&] { return keep->updates.load() > keep_at_detach + 3; }));
  EXPECT_LE(gone->updates.load(), at_detach + 1) << "only the step in progress may still call it";
  EXPECT_EQ(gone->GetRefCount(), 1) << "the worker let go of it";
}

TEST(ThreadBalance, StopJoinsEveryWorkerAndReleasesObjects) {
  eThreadPool pool(4);
  auto* manager = new xThreadBalance::eManager("M", 0, 2.0f, 1, 300, 20.0f, &pool);
  std::vector<Item*> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(new Item);
    ASSERT_TRUE(items.back()->Attach(manager));
    // The worker's list holds it; its working copy may hold it too by now.
    EXPECT_GE(items.back()->GetRefCount(), 2);
  }
  EXPECT_EQ(manager->GetThreadCount(), 4u);
  manager->Stop();
  EXPECT_EQ(manager->GetThreadCount(), 0u);
  EXPECT_EQ(pool.GetCount(), 0u);
  for (Item* item : items) {
    EXPECT_EQ(item->GetRefCount(), 1);
    item->Release();
  }
  manager->Release();
}

// Objects attached and detached from several threads while the workers step
// them and the objects wake their workers (run under ThreadSanitizer too).
TEST(ThreadBalance, ConcurrentAttachDetachAndWakeUps) {
  eThreadPool pool(2);
  auto* manager = new xThreadBalance::eManager("STRESS", 6, 0.7f, 3, 5, 1.0f, &pool);
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Item*> mine;
      for (int round = 0; round < kRounds; ++round) {
        auto* item = new Item;
        item->busy = (round % 3) == 0;
        if (item->Attach(manager)) {
          item->WakeThread();
          mine.push_back(item);
        } else {
          ++refused;
          item->Release();
        }
        if (mine.size() > 3 || (round + t) % 4 == 0) {
          if (!mine.empty()) {
            Item* old = mine.front();
            mine.erase(mine.begin());
            old->Detach(manager);
            EXPECT_EQ(old->GetThreadId(), -1);
            old->Release();
          }
        }
      }
      for (Item* item : mine) {
        item->Detach(manager);
        item->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Workers that lost their last object are gone; one started empty at the
  // threshold may remain until Stop(), but without objects.
  for (int id : manager->GetThreadIds()) EXPECT_EQ(manager->GetObjectCount(id), 0) << id;
  EXPECT_LE(manager->GetThreadCount(), 1u);
  EXPECT_LE(refused.load(), kThreads * kRounds);
  manager->Stop();
  manager->Release();
  EXPECT_EQ(pool.GetCount(), 0u);
}

}  // namespace
