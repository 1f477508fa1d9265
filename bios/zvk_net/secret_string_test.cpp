// Tests of the masked secret string.
#include "zvk_net/secret_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretStringTest, RoundTripsAnyBytesAndMasksThem) {
  const std::string texts[] = {"", "a", "password", std::string("\0\x01\xff\xa5 x", 6),
                               std::string(5000, 'k')};
  for (unsigned mask : {0x00u, 0x5Cu, 0xA5u, 0xFFu}) {
    for (const std::string& text : texts) {
      eSecretStringBase<std::string> secret(static_cast<unsigned char>(mask));
      secret.Set(text);
      EXPECT_EQ(secret.Get(), text);
      EXPECT_EQ(secret.Size(), text.size());
      EXPECT_EQ(secret.IsEmpty(), text.empty());
      // Get leaves the stored text unchanged.
      EXPECT_EQ(secret.Get(), text);
    }
  }
}

TEST(SecretStringTest, SetEmptyAndClearEmpty) {
  eSecretStringBase<std::string> secret(0x33);
  secret.Set("top secret");
  secret.Set("");
  EXPECT_TRUE(secret.IsEmpty());
  EXPECT_EQ(secret.Get(), "");
  secret.Set("again");
  secret.Clear();
  EXPECT_TRUE(secret.IsEmpty());
  EXPECT_EQ(secret.Get(), "");
}

TEST(SecretStringTest, CopiesKeepTextAndMask) {
  eSecretStringBase<std::string> a("key text", 0x71);
  eSecretStringBase<std::string> b(a);
  EXPECT_EQ(b.Get(), "key text");
  EXPECT_EQ(b.Mask(), 0x71);
  eSecretStringBase<std::string> c(0x01);
  c.Set("old");
  c = a;
  EXPECT_EQ(c.Get(), "key text");
  const eSecretStringBase<std::string>& same = c;
  c = same;  // assignment to itself
  EXPECT_EQ(c.Get(), "key text");
}

TEST(SecretStringTest, WipeHelpers) {
  std::string text = "secret";
  xNet::SecureWipe(text);
  EXPECT_EQ(text, std::string(6, '\0'));
  text = "secret";
  xNet::SecureClear(text);
  EXPECT_TRUE(text.empty());
}

}  // namespace
