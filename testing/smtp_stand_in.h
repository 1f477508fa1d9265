// A small SMTP server for tests, on a free loopback port, for what a real
// server does not show: the envelope as sent (MAIL FROM, every RCPT TO in
// order, the DATA text), a listener that accepts and then says nothing, and
// a server that offers no TLS. It speaks plain SMTP only (no STARTTLS), one
// connection at a time, on one thread of its own that the destructor stops
// and joins:
//
//   zvk_testing::SmtpStandIn smtp;                        // greets, accepts all
//   ASSERT_TRUE(smtp.Start()) << smtp.Error();
//   ... send to smtp://127.0.0.1:<smtp.port()> ...
//   std::vector<std::string> rcpt = smtp.Recipients();    // "<a@x>", ...
//
// `silent_after`: connections after that many answered ones are accepted
// and left without a greeting (0: every connection is silent). `auth`: the
// AUTH line of the EHLO answer (empty: none); any AUTH is then accepted. A
// MAIL FROM without a preceding AUTH is refused with 530 when
// `require_auth` is set. `silent_quit`: a QUIT after a message on the
// same connection is never answered (the connection stays open until the
// client goes away); `Quits` counts every QUIT.
//
// Header only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zvk_testing {

class SmtpStandIn {
 public:
  struct Options {
    int silent_after = -1;  // -1: never silent
    std::string auth;       // e.g. "AUTH PLAIN LOGIN"
    bool require_auth = false;
    bool silent_quit = false;
  };

  SmtpStandIn() : SmtpStandIn(Options()) {}
  explicit SmtpStandIn(Options options) : options_(std::move(options)) {}
  ~SmtpStandIn() { Stop(); }
  SmtpStandIn(const SmtpStandIn&) = delete;
  SmtpStandIn& operator=(const SmtpStandIn&) = delete;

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

  // What the last message's envelope and text held.
  std::string MailFrom() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mail_from_;
  }
  std::vector<std::string> Recipients() const {
    std::lock_guard<std::mutex> guard(lock_);
    return recipients_;
  }
  std::string Data() const {
    std::lock_guard<std::mutex> guard(lock_);
    return data_;
  }
  int Messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }
  int Connections() const { return connections_.load(); }
  int Quits() const { return quits_.load(); }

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
      const int number = connections_.fetch_add(1);
      if (options_.silent_after >= 0 && number >= options_.silent_after) {
        // Hold the connection open without a word until the client gives up.
        char sink[256];
        while (WaitReadable(fd) && read(fd, sink, sizeof sink) > 0) {
        }
      } else {
        Talk(fd);
      }
      close(fd);
    }
  }

  bool Send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The next CRLF-ended line from `fd` (buffered in `pending`).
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
      if (n <= 0) return false;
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
    bool authenticated = false;
    bool delivered = false;
    std::string from;
    std::vector<std::string> to;
    if (!Send(fd, "220 stand-in ESMTP\r\n")) return;
    while (ReadLine(fd, pending, line)) {
      const std::string command = Upper(line.substr(0, line.find(' ')));
      if (command == "EHLO") {
        Send(fd, options_.auth.empty() ? "250 stand-in\r\n"
                                       : "250-stand-in\r\n250 " + options_.auth + "\r\n");
      } else if (command == "HELO" || command == "NOOP" || command == "RSET") {
        Send(fd, "250 OK\r\n");
      } else if (command == "AUTH") {
        // One step: an initial response, or one continuation line.
        if (line.find(' ', 5) == std::string::npos) {
          Send(fd, "334 \r\n");
          if (!ReadLine(fd, pending, line)) return;
        }
        authenticated = true;
        Send(fd, "235 2.7.0 Authentication successful\r\n");
      } else if (command == "MAIL") {
        if (options_.require_auth && !authenticated) {
          Send(fd, "530 5.7.0 Authentication required\r\n");
          continue;
        }
        from = line.substr(line.find(':') + 1);
        to.clear();
        Send(fd, "250 OK\r\n");
      } else if (command == "RCPT") {
        to.push_back(line.substr(line.find(':') + 1));
        Send(fd, "250 OK\r\n");
      } else if (command == "DATA") {
        Send(fd, "354 End data with <CR><LF>.<CR><LF>\r\n");
        std::string data;
        while (ReadLine(fd, pending, line) && line != ".") data += line + "\r\n";
        {
          std::lock_guard<std::mutex> guard(lock_);
          mail_from_ = from;
          recipients_ = to;
          data_ = data;
          ++messages_;
        }
        delivered = true;
        Send(fd, "250 OK queued\r\n");
      } else if (command == "QUIT") {
        ++quits_;
        if (options_.silent_quit && delivered) continue;
        Send(fd, "221 Bye\r\n");
        return;
      } else {
        Send(fd, "502 5.5.2 Error: command not recognized\r\n");
      }
    }
  }

  const Options options_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> quits_{0};
  std::thread thread_;
  mutable std::mutex lock_;
  std::string mail_from_;
  std::vector<std::string> recipients_;
  std::string data_;
  int messages_ = 0;
};

}  // namespace zvk_testing
