#include "base/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using xBase::eVersion;

TEST(VersionTest, ParseCases) {
  struct Case {
    const char* text;
    bool result;
    int32_t major, minor, patch, build;
  } cases[] = {
      {"1.3.0.0", true, 1, 3, 0, 0},
      {"10.20.30.40", true, 10, 20, 30, 40},
      {"2147483647.0.0.1", true, 2147483647, 0, 0, 1},
      {"007.1.2.3", true, 7, 1, 2, 3},
      {"1..3.0.0", true, 1, 3, 0, 0},  // the tokenizer skips empty pieces
      {".1.3.0.0.", true, 1, 3, 0, 0},
      {"1.3", false, 1, 3, -1, -1},
      {"1.2.3.4.5", false, 1, 2, 3, 4},
      {"1.x.3.4", false, 1, -1, -1, -1},
      {"1.2.3.4.x", false, 1, 2, 3, 4},
      {"-1.2.3.4", false, -1, -1, -1, -1},
      {"+1.2.3.4", false, -1, -1, -1, -1},
      {"1.2.3. 4", false, 1, 2, 3, -1},
      {"1.2.3.4 ", false, 1, 2, 3, -1},
      {"1.2.3.2147483648", false, 1, 2, 3, -1},  // does not fit: ends the parse
      {"1,2,3,4", false, -1, -1, -1, -1},
      {"...", false, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    eVersion v;
    EXPECT_EQ(v.Parse(c.text), c.result);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.build, c.build);
    if (c.result) {
      EXPECT_TRUE(v.IsSet());
    }
  }
}

TEST(VersionTest, ParseKeepsPartsItDoesNotReach) {
  eVersion v(9, 8, 7, 6);
  EXPECT_FALSE(v.Parse("1.2"));
  EXPECT_EQ(v.ToString(), "1.2.7.6");
  EXPECT_FALSE(v.Parse(""));
  EXPECT_EQ(v.ToString(), "1.2.7.6");
}

TEST(VersionTest, ConstructionAndText) {
  EXPECT_EQ(eVersion("1.3.0.0").ToString(), "1.3.0.0");
  EXPECT_TRUE(eVersion("").IsUnset());
  EXPECT_EQ(eVersion("").ToString(), "-1.-1.-1.-1");
  EXPECT_TRUE(eVersion().IsUnset());
  EXPECT_EQ(eVersion(-5, 0, 2147483647, -1).ToString(), "-5.0.2147483647.-1");

  const eVersion half("1.3");
  EXPECT_FALSE(half.IsSet());
  EXPECT_FALSE(half.IsUnset());
  EXPECT_EQ(half.ToString(), "1.3.-1.-1");
}

TEST(VersionTest, Comparisons) {
  const eVersion v1300("1.3.0.0");
  EXPECT_TRUE(v1300.IsEqualMajorMinor(eVersion("1.3.7.9")));
  EXPECT_FALSE(v1300.IsEqual(eVersion("1.3.7.9")));
  EXPECT_FALSE(v1300.IsEqualMajorMinor(eVersion("1.4.0.0")));
  EXPECT_TRUE(v1300.IsEqual(eVersion(1, 3, 0, 0)));

  struct Case {
    eVersion a;
    eVersion b;
    int order;  // -1 a < b, 0 equal, 1 a > b
  } cases[] = {
      {eVersion("1.3.0.0"), eVersion("1.3.0.1"), -1},
      {eVersion("1.3.0.0"), eVersion("1.2.9.9"), 1},
      {eVersion("1.3.0.0"), eVersion("1.3.0.0"), 0},
      {eVersion("2.0.0.0"), eVersion("1.99.99.99"), 1},
      {eVersion("1.10.0.0"), eVersion("1.9.0.0"), 1},  // numbers, not texts
      {eVersion(), eVersion("0.0.0.0"), -1},           // unset parts count as -1
      {eVersion(-2, 0, 0, 0), eVersion(-1, 0, 0, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
    EXPECT_EQ(c.a.IsLess(c.b), c.order < 0);
    EXPECT_EQ(c.a.IsGreater(c.b), c.order > 0);
    EXPECT_EQ(c.b.IsLess(c.a), c.order > 0);
    EXPECT_EQ(c.b.IsGreater(c.a), c.order < 0);
    EXPECT_EQ(c.a.IsEqual(c.b), c.order == 0);
  }
}

}  // namespace
