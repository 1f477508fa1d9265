#include "zvk_crypto/crypt_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "zvk_crypto/cryptopp_rsa.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"

namespace {

TEST(TableCoder, XmlEntities) {
  const xCrypt::eTableCoder& xml = xCrypt::eTableCoder::XmlEntities();
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"<&>", "&lt;&amp;&gt;"},
      {"a \"b\" 'c'", "a &quot;b&quot; &apos;c&apos;"},
      {"&&", "&amp;&amp;"},
      {"&lt;", "&amp;lt;"},  // an escaped entity never becomes a character
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    std::string text = c.plain;
    xml.Encode(text);
    EXPECT_EQ(text, c.encoded);
    xml.Decode(text);
    EXPECT_EQ(text, c.plain);
    std::string out = "old";
    xml.Encode(c.plain, out);
    EXPECT_EQ(out, c.encoded);
    xml.Decode(c.encoded, out);
    EXPECT_EQ(out, c.plain);
  }
  // Decoding order: "&amp;lt;" gives "&lt;", not "<".
  std::string text = "x &amp;lt; y &apos;&gt;";
  xml.Decode(text);
  EXPECT_EQ(text, "x &lt; y '>");
}

TEST(TableCoder, SubstitutionRules) {
  // Replacement text is not searched again; an empty search text is skipped.
  xCrypt::eTableCoder grow({{"a", "aa"}, {"", "zzz"}});
  std::string text = "banana";
  grow.Encode(text);
  EXPECT_EQ(text, "baanaanaa");
  grow.Decode(text);
  EXPECT_EQ(text, "banana");

  // Pairs run in order when encoding, in reverse when decoding.
  std::vector<xCrypt::eTableCoder::ePair> pairs = {{"1", "2"}, {"2", "3"}};
  xCrypt::eTableCoder chain(pairs.begin(), pairs.end());
  text = "12";
  chain.Encode(text);
  EXPECT_EQ(text, "33");
  chain.Decode(text);
  EXPECT_EQ(text, "11");
  EXPECT_EQ(chain.GetTable().size(), 2u);
}

TEST(UrlEncode, Cases) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"AZaz09~_-.", "AZaz09~_-."},
      {" ", "%20"},
      {"\xc3\xa9", "%c3%a9"},
      {"a+b=c&d/e?f#g", "a%2bb%3dc%26d%2fe%3ff%23g"},
      {"100%", "100%25"},
      {"\x7f\xff", "%7f%ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(xCrypt::UrlEncode(c.in), c.out) << c.in;
  EXPECT_EQ(xCrypt::UrlEncode(std::string("a\0b", 3)), "a%00b");
}

TEST(Random, BytesAndStrings) {
  unsigned char buf[64] = {};
  EXPECT_EQ(xCrypt::RandomBytes(buf, sizeof(buf)), sizeof(buf));
  EXPECT_EQ(xCrypt::RandomBytes(nullptr, 10), 0u);
  EXPECT_EQ(xCrypt::RandomBytes(buf, 0), 0u);
  EXPECT_EQ(xCrypt::RandomBytes(32).size(), 32u);
  EXPECT_NE(xCrypt::RandomBytes(32), xCrypt::RandomBytes(32));
  EXPECT_TRUE(xCrypt::RandomBytes(0).empty());

  const char kHexDigits[] = "0123456789abcdef";
  const std::string hex = xCrypt::RandomString(1000, kHexDigits, 16);
  ASSERT_EQ(hex.size(), 1000u);
  EXPECT_EQ(hex.find_first_not_of(kHexDigits), std::string::npos);
  EXPECT_TRUE(xCrypt::RandomString(0, kHexDigits, 16).empty());
  EXPECT_TRUE(xCrypt::RandomString(5, nullptr, 16).empty());
  EXPECT_TRUE(xCrypt::RandomString(5, kHexDigits, 0).empty());
  EXPECT_EQ(xCrypt::RandomString(7, "x", 1), "xxxxxxx");

  const std::string b32 = xCrypt::RandomBase32String(500);
  ASSERT_EQ(b32.size(), 500u);
  EXPECT_EQ(b32.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_TRUE(xCrypt::RandomBase32String(0).empty());
}

// With 200 characters, a plain "byte modulo length" draw would give the first
// 56 characters twice the weight of the others; the draw must be uniform.
TEST(Random, StringHasNoModuloBias) {
  std::string alphabet;
  for (int i = 0; i < 200; ++i) alphabet.push_back(static_cast<char>(i + 20));
  const std::string s =
      xCrypt::RandomString(200000, alphabet.data(), static_cast<unsigned>(alphabet.size()));
  ASSERT_EQ(s.size(), 200000u);
  std::map<int, int> counts;
  for (char c : s) ++counts[static_cast<unsigned char>(c) - 20];
  double low = 0, high = 0;
  for (int i = 0; i < 200; ++i) (i < 56 ? low : high) += counts[i];
  const double ratio = (low / 56) / (high / 144);
  EXPECT_GT(ratio, 0.95);
  EXPECT_LT(ratio, 1.05);

  // Wide alphabets (more than 256 characters) draw 32-bit words.
  std::string wide(300, 'a');
  wide[299] = 'b';
  const std::string w = xCrypt::RandomString(30000, wide.data(), 300);
  ASSERT_EQ(w.size(), 30000u);
  const size_t bs = std::count(w.begin(), w.end(), 'b');
  EXPECT_GT(bs, 30u);   // about 100 expected
  EXPECT_LT(bs, 300u);
}

TEST(KeyPair, RsaPemAndRaw) {
  std::string pub, priv;
  ASSERT_TRUE(xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &pub, &priv, "", 1024));
  EXPECT_EQ(pub.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
  EXPECT_EQ(priv.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  xCrypt::eRSAEncoder encoder(pub);
  xCrypt::eRSADecoder decoder(priv, "");
  ASSERT_TRUE(encoder.IsValid());
  EXPECT_EQ(encoder.GetModulusSize(), 128u);
  EXPECT_EQ(decoder.ProcessString(encoder.ProcessString("hi")), "hi");

  std::string encrypted;
  ASSERT_TRUE(xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, nullptr, &encrypted, "pw", 1024));
  EXPECT_NE(encrypted.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  EXPECT_TRUE(xCrypt::eRSADecoder(encrypted, "pw").IsValid());

  std::string raw_pub, raw_priv;
  ASSERT_TRUE(xCrypt::GenerateKeyPairRaw(xCrypt::kKeyPairRSA, &raw_pub, &raw_priv, 1024));
  xCrypt::eRSAEncoder raw_encoder(raw_pub.data(), static_cast<unsigned>(raw_pub.size()));
  xCrypt::eRSADecoder raw_decoder(raw_priv.data(), static_cast<unsigned>(raw_priv.size()));
  EXPECT_EQ(raw_decoder.ProcessString(raw_encoder.ProcessString("raw")), "raw");
}

TEST(KeyPair, EcPrivateKeyOnly) {
  std::string priv;
  ASSERT_TRUE(xCrypt::GenerateKeyPair(xCrypt::kKeyPairEC, nullptr, &priv, "", 0));
  EXPECT_EQ(priv.rfind("-----BEGIN EC PRIVATE KEY-----", 0), 0u);
  if (zvk_testing::HaveProgram("openssl")) {
    zvk_testing::TempDir dir;
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("ec.pem"), priv));
    auto r = zvk_testing::RunCommand("openssl ec -in " + zvk_testing::ShellQuote(dir.Path("ec.pem")) +
                                     " -noout -text 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("secp521r1"), std::string::npos);
  }
  std::string raw;
  ASSERT_TRUE(xCrypt::GenerateKeyPairRaw(xCrypt::kKeyPairEC, &raw, nullptr, 0));
  EXPECT_EQ(raw.size(), 67u);
}

TEST(KeyPair, RefusalsLeaveOutputsUntouched) {
  std::string pub = "keep", priv = "keep";
  EXPECT_FALSE(xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, nullptr, nullptr, "", 1024));
  EXPECT_FALSE(xCrypt::GenerateKeyPair(2, &pub, &priv, "", 1024));
  EXPECT_FALSE(xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &pub, &priv, "", -5));
  EXPECT_FALSE(xCrypt::GenerateKeyPair(xCrypt::kKeyPairRSA, &pub, &priv, "", 8));  // too small
  EXPECT_EQ(pub, "keep");
  EXPECT_EQ(priv, "keep");

  int calls = 0;
  EXPECT_FALSE(xCrypt::GenerateKeyPairWith(7, [&](xCrypt::eAsyncKeysGenerator&) { ++calls; }, 0));
  EXPECT_EQ(calls, 0);
}

TEST(KeyPair, SizeZeroTakesTheDefaultSetting) {
  eSet<int>* setting = FindSetOf<int>("zvk_crypt_RSAKeySizeDefault");
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->Value(), 8192);
  const int saved = setting->Value();
  setting->Set(1024);
  int bits = 0;
  int calls = 0;
  EXPECT_TRUE(xCrypt::GenerateKeyPairWith(
      xCrypt::kKeyPairRSA,
      [&](xCrypt::eAsyncKeysGenerator& g) {
        ++calls;
        bits = static_cast<xCrypt::eRSAKeysGenerator&>(g).GetKeyBits();
        std::string pem;
        ASSERT_TRUE(g.GetPublicKeyPEM(pem));
        EXPECT_EQ(xCrypt::eRSAEncoder(pem).GetModulusSize(), 128u);
      },
      0));
  setting->Set(saved);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bits, 1024);
}

}  // namespace
