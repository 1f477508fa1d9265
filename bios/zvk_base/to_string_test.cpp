#include "zvk_base/to_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

TEST(ToStringTest, IntegersInDecimalAndHex) {
  struct Case {
    long long value;
    bool hex;
    int width;  // 32 or 64
    const char* expected;
  };
  const Case cases[] = {
      {-12, false, 32, "-12"},
      {-12, true, 32, "0xfffffff4"},
      {-1, true, 32, "0xffffffff"},
      {255, false, 32, "255"},
      {255, true, 32, "0xff"},
      {0, true, 32, "0x0"},
      {INT_MIN, false, 32, "-2147483648"},
      {-1, true, 64, "0xffffffffffffffff"},
      {LLONG_MIN, false, 64, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    const std::string got = c.width == 32 ? ToString(static_cast<int>(c.value), c.hex)
                                          : ToString(c.value, c.hex);
    EXPECT_EQ(got, c.expected) << c.value << " hex=" << c.hex;
    const std::wstring wide = c.width == 32 ? ToStringW(static_cast<int>(c.value), c.hex)
                                            : ToStringW(c.value, c.hex);
    EXPECT_EQ(ToString(wide), c.expected);
  }
  EXPECT_STREQ(ToString(18446744073709551615ull), "18446744073709551615");
  EXPECT_STREQ(ToString(4294967295u, true), "0xffffffff");
  EXPECT_STREQ(ToString('x'), "x");
  EXPECT_STREQ(ToString(true), "1");
}

TEST(ToStringTest, FloatsWithAndWithoutRounding) {
  struct Case {
    float value;
    unsigned decimals;
    const char* expected;
  };
  const Case cases[] = {
      {2.5f, 0, "2.5"},       {0.125f, 2, "0.13"},   {-0.125f, 2, "-0.13"},
      {1.0f / 3, 7, "0.333333"}, {1234567.0f, 0, "1.23457e+06"}, {0.5f, 1, "0.5"},
      {2.675f, 6, "2.675"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ToString(c.value, c.decimals), c.expected) << c.value << "/" << c.decimals;
    EXPECT_EQ(ToString(std::wstring(ToStringW(c.value, c.decimals))), c.expected);
  }
  EXPECT_STREQ(ToString(0.1f), "0.1");
  EXPECT_STREQ(ToString(1e-5f), "1e-05");
}

TEST(ToStringTest, ResultIsTheThreadBuffer) {
  EXPECT_EQ(GetThreadTextBufferSize(), 128u);
  EXPECT_EQ(GetThreadTextBufferSizeW(), 128u);
  EXPECT_EQ(ToString(1), GetThreadTextBuffer());
  EXPECT_EQ(ToStringW(1), GetThreadTextBufferW());
  // The wide conversion leaves the narrow buffer alone.
  const char* narrow = ToString(42);
  ToStringW(7);
  EXPECT_STREQ(narrow, "42");
}

TEST(FromStringTest, IntegersTable) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"0X1f", 31}, {"0x1G", 16}, {"0x", 0},       {"12abc", 12},     {"abc", 0},
      {"  -7", -7}, {"+5", 5},    {"", 0},         {"0xffffffff", -1}, {"0x1ffffffff", -1},
      {"99999999999", INT_MAX},   {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    int value = 123;
    FromString(value, c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    value = 123;
    FromString(value, std::string(c.text));
    EXPECT_EQ(value, c.expected) << c.text;
  }
  int value = 5;
  FromString(value, static_cast<const char*>(nullptr));
  EXPECT_EQ(value, 0);
  // The wide reader has no hexadecimal form.
  FromString(value, L"0x10");
  EXPECT_EQ(value, 0);
  FromString(value, L" 42z");
  EXPECT_EQ(value, 42);
}

TEST(FromStringTest, UnsignedAndSixtyFourBit) {
  unsigned int u = 1;
  FromString(u, "0xFFFFFFFF");
  EXPECT_EQ(u, 0xFFFFFFFFu);
  FromString(u, "4294967295");
  EXPECT_EQ(u, 4294967295u);
  FromString(u, "4294967296");
  EXPECT_EQ(u, 4294967295u);  // clamped like a 32-bit reader
  FromString(u, "-1");
  EXPECT_EQ(u, 4294967295u);
  FromString(u, L"17x");
  EXPECT_EQ(u, 17u);

  long long ll = 0;
  FromString(ll, "0x8000000000000000");
  EXPECT_EQ(ll, LLONG_MIN);
  FromString(ll, "-9000000000");
  EXPECT_EQ(ll, -9000000000LL);
  FromString(ll, L"0x10");
  EXPECT_EQ(ll, 16);

  unsigned long long ull = 0;
  FromString(ull, "-1");
  EXPECT_EQ(ull, 0xFFFFFFFFFFFFFFFFull);
  FromString(ull, "0xabc");
  EXPECT_EQ(ull, 0xabcull);
  FromString(ull, L"0x10");
  EXPECT_EQ(ull, 0u);
}

TEST(FromStringTest, BoolsFloatsAndStrings) {
  struct BoolCase {
    const char* text;
    bool expected;
  };
  const BoolCase bools[] = {{"0", false}, {"", false}, {"00", false}, {"no", true},
                            {"false", true}, {"1", true}};
  for (const BoolCase& c : bools) {
    bool value = !c.expected;
    FromString(value, c.text);
    EXPECT_EQ(value, c.expected) << c.text;
  }
  bool b = true;
  FromString(b, static_cast<const char*>(nullptr));
  EXPECT_FALSE(b);
  FromString(b, L"0");
  EXPECT_FALSE(b);

  float f = 9;
  FromString(f, "1e3");
  EXPECT_FLOAT_EQ(f, 1000.0f);
  FromString(f, "x1");
  EXPECT_EQ(f, 0.0f);
  FromString(f, L" -2.5abc");
  EXPECT_FLOAT_EQ(f, -2.5f);
  FromString(f, "1e999");  // out of range: no undefined behaviour
  EXPECT_TRUE(f > 1e38f);

  std::string narrow;
  FromString(narrow, L"\u00e9\U0001F600");
  EXPECT_EQ(narrow, "\xc3\xa9\xf0\x9f\x98\x80");
  std::wstring wide;
  FromString(wide, "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(wide, L"\u00e9\U0001F600");
  EXPECT_EQ(ToStringW(ToString(std::wstring(L"a\u20ac\U00010348"))), L"a\u20ac\U00010348");
}

TEST(FromStringTest, HexAccumulatorsDoNotReset) {
  unsigned int u = 1;
  EXPECT_FALSE(HexAccumulate(u, "f"));
  EXPECT_EQ(u, 0x1fu);
  HexAccumulate(u, "");
  EXPECT_EQ(u, 0x1fu);
  HexAccumulate(u, "zz");  // non-digits count as 0
  EXPECT_EQ(u, 0x1f00u);
  unsigned long long w = 0;
  EXPECT_EQ(HexAccumulate(w, L"DeadBeef01"), 0);
  EXPECT_EQ(w, 0xdeadbeef01ull);
}

TEST(TextChecksTest, Table) {
  EXPECT_TRUE(IsIdentifier("_a1-b", "-", '_'));
  EXPECT_FALSE(IsIdentifier("1a", "", '_'));
  EXPECT_FALSE(IsIdentifier("a.b", "-", '_'));
  EXPECT_TRUE(IsIdentifier("a.b", ".", '_'));
  EXPECT_FALSE(IsIdentifier("", "", '_'));
  EXPECT_FALSE(IsIdentifier(static_cast<const char*>(nullptr), "", '_'));
  EXPECT_TRUE(IsIdentifier(L"x_1", L"_", L'_'));
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigitsOr("1.2.3", '.'));
  EXPECT_FALSE(IsAllDigitsOr(L"1,2", L'.'));
  EXPECT_TRUE(IsAllUpper("ABC"));
  EXPECT_FALSE(IsAllUpper("AbC"));
  EXPECT_FALSE(IsAllUpper(L""));
  EXPECT_EQ(JoinStrings({"a", "b"}, ";"), "a;b;");
  EXPECT_EQ(JoinStrings({}, ";"), "");
}

}  // namespace
