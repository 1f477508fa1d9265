// The value types: address splitting (with what an invalid text leaves
// behind), the service-name check, the drop-authorization periods and the
// log forms.
#include "client_api_with_email/internal/client_with_mail_types.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/console_capture.h"

namespace xClientWithEmail {
namespace {

// The parts are compared for refused texts as well, because a text with an "@" is split before it
// is judged: "@ab" is invalid and still has the domain "ab".
TEST(EmailTest, SplitsAtTheLastAt) {
  struct Case {
    const char* text;
    bool valid;
    const char* local;
    const char* domain;
  };
  const Case cases[] = {
      {"a@b", true, "a", "b"},
      {"user@example.com", true, "user", "example.com"},
      {"a@b@c.d", true, "a@b", "c.d"},
      {"@ab", false, "", "ab"},
      {"ab@", false, "ab", ""},
      {"a@", false, "", ""},  // too short: nothing split
      {"abc", false, "", ""},
  };
  for (const Case& c : cases) {
    // A new object for each row, since parts left from the row before would otherwise show through
    // in the rows that split nothing.
    const eEmail email{std::string(c.text)};
    EXPECT_EQ(email.IsValid(), c.valid) << c.text;
    EXPECT_EQ(email.Value(), c.text);
    EXPECT_EQ(email.LocalPart(), c.local) << c.text;
    EXPECT_EQ(email.Domain(), c.domain) << c.text;
  }
}

TEST(EmailTest, TextThatCouldChangeAProtocolLineIsNotValid) {
  const struct {
    // A std::string and not a char pointer, so that the row with a zero byte keeps its full
    // length: 4 letters, the zero, "@" and 11 more characters make 17. A plain literal would end
    // after "user".
    std::string text;
    bool valid;
  } cases[] = {
      {"user@example.com", true},
      {"to@example.org>\r\nRCPT TO:<injected@evil.test", false},
      {"user@example.com\n", false},
      {"user@example.com\r", false},
      {std::string("user\0@example.com", 17), false},
      {"us\ter@example.com", false},
      {"user@example.com\x7f", false},
      {"<user@example.com>", false},
      {"user@example.com> SIZE=1", false},
  };
  for (const auto& c : cases) {
    const eEmail email(c.text);
    EXPECT_EQ(email.IsValid(), c.valid) << c.text;
    // Even a refused text is handed back unchanged; callers have to ask IsValid before they use
    // it.
    EXPECT_EQ(email.Value(), c.text);
  }
}

// The two texts leave the setter by different returns: "x" is shorter than 3 characters,
// "nobody-here" is long enough but has no "@".
TEST(EmailTest, AnInvalidTextKeepsThePreviousParts) {
  for (const char* text : {"x", "nobody-here"}) {
    eEmail email("user@example.com");
    email.Value(text);
    EXPECT_FALSE(email.IsValid());
    EXPECT_EQ(email.Value(), text);
    EXPECT_EQ(email.LocalPart(), "user");
    EXPECT_EQ(email.Domain(), "example.com");
  }
  eEmail copy = eEmail("a@b.c");
  EXPECT_EQ(copy.Domain(), "b.c");
}

// The rows stand on both sides of the limits: a label of 63 characters passes and one of 64 fails,
// and "a.b" is the shortest name accepted. The last row adds up to 3 * 63 + 3 dots + 64 = 256
// characters, one above the allowed length.
TEST(ServiceNameTest, AcceptsDomainNamesOnly) {
  const std::string label63(63, 'a');
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"ab.cd", true},
      {"a.b", true},
      {"x-1.example.COM", true},
      {label63 + ".com", true},
      {std::string(64, 'a') + ".com", false},
      {"localhost", false},
      {"-ab.cd", false},
      {"ab-.cd", false},
      {"a_b.cd", false},
      {"ab.cd.", false},
      {"a.", false},
      {"", false},
      {label63 + "." + label63 + "." + label63 + "." + std::string(64, 'a'), false},  // 256
  };
  for (const Case& c : cases) {
    // Created before the call and anew for each name, so the warning that is looked for belongs to
    // this name.
    zvk_testing::ConsoleCapture console;
    EXPECT_EQ(IsValidServiceName(c.name), c.valid) << c.name;
    // Checks both directions: a refused name must leave the warning, and an accepted one must not.
    EXPECT_EQ(console.FileHas("CWE / IsValidServiceName / Service name invalid. service_name/" +
                              c.name),
              !c.valid)
        << c.name;
  }
}

// The rows 6 and -1 lie outside the enum and must give 0 seconds and the name "UNKNOWN" instead of
// some neighbour's period.
TEST(SettingsTest, DropAuthorizationPeriodsAndTexts) {
  const struct {
    int value;
    float seconds;
    const char* name;
  } cases[] = {{0, 0, "OFF"},          {1, 900, "ON_15_MIN"},   {2, 1800, "ON_30_MIN"},
               {3, 3600, "ON_1_HOUR"}, {4, 21600, "ON_6_HOURS"}, {5, 86400, "ON_1_DAY"},
               {6, 0, "UNKNOWN"},      {-1, 0, "UNKNOWN"}};
  for (const auto& c : cases) {
    eSettings settings;
    // Odd values switch the lock on, so both flag texts occur among the rows. For -1 the remainder
    // in C++ is -1, not 1, so that row expects "0"; the expected text below uses the same
    // expression and must change together with this one.
    settings.UseExtraLock = c.value % 2 == 1;
    settings.DropAuthorizationTimeout = static_cast<eDropAuthorizationTimeout>(c.value);
    EXPECT_EQ(settings.DropAuthorizationTimeoutSeconds(), c.seconds) << c.value;
    EXPECT_EQ(settings.ToString(), std::string("use_extra_lock/") + (c.value % 2 == 1 ? "1" : "0") +
                                       ", drop_authorization_timeout/" + c.name);
  }
  // Pins the default settings through their log form: enabled, not limited to Wi-Fi, sent
  // automatically.
  EXPECT_EQ(eCrashReportSettings{}.ToString(),
            "enabled/1, only_with_wifi/0, send_automatically/1");
}

// Starts with a good server and port 0, so the change of the port alone turns the settings valid.
TEST(ConnectionSettingsTest, ValidityComparisonAndText) {
  eEmailConnectionSettings settings{"imap.example", 0, xEmail::ENCRYPTION_STARTTLS};
  EXPECT_FALSE(settings.IsValid());
  settings.Port = 143;
  EXPECT_TRUE(settings.IsValid());
  EXPECT_EQ(settings.ToString(), "server/imap.example, port/143, encryption/2");
  eEmailConnectionSettings other = settings;
  EXPECT_EQ(other, settings);
  // Only this field differs from the copied settings, so the inequality shows that the comparison
  // takes encryption into account.
  other.Encryption = xEmail::ENCRYPTION_NONE;
  EXPECT_NE(other, settings);
  other.Clear();
  EXPECT_EQ(other, eEmailConnectionSettings{});
  // Stated apart from the comparison above, which would still hold if the default and Clear both
  // moved away from TLS.
  EXPECT_EQ(other.Encryption, xEmail::ENCRYPTION_TLS);
  EXPECT_FALSE((eEmailConnectionSettings{"", 25}).IsValid());
  // The server name goes into the transfer's address.
  EXPECT_FALSE((eEmailConnectionSettings{"imap.example\r\nX", 143}).IsValid());
  // The explicit length 6 keeps the zero byte and the "x" behind it in the name; without it the
  // server would be the plain "imap" and the row would test nothing.
  EXPECT_FALSE((eEmailConnectionSettings{std::string("imap\0x", 6), 143}).IsValid());
}

// Each constructor is checked for what it does not take as an argument: the EWS form for its
// receiver and token expiry, the server form for its EWS address and access token.
TEST(AccountSettingsTest, ConstructorsLeaveTheRestAtDefaults) {
  const eEmailAccountSettings ews(xEmail::EWS, "u@ex.com", "EX\\u", "p", "https://ex.com/ews");
  EXPECT_EQ(ews.receiver, eEmailConnectionSettings{});
  EXPECT_EQ(ews.ews_url, "https://ex.com/ews");
  EXPECT_EQ(ews.access_token_expdt, 0u);
  // The braced pairs give a server and a port only, so encryption takes its default in both.
  const eEmailAccountSettings simple(xEmail::SMTP_IMAP, "u@ex.com", "", "p",
                                     {"imap.ex.com", 993}, {"smtp.ex.com", 465}, true);
  EXPECT_TRUE(simple.email.IsValid());
  EXPECT_EQ(simple.ews_url, "");
  EXPECT_TRUE(simple.smtp_anonymous_auth);
  EXPECT_TRUE(simple.access_token.empty());
}

// "ab" and the empty text stop at the length check, while "abc" passes it and stops at the missing
// "@"; all of them leave a new object's parts empty.
TEST(EmailAddress, SplitsAtTheLastAtSign) {
  const struct {
    const char* text;
    bool valid;
    const char* local;
    const char* domain;
  } cases[] = {
      {"a@b", true, "a", "b"},
      {"user@example.test", true, "user", "example.test"},
      {"a@b@example.test", true, "a@b", "example.test"},
      {"ab", false, "", ""},
      {"@ab", false, "", "ab"},
      {"ab@", false, "ab", ""},
      {"abc", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const eEmail email(c.text);
    EXPECT_EQ(email.Value(), c.text);
    EXPECT_EQ(email.IsValid(), c.valid);
    EXPECT_EQ(email.LocalPart(), c.local);
    EXPECT_EQ(email.Domain(), c.domain);
  }
}

// A short text or one without "@" leaves the earlier parts; one with "@"
// replaces them even when it is invalid.
TEST(EmailAddress, AssigningKeepsOrReplacesTheParts) {
  eEmail email("user@example.test");
  email.Value("x");
  EXPECT_FALSE(email.IsValid());
  EXPECT_EQ(email.Value(), "x");
  EXPECT_EQ(email.Domain(), "example.test");
  email.Value("no-at-sign");
  EXPECT_EQ(email.LocalPart(), "user");
  // Long enough and with an "@", so both parts are rewritten: "user" gives way to an empty local
  // part, which in turn makes the address invalid.
  email.Value("@other.test");
  EXPECT_FALSE(email.IsValid());
  EXPECT_EQ(email.LocalPart(), "");
  EXPECT_EQ(email.Domain(), "other.test");
  // A copy of an invalid address carries its text and its parts along.
  const eEmail copy = email;
  EXPECT_EQ(copy.Domain(), "other.test");
  EXPECT_EQ(copy.Value(), "@other.test");
}

// Default settings have no usable server and port, so they must read as invalid before anything is
// filled in.
TEST(ConnectionSettings, ValidityEqualityAndText) {
  eEmailConnectionSettings settings;
  EXPECT_FALSE(settings.IsValid());
  EXPECT_EQ(settings.Encryption, xEmail::ENCRYPTION_TLS);
  settings = {"imap.example.test", 0, xEmail::ENCRYPTION_STARTTLS};
  EXPECT_FALSE(settings.IsValid());
  settings.Port = 143;
  EXPECT_TRUE(settings.IsValid());
  EXPECT_EQ(settings.ToString(), "server/imap.example.test, port/143, encryption/2");
  // The same server and port with another encryption mode must count as different settings.
  EXPECT_NE(settings, (eEmailConnectionSettings{"imap.example.test", 143, xEmail::ENCRYPTION_TLS}));
  EXPECT_EQ(settings, (eEmailConnectionSettings{"imap.example.test", 143, xEmail::ENCRYPTION_STARTTLS}));
  settings.Clear();
  EXPECT_EQ(settings, eEmailConnectionSettings());
}

// The server names of the log-in settings: the forms users have (and
// earlier versions stored) pass; what a URL would read as another host, and
// what the system reads as an address without being a strict literal, never.
TEST(ConnectionSettings, ServerNamesAcceptedAndRefused) {
  const struct {
    std::string server;
    bool valid;
  } cases[] = {
      {"imap.example.com", true},     {"imap.example.com.", true},
      {"mail_1.corp.example", true},  {"b\xc3\xbc" "cher.example", true},
      {"xn--bcher-kva.example", true}, {"localhost.", true},
      {"127.0.0.1", true},            {"[::1]", true},
      {"0x7f000001", false},          {"127.0.0.0x1", false},
      {"0x7f.0.0.0x1", false},        {"127.1", false},
      {"2130706433", false},          {"0177.0.0.1", false},
      {"imap.evil.test#.example.com", false}, {"evil.test/.example.com", false},
      {"evil.test?.example.com", false},      {"user@imap.example.com", false},
      {"imap .example.com", false},           {"imap.example.com%23", false},
      {"imap.example.com\r\n", false},        {"imap.example.com..", false},
  };
  for (const auto& c : cases) {
    // The port is valid in every row, so the result depends on the server name alone.
    const eEmailConnectionSettings settings{c.server, 993, xEmail::ENCRYPTION_TLS};
    EXPECT_EQ(settings.IsValid(), c.valid) << c.server;
  }
}

}  // namespace
}  // namespace xClientWithEmail
