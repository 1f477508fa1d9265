// Tests of the shared crypto ground: the exception barrier and its reports,
// random bytes, the coder string forms, the crypto setting and the start-up
// hook.
#include "zvk_crypto/crypt.h"

#include <cryptopp/cryptlib.h>

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "testing/console_capture.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"

namespace {

TEST(ExceptionBarrier, ReportsAndReturnsTheFailureValue) {
  zvk_testing::ConsoleCapture console;
  unsigned r = xCrypt::Guard(__FILE__, 42, 7u, []() -> unsigned {
    throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "bad key length");
  });
  EXPECT_EQ(r, 7u);
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("CryptoPP exception: bad key length"), std::string::npos);
  EXPECT_NE(console.lines()[0].find("crypt_test.cpp"), std::string::npos);
  EXPECT_NE(console.lines()[0].find("42"), std::string::npos);

  console.Clear();
  EXPECT_FALSE(xCrypt::Guard(__FILE__, __LINE__, false, []() -> bool { throw 17; }));
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("CryptoPP undefined exception"), std::string::npos);

  // Allocation failures pass through.
  EXPECT_THROW((void)xCrypt::Guard(__FILE__, __LINE__, 0, []() -> int { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_EQ(xCrypt::Guard(__FILE__, __LINE__, 0, [] { return 5; }), 5);
}

TEST(GenerateRandom, FillsAndRefuses) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    std::string bytes(32, '\0');
    ASSERT_TRUE(xCrypt::GenerateRandom(&bytes[0], 32));
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 4u);
  char one;
  EXPECT_FALSE(xCrypt::GenerateRandom(nullptr, 1));
  EXPECT_FALSE(xCrypt::GenerateRandom(&one, 0));
}

TEST(CoderStringForms, FollowTheBufferForm) {
  xCrypt::eCipherCoder enc(true, xCrypt::kAES, xCrypt::kCBC, std::string(32, 'k'), "", 0);
  xCrypt::eCipherCoder dec(false, xCrypt::kAES, xCrypt::kCBC, std::string(32, 'k'), "", 0);
  const std::string sealed = enc.ProcessString("twenty bytes of text");
  EXPECT_EQ(sealed.size(), 34u);
  EXPECT_EQ(dec.ProcessString(sealed), "twenty bytes of text");
  // A failure gives an empty string: a length that is no whole unit.
  EXPECT_EQ(dec.ProcessString(sealed.substr(0, 33)), "");
  EXPECT_EQ(enc.ProcessString(""), "");
  xCrypt::eCipherCoder invalid(true, xCrypt::kAES, 9, std::string(32, 'k'), "", 0);
  EXPECT_EQ(invalid.ProcessString("abc"), "");
}

TEST(CryptoSettings, RSAKeySizeDefault) {
  EXPECT_EQ(xCrypt::GetRSAKeySizeDefault(), 8192);
  eSet<int>* set = FindSetOf<int>("zvk_crypt_RSAKeySizeDefault");
  ASSERT_NE(set, nullptr);
  set->Set(2048);
  EXPECT_EQ(xCrypt::GetRSAKeySizeDefault(), 2048);
  set->Set(8192);
}

TEST(CryptoStartUp, AppStartHookRunsQuietly) {
  zvk_testing::ConsoleCapture console;
  eAppHooks::StartApp("app.start");
  EXPECT_FALSE(console.Contains("CryptoPP"));
}

TEST(SecureWipe, ZeroesAndEmpties) {
  std::string s = "secret";
  xCrypt::SecureWipe(s);
  EXPECT_TRUE(s.empty());
  char buf[4] = {1, 2, 3, 4};
  xCrypt::SecureWipe(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
}

}  // namespace
