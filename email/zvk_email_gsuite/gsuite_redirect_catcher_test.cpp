// The redirect catcher with curl as the browser: which returns belong to a
// sign-in, the returns its thread takes in order while the owner polls, and
// the port it gives back at Stop; an address that cannot be listened on
// starts nothing.
#include "zvk_email_gsuite/gsuite_redirect_catcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xEmailGSuite {
namespace {

TEST(GmailRedirectCatcher, AReturnBelongsToTheSignInWithItsState) {
  const std::string sign_in =
      "https://accounts.test/o/oauth2/v2/auth?client_id=c&response_type=code&scope=s"
      "&redirect_uri=http%3a%2f%2f127.0.0.1%3a13758%2f&state=Zq9-Ab_c&code_challenge=x";
  struct eCase {
    const char* name;
    std::string back;
    std::string sign_in;
    bool belongs;
  };
  const eCase cases[] = {
      {"its state", "http://127.0.0.1:13758/?code=4%2Fabc&state=Zq9-Ab_c", sign_in, true},
      {"its state, escaped", "http://127.0.0.1:13758/?state=Zq9%2DAb_c&code=1", sign_in, true},
      {"a refusal with its state", "http://127.0.0.1:13758/?error=access_denied&state=Zq9-Ab_c",
       sign_in, true},
      {"another state", "http://127.0.0.1:13758/?code=1&state=Zq9-Ab_d", sign_in, false},
      {"a longer state", "http://127.0.0.1:13758/?code=1&state=Zq9-Ab_cX", sign_in, false},
      {"no state", "http://127.0.0.1:13758/?code=1", sign_in, false},
      {"an empty state", "http://127.0.0.1:13758/?code=1&state=", sign_in + "&state=", false},
      {"the state twice", "http://127.0.0.1:13758/?code=1&state=Zq9-Ab_c&state=Zq9-Ab_c", sign_in,
       false},
      {"a bad escape", "http://127.0.0.1:13758/?code=%zz&state=Zq9-Ab_c", sign_in, false},
      {"a sign-in address without a state", "http://127.0.0.1:13758/?code=1&state=Zq9-Ab_c",
       "https://accounts.test/o/oauth2/v2/auth?client_id=c", false},
      {"no sign-in address", "http://127.0.0.1:13758/?code=1&state=Zq9-Ab_c", "", false},
      {"an over-long return",
       "http://127.0.0.1:13758/?code=" + std::string(9000, 'a') + "&state=Zq9-Ab_c", sign_in,
       false},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RedirectBelongsTo(c.back, c.sign_in), c.belongs);
  }
}

// What curl got: the status code.
std::string Get(const std::string& url) {
  return zvk_testing::RunCommand("curl -s --max-time 30 -o /dev/null -w '%{http_code}' " +
                                 zvk_testing::ShellQuote(url))
      .output;
}

TEST(GmailRedirectCatcher, HandsEveryReturnToTheOwnerInOrderAndFreesThePortAtStop) {
  ASSERT_TRUE(zvk_testing::HaveProgram("curl"));
  eRedirectCatcher catcher;
  EXPECT_FALSE(catcher.TakeReceived().has_value());
  ASSERT_TRUE(catcher.Start("http://127.0.0.1:0/back"));
  ASSERT_TRUE(catcher.Running());
  const uint16_t port = catcher.Port();
  ASSERT_NE(port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Another path is refused and never reaches the owner.
  EXPECT_EQ(Get(base + "/other?code=0&state=s0"), "404");
  EXPECT_EQ(Get(base + "/back?code=1&state=s1"), "200");
  EXPECT_EQ(Get(base + "/back?code=2&state=s2"), "200");
  std::vector<std::string> taken;
  ASSERT_TRUE(zvk_testing::WaitUntil([&] {
    if (std::optional<std::string> back = catcher.TakeReceived()) taken.push_back(*back);
    return taken.size() >= 2;
  }));
  EXPECT_EQ(taken, (std::vector<std::string>{base + "/back?code=1&state=s1",
                                             base + "/back?code=2&state=s2"}));
  EXPECT_FALSE(catcher.TakeReceived().has_value());

  // A return not taken before Stop is dropped with it.
  EXPECT_EQ(Get(base + "/back?code=3&state=s3"), "200");
  catcher.Stop();
  EXPECT_FALSE(catcher.Running());
  EXPECT_EQ(catcher.Port(), 0);
  EXPECT_FALSE(catcher.TakeReceived().has_value());
  eRedirectListener again;
  EXPECT_TRUE(again.Open(base + "/back"));
  again.Close();

  // Started again on the same address, it catches again.
  ASSERT_TRUE(catcher.Start(base + "/back"));
  EXPECT_EQ(catcher.Port(), port);
  EXPECT_EQ(Get(base + "/back?code=4&state=s4"), "200");
  std::optional<std::string> back;
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return (back = catcher.TakeReceived()).has_value(); }));
  EXPECT_EQ(*back, base + "/back?code=4&state=s4");
}  // the destructor stops and joins

TEST(GmailRedirectCatcher, AnAddressItCannotListenOnStartsNothing) {
  zvk_testing::RefusingTcpPort taken;
  ASSERT_GT(taken.port(), 0);
  for (const std::string& uri : {"http://127.0.0.1:" + std::to_string(taken.port()) + "/",
                                std::string("http://192.0.2.1:13758/"),
                                std::string("https://127.0.0.1:0/")}) {
    SCOPED_TRACE(uri);
    eRedirectCatcher catcher;
    EXPECT_FALSE(catcher.Start(uri));
    EXPECT_FALSE(catcher.Running());
    EXPECT_EQ(catcher.Port(), 0);
    catcher.Stop();
  }
}

}  // namespace
}  // namespace xEmailGSuite
