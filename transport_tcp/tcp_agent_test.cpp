// Agents: the TLS set-up of clients and servers, and the address list of a
// client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvk_net/ssl_certificate.h"
#include "transport_tcp/internal/tcp_agent.h"

namespace {

// A client whose connection methods do nothing, so that only the set-up and address code of the
// base runs. It counts OpenAddresses calls before forwarding them, so refused calls count too.
class TestClient : public xTCP::eAgentClient {
 public:
  TestClient() : xTCP::eAgentClient("CLIENT", 1, nullptr) {}
  void Close() override {}
  void Disconnect() override {}
  bool IsIdle() override { return true; }
  bool OpenAddresses(const eStrings& addresses, const std::string& local, const xNet::eSSLSetupInfo& setup,
                     int sendSize, int recvSize) override {
    ++open_addresses_calls;
    return xTCP::eAgentClient::OpenAddresses(addresses, local, setup, sendSize, recvSize);
  }
  int open_addresses_calls = 0;
};

class TestServer : public xTCP::eAgentServer {
 public:
  TestServer() : xTCP::eAgentServer("SERVER", 2, nullptr) {}
  void Close() override {}
  void Disconnect() override {}
  bool IsIdle() override { return true; }
};

std::string KeyAndCertificate() {
  // The static makes the key pair once per process: every caller gets the same text, and the
  // generation cost is paid once.
  static const std::string pem = [] {
    std::string out;
    EXPECT_TRUE(xNet::eSSLCertificateGenerator::Generate(1, out, "", 2, "US", "zvk agent test"));
    return out;
  }();
  return pem;
}

// Only the private key of the generated text.
std::string KeyOnly() {
  const std::string all = KeyAndCertificate();
  const size_t end = all.find("-----END PRIVATE KEY-----");
  // The end marker is 25 characters long, so the cut falls right after it and the newline closes
  // the block again. This relies on the key standing before the certificate in the text; a
  // certificate in front would stay in the result.
  return end == std::string::npos ? all : all.substr(0, end + 25) + "\n";
}

xNet::eSSLSetupInfo Tls(const std::string& pem, bool needCertificate) {
  return xNet::eSSLSetupInfo(true, xNet::SSL_KEY_SOURCE_TEXT, pem, needCertificate, "", xNet::kSSLMethodTLS, false);
}

TEST(AgentTest, TlsSetupOfClientsAndServers) {
  {
    TestClient client;
    // With TLS off the set-up succeeds without crypt data, yet both buffer sizes must still be
    // stored.
    EXPECT_TRUE(client.SetupTLS(xNet::eSSLSetupInfo(), 100, 200));
    EXPECT_EQ(client.GetSSLCryptData(), nullptr);
    EXPECT_EQ(client.GetSendSize(), 100);
    EXPECT_EQ(client.GetRecvSize(), 200);
  }
  // A key without a certificate: enough for a client, not for a server.
  {
    TestClient client;
    EXPECT_TRUE(client.SetupTLS(Tls(KeyOnly(), false), 0, 0));
    ASSERT_NE(client.GetSSLCryptData(), nullptr);
    EXPECT_EQ(client.GetSSLCryptData()->certificate, nullptr);
    TestServer server;
    EXPECT_FALSE(server.SetupTLS(Tls(KeyOnly(), false), 0, 0));
    // The same refusal seen through Open, which returns before it stores the listen address, so
    // the address below is still empty.
    EXPECT_FALSE(server.Open("127.0.0.1:0", Tls(KeyOnly(), false), 0, 0));
    EXPECT_EQ(server.GetListenAddress(), "");
  }
  {
    TestServer server;
    EXPECT_TRUE(server.Open("127.0.0.1:3001", Tls(KeyAndCertificate(), true), 0, 0));
    ASSERT_NE(server.GetSSLCryptData(), nullptr);
    EXPECT_NE(server.GetSSLCryptData()->certificate, nullptr);
    EXPECT_EQ(server.GetListenAddress(), "127.0.0.1:3001");
  }
  // Key material that cannot be loaded fails both.
  {
    TestClient client;
    EXPECT_FALSE(client.SetupTLS(Tls("not a key", false), 0, 0));
    EXPECT_EQ(client.GetSSLCryptData(), nullptr);
  }
}

TEST(AgentTest, OpenKeepsTheAddressListThroughTheVirtualTable) {
  TestClient client;
  // An empty list is refused before TLS is looked at; the next call has an address but fails in
  // SetupTLS, before the list is stored.
  EXPECT_FALSE(client.OpenAddresses(eStrings(), "", xNet::eSSLSetupInfo(), 0, 0));
  EXPECT_FALSE(client.OpenAddresses(eStrings{"a:1"}, "", Tls("not a key", false), 0, 0));
  EXPECT_TRUE(client.GetAddresses().empty());

  EXPECT_TRUE(client.Open("10.0.0.1:3001", "10.0.0.2:0", xNet::eSSLSetupInfo(), 0, 0));
  // Two direct calls plus the one made by Open, which wraps its single address in a list and calls
  // the virtual OpenAddresses. A count of 2 would mean that Open bypassed the override.
  EXPECT_EQ(client.open_addresses_calls, 3);
  EXPECT_EQ(client.GetAddresses(), (eStrings{"10.0.0.1:3001"}));
  EXPECT_EQ(client.GetCurrentAddress(), "10.0.0.1:3001");
  EXPECT_EQ(client.GetLocalAddress(), "10.0.0.2:0");

  client.ClearAddresses();
  EXPECT_TRUE(client.GetAddresses().empty());
  EXPECT_EQ(client.GetCurrentAddress(), "");
  EXPECT_EQ(client.GetLocalAddress(), "");
}

TEST(AgentTest, NextAddressWalksTheListAndReportsAFullPass) {
  TestClient client;
  client.SetAddressList(eStrings{"a", "b", "c"});
  std::vector<std::pair<std::string, bool>> walk;
  for (int i = 0; i < 4; ++i) {
    const bool pass = client.NextAddress();
    walk.emplace_back(client.GetCurrentAddress(), pass);
  }
  // From a at index 0 the steps reach 1, 2, 0 and 1; only the third wraps, so only it reports a
  // full pass.
  EXPECT_EQ(walk, (std::vector<std::pair<std::string, bool>>{{"b", false}, {"c", false}, {"a", true}, {"b", false}}));

  // Equal entries are still separate steps of a pass.
  client.SetAddressList(eStrings{"a", "a", "b"});
  // Moves from index 0 to 1, where the text is the same. Looking the position up by text alone
  // would find index 0 each time and never get to b.
  EXPECT_FALSE(client.NextAddress());
  EXPECT_EQ(client.GetCurrentAddress(), "a");
  EXPECT_FALSE(client.NextAddress());
  EXPECT_EQ(client.GetCurrentAddress(), "b");
  EXPECT_TRUE(client.NextAddress());

  // A list with one entry completes a pass at every step.
  client.SetAddressList(eStrings{"only"});
  // Index 0 plus 1 is not below the size of 1, so the step wraps to 0 at once.
  EXPECT_TRUE(client.NextAddress());
  EXPECT_EQ(client.GetCurrentAddress(), "only");

  // A current address that left the list starts over at the first entry.
  client.SetAddressList(eStrings{"x", "y"});
  // Moves to y at index 1, so that the p expected below shows SetAddressList going back to the
  // first entry.
  client.NextAddress();
  client.SetAddressList(eStrings{"p", "q"});
  EXPECT_EQ(client.GetCurrentAddress(), "p");
  client.ClearAddresses();
  // With no addresses a step still reports a full pass, and the current address stays empty.
  EXPECT_TRUE(client.NextAddress());
  EXPECT_EQ(client.GetCurrentAddress(), "");
}

}  // namespace
