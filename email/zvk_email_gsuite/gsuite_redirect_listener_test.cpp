// The sign-in's redirect listener on a loopback port, with curl as the
// browser: the addresses it accepts, the one GET it takes (what it hands on
// and what the page shows), the requests it refuses while it goes on
// waiting, and the end of the wait.
#include "zvk_email_gsuite/gsuite_redirect_listener.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "zvk_email_base/oauth2_sign_in.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xEmailGSuite {
namespace {

TEST(GmailRedirectListener, OnlyLoopbackHttpAddressesAreOpened) {
  struct eCase {
    const char* uri;
    bool opens;
  };
  const eCase cases[] = {
      {"http://127.0.0.1:0/", true},
      {"http://localhost:0/oauth/back", true},
      {"http://127.0.0.1:0", true},
      {"https://127.0.0.1:0/", false},
      {"http://192.0.2.1:13758/", false},
      {"http://127.0.0.1.example.com:0/", false},
      {"http://localhost@192.0.2.1:0/", false},
      {"http://127.0.0.1:99999/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1:0/?a=1", false},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.uri);
    eRedirectListener listener;
    EXPECT_EQ(listener.Open(c.uri), c.opens);
    EXPECT_EQ(listener.Port() != 0, c.opens);
  }
}

// What curl saw: the status, then the body.
std::string Fetch(const std::string& options, const std::string& url) {
  return zvk_testing::RunCommand("curl -s --max-time 30 -o - -w '|%{http_code}' " + options + " " +
                                 zvk_testing::ShellQuote(url))
      .output;
}

TEST(GmailRedirectListener, TakesOneGetOfItsPathAndRefusesEverythingElseMeanwhile) {
  ASSERT_TRUE(zvk_testing::HaveProgram("curl"));
  zvk_testing::SettingScope<int> cap(g_redirectRequestMaxSize, 512);
  eRedirectListener listener;
  ASSERT_TRUE(listener.Open("http://127.0.0.1:0/oauth/back"));
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.Port());
  bool received = false;
  std::string address;
  std::thread waiter([&] { received = listener.Receive(60000, address); });

  struct eRefused {
    const char* name;
    std::string options;
    std::string target;
    const char* status;
  };
  const eRefused refused[] = {
      {"another path", "", "/oauth/backx?code=1", "404"},
      {"the path's parent", "", "/oauth?code=1", "404"},
      {"not a GET", "-X POST -d code=1", "/oauth/back", "405"},
      {"a head over the cap", "-H 'X-Pad: " + std::string(600, 'p') + "'", "/oauth/back?code=1", "431"},
  };
  for (const eRefused& r : refused) {
    SCOPED_TRACE(r.name);
    const std::string seen = Fetch(r.options, base + r.target);
    EXPECT_EQ(seen.substr(seen.rfind('|') + 1), r.status) << seen;
  }
  const std::string page = Fetch("", base + "/oauth/back?code=4%2FS3cr3tC0de&state=St4te&scope=x");
  waiter.join();
  EXPECT_EQ(page.substr(page.rfind('|') + 1), "200");
  // The page tells nothing of the request.
  EXPECT_NE(page.find("finished"), std::string::npos);
  EXPECT_EQ(page.find("S3cr3t"), std::string::npos);
  EXPECT_EQ(page.find("St4te"), std::string::npos);
  ASSERT_TRUE(received);
  EXPECT_EQ(address, base + "/oauth/back?code=4%2FS3cr3tC0de&state=St4te&scope=x");
  const xEmail::eRedirect redirect = xEmail::ReadAuthorizationRedirect(address, 4096);
  EXPECT_EQ(redirect.check, xEmail::eRedirectCheck::CODE);
  EXPECT_EQ(redirect.code, "4/S3cr3tC0de");
  EXPECT_EQ(redirect.state, "St4te");

  // One GET only: the next wait starts afresh and ends at its limit.
  EXPECT_FALSE(listener.Receive(100, address));
  EXPECT_TRUE(address.empty());
  listener.Close();
  EXPECT_EQ(listener.Port(), 0);
  EXPECT_FALSE(listener.Receive(100, address));
}

// A connection to the listener that has sent `bytes` and waits.
int ConnectAndSend(uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return -1;
  if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return -1;
  return fd;
}

TEST(GmailRedirectListener, StopEndsAWaitAndARequestInProgressUntilTheNextOpen) {
  struct eCase {
    const char* name;
    bool connect;      // a browser connection is open when Stop comes
    std::string sent;  // what it has sent of its request by then
  };
  const eCase cases[] = {
      {"waiting for a connection", false, ""},
      {"a connection that sent nothing", true, ""},
      {"half a request head", true, "GET /back?code=1 HTTP/1.1\r\nHost: 127"},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    eRedirectListener listener;
    ASSERT_TRUE(listener.Open("http://127.0.0.1:0/back"));
    std::atomic<bool> done{false};
    bool received = true;
    std::string address = "unset";
    std::thread waiter([&] {
      received = listener.Receive(600000, address);
      done = true;
    });
    int fd = -1;
    if (c.connect) {
      fd = ConnectAndSend(listener.Port(), c.sent);
      EXPECT_GE(fd, 0);
    }
    listener.Stop();
    // Far below the ten-minute wait: Stop woke it.
    EXPECT_TRUE(zvk_testing::WaitUntil([&] { return done.load(); }));
    waiter.join();
    if (fd >= 0) ::close(fd);
    EXPECT_FALSE(received);
    EXPECT_TRUE(address.empty());
    // Stopped until the next Open: a later wait ends at once too.
    EXPECT_FALSE(listener.Receive(600000, address));
    // A new Open starts afresh and takes the redirect.
    ASSERT_TRUE(listener.Open("http://127.0.0.1:0/back"));
    std::thread again([&] { received = listener.Receive(60000, address); });
    const int browser = ConnectAndSend(listener.Port(), "GET /back?code=2 HTTP/1.1\r\nHost: x\r\n\r\n");
    again.join();
    if (browser >= 0) ::close(browser);
    EXPECT_TRUE(received);
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(listener.Port()) + "/back?code=2");
  }
}

}  // namespace
}  // namespace xEmailGSuite
