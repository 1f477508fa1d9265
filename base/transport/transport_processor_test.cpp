#include "transport_processor.h"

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
#include "transport_session.h"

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
  ProcessorsTest() : registry(new eProcessors) {}
  ~ProcessorsTest() override { registry->Release(); }

  FakeSession* Open(int id) {
    auto* session = new FakeSession(registry, id);
    registry->OnSessionOpened(session);
    return session;
  }

  eProcessors* registry;
};

TEST_F(ProcessorsTest, RegisterAttachesOpenSessionsInOrderThenEnables) {
  FakeSession* a = Open(1);
  FakeSession* b = Open(2);
  auto* recorder = new Recorder;
  EXPECT_FALSE(recorder->IsEnabled());
  registry->Register(recorder);
  EXPECT_TRUE(recorder->IsEnabled());
  EXPECT_EQ(recorder->Events(), "A1 A2 ");
  EXPECT_EQ(registry->GetProcessorCount(), 1u);

  // Sessions opened and closed later reach the registered processor.
  FakeSession* c = Open(3);
  registry->OnSessionClosed(a);
  EXPECT_EQ(recorder->Events(), "A1 A2 A3 D1 ");
  EXPECT_EQ(registry->GetSessionCount(), 2u);

  registry->Unregister(recorder);
  EXPECT_FALSE(recorder->IsEnabled());
  EXPECT_EQ(recorder->Events(), "A1 A2 A3 D1 R ");
  EXPECT_EQ(registry->GetProcessorCount(), 0u);
  // Unregistered: no more calls.
  registry->OnSessionClosed(b);
  FakeSession* d = Open(4);
  EXPECT_EQ(recorder->Events(), "A1 A2 A3 D1 R ");
  EXPECT_EQ(recorder->errors, 0);

  registry->OnSessionClosed(c);
  registry->OnSessionClosed(d);
  for (FakeSession* s : {a, b, c, d}) s->Release();
  recorder->Release();
}

TEST_F(ProcessorsTest, RegisterWithoutSessionsOnlyEnables) {
  auto* recorder = new Recorder;
  registry->Register(recorder);
  EXPECT_TRUE(recorder->IsEnabled());
  EXPECT_EQ(recorder->Events(), "");
  registry->Unregister(recorder);
  recorder->Release();
}

TEST_F(ProcessorsTest, RegisteringTwiceKeepsOneEntry) {
  zvk_testing::ConsoleCapture console;
  FakeSession* a = Open(1);
  auto* recorder = new Recorder;
  registry->Register(recorder);
  registry->Register(recorder);
  EXPECT_EQ(registry->GetProcessorCount(), 1u);
  EXPECT_EQ(recorder->Events(), "A1 ");
  EXPECT_TRUE(console.FileHas("processor already registered"));
  registry->Unregister(recorder);
  registry->OnSessionClosed(a);
  a->Release();
  recorder->Release();
}

TEST_F(ProcessorsTest, UnregisteringAnUnknownProcessorDisablesAndResets) {
  auto* registered = new Recorder;
  auto* stranger = new Recorder;
  registry->Register(registered);
  stranger->SetEnabled(true);
  registry->Unregister(stranger);
  EXPECT_FALSE(stranger->IsEnabled());
  EXPECT_EQ(stranger->Events(), "R ");
  EXPECT_EQ(registry->GetProcessorCount(), 1u);
  registry->Unregister(registered);
  registered->Release();
  stranger->Release();
}

TEST_F(ProcessorsTest, SameIdReplacesTheEntryAndAStaleCloseKeepsTheNewOne) {
  auto* recorder = new Recorder;
  registry->Register(recorder);
  FakeSession* first = Open(7);
  FakeSession* second = Open(7);  // same id, another object
  EXPECT_EQ(registry->GetSessionCount(), 1u);
  EXPECT_EQ(recorder->Held().size(), 2u);
  // The older session's close detaches it but leaves the newer entry.
  registry->OnSessionClosed(first);
  EXPECT_EQ(registry->GetSessionCount(), 1u);
  EXPECT_EQ(recorder->Held(), std::set<eSession*>{second});
  eSession* found = registry->GetSessions().FindCaptured(7);
  EXPECT_EQ(found, second);
  if (found != nullptr) found->Release();
  registry->OnSessionClosed(second);
  EXPECT_EQ(registry->GetSessionCount(), 0u);
  EXPECT_EQ(recorder->errors, 0);
  registry->Unregister(recorder);
  first->Release();
  second->Release();
  recorder->Release();
}

TEST_F(ProcessorsTest, ASessionOpenedTwiceIsAttachedOnce) {
  auto* recorder = new Recorder;
  registry->Register(recorder);
  FakeSession* a = Open(1);
  registry->OnSessionOpened(a);
  EXPECT_EQ(recorder->Events(), "A1 ");
  registry->OnSessionClosed(a);
  registry->OnSessionClosed(a);
  EXPECT_EQ(recorder->Events(), "A1 D1 ");
  registry->Unregister(recorder);
  a->Release();
  recorder->Release();
}

TEST_F(ProcessorsTest, ForEachProcessorSkipsDisabledOnes) {
  auto* on = new Recorder;
  auto* off = new Recorder;
  registry->Register(on);
  registry->Register(off);
  off->SetEnabled(false);
  auto* session = new FakeSession(registry, 5);
  std::vector<eProcessorBase*> called;
  registry->ForEachProcessor([&](eProcessorBase* p, eSession*) { called.push_back(p); }, session);
  EXPECT_EQ(called, std::vector<eProcessorBase*>{on});
  registry->Unregister(on);
  registry->Unregister(off);
  session->Release();
  on->Release();
  off->Release();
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
  auto* inner = new Recorder;
  auto* outer = new Nesting(registry, inner);
  registry->Register(outer);
  FakeSession* a = Open(1);
  // The inner processor was registered while session 1 was open: attached
  // exactly once, and enabled.
  EXPECT_EQ(inner->Events(), "A1 ");
  EXPECT_TRUE(inner->IsEnabled());
  registry->OnSessionClosed(a);
  EXPECT_EQ(inner->Events(), "A1 D1 R ");
  EXPECT_EQ(inner->errors, 0);
  registry->Unregister(outer);
  a->Release();
  outer->Release();
  inner->Release();
}

// Raises in Attach.
class Thrower : public eProcessorBase {
 public:
  void Attach(eSession*) override { throw std::runtime_error("attach refused"); }
  void Detach(eSession*) override {}
  void Reset() override {}
};

TEST_F(ProcessorsTest, AProcessorThatRaisesInAttachLeavesTheRegistryWorking) {
  FakeSession* a = Open(1);
  auto* thrower = new Thrower;
  EXPECT_THROW(registry->Register(thrower), std::runtime_error);
  // The registry is not left "calling": the next registration is attached
  // before Register returns.
  auto* next = new Recorder;
  registry->Register(next);
  EXPECT_EQ(next->Events(), "A1 ");
  EXPECT_TRUE(next->IsEnabled());
  registry->Unregister(next);
  EXPECT_EQ(next->Events(), "A1 R ");
  registry->Unregister(thrower);
  registry->OnSessionClosed(a);
  a->Release();
  next->Release();
  thrower->Release();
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
  FakeSession* a = Open(1);
  auto* remover = new SelfRemover(registry);
  registry->Register(remover);
  EXPECT_EQ(remover->Events(), "A1 R ");
  EXPECT_FALSE(remover->IsEnabled());
  EXPECT_EQ(registry->GetProcessorCount(), 0u);
  registry->OnSessionClosed(a);
  a->Release();
  remover->Release();
}

TEST(ProcessorSingleTest, NewerSessionDisplacesAndDisconnectsTheOlder) {
  auto* registry = new eProcessors;
  auto* first = new FakeSession(registry, 1);
  auto* second = new FakeSession(registry, 2);
  registry->OnSessionOpened(first);
  registry->OnSessionOpened(second);
  auto* single = new eProcessorSingle;
  registry->Register(single);

  eSession* held = single->GetSession();
  EXPECT_EQ(held, second);
  if (held != nullptr) held->Release();
  EXPECT_EQ(first->disconnects.load(), 1);
  EXPECT_EQ(second->disconnects.load(), 0);

  {
    // The held session again: a warning, nothing else.
    zvk_testing::ConsoleCapture console;
    single->Attach(second);
    EXPECT_TRUE(console.FileHas("[eProcessorSingle] same session already registered!"));
    EXPECT_EQ(second->disconnects.load(), 0);
  }
  // Detaching another session leaves the held one.
  single->Detach(first);
  held = single->GetSession();
  EXPECT_EQ(held, second);
  if (held != nullptr) held->Release();
  // Unregistering resets without disconnecting.
  registry->Unregister(single);
  EXPECT_EQ(single->GetSession(), nullptr);
  EXPECT_EQ(second->disconnects.load(), 0);

  registry->OnSessionClosed(first);
  registry->OnSessionClosed(second);
  first->Release();
  second->Release();
  single->Release();
  registry->Release();
}

TEST(ProcessorMultipleTest, HoldsEverySessionById) {
  auto* registry = new eProcessors;
  auto* multiple = new eProcessorMultiple;
  registry->Register(multiple);
  auto* a = new FakeSession(registry, 1);
  auto* b = new FakeSession(registry, 2);
  registry->OnSessionOpened(a);
  registry->OnSessionOpened(b);
  EXPECT_EQ(multiple->GetSessions().size(), 2u);
  registry->OnSessionClosed(a);
  EXPECT_EQ(multiple->GetSessions().size(), 1u);
  EXPECT_TRUE(multiple->GetSessions().HasKey(2));
  registry->Unregister(multiple);
  EXPECT_EQ(multiple->GetSessions().size(), 0u);
  registry->OnSessionClosed(b);
  a->Release();
  b->Release();
  multiple->Release();
  registry->Release();
}

TEST(ProcessorsRegistratorTest, DestructionReleasesWithoutResetOrDetach) {
  auto* recorder = new Recorder;
  FakeSession* session = nullptr;
  {
    eProcessorsRegistrator registrator;
    session = new FakeSession(registrator.GetRegistry(), 1);
    registrator.GetRegistry()->OnSessionOpened(session);
    registrator.Register(recorder);
    EXPECT_EQ(recorder->GetRefCount(), 2);
  }
  EXPECT_EQ(recorder->GetRefCount(), 1);
  EXPECT_EQ(recorder->Events(), "A1 ");
  // The session outlives the registrator (it holds the registry); its close
  // no longer reaches the released processor.
  session->GetRegistry()->OnSessionClosed(session);
  EXPECT_EQ(recorder->Events(), "A1 ");
  session->Release();
  recorder->Release();
}

// Processors are registered and unregistered on some threads while sessions
// open and close on others. Every call a processor receives must keep the
// pairing (no second attach of a held session, no detach of a session it
// does not hold), and at the end every registered processor holds exactly
// the open sessions.
TEST(ProcessorsStressTest, ConcurrentRegistrationAndSessionsKeepThePairing) {
  auto* registry = new eProcessors;
  constexpr int kProcessorThreads = 3;
  constexpr int kProcessorsPerThread = 3;
  constexpr int kSessionThreads = 3;
  constexpr int kSessionsPerThread = 4;
  constexpr int kRounds = 400;

  std::vector<Recorder*> recorders;
  for (int i = 0; i < kProcessorThreads * kProcessorsPerThread; ++i) {
    recorders.push_back(new Recorder);
  }
  std::vector<FakeSession*> sessions;
  for (int i = 0; i < kSessionThreads * kSessionsPerThread; ++i) {
    sessions.push_back(new FakeSession(registry, i + 1));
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
        Recorder* r = recorders[t * kProcessorsPerThread + k];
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
        FakeSession* s = sessions[t * kSessionsPerThread + k];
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
      if (open[t][k]) open_now.insert(sessions[t * kSessionsPerThread + k]);
    }
  }
  EXPECT_EQ(registry->GetSessionCount(), open_now.size());
  for (int t = 0; t < kProcessorThreads; ++t) {
    for (int k = 0; k < kProcessorsPerThread; ++k) {
      Recorder* r = recorders[t * kProcessorsPerThread + k];
      EXPECT_EQ(r->errors, 0) << r->Events();
      EXPECT_EQ(r->IsEnabled(), registered[t][k]);
      if (registered[t][k]) {
        EXPECT_EQ(r->Held(), open_now);
      } else {
        EXPECT_TRUE(r->Held().empty());
      }
    }
  }

  for (Recorder* r : recorders) {
    registry->Unregister(r);
    r->Release();
  }
  for (FakeSession* s : sessions) {
    registry->OnSessionClosed(s);
    s->Release();
  }
  registry->Release();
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
  auto* registry = new eProcessors;
  constexpr int kProcessorThreads = 3;
  constexpr int kSessionThreads = 3;
  constexpr int kSessionsPerThread = 4;
  constexpr int kRounds = 400;
  std::vector<ContractRecorder*> recorders;
  for (int i = 0; i < kProcessorThreads; ++i) recorders.push_back(new ContractRecorder);
  std::vector<FakeSession*> sessions;
  for (int i = 0; i < kSessionThreads * kSessionsPerThread; ++i) {
    sessions.push_back(new FakeSession(registry, i + 1));
  }
  std::atomic<bool> go{false};
  std::atomic<int> not_enabled{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kProcessorThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      ContractRecorder* r = recorders[static_cast<size_t>(t)];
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
        FakeSession* s = sessions[static_cast<size_t>(t * kSessionsPerThread + k)];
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
  for (ContractRecorder* r : recorders) {
    EXPECT_EQ(r->late.load(), 0);
    r->Release();
  }
  for (FakeSession* s : sessions) {
    registry->OnSessionClosed(s);
    s->Release();
  }
  registry->Release();
}

}  // namespace
}  // namespace xTransport
