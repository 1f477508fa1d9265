#include "zvk_base/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "zvk_base/enum_names.h"
#include "zvk_base/to_string.h"

namespace {

enum ePlainEnum { kPlainSeven = 7 };

enum class eColour { kRed = 0, kGreen = 1 };

// A plain enumeration with a name table, printed like the mail service types.
enum eMedium { MEDIUM_PAPER = 0, MEDIUM_RADIO = 1, MEDIUM_WIRE = 2, MEDIUM_SCREEN = 3 };

}  // namespace

ZVK_ENUM_WITH_NAMES(eColour);
ZVK_ENUM_NAMES_DEFINE(eColour, {0, "RED"}, {1, "GREEN"});
ZVK_ENUM_WITH_NAMES(eMedium);
ZVK_ENUM_NAMES_DEFINE(eMedium, {0, "PAPER"}, {1, "RADIO"}, {2, "WIRE"}, {3, "SCREEN"});

namespace {

TEST(FormatTest, PositionalEdgeCases) {
  EXPECT_EQ((format("a %1% b %1%") % 5).str(), "a 5 b 5");
  EXPECT_EQ((format("%2%-%1%") % "x" % "y").str(), "y-x");
  EXPECT_EQ((format("%1% and %2%") % "x").str(), "x and %2%");
  // A later placeholder inside an earlier argument's text is replaced too.
  EXPECT_EQ((format("%1%") % "%2%" % "z").str(), "z");
  // An argument's text is not searched again by the same argument.
  EXPECT_EQ((format("%1%|%1%") % "%1%").str(), "%1%|%1%");
  // Extra arguments are ignored but counted.
  format extra("%1%");
  extra % 1 % 2 % 3;
  EXPECT_EQ(extra.str(), "1");
  EXPECT_EQ(extra.ArgumentCount(), 3);
  // Printf specifiers are plain text in a positional pattern.
  EXPECT_EQ((format("%d %1% %s") % 9).str(), "%d 9 %s");
  EXPECT_EQ((format("%10% %1%") % "a").str(), "%10% a");
}

TEST(FormatTest, PositionalTextOfEachArgumentType) {
  struct Case {
    std::string got;
    const char* expected;
  };
  const std::wstring wide = L"\u00e9\U0001F600";
  const Case cases[] = {
      {format("%1%") % "chars", "chars"},
      {format("%1%") % std::string("std"), "std"},
      {format("%1%") % wide, "\xc3\xa9\xf0\x9f\x98\x80"},
      {format("%1%") % -5, "-5"},
      {format("%1%") % static_cast<short>(-3), "-3"},
      {format("%1%") % 4000000000u, "4000000000"},
      {format("%1%") % static_cast<unsigned short>(65535), "65535"},
      {format("%1%") % 5000000000LL, "5000000000"},
      {format("%1%") % static_cast<unsigned long>(18446744073709551615ul), "18446744073709551615"},
      {format("%1%") % 'q', "q"},
      {format("%1% %2%") % true % false, "1 0"},
      {format("%1%") % 2.5f, "2.5"},
      {format("%1%") % 0.1, "0.1"},
      {format("%1%") % kPlainSeven, "7"},
      {format("%1%") % eColour::kGreen, "GREEN"},
      {format("%1%") % static_cast<const char*>(nullptr), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatTest, EnumerationsPrintByName) {
  EXPECT_EQ((format("%1%") % MEDIUM_PAPER).str(), "PAPER");
  EXPECT_EQ((format("%1%") % MEDIUM_SCREEN).str(), "SCREEN");
  EXPECT_EQ((format("%1%") % static_cast<eMedium>(INT_MAX)).str(), "INVALID");
  EXPECT_EQ((format("%1%") % static_cast<eMedium>(4)).str(), "UNKNOWN_ENUM_ITEM");
  EXPECT_EQ((format("%1%") % static_cast<eMedium>(-1)).str(), "UNKNOWN_ENUM_ITEM");
  // In printf mode the value is the number; "%s" gives the name.
  EXPECT_EQ((format("%d/%s") % MEDIUM_WIRE % MEDIUM_WIRE).str(), "2/WIRE");
  EXPECT_EQ((formatw(L"%1%") % MEDIUM_RADIO).str(), L"RADIO");
}

TEST(FormatTest, NameTablesAreBuiltOnce) {
  const auto& table = xEnumWithNames::eDef<eMedium>::Get();
  EXPECT_EQ(table.Entries().size(), 4u);
  EXPECT_STREQ(xEnumWithNames::Name(table, 1), "RADIO");
  EXPECT_STREQ(xEnumWithNames::Name(table, 4), "UNKNOWN_ENUM_ITEM");
  EXPECT_STREQ(xEnumWithNames::Name(table, INT_MAX), "INVALID");
  EXPECT_EQ(&table, &xEnumWithNames::eDef<eMedium>::Get());
  static_assert(xEnumWithNames::HasNames<eMedium>);
  static_assert(!xEnumWithNames::HasNames<ePlainEnum>);
}

TEST(FormatTest, PrintfEdgeCases) {
  EXPECT_EQ((format("[%d] %s") % 7 % "ab").str(), "[7] ab");
  EXPECT_EQ((format("[%d] %s") % 7).str(), "[7] %s");
  EXPECT_EQ((format("100%") % 5).str(), "100%");
  EXPECT_EQ((format("%d%%") % 50).str(), "50%%");
  EXPECT_EQ((format("%d units, next %s") % 3 % "x").str(), "3 units, next x");
  EXPECT_EQ((format("no specifier") % 3).str(), "no specifier");
  EXPECT_EQ((format("%%d %d") % 4).str(), "%%d 4");
  // A %N% placeholder is plain text in printf mode.
  EXPECT_EQ((format("%2% %d") % 1).str(), "%2% 1");
  // A '%' without a conversion letter is plain text; the argument goes on.
  EXPECT_EQ((format("[%k] %-] %d") % 5).str(), "[%k] %-] 5");
  EXPECT_EQ((format("[%k]") % 5).str(), "[%k]");
  // An inserted text holding '%' is not searched again.
  EXPECT_EQ((format("%s %d") % "%d" % 8).str(), "%d 8");
  EXPECT_EQ((format("%s%s") % "" % "b").str(), "b");
}

// The reference formats come from the tables below, not from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Where the argument suits the conversion, the result is what the C library
// prints.
TEST(FormatTest, MatchingSpecifiersAgreeWithSnprintf) {
  char expected[256];
  const char* int_specs[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%x", "%X", "%#x",
                             "%o", "%u", "%.3d", "%hd", "%hhd", "%ld", "%lld", "%i", "%c"};
  for (const char* spec : int_specs) {
    for (int v : {0, 7, -42, 65, 70000, INT_MAX, INT_MIN}) {
      const std::string s = spec;
      if (s == "%c" && (v <= 0 || v > 127)) continue;
      // With "l" or "ll" an int argument still prints its own value.
      const std::string reference = (s == "%ld" || s == "%lld") ? "%d" : s;
      std::snprintf(expected, sizeof(expected), reference.c_str(), v);
      EXPECT_EQ((format(spec) % v).str(), expected) << spec << " " << v;
    }
  }
  const char* float_specs[] = {"%f", "%.2f", "%10.3f", "%e", "%g", "%G", "%-8.1f|", "%a"};
  for (const char* spec : float_specs) {
    for (double v : {0.0, 1.5, -2.25, 1e10, 3.14159}) {
      std::snprintf(expected, sizeof(expected), spec, v);
      EXPECT_EQ((format(spec) % v).str(), expected) << spec << " " << v;
    }
  }
  const char* string_specs[] = {"%s", "%10s", "%-10s|", "%.2s", "%8.3s"};
  for (const char* spec : string_specs) {
    for (const char* v : {"", "abc", "hello world"}) {
      std::snprintf(expected, sizeof(expected), spec, v);
      EXPECT_EQ((format(spec) % v).str(), expected) << spec << " " << v;
      EXPECT_EQ((format(spec) % std::string(v)).str(), expected) << spec << " " << v;
    }
  }
  std::snprintf(expected, sizeof(expected), "%llu", 18446744073709551615ull);
  EXPECT_EQ((format("%llu") % 18446744073709551615ull).str(), expected);
  std::snprintf(expected, sizeof(expected), "%lld", LLONG_MIN);
  EXPECT_EQ((format("%lld") % LLONG_MIN).str(), expected);
  std::snprintf(expected, sizeof(expected), "%u", 4000000000u);
  EXPECT_EQ((format("%u") % 4000000000u).str(), expected);
  int local = 0;
  std::snprintf(expected, sizeof(expected), "%p", static_cast<void*>(&local));
  EXPECT_EQ((format("%p") % static_cast<const void*>(&local)).str(), expected);
}
#pragma GCC diagnostic pop

TEST(FormatTest, MismatchedSpecifiersPrintTheNaturalForm) {
  struct Case {
    std::string got;
    const char* expected;
  };
  const Case cases[] = {
      // A string fed to a number conversion prints the string.
      {format("[%d]") % "text", "[text]"},
      {format("[%5x]") % "ab", "[   ab]"},
      // A number fed to %s prints the number, with the width.
      {format("[%s]") % 42, "[42]"},
      {format("[%-4s]") % 42, "[42  ]"},
      {format("[%s]") % 2.5, "[2.5]"},
      // A float fed to an integer conversion is not reinterpreted.
      {format("[%d]") % 2.5f, "[2.5]"},
      // An integer fed to a float conversion is converted.
      {format("[%.1f]") % 3, "[3.0]"},
      // %n never writes; '*' would read another argument.
      {format("[%n]") % 5, "[5]"},
      {format("[%*d]") % 5, "[5]"},
      {format("[%.*f]") % 1.5, "[1.5]"},
      // A 64-bit value with a plain %d keeps all its digits.
      {format("%d") % 5000000000LL, "5000000000"},
      // Signed and unsigned reinterpretation in the argument's own width.
      {format("%u") % -1, "4294967295"},
      {format("%x") % -1, "ffffffff"},
      {format("%d") % 4294967295u, "-1"},
      {format("%lx") % -1LL, "ffffffffffffffff"},
      // Null texts.
      {format("[%s]") % static_cast<const char*>(nullptr), "[(null)]"},
      {format("%p") % static_cast<const void*>(nullptr), "(nil)"},
      // A wide text meets %s and %S as UTF-8.
      {format("%s|%S") % std::wstring(L"\u00e9") % std::wstring(L"x"), "\xc3\xa9|x"},
      // A pointer fed to %d prints the pointer.
      {format("%d") % static_cast<const void*>(nullptr), "(nil)"},
      // A bool is the int 1 or 0.
      {format("%d %d") % true % false, "1 0"},
      {format("%c%c") % 'o' % 'k', "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatTest, LongStepResultsAreCutAndTheRestIsKept) {
  const std::string big(10000, 'a');
  const std::string out = format("<%s>") % big;
  // The conversion output is cut at 8191 characters; the literal text after
  // it is kept.
  EXPECT_EQ(out, "<" + std::string(8191, 'a') + ">");
  // A huge width is bounded the same way.
  const std::string wide_field = format("%99999999999d|") % 1;
  EXPECT_EQ(wide_field.size(), 8192u);
  EXPECT_EQ(wide_field.back(), '|');
  // A long literal tail is never cut.
  const std::string tail(9000, 'b');
  EXPECT_EQ((format(("%d" + tail).c_str()) % 1).str(), "1" + tail);
  // A cut never splits a UTF-8 sequence.
  std::string euros;
  for (int i = 0; i < 3000; ++i) euros += "\xe2\x82\xac";
  const std::string cut = format("%s") % euros;
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_LE(cut.size(), 8191u);
  // Positional mode has no limit.
  EXPECT_EQ((format("%1%") % big).str(), big);
}

TEST(FormatTest, WideFormatter) {
  EXPECT_EQ((formatw(L"%1% of %2%") % 3u % L"x").str(), L"3 of x");
  EXPECT_EQ((formatw(L"[%d] %s") % 7 % L"\u00e9").str(), L"[7] \u00e9");
  EXPECT_EQ((formatw(L"[%5s]") % std::wstring(L"ab")).str(), L"[   ab]");
  EXPECT_EQ((formatw(L"%c") % 0x20AC).str(), L"\u20ac");
  EXPECT_EQ((formatw(L"%s") % "utf8 \xc3\xa9").str(), L"utf8 \u00e9");
  EXPECT_EQ((formatw(L"%d%%") % 50).str(), L"50%%");
  EXPECT_EQ((formatw(L"100%") % 1).str(), L"100%");
  EXPECT_EQ((formatw(L"[%d]") % L"w").str(), L"[w]");
  const std::wstring big(9000, L'z');
  EXPECT_EQ((formatw(L"%s!") % big).str(), std::wstring(8191, L'z') + L"!");
  EXPECT_EQ((formatw(L"%1%%2%") % L'\u00e9' % L'x').str(), L"\u00e9x");
  EXPECT_EQ((format("%1%") % L'\u00e9').str(), "\xc3\xa9");
  EXPECT_EQ(formatw(L"x").PlaceholderChar(), L'%');
  EXPECT_EQ(formatw(L"x").Length(L"abc"), 3u);
}

TEST(FormatTest, ConvertsToAStringReference) {
  auto take = [](const std::string& s) { return s; };
  EXPECT_EQ(take(format("Undefined set \"%1%\"") % "key"), "Undefined set \"key\"");
  const std::string copy = format("%1%%2%") % 1 % 2;
  EXPECT_EQ(copy, "12");
  EXPECT_TRUE(format("a %1%").IsPositional());
  EXPECT_FALSE(format("a %d").IsPositional());
  // A formatter can be fed another formatter's text.
  EXPECT_EQ((format("<%1%>") % (format("%1%") % 5)).str(), "<5>");
}

}  // namespace
