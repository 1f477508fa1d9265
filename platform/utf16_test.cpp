/*
 * Tests the conversions in three ways: a full round trip of the valid code points, values that
 * have no valid encoding, and the exact little-endian byte layout.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every code point (surrogates excluded) survives UTF-8 -> UTF-16 -> wide ->
// UTF-16 -> UTF-8.
TEST(PlatformUtf16Test, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // AppendUtf8 would write U+FFFD for these, so the value could not come back.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    platform::AppendUtf8(cp, &utf8);
    const std::u16string units = platform::Utf8ToUtf16(utf8);
    ASSERT_EQ(units.size(), cp >= 0x10000 ? 2u : 1u) << static_cast<uint32_t>(cp);
    const std::wstring wide = platform::Utf16ToWide(units);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(static_cast<char32_t>(wide[0]), cp);
    ASSERT_EQ(platform::WideToUtf16(wide), units);
    ASSERT_EQ(platform::Utf16ToUtf8(units), utf8);
    ASSERT_EQ(platform::WideToUtf8(wide), utf8);
    ASSERT_EQ(platform::Utf8ToWide(utf8), wide);
  }
}

TEST(PlatformUtf16Test, OutOfRangeAndSurrogateValues) {
  // Wide values that are no code point.
  EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xef\xbf\xbd");
  EXPECT_EQ(platform::WideToUtf16(std::wstring(1, static_cast<wchar_t>(0x110000))), u"\uFFFD");
  EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
  // A reversed pair is two lone surrogates.
  const std::u16string reversed = {0xDE00, 0xD83D};
  // Two elements show that the units were not joined into one code point.
  EXPECT_EQ(platform::Utf16ToWide(reversed).size(), 2u);
  EXPECT_EQ(platform::Utf16ToUtf8(reversed), "\xef\xbf\xbd\xef\xbf\xbd");
  // A high surrogate at the end.
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string({u'a', 0xD83D})), "a\xef\xbf\xbd");
}

TEST(PlatformUtf16Test, LittleEndianBytes) {
  // The explicit length keeps the embedded zero bytes, at which a plain literal would end; the
  // pair D83D DE00 is stored as 3D D8 00 DE.
  EXPECT_EQ(platform::WideToUtf16LeBytes(L"A\U0001F600"), std::string("A\0\x3d\xd8\x00\xde", 6));
  EXPECT_EQ(platform::Utf16LeBytesToWide(std::string("A\0\x3d\xd8\x00\xde", 6)), L"A\U0001F600");
  // 41 42 reads as 0x4241, and the unpaired 43 gets a zero high byte.
  EXPECT_EQ(platform::Utf16LeBytesToWide(std::string("AB\x43", 3)), L"\u4241\u0043");
  EXPECT_EQ(platform::Utf16LeBytesToWide(""), L"");
}

}  // namespace
