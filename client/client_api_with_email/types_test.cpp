// The e-mail address split and the connection settings value.
#include "types.h"

#include <gtest/gtest.h>

namespace xClientWithEmail {
namespace {

TEST(EmailAddress, SplitsAtTheLastAtSign) {
  // "ab" and "" stop at the length check, "abc" at the missing "@"; "@ab" and "ab@" are split but
  // have an empty side.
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
    // A new object per row starts with empty parts, so the unsplit texts show "" instead of
    // leftovers.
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
  // Ten characters pass the length check, so here the missing "@" is what keeps "user".
  email.Value("no-at-sign");
  EXPECT_EQ(email.LocalPart(), "user");
  // The "@" at index 0 makes the local part empty, overwriting "user" although the result is
  // invalid.
  email.Value("@other.test");
  EXPECT_FALSE(email.IsValid());
  EXPECT_EQ(email.LocalPart(), "");
  EXPECT_EQ(email.Domain(), "other.test");
  const eEmail copy = email;
  EXPECT_EQ(copy.Domain(), "other.test");
  EXPECT_EQ(copy.Value(), "@other.test");
}

TEST(ConnectionSettings, ValidityEqualityAndText) {
  eEmailConnectionSettings settings;
  EXPECT_FALSE(settings.IsValid());
  EXPECT_EQ(settings.Encryption, 1);
  settings = {"imap.example.test", 0, 2};
  EXPECT_FALSE(settings.IsValid());
  settings.Port = 143;
  EXPECT_TRUE(settings.IsValid());
  EXPECT_EQ(settings.ToString(), "server/imap.example.test, port/143, encryption/2");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_NE(settings, (eEmailConnectionSettings{"imap.example.test", 143, 1}));
  EXPECT_EQ(settings, (eEmailConnectionSettings{"imap.example.test", 143, 2}));
  settings.Clear();
  // Encryption goes from 2 back to 1; Clear and the default member values must agree for this to
  // hold.
  EXPECT_EQ(settings, eEmailConnectionSettings());
}

}  // namespace
}  // namespace xClientWithEmail
