// The server side: batched connection updates over thousands of real
// loopback connections, removal without skipping, SendTo/SendToAll,
// connections that find no thread, orderly shutdown, open failures, TLS.
#include "transport_tcp/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "transport_tcp/tcp_agents_test_support.h"
#include "transport_tcp/tcp_connection.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"
#include "testing/setting_scope.h"

namespace {

using tcp_agents_test::eEchoServer;
using tcp_agents_test::eEchoServerWithThread;
using tcp_agents_test::eEchoSession;
using tcp_agents_test::eNoteClientMulti;
using tcp_agents_test::eNoteManager;
using tcp_agents_test::eTlsSetups;
using tcp_agents_test::NoteFrame;
using tcp_agents_test::UpdateUntil;
using tcp_agents_test::RawConnect;
using tcp_agents_test::RawReadSome;
using tcp_agents_test::RawReset;
using tcp_agents_test::RawSeesEnd;
using tcp_agents_test::SendNote;
using tcp_agents_test::WaitUntil;

constexpr int kBuffer = 16384;

// A plain server driven by the test thread, with raw peers.
class ServerFixture : public ::testing::Test {
 protected:
  ServerFixture() : breaker_(5, 0.0f), pool_(64) { tcp_conn_test::PrepareLogContext(); }
  ~ServerFixture() override {
    if (server_) server_->Close();
    for (int fd : peers_) {
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(pool_.GetCount(), 0u);
  }

  void MakeServer(unsigned maxThreads = 16, int perThread = 200, float load = 0.75f) {
    server_ = std::make_unique<eEchoServer>("SRV", -1, maxThreads, load, perThread, &pool_,
                                            &breaker_, 0.0f, false, 0, INT_MAX);
    ASSERT_TRUE(server_->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer));
    port_ = server_->GetBoundAddress().HostPort();
  }
  // Connects `n` raw peers and waits until the server holds `expected`
  // connections.
  void ConnectPeers(int n, size_t expected) {
    for (int i = 0; i < n; ++i) {
      const int fd = RawConnect(port_);
      ASSERT_GE(fd, 0);
      peers_.push_back(fd);
    }
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == expected; }));
  }
  void Step() { server_->Update(); }
  // Per connection id (1 ...), the number of update steps it saw.
  std::vector<int> UpdateCounts(int ids) {
    std::vector<int> counts(static_cast<size_t>(ids) + 1, -1);
    for (int id = 1; id <= ids; ++id) {
      if (const auto session = AdoptRef(server_->CaptureSession(id))) {
        counts[static_cast<size_t>(id)] = session->updates.load();
      }
    }
    return counts;
  }
  // The ids whose update count changed between two snapshots.
  static std::vector<int> Changed(const std::vector<int>& before, const std::vector<int>& after) {
    std::vector<int> ids;
    for (size_t id = 1; id < before.size(); ++id) {
      if (after[id] != before[id] && after[id] >= 0) ids.push_back(static_cast<int>(id));
    }
    return ids;
  }
  static std::vector<int> Ids(int first, int last) {
    std::vector<int> out;
    for (int id = first; id <= last; ++id) out.push_back(id);
    return out;
  }
  bool WaitTransportState(int id, int state) {
    const eReferencedHolder<xTCP::eConnection> connection = AdoptRef(server_->FindConnection(id));
    if (connection == nullptr) return false;
    return WaitUntil([&] { return connection->GetTransport()->IsState(state); }, 10.0);
  }

  eThreadBreaker breaker_;
  eThreadPool pool_;
  std::unique_ptr<eEchoServer> server_;
  uint16_t port_ = 0;
  std::vector<int> peers_;
};

TEST_F(ServerFixture, BatchesOfAThousandTakenInTurn) {
  if (tcp_agents_test::RaiseDescriptorLimit(8192) < 6000u) {
    GTEST_SKIP() << "the hard limit of open descriptors is below 6000";
  }
  MakeServer(32, 200, 0.75f);
  EXPECT_EQ(server_->GetBatchCapacity(), 1000u);
  ConnectPeers(2500, 2500);
  const std::vector<std::vector<int>> steps = {Ids(1, 1000), Ids(1001, 2000), Ids(2001, 2500),
                                               Ids(1, 1000)};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<int> before = UpdateCounts(2500);
    Step();
    EXPECT_EQ(server_->GetLastBatchCount(), steps[i].size());
    EXPECT_EQ(Changed(before, UpdateCounts(2500)), steps[i]);
  }
  // The transports are spread over threads of at most 200, started ahead
  // of need at an average load of 0.75: 16 threads of 150, then 100.
  const auto infos = server_->GetThreads().GetThreadInfos();
  int total = 0;
  for (const auto& info : infos) {
    EXPECT_LE(info.transports, 200);
    total += info.transports;
  }
  EXPECT_EQ(total, 2500);
  ASSERT_EQ(infos.size(), 17u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(infos[i].transports, 150) << i;
  EXPECT_EQ(infos[16].transports, 100);
}

TEST_F(ServerFixture, ARemovedConnectionDoesNotMakeTheNextStepSkip) {
  zvk_testing::SettingScope<int> batch("zvk_transport_tcp_serverConnectionsUpdateCountMax", 10);
  MakeServer();
  ConnectPeers(25, 25);
  // Connections 3 and 7 (in the first batch) are reset by their peers.
  RawReset(peers_[2]);
  RawReset(peers_[6]);
  peers_[2] = peers_[6] = -1;
  ASSERT_TRUE(WaitTransportState(3, xTCP::eTransport::DISCONNECTING));
  ASSERT_TRUE(WaitTransportState(7, xTCP::eTransport::DISCONNECTING));
  std::vector<int> before = UpdateCounts(25);
  Step();
  EXPECT_EQ(server_->GetConnectionCount(), 23u);
  EXPECT_EQ(Changed(before, UpdateCounts(25)), (std::vector<int>{1, 2, 4, 5, 6, 8, 9, 10}));
  // The next step starts right after the first batch.
  before = UpdateCounts(25);
  Step();
  EXPECT_EQ(Changed(before, UpdateCounts(25)), Ids(11, 20));
  before = UpdateCounts(25);
  Step();
  EXPECT_EQ(Changed(before, UpdateCounts(25)), Ids(21, 25));
  // The peers of the dropped connections see their end.
  before = UpdateCounts(25);
  Step();
  EXPECT_EQ(Changed(before, UpdateCounts(25)), (std::vector<int>{1, 2, 4, 5, 6, 8, 9, 10, 11, 12}));
}

TEST_F(ServerFixture, ZeroBatchSettingMakesAGrowableBatch) {
  zvk_testing::SettingScope<int> batch("zvk_transport_tcp_serverConnectionsUpdateCountMax", 0);
  MakeServer();
  EXPECT_EQ(server_->GetBatchCapacity(), 0u);
  ConnectPeers(30, 30);
  const std::vector<int> before = UpdateCounts(30);
  Step();
  EXPECT_EQ(server_->GetLastBatchCount(), 30u);
  EXPECT_EQ(Changed(before, UpdateCounts(30)), Ids(1, 30));
}

TEST_F(ServerFixture, EchoesAndSendTo) {
  MakeServer();
  ConnectPeers(3, 3);
  UpdateUntil([&] { Step(); }, &breaker_, [&] {
    for (int id = 1; id <= 3; ++id) {
      const eReferencedHolder<xTCP::eConnection> c = AdoptRef(server_->FindConnection(id));
      if (c == nullptr || !c->IsConnected()) return false;
    }
    return true;
  });
  const std::string frame = NoteFrame(42, "hello");
  ASSERT_EQ(::send(peers_[1], frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
  std::string echoed;
  ASSERT_TRUE(UpdateUntil([&] { Step(); }, &breaker_, [&] {
    echoed += RawReadSome(peers_[1], 1);
    return echoed.size() >= frame.size();
  }));
  EXPECT_EQ(echoed, frame);

  const eReferencedHolder<tcp_test::eMsgTestNote> note = AdoptRef(tcp_agents_test::Note(7, "to one"));
  EXPECT_TRUE(server_->SendTo(3, note.get()));
  EXPECT_FALSE(server_->SendTo(99, note.get()));
  EXPECT_EQ(RawReadSome(peers_[2], 3000), NoteFrame(7, "to one"));
  EXPECT_EQ(RawReadSome(peers_[0], 100), "");
}

TEST_F(ServerFixture, SendToAllStopsAtTheFirstRefusal) {
  MakeServer();
  const eReferencedHolder<tcp_test::eMsgTestNote> note = AdoptRef(tcp_agents_test::Note(5, "all"));
  EXPECT_FALSE(server_->SendToAll(note.get()));  // no connection
  ConnectPeers(3, 3);
  ASSERT_TRUE(UpdateUntil([&] { Step(); }, &breaker_, [&] {
    const eReferencedHolder<xTCP::eConnection> c = AdoptRef(server_->FindConnection(3));
    return c != nullptr && c->IsConnected();
  }));
  EXPECT_TRUE(server_->SendToAll(note.get()));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RawReadSome(peers_[static_cast<size_t>(i)], 3000), NoteFrame(5, "all"));
  // The second connection can take nothing any more (its peer reset it).
  RawReset(peers_[1]);
  peers_[1] = -1;
  ASSERT_TRUE(WaitTransportState(2, xTCP::eTransport::DISCONNECTING));
  const eReferencedHolder<eEchoSession> third = AdoptRef(server_->CaptureSession(3));
  const int third_calls = third->send_calls.load();
  EXPECT_FALSE(server_->SendToAll(note.get()));
  EXPECT_EQ(third->send_calls.load(), third_calls);  // never tried
  EXPECT_EQ(RawReadSome(peers_[0], 3000), NoteFrame(5, "all"));
  EXPECT_EQ(RawReadSome(peers_[2], 100), "");
}

TEST_F(ServerFixture, ConnectionWithoutAThreadIsLoggedAndClosed) {
  tcp_conn_test::eTransportLogCapture log;
  MakeServer(1, 1, 2.0f);
  ConnectPeers(1, 1);
  const int second = RawConnect(port_);
  ASSERT_GE(second, 0);
  peers_.push_back(second);
  EXPECT_TRUE(RawSeesEnd(second, 5000));
  EXPECT_EQ(server_->GetConnectionCount(), 1u);
  // Once the first one is gone, the listener still accepts.
  RawReset(peers_[0]);
  peers_[0] = -1;
  ASSERT_TRUE(UpdateUntil([&] { Step(); }, &breaker_, [&] { return server_->GetConnectionCount() == 0; }));
  ConnectPeers(1, 1);
  server_->Close();
  server_.reset();
  EXPECT_EQ(log.Count("[SRV] connection create failed (address/127.0.0.1:"), 1);
}

TEST_F(ServerFixture, ConnectionIdsWrapAndRunOut) {
  tcp_conn_test::eTransportLogCapture log;
  // Ids after 0 and below 3: 1, 2, then 0; a fourth connection finds none.
  server_ = std::make_unique<eEchoServer>("IDS", -1, 8, 0.75f, 10, &pool_, &breaker_, 0.0f, false,
                                          0, 3);
  ASSERT_TRUE(server_->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer));
  port_ = server_->GetBoundAddress().HostPort();
  ConnectPeers(3, 3);
  for (int id : {0, 1, 2}) {
    EXPECT_NE(AdoptRef(server_->FindConnection(id)).get(), nullptr) << id;
  }
  const int fourth = RawConnect(port_);
  ASSERT_GE(fourth, 0);
  peers_.push_back(fourth);
  EXPECT_TRUE(RawSeesEnd(fourth, 5000));
  EXPECT_EQ(server_->GetConnectionCount(), 3u);
  // Once connection 1 is gone, its id is the next one given.
  RawReset(peers_[0]);
  peers_[0] = -1;
  ASSERT_TRUE(UpdateUntil([&] { Step(); }, &breaker_, [&] { return server_->GetConnectionCount() == 2; }));
  ConnectPeers(1, 3);
  EXPECT_NE(AdoptRef(server_->FindConnection(1)).get(), nullptr);
  server_->Close();
  server_.reset();
  EXPECT_EQ(log.Count("[IDS] connection create failed (address/127.0.0.1:"), 1);
}

TEST_F(ServerFixture, IdleOnlyAfterDisconnectAndDrain) {
  MakeServer();
  EXPECT_FALSE(server_->IsIdle());  // listening, no connections
  ConnectPeers(5, 5);
  server_->Disconnect();
  EXPECT_FALSE(server_->IsIdle());
  // No more accepts.
  const int late = RawConnect(port_);  // the kernel still queues it
  if (late >= 0) peers_.push_back(late);
  ASSERT_TRUE(UpdateUntil([&] { Step(); }, &breaker_, [&] { return server_->IsIdle(); }));
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(RawSeesEnd(peers_[i], 5000)) << i;
  EXPECT_EQ(server_->GetConnectionCount(), 0u);
  server_->Close();
  EXPECT_EQ(server_->GetThreads().GetThreadCount(), 0u);
  EXPECT_EQ(pool_.GetCount(), 0u);
  // Closed servers open again.
  ASSERT_TRUE(server_->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer));
  port_ = server_->GetBoundAddress().HostPort();
  ConnectPeers(1, 1);
}

TEST_F(ServerFixture, OpenFailures) {
  server_ = std::make_unique<eEchoServer>("SRV", -1, 4, 0.75f, 10, &pool_, &breaker_, 0.0f, false,
                                          0, INT_MAX);
  EXPECT_FALSE(server_->Open(":0", xNet::eSSLSetupInfo(), 0, 0));  // no host
  EXPECT_FALSE(server_->IsListening());
  ASSERT_TRUE(eTlsSetups::Get().ok);
  // TLS on with key material but without a certificate: a server refuses.
  EXPECT_FALSE(server_->Open("127.0.0.1:0", eTlsSetups::Get().client, 0, 0));
  EXPECT_FALSE(server_->IsListening());
  // The port is taken.
  ASSERT_TRUE(server_->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 0, 0));
  const std::string taken = server_->GetBoundAddress().ToString(true);
  eEchoServer other("OTHER", -1, 4, 0.75f, 10, &pool_, &breaker_, 0.0f, false, 0, INT_MAX);
  EXPECT_FALSE(other.Open(taken, xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_FALSE(server_->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 0, 0));  // open already
}

TEST_F(ServerFixture, SilentPeersAreClosedAtTheHandshakeDeadlineAndFreeTheirSlots) {
  ASSERT_TRUE(eTlsSetups::Get().ok);
  // Long enough that the TLS client's own handshake fits in it on a loaded
  // machine under the sanitizers; the silent peers still hit it.
  constexpr float kDeadlineSeconds = 1.5f;
  zvk_testing::SettingScope<float> deadline("zvk_transport_tcp_handshakeTimeout", kDeadlineSeconds);
  tcp_conn_test::eTransportLogCapture log;
  // Three ids (1, 2, 0): three silent TCP peers that never start TLS hold
  // every slot of the server.
  server_ = std::make_unique<eEchoServer>("HS", -1, 8, 0.75f, 10, &pool_, &breaker_, 0.0f, false,
                                          0, 3);
  ASSERT_TRUE(server_->Open("127.0.0.1:0", eTlsSetups::Get().server, kBuffer, kBuffer));
  port_ = server_->GetBoundAddress().HostPort();
  ConnectPeers(3, 3);
  // A TLS client meanwhile: refused while the slots are held, served once
  // the deadline has closed the silent ones.
  auto manager = MakeReferenced<eNoteManager>("HS_CLI", 2, 0.75f, 8, &pool_, &breaker_, false);
  auto client = AdoptRef(static_cast<eNoteClientMulti*>(
      manager->CreateClient("HS_CLI", server_->GetBoundAddress().ToString(true), "",
                            eTlsSetups::Get().client, xTCP::eReconnectPeriod(0.1f), 0.0f, -1,
                            kBuffer, kBuffer)));
  ASSERT_NE(client.get(), nullptr);
  auto step = [&] {
    Step();
    manager->Update();
  };
  ASSERT_TRUE(UpdateUntil(step, &breaker_, [&] { return client->IsConnected(); }, 20.0));
  // The server closes the others at their own deadlines, in its update steps.
  EXPECT_TRUE(UpdateUntil(step, &breaker_, [&] {
    for (int fd : peers_) {
      if (!RawSeesEnd(fd, 0)) return false;
    }
    return true;
  }));
  ASSERT_TRUE(SendNote(client.get(), 5, "after the deadline"));
  ASSERT_TRUE(UpdateUntil(step, &breaker_, [&] { return client->Session()->received.load() == 1; }));
  // The ready connection outlives the deadline.
  const auto outlived = std::chrono::milliseconds(static_cast<int>(kDeadlineSeconds * 1000) + 300);
  const auto until = std::chrono::steady_clock::now() + outlived;
  ASSERT_FALSE(UpdateUntil(step, &breaker_, [&] { return std::chrono::steady_clock::now() > until &&
                                                          !client->IsConnected(); },
                           kDeadlineSeconds + 0.5));
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(server_->GetConnectionCount(), 1u);
  manager->CloseAll();
  client.reset();
  manager.reset();
  server_->Close();
  EXPECT_EQ(log.Count("handshake time-out"), 3);
}

TEST_F(ServerFixture, AFloodingPeerIsHeldBackNotBufferedWithoutBound) {
  // Frames of at most 4 KiB and 8 KiB of buffered input at most: a peer
  // that sends 256 KiB while the server runs no update step is stopped by
  // TCP flow control, and everything arrives once the server decodes.
  zvk_testing::SettingScope<int> frame_max("zvk_transport_tcp_msgFrameSizeMax", 4096);
  zvk_testing::SettingScope<int> buffered_max("zvk_transport_tcp_receiveBufferedMax", 8192);
  MakeServer();
  ConnectPeers(1, 1);
  const eReferencedHolder<xTCP::eConnection> connection = AdoptRef(server_->FindConnection(1));
  ASSERT_NE(connection.get(), nullptr);
  xTCP::eTransport* transport = connection->GetTransport();
  constexpr int kFrames = 256;
  const std::string text(1000, 'f');
  // A small send buffer, so that the kernel cannot take the whole flood.
  const int small = 16384;
  ASSERT_EQ(::setsockopt(peers_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
  std::atomic<int> written{0};
  std::thread flood([&] {
    for (int i = 0; i < kFrames; ++i) {
      const std::string frame = NoteFrame(i, text);
      if (::send(peers_[0], frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        return;
      }
      written.fetch_add(1);
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return transport->IsReadingPaused(); }, 10.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(transport->GetIncomeSize(), 8192u);
  EXPECT_LT(written.load(), kFrames);
  EXPECT_TRUE(transport->IsState(xTCP::eTransport::CONNECTING) ||
              transport->IsState(xTCP::eTransport::CONNECTED));
  // The server decodes (and echoes, which the peer does not read: its
  // socket keeps them); the peer's sends resume until the last frame.
  const eReferencedHolder<eEchoSession> session = AdoptRef(server_->CaptureSession(1));
  ASSERT_NE(session.get(), nullptr);
  EXPECT_TRUE(UpdateUntil([&] { Step(); }, &breaker_, [&] { return session->received.load() == kFrames; }, 60.0))
      << session->received.load() << " received, " << written.load() << " written, state "
      << transport->GetState() << ", " << transport->GetIncomeSize() << " buffered";
  flood.join();
  EXPECT_EQ(written.load(), kFrames);
  EXPECT_TRUE(transport->IsState(xTCP::eTransport::CONNECTED));
}

// ---------------------------------------------------------------- clients

// Clients of one manager against a server, both on the test thread.
TEST(ServerAndManager, TlsRoundTripOnEveryConnection) {
  ASSERT_TRUE(eTlsSetups::Get().ok);
  eThreadPool pool(32);
  eThreadBreaker breaker(5, 0.0f);
  eEchoServer server("TLS_SRV", -1, 4, 0.75f, 8, &pool, &breaker, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server.Open("127.0.0.1:0", eTlsSetups::Get().server, kBuffer, kBuffer));
  auto manager = MakeReferenced<eNoteManager>("TLS_CLI", 4, 0.75f, 8, &pool, &breaker, false);
  const std::string address = server.GetBoundAddress().ToString(true);
  std::vector<eReferencedHolder<eNoteClientMulti>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(AdoptRef(static_cast<eNoteClientMulti*>(manager->CreateClient(
        "TLS_CLI", address, "", eTlsSetups::Get().client, xTCP::eReconnectPeriod(0.2f), 0.0f, -1,
        kBuffer, kBuffer))));
    ASSERT_NE(clients.back().get(), nullptr);
  }
  auto step = [&] {
    server.Update();
    manager->Update();
  };
  ASSERT_TRUE(UpdateUntil(step, &breaker, [&] {
    for (const auto& c : clients) {
      if (!c->IsConnected()) return false;
    }
    return true;
  }));
  // A large note too: TLS records larger than one read.
  const std::string big(100'000, 'x');
  for (const auto& c : clients) {
    ASSERT_TRUE(SendNote(c.get(), c->GetId(), "tls"));
    ASSERT_TRUE(SendNote(c.get(), c->GetId() + 1000, big));
  }
  ASSERT_TRUE(UpdateUntil(step, &breaker, [&] {
    for (const auto& c : clients) {
      if (c->Session()->received.load() != 2) return false;
    }
    return true;
  }));
  for (const auto& c : clients) EXPECT_EQ(c->Session()->last_id.load(), c->GetId() + 1000);
  manager->CloseAll();
  clients.clear();
  manager.reset();
  server.Close();
  EXPECT_EQ(pool.GetCount(), 0u);
}

// A server session that stamps the arrival of every ping.
class ePingStampSession : public eEchoSession {
 public:
  using eEchoSession::eEchoSession;
  void DispatchMessage(xTCP::eMsg* msg) override {
    if (msg->GetType() == xDer::M_SYSTEM_PING) {
      std::lock_guard<std::mutex> lock(mutex);
      pings.push_back(std::chrono::steady_clock::now());
    }
    eEchoSession::DispatchMessage(msg);
  }
  std::vector<std::chrono::steady_clock::time_point> Pings() {
    std::lock_guard<std::mutex> lock(mutex);
    return pings;
  }
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> pings;
};

class ePingStampServer : public eEchoServerWithThread {
 public:
  using eEchoServerWithThread::eEchoServerWithThread;
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override {
    return new ePingStampSession(connectionId, processor);
  }
};

class ePingingClient : public tcp_agents_test::eNoteClientWithThread {
 public:
  using tcp_agents_test::eNoteClientWithThread::eNoteClientWithThread;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor*) override {
    return new xDer::ePingSender(GetPingPeriod());
  }
};

// Both ends on threads of their own that sleep three seconds when nothing
// wakes them: the client's ping timer, not its sleep period, decides when
// a ping leaves.
TEST(ServerAndClient, APingPeriodOfOneSecondIsKeptWithinAHundredMilliseconds) {
  eThreadPool pool(8);
  ePingStampServer server("PING_SRV", -1, 2, 0.75f, 10, 3000, 0.0f, &pool, 0.0f, false, 0, INT_MAX);
  ASSERT_TRUE(server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer));
  ePingingClient client("PING_CLI", 1, 3000, 0.0f, &pool, xTCP::eReconnectPeriod(1.0f), 1.0f,
                        false);
  ASSERT_TRUE(client.Open(server.GetBoundAddress().ToString(true), "", xNet::eSSLSetupInfo(),
                          kBuffer, kBuffer));
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 1; }, 10.0));
  eReferencedHolder<xTCP::eConnection> connection = AdoptRef(server.FindConnection(1));
  ASSERT_NE(connection.get(), nullptr);
  auto* session = static_cast<ePingStampSession*>(connection->GetSession());
  ASSERT_TRUE(WaitUntil([&] { return session->Pings().size() >= 5; }, 20.0));
  const auto pings = session->Pings();
  for (size_t i = 1; i < pings.size(); ++i) {
    const double gap = std::chrono::duration<double>(pings[i] - pings[i - 1]).count();
    EXPECT_NEAR(gap, 1.0, 0.1) << "between pings " << i - 1 << " and " << i;
  }
  connection.reset();
  client.Close();
  server.Close();
  EXPECT_EQ(pool.GetCount(), 0u);
}

}  // namespace
