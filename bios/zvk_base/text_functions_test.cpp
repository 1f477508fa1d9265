#include "zvk_base/text_functions.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>
#include <string>

#include "testing/temp_dir.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(Utf16Test, RoundTripsEveryCodePointClass) {
  // ASCII, two- and three-byte BMP, the last BMP character, the first and last
  // supplementary characters, and characters near the surrogate range.
  const std::u32string code_points = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF,
                                      0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (char32_t cp : code_points) {
    const std::wstring wide(1, static_cast<wchar_t>(cp));
    const std::string utf8 = WideCharToString(wide, kCodePageUtf8);
    const std::u16string units = xText::Utf8ToUtf16(utf8);
    EXPECT_EQ(units.size(), cp >= 0x10000 ? 2u : 1u) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(xText::Utf16ToUtf8(units), utf8) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(xText::Utf16ToWide(units), wide) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(xText::WideToUtf16(wide), units) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(StringToWideChar(utf8, kCodePageUtf8), wide) << std::hex << static_cast<uint32_t>(cp);
  }
  // A surrogate pair in detail: U+1F600 is D83D DE00.
  EXPECT_EQ(xText::Utf8ToUtf16("\xf0\x9f\x98\x80"), std::u16string({0xD83D, 0xDE00}));
}

TEST(Utf16Test, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string expected;
  };
  const Case cases[] = {
      {Bytes({0x80}), u"\uFFFD"},                          // stray continuation byte
      {Bytes({0xC0, 0xAF}), u"\uFFFD\uFFFD"},              // overlong form
      {Bytes({0xE0, 0x80, 0xAF}), u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {Bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {Bytes({0xE2, 0x82}), u"\uFFFD"},                    // truncated sequence
      {Bytes({0xE2, 0x82, 0x41}), u"\uFFFDA"},             // interrupted sequence
      {Bytes({0x61, 0xFF, 0x62}), u"a\uFFFDb"},
  };
  for (const Case& c : cases) EXPECT_EQ(xText::Utf8ToUtf16(c.utf8), c.expected) << ToHex(c.utf8);
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(xText::Utf16ToUtf8(std::u16string({0xD800, u'x'})), "\xef\xbf\xbdx");
  EXPECT_EQ(xText::Utf16ToUtf8(std::u16string({0xDC00})), "\xef\xbf\xbd");
  // Between UTF-16 and wide text a lone surrogate keeps its value.
  const std::u16string lone = {0xDC00, 0xD800};
  EXPECT_EQ(xText::WideToUtf16(xText::Utf16ToWide(lone)), lone);
}

// Python's decoder follows the Unicode recommended practice for ill-formed
// UTF-8, the same rule as ours; compare on random byte strings.
TEST(Utf16Test, DecodingMatchesPython) {
  if (!zvk_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  std::mt19937 rng(1234);
  std::string script_input;
  std::vector<std::string> samples;
  const int kPool[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                       0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0, 0x8F, 0x90};
  for (int i = 0; i < 300; ++i) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) s.push_back(static_cast<char>(kPool[rng() % std::size(kPool)]));
    samples.push_back(s);
    script_input += ToHex(s) + "\n";
  }
  zvk_testing::TempDir dir;
  zvk_testing::WriteFile(dir.Path("in.txt"), script_input);
  const auto result = zvk_testing::RunCommand(
      "python3 -c \"import sys\n"
      "for line in open(sys.argv[1]):\n"
      "  b = bytes.fromhex(line.strip())\n"
      "  print(b.decode('utf-8', 'replace').encode('utf-16-le').hex())\" " +
      zvk_testing::ShellQuote(dir.Path("in.txt")));
  ASSERT_EQ(result.status, 0);
  std::vector<std::string> lines;
  std::istringstream stream(result.output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::u16string units = xText::Utf8ToUtf16(samples[i]);
    std::string le;
    for (char16_t u : units) {
      le.push_back(static_cast<char>(u & 0xFF));
      le.push_back(static_cast<char>(u >> 8));
    }
    EXPECT_EQ(ToHex(le), lines[i]) << "input " << ToHex(samples[i]);
  }
}

TEST(HexTest, BytesAndWideText) {
  EXPECT_EQ(ToHex(Bytes({0x00, 0xAB, 0x10})), "00ab10");
  EXPECT_EQ(HexToString("00AB10"), Bytes({0x00, 0xAB, 0x10}));
  EXPECT_EQ(HexToString("00ab1"), Bytes({0x00, 0xAB}));
  EXPECT_EQ(HexToString("zz"), Bytes({0x00}));
  EXPECT_EQ(HexToString(""), "");
  EXPECT_EQ(ToHex(nullptr, 0), "");

  // Wide text gives its UTF-16LE bytes, as its memory does on Windows.
  EXPECT_EQ(ToHex(std::wstring(L"A")), "4100");
  EXPECT_EQ(HexToWString("4100"), L"A");
  EXPECT_EQ(ToHex(std::wstring(L"\u20ac\U0001F600")), "ac203dd800de");
  EXPECT_EQ(HexToWString("ac203dd800de"), L"\u20ac\U0001F600");
  EXPECT_EQ(HexToWString("41004"), L"A");  // a partial unit is ignored

  unsigned char buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(HexToBuffer("1", buffer, sizeof(buffer)), 1u);
  EXPECT_EQ(buffer[0], 0x10);  // the missing digit counts as 0
  EXPECT_EQ(buffer[1], 9);
  EXPECT_EQ(HexToBuffer("0102030405", buffer, 2), 2u);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_EQ(buffer[2], 9);
}

// The wide hex form equals what Python writes for the UTF-16LE bytes.
TEST(HexTest, WideHexMatchesPythonUtf16Le) {
  if (!zvk_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  const std::wstring text = L"Za\u00df\u6c34\U0001D11E\U0010FFFF";
  const auto result = zvk_testing::RunCommand(
      "python3 -c \"print('Za\\u00df\\u6c34\\U0001D11E\\U0010FFFF'.encode('utf-16-le').hex(), end='')\"");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(ToHex(text), result.output);
  EXPECT_EQ(HexToWString(result.output), text);
}

TEST(CodePageTest, Windows1252MatchesIconv) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::wstring wide = StringToWideChar(all, kCodePage1252);
  ASSERT_EQ(wide.size(), 255u);
  EXPECT_EQ(wide[0x80 - 1], L'\u20ac');
  EXPECT_EQ(wide[0x81 - 1], L'\u0081');  // undefined byte: C1 control, as Windows maps it
  EXPECT_EQ(wide[0x9F - 1], L'\u0178');
  EXPECT_EQ(WideCharToString(wide, kCodePage1252), all);
  EXPECT_EQ(WideCharToString(L"a\u4e00b", kCodePage1252), "a?b");

  if (!zvk_testing::HaveProgram("iconv")) GTEST_SKIP() << "iconv not found";
  // glibc's CP1252 leaves the five undefined bytes out; compare the rest.
  std::string defined;
  for (int b = 1; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    defined.push_back(static_cast<char>(b));
  }
  zvk_testing::TempDir dir;
  zvk_testing::WriteFile(dir.Path("in"), defined);
  const auto result =
      zvk_testing::RunCommand("iconv -f CP1252 -t UTF-8 " + zvk_testing::ShellQuote(dir.Path("in")));
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(WideCharToString(StringToWideChar(defined, kCodePage1252), kCodePageUtf8), result.output);
}

TEST(CodePageTest, OtherCodePagesGoThroughIconv) {
  // CP1251: 0xC0 is Cyrillic capital A.
  EXPECT_EQ(StringToWideChar("\xC0\xE1", 1251), L"\u0410\u0431");
  EXPECT_EQ(WideCharToString(L"\u0410\u0431", 1251), "\xC0\xE1");
  EXPECT_EQ(WideCharToString(L"\u0410\u00e9", 1251), "\xC0?");
  EXPECT_EQ(StringToWideChar("abc", 99999), L"");  // unknown code page
  EXPECT_EQ(StringToWideChar("", 1251), L"");
  EXPECT_EQ(WideCharToString(L"", kCodePageUtf8), "");
}

TEST(CaseTest, AsciiRules) {
  EXPECT_EQ(xStringsUtils::ToLower(std::string("AbC-\xc3\x89")), "abc-\xc3\x89");
  EXPECT_EQ(xStringsUtils::ToLower(std::wstring(L"X\u00c9")), L"x\u00c9");
  EXPECT_TRUE(xStringsUtils::IsEqualNonSensitive("Abc", "aBC"));
  EXPECT_FALSE(xStringsUtils::IsEqualNonSensitive("abc", "abcd"));
  EXPECT_FALSE(xStringsUtils::IsEqualNonSensitive("a[", "A{"));
  EXPECT_TRUE(xStringsUtils::IsEqualNonSensitive(L"KEY", L"key"));
  EXPECT_TRUE(xStringsUtils::IsEqualNonSensitive("", ""));
}

TEST(TrimTest, SpacesOnly) {
  std::string s = "   ";
  EXPECT_EQ(Trim(s), "");
  s = "\t a b \t";
  EXPECT_EQ(Trim(s), "\t a b \t");
  s = "  x  ";
  EXPECT_EQ(TrimLeft(s), "x  ");
  EXPECT_EQ(TrimRight(s), "x");
  EXPECT_EQ(Trimmed(std::string("  y ")), "y");
  std::wstring w = L"  w ";
  EXPECT_EQ(Trim(w), L"w");
  EXPECT_EQ(Trimmed(std::wstring(L"   ")), L"");
}

TEST(CharClassTest, Table) {
  EXPECT_FALSE(IsNumber(""));
  EXPECT_FALSE(IsNumber(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(IsNumber("123"));
  EXPECT_FALSE(IsNumber("12a"));
  EXPECT_TRUE(IsNumber(L"9"));
  EXPECT_TRUE(IsDigitsAndDots("1.2.3"));
  EXPECT_FALSE(IsDigitsAndDots("1,2"));
  EXPECT_TRUE(IsUpperCase("ABC"));
  EXPECT_FALSE(IsUpperCase("AB1"));
  EXPECT_TRUE(IsIdentifier("_a-b.c9"));
  EXPECT_FALSE(IsIdentifier("-a"));
  EXPECT_TRUE(IsIdentifier(L"x.y"));
  for (char c : std::string("[](){}@$%^-+._ !aZ09")) EXPECT_TRUE(IsNameChar(c)) << c;
  for (char c : std::string("/\\:*?\"<>|#\t")) EXPECT_FALSE(IsNameChar(c)) << c;
  EXPECT_TRUE(IsValidName(""));
  EXPECT_TRUE(IsValidName("my file (1).txt"));
  EXPECT_FALSE(IsValidName(" lead"));
  EXPECT_FALSE(IsValidName("trail "));
  EXPECT_FALSE(IsValidName("."));
  EXPECT_TRUE(IsValidName(".."));
  EXPECT_FALSE(IsValidName("a/b"));
  EXPECT_TRUE(ContainsChar("abc", 'b'));
  EXPECT_FALSE(ContainsChar("abc", 'z'));
  EXPECT_FALSE(ContainsChar(static_cast<const char*>(nullptr), 'a'));
  EXPECT_TRUE(ContainsChar(L"abc", L'c'));
}

TEST(WildcardTest, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"abc", "a*c", true},     {"abbc", "a*c", true},      {"aXbYc", "a*b*c", true},
      {"notes.txt", "*.txt", true}, {"notes.txt", "*.doc", false}, {"aa", "a*a", true},
      {"a", "a*a", false},      {"", "", true},             {"", "*", true},
      {"x", "", false},         {"abc", "abc", true},       {"abc", "ABC", false},
      {"abc", "*", true},       {"ab", "abc", false},       {"abc", "ab", false},
      {"file.tar.gz", "*.gz", true}, {"abcabd", "*abd", true}, {"xay", "x*a*y", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

TEST(EscapesTest, RoundTripAndOrder) {
  std::string text = "q\"n\nb\\r\rt\t";
  ConvertEscapes(text, true);
  EXPECT_EQ(text, "q\\\"n\\nb\\\\r\\rt\\t");
  ConvertEscapes(text, false);
  EXPECT_EQ(text, "q\"n\nb\\r\rt\t");
  // Unescaping backslash, backslash, n gives a backslash and n.
  std::string tricky = "\\\\n";
  ConvertEscapes(tricky, false);
  EXPECT_EQ(tricky, "\\n");
  std::string unknown = "\\x\\";
  ConvertEscapes(unknown, false);
  EXPECT_EQ(unknown, "\\x\\");
}

TEST(Utf16BeTest, BytesHighFirst) {
  EXPECT_EQ(ToUtf16BE(L"A\u20ac"), Bytes({0x00, 0x41, 0x20, 0xAC}));
  EXPECT_EQ(ToUtf16BE(L"\U0001F600"), Bytes({0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(FromUtf16BE(Bytes({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00})), L"A\U0001F600");
  EXPECT_EQ(FromUtf16BE(Bytes({0x00, 0x41, 0x42})), std::wstring(L"A\u4200"));
}

TEST(SevenBitTest, PackAndUnpack) {
  // The classic example of 3GPP TS 23.038: "hellohello".
  EXPECT_EQ(ToHex(Pack7Bit("hellohello", 0)), "e8329bfd4697d9ec37");
  EXPECT_EQ(Unpack7Bit(HexToString("e8329bfd4697d9ec37")).substr(0, 10), "hellohello");

  // Seven septets leave seven spare bits, which carry the fill septet.
  const std::string packed = Pack7Bit("1234567", 13);
  ASSERT_EQ(packed.size(), 7u);
  EXPECT_EQ(static_cast<unsigned char>(packed[6]) >> 1, 13);
  const std::string unpacked = Unpack7Bit(packed);
  ASSERT_EQ(unpacked.size(), 8u);
  EXPECT_EQ(unpacked.substr(0, 7), "1234567");
  EXPECT_EQ(unpacked[7], '\r');

  EXPECT_EQ(Unpack7Bit(Bytes({0x41})), "A");
  EXPECT_EQ(Pack7Bit("", 13), "");
  EXPECT_EQ(Unpack7Bit(""), "");
  // Round trip of every length up to two groups.
  std::string septets;
  for (int n = 1; n <= 16; ++n) {
    septets.push_back(static_cast<char>((n * 37) & 0x7F));
    const std::string back = Unpack7Bit(Pack7Bit(septets, 0));
    EXPECT_EQ(back.substr(0, septets.size()), septets) << n;
  }
}

}  // namespace
