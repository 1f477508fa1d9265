#include "zvk_crypto/cryptopp_basecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Replace(std::string s, char from, char to) {
  for (auto& c : s) {
    if (c == from) c = to;
  }
  return s;
}

std::string StripPadding(std::string s) {
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// RFC 4648, section 10.
struct Rfc4648Vector {
  const char* bytes;
  const char* base64;
  const char* base32;
};
const Rfc4648Vector kRfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "MY======"},
    {"fo", "Zm8=", "MZXQ===="},
    {"foo", "Zm9v", "MZXW6==="},
    {"foob", "Zm9vYg==", "MZXW6YQ="},
    {"fooba", "Zm9vYmE=", "MZXW6YTB"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
};

TEST(TextCoders, Rfc4648Vectors) {
  for (const auto& v : kRfc4648) {
    SCOPED_TRACE(v.bytes);
    EXPECT_EQ(xCrypt::Base64Encode(v.bytes), v.base64);
    EXPECT_EQ(xCrypt::Base64Decode(v.base64), v.bytes);
    EXPECT_EQ(xCrypt::Base64UrlEncode(v.bytes), v.base64);
    EXPECT_EQ(xCrypt::Base64UrlDecode(v.base64), v.bytes);
    EXPECT_EQ(xCrypt::Base64UrlEncodeNoPadding(v.bytes), StripPadding(v.base64));
    EXPECT_EQ(xCrypt::Base64UrlDecode(StripPadding(v.base64)), v.bytes);

    const std::string b32 = StripPadding(v.base32);
    EXPECT_EQ(xCrypt::Base32Encode(v.bytes), b32);
    EXPECT_EQ(xCrypt::Base32Decode(b32), v.bytes);
    EXPECT_EQ(xCrypt::Base32Decode(Lower(b32)), v.bytes);
    EXPECT_EQ(xCrypt::Base32Decode(v.base32), v.bytes);  // padding is skipped

    std::string out;
    EXPECT_TRUE(xCrypt::Base64DecodeStrict(v.base64, out));
    EXPECT_EQ(out, v.bytes);
    EXPECT_TRUE(xCrypt::Base64UrlDecodeStrict(StripPadding(v.base64), out));
    EXPECT_EQ(out, v.bytes);
    EXPECT_TRUE(xCrypt::Base32DecodeStrict(v.base32, out));
    EXPECT_EQ(out, v.bytes);
    EXPECT_TRUE(xCrypt::Base32DecodeStrict(Lower(b32), out));
    EXPECT_EQ(out, v.bytes);
  }
}

TEST(TextCoders, UrlAlphabetAndSingleLine) {
  const std::string bytes = RandomBytes(5000, 1);
  const std::string b64 = xCrypt::Base64Encode(bytes);
  EXPECT_EQ(b64.find('\n'), std::string::npos);
  EXPECT_EQ(b64.size(), (bytes.size() + 2) / 3 * 4);
  ASSERT_NE(b64.find('+'), std::string::npos);
  ASSERT_NE(b64.find('/'), std::string::npos);
  EXPECT_EQ(xCrypt::Base64UrlEncode(bytes), Replace(Replace(b64, '+', '-'), '/', '_'));
  EXPECT_EQ(xCrypt::Base64Decode(b64), bytes);
  EXPECT_EQ(xCrypt::Base64UrlDecode(xCrypt::Base64UrlEncode(bytes)), bytes);
  EXPECT_EQ(xCrypt::Base32Decode(xCrypt::Base32Encode(bytes)), bytes);
}

TEST(TextCoders, LineForm) {
  // 54 bytes give exactly one full line of 72 characters.
  const struct {
    size_t bytes;
    size_t lines;
  } cases[] = {{0, 0}, {1, 1}, {54, 1}, {55, 2}, {108, 2}, {1000, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string bytes = RandomBytes(c.bytes, 2);
    const std::string text = xCrypt::Base64EncodeLines(bytes);
    size_t newlines = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      ++newlines;
      EXPECT_LE(i - start, 72u);
      if (i + 1 < text.size()) {
        EXPECT_EQ(i - start, 72u);
      }
      start = i + 1;
    }
    EXPECT_EQ(newlines, c.lines);
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(xCrypt::Base64Decode(text), bytes);
    std::string strict;
    EXPECT_TRUE(xCrypt::Base64DecodeStrict(text, strict, true));
    EXPECT_EQ(strict, bytes);
  }
}

TEST(TextCoders, BufferForms) {
  // "foobar" -> "Zm9vYmFy" (8 characters).
  char buf[16];
  std::memset(buf, '#', sizeof(buf));
  EXPECT_EQ(xCrypt::Base64Encode(buf, 4, "foobar", 6), 8u);
  EXPECT_EQ(std::string(buf, 4), "####");
  EXPECT_EQ(xCrypt::Base64Encode(buf, 8, "foobar", 6), 8u);
  EXPECT_EQ(std::string(buf, 8), "Zm9vYmFy");
  EXPECT_EQ(xCrypt::Base64Encode(nullptr, 0, "foobar", 6), 8u);

  using BufferFn = unsigned (*)(void*, unsigned, const void*, unsigned);
  const struct {
    BufferFn fn;
    const char* in;
    const char* out;
  } cases[] = {
      {xCrypt::Base64Decode, "Zm9vYmFy", "foobar"},
      {xCrypt::Base64UrlEncode, "\xfb\xff", "-_8="},
      {xCrypt::Base64UrlDecode, "-_8", "\xfb\xff"},
      {xCrypt::Base64UrlEncodeNoPadding, "\xfb\xff", "-_8"},
      {xCrypt::Base32Encode, "foobar", "MZXW6YTBOI"},
      {xCrypt::Base32Decode, "mzxw6ytboi", "foobar"},
      {xCrypt::Base64EncodeLines, "foo", "Zm9v\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const unsigned in_len = static_cast<unsigned>(std::strlen(c.in));
    const unsigned want = static_cast<unsigned>(std::strlen(c.out));
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(c.fn(buf, want - 1, c.in, in_len), want);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(c.fn(buf, sizeof(buf), c.in, in_len), want);
    EXPECT_EQ(std::string(buf, want), c.out);
    EXPECT_EQ(c.fn(buf, sizeof(buf), c.in, 0), 0u);
    EXPECT_EQ(c.fn(buf, sizeof(buf), nullptr, 5), 0u);
  }
}

TEST(TextCoders, LenientDecodersSkipForeignCharacters) {
  EXPECT_EQ(xCrypt::Base64Decode("Zm9v\r\nYm Fy"), "foobar");
  EXPECT_EQ(xCrypt::Base64Decode("Zm9v*YmFy!"), "foobar");
  EXPECT_EQ(xCrypt::Base64Decode("Zm9vYmF"), "fooba");
  EXPECT_EQ(xCrypt::Base32Decode("MZXW-6YTB OI"), "foobar");
  EXPECT_EQ(xCrypt::Base64Decode("@@@@"), "");
}

TEST(TextCoders, StrictDecodersRefuseMalformedText) {
  const char* bad_base64[] = {
      "Zm9",        // missing padding
      "Zm9vY",      // one character past a group
      "Zm9vYg=",    // short padding
      "Zm9vYg===",  // long padding
      "Zm=9",       // padding inside
      "Zm9v\nYmFy", // line break without permission
      "Zm9vYh==",   // non-zero unused bits
      "Zm9vYmF=x",  // text after padding
      "Zm9-",       // URL alphabet
      "====",
  };
  std::string out = "x";
  for (const char* t : bad_base64) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(xCrypt::Base64DecodeStrict(t, out));
    EXPECT_TRUE(out.empty());
  }
  const char* bad_url[] = {"Zm9vY", "Zm9+", "Zm9vYh", "Zg=", "Zg=x", "Zm9vYg="};
  for (const char* t : bad_url) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(xCrypt::Base64UrlDecodeStrict(t, out));
  }
  const char* bad_base32[] = {
      "M",           // 5 bits: no whole byte
      "MZX",         // 15 bits: too many leftover bits
      "MZXW6Y",      // 30 bits
      "MZ======",    // unused bits set, padded
      "MZXW6===x",   // text after padding
      "MY=====",     // padding short of a group
      "MZ1=",        // '1' is not in the alphabet
      "MZ0W6YTB",    // '0' neither
      "MZ",          // unused bits set (Z = 25 -> low 2 bits 01)
  };
  for (const char* t : bad_base32) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(xCrypt::Base32DecodeStrict(t, out));
  }
  EXPECT_TRUE(xCrypt::Base32DecodeStrict("MY", out));
  EXPECT_EQ(out, "f");
  EXPECT_TRUE(xCrypt::Base64UrlDecodeStrict("-_8", out));
  EXPECT_EQ(out, "\xfb\xff");
}

TEST(TextCoders, StrictAcceptsEveryCanonicalEncoding) {
  for (size_t n = 0; n < 40; ++n) {
    const std::string bytes = RandomBytes(n, 100 + static_cast<unsigned>(n));
    std::string out;
    EXPECT_TRUE(xCrypt::Base64DecodeStrict(xCrypt::Base64Encode(bytes), out));
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(xCrypt::Base64UrlDecodeStrict(xCrypt::Base64UrlEncode(bytes), out));
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(xCrypt::Base64UrlDecodeStrict(xCrypt::Base64UrlEncodeNoPadding(bytes), out));
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(xCrypt::Base32DecodeStrict(xCrypt::Base32Encode(bytes), out));
    EXPECT_EQ(out, bytes);
  }
}

// Cross-check against coreutils for lengths around every group boundary.
TEST(TextCoders, AgreeWithCoreutils) {
  if (!zvk_testing::HaveProgram("base64") || !zvk_testing::HaveProgram("base32")) {
    GTEST_SKIP() << "coreutils base64/base32 not found";
  }
  zvk_testing::TempDir dir;
  const bool have_basenc = zvk_testing::HaveProgram("basenc");
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 53u, 54u, 55u, 1000u, 4099u}) {
    SCOPED_TRACE(n);
    const std::string bytes = RandomBytes(n, 7 + static_cast<unsigned>(n));
    const std::string file = dir.Path("in.bin");
    ASSERT_TRUE(zvk_testing::WriteFile(file, bytes));
    const std::string q = zvk_testing::ShellQuote(file);

    auto r = zvk_testing::RunCommand("base64 -w0 " + q);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(xCrypt::Base64Encode(bytes), r.output);

    r = zvk_testing::RunCommand("base64 -w72 " + q);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(xCrypt::Base64EncodeLines(bytes), r.output);

    r = zvk_testing::RunCommand("base32 -w0 " + q);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(xCrypt::Base32Encode(bytes), StripPadding(r.output));

    if (have_basenc) {
      r = zvk_testing::RunCommand("basenc --base64url -w0 " + q);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(xCrypt::Base64UrlEncode(bytes), r.output);
    }

    // And back: coreutils decodes what we write.
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("b64.txt"), xCrypt::Base64Encode(bytes)));
    r = zvk_testing::RunCommand("base64 -d " + zvk_testing::ShellQuote(dir.Path("b64.txt")));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.output, bytes);
    // base32 -d needs the padding that our form leaves out.
    std::string b32 = xCrypt::Base32Encode(bytes);
    while (b32.size() % 8 != 0) b32.push_back('=');
    ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("b32.txt"), b32));
    r = zvk_testing::RunCommand("base32 -d " + zvk_testing::ShellQuote(dir.Path("b32.txt")));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.output, bytes);
  }
}

TEST(TextCoders, Base32FromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      int good = 1;
      for (int i = 0; i < 200; ++i) {
        good &= xCrypt::Base32Decode("mzxw6ytboi") == "foobar";
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
