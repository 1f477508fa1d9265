#include "base/resource_link.h"
#include "testing/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using xBase::eLink;
using xBase::eLinkDate;

std::string LinkText(const std::string& version, const std::string& body,
                     const std::string& prefix = "swc://") {
  return prefix + "v" + version + "_" + zvk_testing::HexText(body);
}

constexpr uint64_t kNoNumber2 = UINT64_MAX;

TEST(ResourceLinkTest, ParseCases) {
  struct Case {
    std::string text;
    bool valid;     // the `valid` flag after parsing
    bool complete;  // IsValid
    int32_t version;
    const char* name;
    int64_t number1;
    uint64_t number2;
    uint32_t number3;
    uint64_t time;
    int32_t year, month, day;
  } cases[] = {
      {LinkText("1", "eu-store-2/12/34/56/1700000000"), true, true, 1, "eu-store-2", 12, 34, 56,
       1700000000, 2023, 11, 14},
      // The prefix matches without regard to case; hex digits of either case.
      {"SWC://v1_" + zvk_testing::HexText("eu-store-2/12/34/56/1700000000", true), true, true, 1, "eu-store-2", 12,
       34, 56, 1700000000, 2023, 11, 14},
      {LinkText("0", "name/5/6/7"), true, true, 0, "name", 5, 6, 7, 0, 0, 0, 0},
      // A version-0 body is read up to number3 only.
      {LinkText("0", "name/5/6/7/1700000000"), true, true, 0, "name", 5, 6, 7, 0, 0, 0, 0},
      // A version-1 body without a time reads the last number again.
      {LinkText("1", "name/5/6/7"), true, true, 1, "name", 5, 6, 7, 7, 1970, 1, 1},
      // Once no separator is left, the rest repeats for every later field.
      {LinkText("1", "name/5"), true, true, 1, "name", 5, 5, 5, 5, 1970, 1, 1},
      {LinkText("1", "name"), true, false, 1, "name", -1, kNoNumber2, 0, 0, 0, 0, 0},
      // Version 2 and up: the body is read but the link is not valid.
      {LinkText("2", "name/5/6/7/8"), false, false, 2, "name", 5, 6, 7, 8, 1970, 1, 1},
      {LinkText("17", "name/5/6/7/8"), false, false, 17, "name", 5, 6, 7, 8, 1970, 1, 1},
      // A leading "-" is not a digit: number1 can never be read as -1.
      {LinkText("1", "name/-1/6/7/8"), true, false, 1, "name", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {LinkText("1", "name/5/ 6/7/8"), true, false, 1, "name", 5, kNoNumber2, 0, 0, 0, 0, 0},
      // Numbers that do not fit their field stop the parse there.
      {LinkText("1", "name/9223372036854775808/6/7/8"), true, false, 1, "name", -1, kNoNumber2, 0,
       0, 0, 0, 0},
      {LinkText("1", "name/5/18446744073709551614/4294967295/8"), true, true, 1, "name", 5,
       18446744073709551614ull, 4294967295u, 8, 1970, 1, 1},
      {LinkText("1", "name/5/18446744073709551615/7/8"), true, false, 1, "name", 5, kNoNumber2, 7,
       8, 1970, 1, 1},
      {LinkText("1", "name/5/6/4294967296/8"), true, false, 1, "name", 5, 6, 0, 0, 0, 0, 0},
      // A time the calendar cannot take leaves no date.
      {LinkText("1", "name/5/6/7/99999999999999999"), true, false, 1, "name", 5, 6, 7, 0, 0, 0, 0},
      {LinkText("1", "name/5/6/7/0"), true, false, 1, "name", 5, 6, 7, 0, 1970, 1, 1},
      {LinkText("1", "/5/6/7/8"), true, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      // Wrong or missing prefix, version or separators.
      {LinkText("1", "name/5/6/7/8", "http://"), false, false, 1, "name", 5, 6, 7, 8, 1970, 1, 1},
      {LinkText("1", "name/5/6/7/8", ""), false, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {"swc://vx_" + zvk_testing::HexText("name/5/6/7/8"), true, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {"swc://v_" + zvk_testing::HexText("name/5/6/7/8"), true, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {"swc://V1_" + zvk_testing::HexText("name/5/6/7/8"), false, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {"swc://", true, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {"swc://v1", true, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
      {"", true, false, 1, "", -1, kNoNumber2, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const eLink link(c.text);
    EXPECT_EQ(link.valid, c.valid);
    EXPECT_EQ(link.IsValid(), c.complete);
    EXPECT_EQ(link.version, c.version);
    EXPECT_EQ(link.serviceName, c.name);
    EXPECT_EQ(link.number1, c.number1);
    EXPECT_EQ(link.number2, c.number2);
    EXPECT_EQ(link.number3, c.number3);
    EXPECT_EQ(link.date.time, c.time);
    EXPECT_EQ(link.date.year, c.year);
    EXPECT_EQ(link.date.month, c.month);
    EXPECT_EQ(link.date.day, c.day);
    if (!c.complete) {
      EXPECT_EQ(link.ToString(), "");
    }
  }
}

TEST(ResourceLinkTest, TextFormRoundTrips) {
  const std::string texts[] = {
      LinkText("1", "eu-store-2/12/34/56/1700000000"),
      LinkText("0", "name/5/6/7"),
      LinkText("1", "a/0/0/0/86400"),
      LinkText("1", "v_/9223372036854775807/18446744073709551614/4294967295/253402300799"),
      LinkText("1", std::string("bin\x01\xff", 5) + "/1/2/3/4"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const eLink link(text);
    ASSERT_TRUE(link.IsValid());
    EXPECT_EQ(link.ToString(), text);
    const eLink again(link.ToString());
    EXPECT_TRUE(again.IsEqual(link));
  }

  // Texts that were not built this way parse, but build back canonically.
  EXPECT_EQ(eLink("SWC://v1_" + zvk_testing::HexText("n/1/2/3/4", true)).ToString(), LinkText("1", "n/1/2/3/4"));
  EXPECT_EQ(eLink(LinkText("1", "n/01/002/3/0004")).ToString(), LinkText("1", "n/1/2/3/4"));
  EXPECT_EQ(eLink(LinkText("1", "n/1/2/3")).ToString(), LinkText("1", "n/1/2/3/3"));
}

TEST(ResourceLinkTest, BuiltFromFields) {
  eLink link;
  EXPECT_TRUE(link.valid);
  EXPECT_FALSE(link.IsValid());
  EXPECT_EQ(link.ToString(), "");

  link.serviceName = "store";
  link.number1 = 1;
  link.number2 = 2;
  link.number3 = 3;
  EXPECT_FALSE(link.IsValid()) << "version 1 needs a date";
  link.SetDateTime(951782400);  // 2000-02-29
  EXPECT_EQ(link.date.year, 2000);
  EXPECT_EQ(link.date.month, 2);
  EXPECT_EQ(link.date.day, 29);
  ASSERT_TRUE(link.IsValid());
  EXPECT_EQ(link.ToString(), LinkText("1", "store/1/2/3/951782400"));

  link.version = 0;
  link.SetDateTime(951782400);
  EXPECT_FALSE(link.date.IsValid()) << "version 0 has no date";
  EXPECT_EQ(link.ToString(), LinkText("0", "store/1/2/3"));

  link.version = 3;
  EXPECT_FALSE(link.CheckVersion());
  EXPECT_FALSE(link.valid);
  link.version = 0;
  EXPECT_TRUE(link.CheckVersion());
  EXPECT_TRUE(link.IsValid());
}

TEST(ResourceLinkTest, Comparison) {
  const eLink v1(LinkText("1", "store/1/2/3/1700000000"));
  const eLink v1_other_date(LinkText("1", "store/1/2/3/1700000001"));
  const eLink v0(LinkText("0", "store/1/2/3"));
  const eLink v2(LinkText("2", "store/1/2/3/5"));

  EXPECT_TRUE(v1.IsEqual(v1));
  EXPECT_FALSE(v1.IsEqual(v1_other_date));
  EXPECT_TRUE(v0.IsEqual(v1)) << "dates count only when both links have them";
  EXPECT_TRUE(v1.IsEqual(v0));
  EXPECT_TRUE(v0.IsEqual(v1_other_date));
  EXPECT_FALSE(v2.IsEqual(v1)) << "the date still differs";
  EXPECT_TRUE(v2.IsEqual(eLink(LinkText("1", "store/1/2/3/5")))) << "valid is not compared";

  const std::string others[] = {
      LinkText("1", "Store/1/2/3/1700000000"), LinkText("1", "store/9/2/3/1700000000"),
      LinkText("1", "store/1/9/3/1700000000"), LinkText("1", "store/1/2/9/1700000000"),
  };
  for (const std::string& text : others) {
    EXPECT_FALSE(v1.IsEqual(eLink(text))) << text;
  }
}

TEST(ResourceLinkTest, LinkDate) {
  eLinkDate date(1700000000);
  EXPECT_TRUE(date.IsValid());
  EXPECT_EQ(date.year, 2023);
  EXPECT_EQ(date.month, 11);
  EXPECT_EQ(date.day, 14);

  date.Set(UINT64_MAX);  // out of the calendar's range: unchanged
  EXPECT_EQ(date.time, 1700000000u);
  EXPECT_EQ(date.year, 2023);
  date.Set(99999999999999999ull);
  EXPECT_EQ(date.time, 1700000000u);

  EXPECT_TRUE(date.IsEqual(eLinkDate(1700000000)));
  EXPECT_FALSE(date.IsEqual(eLinkDate(1700000001)));

  date.Clear();
  EXPECT_FALSE(date.IsValid());
  EXPECT_TRUE(date.IsEqual(eLinkDate()));
  EXPECT_FALSE(eLinkDate(0).IsValid()) << "time 0 is no date";

  eLinkDate made;
  made.time = 5;
  made.year = 1970;
  made.month = 13;
  made.day = 1;
  EXPECT_FALSE(made.IsValid());
  made.month = 12;
  made.day = 32;
  EXPECT_FALSE(made.IsValid());
  made.day = 31;
  EXPECT_TRUE(made.IsValid());
}

}  // namespace
