#include "zvk_base/enum_lookup.h"

#include <gtest/gtest.h>

namespace {

TEST(EnumLookupTest, NullTerminatedTables) {
  const xEnumWithNames::eNameValue states[] = {
      {"CONNECTING", 0}, {"CONNECTED", 1}, {"DISCONNECTED", 2}, {"CONNECTED_AGAIN", 1},
      {nullptr, 0},
  };
  const xEnumWithNames::eNameValue* found = xEnumWithNames::FindByName(states, "connected");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "CONNECTED");
  EXPECT_EQ(found->value, 1);
  EXPECT_EQ(xEnumWithNames::FindByName(states, "Disconnected"), &states[2]);
  EXPECT_EQ(xEnumWithNames::FindByName(states, "CONNECT"), nullptr);
  EXPECT_EQ(xEnumWithNames::FindByName(states, ""), nullptr);
  EXPECT_EQ(xEnumWithNames::FindByName(states, nullptr), nullptr);
  EXPECT_EQ(xEnumWithNames::FindByName(nullptr, "CONNECTED"), nullptr);

  EXPECT_EQ(xEnumWithNames::FindByValue(states, 1), &states[1]);  // the first one
  EXPECT_EQ(xEnumWithNames::FindByValue(states, 0), &states[0]);
  EXPECT_EQ(xEnumWithNames::FindByValue(states, 7), nullptr);
  EXPECT_EQ(xEnumWithNames::FindByValue(nullptr, 1), nullptr);

  const xEnumWithNames::eNameValue empty[] = {{nullptr, 5}};
  EXPECT_EQ(xEnumWithNames::FindByValue(empty, 5), nullptr);
}

TEST(EnumLookupTest, NameTables) {
  const xEnumWithNames::eNameTable table{{0, "SMTP_IMAP"}, {1, "GSUITE"}, {2, "MS_GRAPH"}};
  const xEnumWithNames::eEntry* entry = xEnumWithNames::FindByName(table, "gsuite");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, 1);
  EXPECT_EQ(xEnumWithNames::FindByName(table, "EWS"), nullptr);
  ASSERT_NE(xEnumWithNames::FindByValue(table, 2), nullptr);
  EXPECT_STREQ(xEnumWithNames::FindByValue(table, 2)->name, "MS_GRAPH");
  EXPECT_EQ(xEnumWithNames::FindByValue(table, 3), nullptr);
}

}  // namespace
