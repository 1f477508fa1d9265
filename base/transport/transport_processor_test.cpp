#include "transport/transport_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/console_capture.h"
#include "transport/transport_session.h"

namespace xTransport {
namespace {

// A session without a connection that counts the orderly closes asked of it.
class FakeSession : public eSession {
 public:
  FakeSession(eProcessors* registry, int id) : eSession(registry, id, nullptr) {}
  void Disconnect() override { disconnects.fetch_add(1); }
  std::atomic<int> disconnects{0};
};

// Records what the registry does to it, and every call that breaks the
// pairing rules: an attach of a session it holds already, a detach of one it
// does not hold.
class Recorder : public eProcessorBase {
 public:
  void Attach(eSession* session) override {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back("A" + std::to_string(session->GetId()));
    if (!held.insert(session).second) ++errors;
  }
  void Detach(eSession* session) override {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back("D" + std::to_string(session->GetId()));
    if (held.erase(session) == 0) ++errors;
  }
  void Reset() override {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back("R");
    held.clear();
  }
  std::set<eSession*> Held() {
    std::lock_guard<std::mutex> guard(lock);
    return held;
  }
  std::string Events() {
    std::lock_guard<std::mutex> guard(lock);
    std::string all;
    for (const std::string& e : events) all += e + " ";
    return all;
  }
  std::mutex lock;
  std::vector<std::string> events;
  std::set<eSession*> held;
  int errors = 0;
};

class ProcessorsTest : public ::testing::Test {
 protected:
  ProcessorsTest() : registry(MakeReferenced<eProcessors>()) {}

  eReferencedHolder<FakeSession> Open(int id) {
    auto session = MakeReferenced<FakeSession>(registry.get(), id);
    registry->OnSessionOpened(session.get());
    return session;
  }

  eReferencedHolder<eProcessors> registry;
};

TEST_F(ProcessorsTest, RegisterAttachesOpenSessionsInOrderThenEnables) {
  auto a = Open(1);
  auto b = Open(2);
  auto recorder = MakeReferenced<Recorder>();
  EXPECT_FALSE(recorder->IsEnabled());
  registry->Register(recorder.get());
  EXPECT_TRUE(recorder->IsEnabled());
  EXPECT_EQ(recorder->Events(), "A1 A2 ");
  EXPECT_EQ(registry->GetProcessorCount(), 1u);

  // Sessions opened and closed later reach the registered processor.
  auto c = Open(3);
  registry->OnSessionClosed(a.get());
  EXPECT_EQ(recorder->Events(), "A1 A2 A3 D1 ");
  EXPECT_EQ(registry->GetSessionCount(), 2u);

  registry->Unregister(recorder.get());
  EXPECT_FALSE(recorder->IsEnabled());
  EXPECT_EQ(recorder->Events(), "A1 A2 A3 D1 R ");
  EXPECT_EQ(registry->GetProcessorCount(), 0u);
  // Unregistered: no more calls.
  registry->OnSessionClosed(b.get());
  auto d = Open(4);
  EXPECT_EQ(recorder->Events(), "A1 A2 A3 D1 R ");
  EXPECT_EQ(recorder->errors, 0);

  registry->OnSessionClosed(c.get());
  registry->OnSessionClosed(d.get());
  for (auto* s : {&a, &b, &c, &d}) s->reset();
  recorder.reset();
}

TEST_F(ProcessorsTest, RegisterWithoutSessionsOnlyEnables) {
  auto recorder = MakeReferenced<Recorder>();
  registry->Register(recorder.get());
  EXPECT_TRUE(recorder->IsEnabled());
  EXPECT_EQ(recorder->Events(), "");
  registry->Unregister(recorder.get());
  recorder.reset();
}

TEST_F(ProcessorsTest, RegisteringTwiceKeepsOneEntry) {
  zvk_testing::ConsoleCapture console;
  auto a = Open(1);
  auto recorder = MakeReferenced<Recorder>();
  registry->Register(recorder.get());
  registry->Register(recorder.get());
  EXPECT_EQ(registry->GetProcessorCount(), 1u);
  EXPECT_EQ(recorder->Events(), "A1 ");
  EXPECT_TRUE(console.FileHas("processor already registered"));
  registry->Unregister(recorder.get());
  registry->OnSessionClosed(a.get());
  a.reset();
  recorder.reset();
}

TEST_F(ProcessorsTest, UnregisteringAnUnknownProcessorDisablesAndResets) {
  auto registered = MakeReferenced<Recorder>();
  auto stranger = MakeReferenced<Recorder>();
  registry->Register(registered.get());
  stranger->SetEnabled(true);
  registry->Unregister(stranger.get());
  EXPECT_FALSE(stranger->IsEnabled());
  EXPECT_EQ(stranger->Events(), "R ");
  EXPECT_EQ(registry->GetProcessorCount(), 1u);
  registry->Unregister(registered.get());
  registered.reset();
  stranger.reset();
}

TEST_F(ProcessorsTest, SameIdReplacesTheEntryAndAStaleCloseKeepsTheNewOne) {
  auto recorder = MakeReferenced<Recorder>();
  registry->Register(recorder.get());
  auto first = Open(7);
  auto second = Open(7);  // same id, another object
  EXPECT_EQ(registry->GetSessionCount(), 1u);
  EXPECT_EQ(recorder->Held().size(), 2u);
  // The older session's close detaches it but leaves the newer entry.
  registry->OnSessionClosed(first.get());
  EXPECT_EQ(registry->GetSessionCount(), 1u);
  EXPECT_EQ(recorder->Held(), std::set<eSession*>{second.get()});
  auto found = AdoptRef(registry->GetSessions().FindCaptured(7));
  EXPECT_EQ(found.get(), second.get());
  found.reset();
  registry->OnSessionClosed(second.get());
  EXPECT_EQ(registry->GetSessionCount(), 0u);
  EXPECT_EQ(recorder->errors, 0);
  registry->Unregister(recorder.get());
  first.reset();
  second.reset();
  recorder.reset();
}

TEST_F(ProcessorsTest, ASessionOpenedTwiceIsAttachedOnce) {
  auto recorder = MakeReferenced<Recorder>();
  registry->Register(recorder.get());
  auto a = Open(1);
  registry->OnSessionOpened(a.get());
  EXPECT_EQ(recorder->Events(), "A1 ");
  registry->OnSessionClosed(a.get());
  registry->OnSessionClosed(a.get());
  EXPECT_EQ(recorder->Events(), "A1 D1 ");
  registry->Unregister(recorder.get());
  a.reset();
  recorder.reset();
}

TEST_F(ProcessorsTest, ForEachProcessorSkipsDisabledOnes) {
  auto on = MakeReferenced<Recorder>();
  auto off = MakeReferenced<Recorder>();
  registry->Register(on.get());
  registry->Register(off.get());
  off->SetEnabled(false);
  auto session = MakeReferenced<FakeSession>(registry.get(), 5);
  std::vector<eProcessorBase*> called;
  registry->ForEachProcessor([&](eProcessorBase* p, eSession*) { called.push_back(p); }, session.get());
  EXPECT_EQ(called, std::vector<eProcessorBase*>{on.get()});
  registry->Unregister(on.get());
  registry->Unregister(off.get());
  session.reset();
  on.reset();
  off.reset();
}

// A processor that registers another one from inside its Attach and
// unregisters it from inside its Detach: no registry lock is held there.
class Nesting : public Recorder {
 public:
  Nesting(eProcessors* r, Recorder* i) : registry(r), inner(i) {}
  void Attach(eSession* session) override {
    Recorder::Attach(session);
    registry->Register(inner);
  }
  void Detach(eSession* session) override {
    Recorder::Detach(session);
    registry->Unregister(inner);
  }
  eProcessors* registry;
  Recorder* inner;
};

TEST_F(ProcessorsTest, ProcessorsMayRegisterFromTheirOwnCalls) {
  auto inner = MakeReferenced<Recorder>();
  auto outer = MakeReferenced<Nesting>(registry.get(), inner.get());
  registry->Register(outer.get());
  auto a = Open(1);
  // The inner processor was registered while session 1 was open: attached
  // exactly once, and enabled.
  EXPECT_EQ(inner->Events(), "A1 ");
  EXPECT_TRUE(inner->IsEnabled());
  registry->OnSessionClosed(a.get());
  EXPECT_EQ(inner->Events(), "A1 D1 R ");
  EXPECT_EQ(inner->errors, 0);
  registry->Unregister(outer.get());
  a.reset();
  outer.reset();
  inner.reset();
}

// Raises in Attach.
class Thrower : public eProcessorBase {
 public:
  void Attach(eSession*) override { throw std::runtime_error("attach refused"); }
  void Detach(eSession*) override {}
  void Reset() override {}
};

TEST_F(ProcessorsTest, AProcessorThatRaisesInAttachLeavesTheRegistryWorking) {
  auto a = Open(1);
  auto thrower = MakeReferenced<Thrower>();
  EXPECT_THROW(registry->Register(thrower.get()), std::runtime_error);
  // The registry is not left "calling": the next registration is attached
  // before Register returns.
  auto next = MakeReferenced<Recorder>();
  registry->Register(next.get());
  EXPECT_EQ(next->Events(), "A1 ");
  EXPECT_TRUE(next->IsEnabled());
  registry->Unregister(next.get());
  EXPECT_EQ(next->Events(), "A1 R ");
  registry->Unregister(thrower.get());
  registry->OnSessionClosed(a.get());
  a.reset();
  next.reset();
  thrower.reset();
}

// Unregisters itself from inside its own Attach, on the delivering thread:
// the call returns at once (it cannot wait for itself) and the Reset follows
// after the Attach.
class SelfRemover : public Recorder {
 public:
  explicit SelfRemover(eProcessors* registry) : registry_(registry) {}
  void Attach(eSession* session) override {
    Recorder::Attach(session);
    registry_->Unregister(this);
  }

 private:
  eProcessors* registry_;
};

TEST_F(ProcessorsTest, UnregisteringFromInsideADeliveryDoesNotWaitForItself) {
  auto a = Open(1);
  auto remover = MakeReferenced<SelfRemover>(registry.get());
  registry->Register(remover.get());
  EXPECT_EQ(remover->Events(), "A1 R ");
  EXPECT_FALSE(remover->IsEnabled());
  EXPECT_EQ(registry->GetProcessorCount(), 0u);
  registry->OnSessionClosed(a.get());
  a.reset();
  remover.reset();
}

TEST(ProcessorSingleTest, NewerSessionDisplacesAndDisconnectsTheOlder) {
  auto registry = MakeReferenced<eProcessors>();
  auto first = MakeReferenced<FakeSession>(registry.get(), 1);
  auto second = MakeReferenced<FakeSession>(registry.get(), 2);
  registry->OnSessionOpened(first.get());
  registry->OnSessionOpened(second.get());
  auto single = MakeReferenced<eProcessorSingle>();
  registry->Register(single.get());

  auto held = AdoptRef(single->GetSession());
  EXPECT_EQ(held.get(), second.get());
  held.reset();
  EXPECT_EQ(first->disconnects.load(), 1);
  EXPECT_EQ(second->disconnects.load(), 0);

  {
    // The held session again: a warning, nothing else.
    zvk_testing::ConsoleCapture console;
    single->Attach(second.get());
    EXPECT_TRUE(console.FileHas("[eProcessorSingle] same session already registered!"));
    EXPECT_EQ(second->disconnects.load(), 0);
  }
  // Detaching another session leaves the held one.
  single->Detach(first.get());
  held = AdoptRef(single->GetSession());
  EXPECT_EQ(held.get(), second.get());
  held.reset();
  // Unregistering resets without disconnecting.
  registry->Unregister(single.get());
  EXPECT_EQ(AdoptRef(single->GetSession()).get(), nullptr);
  EXPECT_EQ(second->disconnects.load(), 0);

  registry->OnSessionClosed(first.get());
  registry->OnSessionClosed(second.get());
  first.reset();
  second.reset();
  single.reset();
  registry.reset();
}

TEST(ProcessorMultipleTest, HoldsEverySessionById) {
  auto registry = MakeReferenced<eProcessors>();
  auto multiple = MakeReferenced<eProcessorMultiple>();
  registry->Register(multiple.get());
  auto a = MakeReferenced<FakeSession>(registry.get(), 1);
  auto b = MakeReferenced<FakeSession>(registry.get(), 2);
  registry->OnSessionOpened(a.get());
  registry->OnSessionOpened(b.get());
  EXPECT_EQ(multiple->GetSessions().size(), 2u);
  registry->OnSessionClosed(a.get());
  EXPECT_EQ(multiple->GetSessions().size(), 1u);
  EXPECT_TRUE(multiple->GetSessions().HasKey(2));
  registry->Unregister(multiple.get());
  EXPECT_EQ(multiple->GetSessions().size(), 0u);
  registry->OnSessionClosed(b.get());
  a.reset();
  b.reset();
  multiple.reset();
  registry.reset();
}

TEST(ProcessorsRegistratorTest, DestructionReleasesWithoutResetOrDetach) {
  auto recorder = MakeReferenced<Recorder>();
  eReferencedHolder<FakeSession> session;
  {
    eProcessorsRegistrator registrator;
    session = MakeReferenced<FakeSession>(registrator.GetRegistry(), 1);
    registrator.GetRegistry()->OnSessionOpened(session.get());
    registrator.Register(recorder.get());
    EXPECT_EQ(recorder->GetRefCount(), 2);
  }
  EXPECT_EQ(recorder->GetRefCount(), 1);
  EXPECT_EQ(recorder->Events(), "A1 ");
  // The session outlives the registrator (it holds the registry); its close
  // no longer reaches the released processor.
  session->GetRegistry()->OnSessionClosed(session.get());
  EXPECT_EQ(recorder->Events(), "A1 ");
  session.reset();
  recorder.reset();
}

// Processors are registered and unregistered on some threads while sessions
// open and close on others. Every call a processor receives must keep the
// pairing (no second attach of a held session, no detach of a session it
// does not hold), and at the end every registered processor holds exactly
// the open sessions.
TEST(ProcessorsStressTest, ConcurrentRegistrationAndSessionsKeepThePairing) {
  auto registry = MakeReferenced<eProcessors>();
  constexpr int kProcessorThreads = 3;
  constexpr int kProcessorsPerThread = 3;
  constexpr int kSessionThreads = 3;
  constexpr int kSessionsPerThread = 4;
  constexpr int kRounds = 400;

  std::vector<eReferencedHolder<Recorder>> recorders;
  for (int i = 0; i < kProcessorThreads * kProcessorsPerThread; ++i) {
    recorders.push_back(MakeReferenced<Recorder>());
  }
  std::vector<eReferencedHolder<FakeSession>> sessions;
  for (int i = 0; i < kSessionThreads * kSessionsPerThread; ++i) {
    sessions.push_back(MakeReferenced<FakeSession>(registry.get(), i + 1));
  }
  std::vector<std::vector<bool>> registered(kProcessorThreads,
                                            std::vector<bool>(kProcessorsPerThread));
  std::vector<std::vector<bool>> open(kSessionThreads, std::vector<bool>(kSessionsPerThread));

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kProcessorThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      unsigned seed = 17u + t;
      for (int round = 0; round < kRounds; ++round) {
        seed = seed * 1103515245u + 12345u;
        const int k = (seed >> 8) % kProcessorsPerThread;
        Recorder* r = recorders[t * kProcessorsPerThread + k].get();
        if (registered[t][k]) {
          registry->Unregister(r);
        } else {
          registry->Register(r);
        }
        registered[t][k] = !registered[t][k];
      }
    });
  }
  for (int t = 0; t < kSessionThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      unsigned seed = 91u + t;
      for (int round = 0; round < kRounds; ++round) {
        seed = seed * 1103515245u + 12345u;
        const int k = (seed >> 8) % kSessionsPerThread;
        FakeSession* s = sessions[t * kSessionsPerThread + k].get();
        if (open[t][k]) {
          registry->OnSessionClosed(s);
        } else {
          registry->OnSessionOpened(s);
        }
        open[t][k] = !open[t][k];
      }
    });
  }
  // A job-like reader walks copies of the processor list meanwhile.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      eProcessorsCopy copy;
      registry->CopyProcessors(copy);
      for (eProcessorBase* p : copy) (void)p->IsEnabled();
      copy.Clear();
    }
  });
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  stop.store(true);
  reader.join();

  std::set<eSession*> open_now;
  for (int t = 0; t < kSessionThreads; ++t) {
    for (int k = 0; k < kSessionsPerThread; ++k) {
      if (open[t][k]) open_now.insert(sessions[t * kSessionsPerThread + k].get());
    }
  }
  EXPECT_EQ(registry->GetSessionCount(), open_now.size());
  for (int t = 0; t < kProcessorThreads; ++t) {
    for (int k = 0; k < kProcessorsPerThread; ++k) {
      Recorder* r = recorders[t * kProcessorsPerThread + k].get();
      EXPECT_EQ(r->errors, 0) << r->Events();
      EXPECT_EQ(r->IsEnabled(), registered[t][k]);
      if (registered[t][k]) {
        EXPECT_EQ(r->Held(), open_now);
      } else {
        EXPECT_TRUE(r->Held().empty());
      }
    }
  }

  for (const auto& r : recorders) registry->Unregister(r.get());
  recorders.clear();
  for (const auto& s : sessions) registry->OnSessionClosed(s.get());
  sessions.clear();
  registry.reset();
}

// Counts every call that runs, wholly or partly, outside the time from the
// start of Register to the return of Unregister on its owner thread.
class ContractRecorder : public eProcessorBase {
 public:
  void Attach(eSession*) override { Check(); }
  void Detach(eSession*) override { Check(); }
  void Reset() override {}
  void Job() { Check(); }
  void Check() {
    if (!open.load()) late.fetch_add(1);
    std::this_thread::yield();
    if (!open.load()) late.fetch_add(1);
  }
  // From the start of Register to the return of Unregister.
  std::atomic<bool> open{false};
  std::atomic<int> late{0};
};

TEST(ProcessorsStressTest, RegisterAndUnregisterReturnOnlyWhenTheirCallsAreDone) {
  auto registry = MakeReferenced<eProcessors>();
  constexpr int kProcessorThreads = 3;
  constexpr int kSessionThreads = 3;
  constexpr int kSessionsPerThread = 4;
  constexpr int kRounds = 400;
  std::vector<eReferencedHolder<ContractRecorder>> recorders;
  for (int i = 0; i < kProcessorThreads; ++i) recorders.push_back(MakeReferenced<ContractRecorder>());
  std::vector<eReferencedHolder<FakeSession>> sessions;
  for (int i = 0; i < kSessionThreads * kSessionsPerThread; ++i) {
    sessions.push_back(MakeReferenced<FakeSession>(registry.get(), i + 1));
  }
  std::atomic<bool> go{false};
  std::atomic<int> not_enabled{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kProcessorThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      ContractRecorder* r = recorders[static_cast<size_t>(t)].get();
      for (int round = 0; round < kRounds; ++round) {
        r->open.store(true);
        registry->Register(r);
        // Its attaches have run and it is enabled.
        if (!r->IsEnabled()) not_enabled.fetch_add(1);
        std::this_thread::yield();
        registry->Unregister(r);
        // From here on nothing may call it: Check counts what still does.
        r->open.store(false);
        std::this_thread::yield();
      }
    });
  }
  std::vector<std::vector<bool>> open(kSessionThreads, std::vector<bool>(kSessionsPerThread));
  std::atomic<bool> stop{false};
  for (int t = 0; t < kSessionThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      unsigned seed = 7u + t;
      for (int round = 0; round < kRounds * 4; ++round) {
        seed = seed * 1103515245u + 12345u;
        const int k = (seed >> 8) % kSessionsPerThread;
        FakeSession* s = sessions[static_cast<size_t>(t * kSessionsPerThread + k)].get();
        if (open[t][k]) {
          registry->OnSessionClosed(s);
        } else {
          registry->OnSessionOpened(s);
        }
        open[t][k] = !open[t][k];
      }
    });
  }
  // Job calls meanwhile, as a session's jobs make them.
  std::thread jobs([&] {
    while (!go.load()) std::this_thread::yield();
    while (!stop.load()) {
      registry->ForEachProcessor(
          [](eProcessorBase* p, eSession*) {
            if (auto* r = dynamic_cast<ContractRecorder*>(p)) r->Job();
          },
          nullptr);
    }
  });
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  stop.store(true);
  jobs.join();
  EXPECT_EQ(not_enabled.load(), 0);
  for (const auto& r : recorders) EXPECT_EQ(r->late.load(), 0);
  recorders.clear();
  for (const auto& s : sessions) registry->OnSessionClosed(s.get());
  sessions.clear();
  registry.reset();
}

}  // namespace
}  // namespace xTransport
