#include "zvk_email_ms_graph/ms_graph_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "testing/setting_scope.h"

namespace xEmailMSGraph {
namespace {

class GraphLog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogObserver([this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(line);
    });
  }
  void TearDown() override { SetLogObserver(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

TEST(GraphLogMask, SecretsAreMaskedWhereverTheyStand) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"GET / HTTP/1.1\r\nAuthorization:Bearer eyJ0.abc\r\nHost:h\r\n\r\n",
       "GET / HTTP/1.1\r\nAuthorization:***(size/15)\r\nHost:h\r\n\r\n"},
      {"authorization: Bearer x\n", "authorization:***(size/9)\n"},
      {"client_id=c&scope=s&code=M.C507_abc&redirect_uri=r&grant_type=authorization_code",
       "client_id=c&scope=s&code=***(size/10)&redirect_uri=r&grant_type=authorization_code"},
      {"\r\n\r\ncode=abc", "\r\n\r\ncode=***(size/3)"},
      {"client_id=c&refresh_token=0.AX-Y&grant_type=refresh_token",
       "client_id=c&refresh_token=***(size/6)&grant_type=refresh_token"},
      {"access_token=tok", "access_token=***(size/3)"},
      {"{\"access_token\":\"a\\\"b\",\"refresh_token\" : \"rr\",\"scope\":\"s\"}",
       "{\"access_token\":\"***(size/4)\",\"refresh_token\" : \"***(size/2)\",\"scope\":\"s\"}"},
      // Error codes stay as they are; names that merely end in a secret's
      // name are no secrets.
      {"{\"error\":{\"code\":\"InvalidAuthenticationToken\"}}",
       "{\"error\":{\"code\":\"InvalidAuthenticationToken\"}}"},
      {"grant_type=authorization_code&xcode=1", "grant_type=authorization_code&xcode=1"},
      {"{\"access_token\":5}", "{\"access_token\":5}"},
      {"{\"access_token\":\"unterminated", "{\"access_token\":\"***(size/12)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

TEST(GraphLogMask, LongTextsAreCutAfterMasking) {
  zvk_testing::SettingScope<int> max(g_logTextMax, 20);
  EXPECT_EQ(TextForLog("short"), "short");
  // The size note names the masked text, and a token is never half shown.
  EXPECT_EQ(TextForLog("code=0123456789012345678901234567890123456789"), "code=***(size/40)");
  EXPECT_EQ(TextForLog("code=0123456789012345678901234567890123456789&state=abcdefgh"),
            "code=***(size/40)&st...(size/32)");
  EXPECT_EQ(TextForLog(std::string(100, 'x')), std::string(20, 'x') + "...(size/100)");
}

TEST_F(GraphLog, FillerAndScopeLinesCarryTheirLocation) {
  {
    eLogFunction scope("/src/email/zvk_email_ms_graph/x.cpp", "xEmailMSGraph::eX::Run", 12);
    eLogFiller("a/b/y.cpp", "xEmailMSGraph::eX::Run", 13).Append("count/").Append("3");
  }
  const std::vector<std::string> expected = {
      " Start xEmailMSGraph::eX::Run.\t(file/x.cpp, line/12).",
      " count/3\t(file/y.cpp, line/13, function/xEmailMSGraph::eX::Run).",
      " End xEmailMSGraph::eX::Run.\t(file/x.cpp, line/12).",
  };
  EXPECT_EQ(Lines(), expected);
}

// The settings of the wire layer register themselves from static objects,
// which a library linked the wrong way would drop.
TEST(GraphSettings, RegisteredWithTheirDefaults) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"zvk_email_ms_graph_logTextMax", "4096"},
      {"zvk_email_ms_graph_jsonDepthMax", "64"},
      {"zvk_email_ms_graph_graphHost", "graph.microsoft.com"},
      {"zvk_email_ms_graph_loginHost", "login.microsoftonline.com"},
  };
  for (const Case& c : cases) {
    eSetBase* set = eSetBase::FindSet(c.key);
    ASSERT_NE(set, nullptr) << c.key;
    EXPECT_EQ(set->ValueText(), c.value) << c.key;
  }
}

}  // namespace
}  // namespace xEmailMSGraph
