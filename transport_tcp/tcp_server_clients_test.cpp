// A threaded server and 500 clients of one threaded clients manager over
// 127.0.0.1: a round trip on every connection, the batch sizes of both
// sides, the spread of the transports over pooled threads, a server restart
// after which every client reconnects once its pause has passed, and a
// shutdown in which every thread is joined.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/counter.h"
#include "transport_tcp/tcp_agents_test_support.h"
#include "transport_tcp/tcp_clients_manager.h"
#include "transport_tcp/tcp_server.h"
#include "zvk_base/thread.h"

namespace {

using tcp_agents_test::eEchoServerWithThread;
using tcp_agents_test::eNoteClientMulti;
using tcp_agents_test::eNoteManagerWithThread;
using tcp_agents_test::SendNote;
using tcp_agents_test::WaitUntil;

constexpr int kClients = 500;
constexpr int kBuffer = 16384;
constexpr float kPeriod = 0.5f;

// Per client: when its session last saw the connection end, and when it
// was last connected (counter ticks; written on the manager's thread).
struct eTimes {
  std::atomic<int64_t> disconnected{0};
  std::atomic<int64_t> connected{0};
};

// The session of a manager client that stamps its connects and disconnects.
class eStampingSession : public tcp_agents_test::eNoteSession {
 public:
  eStampingSession(int id, xTCP::eMsgProcessor* processor, eTimes* times)
      : eNoteSession(id, processor), times_(times) {}
  void OnConnected() override {
    times_->connected.store(platform::PerformanceCounter());
    eNoteSession::OnConnected();
  }
  void OnDisconnected() override {
    times_->disconnected.store(platform::PerformanceCounter());
    eNoteSession::OnDisconnected();
  }

 private:
  eTimes* times_;
};

class eStampingClient : public eNoteClientMulti {
 public:
  eStampingClient(const std::string& name, int id, xTCP::eClientsManager* manager,
                  eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period, float ping,
                  eTimes* times)
      : eNoteClientMulti(name, id, manager, breaker, period, ping), times_(times) {}
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eStampingSession(GetId(), processor, times_);
  }

 private:
  eTimes* times_;
};

class eStampingManager : public xTCP::eClientsManagerWithThread {
 public:
  eStampingManager(eThreadPool* pool, std::vector<eTimes>* times)
      : xTCP::eClientsManagerWithThread("MANY", 16, 0.75f, 100, 100, 2.0f, pool, false),
        times_(times) {}
  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float ping) override {
    return new eStampingClient(name, id, this, breaker, period, ping,
                               &(*times_)[static_cast<size_t>(id)]);
  }

 private:
  std::vector<eTimes>* times_;
};

std::vector<int> Counts(const xTCP::eTransportThreadsManager& threads) {
  std::vector<int> counts;
  for (const auto& info : threads.GetThreadInfos()) counts.push_back(info.transports);
  return counts;
}

int Sum(const std::vector<int>& counts) {
  int total = 0;
  for (int n : counts) total += n;
  return total;
}

TEST(ServerWithManyClients, RoundTripsRestartAndReconnect) {
  if (tcp_agents_test::RaiseDescriptorLimit(4096) < 2200u) {
    GTEST_SKIP() << "the hard limit of open descriptors is below 2200";
  }
  eThreadPool pool(64);
  std::vector<eTimes> times(kClients + 1);

  auto server = std::make_unique<eEchoServerWithThread>("ECHO", -1, 16, 0.75f, 100, 100, 2.0f,
                                                        &pool, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer));
  const std::string address = server->GetBoundAddress().ToString(true);

  eReferencedHolder<eStampingManager> manager = MakeReferenced<eStampingManager>(&pool, &times);
  ASSERT_TRUE(manager->Start());
  std::vector<eReferencedHolder<eNoteClientMulti>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(AdoptRef(static_cast<eNoteClientMulti*>(manager->CreateClient(
        "MANY", address, "", xNet::eSSLSetupInfo(), xTCP::eReconnectPeriod(kPeriod), 0.0f, -1,
        kBuffer, kBuffer))));
    ASSERT_NE(clients.back().get(), nullptr);
    ASSERT_EQ(clients.back()->GetId(), i + 1);
  }
  auto all = [&](const std::function<bool(eNoteClientMulti*)>& test) {
    for (const auto& c : clients) {
      if (!test(c.get())) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitUntil([&] { return all([](eNoteClientMulti* c) { return c->IsConnected(); }); }, 60.0));
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == kClients; }, 30.0));

  // Every transport was placed as it came: threads of at most 100, a new
  // one started whenever the average load reached 0.75.
  EXPECT_EQ(Counts(manager->GetThreads()), (std::vector<int>{75, 75, 75, 75, 75, 75, 50}));
  EXPECT_EQ(Counts(server->GetThreads()), (std::vector<int>{75, 75, 75, 75, 75, 75, 50}));

  // A round trip on every connection, sent from this thread.
  auto round_trip = [&](int expected) {
    for (const auto& c : clients) {
      if (!SendNote(c.get(), c->GetId(), "round trip")) return false;
    }
    return WaitUntil([&] {
      return all([&](eNoteClientMulti* c) {
        return c->Session()->received.load() == expected && c->Session()->last_id.load() == c->GetId();
      });
    }, 60.0);
  };
  ASSERT_TRUE(round_trip(1));

  // Batch sizes: the server takes all 500 (fewer than its 1000), the manager
  // 100 at a time; every client is updated again and again.
  EXPECT_EQ(server->GetBatchCapacity(), 1000u);
  EXPECT_EQ(manager->GetBatchCapacity(), 100u);
  EXPECT_TRUE(WaitUntil([&] { return server->GetLastBatchCount() == kClients; }));
  EXPECT_TRUE(WaitUntil([&] { return manager->GetLastBatchCount() == 100u; }));
  const std::vector<int> before = [&] {
    std::vector<int> v;
    for (const auto& c : clients) v.push_back(c->updates.load());
    return v;
  }();
  EXPECT_TRUE(WaitUntil([&] {
    for (size_t i = 0; i < clients.size(); ++i) {
      if (clients[i]->updates.load() < before[i] + 2) return false;
    }
    return true;
  }));

  // The server stops; every client loses its connection.
  server->Close();
  EXPECT_EQ(server->GetConnectionCount(), 0u);
  EXPECT_EQ(server->GetThreads().GetThreadCount(), 0u);
  ASSERT_TRUE(WaitUntil([&] {
    return all([](eNoteClientMulti* c) { return c->Session()->disconnected.load() >= 1; });
  }));
  // Down for a while: the clients keep trying (refused) every period. Each
  // retry waits for the manager's thread to reach its client, which on a
  // loaded machine may take well past one period, so the wait is for the
  // retries themselves.
  EXPECT_TRUE(WaitUntil([&] {
    return all([](eNoteClientMulti* c) { return c->Session()->connecting.load() >= 2; });
  }, 60.0));
  EXPECT_TRUE(all([](eNoteClientMulti* c) { return !c->IsConnected(); }));

  // Up again on the same address: every client comes back, never before
  // its pause after the last failure.
  ASSERT_TRUE(server->Open(address, xNet::eSSLSetupInfo(), kBuffer, kBuffer));
  // Connected, and told so: the session hears of it in a later update step.
  ASSERT_TRUE(WaitUntil([&] {
    return all([](eNoteClientMulti* c) {
      return c->IsConnected() && c->Session()->connected.load() >= 2;
    });
  }, 60.0));
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == kClients; }, 30.0));
  const int64_t period_ticks =
      static_cast<int64_t>(kPeriod * static_cast<float>(platform::PerformanceFrequency()));
  for (const auto& c : clients) {
    const eTimes& t = times[static_cast<size_t>(c->GetId())];
    EXPECT_EQ(c->Session()->connected.load(), 2) << c->GetId();
    EXPECT_GE(t.connected.load() - t.disconnected.load(), period_ticks) << c->GetId();
    EXPECT_EQ(c->GetSocketError(), 0);
  }
  const std::vector<int> client_counts = Counts(manager->GetThreads());
  EXPECT_EQ(Sum(client_counts), kClients);
  for (int n : client_counts) EXPECT_LE(n, 100);
  EXPECT_EQ(Sum(Counts(server->GetThreads())), kClients);
  ASSERT_TRUE(round_trip(2));

  // Shutdown: the clients close in order, then everything is joined.
  manager->DisconnectAll();
  ASSERT_TRUE(WaitUntil([&] { return manager->AreAllIdle(); }, 30.0));
  ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == 0; }, 30.0));
  manager->CloseAll();
  EXPECT_EQ(manager->GetThreads().GetThreadCount(), 0u);
  clients.clear();
  manager.reset();
  server->Close();
  server.reset();
  EXPECT_EQ(pool.GetCount(), 0u);
}

// Shutting down while connections come and go: the update loops are
// stopping emptied transport threads and the listener is starting new ones
// when the loops themselves are stopped. Every round must end, with every
// thread joined.
TEST(ServerWithManyClients, ShutdownWhileConnectionsComeAndGo) {
  if (tcp_agents_test::RaiseDescriptorLimit(4096) < 1000u) {
    GTEST_SKIP() << "the hard limit of open descriptors is below 1000";
  }
  eThreadPool pool(64);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // One connection per thread, so that every connect and every drop starts
    // or stops a pooled thread.
    auto server = std::make_unique<eEchoServerWithThread>("CHURN_SRV", -1, 64, 1.0f, 1, 100, 0.0f,
                                                          &pool, 0.0f, false, 0, INT_MAX);
    ASSERT_TRUE(server->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer));
    const std::string address = server->GetBoundAddress().ToString(true);
    eReferencedHolder<eNoteManagerWithThread> manager =
        MakeReferenced<eNoteManagerWithThread>("CHURN_CLI", 64, 1.0f, 1, 100, 0.0f, &pool, false);
    ASSERT_TRUE(manager->Start());
    std::vector<eReferencedHolder<xTCP::eClientMulti>> clients;
    for (int i = 0; i < 40; ++i) {
      clients.push_back(AdoptRef(manager->CreateClient("CHURN_CLI", address, "",
                                                       xNet::eSSLSetupInfo(),
                                                       xTCP::eReconnectPeriod(0.01f), 0.0f, -1,
                                                       kBuffer, kBuffer)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (round % 4)));
    if (round % 2 == 0) {
      // Clients go first: the server's loop drops their connections while
      // the server is closed.
      manager->CloseAll();
      server->Close();
    } else {
      // The server goes first: the clients' loop reconnects and gives up
      // threads while it is stopped.
      server->Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      manager->CloseAll();
    }
    clients.clear();
    manager.reset();
    server.reset();
    EXPECT_EQ(pool.GetCount(), 0u);
  }
}

}  // namespace
