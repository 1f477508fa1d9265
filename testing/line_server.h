// The common part of the small line-protocol servers of the tests
// (testing/imap_stand_in.h, testing/smtp_stand_in.h): a listener on a free
// loopback port, one thread of its own that takes one connection at a time
// and hands it to the server's Connection, and the line reading and writing
// they share. A derived server calls Stop() in its destructor, before its
// own members go, since the thread uses them:
//
//   class MyServer : public zvk_testing::LineServer {
//     ~MyServer() override { Stop(); }
//     void Connection(int fd) override { ... ReadLine / Send ... }
//   };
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

class LineServer {
 public:
  LineServer() = default;
  virtual ~LineServer() { Stop(); }
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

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
  // Connections the client closed while the server read from them.
  int Closed() const { return closed_.load(); }

 protected:
  // One accepted connection; the server closes it afterwards.
  virtual void Connection(int fd) = 0;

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

 private:
  bool Fail(const std::string& what) {
    error_ = what + " failed";
    return false;
  }

  void Serve() {
    while (WaitReadable(listen_fd_)) {
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      Connection(fd);
      close(fd);
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

}  // namespace zvk_testing
