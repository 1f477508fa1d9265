// Tests of the TCP stream and listening sockets over real loopback sockets.
#include "zvk_net/mp_sockettcp.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "zvk_net/net_settings.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/set.h"

namespace xNet {
namespace {

using zvk_testing::PumpUntil;

int GetIntOption(int handle, int level, int name) {
  int value = -1;
  socklen_t size = sizeof(value);
  EXPECT_EQ(getsockopt(handle, level, name, &value, &size), 0);
  return value;
}

// A listening socket on an ephemeral loopback port.
class TcpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.Listen(eAddress("127.0.0.1:0"), 8)) << listener_.lastError;
    ASSERT_NE(listener_.address.HostPort(), 0);
    ASSERT_EQ(listener_.address.ToString(false), "127.0.0.1");
  }

  // Connects `client` to the listener and accepts into `server`.
  void ConnectPair(eTCPSocket& client, eTCPSocket& server, int sendSize = 0, int recvSize = 0) {
    ASSERT_TRUE(client.Connect(listener_.address, eAddress(), sendSize, recvSize));
    EXPECT_EQ(client.state, CONNECTING);
    bool accepted = false;
    ASSERT_TRUE(PumpUntil([&] { return accepted && client.state != CONNECTING; },
                          [&] {
                            if (!accepted) accepted = listener_.AcceptInto(1000, server);
                            client.UpdateConnect();
                          }));
    ASSERT_EQ(client.state, CONNECTED);
    ASSERT_EQ(server.state, CONNECTED);
  }

  eTCPListenSocket listener_;
};

// Moves `data` from one socket to the other through Send/Recv steps.
std::string Transfer(eTCPSocket& from, eTCPSocket& to, const std::string& data) {
  std::string received;
  size_t sent = 0;
  std::vector<char> buffer(64 * 1024);
  PumpUntil([&] { return received.size() == data.size() || from.state == FAILED || to.state == FAILED; },
            [&] {
              if (sent < data.size()) sent += from.Send(data.data() + sent, static_cast<int>(data.size() - sent));
              int n;
              while ((n = to.Recv(buffer.data(), static_cast<int>(buffer.size()))) > 0) received.append(buffer.data(), n);
            });
  return received;
}

TEST_F(TcpSocketTest, ConnectAcceptAndExchangeBothWays) {
  eTCPSocket client;
  eTCPSocket server;
  ConnectPair(client, server);

  EXPECT_FALSE(client.isServer);
  EXPECT_TRUE(server.isServer);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.remoteAddress, listener_.address);
  // Each end's local address is the other's remote address.
  EXPECT_EQ(client.localAddress, server.remoteAddress);
  EXPECT_EQ(server.localAddress, listener_.address);

  // Large enough to need many partial sends and would-block steps.
  std::string payload(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) ^ (i >> 9));
  EXPECT_EQ(Transfer(client, server, payload), payload);
  EXPECT_EQ(Transfer(server, client, "reply"), "reply");
  EXPECT_EQ(client.state, CONNECTED);
  EXPECT_EQ(server.state, CONNECTED);

  client.UpdateWritable();
  EXPECT_TRUE(client.writable.load());
  server.UpdateReadable();
  EXPECT_FALSE(server.readable.load());
  // A receive that would block is not an error.
  char byte;
  EXPECT_EQ(server.Recv(&byte, 1), 0);
  EXPECT_EQ(server.state, CONNECTED);

  client.Close();
  EXPECT_EQ(client.state, CLOSED);
  EXPECT_EQ(client.handle, kInvalidSocket);
  EXPECT_EQ(client.lastError, 0);
}

TEST_F(TcpSocketTest, PeerCloseIsSeenAndSendNeverRaisesSigpipe) {
  eTCPSocket client;
  eTCPSocket server;
  ConnectPair(client, server);
  server.Close();

  char buffer[16];
  ASSERT_TRUE(PumpUntil([&] { return client.state == FAILED; }, [&] { client.Recv(buffer, sizeof(buffer)); }));
  EXPECT_FALSE(client.IsConnected());

  // Writing to a peer that has gone: EPIPE or ECONNRESET, state FAILED, and the
  // process is still here (no SIGPIPE).
  eTCPSocket writer;
  eTCPSocket gone;
  ConnectPair(writer, gone);
  gone.Close();
  std::string block(64 * 1024, 'x');
  ASSERT_TRUE(PumpUntil([&] { return writer.state == FAILED; },
                        [&] { writer.Send(block.data(), static_cast<int>(block.size())); }));
  EXPECT_TRUE(writer.lastError == EPIPE || writer.lastError == ECONNRESET) << writer.lastError;
}

TEST_F(TcpSocketTest, OptionsAreVisibleToTheSystem) {
  eTCPSocket client;
  eTCPSocket server;
  ConnectPair(client, server, 100000, 120000);
  for (eTCPSocket* socket : {&client, &server}) {
    SCOPED_TRACE(socket->isServer ? "server" : "client");
    const int h = socket->handle;
    EXPECT_NE(fcntl(h, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(GetIntOption(h, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(GetIntOption(h, SOL_SOCKET, SO_KEEPALIVE), 1);
    // 10000 ms idle and 500 ms interval, in whole seconds (at least 1).
    EXPECT_EQ(GetIntOption(h, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(GetIntOption(h, IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_GT(GetIntOption(h, IPPROTO_TCP, TCP_KEEPCNT), 0);
  }
  // The kernel may double or cap the sizes: only check they were applied.
  EXPECT_EQ(client.sendBufferSize, 100000);
  EXPECT_EQ(client.recvBufferSize, 120000);
  EXPECT_GE(GetIntOption(client.handle, SOL_SOCKET, SO_SNDBUF), 100000);
  EXPECT_GE(GetIntOption(client.handle, SOL_SOCKET, SO_RCVBUF), 120000);
  EXPECT_EQ(server.sendBufferSize, settings::g_socketCfgBufferSend.Value());

  // Sizes of 0 keep the previous ones on the next connect.
  eTCPSocket server2;
  ConnectPair(client, server2, 0, 0);
  EXPECT_EQ(client.sendBufferSize, 100000);
  EXPECT_EQ(client.recvBufferSize, 120000);
}

TEST_F(TcpSocketTest, KeepAliveCanBeSwitchedOff) {
  settings::g_socketKeepAliveSet.Set(false);
  settings::g_socketKeepAliveTime.Set(30500);
  eTCPSocket client;
  eTCPSocket server;
  ConnectPair(client, server);
  EXPECT_EQ(GetIntOption(client.handle, SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(GetIntOption(server.handle, SOL_SOCKET, SO_KEEPALIVE), 0);
  settings::g_socketKeepAliveSet.Set(true);
  eTCPSocket server2;
  ConnectPair(client, server2);
  EXPECT_EQ(GetIntOption(client.handle, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(GetIntOption(client.handle, IPPROTO_TCP, TCP_KEEPIDLE), 31);
  settings::g_socketKeepAliveTime.Set(10000);
}

TEST_F(TcpSocketTest, SmallBufferSizeCapsEachCall) {
  eTCPSocket client;
  eTCPSocket server;
  ConnectPair(client, server, 1000, 700);
  std::string data(5000, 'a');
  EXPECT_EQ(client.Send(data.data(), static_cast<int>(data.size())), 1000);
  EXPECT_EQ(server.Send(data.data(), static_cast<int>(data.size())), 5000);
  char buffer[5000];
  ASSERT_TRUE(PumpUntil([&] {
    client.UpdateReadable();
    return client.readable.load();
  }));
  // Let the whole block arrive, then one receive still takes at most 700.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(client.Recv(buffer, sizeof(buffer)), 700);
}

TEST(TcpSocketStandaloneTest, RefusedPortFails) {
  const zvk_testing::RefusingTcpPort refusing;
  const int port = refusing.port();
  ASSERT_GT(port, 0);
  eTCPSocket client;
  const bool started = client.Connect(eAddress(0x7F000001u, static_cast<uint16_t>(port), false), eAddress(), 0, 0);
  if (started) {
    EXPECT_EQ(client.state, CONNECTING);
    ASSERT_TRUE(PumpUntil([&] { return client.state != CONNECTING; }, [&] { client.UpdateConnect(); }));
    EXPECT_EQ(client.state, FAILED);
  } else {
    EXPECT_EQ(client.state, CLOSED);
  }
  EXPECT_EQ(client.lastError, ECONNREFUSED);
  EXPECT_FALSE(client.IsConnected());
}

TEST(TcpSocketStandaloneTest, ClosedSocketMovesNothing) {
  eTCPSocket socket;
  char buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(socket.state, CLOSED);
  EXPECT_EQ(socket.Send(buffer, 4), 0);
  EXPECT_EQ(socket.Recv(buffer, 4), 0);
  socket.UpdateConnect();
  socket.UpdateWritable();
  socket.UpdateReadable();
  EXPECT_EQ(socket.state, CLOSED);
  EXPECT_FALSE(socket.writable.load());
  EXPECT_FALSE(socket.readable.load());
  EXPECT_FALSE(socket.HasPendingData());
  EXPECT_FALSE(socket.Attach(kInvalidSocket, eAddress(), 0, 0));
  EXPECT_EQ(socket.state, CLOSED);
}

TEST(TcpListenSocketTest, AcceptWaitsAtMostItsTimeOut) {
  eTCPListenSocket listener;
  ASSERT_TRUE(listener.Listen(eAddress("127.0.0.1:0"), 4));
  eSocketHandle handle = 123;
  eAddress peer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(listener.Accept(50000, handle, peer));
  // The wait lasts at least the time-out (no upper bound: machines get busy).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_EQ(handle, kInvalidSocket);
  EXPECT_FALSE(listener.Accept(0, handle, peer));

  // A second listener on the same port fails and keeps the error.
  eTCPListenSocket second;
  EXPECT_FALSE(second.Listen(listener.address, 4));
  EXPECT_EQ(second.lastError, EADDRINUSE);
  second.Close();
  EXPECT_EQ(second.lastError, 0);

  // Accept hands out a plain handle and the peer's address.
  eTCPSocket client;
  ASSERT_TRUE(client.Connect(listener.address, eAddress("127.0.0.1:0"), 0, 0));
  ASSERT_TRUE(listener.Accept(5000000, handle, peer));
  EXPECT_NE(handle, kInvalidSocket);
  EXPECT_EQ(peer.ToString(false), "127.0.0.1");
  PumpUntil([&] { return client.state != CONNECTING; }, [&] { client.UpdateConnect(); });
  EXPECT_EQ(client.state, CONNECTED);
  EXPECT_EQ(client.localAddress, peer);
  close(handle);
}

TEST(TcpSocketStandaloneTest, SettingsAreRegisteredByName) {
  struct Case {
    const char* key;
    eSetType type;
    const char* value;
  };
  const Case cases[] = {
      {"zvk_net_socketQoSSet", SET_TYPE_BOOL, "0"},
      {"zvk_net_socketKeepAliveInterval", SET_TYPE_INT, "500"},
      {"zvk_net_socketKeepAliveSet", SET_TYPE_BOOL, "1"},
      {"zvk_net_socketKeepAliveTime", SET_TYPE_INT, "10000"},
      {"zvk_net_sslShowErrors", SET_TYPE_BOOL, "1"},
      {"zvk_net_socketCfgBufferRecv", SET_TYPE_INT, "256000"},
      {"zvk_net_socketCfgBufferSend", SET_TYPE_INT, "256000"},
      {"zvk_net_sslCAFile", SET_TYPE_STRING, ""},
      {"zvk_net_sslServiceCAFile", SET_TYPE_STRING, ""},
      {"zvk_net_sslServicePinSha256", SET_TYPE_STRING, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const eSetBase* set = eSetBase::FindSet(c.key);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetType(), c.type);
    EXPECT_EQ(set->ValueText(), c.value);
  }
  // A buffer size loaded by name applies to sockets created afterwards.
  ASSERT_TRUE(SetupSetValue("zvk_net_socketCfgBufferSend", 4096, false));
  eTCPSocket socket;
  EXPECT_EQ(socket.sendBufferSize, 4096);
  SetupSetValue("zvk_net_socketCfgBufferSend", 256000, false);
}

TEST(TcpSocketStandaloneTest, StateNames) {
  EXPECT_STREQ(SocketStateName(CONNECTING), "CONNECTING");
  EXPECT_STREQ(SocketStateName(42), "UNKNOWN_ENUM_ITEM");
  EXPECT_EQ((format("%1%/%2%") % HANDSHAKING % FAILED).str(), "HANDSHAKING/FAILED");
}

}  // namespace
}  // namespace xNet
