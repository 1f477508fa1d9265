// A loopback TCP listener that takes connections into its backlog and never
// answers: a peer whose TLS handshake never comes, for tests of connection
// deadlines, and a witness that nothing connected to a port. Closed by the
// destructor (or Close, after which its port refuses, unless another process
// takes it).
//
//   zvk_testing::SilentListener silent;
//   ASSERT_TRUE(silent.IsOpen());
//   client.Open(silent.Address(), ...);   // connects, then hears nothing
//   EXPECT_EQ(silent.TakeConnections(), 0);  // as a witness
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace zvk_testing {

class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      Close();
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { Close(); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Accepts and closes every connection waiting in the backlog, without
  // blocking; the number taken since the listener opened.
  int TakeConnections() {
    while (fd_ >= 0) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 0) != 1) break;
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) break;
      ::close(connection);
      ++taken_;
    }
    return taken_;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  int taken_ = 0;
};

}  // namespace zvk_testing
