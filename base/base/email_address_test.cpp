#include "base/email_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using xBase::eEmailAddress;

TEST(EmailAddressTest, Validity) {
  struct Case {
    const char* text;
    bool valid;
    const char* local;
    const char* domain;
  } cases[] = {
      {"jo@example.org", true, "jo", "example.org"},
      {"@.", true, "", "."},
      {"jo@example.", true, "jo", "example."},
      {"a@b@c.d", true, "a", "b@c.d"},   // cut at the first "@"
      {"first.last@host", false, "", ""},  // the only "." stands before the "@"
      {"jo@localhost", false, "", ""},
      {"jo.example.org", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xBase::IsValidEmail(c.text), c.valid);
    const eEmailAddress address(c.text);
    EXPECT_EQ(address.address, c.text);
    EXPECT_EQ(address.IsValid(), c.valid);
    EXPECT_EQ(address.localPart, c.local);
    EXPECT_EQ(address.domain, c.domain);
    EXPECT_EQ(address.IsSet(), std::string(c.text).size() > 0);
  }
  EXPECT_FALSE(eEmailAddress().IsSet());
}

TEST(EmailAddressTest, Comparison) {
  const eEmailAddress jo("Jo@Example.org");
  EXPECT_TRUE(jo.IsEqual(eEmailAddress("Jo@example.ORG")));  // domain: any case
  EXPECT_FALSE(jo.IsEqual(eEmailAddress("jo@Example.org")));  // local part: exact
  EXPECT_FALSE(jo.IsEqual(eEmailAddress("Jo@example.com")));
  EXPECT_TRUE(jo.IsEqual(std::string("jo@EXAMPLE.org")));    // a text: case never matters
  EXPECT_FALSE(jo.IsEqual(std::string("jo@example.com")));
  // Invalid addresses have no local part: they compare by the whole text.
  EXPECT_TRUE(eEmailAddress("Jo@host").IsEqual(eEmailAddress("jo@HOST")));
}

}  // namespace
