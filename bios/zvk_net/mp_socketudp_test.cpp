// Tests of the UDP socket and its DSCP marking over loopback.
#include "zvk_net/internal/mp_socketudp.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "zvk_net/net_settings.h"
#include "testing/console_capture.h"

namespace xNet {
namespace {

int GetTos(int handle) {
  int tos = -1;
  socklen_t size = sizeof(tos);
  EXPECT_EQ(getsockopt(handle, IPPROTO_IP, IP_TOS, &tos, &size), 0);
  return tos;
}

// Waits (bounded, for a broken test only) until `socket` has a datagram.
bool WaitReadable(eUDPSocket& socket) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    socket.UpdateReadable();
    if (socket.readable.load()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

sockaddr_in SockAddr(const eAddress& address) {
  sockaddr_in addr;
  address.ToSockAddr(addr);
  return addr;
}

class UdpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a_.Open(eAddress("127.0.0.1:0"), 0, 0));
    ASSERT_TRUE(b_.Open(eAddress("127.0.0.1:0"), 0, 0));
    ASSERT_NE(a_.localAddress.HostPort(), 0);
    ASSERT_NE(a_.localAddress.HostPort(), b_.localAddress.HostPort());
  }
  void TearDown() override { settings::g_socketQoSSet.Set(false); }

  eUDPSocket a_;
  eUDPSocket b_;
};

TEST_F(UdpSocketTest, DatagramsGoBothWays) {
  EXPECT_EQ(a_.state, eUDPSocket::OPEN);
  a_.UpdateWritable();
  EXPECT_TRUE(a_.writable.load());
  b_.UpdateReadable();
  EXPECT_FALSE(b_.readable.load());

  sockaddr_in source;
  char buffer[2048];
  // Nothing waiting: 0, still open.
  EXPECT_EQ(b_.RecvFrom(source, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(b_.state, eUDPSocket::OPEN);

  const std::string ping = "ping \x01\x02\xff";
  EXPECT_EQ(a_.SendTo(SockAddr(b_.localAddress), ping.data(), static_cast<int>(ping.size())),
            static_cast<int>(ping.size()));
  ASSERT_TRUE(WaitReadable(b_));
  const int n = b_.RecvFrom(source, buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer, n), ping);
  EXPECT_EQ(eAddress::FromSockAddr(source), a_.localAddress);

  const std::string pong = "pong";
  EXPECT_EQ(b_.SendTo(source, pong.data(), 4), 4);
  ASSERT_TRUE(WaitReadable(a_));
  EXPECT_EQ(a_.RecvFrom(source, buffer, sizeof(buffer)), 4);
  EXPECT_EQ(std::string(buffer, 4), pong);
  EXPECT_EQ(eAddress::FromSockAddr(source), b_.localAddress);
}

TEST_F(UdpSocketTest, LengthLimitsAndClosedState) {
  const sockaddr_in to = SockAddr(b_.localAddress);
  EXPECT_EQ(a_.SendTo(to, "x", 0), 0);

  // A datagram longer than the send size is refused whole, never cut: the
  // peer gets nothing, the socket stays open; one of exactly the send size
  // goes out whole.
  ASSERT_TRUE(a_.Open(eAddress("127.0.0.1:0"), 100, 0));
  EXPECT_EQ(a_.sendBufferSize, 100);
  std::string big(300, 'q');
  {
    zvk_testing::ConsoleCapture console;
    EXPECT_EQ(a_.SendTo(to, big.data(), 300), 0);
    EXPECT_EQ(a_.SendTo(to, big.data(), 101), 0);
    EXPECT_EQ(a_.lastError, EMSGSIZE);
    EXPECT_EQ(a_.state, eUDPSocket::OPEN);
    ASSERT_EQ(console.file().size(), 2u) << console.FileText();
    EXPECT_TRUE(console.FileHas("[UDP_SOCKET] datagram of 300 bytes not sent")) << console.FileText();
    EXPECT_TRUE(console.FileHas("mp_socketudp.cpp")) << console.FileText();
  }
  EXPECT_EQ(a_.SendTo(to, big.data(), 100), 100);
  ASSERT_TRUE(WaitReadable(b_));
  sockaddr_in source;
  char buffer[512];
  EXPECT_EQ(b_.RecvFrom(source, buffer, sizeof(buffer)), 100);
  b_.UpdateReadable();
  EXPECT_FALSE(b_.readable.load()) << "only the datagram that fits arrived";
  // Sizes of 0 keep the previous ones.
  ASSERT_TRUE(a_.Open(eAddress("127.0.0.1:0"), 0, 0));
  EXPECT_EQ(a_.sendBufferSize, 100);

  a_.Close();
  EXPECT_EQ(a_.state, eUDPSocket::CLOSED);
  EXPECT_EQ(a_.handle, kInvalidSocket);
  EXPECT_EQ(a_.SendTo(to, "x", 1), 0);
  EXPECT_EQ(a_.RecvFrom(source, buffer, 1), 0);
  a_.UpdateWritable();
  EXPECT_FALSE(a_.writable.load());
}

TEST_F(UdpSocketTest, FlowsNeedQoS) {
  uint32_t flow = 0;
  EXPECT_FALSE(a_.qosHandle);
  EXPECT_FALSE(a_.AddSocketToFlow(SockAddr(b_.localAddress), flow, 46));
  a_.RemoveSocketFromFlow(flow);
  EXPECT_EQ(GetTos(a_.handle), 0);
}

TEST_F(UdpSocketTest, FlowSetsDscpThatTheReceiverSees) {
  settings::g_socketQoSSet.Set(true);
  ASSERT_TRUE(a_.Open(eAddress("127.0.0.1:0"), 0, 0));
  ASSERT_TRUE(a_.qosHandle);

  uint32_t flow = 0;
  EXPECT_FALSE(a_.AddSocketToFlow(SockAddr(b_.localAddress), flow, 64));
  EXPECT_FALSE(a_.AddSocketToFlow(SockAddr(b_.localAddress), flow, -1));
  ASSERT_TRUE(a_.AddSocketToFlow(SockAddr(b_.localAddress), flow, 46));  // expedited forwarding
  EXPECT_NE(flow, 0u);
  EXPECT_EQ(GetTos(a_.handle), 46 << 2);

  // The receiver reads the TOS byte of the datagram that arrives.
  const int on = 1;
  ASSERT_EQ(setsockopt(b_.handle, IPPROTO_IP, IP_RECVTOS, &on, sizeof(on)), 0);
  EXPECT_EQ(a_.SendTo(SockAddr(b_.localAddress), "ef", 2), 2);
  ASSERT_TRUE(WaitReadable(b_));
  char data[16];
  char control[64];
  iovec iov{data, sizeof(data)};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ASSERT_EQ(recvmsg(b_.handle, &message, 0), 2);
  int seenTos = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) seenTos = *reinterpret_cast<unsigned char*>(CMSG_DATA(c));
  }
  EXPECT_EQ(seenTos >> 2, 46);

  uint32_t second = 0;
  ASSERT_TRUE(a_.AddSocketToFlow(SockAddr(b_.localAddress), second, 10));
  EXPECT_NE(second, flow);
  EXPECT_EQ(GetTos(a_.handle), 10 << 2);
  a_.RemoveSocketFromFlow(second);
  EXPECT_EQ(GetTos(a_.handle), 46 << 2);
  a_.RemoveSocketFromFlow(flow);
  EXPECT_EQ(GetTos(a_.handle), 0);

  a_.Close();
  EXPECT_FALSE(a_.qosHandle);
  EXPECT_FALSE(a_.AddSocketToFlow(SockAddr(b_.localAddress), flow, 46));
}

}  // namespace
}  // namespace xNet
