// Tests of the digest and HMAC wrappers: FIPS 180-4 / FIPS 202 examples,
// RFC 2202 / RFC 4231 HMAC cases, and cross-checks against `openssl dgst`
// and Python's zlib/hmac.
#include <gtest/gtest.h>

#include <string>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_crypto/cryptopp_hmac.h"

namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::RandomBytes;
using zvk_crypto_test::Unhex;

const char kTwoBlocks[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct HashCase {
  int type;
  const char* input;
  const char* digest;
};

const HashCase kHashCases[] = {
    {xCrypt::eHash::kMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {xCrypt::eHash::kSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {xCrypt::eHash::kSHA1, kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {xCrypt::eHash::kSHA256, "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {xCrypt::eHash::kSHA256, kTwoBlocks,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {xCrypt::eHash::kSHA512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {xCrypt::eHash::kSHA3_256, "abc",
     "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {xCrypt::eHash::kSHA3_512, "abc",
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
     "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
    // Crypto++'s CRC32 writes the register low byte first: 0x352441c2.
    {xCrypt::eHash::kCRC32, "abc", "c2412435"},
};

TEST(Hash, PublishedExamples) {
  for (const HashCase& c : kHashCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " input " << c.input);
    xCrypt::eHash hash(c.type);
    ASSERT_TRUE(hash.IsValid());
    EXPECT_EQ(Hex(hash.Calculate(std::string(c.input))), c.digest);
    EXPECT_EQ(hash.GetDigestSize() * 2, std::string(c.digest).size());
    // No running state: a second call gives the same digest.
    EXPECT_EQ(Hex(hash.Calculate(std::string(c.input))), c.digest);
  }
}

TEST(Hash, FailureValues) {
  xCrypt::eHash sha(xCrypt::eHash::kSHA256);
  EXPECT_EQ(sha.Calculate(std::string()), "");  // not the digest of the empty message
  unsigned char out[64];
  EXPECT_EQ(sha.Calculate(out, 31, "abc", 3), 0u);
  EXPECT_EQ(sha.Calculate(out, 32, "abc", 3), 32u);
  EXPECT_EQ(sha.Calculate(nullptr, 32, "abc", 3), 0u);
  EXPECT_EQ(sha.Calculate(out, 32, nullptr, 3), 0u);
  for (int bad : {-1, 7}) {
    xCrypt::eHash invalid(bad);
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.Calculate(out, 64, "abc", 3), 0u);
    EXPECT_EQ(invalid.Calculate(std::string("abc")), "");
  }
}

TEST(Hash, MatchesOpensslDgstAndZlib) {
  ZVK_REQUIRE_OPENSSL();
  zvk_testing::TempDir dir;
  const struct {
    int type;
    const char* name;
  } kinds[] = {{xCrypt::eHash::kMD5, "md5"},         {xCrypt::eHash::kSHA1, "sha1"},
               {xCrypt::eHash::kSHA256, "sha256"},   {xCrypt::eHash::kSHA512, "sha512"},
               {xCrypt::eHash::kSHA3_256, "sha3-256"}, {xCrypt::eHash::kSHA3_512, "sha3-512"}};
  uint32_t seed = 1;
  for (size_t n : {1u, 55u, 64u, 135u, 136u, 1000u, 100000u}) {
    const std::string data = RandomBytes(n, ++seed);
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("in"), data));
    for (const auto& k : kinds) {
      SCOPED_TRACE(testing::Message() << k.name << " n " << n);
      auto r = zvk_crypto_test::OpenSSL(std::string("dgst -") + k.name + " -binary " +
                                        dir.Path("in"));
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(xCrypt::eHash(k.type).Calculate(data), r.output);
    }
    if (zvk_testing::HaveProgram("python3")) {
      auto r = zvk_testing::RunCommand(
          "python3 -c \"import sys,zlib,struct; d=open(sys.argv[1],'rb').read(); "
          "print(struct.pack('<I', zlib.crc32(d)).hex())\" " +
          dir.Path("in"));
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(Hex(xCrypt::eHash(xCrypt::eHash::kCRC32).Calculate(data)) + "\n", r.output);
    }
  }
}

struct HmacCase {
  int type;
  std::string key;
  std::string data;
  const char* tag;
};

TEST(Hmac, Rfc2202AndRfc4231) {
  const std::string key20(20, '\x0b');
  const std::string keyAA(20, '\xaa');
  const std::string dataDD(50, '\xdd');
  const std::string key131(131, '\xaa');
  const std::string large = "Test Using Larger Than Block-Size Key - Hash Key First";
  const HmacCase cases[] = {
      {xCrypt::eHMAC::kSHA1, key20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {xCrypt::eHMAC::kSHA1, "Jefe", "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {xCrypt::eHMAC::kSHA256, key20, "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {xCrypt::eHMAC::kSHA256, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {xCrypt::eHMAC::kSHA256, keyAA, dataDD,
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {xCrypt::eHMAC::kSHA256, key131, large,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {xCrypt::eHMAC::kSHA512, key20, "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {xCrypt::eHMAC::kSHA512, "Jefe", "what do ya want for nothing?",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {xCrypt::eHMAC::kSHA512, keyAA, dataDD,
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
       "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
      {xCrypt::eHMAC::kSHA512, key131, large,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
  };
  for (const HmacCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " tag " << c.tag);
    xCrypt::eHMAC mac(c.type, c.key.data(), static_cast<unsigned>(c.key.size()));
    ASSERT_TRUE(mac.IsValid());
    std::string tag(mac.GetDigestSize(), '\0');
    ASSERT_EQ(mac.Calculate(&tag[0], static_cast<unsigned>(tag.size()), c.data.data(),
                            static_cast<unsigned>(c.data.size())),
              tag.size());
    EXPECT_EQ(Hex(tag), c.tag);
    EXPECT_TRUE(mac.Verify(c.data.data(), static_cast<unsigned>(c.data.size()), tag.data(),
                           static_cast<unsigned>(tag.size())));
  }
}

// HMAC over SHA3 has no RFC vectors; openssl and Python's hmac are the
// references.
TEST(Hmac, MatchesOpensslAndPython) {
  ZVK_REQUIRE_OPENSSL();
  zvk_testing::TempDir dir;
  const struct {
    int type;
    const char* name;
  } kinds[] = {{xCrypt::eHMAC::kSHA1, "sha1"},       {xCrypt::eHMAC::kSHA256, "sha256"},
               {xCrypt::eHMAC::kSHA512, "sha512"},   {xCrypt::eHMAC::kSHA3_256, "sha3-256"},
               {xCrypt::eHMAC::kSHA3_512, "sha3-512"}};
  uint32_t seed = 50;
  for (size_t keyLength : {1u, 64u, 72u, 200u}) {
    const std::string key = RandomBytes(keyLength, ++seed);
    const std::string data = RandomBytes(777, ++seed);
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("in"), data));
    for (const auto& k : kinds) {
      SCOPED_TRACE(testing::Message() << k.name << " key " << keyLength);
      auto r = zvk_crypto_test::OpenSSL(std::string("dgst -") + k.name +
                                        " -binary -mac HMAC -macopt hexkey:" + Hex(key) + " " +
                                        dir.Path("in"));
      ASSERT_EQ(r.status, 0);
      xCrypt::eHMAC mac(k.type, key.data(), static_cast<unsigned>(key.size()));
      std::string tag(mac.GetDigestSize(), '\0');
      ASSERT_EQ(mac.Calculate(&tag[0], static_cast<unsigned>(tag.size()), data.data(), 777),
                tag.size());
      EXPECT_EQ(tag, r.output);
    }
  }
  if (zvk_testing::HaveProgram("python3")) {
    const std::string key = RandomBytes(64, 99);
    const std::string data = RandomBytes(500, 98);
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("in"), data));
    auto r = zvk_testing::RunCommand(
        "python3 -c \"import sys,hmac,hashlib; d=open(sys.argv[1],'rb').read(); "
        "print(hmac.new(bytes.fromhex(sys.argv[2]), d, hashlib.sha3_512).hexdigest())\" " +
        dir.Path("in") + " " + Hex(key));
    ASSERT_EQ(r.status, 0);
    xCrypt::eHMAC mac(key.data(), 64);  // the default type: HMAC-SHA3-512
    std::string tag(64, '\0');
    ASSERT_EQ(mac.Calculate(&tag[0], 64, data.data(), 500), 64u);
    EXPECT_EQ(Hex(tag) + "\n", r.output);
  }
}

TEST(Hmac, VerifyAndFailureValues) {
  const std::string key = RandomBytes(64, 7);
  const std::string data = RandomBytes(100, 8);
  xCrypt::eHMAC mac(key.data(), 64);
  EXPECT_EQ(mac.GetType(), xCrypt::eHMAC::kSHA3_512);
  ASSERT_EQ(mac.GetDigestSize(), 64u);
  unsigned char tag[64];
  EXPECT_EQ(mac.Calculate(tag, 63, data.data(), 100), 0u);
  ASSERT_EQ(mac.Calculate(tag, 64, data.data(), 100), 64u);
  EXPECT_TRUE(mac.Verify(data.data(), 100, tag, 64));
  EXPECT_FALSE(mac.Verify(data.data(), 100, tag, 63));
  EXPECT_FALSE(mac.Verify(data.data(), 0, tag, 64));
  for (int bit = 0; bit < 64 * 8; bit += 37) {
    tag[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    EXPECT_FALSE(mac.Verify(data.data(), 100, tag, 64)) << bit;
    tag[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
  }
  std::string changed = data;
  changed[50] ^= 1;
  EXPECT_FALSE(mac.Verify(changed.data(), 100, tag, 64));

  const xCrypt::eHMAC noLength(key.data(), 0);
  const xCrypt::eHMAC noKey(nullptr, 64);
  const xCrypt::eHMAC type5(5, key.data(), 64);
  const xCrypt::eHMAC typeMinus(-1, key.data(), 64);
  for (const xCrypt::eHMAC* invalid : {&noLength, &noKey, &type5, &typeMinus}) {
    EXPECT_FALSE(invalid->IsValid());
    EXPECT_EQ(invalid->GetDigestSize(), 0u);
  }
  xCrypt::eHMAC empty(key.data(), 0);
  EXPECT_EQ(empty.Calculate(tag, 64, data.data(), 100), 0u);
  EXPECT_FALSE(empty.Verify(data.data(), 100, tag, 64));
}

}  // namespace
