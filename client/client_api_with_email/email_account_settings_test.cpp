// The EWS address completion, the refusal of an EWS address in the clear,
// and the warning of an EWS login without a separator.
#include "client_api_with_email/internal/email_account_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/console_capture.h"

namespace xClientWithEmail {
namespace {

TEST(NormalizeEWSUrl, CompletesAMissingSchemeOrPathOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"mail.example.com", "https://mail.example.com/ews/exchange.asmx"},
      {"https://mail.example.com/", "https://mail.example.com/ews/exchange.asmx"},
      {"https://mail.example.com", "https://mail.example.com/ews/exchange.asmx"},
      {"mail.example.com/EWS/Exchange.asmx", "https://mail.example.com/EWS/Exchange.asmx"},
      {"mail.example.com/a/b", "https://mail.example.com/a/b"},
      {"https://mail.example.com/custom/path", "https://mail.example.com/custom/path"},
      // A scheme of its own is kept; the check for http is a separate one.
      {"http://mail.example.com", "http://mail.example.com/ews/exchange.asmx"},
      {"https://", "https:///ews/exchange.asmx"},
      // A port stays with the host.
      {"mail.example.com:8443", "https://mail.example.com:8443/ews/exchange.asmx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeEWSUrl(c.text), c.expected) << c.text;
  }
}

TEST(IsCleartextEWSUrl, RefusesHttpInAnyLetterCase) {
  struct Case {
    const char* url;
    bool cleartext;
  };
  const Case cases[] = {
      {"http://mail.example.com/ews/exchange.asmx", true},
      {"HTTP://mail.example.com/ews/exchange.asmx", true},
      {"https://mail.example.com/ews/exchange.asmx", false},
      {"mail.example.com", false},  // completed to https
      {"", false},
      {"httpx://mail.example.com/", false},
      {"https://mail.example.com/?back=http://x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCleartextEWSUrl(c.url), c.cleartext) << c.url;
    EXPECT_EQ(IsCleartextEWSUrl(NormalizeEWSUrl(c.url)), c.cleartext) << c.url;
  }
}

TEST(EWSLoginUnserialize, ALoginWithoutSeparatorIsLoggedWithoutItsParts) {
  zvk_testing::ConsoleCapture console;
  std::string domain = "kept", user = "kept";
  EXPECT_FALSE(EWSLoginUnserialize("alice", domain, user));
  EXPECT_EQ(domain, "kept");
  EXPECT_EQ(user, "kept");
  bool logged = false;
  for (const auto& line : console.file()) {
    logged = logged || line.text.find("CWE / EWSLoginUnserialize / Fail for login/alice") !=
                           std::string::npos;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace xClientWithEmail
