// Service clients against a service server with its own thread, over TLS on
// 127.0.0.1 with an ephemeral port.
#include "transport/transport_client.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "zvk_net/net_settings.h"
#include "transport_tcp/tcp_transport.h"
#include "testing/temp_dir.h"
#include "transport/transport_server.h"
#include "transport/internal/transport_ssl.h"
#include "transport/internal/transport_test_support.h"

namespace svc_test {
namespace {

std::vector<int32_t> Range(int n) {
  std::vector<int32_t> seqs(n);
  std::iota(seqs.begin(), seqs.end(), 0);
  return seqs;
}

class ServiceLoopbackTest : public ::testing::Test {
 protected:
  ServiceLoopbackTest() : pool(64), breaker(20, 1.0f) {}

  // Opens the server on an ephemeral port and returns "127.0.0.1:<port>".
  std::string OpenServer(eSvcServer& server) {
    EXPECT_TRUE(server.Open("127.0.0.1:0", 0, 0));
    return "127.0.0.1:" + std::to_string(server.GetBoundAddress().HostPort());
  }
  // Closes the server once its connections are gone and their transport
  // threads have stopped. (Stopping the server's runner joins it under the
  // thread pool's lock; a runner that is just then stopping a transport
  // thread of the same pool would wait for that lock, so the tests let the
  // server drain first.)
  void CloseServer(eSvcServer& server) {
    server.Disconnect();
    EXPECT_TRUE(PumpUntil(
        [&] { return server.IsIdle() && server.GetThreads().GetThreadCount() == 0; },
        [&] { breaker.Sleep(); }));
    server.Close();
  }
  // Runs the clients' update steps on this thread until `done`.
  bool Pump(const std::function<bool()>& done, std::vector<eSvcClient*> clients,
            double seconds = 20.0) {
    return PumpUntil(done,
                     [&] {
                       for (eSvcClient* c : clients) c->Update();
                       breaker.Sleep();
                     },
                     seconds);
  }

  eThreadPool pool;
  eThreadBreaker breaker;
};

TEST_F(ServiceLoopbackTest, MessagesReachTheProcessorsThroughTheJobsInOrder) {
  eSvcServer server(&pool);
  auto server_before = MakeReferenced<eRecorder>(/*answers=*/true);
  server.Register(server_before.get());
  const std::string address = OpenServer(server);
  ASSERT_TRUE(server.IsListening());
  // Both ends run TLS with key material of their own; the server's holds a
  // certificate.
  ASSERT_NE(server.GetSSLCryptData(), nullptr);
  EXPECT_NE(server.GetSSLCryptData()->certificate, nullptr);

  eSvcClient client(&pool, &breaker, 30.0f);
  auto client_before = MakeReferenced<eRecorder>();
  client.Register(client_before.get());
  ASSERT_TRUE(client.Open(address, "", 0, 0));
  ASSERT_NE(client.GetSSLCryptData(), nullptr);
  EXPECT_EQ(client.GetSSLCryptData()->certificate, nullptr);
  ASSERT_TRUE(Pump([&] { return client.IsConnected() && server_before->HasSession(); },
                   {&client}));
  EXPECT_TRUE(client_before->HasSession());

  // Processors registered after the connection are attached at once.
  auto client_after = MakeReferenced<eRecorder>();
  client.Register(client_after.get());
  EXPECT_TRUE(client_after->HasSession());
  auto server_after = MakeReferenced<eRecorder>();
  server.Register(server_after.get());
  EXPECT_TRUE(server_after->HasSession());

  constexpr int kCount = 60;
  auto session = AdoptRef(client_before->GetSession());
  ASSERT_NE(session.get(), nullptr);
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(SendSvc(session.get(), M_SVC_REQUEST, i));
  session.reset();
  // The server's later processor sees each request after the first one has
  // answered it, so the client may have every answer before it has the last.
  ASSERT_TRUE(Pump(
      [&] {
        return client_after->Count(client_after->events) == kCount &&
               client_before->Count(client_before->events) == kCount &&
               server_after->Count(server_after->requests) == kCount;
      },
      {&client}));

  // Every processor saw every message, in the order sent.
  EXPECT_EQ(server_before->Copy(server_before->requests), Range(kCount));
  EXPECT_EQ(server_after->Copy(server_after->requests), Range(kCount));
  for (eRecorder* r : {client_before.get(), client_after.get()}) {
    EXPECT_EQ(r->Copy(r->answers), Range(kCount));
    EXPECT_EQ(r->Copy(r->events), Range(kCount));
  }
  // The first job that takes a type wins: answers never reached the event
  // job.
  EXPECT_EQ(client.Session()->counters.event_job_answers.load(), 0);
  EXPECT_EQ(client.Session()->counters.event_job_events.load(), kCount);
  EXPECT_EQ(client.Session()->counters.request_job_calls.load(), kCount);

  client.Close();
  EXPECT_FALSE(client_before->HasSession());
  EXPECT_FALSE(client_after->HasSession());
  ASSERT_TRUE(PumpUntil([&] { return !server_before->HasSession(); },
                        [&] { breaker.Sleep(); }));
  CloseServer(server);
  for (eRecorder* r : {client_before.get(), client_after.get()}) client.Unregister(r);
  for (eRecorder* r : {server_before.get(), server_after.get()}) server.Unregister(r);
  for (auto* r : {&client_before, &client_after, &server_before, &server_after}) r->reset();
}

TEST_F(ServiceLoopbackTest, ANewerSessionDisplacesTheOlderOneOfASingleProcessor) {
  eSvcServer server(&pool);
  auto single = MakeReferenced<eRecorder>();
  server.Register(single.get());
  const std::string address = OpenServer(server);

  eSvcClient first(&pool, &breaker, 60.0f, 1);
  ASSERT_TRUE(first.Open(address, "", 0, 0));
  ASSERT_TRUE(Pump([&] { return first.IsConnected() && single->HasSession(); }, {&first}));
  auto held_first = AdoptRef(single->GetSession());
  ASSERT_NE(held_first.get(), nullptr);

  eSvcClient second(&pool, &breaker, 60.0f, 2);
  ASSERT_TRUE(second.Open(address, "", 0, 0));
  // The processor now holds the second connection's session, and the first
  // connection was closed in order by the server: the first client sees its
  // connection end (and, with its long period, stays off).
  ASSERT_TRUE(Pump(
      [&] {
        auto held = AdoptRef(single->GetSession());
        const bool moved = held != nullptr && held != held_first;
        held.reset();
        return moved && second.IsConnected() && first.Session()->disconnected.load() == 1;
      },
      {&first, &second}));
  EXPECT_FALSE(first.IsConnected());
  EXPECT_TRUE(second.IsConnected());
  held_first.reset();

  // The displaced session's close did not take the newer one away.
  EXPECT_TRUE(single->HasSession());
  first.Close();
  second.Close();
  CloseServer(server);
  server.Unregister(single.get());
  single.reset();
}

TEST_F(ServiceLoopbackTest, ABareTcpConnectDoesNotDisplaceTheSessionOfASingleProcessor) {
  eSvcServer server(&pool);
  auto single = MakeReferenced<eRecorder>();
  server.Register(single.get());
  const std::string address = OpenServer(server);
  eSvcClient client(&pool, &breaker, 60.0f, 1);
  ASSERT_TRUE(client.Open(address, "", 0, 0));
  ASSERT_TRUE(Pump([&] { return client.IsConnected() && single->HasSession(); }, {&client}));
  auto held = AdoptRef(single->GetSession());
  ASSERT_NE(held.get(), nullptr);

  // A peer that connects and never speaks TLS nor the protocol.
  const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.GetBoundAddress().HostPort());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_TRUE(Pump([&] { return server.GetConnectionCount() == 2; }, {&client}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  Pump([&] { return std::chrono::steady_clock::now() > until; }, {&client});
  auto still = AdoptRef(single->GetSession());
  EXPECT_EQ(still.get(), held.get());
  still.reset();
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.Session()->disconnected.load(), 0);
  EXPECT_EQ(single->attaches.load(), 1);

  ::close(raw);
  held.reset();
  client.Close();
  CloseServer(server);
  server.Unregister(single.get());
  single.reset();
}

TEST_F(ServiceLoopbackTest, AReconnectKeepsTheSessionAndMakesItsJobsAgain) {
  eSvcServer server(&pool);
  auto server_control = MakeReferenced<eRecorder>(/*answers=*/true);
  server.Register(server_control.get());
  const std::string address = OpenServer(server);

  eSvcClient client(&pool, &breaker, 0.2f);
  auto control = MakeReferenced<eRecorder>();
  client.Register(control.get());
  ASSERT_TRUE(client.Open(address, "", 0, 0));
  ASSERT_TRUE(Pump([&] { return client.IsConnected() && server_control->HasSession(); },
                   {&client}));
  eSvcSession* session = client.Session();
  EXPECT_EQ(session->job_creations.load(), 1);

  // The server cuts the connection; the client connects again after its
  // period, with the same session object and fresh jobs.
  auto server_side = AdoptRef(server_control->GetSession());
  ASSERT_NE(server_side.get(), nullptr);
  server_side->Close();
  server_side.reset();
  ASSERT_TRUE(Pump([&] { return session->disconnected.load() == 1; }, {&client}));
  EXPECT_FALSE(control->HasSession());
  ASSERT_TRUE(Pump([&] { return client.IsConnected() && control->HasSession(); }, {&client}));
  EXPECT_EQ(client.Session(), session);
  EXPECT_EQ(session->job_creations.load(), 2);
  EXPECT_EQ(control->attaches.load(), 2);
  EXPECT_EQ(control->detaches.load(), 1);

  ASSERT_TRUE(SendSvc(session, M_SVC_REQUEST, 7));
  ASSERT_TRUE(Pump([&] { return control->Count(control->events) == 1; }, {&client}));
  EXPECT_EQ(control->Copy(control->answers), std::vector<int32_t>{7});

  client.Close();
  CloseServer(server);
  client.Unregister(control.get());
  server.Unregister(server_control.get());
  control.reset();
  server_control.reset();
}

TEST_F(ServiceLoopbackTest, APinnedClientConnectsOnlyToTheServerItPins) {
  eSvcServer server(&pool);
  const std::string address = OpenServer(server);
  // The server's public key pin, worked out by the openssl tool from the
  // certificate the server presents.
  zvk_testing::TempDir dir;
  const std::string pem_path = dir.path() + "/server.pem";
  zvk_testing::WriteFile(pem_path, server.GetSSLSetup().settings.key_data.Get());
  const zvk_testing::CommandResult result = zvk_testing::RunCommand(
      "openssl x509 -in " + zvk_testing::ShellQuote(pem_path) +
      " -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r | cut -c1-64");
  ASSERT_EQ(result.status, 0);
  std::string pin = result.output;
  while (!pin.empty() && (pin.back() == '\n' || pin.back() == ' ')) pin.pop_back();
  ASSERT_EQ(pin.size(), 64u);

  struct Case {
    std::string pin;
    bool connects;
  };
  const Case cases[] = {
      {pin, true},
      {std::string(64, 'a'), false},
  };
  for (const Case& c : cases) {
    xNet::settings::g_sslServicePinSha256.Set(c.pin);
    eSvcClient client(&pool, &breaker, 30.0f);
    ASSERT_TRUE(client.Open(address, "", 0, 0));
    if (c.connects) {
      EXPECT_TRUE(Pump([&] { return client.IsConnected(); }, {&client}));
    } else {
      // The handshake fails: the attempt ends without ever connecting.
      EXPECT_TRUE(Pump([&] { return client.Session()->disconnected.load() > 0; }, {&client}));
      EXPECT_EQ(client.Session()->connected.load(), 0);
    }
    client.Close();
  }
  xNet::settings::g_sslServicePinSha256.Set("");
  CloseServer(server);
}

// A client whose key could not be made has no usable set-up.
class eBrokenClient : public eSvcClient {
 public:
  eBrokenClient(eThreadPool* pool, eThreadBreaker* breaker) : eSvcClient(pool, breaker, 1.0f) {
    xTransport::ResetSSLSetup(MutableSSLSetup());
  }
};

TEST_F(ServiceLoopbackTest, AClientWithoutAUsableSetUpDoesNotOpen) {
  eSvcServer server(&pool);
  const std::string address = OpenServer(server);
  eBrokenClient client(&pool, &breaker);
  EXPECT_FALSE(xTransport::IsSSLSetupUsable(client.GetSSLSetup()));
  EXPECT_FALSE(client.Open(address, "", 0, 0));
  eStrings addresses;
  addresses.push_back(address);
  EXPECT_FALSE(client.OpenAddresses(addresses, "", 0, 0));
  EXPECT_FALSE(client.HasConnection());

  // A usable client refuses a set-up without TLS through the TCP form too.
  eSvcClient plain(&pool, &breaker, 1.0f);
  EXPECT_FALSE(plain.OpenAddresses(addresses, "", xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_FALSE(plain.HasConnection());
  CloseServer(server);
}

TEST_F(ServiceLoopbackTest, AFailedCertificateMakesTheServerRefuseToOpen) {
  // A country code that no certificate can hold makes generation fail.
  xTransport::settings::g_sslCertGenCountry.Set("XYZ");
  eSvcServer server(&pool);
  xTransport::settings::g_sslCertGenCountry.Set("XX");
  EXPECT_FALSE(server.GetSSLSetup().on);
  EXPECT_FALSE(server.Open("127.0.0.1:0", 0, 0));
  EXPECT_FALSE(server.IsListening());
  EXPECT_FALSE(server.Open("127.0.0.1:0", server.GetSSLSetup(), 0, 0));
  EXPECT_FALSE(server.IsListening());
  CloseServer(server);
}

// ------------------------------------------------------------ client managers

class eSvcMultiClient : public xTransport::eClientMulti {
 public:
  using xTransport::eClientMulti::eClientMulti;
  ~eSvcMultiClient() override { Close(); }
  xTCP::eMsgEncoder* CreateEncoder() override { return new eSvcEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eSvcSession(GetRegistry(), GetId(), processor);
  }
};

// A client of the TCP layer only, without a registry.
class eForeignClient : public xTCP::eClientMulti {
 public:
  using xTCP::eClientMulti::eClientMulti;
  ~eForeignClient() override { Close(); }
  xTCP::eMsgEncoder* CreateEncoder() override { return new eSvcEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eSvcSession(nullptr, GetId(), processor);
  }
};

class eSvcManager : public xTransport::eClientsManager {
 public:
  eSvcManager(eThreadPool* pool, eThreadBreaker* breaker)
      : xTransport::eClientsManager("SVC_MANAGER", 2, 0.75f, 100, pool, breaker) {}
  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float pingPeriod) override {
    if (foreign) return new eForeignClient(name, id, this, breaker, period, pingPeriod);
    return new eSvcMultiClient(name, id, this, breaker, period, pingPeriod);
  }
  bool foreign = false;
};

// Stops a manager's clients and waits until their transport threads are gone
// (see CloseServer).
template <class Manager>
void DrainManager(Manager* manager, const std::function<void()>& step) {
  manager->DisconnectAll();
  EXPECT_TRUE(PumpUntil(
      [&] { return manager->AreAllIdle() && manager->GetThreads().GetThreadCount() == 0; },
      step));
  manager->CloseAll();
}

TEST_F(ServiceLoopbackTest, AManagerMakesServiceClientsWithItsSetUp) {
  eSvcServer server(&pool);
  auto server_control = MakeReferenced<eRecorder>(/*answers=*/true);
  server.Register(server_control.get());
  const std::string address = OpenServer(server);

  auto manager = MakeReferenced<eSvcManager>(&pool, &breaker);
  EXPECT_EQ(manager->GetName(), "SVC_MANAGER");
  EXPECT_TRUE(xTransport::IsSSLSetupUsable(manager->GetSSLSetup()));
  auto client =
      AdoptRef(manager->CreateClient(address, "", xTCP::eReconnectPeriod(30.0f), 0, -1, 0, 0));
  ASSERT_NE(client.get(), nullptr);
  EXPECT_EQ(client->GetName(), "SVC_MANAGER");
  auto control = MakeReferenced<eRecorder>();
  client->Register(control.get());
  const auto step = [&] {
    manager->Update();
    breaker.Sleep();
  };
  ASSERT_TRUE(PumpUntil([&] { return client->IsConnected() && control->HasSession(); }, step));
  auto session = AdoptRef(control->GetSession());
  ASSERT_TRUE(SendSvc(session.get(), M_SVC_REQUEST, 3));
  session.reset();
  ASSERT_TRUE(PumpUntil([&] { return control->Count(control->events) == 1; }, step));

  // The same id gives the same client back.
  auto again = AdoptRef(
      manager->CreateClient(address, "", xTCP::eReconnectPeriod(30.0f), 0, client->GetId(), 0, 0));
  EXPECT_EQ(again.get(), client.get());
  again.reset();

  // A client that the TCP layer made of another class is not handed out.
  manager->foreign = true;
  EXPECT_EQ(manager->CreateClient(address, "", xTCP::eReconnectPeriod(30.0f), 0, -1, 0, 0),
            nullptr);
  manager->foreign = false;

  client->Unregister(control.get());
  client.reset();
  DrainManager(manager.get(), step);
  manager.reset();
  CloseServer(server);
  server.Unregister(server_control.get());
  control.reset();
  server_control.reset();
}

TEST_F(ServiceLoopbackTest, AManagerWithoutAUsableSetUpCreatesNothing) {
  struct eBrokenManager : eSvcManager {
    eBrokenManager(eThreadPool* pool, eThreadBreaker* breaker) : eSvcManager(pool, breaker) {
      xTransport::ResetSSLSetup(MutableSSLSetup());
    }
  };
  auto manager = MakeReferenced<eBrokenManager>(&pool, &breaker);
  EXPECT_EQ(manager->CreateClient("127.0.0.1:1", "", xTCP::eReconnectPeriod(1.0f), 0, -1, 0, 0),
            nullptr);
  EXPECT_EQ(manager->GetClientCount(), 0u);
  manager->CloseAll();
  manager.reset();
}

// A threaded manager whose clients take every protocol part from it and
// share its registry.
class eSvcThreadedManager : public xTransport::eClientsManagerWithThread {
 public:
  explicit eSvcThreadedManager(eThreadPool* pool)
      : xTransport::eClientsManagerWithThread("SVC_THREADED", 2, 0.75f, 100, 20, 1.0f, pool) {}
  ~eSvcThreadedManager() override { CloseAll(); }
  xTCP::eMsgEncoder* CreateEncoder() override {
    ++encoders;
    return new eSvcEncoder;
  }
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor*) override { return nullptr; }
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor*, float pingPeriod) override {
    ping_period.store(pingPeriod);
    return nullptr;
  }
  xTCP::eSession* CreateSession(int clientId, xTCP::eMsgProcessor* processor) override {
    ++sessions;
    return new eSvcSession(GetRegistry(), clientId, processor);
  }
  std::atomic<int> encoders{0};
  std::atomic<int> sessions{0};
  std::atomic<float> ping_period{0.0f};
};

TEST_F(ServiceLoopbackTest, AThreadedManagerSuppliesTheFactoriesOfItsClients) {
  eSvcServer server(&pool);
  auto server_control = MakeReferenced<eRecorder>(/*answers=*/true);
  server.Register(server_control.get());
  const std::string address = OpenServer(server);

  auto manager = MakeReferenced<eSvcThreadedManager>(&pool);
  auto control = MakeReferenced<eRecorder>();
  manager->Register(control.get());
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(manager->CreateClient(address, "", 30.0f, 2.5f, 42, 0, 0));
  EXPECT_EQ(manager->encoders.load(), 1);
  EXPECT_EQ(manager->sessions.load(), 1);
  EXPECT_FLOAT_EQ(manager->ping_period.load(), 2.5f);
  // The session was made with the client's id and the manager's registry.
  ASSERT_TRUE(PumpUntil([&] { return control->HasSession(); }, [&] { breaker.Sleep(); }));
  auto session = AdoptRef(control->GetSession());
  EXPECT_EQ(session->GetId(), 42);
  EXPECT_EQ(session->GetRegistry(), manager->GetRegistry());
  // No crypto channel unless a derived manager supplies one.
  EXPECT_FALSE(session->IsCryptoChannelUp());
  EXPECT_FALSE(session->StartCryptoChannel());
  ASSERT_TRUE(PumpUntil([&] { return session->IsConnected(); }, [&] { breaker.Sleep(); }));
  ASSERT_TRUE(SendSvc(session.get(), M_SVC_REQUEST, 9));
  session.reset();
  ASSERT_TRUE(
      PumpUntil([&] { return control->Count(control->answers) == 1; }, [&] { breaker.Sleep(); }));

  DrainManager(manager.get(), [&] { breaker.Sleep(); });
  manager->Unregister(control.get());
  manager.reset();
  CloseServer(server);
  server.Unregister(server_control.get());
  control.reset();
  server_control.reset();
}

class eSvcThreadedClient : public xTransport::eClientWithThread {
 public:
  explicit eSvcThreadedClient(eThreadPool* pool)
      : xTransport::eClientWithThread("SVC_THREADED_CLIENT", 5, 20, 1.0f, pool, 30.0f, 0) {}
  ~eSvcThreadedClient() override { Close(); }
  xTCP::eMsgEncoder* CreateEncoder() override { return new eSvcEncoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eSvcSession(GetRegistry(), GetId(), processor);
  }
};

TEST_F(ServiceLoopbackTest, AClientWithItsOwnThreadRunsTheProtocol) {
  eSvcServer server(&pool);
  auto server_control = MakeReferenced<eRecorder>(/*answers=*/true);
  server.Register(server_control.get());
  const std::string address = OpenServer(server);

  eSvcThreadedClient client(&pool);
  // One fixed reconnect period.
  EXPECT_FLOAT_EQ(client.GetReconnectPeriod().initial, 30.0f);
  EXPECT_FLOAT_EQ(client.GetReconnectPeriod().maximum, 30.0f);
  EXPECT_EQ(client.GetReconnectPeriod().factor, 0u);
  auto control = MakeReferenced<eRecorder>();
  client.Register(control.get());
  ASSERT_TRUE(client.Open(address, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return client.IsConnected() && control->HasSession(); },
                        [&] { breaker.Sleep(); }));
  auto session = AdoptRef(control->GetSession());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SendSvc(session.get(), M_SVC_REQUEST, i));
  session.reset();
  ASSERT_TRUE(
      PumpUntil([&] { return control->Count(control->events) == 5; }, [&] { breaker.Sleep(); }));
  EXPECT_EQ(control->Copy(control->answers), Range(5));

  client.Close();
  EXPECT_FALSE(control->HasSession());
  client.Unregister(control.get());
  CloseServer(server);
  server.Unregister(server_control.get());
  control.reset();
  server_control.reset();
}

}  // namespace
}  // namespace svc_test
