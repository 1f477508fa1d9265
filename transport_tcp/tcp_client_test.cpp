// Clients: the reconnect period, the order and pauses of connection
// attempts over real loopback sockets (on a held clock), orderly close,
// open and close rules, and the threaded client against a server.
#include "transport_tcp/tcp_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "zvk_net/mp_sockettcp.h"
#include "transport_tcp/tcp_agents_test_support.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "transport_tcp/tcp_transport.h"
#include "testing/temp_dir.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace {

using tcp_agents_test::eEchoServerWithThread;
using tcp_agents_test::eNoteClient;
using tcp_agents_test::eNoteClientWithThread;
using tcp_agents_test::UpdateUntil;
using tcp_agents_test::RawReset;
using tcp_agents_test::RawSeesEnd;
using tcp_agents_test::SendNote;
using tcp_agents_test::WaitUntil;

// ---------------------------------------------------------------- period

TEST(ReconnectPeriod, GrowResetAndSetCurrent) {
  struct Case {
    float initial;
    float maximum;
    unsigned factor;
    int grows;
    float expected;
  };
  const std::vector<Case> cases = {
      {1.0f, 8.0f, 2, 0, 1.0f},   {1.0f, 8.0f, 2, 1, 2.0f},   {1.0f, 8.0f, 2, 3, 8.0f},
      {1.0f, 8.0f, 2, 9, 8.0f},   // capped
      {1.5f, 10.0f, 3, 2, 10.0f},  // 1.5, 4.5, 13.5 -> 10
      {5.0f, 5.0f, 2, 4, 5.0f},    // fixed by its bounds
      {2.0f, 64.0f, 0, 5, 2.0f},   // factor 0 never grows
  };
  for (const Case& c : cases) {
    xTCP::eReconnectPeriod period(c.initial, c.maximum, c.factor);
    for (int i = 0; i < c.grows; ++i) period.Grow();
    EXPECT_FLOAT_EQ(period.current, c.expected) << c.initial << " " << c.grows;
    period.Reset();
    EXPECT_FLOAT_EQ(period.current, c.initial);
  }
  xTCP::eReconnectPeriod period(2.0f, 8.0f, 2);
  period.SetCurrent(1.0f);
  EXPECT_FLOAT_EQ(period.current, 2.0f);
  period.SetCurrent(5.0f);
  EXPECT_FLOAT_EQ(period.current, 5.0f);
  period.SetCurrent(100.0f);
  EXPECT_FLOAT_EQ(period.current, 8.0f);

  xTCP::eReconnectPeriod fixed(15.0f);
  EXPECT_FLOAT_EQ(fixed.initial, 15.0f);
  EXPECT_FLOAT_EQ(fixed.maximum, 15.0f);
  EXPECT_EQ(fixed.factor, 0u);
  xTCP::eReconnectPeriod by_default;
  EXPECT_FLOAT_EQ(by_default.initial, 10.0f);
  EXPECT_FLOAT_EQ(by_default.maximum, 10.0f);
  EXPECT_FLOAT_EQ(by_default.current, 10.0f);
}

// ---------------------------------------------------------------- schedules

class ClientFixture : public ::testing::Test {
 protected:
  // The log context is made ready first, so that the lines of earlier tests
  // are not kept for a later capture.
  ClientFixture() : breaker_(5, 0.0f), pool_(8) { tcp_conn_test::PrepareLogContext(); }

  std::unique_ptr<eNoteClient> MakeClient(const xTCP::eReconnectPeriod& period, float ping = 0.0f) {
    auto client = std::make_unique<eNoteClient>("CLIENT", 7, &pool_, &breaker_, period, ping, false);
    client->hold_clock = true;
    return client;
  }

  // Runs the client until `n` pauses were scheduled. For each pause: its
  // length in seconds and the address tried when it ended; the held clock
  // jumps to the end of every pause.
  struct eSchedule {
    std::vector<double> waits;
    std::vector<std::string> tried;
  };
  eSchedule Run(eNoteClient& client, size_t n) {
    eSchedule schedule;
    while (schedule.waits.size() < n) {
      if (!UpdateUntil([&] { client.Update(); }, &breaker_,
                     [&] { return client.GetNextConnectTime() != 0; }, 10.0)) {
        ADD_FAILURE() << "no attempt scheduled";
        break;
      }
      const int64_t next = client.GetNextConnectTime();
      schedule.waits.push_back(static_cast<double>(next - client.fake_now) / 1e7);
      client.fake_now = next;
      schedule.tried.push_back(client.GetCurrentAddress());
      client.Update();  // the attempt is due now
    }
    return schedule;
  }

  // A new address that refuses connections for the rest of the test.
  std::string RefusedAddress() { return refused_.emplace_back().Address(); }

  std::deque<zvk_testing::RefusingTcpPort> refused_;

  eThreadBreaker breaker_;
  eThreadPool pool_;
};

TEST_F(ClientFixture, AttemptOrderAndPausesFollowTheRules) {
  const std::string a = RefusedAddress();
  std::string b = RefusedAddress();
  while (b == a) b = RefusedAddress();
  const std::string bad = ":4000";  // no host: the attempt cannot even start
  struct Case {
    const char* name;
    xTCP::eReconnectPeriod period;
    std::vector<std::string> addresses;
    std::vector<double> waits;
    std::vector<std::string> tried;
  };
  const std::vector<Case> cases = {
      // Nothing answers, fixed period: a, b, a, b ... without growth.
      {"fixed", xTCP::eReconnectPeriod(15.0f), {a, b}, {15, 15, 15, 15}, {b, a, b, a}},
      // Attempts start but fail: the period grows after a full pass and is
      // reset by every attempt that starts.
      {"growing", xTCP::eReconnectPeriod(1.0f, 8.0f, 2), {a, b}, {1, 2, 1, 2, 1, 2},
       {b, a, b, a, b, a}},
      // The attempt cannot start: it grows after every attempt.
      {"unparsable", xTCP::eReconnectPeriod(1.0f, 8.0f, 2), {bad}, {1, 2, 4, 8, 8},
       {bad, bad, bad, bad, bad}},
      // An address that cannot be parsed is tried again and again.
      {"unparsable first", xTCP::eReconnectPeriod(1.0f, 8.0f, 2), {bad, a}, {1, 2, 4, 8},
       {bad, bad, bad, bad}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = MakeClient(c.period);
    eStrings list;
    for (const std::string& address : c.addresses) list.Add(address);
    ASSERT_TRUE(client->OpenAddresses(list, "", xNet::eSSLSetupInfo(), 0, 0));
    EXPECT_EQ(client->GetCurrentAddress(), c.addresses.front());
    const eSchedule schedule = Run(*client, c.waits.size());
    ASSERT_EQ(schedule.waits.size(), c.waits.size());
    for (size_t i = 0; i < c.waits.size(); ++i) {
      EXPECT_NEAR(schedule.waits[i], c.waits[i], 1e-3) << "pause " << i;
    }
    EXPECT_EQ(schedule.tried, c.tried);
    client->Close();
    EXPECT_FALSE(client->HasConnection());
  }
}

TEST_F(ClientFixture, UnparsableAddressIsLoggedAtEveryAttempt) {
  tcp_conn_test::eTransportLogCapture log;
  auto client = MakeClient(xTCP::eReconnectPeriod(1.0f));
  ASSERT_TRUE(client->Open(":4000", "", xNet::eSSLSetupInfo(), 0, 0));
  Run(*client, 2);
  client->Close();
  EXPECT_EQ(log.Count("[CLIENT] connection create failed (address/255.255.255.255:4000)"), 3);
}

TEST_F(ClientFixture, ADroppedConnectionIsRetriedOnTheSameAddress) {
  xNet::eTCPListenSocket listener;
  ASSERT_TRUE(listener.Listen(xNet::eAddress("127.0.0.1:0"), 8));
  const std::string good = listener.address.ToString(true);
  auto client = MakeClient(xTCP::eReconnectPeriod(1.0f, 8.0f, 2));
  eStrings list;
  list.Add(good);
  list.Add(RefusedAddress());
  ASSERT_TRUE(client->OpenAddresses(list, "", xNet::eSSLSetupInfo(), 0, 0));
  xTCP::eSession* session = client->GetSession();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    xNet::eSocketHandle handle = xNet::kInvalidSocket;
    xNet::eAddress peer;
    ASSERT_TRUE(listener.Accept(5'000'000, handle, peer));
    ASSERT_TRUE(UpdateUntil([&] { client->Update(); }, &breaker_, [&] { return client->IsConnected(); }));
    EXPECT_TRUE(client->WasConnected());
    EXPECT_EQ(client->Session()->connected.load(), round);
    RawReset(handle);
    const eSchedule schedule = Run(*client, 1);
    ASSERT_EQ(schedule.waits.size(), 1u);
    EXPECT_NEAR(schedule.waits[0], 1.0, 1e-3);
    EXPECT_EQ(schedule.tried[0], good);
  }
  // One connection object, one session, for every attempt.
  EXPECT_EQ(client->GetSession(), session);
  EXPECT_EQ(client->Session()->disconnected.load(), 2);
  client->Close();
}

TEST_F(ClientFixture, DisconnectClosesInOrderAndStopsAttempts) {
  xNet::eTCPListenSocket listener;
  ASSERT_TRUE(listener.Listen(xNet::eAddress("127.0.0.1:0"), 8));
  auto client = MakeClient(xTCP::eReconnectPeriod(0.05f));
  client->hold_clock = false;
  ASSERT_TRUE(client->Open(listener.address.ToString(true), "", xNet::eSSLSetupInfo(), 0, 0));
  xNet::eSocketHandle handle = xNet::kInvalidSocket;
  xNet::eAddress peer;
  ASSERT_TRUE(listener.Accept(5'000'000, handle, peer));
  ASSERT_TRUE(UpdateUntil([&] { client->Update(); }, &breaker_, [&] { return client->IsConnected(); }));
  // Queued just before the orderly close: it still leaves.
  ASSERT_TRUE(SendNote(client.get(), 5, "last words"));
  client->Disconnect();
  EXPECT_FALSE(client->IsIdle());
  ASSERT_TRUE(UpdateUntil([&] { client->Update(); }, &breaker_, [&] { return client->IsIdle(); }));
  const std::string frame = tcp_agents_test::NoteFrame(5, "last words");
  EXPECT_EQ(tcp_agents_test::RawReadSome(handle, 2000), frame);
  EXPECT_TRUE(RawSeesEnd(handle, 3000));
  ::close(handle);
  EXPECT_EQ(client->GetNextConnectTime(), 0);
  // Well past the reconnect period nobody comes back.
  UpdateUntil([&] { client->Update(); }, &breaker_, [] { return false; }, 0.3);
  EXPECT_FALSE(listener.Accept(100'000, handle, peer));
  EXPECT_TRUE(client->HasConnection());
  EXPECT_FALSE(client->GetTransportThread().HasThread());
  client->Close();
}

TEST_F(ClientFixture, NewAddressesAreTriedAfterOneInitialPeriod) {
  auto client = MakeClient(xTCP::eReconnectPeriod(2.0f, 16.0f, 2));
  const std::string a = RefusedAddress();
  ASSERT_TRUE(client->Open(a, "", xNet::eSSLSetupInfo(), 0, 0));
  Run(*client, 2);  // the period has grown meanwhile
  EXPECT_FALSE(client->SetAddresses("", eStrings()));
  const std::string b = RefusedAddress();
  eStrings list;
  list.Add(b);
  list.Add(a);
  const int64_t now = client->fake_now;
  ASSERT_TRUE(client->SetAddresses("", list));
  EXPECT_EQ(client->GetCurrentAddress(), b);
  EXPECT_EQ(client->GetNextConnectTime(), now + 20'000'000);  // the initial 2 s
  EXPECT_FLOAT_EQ(client->GetReconnectPeriod().current, 2.0f);
  EXPECT_TRUE(client->GetTransport()->IsState(xTCP::eTransport::OPENED));
  const eSchedule schedule = Run(*client, 1);
  EXPECT_EQ(schedule.tried, (std::vector<std::string>{b}));
  client->Close();
}

TEST_F(ClientFixture, OpenAndCloseRules) {
  auto client = MakeClient(xTCP::eReconnectPeriod(1.0f));
  EXPECT_FALSE(client->OpenAddresses(eStrings(), "", xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_FALSE(client->HasConnection());
  ASSERT_TRUE(client->Open(RefusedAddress(), "", xNet::eSSLSetupInfo(), 0, 0));
  ASSERT_EQ(client->GetAddresses().size(), 1u);
  // Open again without a close: refused, the first open stays.
  const std::string first = client->GetCurrentAddress();
  EXPECT_FALSE(client->Open(RefusedAddress(), "", xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_EQ(client->GetCurrentAddress(), first);
  client->Close();
  EXPECT_TRUE(client->GetAddresses().empty());
  EXPECT_EQ(client->GetNextConnectTime(), 0);
  EXPECT_TRUE(client->IsIdle());
  EXPECT_FALSE(SendNote(client.get(), 1));
  // After a close the client opens again.
  EXPECT_TRUE(client->Open(RefusedAddress(), "", xNet::eSSLSetupInfo(), 0, 0));
  client->Close();
}

TEST_F(ClientFixture, PingSenderOnlyWithAPingPeriod) {
  for (float ping : {0.0f, 0.5f}) {
    auto client = MakeClient(xTCP::eReconnectPeriod(1.0f), ping);
    ASSERT_TRUE(client->Open(RefusedAddress(), "", xNet::eSSLSetupInfo(), 0, 0));
    EXPECT_EQ(client->ping_factory_calls, ping > 0.0f ? 1 : 0);
    EXPECT_EQ(client->GetConnection()->GetPingSender() != nullptr, ping > 0.0f);
    client->Close();
  }
}

TEST_F(ClientFixture, PrivateThreadRunsOnlyWithAnAttemptOrAConnection) {
  auto client = MakeClient(xTCP::eReconnectPeriod(30.0f));
  EXPECT_EQ(client->GetTransportThread().GetName(), "CLIENT_THREAD");
  EXPECT_FALSE(client->GetTransportThread().HasThread());
  ASSERT_TRUE(client->Open(RefusedAddress(), "", xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_TRUE(client->GetTransportThread().HasThread());
  // The refused attempt ends; during the pause there is no thread.
  ASSERT_TRUE(UpdateUntil([&] { client->Update(); }, &breaker_,
                        [&] { return client->GetNextConnectTime() != 0; }));
  EXPECT_FALSE(client->GetTransportThread().HasThread());
  EXPECT_EQ(pool_.GetCount(), 0u);
  client->Close();
}

// ---------------------------------------------------------------- threaded

TEST(ClientWithThread, RoundTripAgainstAThreadedServer) {
  eThreadPool pool(16);
  eEchoServerWithThread server("ECHO", -1, 2, 0.9f, 10, 100, 5.0f, &pool, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 0, 0));
  const std::string address = server.GetBoundAddress().ToString(true);
  eNoteClientWithThread client("NOTE", 3, 100, 5.0f, &pool, xTCP::eReconnectPeriod(0.2f), 0.0f,
                               false);
  ASSERT_TRUE(client.Open(address, "", xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_TRUE(client.eThreadRunnerWithBreaker::HasThread());
  ASSERT_TRUE(WaitUntil([&] { return client.IsConnected(); }));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(SendNote(&client, i, "n" + std::to_string(i)));
  ASSERT_TRUE(WaitUntil([&] { return client.Session()->received.load() == 20; }));
  EXPECT_EQ(client.Session()->last_id.load(), 19);
  EXPECT_EQ(server.GetConnectionCount(), 1u);
  client.Close();
  EXPECT_FALSE(client.eThreadRunnerWithBreaker::HasThread());
  // The server notices the end of the stream and drops the connection.
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 0; }));
  server.Close();
  EXPECT_EQ(pool.GetCount(), 0u);
}

// Send may come from any thread while the owner's thread closes and opens
// the client again: the sender sees the connection or none, never a freed
// one (ThreadSanitizer and AddressSanitizer watch this).
TEST(ClientWithThread, SendingWhileTheOwnerClosesAndReopens) {
  eThreadPool pool(16);
  eEchoServerWithThread server("ECHO", -1, 2, 0.9f, 10, 100, 5.0f, &pool, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 0, 0));
  const std::string address = server.GetBoundAddress().ToString(true);
  eNoteClientWithThread client("NOTE", 3, 100, 5.0f, &pool, xTCP::eReconnectPeriod(0.2f), 0.0f,
                               false);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (SendNote(&client, i)) sent.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(client.Open(address, "", xNet::eSSLSetupInfo(), 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return client.IsConnected(); }));
    const int before = sent.load();
    ASSERT_TRUE(WaitUntil([&] { return sent.load() > before; }));
    client.Close();
  }
  stop.store(true);
  sender.join();
  server.Close();
  EXPECT_EQ(pool.GetCount(), 0u);
}

}  // namespace
