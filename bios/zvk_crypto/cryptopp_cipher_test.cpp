// Tests of the AES/Twofish coders: published vectors, the block framing,
// and cross-checks of the raw cipher blocks against `openssl enc`.
#include "zvk_crypto/cryptopp_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvk_crypto/internal/crypto_test_support.h"
#include "testing/console_capture.h"
#include "zvk_base/error.h"

namespace {

using zvk_crypto_test::Hex;
using zvk_crypto_test::RandomBytes;
using zvk_crypto_test::Unhex;

// Removes the trailer byte of every 17-byte unit.
std::string StripTrailers(const std::string& framed) {
  std::string out;
  // The bound skips an incomplete unit at the end: 34 bytes give 32, while 20 bytes give 16
  // because the last three do not fill a unit.
  for (size_t i = 0; i + 17 <= framed.size(); i += 17) out.append(framed, i, 16);
  return out;
}

// Takes bytes 16, 33, 50 and so on, so index i of the result is the trailer of block i.
std::string Trailers(const std::string& framed) {
  std::string out;
  for (size_t i = 16; i < framed.size(); i += 17) out.push_back(framed[i]);
  return out;
}

// The plaintext as the framing pads it before the block cipher sees it.
std::string PadLikeFraming(const std::string& plain) {
  std::string out = plain;
  const size_t r = plain.size() % 16;
  // With r = 0 nothing is appended, not even a full padding block. For 20 bytes r is 4, so twelve
  // bytes of value 12 follow and the result is 32 bytes long.
  if (r != 0) out.append(16 - r, static_cast<char>(16 - r));
  return out;
}

// One vector, with all byte strings in hex. `cipher` holds the bare blocks without trailers.
// `name` becomes part of the test name, so it must be unique and made of letters, digits and
// underscores, as GoogleTest demands.
struct KnownAnswer {
  const char* name;
  int algorithm;
  int mode;
  const char* key;
  const char* iv;  // empty: none
  const char* plain;
  const char* cipher;
};

// Four blocks, so the CBC entries exercise chaining and the CTR entries the counter. The CTR IV
// ends in fe ff, so its first increment already carries into the next byte (ff 00).
const char kSp800Plain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// FIPS-197 appendix C, NIST SP 800-38A appendix F, and the Twofish authors'
// table of known answers (ECB_TBL.TXT).
const KnownAnswer kKnownAnswers[] = {
    {"FIPS197_AES128", xCrypt::kAES, xCrypt::kECB, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS197_AES256", xCrypt::kAES, xCrypt::kECB,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"SP800_38A_ECB_AES128", xCrypt::kAES, xCrypt::kECB, "2b7e151628aed2a6abf7158809cf4f3c", "",
     kSp800Plain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"SP800_38A_ECB_AES256", xCrypt::kAES, xCrypt::kECB,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "", kSp800Plain,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"SP800_38A_CBC_AES128", xCrypt::kAES, xCrypt::kCBC, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f", kSp800Plain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"SP800_38A_CBC_AES256", xCrypt::kAES, xCrypt::kCBC,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f", kSp800Plain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"SP800_38A_CTR_AES128", xCrypt::kAES, xCrypt::kCTR, "2b7e151628aed2a6abf7158809cf4f3c",
     "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", kSp800Plain,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"SP800_38A_CTR_AES256", xCrypt::kAES, xCrypt::kCTR,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", kSp800Plain,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    {"Twofish128_zero", xCrypt::kTwofish, xCrypt::kECB, "00000000000000000000000000000000", "",
     "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
    {"Twofish128_iter2", xCrypt::kTwofish, xCrypt::kECB, "00000000000000000000000000000000", "",
     "9f589f5cf6122c32b6bfec2f2ae8c35a", "d491db16e7b1c39e86cb086b789f5419"},
    {"Twofish256", xCrypt::kTwofish, xCrypt::kECB,
     "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "",
     "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
};

// Holds no state: the test body builds its own cipher for each vector, so vectors cannot influence
// one another.
class CipherKnownAnswerTest : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(CipherKnownAnswerTest, EncryptsAndDecrypts) {
  const KnownAnswer& v = GetParam();
  const std::string key = Unhex(v.key);
  const std::string iv = Unhex(v.iv);
  const std::string plain = Unhex(v.plain);
  // The pointer form lets a vector without an IV pass null. The vectors with an empty IV are all
  // ECB, which ignores it.
  xCrypt::eCipher cipher(v.algorithm, v.mode, key.data(), static_cast<unsigned>(key.size()),
                         iv.empty() ? nullptr : iv.data(), 0);
  ASSERT_TRUE(cipher.IsValid());
  const std::string sealed = cipher.Encrypt(plain.data(), static_cast<unsigned>(plain.size()));
  // CTR output has no trailers. Stripping it would lose data: the 64 bytes of the CTR vectors
  // would shrink to 48.
  const std::string raw = v.mode == xCrypt::kCTR ? sealed : StripTrailers(sealed);
  EXPECT_EQ(Hex(raw), v.cipher);
  // The decoder keeps its own mode state, so it still stands at the IV although the encoder has
  // moved on by the whole plaintext. Decrypting `sealed` with its trailers also checks that the
  // decoder skips them.
  EXPECT_EQ(cipher.Decrypt(sealed.data(), static_cast<unsigned>(sealed.size())), plain);
}

// The lambda takes the last part of the test name from the vector, so a failure shows
// FIPS197_AES128 rather than an index.
INSTANTIATE_TEST_SUITE_P(Vectors, CipherKnownAnswerTest, ::testing::ValuesIn(kKnownAnswers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CipherFraming, SizesAndTrailerFlags) {
  const std::string key = RandomBytes(32, 1);
  struct Case {
    unsigned n;
    unsigned framed;
    bool lastPadded;
  };
  // The lengths sit on both sides of a block border. 33 bytes need three blocks, hence 3 * 17 = 51
  // with padding; 20000 bytes are exactly 1250 blocks, hence 21250 without.
  const Case cases[] = {{1, 17, true}, {15, 17, true}, {16, 17, false}, {17, 34, true},
                        {32, 34, false}, {33, 51, true}, {20000, 21250, false}};
  // CTR is left out because it has neither trailers nor padding.
  for (int mode : {xCrypt::kECB, xCrypt::kCBC}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " n " << c.n);
      // A new cipher per case starts the CBC chain at the IV again, here 16 zero bytes because the
      // string is empty.
      xCrypt::eCipher cipher(xCrypt::kAES, mode, key, std::string(), 0);
      const std::string plain = RandomBytes(c.n, c.n);
      EXPECT_EQ(cipher.GetEncryptedSize(c.n), c.framed);
      const std::string sealed = cipher.Encrypt(plain.data(), c.n);
      ASSERT_EQ(sealed.size(), c.framed);
      const std::string flags = Trailers(sealed);
      // Looks at all trailers but the last; with a single unit the loop does not run. Writing i +
      // 1 on the left avoids the unsigned wrap of size() - 1.
      for (size_t i = 0; i + 1 < flags.size(); ++i) EXPECT_EQ(flags[i] & 0x10, 0);
      EXPECT_EQ((flags.back() & 0x10) != 0, c.lastPadded);
      // The decoder's size is an upper bound, since the padding length is known only after
      // decryption: for n = 33 it reports 48 for the 51 framed bytes, yet Decrypt returns 33
      // bytes.
      EXPECT_EQ(cipher.Decoder().GetOutputSize(c.framed), 16 * ((c.framed + 16) / 17));
      EXPECT_EQ(cipher.Decrypt(sealed.data(), c.framed), plain);
    }
  }
}

TEST(CipherFraming, PaddingBytesAreSixteenMinusRest) {
  const std::string key = RandomBytes(16, 2);
  // The two extremes of the padding: n = 1 needs fifteen bytes of value 15, n = 15 a single byte
  // of value 1.
  for (unsigned n : {1u, 15u}) {
    xCrypt::eCipherCoder enc(true, xCrypt::kAES, xCrypt::kECB, key, "", 0);
    const std::string plain(n, 'x');
    const std::string sealed = enc.ProcessString(plain);
    ASSERT_EQ(sealed.size(), 17u);
    // Decrypt the bare block with a plain ECB coder to see the padding.
    xCrypt::eCipherCoder raw(false, xCrypt::kAES, xCrypt::kECB, key, "", 0);
    // With bit 0x10 clear the decoder hands back all 16 bytes of the block. With the trailer from
    // `sealed` it would remove the padding and return just the n bytes of `plain`.
    std::string unit = sealed.substr(0, 16) + std::string(1, '\0');  // trailer: not padded
    const std::string block = raw.ProcessString(unit);
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(block, plain + std::string(16 - n, static_cast<char>(16 - n)));
  }
}

TEST(CipherFraming, TrailersAreRandomExceptTheFlag) {
  const std::string key = RandomBytes(32, 3);
  // A whole number of blocks, so none of the 64 trailers carries the padding flag and any
  // difference between them comes from the random bits.
  const std::string plain = RandomBytes(16 * 64, 4);
  xCrypt::eCipherCoder a(true, xCrypt::kAES, xCrypt::kECB, key, "", 0);
  xCrypt::eCipherCoder b(true, xCrypt::kAES, xCrypt::kECB, key, "", 0);
  const std::string x = a.ProcessString(plain);
  const std::string y = b.ProcessString(plain);
  // ECB with one key maps equal blocks to equal blocks, so the two coders may differ in the
  // trailers alone. Seven free bits in each of 64 trailers make the 448 bits in the estimate
  // below.
  EXPECT_EQ(StripTrailers(x), StripTrailers(y));
  EXPECT_NE(Trailers(x), Trailers(y));  // 64 random bytes: equal by chance ~2^-448
}

TEST(CipherFraming, RefusesBadUnitsAndPadding) {
  const std::string key = RandomBytes(32, 5);
  xCrypt::eCipher cipher(xCrypt::kAES, xCrypt::kCBC, key, RandomBytes(16, 6), 0);
  std::string buffer(64, '\x55');
  // None of these is a multiple of 17. The capacity of 64 is enough for all three (33 bytes would
  // need 32), so the 0 must come from the length check and not from the capacity check.
  for (unsigned n : {16u, 18u, 33u}) {
    EXPECT_EQ(cipher.Decrypt(&buffer[0], 64, buffer.data(), n), 0u) << n;
  }
  // A flagged unit whose block ends in 0 or 16 (or whose padding bytes
  // disagree) is refused and what was written is zeroed.
  xCrypt::eCipherCoder raw(true, xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  // ECB keeps blocks independent and stateless, so this one decoder can serve all three cases,
  // even after a refusal.
  xCrypt::eCipherCoder dec(false, xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  std::string goodBlock = RandomBytes(16, 7);
  // The framing makes padding counts from 1 to 15, so 0 and 16 are out of range. The third block
  // has a valid count of 3, but its last three bytes are 01 03 03, so the first of them disagrees.
  for (const std::string& lastBlock :
       {std::string(15, 'a') + std::string(1, '\0'), std::string(15, 'a') + '\x10',
        std::string(13, 'a') + "\x01\x03\x03"}) {
    // 32 bytes are two full blocks, so the encoder adds no padding of its own and the last block
    // reaches the decoder exactly as written here.
    std::string framed = raw.ProcessString(goodBlock + lastBlock);
    ASSERT_EQ(framed.size(), 34u);
    // Byte 33 is the trailer of the second unit (17 + 16). Setting the flag makes the decoder
    // treat the end of that block as padding; the other trailer bits stay as they were.
    framed[33] = static_cast<char>(framed[33] | 0x10);
    // The filler is not zero, so the comparison below shows that the whole output was cleared,
    // including the place of the good first block.
    std::string out(32, '\x77');
    EXPECT_EQ(dec.Process(&out[0], 32, framed.data(), 34), 0u);
    EXPECT_EQ(out, std::string(32, '\0'));
  }
}

TEST(CipherFraming, ZeroLengthsAndNullPointers) {
  xCrypt::eCipher cipher(xCrypt::kAES, xCrypt::kCBC, RandomBytes(32, 8), "", 0);
  char buf[64];
  // Both pointers and the capacity are fine here, so the zero length alone causes the 0. The next
  // line checks that the string form turns the same case into an empty string.
  EXPECT_EQ(cipher.Encrypt(buf, sizeof buf, "abc", 0), 0u);
  EXPECT_EQ(cipher.Encrypt(nullptr, 0), "");
  EXPECT_EQ(cipher.Encrypt(nullptr, sizeof buf, "abc", 3), 0u);
  // Three bytes make one unit of 17. The refused capacity and the accepted one are neighbours, so
  // a check that is off by one in either direction fails a line.
  EXPECT_EQ(cipher.Encrypt(buf, 16, "abc", 3), 0u);  // needs 17
  EXPECT_EQ(cipher.Encrypt(buf, 17, "abc", 3), 17u);
  EXPECT_EQ(cipher.Decrypt("", 0), "");
}

TEST(CipherFraming, ConsecutiveCallsContinueTheChain) {
  const std::string key = RandomBytes(32, 9);
  const std::string iv = RandomBytes(16, 10);
  // ECB is not tested because it has no chain or key stream to continue.
  for (int mode : {xCrypt::kCBC, xCrypt::kCTR}) {
    xCrypt::eCipher sender(xCrypt::kAES, mode, key, iv, 0);
    xCrypt::eCipher receiver(xCrypt::kAES, mode, key, iv, 0);
    // In CBC, 20 and 5 bytes become 34 and 17, so units two and three of the joined 51 bytes are
    // both padded. In CTR the second call starts four bytes into the second key-stream block.
    const std::string a = RandomBytes(20, 11);
    const std::string b = RandomBytes(5, 12);
    std::string sealed = sender.Encrypt(a.data(), 20);
    sealed += sender.Encrypt(b.data(), 5);
    // One call over both parts: a padded unit in the middle is handled too.
    EXPECT_EQ(receiver.Decrypt(sealed.data(), static_cast<unsigned>(sealed.size())), a + b);
    // The same in place.
    xCrypt::eCipher inPlace(xCrypt::kAES, mode, key, iv, 0);
    std::string buffer = sealed;
    // The capacity passed is the full buffer, 51 bytes in CBC, which covers the 48 that
    // GetOutputSize asks for although just 25 are plaintext.
    const unsigned n = inPlace.Decrypt(&buffer[0], static_cast<unsigned>(buffer.size()),
                                       buffer.data(), static_cast<unsigned>(buffer.size()));
    // The buffer keeps its old size, so what lies after the first n bytes is not plaintext and
    // must not be compared.
    EXPECT_EQ(buffer.substr(0, n), a + b);
    // SetIV starts over: the same input encrypts to the same blocks again.
    ASSERT_TRUE(sender.SetIV(iv, 0));
    const std::string again = sender.Encrypt(a.data(), 20);
    // The first call's output is the first 20 bytes of `sealed` in CTR and the first 34 in CBC;
    // the rest belongs to the second call. CBC trailers are removed because they are drawn anew on
    // each encryption.
    EXPECT_EQ(mode == xCrypt::kCTR ? again : StripTrailers(again),
              mode == xCrypt::kCTR ? sealed.substr(0, 20) : StripTrailers(sealed.substr(0, 34)));
  }
}

TEST(CipherFraming, WorksInPlaceAndAcrossChunks) {
  const std::string key = RandomBytes(32, 13);
  const std::string iv = RandomBytes(16, 14);
  // 40007 bytes: 2500 full blocks and one with seven real bytes and nine of padding, so 2501 * 17
  // = 42517 bytes when framed.
  const std::string plain = RandomBytes(16 * 2500 + 7, 15);  // more than one internal chunk
  // Two ciphers from the same key and IV are needed because a second Encrypt on `a` would continue
  // its chain and give other blocks.
  xCrypt::eCipher a(xCrypt::kTwofish, xCrypt::kCBC, key, iv, 0);
  xCrypt::eCipher b(xCrypt::kTwofish, xCrypt::kCBC, key, iv, 0);
  const std::string sealed = a.Encrypt(plain.data(), static_cast<unsigned>(plain.size()));
  // In-place encryption (overlapping buffers) gives the same blocks.
  std::string buffer = plain;
  // The output is 2510 bytes longer than the input, so the buffer must grow first. Its address is
  // taken after this line, as resize may move the storage.
  buffer.resize(sealed.size());
  // Block k is read at 16k but written at 17k. The first unit already covers byte 16, where block
  // 1 starts, so a plain front-to-back pass would overwrite input it has yet to read.
  ASSERT_EQ(b.Encrypt(&buffer[0], static_cast<unsigned>(buffer.size()), buffer.data(),
                      static_cast<unsigned>(plain.size())),
            sealed.size());
  EXPECT_EQ(StripTrailers(buffer), StripTrailers(sealed));
  // In-place decryption.
  xCrypt::eCipher c(xCrypt::kTwofish, xCrypt::kCBC, key, iv, 0);
  // Here the writes lag behind the reads: unit k is read at 17k and its block goes to 16k.
  const unsigned n = c.Decrypt(&buffer[0], static_cast<unsigned>(buffer.size()), buffer.data(),
                               static_cast<unsigned>(buffer.size()));
  ASSERT_EQ(n, plain.size());
  EXPECT_EQ(buffer.substr(0, n), plain);
}

TEST(CipherCTR, PositionMatchesAnAdvancedStream) {
  const std::string key = RandomBytes(32, 16);
  const std::string iv = RandomBytes(16, 17);
  const std::string data = RandomBytes(3000, 18);
  for (int algorithm : {xCrypt::kAES, xCrypt::kTwofish}) {
    // Position 1000 is not on a block border: 1000 = 62 * 16 + 8. `later` must therefore start
    // with the counter at IV + 62 and skip eight bytes of that key-stream block.
    xCrypt::eCipherCoder whole(true, algorithm, xCrypt::kCTR, key, iv, 0);
    xCrypt::eCipherCoder later(true, algorithm, xCrypt::kCTR, key, iv, 1000);
    const std::string first = whole.Process(data.data(), 1000);
    // Continues where the first call stopped, which gives the reference for a coder that starts at
    // offset 1000.
    const std::string rest = whole.Process(data.data() + 1000, 2000);
    EXPECT_EQ(later.Process(data.data() + 1000, 2000), rest);
    EXPECT_EQ(first.size(), 1000u);
    // SetIV with a position moves an existing coder as well.
    ASSERT_TRUE(later.SetIV(iv.data(), 1000));
    // `later` stood at offset 3000 before SetIV, so equal output shows that the position counts
    // from the IV and not from the current place.
    EXPECT_EQ(later.Process(data.data() + 1000, 2000), rest);
  }
}

// Every constructor takes the same key sizes: the string form raises for any
// other, the pointer and random-key forms give an invalid coder. (A 24-byte
// key used to make a working pointer-form coder while the string form
// raised.)
TEST(CipherCoder, ConstructorsTakeTheSameKeySizes) {
  const std::string bytes(64, 'k');
  // 24 is in the list because AES and Twofish themselves accept it, while these coders do not.
  for (size_t size : {1u, 15u, 16u, 17u, 20u, 24u, 31u, 32u, 33u, 64u}) {
    SCOPED_TRACE(size);
    const bool taken = size == 16 || size == 32;
    // A new capture for each size keeps a warning from an earlier, refused size out of the check
    // at the end of this round.
    zvk_testing::ConsoleCapture console;
    for (int algorithm : {xCrypt::kAES, xCrypt::kTwofish}) {
      for (int mode : {xCrypt::kECB, xCrypt::kCBC, xCrypt::kCTR}) {
        const std::string key = bytes.substr(0, size);
        if (taken) {
          EXPECT_NO_THROW(xCrypt::eCipherCoder(true, algorithm, mode, key, "", 0));
        } else {
          EXPECT_THROW(xCrypt::eCipherCoder(true, algorithm, mode, key, "", 0), xError::eError);
        }
        const auto n = static_cast<unsigned>(size);
        xCrypt::eCipherCoder pointer(true, algorithm, mode, key.data(), n, nullptr, 0);
        // This form gets a length and no key bytes, so the size check must hold even where the
        // coder makes the key itself.
        xCrypt::eCipherCoder random(false, algorithm, mode, n, nullptr, 0);
        xCrypt::eCipher pair(algorithm, mode, key.data(), n, nullptr, 0);
        EXPECT_EQ(pointer.IsValid(), taken);
        EXPECT_EQ(pointer.IsKeyValid(), taken);
        EXPECT_EQ(random.IsValid(), taken);
        EXPECT_EQ(pair.IsValid(), taken);
        EXPECT_EQ(pointer.GetKeySize(), taken ? size : 0u);
      }
    }
    // The capture spans all algorithms and modes of this size, so for 16 and 32 none of the
    // constructors may have warned.
    EXPECT_EQ(console.Contains("[eCipherCoder] key size is invalid"), !taken);
  }
}

TEST(CipherCoder, KeyChecksAndAccessors) {
  // String forms check sizes and raise.
  EXPECT_THROW(xCrypt::eCipherCoder(true, xCrypt::kAES, xCrypt::kECB, std::string(24, 'k'), "", 0),
               xError::eError);
  // The key size is valid here, so the 8-byte IV is what raises.
  EXPECT_THROW(xCrypt::eCipherCoder(true, xCrypt::kAES, xCrypt::kCBC, std::string(32, 'k'),
                                    std::string(8, 'i'), 0),
               xError::eError);
  xCrypt::eCipherCoder ok(true, xCrypt::kAES, xCrypt::kCBC, std::string(32, 'k'), "", 0);
  // The cast to void drops the [[nodiscard]] result, which never arrives because the call raises.
  EXPECT_THROW((void)ok.SetIV(std::string(15, 'i'), 0), xError::eError);

  const std::string key24(24, 'k');
  zvk_testing::ConsoleCapture console;
  // The length argument decides, not the size of `key24`: 20 is refused although 24 bytes are
  // there to read.
  xCrypt::eCipherCoder bad(true, xCrypt::kAES, xCrypt::kECB, key24.data(), 20, nullptr, 0);
  EXPECT_FALSE(bad.IsValid());
  EXPECT_TRUE(console.Contains("[eCipherCoder] key size is invalid"));
  // Algorithm 2 and, below, mode 3 are the first numbers past the defined ones. The key length of
  // 16 is valid, so the number alone makes the coder invalid.
  EXPECT_FALSE(xCrypt::eCipherCoder(true, 2, xCrypt::kECB, key24.data(), 16, nullptr, 0).IsValid());
  EXPECT_FALSE(xCrypt::eCipherCoder(true, xCrypt::kAES, 3, key24.data(), 16, nullptr, 0).IsValid());
  EXPECT_FALSE(xCrypt::eCipherCoder(true, xCrypt::kAES, xCrypt::kECB, key24.data(), 0, nullptr, 0)
                   .IsValid());

  // A random key: valid, 32 bytes, and the copy matches what GetKey gives.
  xCrypt::eCipherCoder random(true, xCrypt::kAES, xCrypt::kECB, 32u, nullptr, 0);
  ASSERT_TRUE(random.IsKeyValid());
  unsigned char copy[32];
  // GetKey gives the whole key or nothing: one byte too few yields 0, not a shortened key.
  EXPECT_EQ(random.GetKey(copy, 31), 0u);
  EXPECT_EQ(random.GetKey(copy, 32), 32u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 32), random.GetKey());
  xCrypt::eCipherCoder other(true, xCrypt::kAES, xCrypt::kECB, 32u, nullptr, 0);
  // Two separate 32-byte random keys are equal by chance with probability 2^-256.
  EXPECT_NE(other.GetKey(), random.GetKey());
}

// Differential test: the blocks inside our framing are what `openssl enc`
// produces for the same key, IV and padded input.
TEST(CipherOpenSSL, BlocksEqualOpensslEnc) {
  ZVK_REQUIRE_OPENSSL();
  zvk_testing::TempDir dir;
  struct Mode {
    int mode;
    const char* name;
  };
  const Mode modes[] = {{xCrypt::kECB, "ecb"}, {xCrypt::kCBC, "cbc"}, {xCrypt::kCTR, "ctr"}};
  // Counts on through all the loops, so key, IV and plaintext get three new values in each round.
  uint32_t seed = 100;
  for (unsigned keyBytes : {16u, 32u}) {
    for (const Mode& m : modes) {
      // 1, 31 and 70001 need padding, 16 and 4096 do not. 70001 is 4375 * 16 + 1, so its last
      // block holds a single real byte.
      for (unsigned n : {1u, 16u, 31u, 4096u, 70001u}) {
        SCOPED_TRACE(testing::Message() << m.name << " key " << keyBytes << " n " << n);
        const std::string key = RandomBytes(keyBytes, ++seed);
        const std::string iv = RandomBytes(16, ++seed);
        const std::string plain = RandomBytes(n, ++seed);
        xCrypt::eCipher cipher(xCrypt::kAES, m.mode, key, iv, 0);
        const std::string sealed = cipher.Encrypt(plain.data(), n);
        ASSERT_FALSE(sealed.empty());
        // With -nopad openssl adds no padding and refuses block-mode input that is not a multiple
        // of 16, so the framing's padding is applied beforehand. CTR takes the bytes as they are.
        const std::string input = m.mode == xCrypt::kCTR ? plain : PadLikeFraming(plain);
        ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("in"), input));
        // The cipher name uses bits, so 16 key bytes become aes-128 and 32 become aes-256. ECB has
        // no IV, hence no -iv option, although the coder above is given one and ignores it.
        std::string args = "enc -aes-" + std::to_string(keyBytes * 8) + "-" + m.name +
                           " -nopad -K " + Hex(key) +
                           (m.mode == xCrypt::kECB ? std::string() : " -iv " + Hex(iv)) +
                           " -in " + dir.Path("in") + " -out " + dir.Path("out");
        // Stops on failure, because all rounds share the same two file names and an `out` from an
        // earlier round could otherwise be compared.
        ASSERT_EQ(zvk_crypto_test::OpenSSL(args).status, 0) << args;
        const std::string expected = zvk_testing::ReadFile(dir.Path("out"));
        EXPECT_EQ(m.mode == xCrypt::kCTR ? sealed : StripTrailers(sealed), expected);
        EXPECT_EQ(cipher.Decrypt(sealed.data(), static_cast<unsigned>(sealed.size())), plain);
      }
    }
  }
}

}  // namespace
