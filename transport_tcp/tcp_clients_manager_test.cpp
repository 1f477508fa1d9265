// The clients manager: client ids, batched updates (bounded and growable),
// removal at the next update, orderly disconnect and shutdown.
#include "transport_tcp/tcp_clients_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "transport_tcp/tcp_agents_test_support.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"
#include "testing/setting_scope.h"

namespace {

using tcp_agents_test::eEchoServerWithThread;
using tcp_agents_test::eNoteClientMulti;
using tcp_agents_test::eNoteManager;
using tcp_agents_test::UpdateUntil;
using tcp_agents_test::SendNote;
using tcp_agents_test::WaitUntil;

// An address whose attempts cannot start: no sockets, no threads.
constexpr const char* kNowhere = ":4000";

class ManagerFixture : public ::testing::Test {
 protected:
  ManagerFixture() : breaker_(5, 0.0f), pool_(16) {}
  // CloseAll must come before the reset: the clients hold references to the manager, so dropping
  // ours alone would not destroy it. The pool count then shows that no thread was left behind.
  ~ManagerFixture() override {
    if (manager_ != nullptr) {
      manager_->CloseAll();
      manager_.reset();
    }
    EXPECT_EQ(pool_.GetCount(), 0u);
  }

  void MakeManager() {
    manager_ = MakeReferenced<eNoteManager>("NOTES", 8, 0.75f, 100, &pool_, &breaker_, false);
  }
  // The result carries a reference for the caller, so each use wraps it in AdoptRef. The cast
  // relies on eNoteManager building eNoteClientMulti objects; a null result stays null.
  eNoteClientMulti* Create(int id, const std::string& address = kNowhere,
                           float period = 60.0f) {
    return static_cast<eNoteClientMulti*>(manager_->CreateClient(
        "NOTES", address, "", xNet::eSSLSetupInfo(), xTCP::eReconnectPeriod(period), 0.0f, id,
        16384, 16384));
  }
  // `n` clients with fresh ids, released (the manager keeps them).
  std::vector<eNoteClientMulti*> CreateMany(int n) {
    // These are plain pointers, valid only while the manager keeps the clients, so tests that use
    // them must not remove a client or close the manager first.
    std::vector<eNoteClientMulti*> clients;
    for (int i = 0; i < n; ++i) {
      // Our reference goes at once; the manager keeps the client.
      clients.push_back(AdoptRef(Create(-1)).get());
    }
    return clients;
  }

  eThreadBreaker breaker_;
  eThreadPool pool_;
  // Declared last and so destroyed first, before the breaker and the pool whose addresses the
  // manager was given.
  eReferencedHolder<eNoteManager> manager_;
};

TEST_F(ManagerFixture, IdsAndTheSameIdTwice) {
  MakeManager();
  // Taking id 2 explicitly puts an obstacle in the way of the fresh ids generated below.
  eReferencedHolder<eNoteClientMulti> two = AdoptRef(Create(2));
  ASSERT_NE(two.get(), nullptr);
  EXPECT_EQ(two->GetId(), 2);
  // The same id again: the first client, unchanged.
  {
    const eReferencedHolder<eNoteClientMulti> again = AdoptRef(Create(2, "127.0.0.1:1"));
    EXPECT_EQ(again.get(), two.get());
    EXPECT_EQ(again->GetCurrentAddress(), kNowhere);
  }
  // Fresh ids count up from 1 and skip those in use.
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) {
    // The temporary holder lives until the end of the statement, so GetId still runs on a
    // referenced client.
    ids.push_back(AdoptRef(Create(-1))->GetId());
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 4}));
  // Id 2 and the three fresh ones; the repeated request for id 2 added nothing.
  EXPECT_EQ(manager_->GetClientCount(), 4u);
  two.reset();
  // A client that cannot open is not kept.
  const eReferencedHolder<xTCP::eClientMulti> none = AdoptRef(manager_->CreateClient(
      "NOTES", eStrings(), "", xNet::eSSLSetupInfo(), xTCP::eReconnectPeriod(1.0f), 0.0f, 9, 0, 0));
  // An empty address list makes the open fail, so the call returns null and the count below stays
  // at 4.
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(manager_->GetClientCount(), 4u);
}

// Which clients one Update touched: their positions in the manager's order.
std::vector<int> TouchedBy(xTCP::eClientsManager& manager, std::vector<eNoteClientMulti*>& clients) {
  // Compares each client's update counter before and after one Update. Positions in `clients`
  // match the manager's order only because the clients were created in that sequence and none was
  // removed.
  std::vector<int> before;
  for (auto* client : clients) before.push_back(client->updates.load());
  manager.Update();
  std::vector<int> touched;
  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i]->updates.load() != before[i]) touched.push_back(static_cast<int>(i));
  }
  return touched;
}

// Half-open: Range(2, 5) gives 2, 3, 4.
std::vector<int> Range(int first, int end) {
  std::vector<int> out;
  for (int i = first; i < end; ++i) out.push_back(i);
  return out;
}

TEST_F(ManagerFixture, UpdatesTakeBatchesInTurn) {
  MakeManager();
  EXPECT_EQ(manager_->GetBatchCapacity(), 100u);
  auto clients = CreateMany(250);
  // The third step takes only the 50 clients left before the end. A batch does not wrap round to
  // fill itself; the fourth step starts again at 0.
  const std::vector<std::vector<int>> steps = {Range(0, 100), Range(100, 200), Range(200, 250),
                                               Range(0, 100)};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TouchedBy(*manager_, clients), steps[i]);
    EXPECT_EQ(manager_->GetLastBatchCount(), steps[i].size());
  }
  // A smaller step size set later is followed at once; a larger one stays
  // within the capacity.
  {
    // The four steps left the cursor at 100, so 30 clients bring it to 130.
    zvk_testing::SettingScope<int> smaller("zvk_transport_tcp_clientsManagerItemsUpdateCountMax", 30);
    EXPECT_EQ(TouchedBy(*manager_, clients), Range(100, 130));
  }
  {
    // 120 clients remain and the setting allows 1000, but the capacity of 100 read at construction
    // still holds, so the cursor moves to 230.
    zvk_testing::SettingScope<int> larger("zvk_transport_tcp_clientsManagerItemsUpdateCountMax", 1000);
    EXPECT_EQ(TouchedBy(*manager_, clients), Range(130, 230));
  }
  {
    // 0 means every remaining client, still within the capacity.
    zvk_testing::SettingScope<int> all("zvk_transport_tcp_clientsManagerItemsUpdateCountMax", 0);
    // The first call takes the remaining 20 and wraps the cursor. The second has all 250 ahead of
    // it and is cut to 100 by the capacity.
    EXPECT_EQ(TouchedBy(*manager_, clients), Range(230, 250));
    EXPECT_EQ(TouchedBy(*manager_, clients), Range(0, 100));
  }
}

TEST_F(ManagerFixture, ZeroCapacityMakesAGrowableBatch) {
  // Must be set before MakeManager, since the constructor reads the setting once for the capacity.
  zvk_testing::SettingScope<int> all("zvk_transport_tcp_clientsManagerItemsUpdateCountMax", 0);
  MakeManager();
  EXPECT_EQ(manager_->GetBatchCapacity(), 0u);
  auto clients = CreateMany(250);
  EXPECT_EQ(TouchedBy(*manager_, clients), Range(0, 250));
  // The first call reached the end and put the cursor back to 0, so the same full range is taken
  // again.
  EXPECT_EQ(TouchedBy(*manager_, clients), Range(0, 250));
}

TEST_F(ManagerFixture, RemovedClientIsClosedAtTheNextUpdate) {
  eEchoServerWithThread server("ECHO", -1, 2, 0.9f, 10, 100, 2.0f, &pool_, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 16384, 16384));
  MakeManager();
  // This reference keeps the client object alive after the manager releases its own, so its state
  // can still be checked after the removal.
  eReferencedHolder<eNoteClientMulti> client =
      AdoptRef(Create(-1, server.GetBoundAddress().ToString(true), 0.1f));
  ASSERT_NE(client.get(), nullptr);
  ASSERT_TRUE(UpdateUntil([&] { manager_->Update(); }, &breaker_, [&] { return client->IsConnected(); }));
  EXPECT_EQ(manager_->GetThreads().GetThreadCount(), 1u);
  // Waiting for the note to come back proves that the connection carries data before the removal
  // is tested.
  ASSERT_TRUE(SendNote(client.get(), 11));
  ASSERT_TRUE(UpdateUntil([&] { manager_->Update(); }, &breaker_,
                        [&] { return client->Session()->received.load() == 1; }));

  EXPECT_TRUE(manager_->RemoveClient(client->GetId()));
  // The id left the clients list with the first call, so a second removal finds nothing.
  EXPECT_FALSE(manager_->RemoveClient(client->GetId()));
  EXPECT_EQ(manager_->GetClientCount(), 0u);
  EXPECT_EQ(manager_->GetRemovedCount(), 1u);
  // Not closed yet.
  EXPECT_TRUE(client->HasConnection());
  EXPECT_TRUE(client->IsConnected());
  // One Update is enough: it closes the removed list even though the clients list is now empty and
  // the batch takes nobody.
  manager_->Update();
  EXPECT_EQ(manager_->GetRemovedCount(), 0u);
  EXPECT_FALSE(client->HasConnection());
  // Its transport left the pooled thread, which stopped.
  EXPECT_EQ(manager_->GetThreads().GetThreadCount(), 0u);
  client.reset();
  // The server notices the close on its own threads, so its count has to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 0; }));
  server.Close();
}

TEST_F(ManagerFixture, DisconnectAllThenIdleThenCloseAll) {
  eEchoServerWithThread server("ECHO", -1, 4, 0.9f, 10, 100, 2.0f, &pool_, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 16384, 16384));
  MakeManager();
  EXPECT_TRUE(manager_->AreAllIdle());  // no clients
  const std::string address = server.GetBoundAddress().ToString(true);
  std::vector<eReferencedHolder<eNoteClientMulti>> clients;
  for (int i = 0; i < 20; ++i) {
    // Each client keeps a reference here, so its session counters can be read after CloseAll has
    // emptied the manager. The short period of 0.05 would make an unwanted reconnect show up
    // quickly.
    clients.push_back(AdoptRef(Create(-1, address, 0.05f)));
    ASSERT_NE(clients.back().get(), nullptr);
  }
  ASSERT_TRUE(UpdateUntil([&] { manager_->Update(); }, &breaker_, [&] {
    for (const auto& c : clients) {
      if (!c->IsConnected()) return false;
    }
    return true;
  }));
  EXPECT_FALSE(manager_->AreAllIdle());
  manager_->DisconnectAll();
  // Disconnect only starts the orderly close; the clients reach the idle state through further
  // updates.
  ASSERT_TRUE(UpdateUntil([&] { manager_->Update(); }, &breaker_, [&] { return manager_->AreAllIdle(); }));
  // The orderly closes reached the server, and nobody reconnects.
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 0; }));
  // The condition is never true, so this keeps updating for the full 0.3, six times the reconnect
  // period, and gives a wrong reconnect time to happen.
  UpdateUntil([&] { manager_->Update(); }, &breaker_, [] { return false; }, 0.3);
  EXPECT_EQ(server.GetConnectionCount(), 0u);
  // Exactly one per client: the orderly close was reported, and reported once.
  for (const auto& c : clients) EXPECT_EQ(c->Session()->disconnected.load(), 1);
  manager_->CloseAll();
  EXPECT_EQ(manager_->GetClientCount(), 0u);
  EXPECT_EQ(manager_->GetThreads().GetThreadCount(), 0u);
  for (const auto& c : clients) EXPECT_FALSE(c->HasConnection());
  // Must happen before the fixture's destructor: clients that are still alive hold the manager,
  // which would then outlive the reset there.
  clients.clear();
  server.Close();
}

}  // namespace
