// A small IMAP server for tests, on a free loopback port, for what a real
// server does not do: it answers the log-in (LOGIN; it offers no SASL) and
// every command with OK, but
// never answers LOGOUT (the connection stays open and silent until the
// client goes away), as a server behind a connection that was dropped
// without a word. It speaks plain IMAP only, one connection at a time, on
// one thread of its own that the destructor stops and joins:
//
//   zvk_testing::ImapStandIn imap;
//   ASSERT_TRUE(imap.Start()) << imap.Error();
//   ... log in to imap://127.0.0.1:<imap.port()>, then close ...
//   EXPECT_EQ(imap.Logouts(), 1);     // the LOGOUT came, and got no answer
//
// Header only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace zvk_testing {

class ImapStandIn {
 public:
  ImapStandIn() = default;
  ~ImapStandIn() { Stop(); }
  ImapStandIn(const ImapStandIn&) = delete;
  ImapStandIn& operator=(const ImapStandIn&) = delete;

  bool Start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return Fail("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      return Fail("bind/listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }

  int port() const { return port_; }
  const std::string& Error() const { return error_; }
  // LOGOUT commands received (none of them answered).
  int Logouts() const { return logouts_.load(); }
  // Connections the client closed.
  int Closed() const { return closed_.load(); }

 private:
  bool Fail(const std::string& what) {
    error_ = what + " failed";
    return false;
  }

  // Waits for `fd` to be readable, checking the stop flag every 50 ms.
  bool WaitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, 50);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  void Serve() {
    while (WaitReadable(listen_fd_)) {
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      Talk(fd);
      close(fd);
    }
  }

  bool Send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The next CRLF-ended line from `fd` (buffered in `pending`); false when
  // the client closed the connection or the server stops.
  bool ReadLine(int fd, std::string& pending, std::string& line) {
    while (true) {
      const size_t end = pending.find("\r\n");
      if (end != std::string::npos) {
        line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
      }
      if (!WaitReadable(fd)) return false;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n == 0) ++closed_;
        return false;
      }
      pending.append(buffer, static_cast<size_t>(n));
    }
  }

  static std::string Upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
  }

  void Talk(int fd) {
    std::string pending;
    std::string line;
    if (!Send(fd, "* OK [CAPABILITY IMAP4rev1] stand-in ready\r\n")) return;
    while (ReadLine(fd, pending, line)) {
      const size_t space = line.find(' ');
      const std::string tag = line.substr(0, space);
      const std::string command =
          space == std::string::npos ? std::string() : Upper(line.substr(space + 1, line.find(' ', space + 1) - space - 1));
      if (command == "LOGOUT") {
        ++logouts_;  // and no answer, ever
      } else if (command == "CAPABILITY") {
        Send(fd, "* CAPABILITY IMAP4rev1\r\n" + tag + " OK CAPABILITY completed\r\n");
      } else if (command == "LIST") {
        Send(fd, "* LIST (\\HasNoChildren) \"/\" INBOX\r\n" + tag + " OK LIST completed\r\n");
      } else {
        Send(fd, tag + " OK completed\r\n");
      }
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::atomic<int> logouts_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

}  // namespace zvk_testing
