// Tests of PEM armor and traditional PEM encryption, cross-checked against
// the openssl command line.
#include "zvk_crypto/pem.h"

#include <gtest/gtest.h>

#include <string>

#include "zvk_crypto/internal/crypto_test_support.h"

namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::OpenSSL;
using zvk_crypto_test::RandomBytes;
using zvk_crypto_test::Unhex;

std::string DerOf(const xCrypt::ePemBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.der.data()), block.der.size());
}

TEST(PemArmor, LayoutAndRoundTrip) {
  const std::string der = RandomBytes(100, 1);
  const std::string text = xCrypt::PemArmor("TEST DATA", der.data(), der.size());
  ASSERT_EQ(text.rfind("-----BEGIN TEST DATA-----\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 24), "-----END TEST DATA-----\n");
  // 100 bytes: 136 base64 characters, lines of 64, 64 and 8.
  const size_t first = text.find('\n') + 1;
  EXPECT_EQ(text.find('\n', first) - first, 64u);
  xCrypt::ePemBlock block;
  ASSERT_TRUE(xCrypt::PemUnarmor(text, {}, block));
  EXPECT_EQ(block.label, "TEST DATA");
  EXPECT_TRUE(block.headers.empty());
  EXPECT_EQ(DerOf(block), der);
  // Line ends in CRLF and text around the block are accepted.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ASSERT_TRUE(xCrypt::PemUnarmor("garbage before\n" + crlf + "after", {"TEST DATA"}, block));
  EXPECT_EQ(DerOf(block), der);
}

TEST(PemArmor, FindsTheWantedLabelAndSkipsBrokenBlocks) {
  const std::string a = RandomBytes(30, 2);
  const std::string b = RandomBytes(31, 3);
  const std::string good = xCrypt::PemArmor("WANTED", b.data(), b.size());
  const std::string other = xCrypt::PemArmor("OTHER", a.data(), a.size());
  std::string badChar = good;
  badChar[good.find('\n') + 3] = '*';
  const std::string mismatched =
      "-----BEGIN WANTED-----\n" + good.substr(good.find('\n') + 1, 44) + "\n-----END OTHER-----\n";
  const std::string unterminated = "-----BEGIN WANTED-----\nAAAA\n";
  xCrypt::ePemBlock block;
  ASSERT_TRUE(xCrypt::PemUnarmor(other + badChar + mismatched + unterminated + good, {"WANTED"},
                                 block));
  EXPECT_EQ(DerOf(block), b);
  ASSERT_TRUE(xCrypt::PemUnarmor(other + good, {}, block));
  EXPECT_EQ(block.label, "OTHER");
  EXPECT_FALSE(xCrypt::PemUnarmor(other, {"WANTED"}, block));
  EXPECT_FALSE(xCrypt::PemUnarmor(badChar + mismatched + unterminated, {}, block));
  EXPECT_FALSE(xCrypt::PemUnarmor("", {}, block));
  EXPECT_FALSE(xCrypt::PemUnarmor("-----BEGIN -----\nAAAA\n-----END -----\n", {}, block));
  // Padding only at the end, length a multiple of 4.
  EXPECT_FALSE(xCrypt::PemUnarmor("-----BEGIN X-----\nAA=A\n-----END X-----\n", {}, block));
  EXPECT_FALSE(xCrypt::PemUnarmor("-----BEGIN X-----\nAAA\n-----END X-----\n", {}, block));
  EXPECT_TRUE(xCrypt::PemUnarmor("-----BEGIN X-----\nAA==\n-----END X-----\n", {}, block));
  EXPECT_EQ(DerOf(block), std::string(1, '\0'));
}

TEST(PemPasswordKey, MatchesOpensslBytesToKey) {
  ZVK_REQUIRE_OPENSSL();
  const std::string salt = Unhex("0102030405060708");
  for (const char* cipher : {"aes-256-cbc", "aes-128-cbc", "des-ede3-cbc"}) {
    auto r = OpenSSL(std::string("enc -") + cipher +
                     " -P -md md5 -S 0102030405060708 -pass pass:Secret123");
    ASSERT_EQ(r.status, 0);
    const size_t at = r.output.find("key=");
    ASSERT_NE(at, std::string::npos);
    const std::string keyHex = r.output.substr(at + 4, r.output.find('\n', at) - at - 4);
    std::string key(keyHex.size() / 2, '\0');
    xCrypt::PemPasswordKey("Secret123", reinterpret_cast<const unsigned char*>(salt.data()),
                           reinterpret_cast<unsigned char*>(&key[0]), key.size());
    std::string upper = Hex(key);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(upper, keyHex) << cipher;
  }
}

class PemOpensslKey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
    ASSERT_EQ(OpenSSL("ecparam -name secp521r1 -genkey -noout -out " + dir_.Path("k.pem")).status,
              0);
    ASSERT_EQ(OpenSSL("ec -in " + dir_.Path("k.pem") + " -outform DER -out " + dir_.Path("k.der"))
                  .status,
              0);
    der_ = zvk_testing::ReadFile(dir_.Path("k.der"));
    ASSERT_FALSE(der_.empty());
  }

  zvk_testing::TempDir dir_;
  std::string der_;
};

TEST_F(PemOpensslKey, EncryptedTextWrittenHereOpensWithOpenssl) {
  std::string text;
  ASSERT_TRUE(xCrypt::PemWrite("EC PRIVATE KEY", der_.data(), der_.size(), "pass phrase", text));
  EXPECT_NE(text.find("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,"), std::string::npos);
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("ours.pem"), text));
  ASSERT_EQ(OpenSSL("ec -in " + dir_.Path("ours.pem") +
                    " -passin 'pass:pass phrase' -outform DER -out " + dir_.Path("back.der"))
                .status,
            0);
  EXPECT_EQ(zvk_testing::ReadFile(dir_.Path("back.der")), der_);
  EXPECT_NE(OpenSSL("ec -in " + dir_.Path("ours.pem") + " -passin pass:wrong -noout").status, 0);

  // And it reads back here; with the wrong or no password it does not.
  xCrypt::ePemBlock block;
  ASSERT_TRUE(xCrypt::PemRead(text, "pass phrase", {"EC PRIVATE KEY"}, block));
  EXPECT_EQ(DerOf(block), der_);
  EXPECT_TRUE(block.headers.empty());
  EXPECT_FALSE(xCrypt::PemRead(text, "", {"EC PRIVATE KEY"}, block));
  // A wrong password fails the padding check in all but about 1 of 256
  // cases (the key parser catches the rest).
  int accepted = 0;
  for (int i = 0; i < 8; ++i) {
    accepted += xCrypt::PemRead(text, "wrong" + std::to_string(i), {"EC PRIVATE KEY"}, block);
  }
  EXPECT_LE(accepted, 2);
  // A plain text needs no password and ignores one.
  std::string plain;
  ASSERT_TRUE(xCrypt::PemWrite("EC PRIVATE KEY", der_.data(), der_.size(), "", plain));
  EXPECT_EQ(plain.find("Proc-Type"), std::string::npos);
  ASSERT_TRUE(xCrypt::PemRead(plain, "anything", {}, block));
  EXPECT_EQ(DerOf(block), der_);
}

TEST_F(PemOpensslKey, ReadsTextsEncryptedByOpenssl) {
  for (const char* cipher : {"-aes256", "-aes192", "-aes128", "-des3"}) {
    SCOPED_TRACE(cipher);
    ASSERT_EQ(OpenSSL("ec -in " + dir_.Path("k.pem") + " " + cipher +
                      " -passout pass:pw -out " + dir_.Path("e.pem"))
                  .status,
              0);
    const std::string text = zvk_testing::ReadFile(dir_.Path("e.pem"));
    xCrypt::ePemBlock block;
    ASSERT_TRUE(xCrypt::PemRead(text, "pw", {"EC PRIVATE KEY"}, block));
    EXPECT_EQ(DerOf(block), der_);
  }
}

TEST(PemRead, RefusesMalformedEncryptionHeaders) {
  const std::string der = RandomBytes(48, 4);
  std::string text;
  ASSERT_TRUE(xCrypt::PemWrite("X", der.data(), der.size(), "pw", text));
  xCrypt::ePemBlock block;
  ASSERT_TRUE(xCrypt::PemRead(text, "pw", {}, block));
  EXPECT_EQ(DerOf(block), der);
  const size_t info = text.find("AES-256-CBC,");
  ASSERT_NE(info, std::string::npos);
  std::string unknown = text;
  unknown.replace(info, 11, "CAMELLIA256");
  std::string shortIV = text;
  shortIV.erase(info + 12, 2);
  std::string badHex = text;
  badHex[info + 12] = 'G';
  std::string noInfo = text;
  noInfo.replace(text.find("DEK-Info"), 8, "DEK-Xnfo");
  for (const std::string& t : {unknown, shortIV, badHex, noInfo}) {
    EXPECT_FALSE(xCrypt::PemRead(t, "pw", {}, block));
  }
}

}  // namespace
