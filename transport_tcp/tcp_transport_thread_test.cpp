// Transport threads: placement over pooled threads, thread life, and the
// socket work of both loops over real loopback sockets.
#include "transport_tcp/internal/tcp_transport_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zvk_net/mp_sockettcp.h"
#include "transport_tcp/tcp_agents_test_support.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_socket_buffer.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"
#include "testing/setting_scope.h"

namespace {

using tcp_agents_test::RawConnect;
using tcp_agents_test::RawReadSome;
using tcp_agents_test::WaitUntil;
using Clock = std::chrono::steady_clock;

// Transports without sockets: enough for placement, never polled.
std::vector<eReferencedHolder<xTCP::eTransport>> MakeTransports(int n) {
  std::vector<eReferencedHolder<xTCP::eTransport>> list;
  for (int i = 0; i < n; ++i) list.push_back(MakeReferenced<xTCP::eTransport>(nullptr, nullptr, nullptr));
  return list;
}

std::vector<std::pair<int, int>> Infos(const xTCP::eTransportThreadsManager& threads) {
  std::vector<std::pair<int, int>> out;
  for (const auto& info : threads.GetThreadInfos()) out.emplace_back(info.id, info.transports);
  return out;
}

using Layout = std::vector<std::pair<int, int>>;

TEST(TransportThreadsManager, PlacesOnLeastLoadedAndStartsAheadAtTheLoad) {
  eThreadPool pool(4);
  xTCP::eTransportThreadsManager threads("PLACE", 3, 0.75f, 4, &pool, false);
  auto transports = MakeTransports(13);
  // After each add: the thread the transport went to and the layout (thread
  // id, transports) of the manager.
  struct Step {
    int thread;
    Layout layout;
  };
  const std::vector<Step> steps = {
      {1, {{1, 1}}},
      {1, {{1, 2}}},
      {1, {{1, 3}, {2, 0}}},  // average load 0.75: a spare thread ahead of need
      {2, {{1, 3}, {2, 1}}},  // least loaded
      {2, {{1, 3}, {2, 2}}},
      {2, {{1, 3}, {2, 3}, {3, 0}}},
      {3, {{1, 3}, {2, 3}, {3, 1}}},
      {3, {{1, 3}, {2, 3}, {3, 2}}},
      {3, {{1, 3}, {2, 3}, {3, 3}}},  // at the load again, but maxThreads is reached
      {1, {{1, 4}, {2, 3}, {3, 3}}},  // equal loads: the earliest thread
      {2, {{1, 4}, {2, 4}, {3, 3}}},
      {3, {{1, 4}, {2, 4}, {3, 4}}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(threads.AddTransport(transports[i].get()));
    EXPECT_EQ(transports[i]->GetTransportThreadId(), steps[i].thread);
    EXPECT_EQ(Infos(threads), steps[i].layout);
  }
  // Every thread full and no room for another thread.
  EXPECT_FALSE(threads.AddTransport(transports[12].get()));
  EXPECT_EQ(transports[12]->GetTransportThreadId(), -1);

  // Emptying thread 2 stops and drops it; the next thread gets a new id.
  for (int i : {3, 4, 5, 10}) threads.RemoveTransport(transports[i].get());
  EXPECT_EQ(transports[3]->GetTransportThreadId(), -1);
  EXPECT_EQ(Infos(threads), (Layout{{1, 4}, {3, 4}}));
  ASSERT_TRUE(threads.AddTransport(transports[12].get()));
  EXPECT_EQ(transports[12]->GetTransportThreadId(), 4);
  EXPECT_EQ(Infos(threads), (Layout{{1, 4}, {3, 4}, {4, 1}}));

  // Removing twice, or a transport that is on no thread, changes nothing.
  threads.RemoveTransport(transports[3].get());
  threads.RemoveTransport(transports[12].get());
  threads.RemoveTransport(transports[12].get());
  EXPECT_EQ(Infos(threads), (Layout{{1, 4}, {3, 4}}));

  threads.StopAll();
  EXPECT_EQ(threads.GetThreadCount(), 0u);
  EXPECT_EQ(pool.GetCount(), 0u);
  transports.clear();
}

TEST(TransportThreadsManager, ThreadNamesAndRunningThreads) {
  eThreadPool pool(1);  // transport threads may exceed the pool's limit
  xTCP::eTransportThreadsManager threads("DG", 4, 1.0f, 1, &pool, false);
  auto transports = MakeTransports(3);
  for (const auto& t : transports) ASSERT_TRUE(threads.AddTransport(t.get()));
  EXPECT_EQ(pool.GetCount(), 3u);
  for (int id : {1, 2, 3}) {
    const eReferencedHolder<xTCP::eTransportThread> thread = AdoptRef(threads.FindThread(id));
    ASSERT_NE(thread.get(), nullptr);
    EXPECT_EQ(thread->GetName(), "DG_THREAD_" + std::to_string(id));
    EXPECT_TRUE(thread->HasThread());
    EXPECT_FALSE(thread->IsStopped());
  }
  threads.StopAll();
  EXPECT_EQ(pool.GetCount(), 0u);
  transports.clear();
}

TEST(TransportThreadsManager, NoLimitPerThreadAndZeroLoadStartsAThreadPerAdd) {
  eThreadPool pool(8);
  xTCP::eTransportThreadsManager threads("ZERO", 4, 0.0f, 0, &pool, false);
  auto transports = MakeTransports(6);
  const std::vector<size_t> thread_counts = {1, 2, 3, 4, 4, 4};
  for (size_t i = 0; i < transports.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(threads.AddTransport(transports[i].get()));
    // Every load is 0, so the earliest thread takes them all.
    EXPECT_EQ(transports[i]->GetTransportThreadId(), 1);
    EXPECT_EQ(threads.GetThreadCount(), thread_counts[i]);
  }
  threads.StopAll();
  transports.clear();
}

TEST(TransportThreadsManager, SingleFullThreadRefuses) {
  eThreadPool pool(2);
  xTCP::eTransportThreadsManager threads("ONE", 1, 2.0f, 2, &pool, false);
  auto transports = MakeTransports(3);
  EXPECT_TRUE(threads.AddTransport(transports[0].get()));
  EXPECT_TRUE(threads.AddTransport(transports[1].get()));
  EXPECT_FALSE(threads.AddTransport(transports[2].get()));
  EXPECT_EQ(Infos(threads), (Layout{{1, 2}}));
  threads.StopAll();
  transports.clear();
}

// ---------------------------------------------------------------- socket work

// A transport on an accepted loopback socket, its raw peer, and an owner
// breaker that the transport wakes.
class eWiredTransport {
 public:
  eWiredTransport() : breaker(60'000, 0.0f) {
    listener.Listen(xNet::eAddress("127.0.0.1:0"), 8);
    peer = RawConnect(listener.address.HostPort());
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress remote;
    if (listener.Accept(5'000'000, handle, remote)) {
      held_ = MakeReferenced<xTCP::eTransport>(nullptr, &breaker, nullptr);
      transport = held_.get();
      attached = transport->AttachSocket(handle, remote, 0, 0);
      // An accepted socket is connected at once; one update step shows it.
      transport->Update();
    }
  }
  ~eWiredTransport() {
    if (peer >= 0) ::close(peer);
    if (transport != nullptr) transport->Destroy();
  }

  eThreadBreaker breaker;
  xNet::eTCPListenSocket listener;
  int peer = -1;
  xTCP::eTransport* transport = nullptr;  // held by held_
  bool attached = false;

 private:
  eReferencedHolder<xTCP::eTransport> held_;
};

// The time a sleep on `breaker` takes (woken, or the full sleep period).
double SleepSeconds(eThreadBreaker& breaker) {
  const auto start = Clock::now();
  breaker.Sleep();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both loops, through one interface: the thread, and how a transport is
// handed to it.
struct eLoopKind {
  const char* name;
  bool single;
};

class TransportThreadIo : public ::testing::TestWithParam<eLoopKind> {
 protected:
  void SetUp() override {
    if (GetParam().single) {
      single_ = std::make_unique<xTCP::eTransportThreadSingle>("IO", &pool_, false);
    } else {
      pooled_ = MakeReferenced<xTCP::eTransportThread>("IO", 1, 10, &pool_, false);
    }
  }
  void TearDown() override {
    if (single_) single_->Stop();
    if (pooled_ != nullptr) {
      pooled_->Stop();
      pooled_.reset();
    }
    EXPECT_EQ(pool_.GetCount(), 0u);
  }
  xTCP::eTransportThreadBase& Thread() {
    if (single_) return *single_;
    return *pooled_;
  }
  // Hands the transport over and makes sure the thread runs.
  void Add(xTCP::eTransport* transport) {
    ASSERT_TRUE(Thread().AddTransport(transport));
    ASSERT_TRUE(Thread().Start());
  }
  // Long poll time-outs and idle sleeps for both kinds, so that only a
  // wake-up can explain a quick reaction.
  zvk_testing::SettingScope<int> single_timeout_{"zvk_transport_tcp_threadSingleSelectTimeout", 30000};
  zvk_testing::SettingScope<int> single_idle_{"zvk_transport_tcp_threadSingleIdleTime", 30000};
  zvk_testing::SettingScope<int> pooled_timeout_{"zvk_transport_tcp_threadSelectTimeout", 30000};
  zvk_testing::SettingScope<int> pooled_idle_{"zvk_transport_tcp_threadIdleTime", 30000};

  eThreadPool pool_{4};
  std::unique_ptr<xTCP::eTransportThreadSingle> single_;
  eReferencedHolder<xTCP::eTransportThread> pooled_;
};

TEST_P(TransportThreadIo, ReceivesAndWakesTheOwner) {
  eWiredTransport wired;
  ASSERT_TRUE(wired.attached);
  ASSERT_TRUE(wired.transport->IsState(xTCP::eTransport::CONNECTED));
  // The thread starts idle (nothing to serve) and is woken by the add.
  ASSERT_TRUE(Thread().Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Add(wired.transport);
  const std::string bytes = "twelve bytes";
  ASSERT_EQ(::send(wired.peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_TRUE(WaitUntil([&] { return wired.transport->GetIncomeSize() == bytes.size(); }, 15.0));
  // The transport woke its owner: the sleep of 60 s ends at once.
  EXPECT_LT(SleepSeconds(wired.breaker), 10.0);
  Thread().RemoveTransport(wired.transport);
}

TEST_P(TransportThreadIo, QueuedBytesLeaveWithoutWaitingForThePollTimeout) {
  eWiredTransport wired;
  ASSERT_TRUE(wired.attached);
  Add(wired.transport);
  // Let the loop settle in its 30-second poll.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Bytes written to the send buffer only (no direct send): the loop must
  // notice them and write them out.
  const std::string bytes = "queued bytes";
  const auto start = Clock::now();
  ASSERT_TRUE(wired.transport->GetOutcome().Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
  const std::string got = RawReadSome(wired.peer, 15000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(got, bytes);
  EXPECT_LT(seconds, 10.0);  // well inside the 30-second poll time-out
  Thread().RemoveTransport(wired.transport);
}

TEST_P(TransportThreadIo, HangUpEndsTheStreamWithoutSpinning) {
  eWiredTransport wired;
  ASSERT_TRUE(wired.attached);
  zvk_testing::SettingScope<int> t1("zvk_transport_tcp_threadSingleSelectTimeout", 10);
  zvk_testing::SettingScope<int> t2("zvk_transport_tcp_threadSelectTimeout", 10);
  Add(wired.transport);
  tcp_agents_test::RawReset(wired.peer);
  wired.peer = -1;
  // The owner, woken by the thread, runs its update steps: the transport
  // ends DISCONNECTED.
  ASSERT_TRUE(tcp_agents_test::UpdateUntil([&] { wired.transport->Update(); }, nullptr, [&] {
    return wired.transport->IsState(xTCP::eTransport::DISCONNECTED);
  }, 5.0));
  // A transport that has ended is not polled any more: the loop sleeps its
  // time-outs instead of returning at once (at 10 ms a pass, about 30 passes
  // in 300 ms; a spinning loop makes hundreds of thousands).
  const uint64_t before = Thread().GetPassCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(Thread().GetPassCount() - before, 2000u);
  Thread().RemoveTransport(wired.transport);
  // Stopped before the settings go back, which the loop reads.
  Thread().Stop();
}

TEST_P(TransportThreadIo, StopJoinsAtOnceDespiteLongTimeouts) {
  eWiredTransport wired;
  ASSERT_TRUE(wired.attached);
  Add(wired.transport);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  Thread().Stop();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
  EXPECT_FALSE(Thread().HasThread());
  Thread().RemoveTransport(wired.transport);
  // A stopped thread can run again.
  Add(wired.transport);
  EXPECT_TRUE(Thread().HasThread());
  Thread().RemoveTransport(wired.transport);
}

INSTANTIATE_TEST_SUITE_P(Loops, TransportThreadIo,
                         ::testing::Values(eLoopKind{"single", true}, eLoopKind{"pooled", false}),
                         [](const ::testing::TestParamInfo<eLoopKind>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(TransportThread, WakeOwnersEachRound) {
  eThreadPool pool(2);
  eWiredTransport wired;
  ASSERT_TRUE(wired.attached);
  auto thread = MakeReferenced<xTCP::eTransportThread>("WAKE", 1, 0, &pool, true);
  ASSERT_TRUE(thread->AddTransport(wired.transport));
  ASSERT_TRUE(thread->Start());
  // Nothing arrives, yet every pass wakes the owner.
  for (int i = 0; i < 3; ++i) EXPECT_LT(SleepSeconds(wired.breaker), 10.0);
  thread->Stop();
  EXPECT_EQ(thread->GetTransportCount(), 0);
  thread.reset();
}

TEST(TransportThread, AddRefusesWhenFull) {
  eThreadPool pool(1);
  auto thread = MakeReferenced<xTCP::eTransportThread>("FULL", 7, 2, &pool, false);
  auto transports = MakeTransports(3);
  EXPECT_TRUE(thread->AddTransport(transports[0].get()));
  EXPECT_FLOAT_EQ(thread->GetLoad(), 0.5f);
  EXPECT_TRUE(thread->AddTransport(transports[1].get()));
  EXPECT_TRUE(thread->IsFull());
  EXPECT_FALSE(thread->AddTransport(transports[2].get()));
  EXPECT_EQ(thread->GetName(), "FULL_THREAD_7");
  thread->RemoveTransport(transports[0].get());
  EXPECT_EQ(thread->GetTransportCount(), 1);
  // Captured while held: the thread's reference goes with the removal.
  EXPECT_EQ(transports[0]->GetRefCount(), 1);
  thread->Stop();
  thread.reset();
  transports.clear();
}

TEST(TransportThreadSingle, NameAndOneTransport) {
  eThreadPool pool(1);
  xTCP::eTransportThreadSingle thread("MAIN", &pool, false);
  EXPECT_EQ(thread.GetName(), "MAIN_THREAD");
  auto transports = MakeTransports(2);
  EXPECT_TRUE(thread.AddTransport(transports[0].get()));
  EXPECT_TRUE(thread.AddTransport(transports[1].get()));  // replaces the first
  EXPECT_EQ(transports[0]->GetRefCount(), 1);
  EXPECT_EQ(AdoptRef(thread.CaptureTransport()).get(), transports[1].get());
  thread.RemoveTransport(transports[0].get());  // not held: nothing
  EXPECT_EQ(transports[1]->GetRefCount(), 2);
  thread.RemoveTransport(transports[1].get());
  EXPECT_EQ(transports[1]->GetRefCount(), 1);
  transports.clear();
}

}  // namespace
