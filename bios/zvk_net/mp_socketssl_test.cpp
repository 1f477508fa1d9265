// Tests of the TLS socket against the openssl tool (s_server, s_client) and
// against itself, over loopback, with certificates made at test time.
#include "zvk_net/mp_socketssl.h"

#include <errno.h>
#include <poll.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvk_net/net_settings.h"
#include "zvk_net/internal/ssl_test_support.h"
#include "testing/console_capture.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "zvk_base/hooks.h"

namespace xNet {
namespace {

using testing_support::PumpUntil;
using zvk_testing::ChildProcess;

// Key material from a set-up; released at the end of the scope.
struct Material {
  // Adopts the reference returned by CreateSSLCryptData; the holder gives it back in its
  // destructor. A socket built on `data` takes a reference of its own, so the two may end in
  // either order.
  explicit Material(const eSSLSetupInfo& setup) : held(AdoptRef(CreateSSLCryptData(setup))) {}
  eReferencedHolder<eSSLCryptData> held;
  eSSLCryptData* const data = held.get();
};

// Drives the handshake of `socket` until it is CONNECTED or FAILED; appends
// the state it starts in and each state it moves to.
void DriveHandshake(eSSLSocket& socket, std::vector<int>& states) {
  // The list holds no two equal neighbours, and a state that is entered and left within one
  // UpdateConnect does not show up. An accepted socket typically gives {HANDSHAKING, CONNECTED}.
  states.push_back(socket.state);
  PumpUntil([&] { return socket.state == CONNECTED || socket.state == FAILED; },
            [&] {
              socket.UpdateConnect();
              if (states.back() != socket.state) states.push_back(socket.state);
            });
}

// Certificates are made once for the suite because that is slow, while servers belong to a single
// test. Tests may change the global settings freely, since TearDown puts them back.
class SslSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testing_support::Pki();
    // The CA has to exist before the MakeSigned calls. "selfsigned" and "signed" carry the same
    // names and differ in who vouches for them; "other" is signed by the CA but for a different
    // host, which separates name failures from chain failures.
    pki_->MakeCa();
    pki_->MakeKey("client");
    pki_->MakeSelfSigned("selfsigned", "localhost", "DNS:localhost,IP:127.0.0.1");
    pki_->MakeSigned("signed", "localhost", "DNS:localhost,IP:127.0.0.1");
    pki_->MakeSigned("other", "other.example", "DNS:other.example");
    pki_->MakeRsaKey("rsa");
    pki_->MakeSelfSigned("rsa", "localhost", "DNS:localhost");
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void TearDown() override {
    // The settings are global to the process: a pin or CA file left behind would make connections
    // in later tests fail.
    settings::g_sslServicePinSha256.Set("");
    settings::g_sslServiceCAFile.Set("");
    settings::g_sslCAFile.Set("");
    for (auto& server : servers_) server->Stop();
  }

  // A client set-up with a fresh-key-like EC key and no certificate.
  static eSSLSetupInfo ClientSetup(const std::string& serverName = std::string()) {
    return eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyText("client"), false, "", kSSLMethodTLS, false,
                         serverName);
  }

  // Starts `openssl s_server` with the certificate `name`; returns its port.
  int StartOpensslServer(const std::string& name, const std::vector<std::string>& extra = {}) {
    servers_.push_back(std::make_unique<ChildProcess>());
    ChildProcess& server = *servers_.back();
    // The number is taken after the push, so each server of a test writes to its own output file.
    const std::string out = pki_->Dir() + "/s_server_" + std::to_string(servers_.size()) + ".out";
    const int port = server.StartOnFreePort(
        [&](int free_port) {
          // With -servername, s_server reports the name it got in the TLS extension, which
          // NamedHostIsVerified looks for. It also switches to the second certificate when the
          // name matches, so both pairs are the same and the client sees one certificate either
          // way.
          std::vector<std::string> args = {"openssl", "s_server", "-accept",
                                           "127.0.0.1:" + std::to_string(free_port), "-cert",
                                           pki_->Cert(name), "-key", pki_->Key(name), "-servername",
                                           "localhost", "-cert2", pki_->Cert(name), "-key2",
                                           pki_->Key(name)};
          args.insert(args.end(), extra.begin(), extra.end());
          return args;
        },
        out, "ACCEPT");
    EXPECT_GT(port, 0) << server.Output();
    return port;
  }
  ChildProcess& LastServer() { return *servers_.back(); }

  // Connects `socket` to 127.0.0.1:port and drives it until it is CONNECTED
  // or FAILED; returns the states it went through.
  static std::vector<int> ConnectAndHandshake(eSSLSocket& socket, int port) {
    std::vector<int> states;
    // An empty list means that Connect itself refused and no handshake was tried.
    if (!socket.Connect(eAddress(0x7F000001u, static_cast<uint16_t>(port), false), eAddress(), 0, 0)) return states;
    DriveHandshake(socket, states);
    return states;
  }

  static testing_support::Pki* pki_;
  std::vector<std::unique_ptr<ChildProcess>> servers_;
};

testing_support::Pki* SslSocketTest::pki_ = nullptr;

std::string ReceiveText(eSSLSocket& socket, size_t size) {
  std::string text;
  char buffer[4096];
  // Stops early when the socket fails, so the text can be shorter than asked for. It can also be
  // longer, as one Recv takes up to 4096 bytes; callers compare the whole text and notice both.
  PumpUntil([&] { return text.size() >= size || socket.state == FAILED; },
            [&] {
              const int n = socket.Recv(buffer, sizeof(buffer));
              if (n > 0) text.append(buffer, n);
            });
  return text;
}

TEST_F(SslSocketTest, ServiceClientTalksToOpensslServer) {
  zvk_testing::ConsoleCapture warnings;
  const int port = StartOpensslServer("selfsigned");
  Material material(ClientSetup());
  ASSERT_NE(material.data, nullptr);
  eSSLSocket socket(material.data);
  // One reference is held by `material`, the other by the socket, which keeps the key material for
  // its whole life.
  EXPECT_EQ(material.data->GetRefCount(), 2);

  const std::vector<int> states = ConnectAndHandshake(socket, port);
  // HANDSHAKING may start and end within one step when the peer is quick.
  const std::vector<int> full{CONNECTING, HANDSHAKING, CONNECTED};
  const std::vector<int> quick{CONNECTING, CONNECTED};
  ASSERT_TRUE(states == full || states == quick) << warnings.All();
  EXPECT_EQ(socket.localAddress.ToString(false), "127.0.0.1");

  const std::string hello = "hello from zvk\n";
  EXPECT_EQ(socket.Send(hello.data(), static_cast<int>(hello.size())), static_cast<int>(hello.size()));
  EXPECT_TRUE(LastServer().WaitForOutput("hello from zvk")) << LastServer().Output();

  ASSERT_TRUE(LastServer().Write("hello from openssl\n"));
  // 19 is the length of the line including its newline: 5 + 1 + 4 + 1 + 7 + 1.
  EXPECT_EQ(ReceiveText(socket, 19), "hello from openssl\n");
  EXPECT_EQ(socket.state, CONNECTED);

  // The server goes away: the socket fails, and a send never raises SIGPIPE.
  LastServer().Stop();
  char buffer[64];
  // TCP may accept a first write after the peer has gone and report the error on a later one, so
  // both directions are tried repeatedly. A raised SIGPIPE would end the whole test binary here,
  // not just fail an expectation.
  ASSERT_TRUE(PumpUntil([&] { return socket.state == FAILED; },
                        [&] {
                          socket.Recv(buffer, sizeof(buffer));
                          socket.Send("x", 1);
                        }));
  socket.Close();
  // FAILED is not the end state: Close still has to be called, and it frees the connection object
  // and resets the error so that the socket starts afresh.
  EXPECT_EQ(socket.state, CLOSED);
  EXPECT_EQ(socket.ssl, nullptr);
  EXPECT_EQ(socket.lastSSLError, 0);
}

// An unpinned service connection is logged at its set-up, once per
// destination: reconnecting to the same server does not repeat it, a
// connection to another server is logged again, and a pinned one never.
TEST_F(SslSocketTest, UnpinnedServiceConnectionIsLoggedOncePerDestination) {
  zvk_testing::ConsoleCapture warnings;
  const int first = StartOpensslServer("selfsigned");
  const int second = StartOpensslServer("selfsigned");
  Material material(ClientSetup());
  struct Step {
    int port;
    bool pinned;
    int logged;  // "not pinned" warnings so far
  };
  // Going back to `first` after `second` checks that all destinations seen are remembered and not
  // just the latest. Each step uses a new socket, so the memory has to outlive the socket.
  const Step steps[] = {
      {first, false, 1}, {first, false, 1}, {second, false, 2}, {first, false, 2}, {second, false, 2},
  };
  for (const Step& step : steps) {
    eSSLSocket socket(material.data);
    ConnectAndHandshake(socket, step.port);
    EXPECT_EQ(socket.state, CONNECTED) << warnings.All();
    socket.Close();
    EXPECT_EQ(warnings.Count("not pinned"), step.logged) << warnings.All();
  }
  // The total of 2 alone could hide two warnings for one server and none for the other, so each
  // port is counted by itself.
  EXPECT_EQ(warnings.Count("Service connection to 127.0.0.1:" + std::to_string(first) + " is not pinned"), 1)
      << warnings.All();
  EXPECT_EQ(warnings.Count("Service connection to 127.0.0.1:" + std::to_string(second) + " is not pinned"), 1)
      << warnings.All();

  // A pinned connection to a new destination is not logged.
  const int third = StartOpensslServer("selfsigned");
  // Set after the key material was created, so this also shows that the setting is consulted when
  // a connection is set up. The two earlier servers still run, which makes the third port a new
  // destination.
  settings::g_sslServicePinSha256.Set(pki_->PinOf("selfsigned"));
  eSSLSocket socket(material.data);
  ConnectAndHandshake(socket, third);
  EXPECT_EQ(socket.state, CONNECTED) << warnings.All();
  socket.Close();
  EXPECT_EQ(warnings.Count("not pinned"), 2) << warnings.All();
}

TEST_F(SslSocketTest, ServicePinIsEnforced) {
  // Our digest of the public key equals the openssl tool's.
  BIO* bio = BIO_new_file(pki_->Cert("selfsigned").c_str(), "r");
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  std::vector<std::string> pins;
  const std::string pin = pki_->PinOf("selfsigned");
  // ParsePins turns the tool's text into the form that PublicKeySha256 returns, so the two can be
  // compared directly. This anchors the cases below: both sides agree on what is hashed.
  ASSERT_TRUE(ParsePins(pin, pins));
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(PublicKeySha256(cert), pins[0]);
  X509_free(cert);

  const int port = StartOpensslServer("selfsigned");
  zvk_testing::ConsoleCapture warnings;
  struct Case {
    const char* label;
    std::string setupPin;
    std::string settingPin;
    int expected;
  };
  const std::string otherPin = pki_->PinOf("other");
  const Case cases[] = {
      {"right pin", pin, "", CONNECTED},
      {"right pin among others, with colons", otherPin + ", " + pin.substr(0, 2) + ":" + pin.substr(2), "", CONNECTED},
      {"pin from the setting", "", pin, CONNECTED},
      {"another key's pin", otherPin, "", FAILED},
      {"setting pin of another key", "", otherPin, FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written in each round, so a pin from the previous case cannot decide this one.
    settings::g_sslServicePinSha256.Set(c.settingPin);
    eSSLSetupInfo setup = ClientSetup();
    setup.pin_sha256 = c.setupPin;
    Material material(setup);
    eSSLSocket socket(material.data);
    ConnectAndHandshake(socket, port);
    EXPECT_EQ(socket.state, c.expected) << warnings.All();
    if (c.expected == FAILED) {
      // A dropped connection would also end in FAILED; the message shows that the trust check was
      // the cause.
      EXPECT_TRUE(warnings.Has("server certificate refused"));
    }
    socket.Close();
    warnings.Clear();
  }

  // A malformed pin refuses the connection instead of skipping the check.
  eSSLSetupInfo setup = ClientSetup();
  setup.pin_sha256 = "not-a-pin";
  Material material(setup);
  eSSLSocket socket(material.data);
  // The pins are parsed while the connection is being set up, so Connect returns false and the
  // socket stays CLOSED. No handshake is begun that would have to fail later.
  EXPECT_FALSE(socket.Connect(eAddress(0x7F000001u, static_cast<uint16_t>(port), false), eAddress(), 0, 0));
  EXPECT_TRUE(warnings.Has("Invalid public key pin"));
  EXPECT_EQ(socket.state, CLOSED);
}

TEST_F(SslSocketTest, ServiceCaFileIsEnforced) {
  const int signedPort = StartOpensslServer("signed");
  const int selfPort = StartOpensslServer("selfsigned");
  // The set-up variant has to come first. The setting stays in force until TearDown, and in the
  // other order it would cover for a set-up CA file that was being ignored.
  for (bool fromSetting : {false, true}) {
    SCOPED_TRACE(fromSetting ? "setting" : "set-up");
    eSSLSetupInfo setup = ClientSetup();
    if (fromSetting) {
      settings::g_sslServiceCAFile.Set(pki_->CaCert());
    } else {
      setup.ca_file = pki_->CaCert();
    }
    Material material(setup);
    eSSLSocket good(material.data);
    ConnectAndHandshake(good, signedPort);
    EXPECT_EQ(good.state, CONNECTED);
    // The same key material with a server whose certificate does not chain to the CA: without a
    // host name the CA file is still binding.
    eSSLSocket bad(material.data);
    ConnectAndHandshake(bad, selfPort);
    EXPECT_EQ(bad.state, FAILED);
  }
}

TEST_F(SslSocketTest, NamedHostIsVerified) {
  zvk_testing::ConsoleCapture warnings;
  const int selfPort = StartOpensslServer("selfsigned");
  const int signedPort = StartOpensslServer("signed");
  // Taken before the next server is started, while this one is still the last. The reference
  // survives the vector's growth because the vector holds pointers.
  ChildProcess& signedServer = LastServer();
  const int otherPort = StartOpensslServer("other");
  struct Case {
    const char* label;
    int port;
    std::string name;
    std::string setupCa;
    std::string settingCa;
    int expected;
    const char* reason;
  };
  // The reasons are fragments of OpenSSL's verification messages, so a case counts as refused only
  // for the cause it is about. A self-signed certificate stays refused with a CA given, because it
  // does not chain to that CA.
  const Case cases[] = {
      {"self-signed, no CA", selfPort, "localhost", "", "", FAILED, "self-signed"},
      {"self-signed, CA given", selfPort, "localhost", pki_->CaCert(), "", FAILED, "self-signed"},
      {"CA-signed, CA unknown", signedPort, "localhost", "", "", FAILED, "unable to get local issuer"},
      {"CA-signed, right name", signedPort, "localhost", pki_->CaCert(), "", CONNECTED, nullptr},
      {"CA-signed, CA from the setting", signedPort, "localhost", "", pki_->CaCert(), CONNECTED, nullptr},
      {"CA-signed, IP literal in the SAN", signedPort, "127.0.0.1", pki_->CaCert(), "", CONNECTED, nullptr},
      {"CA-signed, wrong name", signedPort, "wrong.example", pki_->CaCert(), "", FAILED, "mismatch"},
      {"CA-signed for another name", otherPort, "localhost", pki_->CaCert(), "", FAILED, "mismatch"},
      {"a service CA does not stand in", signedPort, "wrong.example", "", "", FAILED, "local issuer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    settings::g_sslCAFile.Set(c.settingCa);
    settings::g_sslServiceCAFile.Set(pki_->CaCert());  // never used for named hosts
    eSSLSetupInfo setup = ClientSetup(c.name);
    setup.ca_file = c.setupCa;
    Material material(setup);
    eSSLSocket socket(material.data);
    ConnectAndHandshake(socket, c.port);
    EXPECT_EQ(socket.state, c.expected) << warnings.All();
    if (c.reason != nullptr) {
      EXPECT_TRUE(warnings.Has(c.reason)) << warnings.All();
    }
    socket.Close();
    warnings.Clear();
  }
  // The name went out as SNI.
  EXPECT_NE(signedServer.Output().find("Hostname in TLS extension: \"localhost\""), std::string::npos)
      << signedServer.Output();

  // A name given to the socket overrides the set-up's.
  Material material(ClientSetup("wrong.example"));
  // With the set-up's "wrong.example" this server would be refused for a mismatch, so CONNECTED
  // can only come from the name set on the socket.
  eSSLSocket socket(material.data);
  socket.SetServerName("localhost");
  settings::g_sslCAFile.Set(pki_->CaCert());
  ConnectAndHandshake(socket, signedPort);
  EXPECT_EQ(socket.state, CONNECTED);
}

// Our server end with an openssl s_client peer.
class SslServerTest : public SslSocketTest {
 protected:
  void SetUp() override { ASSERT_TRUE(listener_.Listen(eAddress("127.0.0.1:0"), 4)); }

  // Starts s_client against the listener with `extra` options.
  ChildProcess& StartClient(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"openssl", "s_client", "-connect",
                                     "127.0.0.1:" + std::to_string(listener_.address.HostPort())};
    args.insert(args.end(), extra.begin(), extra.end());
    clients_.push_back(std::make_unique<ChildProcess>());
    EXPECT_TRUE(clients_.back()->Start(args, pki_->Dir() + "/s_client_" + std::to_string(clients_.size()) + ".out"));
    return *clients_.back();
  }

  // Accepts one connection into `socket` and drives its handshake; returns
  // the states it went through. A peer refused at once leaves FAILED.
  std::vector<int> AcceptAndHandshake(eSSLSocket& socket) {
    std::vector<int> states;
    eSocketHandle handle = kInvalidSocket;
    eAddress peer;
    // Accept is polled because the client process first has to start. When no connection arrives
    // the list stays empty, and the socket is left as it was.
    PumpUntil([&] { return handle != kInvalidSocket; }, [&] { listener_.Accept(10000, handle, peer); });
    if (handle == kInvalidSocket) return states;
    socket.Attach(handle, peer, 0, 0);
    DriveHandshake(socket, states);
    return states;
  }

  void TearDown() override {
    for (auto& client : clients_) client->Stop();
    // The base class version is hidden by this override and has to be called explicitly, or the
    // settings would leak into later tests.
    SslSocketTest::TearDown();
  }

  eTCPListenSocket listener_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;

  // Both ends ours, driven from one thread: a server with the self-signed
  // certificate (strong ciphers) and a client that trusts it.
  struct OwnPair {
    OwnPair()
        : serverMaterial(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("selfsigned"), true, "",
                                       kSSLMethodTLS, true)),
          clientMaterial(TrustingClient()),
          client(clientMaterial.data),
          server(serverMaterial.data) {}
    static eSSLSetupInfo TrustingClient() {
      eSSLSetupInfo setup = ClientSetup("localhost");
      // A self-signed certificate is its own issuer, so it can serve as the CA file. The name
      // check still applies and passes because the certificate lists localhost.
      setup.ca_file = pki_->Cert("selfsigned");  // trust the server's own certificate
      setup.strong_ciphers_only = true;
      return setup;
    }
    // The client connects and the server accepts; both are then handshaking.
    void Connect(eTCPListenSocket& listener) {
      // A failed ASSERT returns from this function alone, which is why callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_NE(serverMaterial.data, nullptr);
      ASSERT_NE(clientMaterial.data, nullptr);
      ASSERT_TRUE(client.Connect(listener.address, eAddress(), 0, 0));
      bool accepted = false;
      ASSERT_TRUE(PumpUntil([&] { return accepted; },
                            [&] {
                              // Finishes the TCP connect and lets the client start its handshake.
                              // It cannot complete inside this loop, as the server has not been
                              // driven yet.
                              client.UpdateConnect();
                              accepted = listener.AcceptInto(1000, server);
                            }));
    }
    // Declared before the sockets because members are built in this order and the sockets'
    // constructors need the key material. Destruction runs backwards, so the sockets go first.
    Material serverMaterial;
    Material clientMaterial;
    eSSLSocket client;
    eSSLSocket server;
  };
};

TEST_F(SslServerTest, OpensslClientTalksToOurServer) {
  Material material(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("selfsigned"), true, "", kSSLMethodTLS,
                                  false));
  ASSERT_NE(material.data, nullptr);
  // With -verify_return_error the tool gives up on a bad certificate instead of carrying on, so a
  // completed handshake proves that ours passed both the chain and the name check.
  ChildProcess& client = StartClient({"-CAfile", pki_->Cert("selfsigned"), "-verify_return_error", "-verify_hostname",
                                      "localhost", "-servername", "localhost"});
  eSSLSocket socket(material.data);
  const std::vector<int> states = AcceptAndHandshake(socket);
  // CONNECTING does not appear because the TCP connection already stands when it is attached.
  // HANDSHAKING is recorded before the first step, so no shorter sequence is possible here.
  ASSERT_EQ(states, (std::vector<int>{HANDSHAKING, CONNECTED})) << client.Output();
  EXPECT_TRUE(socket.isServer);

  ASSERT_TRUE(client.Write("ping from s_client\n"));
  EXPECT_EQ(ReceiveText(socket, 19), "ping from s_client\n");
  const std::string pong = "pong from zvk\n";
  EXPECT_EQ(socket.Send(pong.data(), static_cast<int>(pong.size())), static_cast<int>(pong.size()));
  EXPECT_TRUE(client.WaitForOutput("pong from zvk")) << client.Output();
  EXPECT_NE(client.Output().find("Verify return code: 0 (ok)"), std::string::npos) << client.Output();

  // s_client ends when its input ends; our end then sees the close.
  client.CloseInput();
  char buffer[16];
  // The peer's orderly close is reported as FAILED too; there is no separate state for it, and it
  // shows once Recv has read up to it.
  ASSERT_TRUE(PumpUntil([&] { return socket.state == FAILED; }, [&] { socket.Recv(buffer, sizeof(buffer)); }));
  socket.Close();
}

TEST_F(SslServerTest, StrongCiphersRefuseOldVersionsAndPickTheSuite) {
  Material material(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("selfsigned"), true, "", kSSLMethodTLS,
                                  true));
  ASSERT_NE(material.data, nullptr);
  struct Case {
    std::vector<std::string> options;
    bool connects;
    const char* cipher;
  };
  // Strong mode admits the AES-256 suites at TLS 1.2, so a client that offers just AES-128 shares
  // no suite with the server and fails. ECDSA in the names follows from the certificate's key. TLS
  // 1.3 suite names do not mention the key type.
  const Case cases[] = {
      {{"-tls1_2"}, true, "ECDHE-ECDSA-AES256-GCM-SHA384"},
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA384"}, true, "ECDHE-ECDSA-AES256-SHA384"},
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, false, nullptr},
      {{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, false, nullptr},
      {{"-tls1"}, false, nullptr},
      {{"-tls1_3"}, true, "TLS_AES_256_GCM_SHA384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + (c.options.size() > 2 ? " " + c.options[2] : std::string()));
    ChildProcess& client = StartClient(c.options);
    eSSLSocket socket(material.data);
    AcceptAndHandshake(socket);
    EXPECT_EQ(socket.state, c.connects ? CONNECTED : FAILED) << client.Output();
    if (c.connects) {
      EXPECT_TRUE(client.WaitForOutput(std::string("Cipher is ") + c.cipher)) << client.Output();
    }
    client.Stop();
    socket.Close();
  }
}

TEST_F(SslServerTest, RsaCertificateWorksOutsideStrongMode) {
  // Key material can be created from a private key alone; a missing certificate is not an error
  // until a server connection needs one, as ServerWithoutCertificateCannotAttach shows.
  Material material(eSSLSetupInfo(true, SSL_KEY_SOURCE_FILE, pki_->Key("rsa"), false, "", kSSLMethodTLS, false));
  ASSERT_NE(material.data, nullptr);  // key only from the file
  Material withCert(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("rsa"), true, "", kSSLMethodTLS, false));
  ASSERT_NE(withCert.data, nullptr);
  // Held to TLS 1.2 because there the suite's name shows the certificate's key type; a TLS 1.3
  // name would not reveal that RSA was used.
  ChildProcess& client = StartClient({"-tls1_2"});
  eSSLSocket socket(withCert.data);
  AcceptAndHandshake(socket);
  EXPECT_EQ(socket.state, CONNECTED);
  EXPECT_TRUE(client.WaitForOutput("Cipher is ECDHE-RSA")) << client.Output();
}

// Both ends are ours, driven from one thread.
TEST_F(SslServerTest, OwnClientAndServerExchangeData) {
  OwnPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect(listener_));
  eSSLSocket& client = pair.client;
  eSSLSocket& server = pair.server;
  EXPECT_EQ(server.state, HANDSHAKING);
  EXPECT_TRUE(server.IsConnected());
  // No application data during the handshake, and the state stays.
  EXPECT_EQ(server.Send("early", 5), 0);
  EXPECT_EQ(server.state, HANDSHAKING);
  server.UpdateWritable();
  EXPECT_FALSE(server.writable.load());

  // The client is driven by UpdateConnect, the server by Recv alone.
  char buffer[64 * 1024];
  // The wait is on OpenSSL's own flag for the server, since Recv may finish the handshake while
  // the socket's state still lags. The UpdateConnect that follows settles the state.
  ASSERT_TRUE(PumpUntil([&] { return client.state == CONNECTED && SSL_is_init_finished(server.ssl); },
                        [&] {
                          client.UpdateConnect();
                          server.Recv(buffer, sizeof(buffer));
                        }));
  server.UpdateConnect();
  EXPECT_EQ(server.state, CONNECTED);

  // 1048593 bytes: far more than one TLS record, and the odd 17 leave a short piece at the end.
  std::string payload(1024 * 1024 + 17, '\0');
  // i * 7 repeats after 256 bytes, so i >> 11 shifts the pattern by one every 2048 bytes and makes
  // swapped or lost blocks visible. Byte 0 is 0, while byte 2048 is 1 (14336 + 1, modulo 256).
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + (i >> 11));
  std::string received;
  size_t sent = 0;
  ASSERT_TRUE(PumpUntil([&] { return received.size() == payload.size() || client.state == FAILED; },
                        [&] {
                          if (sent < payload.size()) {
                            // Send may take part of the data or none when the connection is full,
                            // so the offset moves by what was accepted and the rest is offered
                            // again.
                            sent += client.Send(payload.data() + sent, static_cast<int>(payload.size() - sent));
                          }
                          int n;
                          while ((n = server.Recv(buffer, sizeof(buffer))) > 0) received.append(buffer, n);
                        }));
  // Compared as a bool so that a failure does not print a megabyte of text.
  EXPECT_TRUE(received == payload);

  // A clean close of one end is the other's FAILED state.
  server.Close();
  ASSERT_TRUE(PumpUntil([&] { return client.state == FAILED; }, [&] { client.Recv(buffer, sizeof(buffer)); }));
}

// The client's first record can arrive with its last handshake message;
// the server's handshake step then reads both at once, and the socket never
// reports the record again: it must count as pending data.
TEST_F(SslServerTest, DataThatCameWithTheHandshakeIsPending) {
  OwnPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect(listener_));
  eSSLSocket& client = pair.client;
  eSSLSocket& server = pair.server;
  // The client finishes first; the server has not yet read its last message.
  ASSERT_TRUE(PumpUntil([&] { return client.state == CONNECTED || client.state == FAILED; },
                        [&] {
                          client.UpdateConnect();
                          // The server is stepped only while the client is unfinished. As soon as
                          // the client is CONNECTED the server is left alone, with the client's
                          // last message still unread and its own state at HANDSHAKING.
                          if (client.state != CONNECTED) server.UpdateConnect();
                        }));
  ASSERT_EQ(client.state, CONNECTED);
  ASSERT_EQ(server.state, HANDSHAKING);
  const std::string words = "first words";
  // This record follows the last handshake message in the same byte stream, so the server's next
  // read can pick up both.
  ASSERT_EQ(client.Send(words.data(), static_cast<int>(words.size())), static_cast<int>(words.size()));
  ASSERT_TRUE(PumpUntil([&] { return server.state == CONNECTED || server.state == FAILED; },
                        [&] { server.UpdateConnect(); }));
  ASSERT_EQ(server.state, CONNECTED);
  pollfd entry{server.handle, POLLIN, 0};
  // A result of 0 after 50 ms means that nothing is left on the handle, so polling would not wake
  // the reader and HasPendingData has to report the record. If the handle is readable, ordinary
  // polling would deliver the data and there is nothing to check.
  if (::poll(&entry, 1, 50) == 0) {
    // Everything the client sent is in the server's buffer already.
    EXPECT_TRUE(server.HasPendingData());
  }
  EXPECT_EQ(ReceiveText(server, words.size()), words);
  EXPECT_FALSE(server.HasPendingData());
}

TEST_F(SslServerTest, ServerWithoutCertificateCannotAttach) {
  zvk_testing::ConsoleCapture warnings;
  Material material(ClientSetup());
  // A bare TCP client is enough: the server is expected to refuse during set-up, before a single
  // TLS message is exchanged.
  eTCPSocket plainClient;
  ASSERT_TRUE(plainClient.Connect(listener_.address, eAddress(), 0, 0));
  eSSLSocket socket(material.data);
  bool tried = false;
  PumpUntil([&] { return tried; },
            [&] {
              eSocketHandle handle;
              eAddress peer;
              if (listener_.Accept(10000, handle, peer)) {
                // The client set-up carries a key but no certificate, and the server role cannot
                // be set up without one, so Attach returns false at once.
                EXPECT_FALSE(socket.Attach(handle, peer, 0, 0));
                tried = true;
              }
            });
  EXPECT_TRUE(warnings.Has("[SSLSocket] Can't find server certificate"));
  socket.Close();
}

TEST(SslThreadHooksTest, OpensslStateIsFreedWhenThreadsStop) {
  // The hooks were already registered by a static initialiser, so this repeated call checks that
  // registering again is harmless and still reports success.
  EXPECT_TRUE(RegisterSSLThreadHooks());
  EXPECT_GE(eAppHooks::Threads().Matching("threads").size(), 1u);
  EXPECT_GE(eAppHooks::App().Matching("app").size(), 1u);
  // A worker that used OpenSSL runs the "threads" stop hooks as it ends.
  std::thread worker([] {
    eSSLSetupInfo setup;
    EXPECT_EQ(CreateSSLCryptData(setup), nullptr);
    // Puts an error in this thread's queue so that there is state to free. The check below
    // confirms it is there, and the empty queue after StopThreads shows that the hook has released
    // it.
    ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    EXPECT_NE(ERR_peek_error(), 0u);
    eAppHooks::StopThreads("threads");
    EXPECT_EQ(ERR_peek_error(), 0u);
  });
  worker.join();
}

}  // namespace
}  // namespace xNet
