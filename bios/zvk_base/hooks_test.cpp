#include "zvk_base/hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the calls of the hooks these tests register. The registries are
// process-wide and may hold other modules' hooks too, so every name used
// here is unique to its test.
struct Journal {
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(what);
  }
  eAppHooks::eFunction Fn(const std::string& what) {
    return [this, what] { Add(what); };
  }
};

TEST(AppHooksTest, StartInRegistrationOrderStopInReverse) {
  static Journal journal;  // registered hooks outlive the test
  journal.calls.clear();
  eAppHooks::RegisterApp("test.order", journal.Fn("A.start"), journal.Fn("A.stop"));
  eAppHooks::RegisterApp("test.other", journal.Fn("X.start"), journal.Fn("X.stop"));
  eAppHooks::RegisterApp("test.order", journal.Fn("B.start"), journal.Fn("B.stop"));

  eAppHooks::StartApp("test.order");
  eAppHooks::StopApp("test.order");
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"A.start", "B.start", "B.stop", "A.stop"}));

  // Starting twice runs the functions twice.
  journal.calls.clear();
  eAppHooks::StartApp("test.order");
  eAppHooks::StartApp("test.order");
  EXPECT_EQ(journal.calls.size(), 4u);
}

TEST(AppHooksTest, NamesAreComparedExactly) {
  static Journal journal;  // registered hooks outlive the test
  journal.calls.clear();
  eAppHooks::RegisterApp("test.exact", journal.Fn("start"), journal.Fn("stop"));
  for (const char* other : {"Test.exact", "test.exac", "test.exact ", "test.exactly", ""}) {
    eAppHooks::StartApp(other);
    eAppHooks::StopApp(other);
  }
  EXPECT_TRUE(journal.calls.empty());
  // The "threads" registry is a different one.
  eAppHooks::StartThreads("test.exact");
  EXPECT_TRUE(journal.calls.empty());
}

TEST(AppHooksTest, EmptyFunctionsAreSkipped) {
  static Journal journal;  // registered hooks outlive the test
  journal.calls.clear();
  eAppHooks::RegisterApp("test.null", nullptr, journal.Fn("A.stop"));
  eAppHooks::RegisterApp("test.null", journal.Fn("B.start"), nullptr);
  eAppHooks::StartApp("test.null");
  eAppHooks::StopApp("test.null");
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"B.start", "A.stop"}));
}

TEST(AppHooksTest, ThreadHooksRunOnEachWorker) {
  static Journal journal;  // registered hooks outlive the test
  journal.calls.clear();
  eAppHooks::RegisterThreads("test.threads", [&] { journal.Add("start"); },
                             [&] { journal.Add("stop"); });
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([] {
      eAppHooks::StartThreads("test.threads");
      eAppHooks::StopThreads("test.threads");
    });
  }
  for (std::thread& worker : workers) worker.join();
  int starts = 0, stops = 0;
  for (const std::string& call : journal.calls) (call == "start" ? starts : stops)++;
  EXPECT_EQ(starts, 4);
  EXPECT_EQ(stops, 4);
}

TEST(AppHooksTest, HookMayRegisterAnotherHook) {
  static Journal journal;  // registered hooks outlive the test
  journal.calls.clear();
  eAppHooks::RegisterApp("test.nested", [&] {
    journal.Add("outer");
    eAppHooks::RegisterApp("test.nested", journal.Fn("inner"), nullptr);
  }, nullptr);
  eAppHooks::StartApp("test.nested");  // runs on a snapshot: inner not yet
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"outer"}));
}

TEST(AppHooksTest, RegistryClearAndAdd) {
  eAppHooks::eRegistry registry;
  registry.Add("x");
  registry.Add("y");
  registry.Add("x");
  EXPECT_EQ(registry.Size(), 3u);
  EXPECT_EQ(registry.Matching("x").size(), 2u);
  registry.Clear();
  EXPECT_EQ(registry.Size(), 0u);
}

// ApplicationStart: "app.start" starts, a pause, their stops (reverse), then
// "app" and "app.post" starts; each phase named on the call-context stack.
TEST(ApplicationTest, StartAndStopRunThePhasesInOrder) {
  static Journal journal;  // registered hooks outlive the test
  journal.calls.clear();
  auto note = [&](const std::string& what) {
    return [what] {
      const std::vector<eCallContextStack::eRecord>* records = eCallContextStack::Records();
      journal.Add(what + "@" + (records && !records->empty() ? records->back().label : ""));
    };
  };
  using Clock = std::chrono::steady_clock;
  static Clock::time_point started_at, stopped_at;
  eAppHooks::RegisterApp("app.post", note("post1.start"), note("post1.stop"));
  eAppHooks::RegisterApp("app.start", [&] { started_at = Clock::now(); note("s1.start")(); },
                         note("s1.stop"));
  eAppHooks::RegisterApp("app", note("app1.start"), note("app1.stop"));
  eAppHooks::RegisterApp("app.start", note("s2.start"),
                         [&] { stopped_at = Clock::now(); note("s2.stop")(); });
  eAppHooks::RegisterApp("app", note("app2.start"), note("app2.stop"));

  ApplicationStart();
  EXPECT_EQ(eCallContextStack::Size(), 0u);
  ApplicationStop();
  EXPECT_EQ(eCallContextStack::Size(), 0u);

  const std::vector<std::string> expected = {
      "s1.start@APP.START",           "s2.start@APP.START",
      "s2.stop@APP.START",            "s1.stop@APP.START",
      "app1.start@app/app.post:init", "app2.start@app/app.post:init",
      "post1.start@app/app.post:init", "post1.stop@app/app.post:done",
      "app2.stop@app/app.post:done",  "app1.stop@app/app.post:done",
  };
  EXPECT_EQ(journal.calls, expected);
  // The pause between the start and the stop of "app.start" (generous
  // tolerance: the clock only has to show that a sleep happened).
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(stopped_at - started_at).count(),
            90);
}

TEST(ApplicationTest, ThrowingHookPopsThePhase) {
  // Runs on a thread of its own so the hook throws only here.
  std::thread worker([] {
    eAppHooks::RegisterApp("test.throw", [] { throw std::runtime_error("boom"); }, nullptr);
    eCallContextStack::Push("outer");
    try {
      eCallContextScope scope("inner");
      eAppHooks::StartApp("test.throw");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(eCallContextStack::Size(), 1u);
    eCallContextStack::Pop();
  });
  worker.join();
}

class DescribedItem : public eCallContextItem {
 public:
  DescribedItem(std::string label, std::string details)
      : label_(std::move(label)), details_(std::move(details)) {}
  std::string GetCallContextLabel() const override { return label_; }
  std::string GetCallContextDetails() const override { return details_; }
  bool HasCallContextDetails() const override { return !details_.empty(); }

 private:
  std::string label_;
  std::string details_;
};

TEST(CallContextTest, DumpPrefixesAndDetails) {
  EXPECT_EQ(eCallContextStack::Dump(), "");
  eCallContextStack::Push("a");
  eCallContextStack::Push("b");
  EXPECT_EQ(eCallContextStack::Dump(), ">> a\n> b\n");

  DescribedItem low("low", "low details");
  DescribedItem high("high", "");
  DescribedItem top("top", "");
  eCallContextStack::Push(&low);
  eCallContextStack::Push(&high);
  eCallContextStack::Push(&top);
  // The details come from the topmost object that has any.
  EXPECT_EQ(eCallContextStack::Dump(), ">>>>> a\n>>>> b\n>>> low\n>> high\n> top\n\nlow details");
  for (int i = 0; i < 5; ++i) eCallContextStack::Pop();
  EXPECT_EQ(eCallContextStack::Size(), 0u);
  eCallContextStack::Pop();  // an empty stack stays empty
  EXPECT_EQ(eCallContextStack::Dump(), "");
}

TEST(CallContextTest, StacksArePerThread) {
  eCallContextScope scope("main-thread");
  std::string other_dump = "unset";
  std::thread worker([&] {
    eCallContextScope inner("worker");
    other_dump = eCallContextStack::Dump();
  });
  worker.join();
  EXPECT_EQ(other_dump, "> worker\n");
  EXPECT_EQ(eCallContextStack::Dump(), "> main-thread\n");
}

}  // namespace
