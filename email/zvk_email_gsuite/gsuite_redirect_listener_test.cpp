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
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// What a connection of ConnectAndSend got back before the listener closed
// it (waits up to `seconds`).
std::string ReadAll(int fd, double seconds = 10.0) {
  std::string got;
  char buffer[512];
  zvk_testing::WaitUntil([&] {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }, seconds);
  return got;
}

// Local processes that connect and say nothing hold up no browser: with 20
// of them open (more than the listen backlog once was), the browser's
// redirect is taken at once, long before the silent ones would time out.
// A target with a bare CR or a NUL is refused, and the wait goes on.
TEST(GmailRedirectListener, SilentConnectionsAndControlCharactersDoNotKeepTheBrowserOut) {
  eRedirectListener listener;
  ASSERT_TRUE(listener.Open("http://127.0.0.1:0/back"));
  bool received = false;
  std::string address;
  std::thread waiter([&] { received = listener.Receive(60000, address); });
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) {
    const int fd = ConnectAndSend(listener.Port(), "");
    EXPECT_GE(fd, 0);
    silent.push_back(fd);
  }
  const std::string targets[] = {"/back?code=1\rX", std::string("/back?code=1\0X", 14)};
  for (const std::string& target : targets) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const int fd = ConnectAndSend(listener.Port(), request);
    ASSERT_GE(fd, 0);
    const std::string answer = ReadAll(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  }
  const auto start = std::chrono::steady_clock::now();
  const int browser = ConnectAndSend(listener.Port(), "GET /back?code=3&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_GE(browser, 0);
  const std::string page = ReadAll(browser);
  waiter.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(browser);
  for (int fd : silent) ::close(fd);
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK", 0), 0u) << page;
  EXPECT_TRUE(received);
  EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(listener.Port()) + "/back?code=3&state=s");
  EXPECT_LT(seconds, 5.0) << "the silent connections held the browser up";
}

}  // namespace
}  // namespace xEmailGSuite
