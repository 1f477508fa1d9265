#include "zvk_base/key_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyValueTest, ItemTexts) {
  struct Case {
    eKeyValue item;
    const char* text;
  };
  const Case cases[] = {
      {eKeyValue::UInt32("u", 4294967295u), "u/4294967295"},
      {eKeyValue::Int32("i", -5), "i/-5"},
      {eKeyValue::UInt64("U", 18446744073709551615ull), "U/18446744073709551615"},
      {eKeyValue::Int64("I", -9223372036854775807ll - 1), "I/-9223372036854775808"},
      {eKeyValue::String("s", "say \"hi\""), "s/\"say \"hi\"\""},
      {eKeyValue::Bool("t", true), "t/1"},
      {eKeyValue::Bool("f", false), "f/0"},
      {eKeyValue::Float("x", 0.1f), "x/0.1"},
      {eKeyValue::Float("big", 1e20f), "big/1e+20"},
      {eKeyValue("raw32", eKeyValue::TYPE_INT32, 0x1FFFFFFFFull), "raw32/-1"},  // low 32 bits
      {eKeyValue("rawbool", eKeyValue::TYPE_BOOL, 0x100), "rawbool/0"},          // low byte
      {eKeyValue("pct%2%", eKeyValue::TYPE_STRING, 0, "%1%"), "pct%2%/\"%1%\""},
      {eKeyValue("odd", 7, 1), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.item.ToString(), c.text) << c.text;
  EXPECT_EQ(eKeyValue::String("s", "v").GetText(), "v");
}

TEST(KeyValueTest, ListTexts) {
  const eKeyValueList items{eKeyValue::Int32("a", 5), eKeyValue::String("b", "x")};
  EXPECT_EQ(KeyValueListToString(items), "size/2, items/(a/5, b/\"x\")");
  EXPECT_EQ(KeyValueListToString(items, "[", "]"), "size/2, items/([a/5], [b/\"x\"])");
  EXPECT_EQ(KeyValueListToString({}), "size/0");
  EXPECT_EQ(KeyValueListToString({}, "[", "]"), "size/0");
}

TEST(KeyValueTest, LookupsAndValidity) {
  eKeyValueList items{eKeyValue::Int32("Port", 1), eKeyValue::Int32("port", 2)};
  ASSERT_NE(FindKeyValue(items, "PORT"), nullptr);
  EXPECT_EQ(FindKeyValue(items, "PORT")->number, 1u);
  EXPECT_EQ(FindKeyValue(items, "por"), nullptr);
  EXPECT_TRUE(AllKeyValuesValid(items));
  EXPECT_TRUE(AllKeyValuesValid({}));
  items.push_back(eKeyValue::Int32("", 3));
  EXPECT_FALSE(AllKeyValuesValid(items));
}

TEST(KeyValueTest, TextToNumbers) {
  EXPECT_EQ(TextToUInt16("65535"), 65535);
  EXPECT_EQ(TextToUInt16("65536"), 65535);
  EXPECT_EQ(TextToUInt16("0x10"), 16);
  EXPECT_EQ(TextToUInt32("4294967295"), 4294967295u);
  EXPECT_EQ(TextToUInt32("0xffffffff"), 4294967295u);
  EXPECT_EQ(TextToUInt32("junk"), 0u);
  EXPECT_EQ(TextToUInt64("18446744073709551615"), 9223372036854775807ull);  // decimal clamps
  EXPECT_EQ(TextToUInt64("0xffffffffffffffff"), 18446744073709551615ull);
}

}  // namespace
