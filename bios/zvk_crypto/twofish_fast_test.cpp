// Tests of our Twofish and its counter mode: the known answers from the
// algorithm's authors, and byte-for-byte agreement with Crypto++ (kept as an
// independent reference) for the raw block and for the Twofish CTR coders
// over keys, IVs whose counter carries, start positions, lengths and ways of
// splitting the data into calls.
#include "zvk_crypto/internal/twofish_fast.h"

#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/internal/crypto_test_support.h"

namespace xCrypt {
namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::RandomBytes;
using zvk_crypto_test::Unhex;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Encrypt(const std::string& key, const std::string& plain) {
  eTwofish cipher(Bytes(key), key.size());
  std::string out(16, '\0');
  cipher.EncryptBlock(Bytes(plain), reinterpret_cast<uint8_t*>(&out[0]));
  return out;
}

TEST(TwofishBlock, KnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000",
       "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
       "efa71f788965bd4453f860178fc19101"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "00000000000000000000000000000000", "57ff739d4dc92c1bd7fc01700cc8216f"},
      {"0123456789abcdeffedcba98765432100011223344556677", "00000000000000000000000000000000",
       "cfd1d2e5a9be9cdf501f13b892bd2248"},
      {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
       "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(Encrypt(Unhex(c.key), Unhex(c.plain))), c.cipher);
  }
}

// The authors' iterated table: start from a zero key and block; each step's
// plaintext becomes the front of the next key (the old key's front moves
// behind it) and its ciphertext the next plaintext. The values after the
// first and the 49th step.
TEST(TwofishBlock, IteratedKnownAnswers) {
  struct Case {
    size_t keyBytes;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {16, "9f589f5cf6122c32b6bfec2f2ae8c35a", "5d9d4eeffa9151575524f115815a12e0"},
      {24, "efa71f788965bd4453f860178fc19101", "e75449212beef9f4a390bd860a640941"},
      {32, "57ff739d4dc92c1bd7fc01700cc8216f", "37fe26ff1cf66175f5ddf4c33b97a205"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyBytes);
    std::string key(c.keyBytes, '\0');
    std::string plain(16, '\0');
    for (int step = 1; step <= 49; ++step) {
      const std::string cipher = Encrypt(key, plain);
      if (step == 1) {
        EXPECT_EQ(Hex(cipher), c.first);
      }
      if (step == 49) {
        EXPECT_EQ(Hex(cipher), c.last);
      }
      key = (plain + key).substr(0, c.keyBytes);
      plain = cipher;
    }
  }
}

TEST(TwofishBlock, EqualsCryptoppForRandomKeys) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const size_t keyBytes = 16 + 8 * (seed % 3);
    const std::string key = RandomBytes(keyBytes, seed);
    const std::string plain = RandomBytes(16, seed + 1000);
    CryptoPP::Twofish::Encryption reference(Bytes(key), keyBytes);
    std::string expected(16, '\0');
    reference.ProcessBlock(Bytes(plain), reinterpret_cast<uint8_t*>(&expected[0]));
    ASSERT_EQ(Hex(Encrypt(key, plain)), Hex(expected)) << "key " << Hex(key);
  }
}

// Crypto++'s counter mode over its own Twofish, started at `position`.
std::string ReferenceCtr(const std::string& key, const std::string& iv, uint32_t position,
                         const std::string& data) {
  CryptoPP::CTR_Mode<CryptoPP::Twofish>::Encryption reference(Bytes(key), key.size(), Bytes(iv));
  reference.Seek(position);
  std::string out(data.size(), '\0');
  reference.ProcessData(reinterpret_cast<uint8_t*>(&out[0]), Bytes(data), data.size());
  return out;
}

// How a test hands the data to the coder.
enum class Split { kOneCall, kMixedSizes, kRandomSizes, kInPlace };

// The data through one coder in calls of the split's sizes.
std::string ThroughCoder(eCipherCoder& coder, const std::string& data, Split split,
                         uint32_t seed) {
  std::string out(data.size(), '\x5a');
  if (split == Split::kInPlace) out = data;
  static const size_t kMixed[] = {1, 15, 16, 17, 127, 128, 129, 3};
  std::mt19937 random(seed);
  size_t done = 0;
  for (size_t call = 0; done < data.size(); ++call) {
    size_t n = data.size() - done;
    if (split == Split::kMixedSizes) n = std::min(n, kMixed[call % 8]);
    if (split == Split::kRandomSizes) n = std::min(n, size_t{random() % 300 + 1});
    const auto length = static_cast<unsigned>(n);
    const char* source = split == Split::kInPlace ? out.data() + done : data.data() + done;
    EXPECT_EQ(coder.Process(&out[done], length, source, length), length);
    done += n;
  }
  return out;
}

TEST(TwofishCtr, CoderEqualsCryptoppCtr) {
  const std::string ivs[] = {
      std::string(16, '\0'),
      RandomBytes(16, 7),
      std::string(16, '\xff'),                    // the counter wraps to zero
      std::string(8, '\x01') + std::string(8, '\xff'),  // the low half carries into the high
      std::string(8, '\x02') + std::string(7, '\xff') + '\xfb',  // a carry inside a group
  };
  const uint32_t positions[] = {0, 1, 15, 16, 17, 1000003, 0xFFFFFFF0u};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  lengths.push_back(4095);
  lengths.push_back(65536 + 3);
  uint32_t seed = 0;
  for (size_t keyBytes : {16u, 32u}) {
    const std::string key = RandomBytes(keyBytes, static_cast<uint32_t>(keyBytes));
    for (const std::string& iv : ivs) {
      for (uint32_t position : positions) {
        for (size_t length : lengths) {
          const std::string data = RandomBytes(length, ++seed);
          const std::string expected = ReferenceCtr(key, iv, position, data);
          for (Split split :
               {Split::kOneCall, Split::kMixedSizes, Split::kRandomSizes, Split::kInPlace}) {
            // Both directions: CTR decryption is the same key stream.
            const bool encrypt = (seed + static_cast<uint32_t>(split)) % 2 == 0;
            eCipherCoder coder(encrypt, kTwofish, kCTR, key.data(),
                               static_cast<unsigned>(keyBytes), iv.data(), position);
            ASSERT_TRUE(coder.IsValid());
            ASSERT_EQ(ThroughCoder(coder, data, split, seed), expected)
                << "key " << keyBytes << " iv " << Hex(iv) << " position " << position
                << " length " << length << " split " << static_cast<int>(split);
          }
        }
      }
    }
  }
}

// SetIV starts the stream over at any position, also in the middle of a
// block and after calls that left part of a block unused.
TEST(TwofishCtr, SetIVRestartsAtAnyPosition) {
  const std::string key = RandomBytes(32, 21);
  const std::string first = RandomBytes(16, 22);
  const std::string second = std::string(15, '\xff') + '\xfe';
  const std::string data = RandomBytes(777, 23);
  eCipherCoder coder(true, kTwofish, kCTR, key, first, 5);
  EXPECT_EQ(coder.ProcessString(data.substr(0, 21)), ReferenceCtr(key, first, 5, data.substr(0, 21)));
  for (uint32_t position : {0u, 3u, 16u, 31u, 129u, 4096u}) {
    SCOPED_TRACE(position);
    ASSERT_TRUE(coder.SetIV(second.data(), position));
    EXPECT_EQ(coder.ProcessString(data.substr(0, 50)),
              ReferenceCtr(key, second, position, data.substr(0, 50)));
    EXPECT_EQ(coder.ProcessString(data.substr(50)),
              ReferenceCtr(key, second, position + 50, data.substr(50)));
  }
  // A null IV means sixteen zero bytes.
  ASSERT_TRUE(coder.SetIV(nullptr, 7));
  EXPECT_EQ(coder.ProcessString(data), ReferenceCtr(key, std::string(16, '\0'), 7, data));
}

// An encrypting and a decrypting coder of one key and IV round-trip, and a
// random-key coder works the same as one given that key.
TEST(TwofishCtr, PairsRoundTripAndRandomKeysWork) {
  const std::string iv = RandomBytes(16, 31);
  const std::string data = RandomBytes(10000, 32);
  for (unsigned keyBytes : {16u, 32u}) {
    SCOPED_TRACE(keyBytes);
    eCipher cipher(kTwofish, kCTR, RandomBytes(keyBytes, keyBytes + 40), iv, 33);
    ASSERT_TRUE(cipher.IsValid());
    const std::string sealed = cipher.Encrypt(data.data(), static_cast<unsigned>(data.size()));
    EXPECT_NE(sealed, data);
    EXPECT_EQ(cipher.Decrypt(sealed.data(), static_cast<unsigned>(sealed.size())), data);

    eCipherCoder random(true, kTwofish, kCTR, keyBytes, iv.data(), 0);
    ASSERT_TRUE(random.IsKeyValid());
    EXPECT_EQ(random.ProcessString(data), ReferenceCtr(random.GetKey(), iv, 0, data));
  }
}

}  // namespace
}  // namespace xCrypt
