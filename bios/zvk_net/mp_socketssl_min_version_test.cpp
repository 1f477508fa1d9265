// Every TLS connection needs TLS 1.2 or later, whatever the set-up's mode
// and whatever the system's OpenSSL configuration allows. This test binary
// runs under a system configuration that allows everything down to TLS 1.0
// at security level 0 (as a weakened or old system may have), so that
// nothing but the socket's own minimum stands between a peer and TLS 1.1.
#include <openssl/ssl.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvk_net/mp_socketssl.h"
#include "zvk_net/internal/ssl_test_support.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace xNet {
namespace {

using testing_support::PumpUntil;
using zvk_testing::ChildProcess;

// Installs the weak system configuration before anything uses OpenSSL; the
// openssl tools that the tests start inherit it too.
class WeakSystemConfig : public ::testing::Environment {
 public:
  // Runs before the first suite's SetUpTestSuite, so the file and the variable are in place before
  // a key is made or a tool is started. OpenSSL loads its configuration when it initialises; a
  // variable set after that would leave this process on its old defaults.
  void SetUp() override {
    const std::string path = dir_.Path("openssl.cnf");
    ASSERT_TRUE(zvk_testing::WriteFile(path,
                                       "openssl_conf = openssl_init\n"
                                       "[openssl_init]\n"
                                       "ssl_conf = ssl_sect\n"
                                       "[ssl_sect]\n"
                                       "system_default = system_default_sect\n"
                                       "[system_default_sect]\n"
                                       "MinProtocol = TLSv1\n"
                                       "CipherString = DEFAULT@SECLEVEL=0\n"));
    // The last argument, 1, replaces a value inherited from the shell. setenv copies the string,
    // so the local path may go out of scope.
    setenv("OPENSSL_CONF", path.c_str(), 1);
  }

 private:
  zvk_testing::TempDir dir_;
};

::testing::Environment* const g_weak_config = ::testing::AddGlobalTestEnvironment(new WeakSystemConfig);

// AdoptRef takes over the reference that CreateSSLCryptData returns, so nothing here releases it
// by hand. When creation fails, `data` is null, and the tests check for that before they build a
// socket on it.
struct Material {
  explicit Material(const eSSLSetupInfo& setup) : held(AdoptRef(CreateSSLCryptData(setup))) {}
  eReferencedHolder<eSSLCryptData> held;
  // Has to stay below `held`: members are initialised in declaration order, and this one reads
  // `held`.
  eSSLCryptData* const data = held.get();
};

// Drives the handshake until the socket is CONNECTED or FAILED.
int Handshake(eSSLSocket& socket) {
  // The result of the pumping is not used. If it ends without either state, the returned state
  // maps to "other" in StateName and the caller's comparison fails.
  PumpUntil([&] { return socket.state == CONNECTED || socket.state == FAILED; },
            [&] { socket.UpdateConnect(); });
  return socket.state;
}

const char* StateName(int state) {
  return state == CONNECTED ? "CONNECTED" : state == FAILED ? "FAILED" : "other";
}

// The options that make the openssl tool speak one protocol version.
std::vector<std::string> VersionOptions(const std::string& version) {
  // The older versions need level 0 on the tool's side as well, because OpenSSL 3 refuses them at
  // level 1 and above. Without it the tool could be the one to refuse and the test would prove
  // nothing about the socket. For example "tls1_1" gives -tls1_1 -cipher DEFAULT@SECLEVEL=0.
  if (version == "tls1_2") return {"-tls1_2"};
  return {"-" + version, "-cipher", "DEFAULT@SECLEVEL=0"};
}

class SslMinVersionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testing_support::Pki();
    pki_->MakeKey("client");
    pki_->MakeSelfSigned("ec", "localhost", "DNS:localhost,IP:127.0.0.1");
    pki_->MakeRsaKey("rsa");
    pki_->MakeSelfSigned("rsa", "localhost", "DNS:localhost");
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    // The precondition: this process runs under the weak configuration.
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    ASSERT_NE(context, nullptr);
    // A new context takes its level from the system_default section, so 0 shows that the file was
    // read. Otherwise the TLS 1.1 and 1.0 cases could pass thanks to stricter library defaults.
    const int level = SSL_CTX_get_security_level(context);
    // Freed before the assertion, which returns from SetUp when it fails.
    SSL_CTX_free(context);
    ASSERT_EQ(level, 0) << "the weak system configuration was not loaded";
  }
  void TearDown() override {
    for (auto& process : processes_) process->Stop();
  }

  ChildProcess& Start(std::vector<std::string> args) {
    // Each process is a heap object of its own, so references handed out earlier stay valid when
    // the vector grows. The size after the push numbers the output files from 1 within a test.
    processes_.push_back(std::make_unique<ChildProcess>());
    ChildProcess& process = *processes_.back();
    EXPECT_TRUE(process.Start(args, pki_->Dir() + "/tool_" + std::to_string(processes_.size()) + ".out"));
    return process;
  }

  // A tool that listens: started on a free port (retried when the port was
  // taken meanwhile); the port is in server_port_.
  ChildProcess& StartServer(const std::function<std::vector<std::string>(int)>& args_for) {
    processes_.push_back(std::make_unique<ChildProcess>());
    ChildProcess& process = *processes_.back();
    // The callback builds the command line for the port being tried, so a retry gets fresh
    // arguments. "ACCEPT" is what s_server prints once it is listening.
    server_port_ = process.StartOnFreePort(
        args_for, pki_->Dir() + "/tool_" + std::to_string(processes_.size()) + ".out", "ACCEPT");
    return process;
  }

  static testing_support::Pki* pki_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  int server_port_ = -1;
};

testing_support::Pki* SslMinVersionTest::pki_ = nullptr;

TEST_F(SslMinVersionTest, ClientsRefuseServersBelowTls12InEveryMode) {
  struct Mode {
    const char* label;
    eSSLSetupInfo setup;
  };
  eSSLSetupInfo named(true, SSL_KEY_SOURCE_TEXT, pki_->KeyText("client"), false, "", kSSLMethodTLS, false,
                      "localhost");
  // The host name turns on the chain and name checks, so the server's self-signed certificate is
  // given as its own CA. Without it the TLS 1.2 case would fail on trust. It is set on the object
  // here, ahead of the array that copies it.
  named.ca_file = pki_->Cert("ec");
  const Mode modes[] = {
      {"service", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyText("client"), false, "", kSSLMethodTLS,
                                false)},
      {"named host", named},
      {"strong ciphers", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyText("client"), false, "",
                                       kSSLMethodTLS, true)},
  };
  for (const Mode& mode : modes) {
    Material material(mode.setup);
    ASSERT_NE(material.data, nullptr) << mode.label;
    // tls1_2 is the control: it shows that this set-up, certificate and server can connect, so a
    // FAILED for the other two comes down to the version.
    for (const char* version : {"tls1_2", "tls1_1", "tls1"}) {
      SCOPED_TRACE(std::string(mode.label) + " against " + version);
      ChildProcess& server = StartServer([&](int free_port) {
        std::vector<std::string> args = {"openssl", "s_server", "-accept",
                                         "127.0.0.1:" + std::to_string(free_port), "-cert",
                                         pki_->Cert("ec"), "-key", pki_->Key("ec")};
        for (const std::string& option : VersionOptions(version)) args.push_back(option);
        return args;
      });
      const int port = server_port_;
      ASSERT_GT(port, 0) << server.Output();
      eSSLSocket socket(material.data);
      ASSERT_TRUE(socket.Connect(eAddress(0x7F000001u, static_cast<uint16_t>(port), false), eAddress(), 0, 0));
      const int expected = std::string(version) == "tls1_2" ? CONNECTED : FAILED;
      EXPECT_STREQ(StateName(Handshake(socket)), StateName(expected)) << server.Output();
      socket.Close();
      server.Stop();
    }
  }
}

TEST_F(SslMinVersionTest, ServersRefuseClientsBelowTls12InEveryMode) {
  struct Mode {
    const char* label;
    eSSLSetupInfo setup;
  };
  const Mode modes[] = {
      {"EC certificate", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("ec"), true, "", kSSLMethodTLS,
                                       false)},
      {"RSA certificate", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("rsa"), true, "",
                                        kSSLMethodTLS, false)},
      {"strong ciphers", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pki_->KeyAndCert("ec"), true, "", kSSLMethodTLS,
                                       true)},
  };
  for (const Mode& mode : modes) {
    Material material(mode.setup);
    ASSERT_NE(material.data, nullptr) << mode.label;
    for (const char* version : {"tls1_2", "tls1_1", "tls1"}) {
      SCOPED_TRACE(std::string(mode.label) + " with " + version);
      // A new listener per case means that a connection left over from one client cannot be
      // accepted as the next one. Port 0 lets the system choose, and `address` then holds the real
      // port for the client's command line.
      eTCPListenSocket listener;
      ASSERT_TRUE(listener.Listen(eAddress("127.0.0.1:0"), 4));
      std::vector<std::string> args = {"openssl", "s_client", "-connect",
                                       "127.0.0.1:" + std::to_string(listener.address.HostPort())};
      for (const std::string& option : VersionOptions(version)) args.push_back(option);
      ChildProcess& client = Start(args);
      eSocketHandle handle = kInvalidSocket;
      eAddress peer;
      // The client process needs time to start and connect, so Accept is repeated until it has
      // filled in a handle.
      ASSERT_TRUE(PumpUntil([&] { return handle != kInvalidSocket; },
                            [&] { listener.Accept(10000, handle, peer); }));
      eSSLSocket socket(material.data);
      socket.Attach(handle, peer, 0, 0);
      const int expected = std::string(version) == "tls1_2" ? CONNECTED : FAILED;
      EXPECT_STREQ(StateName(Handshake(socket)), StateName(expected)) << client.Output();
      socket.Close();
      client.Stop();
    }
  }
}

}  // namespace
}  // namespace xNet
