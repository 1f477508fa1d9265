#include "base/service_id.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using xBase::eClientServiceIdResolveResult;
using xBase::eClientServiceIdResolveResults;
using xBase::eServiceIdResolveResult;
using xBase::eServiceIdResolveResults;
using xBase::eServiceIdResult;

const eServiceIdResult kUnset = static_cast<eServiceIdResult>(INT_MAX);

// A primitive CONTEXT field element: tag, short length, content.
std::string Field(int tag, const std::string& content) {
  return std::string(1, static_cast<char>(0x80 | tag)) + static_cast<char>(content.size()) +
         content;
}

// A constructed element with a short length.
std::string Constructed(unsigned char identifier, const std::string& content) {
  return std::string(1, static_cast<char>(identifier)) + static_cast<char>(content.size()) +
         content;
}

TEST(ServiceIdResultTest, Validity) {
  struct Case {
    const char* login;
    const char* service_id;
    eServiceIdResult result;
    bool valid;
  } cases[] = {
      {"jo@example.org", "sid-1", eServiceIdResult::SUCCESS, true},
      {"jo@example.org", "", eServiceIdResult::SUCCESS, false},
      {"jo@example.org", "", eServiceIdResult::SERVICE_NOT_FOUND, true},
      {"jo@example.org", "", eServiceIdResult::EMAIL_NOT_VALID, true},
      {"jo@example.org", "sid-1", eServiceIdResult::SERVICE_NOT_FOUND, true},
      {"", "sid-1", eServiceIdResult::SUCCESS, false},
      {"", "", eServiceIdResult::SERVICE_NOT_FOUND, false},
      {"jo@example.org", "sid-1", kUnset, false},
      {"jo@example.org", "sid-1", static_cast<eServiceIdResult>(1), false},
      {"jo@example.org", "sid-1", static_cast<eServiceIdResult>(-3), false},
  };
  for (const Case& c : cases) {
    const eServiceIdResolveResult plain(c.login, c.service_id, c.result);
    SCOPED_TRACE(plain.ToString());
    EXPECT_EQ(plain.IsValid(), c.valid);
    const eClientServiceIdResolveResult record(plain);
    EXPECT_EQ(record.IsValid(), c.valid);
  }
}

TEST(ServiceIdResultTest, LogTexts) {
  const eServiceIdResolveResult found("jo@example.org", "sid-1", eServiceIdResult::SUCCESS);
  EXPECT_EQ(found.ToString(), "emailLogin/\"jo@example.org\", serviceId/\"sid-1\", result/SUCCESS");
  const eServiceIdResolveResult missing("x@y.z", "", eServiceIdResult::SERVICE_NOT_FOUND);
  EXPECT_EQ(missing.ToString(), "emailLogin/\"x@y.z\", serviceId/\"\", result/SERVICE_NOT_FOUND");
  EXPECT_EQ(eClientServiceIdResolveResult().ToString(),
            "emailLogin/\"\", serviceId/\"\", result/INVALID");
  EXPECT_EQ(eServiceIdResolveResult("a", "", static_cast<eServiceIdResult>(7)).ToString(),
            "emailLogin/\"a\", serviceId/\"\", result/UNKNOWN_ENUM_ITEM");

  // Texts that look like placeholders are printed as they are.
  EXPECT_EQ(eServiceIdResolveResult("%2%@x.y", "%3%", eServiceIdResult::SUCCESS).ToString(),
            "emailLogin/\"%2%@x.y\", serviceId/\"%3%\", result/SUCCESS");

  eServiceIdResolveResults list;
  EXPECT_EQ(list.ToString(), "size/0");
  list.Add(new eServiceIdResolveResult(found));
  EXPECT_EQ(list.ToString(), "size/1, items/((" + found.ToString() + "))");
  list.Add(new eServiceIdResolveResult(missing));
  EXPECT_EQ(list.ToString(),
            "size/2, items/((" + found.ToString() + "), (" + missing.ToString() + "))");
}

TEST(ServiceIdResultTest, ListValidityAndCopies) {
  eServiceIdResolveResults list;
  EXPECT_TRUE(list.IsValid());
  list.Add(new eServiceIdResolveResult("a@b.c", "s", eServiceIdResult::SUCCESS));
  list.Add(new eServiceIdResolveResult("d@e.f", "", eServiceIdResult::SERVICE_NOT_FOUND));
  EXPECT_TRUE(list.IsValid());

  eServiceIdResolveResults copy(list);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_NE(copy[0], list[0]) << "a copy owns copies of the results";
  EXPECT_EQ(copy[1]->emailLogin, "d@e.f");

  list.Add(new eServiceIdResolveResult("g@h.i", "", eServiceIdResult::SUCCESS));
  EXPECT_FALSE(list.IsValid());
  EXPECT_TRUE(copy.IsValid());
  copy = list;
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_FALSE(copy.IsValid());
}

TEST(ServiceIdRecordTest, EncodesTheFieldsInOrder) {
  eServiceIdResolveResults list;
  list.Add(new eServiceIdResolveResult("a@b.c", "sid1", eServiceIdResult::SUCCESS));
  list.Add(new eServiceIdResolveResult("d@e.f", "", eServiceIdResult::SERVICE_NOT_FOUND));

  eClientServiceIdResolveResults wire;
  wire.SetClassId(0);  // as the results field of its message
  wire.Encode(list);
  ASSERT_EQ(wire.GetSize(), 2u);

  const std::string first = Constructed(
      0x30, Field(0, "a@b.c") + Field(1, "sid1") + Field(2, std::string("\x00", 1)));
  const std::string second =
      Constructed(0x30, Field(0, "d@e.f") + Field(1, "") + Field(2, "\xff\xff\xff\xff"));
  EXPECT_EQ(wire.WriteToString(), Constructed(0xA0, first + second));
}

TEST(ServiceIdRecordTest, DecodesFieldsInAnyOrder) {
  const std::string in_order =
      Constructed(0x30, Field(0, "jo@x.y") + Field(1, "sid") + Field(2, std::string("\x00", 1)));
  const std::string reversed =
      Constructed(0x30, Field(2, std::string("\x00", 1)) + Field(1, "sid") + Field(0, "jo@x.y"));
  for (const std::string& bytes : {in_order, reversed}) {
    eClientServiceIdResolveResult record;
    ASSERT_EQ(record.ReadFrom(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(record.Get().emailLogin, "jo@x.y");
    EXPECT_EQ(record.Get().serviceId, "sid");
    EXPECT_EQ(record.Get().result, eServiceIdResult::SUCCESS);
    EXPECT_TRUE(record.IsValid());
  }
}

TEST(ServiceIdRecordTest, RejectsAndDefaults) {
  // An extra field fails the record.
  const std::string extra = Constructed(
      0x30, Field(0, "jo@x.y") + Field(1, "sid") + Field(2, std::string("\x00", 1)) + Field(3, "z"));
  eClientServiceIdResolveResult with_extra;
  EXPECT_EQ(with_extra.ReadFrom(extra.data(), extra.size()), -1);

  // A result that was not sent stays "not set": invalid, printed INVALID.
  const std::string no_result = Constructed(0x30, Field(0, "jo@x.y") + Field(1, "sid"));
  eClientServiceIdResolveResult unset;
  ASSERT_EQ(unset.ReadFrom(no_result.data(), no_result.size()), 1);
  EXPECT_EQ(unset.Get().result, kUnset);
  EXPECT_FALSE(unset.IsValid());
  EXPECT_NE(unset.ToString().find("result/INVALID"), std::string::npos);

  // A value the enumeration does not name decodes but is invalid.
  const std::string unnamed = Constructed(0x30, Field(0, "jo@x.y") + Field(2, "\x05"));
  eClientServiceIdResolveResult odd;
  ASSERT_EQ(odd.ReadFrom(unnamed.data(), unnamed.size()), 1);
  EXPECT_EQ(static_cast<int>(odd.Get().result), 5);
  EXPECT_FALSE(odd.IsValid());

  // A field cut short asks for more bytes; a broken length fails.
  const std::string whole = Constructed(0x30, Field(0, "jo@x.y"));
  eClientServiceIdResolveResult cut;
  EXPECT_EQ(cut.ReadFrom(whole.data(), whole.size() - 2), 0);
  const std::string overlong = "\x30\x03\x80\x05" "ab";
  eClientServiceIdResolveResult broken;
  EXPECT_EQ(broken.ReadFrom(overlong.data(), overlong.size()), -1);
}

TEST(ServiceIdRecordTest, ListsRoundTrip) {
  eServiceIdResolveResults list;
  list.Add(new eServiceIdResolveResult("a@b.c", "sid1", eServiceIdResult::SUCCESS));
  list.Add(new eServiceIdResolveResult("d@e.f", "", eServiceIdResult::SERVICE_NOT_FOUND));
  list.Add(new eServiceIdResolveResult("not an address", "", eServiceIdResult::EMAIL_NOT_VALID));

  eClientServiceIdResolveResults wire;
  wire.Encode(list);
  EXPECT_TRUE(wire.IsValid());
  EXPECT_EQ(wire.ToString().substr(0, 29), "[size/3, limit/4294967295][it");
  const std::string bytes = wire.WriteToString();

  eClientServiceIdResolveResults received;
  ASSERT_EQ(received.ReadFrom(bytes.data(), bytes.size()), 1);
  EXPECT_TRUE(received.IsValid());

  eServiceIdResolveResults decoded;
  decoded.Add(new eServiceIdResolveResult("kept@x.y", "k", eServiceIdResult::SUCCESS));
  received.Decode(decoded);  // appends
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_EQ(decoded[0]->emailLogin, "kept@x.y");
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(decoded[i + 1]->emailLogin, list[i]->emailLogin);
    EXPECT_EQ(decoded[i + 1]->serviceId, list[i]->serviceId);
    EXPECT_EQ(decoded[i + 1]->result, list[i]->result);
  }
  EXPECT_EQ(decoded.ToString().substr(0, 7), "size/4,");

  // One invalid item makes the array invalid.
  list.Add(new eServiceIdResolveResult("", "x", eServiceIdResult::SUCCESS));
  eClientServiceIdResolveResults bad;
  bad.Encode(list);
  EXPECT_FALSE(bad.IsValid());

  eClientServiceIdResolveResults empty;
  EXPECT_TRUE(empty.IsValid());
}

}  // namespace
