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

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/line_server.h"

namespace zvk_testing {

class SmtpStandIn : public LineServer {
 public:
  struct Options {
    int silent_after = -1;  // -1: never silent
    std::string auth;       // e.g. "AUTH PLAIN LOGIN"
    bool require_auth = false;
    bool silent_quit = false;
  };

  SmtpStandIn() : SmtpStandIn(Options()) {}
  explicit SmtpStandIn(Options options) : options_(std::move(options)) {}
  ~SmtpStandIn() override { Stop(); }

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
  void Connection(int fd) override {
    const int number = connections_.fetch_add(1);
    if (options_.silent_after >= 0 && number >= options_.silent_after) {
      // Hold the connection open without a word until the client gives up.
      char sink[256];
      while (WaitReadable(fd) && read(fd, sink, sizeof sink) > 0) {
      }
      return;
    }
    Talk(fd);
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
  std::atomic<int> connections_{0};
  std::atomic<int> quits_{0};
  mutable std::mutex lock_;
  std::string mail_from_;
  std::vector<std::string> recipients_;
  std::string data_;
  int messages_ = 0;
};

}  // namespace zvk_testing
