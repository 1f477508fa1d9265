// Tests of the key derivation: both modes against `openssl kdf` and Python's
// hashlib, the failure values, and the masked-text helpers.
#include "zvk_crypto/cryptopp_kdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zvk_crypto/internal/crypto_test_support.h"

namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::RandomBytes;

// The hex of `openssl kdf` output ("AB:CD:...") in lower case without colons.
std::string OpensslKdf(const std::string& digest, unsigned length, const std::string& secret,
                       const std::string& salt, int iterations) {
  std::string args = "kdf -keylen " + std::to_string(length) + " -kdfopt digest:" + digest +
                     " -kdfopt hexpass:" + Hex(secret) +
                     (salt.empty() ? std::string(" -kdfopt salt:") : " -kdfopt hexsalt:" + Hex(salt)) +
                     " -kdfopt iter:" + std::to_string(iterations) + " PBKDF2";
  auto r = zvk_crypto_test::OpenSSL(args);
  if (r.status != 0) return "openssl failed: " + args;
  std::string hex;
  for (char c : r.output) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(std::tolower(c)));
  }
  return hex;
}

TEST(DeriveKey, ModesMatchOpensslKdf) {
  ZVK_REQUIRE_OPENSSL();
  struct Case {
    int mode;
    const char* digest;
    unsigned length;
    std::string secret;
    std::string salt;
  };
  const Case cases[] = {
      {xCrypt::kDeriveFast, "SHA256", 4, "short", ""},
      {xCrypt::kDeriveFast, "SHA256", 32, "password", "salt"},
      {xCrypt::kDeriveFast, "SHA256", 64, RandomBytes(66, 1), ""},  // an ECDH value
      {xCrypt::kDeriveFast, "SHA256", 16, RandomBytes(66, 2), RandomBytes(20, 3)},
      {xCrypt::kDeriveStrong, "SHA3-512", 32, "device serial|product id", "pass phrase"},
      {xCrypt::kDeriveStrong, "SHA3-512", 100, RandomBytes(40, 4), RandomBytes(8, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << c.length);
    const std::string ours = xCrypt::DeriveKey(c.length, c.secret, c.salt, c.mode);
    ASSERT_EQ(ours.size(), c.length);
    EXPECT_EQ(Hex(ours), OpensslKdf(c.digest, c.length, c.secret, c.salt, c.mode));
  }
}

TEST(DeriveKey, MatchesPythonHashlib) {
  if (!zvk_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not installed";
  const std::string secret = RandomBytes(33, 6);
  const std::string salt = RandomBytes(12, 7);
  auto r = zvk_testing::RunCommand(
      "python3 -c \"import sys,hashlib; s=bytes.fromhex(sys.argv[1]); t=bytes.fromhex(sys.argv[2]); "
      "print(hashlib.pbkdf2_hmac('sha256', s, t, 952, 32).hex()); "
      "print(hashlib.pbkdf2_hmac('sha256', s, b'', 952, 32).hex()); "
      "print(hashlib.pbkdf2_hmac('sha3_512', s, t, 16083, 32).hex())\" " +
      Hex(secret) + " " + Hex(salt));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output, Hex(xCrypt::DeriveKey(32, secret, salt, 952)) + "\n" +
                          Hex(xCrypt::DeriveKey(32, secret, "", 952)) + "\n" +
                          Hex(xCrypt::DeriveKey(32, secret, salt, 16083)) + "\n");
  // An absent salt (null pointer) is the empty salt.
  unsigned char a[32], b[32];
  ASSERT_TRUE(xCrypt::DeriveKey(a, 32, secret.data(), 33, nullptr, 5, 952));
  ASSERT_TRUE(xCrypt::DeriveKey(b, 32, secret.data(), 33, "", 0, 952));
  EXPECT_TRUE(std::equal(a, a + 32, b));
}

TEST(DeriveKey, FailureValues) {
  unsigned char out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int mode : {0, 951, 953, 16082, -952}) {
    EXPECT_FALSE(xCrypt::DeriveKey(out, 8, "secret", 6, nullptr, 0, mode)) << mode;
    EXPECT_EQ(xCrypt::DeriveKey(8, "secret", "", mode), "") << mode;
  }
  EXPECT_FALSE(xCrypt::DeriveKey(out, 8, "secret", 0, nullptr, 0, 952));
  EXPECT_FALSE(xCrypt::DeriveKey(out, 8, nullptr, 6, nullptr, 0, 952));
  EXPECT_FALSE(xCrypt::DeriveKey(nullptr, 8, "secret", 6, nullptr, 0, 952));
  EXPECT_FALSE(xCrypt::DeriveKey(out, 0, "secret", 6, nullptr, 0, 952));
  EXPECT_TRUE(std::equal(out, out + 8, before));
  EXPECT_EQ(xCrypt::DeriveKey(8, "", "salt", 952), "");
}

TEST(MaskedText, UnmaskReversesAndMasksLeadingBytes) {
  EXPECT_EQ(xCrypt::UnmaskString("", 0x5a), "");
  // With key 0x01 the mask is 0x01, 0x02, 0x04, ... for bytes 0, 1, 2, ...
  const std::string expected = {static_cast<char>('c' ^ 0x01), static_cast<char>('b' ^ 0x02),
                                static_cast<char>('a' ^ 0x04)};
  EXPECT_EQ(xCrypt::UnmaskString("abc", 0x01), expected);
  const std::string text = RandomBytes(40, 9);
  for (unsigned key : {0x00u, 0x01u, 0x80u, 0xa7u, 0xffu}) {
    const std::string unmasked = xCrypt::UnmaskString(text, static_cast<uint8_t>(key));
    ASSERT_EQ(unmasked.size(), text.size());
    // Past the eighth byte the mask has moved out of the low 8 bits.
    std::string reversed(text.rbegin(), text.rend());
    EXPECT_EQ(unmasked.substr(8), reversed.substr(8));
    EXPECT_EQ(xCrypt::MaskString(unmasked, static_cast<uint8_t>(key)), text);
    EXPECT_EQ(xCrypt::UnmaskString(xCrypt::MaskString(text, static_cast<uint8_t>(key)),
                                   static_cast<uint8_t>(key)),
              text);
  }
}

TEST(MaskedText, DeriveKeyMaskedEqualsDeriveKeyOfThePlainTexts) {
  const uint8_t key = 0x3c;
  const std::string secret = "a built-in secret";
  const std::string salt = "and its salt";
  EXPECT_EQ(xCrypt::DeriveKeyMasked(64, xCrypt::MaskString(secret, key),
                                    xCrypt::MaskString(salt, key), key, 952),
            xCrypt::DeriveKey(64, secret, salt, 952));
  EXPECT_EQ(xCrypt::DeriveKeyMasked(16, "", "", key, 952), "");
}

}  // namespace
