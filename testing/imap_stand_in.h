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

#include <atomic>
#include <string>

#include "testing/line_server.h"

namespace zvk_testing {

class ImapStandIn : public LineServer {
 public:
  ~ImapStandIn() override { Stop(); }

  // LOGOUT commands received (none of them answered).
  int Logouts() const { return logouts_.load(); }

 private:
  void Connection(int fd) override {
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

  std::atomic<int> logouts_{0};
};

}  // namespace zvk_testing
