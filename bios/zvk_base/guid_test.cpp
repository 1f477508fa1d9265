#include "zvk_base/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

TEST(GUIDTest, TextForms) {
  const eGUID guid = eGUID::FromString("00000001-0002-0003-0405-060708090a0b");
  EXPECT_EQ(guid.Data1, 1u);
  EXPECT_EQ(guid.Data2, 2u);
  EXPECT_EQ(guid.Data3, 3u);
  EXPECT_EQ(guid.tail, 0x0405060708090A0Bull);
  EXPECT_EQ(guid.ToString(), "00000001-0002-0003-0405-060708090A0B");

  struct Case {
    const char* text;
    eGUID expected;
  };
  const Case cases[] = {
      // Five hex digits in the second group: 0xFFFF.
      {"00000001-12345-0003-0405-060708090a0b", eGUID(1, 0xFFFF, 3, 0x0405060708090A0Bull)},
      {"1-0x10-0X20-ffff-1", eGUID(1, 0x10, 0x20, 0xFFFF000000000001ull)},
      // Missing groups keep every bit set.
      {"1-2-3", eGUID(1, 2, 3, ~0ull)},
      {"", eGUID(0xFFFFFFFF, 0xFFFF, 0xFFFF, ~0ull)},
      // A character that is no hex digit counts as 0.
      {"1g-2-3-4-5", eGUID(0x10, 2, 3, 0x0004000000000005ull)},
      // Only five groups count; empty groups are skipped by the tokenizer.
      {"1--2-3-4-5-6", eGUID(1, 2, 3, 0x0004000000000005ull)},
      // The fifth group is OR-ed into the whole tail.
      {"1-2-3-4-ffff000000000000", eGUID(1, 2, 3, 0xFFFF000000000000ull)},
      // The fourth group keeps its low 16 bits.
      {"1-2-3-12345-0", eGUID(1, 2, 3, 0x2345000000000000ull)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eGUID::FromString(c.text), c.expected) << c.text;
  }
}

TEST(GUIDTest, CreatedValuesRoundTripAndAreUnique) {
  constexpr int kCount = 1000000;
  std::vector<eGUID> ids(kCount);
  for (eGUID& id : ids) ASSERT_TRUE(id.Create());
  for (int i = 0; i < 1000; ++i) {
    const std::string text = ids[i].ToString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(eGUID::FromString(text), ids[i]);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(eGUID::FromString(lower).ToString(), text);
    // Version 4, RFC 4122 variant.
    EXPECT_EQ(ids[i].Data3 >> 12, 4u);
    EXPECT_EQ(ids[i].tail >> 62, 2u);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(GUIDTest, WindowsLayoutAndOrder) {
  eWindowsGuid windows;
  windows.Data1 = 0x11223344;
  windows.Data2 = 0x5566;
  windows.Data3 = 0x7788;
  const uint8_t data4[8] = {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};
  std::copy(data4, data4 + 8, windows.Data4);
  eGUID guid;
  guid.FromWindowsGuid(windows);
  EXPECT_EQ(guid.ToString(), "11223344-5566-7788-99AA-BBCCDDEEFF01");
  const eWindowsGuid back = guid.ToWindowsGuid();
  EXPECT_TRUE(std::equal(data4, data4 + 8, back.Data4));

  eGUID copy;
  copy.Assign(guid);
  EXPECT_EQ(copy, guid);
  EXPECT_FALSE(copy < guid);
  // Each field compared as unsigned, in field order.
  EXPECT_LT(eGUID(1, 0xFFFF, 0xFFFF, ~0ull), eGUID(2, 0, 0, 0));
  EXPECT_LT(eGUID(1, 1, 0xFFFF, ~0ull), eGUID(1, 2, 0, 0));
  EXPECT_LT(eGUID(1, 1, 1, ~0ull), eGUID(1, 1, 2, 0));
  EXPECT_LT(eGUID(1, 1, 1, 0x7FFFFFFFFFFFFFFFull), eGUID(1, 1, 1, 0x8000000000000000ull));
  EXPECT_NE(eGUID(1, 1, 1, 1), eGUID(1, 1, 1, 2));
}

}  // namespace
