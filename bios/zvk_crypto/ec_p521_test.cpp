// Differential tests of the OpenSSL path (secp521r1 keys, ECDSA, ECDH,
// SHA-3 and HMAC-SHA3) against Crypto++'s own code, through the public
// interfaces: over a table of keys and inputs both give the same public
// keys, shared values and digests, and each verifies the other's signatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_crypto/cryptopp_hmac.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "zvk_crypto/internal/cryptopp_oracle.h"

namespace {

namespace oracle = zvk_crypto_oracle;
using zvk_crypto_test::Hex;
using zvk_crypto_test::RandomBytes;

std::string Raw(const xCrypt::eECC& key, bool priv) {
  std::string out;
  EXPECT_TRUE(priv ? key.GetPrivateKey(out) : key.GetPublicKey(out));
  return out;
}

std::string Sign(xCrypt::eECC& key, const std::string& message) {
  std::string sig(132, '\0');
  EXPECT_EQ(key.Sign(&sig[0], 132, message.data(), static_cast<unsigned>(message.size())), 132u);
  return sig;
}

bool Verify(const std::string& message, const std::string& sig, const std::string& pub) {
  return xCrypt::eECC::Verify(message.data(), static_cast<unsigned>(message.size()), sig.data(),
                              static_cast<unsigned>(sig.size()), pub.data(),
                              static_cast<unsigned>(pub.size()));
}

// Key pairs made by both sides, with scalars at the edges of the range.
struct ePair {
  std::string scalar, point;  // 66 and 67 bytes
};

std::vector<ePair> Pairs() {
  std::vector<ePair> pairs;
  for (int i = 0; i < 3; ++i) {
    xCrypt::eECC ours;
    pairs.push_back({Raw(ours, true), Raw(ours, false)});
    ePair theirs;
    oracle::GenerateKeyPair(theirs.scalar, theirs.point);
    pairs.push_back(theirs);
  }
  // Scalar 1 (the generator itself), and n - 1 (the generator's negative);
  // n itself is no key.
  std::string one(66, '\0');
  one[65] = 1;
  pairs.push_back({one, oracle::PublicKey(one, true)});
  const std::string nMinus1 = oracle::OrderMinus(1);
  pairs.push_back({nMinus1, oracle::PublicKey(nMinus1, true)});
  const std::string n = oracle::OrderMinus(0);
  EXPECT_FALSE(xCrypt::eECC(n.data(), 66, pairs[0].point.data(), 67).IsValid());
  return pairs;
}

TEST(P521Differential, KeysMatch) {
  for (const ePair& pair : Pairs()) {
    SCOPED_TRACE(Hex(pair.scalar));
    // The oracle's public key of the scalar is the one loaded here, which
    // in turn is accepted as the scalar's own.
    ASSERT_EQ(oracle::PublicKey(pair.scalar, true), pair.point);
    xCrypt::eECC raw(pair.scalar.data(), 66, pair.point.data(), 67);
    ASSERT_TRUE(raw.IsKeyValid());
    EXPECT_EQ(Raw(raw, true), pair.scalar);
    EXPECT_EQ(Raw(raw, false), pair.point);
    // The uncompressed form loads to the same key.
    const std::string full = oracle::PublicKey(pair.scalar, false);
    xCrypt::eECC uncompressed(pair.scalar.data(), 66, full.data(), 133);
    ASSERT_TRUE(uncompressed.IsValid());
    EXPECT_EQ(Raw(uncompressed, false), pair.point);
    // A public key computed here from the private key alone (PEM) matches.
    std::string pem;
    ASSERT_TRUE(raw.GetPrivateKeyPEM(pem, ""));
    xCrypt::eECC derived(pem, "");
    ASSERT_TRUE(derived.IsValid());
    EXPECT_EQ(Raw(derived, false), pair.point);
  }
}

TEST(P521Differential, SignaturesVerifyBothWays) {
  const std::vector<std::string> messages = {"a", RandomBytes(469, 1), RandomBytes(128, 2),
                                             RandomBytes(5000, 3)};
  for (const ePair& pair : Pairs()) {
    SCOPED_TRACE(Hex(pair.scalar));
    xCrypt::eECC key(pair.scalar.data(), 66, pair.point.data(), 67);
    ASSERT_TRUE(key.IsValid());
    for (const std::string& message : messages) {
      const std::string ours = Sign(key, message);
      const std::string theirs = oracle::Sign(pair.scalar, message);
      ASSERT_EQ(theirs.size(), 132u);
      EXPECT_TRUE(oracle::Verify(pair.point, message, ours));
      EXPECT_TRUE(Verify(message, theirs, pair.point));
      EXPECT_TRUE(Verify(message, ours, oracle::PublicKey(pair.scalar, false)));
      // Both refuse a changed message and a changed signature alike.
      std::string other = message;
      other[0] ^= 1;
      EXPECT_FALSE(Verify(other, theirs, pair.point));
      EXPECT_FALSE(oracle::Verify(pair.point, other, ours));
      for (size_t at : {0u, 65u, 66u, 131u}) {
        std::string bad = theirs;
        bad[at] ^= 0x10;
        EXPECT_EQ(Verify(message, bad, pair.point), oracle::Verify(pair.point, message, bad));
      }
    }
  }
  // r = 0, s = 0 and values of n or above are refused by both.
  const std::string n = oracle::OrderMinus(0);
  xCrypt::eECC key;
  const std::string pub = Raw(key, false);
  for (const std::string& sig : {std::string(132, '\0'), std::string(132, '\xff'), n + n}) {
    EXPECT_FALSE(Verify("m", sig, pub));
    EXPECT_FALSE(oracle::Verify(pub, "m", sig));
  }
}

TEST(P521Differential, SharedValuesMatch) {
  const std::vector<ePair> pairs = Pairs();
  for (size_t i = 0; i < pairs.size(); ++i) {
    const ePair& own = pairs[i];
    const ePair& peer = pairs[(i + 1) % pairs.size()];
    SCOPED_TRACE(i);
    const std::string value = oracle::SharedValue(own.scalar, peer.point);
    ASSERT_EQ(value.size(), 66u);
    EXPECT_EQ(oracle::SharedValue(peer.scalar, own.point), value);
    for (unsigned length : {16u, 32u, 64u}) {
      const std::string expected = xCrypt::DeriveKey(length, value, "", xCrypt::kDeriveFast);
      EXPECT_EQ(xCrypt::ECDHSharedSecret(length, own.scalar, peer.point), expected);
      xCrypt::eECC key(own.scalar.data(), 66, own.point.data(), 67);
      std::string out(length, '\0');
      ASSERT_EQ(key.Agree(&out[0], length, peer.point.data(), 67, nullptr, 0), length);
      EXPECT_EQ(out, expected);
    }
    // With salt, through the same derivation.
    std::string salted(32, '\0');
    ASSERT_EQ(xCrypt::ECDHAgree(&salted[0], 32, own.scalar.data(), 66, peer.point.data(), 67,
                                "salt", 4),
              32u);
    EXPECT_EQ(salted, xCrypt::DeriveKey(32, value, "salt", xCrypt::kDeriveFast));
  }
}

// Points that do not decode are refused by both; the table holds x values
// with and without a point, and both parities.
TEST(P521Differential, PointDecodingMatches) {
  xCrypt::eECC key;
  const std::string scalar = Raw(key, true);
  std::string candidate = Raw(key, false);
  int onCurve = 0, offCurve = 0;
  for (int i = 0; i < 40; ++i) {
    candidate[0] = static_cast<char>(0x02 + (i & 1));
    candidate[66] = static_cast<char>(i * 7);
    const bool expected = oracle::PointOnCurve(candidate);
    (expected ? onCurve : offCurve)++;
    SCOPED_TRACE(Hex(candidate));
    const std::string ours = xCrypt::ECDHSharedSecret(32, scalar, candidate);
    EXPECT_EQ(!ours.empty(), expected);
    if (expected) {
      EXPECT_EQ(ours, xCrypt::DeriveKey(32, oracle::SharedValue(scalar, candidate), "",
                                        xCrypt::kDeriveFast));
    }
  }
  EXPECT_GT(onCurve, 0);
  EXPECT_GT(offCurve, 0);
  // The point at infinity and x = p are refused.
  const std::string p = zvk_crypto_test::Unhex("02" + std::string(2, '0') + "1F" +
                                               std::string(130, 'F'));
  EXPECT_TRUE(xCrypt::ECDHSharedSecret(32, scalar, std::string(1, '\0') + std::string(66, '\0'))
                  .empty());
  EXPECT_TRUE(xCrypt::ECDHSharedSecret(32, scalar, p).empty());
}

TEST(Sha3Differential, DigestsAndMacsMatch) {
  // Lengths around the SHA3-512 (72) and SHA3-256 (136) block sizes.
  std::vector<std::string> messages;
  for (size_t n : {1u, 71u, 72u, 73u, 135u, 136u, 137u, 1000u, 65536u + 17u}) {
    messages.push_back(RandomBytes(n, static_cast<uint32_t>(n)));
  }
  std::vector<std::string> keys;
  for (size_t n : {1u, 64u, 72u, 136u, 200u}) keys.push_back(RandomBytes(n, 1000 + n));
  xCrypt::eHash sha3_256(xCrypt::eHash::kSHA3_256), sha3_512(xCrypt::eHash::kSHA3_512);
  for (const std::string& message : messages) {
    SCOPED_TRACE(message.size());
    EXPECT_EQ(sha3_256.Calculate(message), oracle::Digest<CryptoPP::SHA3_256>(message));
    EXPECT_EQ(sha3_512.Calculate(message), oracle::Digest<CryptoPP::SHA3_512>(message));
    for (const std::string& key : keys) {
      SCOPED_TRACE(key.size());
      const auto k = static_cast<unsigned>(key.size());
      const auto n = static_cast<unsigned>(message.size());
      xCrypt::eHMAC h256(xCrypt::eHMAC::kSHA3_256, key.data(), k);
      xCrypt::eHMAC h512(xCrypt::eHMAC::kSHA3_512, key.data(), k);
      std::string t256(32, '\0'), t512(64, '\0');
      ASSERT_EQ(h256.Calculate(&t256[0], 32, message.data(), n), 32u);
      ASSERT_EQ(h512.Calculate(&t512[0], 64, message.data(), n), 64u);
      EXPECT_EQ(t256, oracle::Hmac<CryptoPP::SHA3_256>(key, message));
      EXPECT_EQ(t512, oracle::Hmac<CryptoPP::SHA3_512>(key, message));
      // The keyed state is reused: a second message gives its own tag.
      ASSERT_EQ(h512.Calculate(&t512[0], 64, message.data(), n), 64u);
      EXPECT_EQ(t512, oracle::Hmac<CryptoPP::SHA3_512>(key, message));
      EXPECT_TRUE(h512.Verify(message.data(), n, t512.data(), 64));
    }
  }
}

}  // namespace
