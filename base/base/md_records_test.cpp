// Message data records: addressee lists (lower-casing, limits), the
// anti-brute-force verdict, named typed values, the service authorization
// body; exact bytes, round trips, missing and unknown fields, and the
// structure as openssl's DER parser sees it.
#include "base/md_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "testing/console_capture.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"

namespace {

using xBase::eAddressee;
using xBase::eAntiBruteForceResult;
using xBase::eAntiBruteForceResultInfo;

using zvk_testing::FromSpacedHex;
using zvk_testing::SpacedHex;

// The element structure that `openssl asn1parse` reports: one line per
// element, "depth kind tag", e.g. "1 cons SEQUENCE" or "2 prim cont [ 0 ]".
std::vector<std::string> OpensslStructure(const std::string& der) {
  // The directory object stays in scope until the function ends, because openssl is given the file
  // by its path and reads it while the command runs.
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("record.der");
  EXPECT_TRUE(zvk_testing::WriteFile(path, der));
  const zvk_testing::CommandResult run =
      zvk_testing::RunCommand("openssl asn1parse -inform DER -in " + zvk_testing::ShellQuote(path));
  // This check does not stop the function, so when openssl rejects the bytes the log shows its
  // output and the caller still compares whatever structure was parsed.
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines;
  size_t start = 0;
  // One pass per line of output. When the last line has no newline, end becomes the text size and
  // start becomes one more than that, which ends the loop.
  while (start < run.output.size()) {
    size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(start, end - start);
    start = end + 1;
    // "    0:d=0  hl=2 l=  14 cons: cont [ 3 ]        "
    const size_t d = line.find("d=");
    // The search starts at d, so the colon after the offset in "0:d=0" is skipped. When "d=" is
    // missing, d is npos, this search finds nothing either, and the line is dropped below.
    const size_t kind = line.find(": ", d);
    if (d == std::string::npos || kind == std::string::npos) continue;
    // For "d=0  hl=2" the first space is at d + 3, so the length is 3 - 2 = 1 and the depth is
    // "0". A depth of two digits works the same way.
    std::string depth = line.substr(d + 2, line.find(' ', d) - d - 2);
    // The first "l=" found is the tail of "hl=". From there to the kind word come only "l=",
    // digits and spaces, so the first c or p begins "cons" or "prim".
    std::string rest = line.substr(line.find("l=", d));
    rest = rest.substr(rest.find_first_of("cp"));  // "cons: ..." or "prim: ..."
    std::string kind_text = rest.substr(0, 4);
    std::string tag = rest.substr(5);
    while (!tag.empty() && tag.front() == ' ') tag.erase(tag.begin());
    // For some primitives openssl prints the decoded value after a colon. Cutting there leaves
    // only the tag, so callers compare structure and not content.
    const size_t colon = tag.find(':');
    if (colon != std::string::npos) tag = tag.substr(0, colon);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    lines.push_back(depth + " " + kind_text + " " + tag);
  }
  return lines;
}

// The result is passed through unchanged: in these tests 1 means a complete record was read, 0
// that more bytes are needed and -1 that the read failed.
int Read(xDer::eASNTranslator& record, const std::string& bytes) {
  return record.ReadFrom(bytes.data(), bytes.size());
}

// ---- addressees ------------------------------------------------------------------

TEST(MDAddresseesTest, WrittenLowerCasedReadAsReceived) {
  const xBase::eAddresseeList addressees = {{"Jo.Doe@Example.ORG", 5}, {"x@Y.z", 2}, {"ÄB@c.d", 0}};
  xTransport::eMDAddressees list;
  ASSERT_TRUE(list.FromAddressees(addressees));
  ASSERT_EQ(list.GetSize(), 3u);
  EXPECT_EQ(list.Item(0)->value.email, "jo.doe@example.org");
  EXPECT_EQ(list.Item(1)->value.email, "x@y.z");
  EXPECT_EQ(list.Item(2)->value.email, "Äb@c.d");  // only ASCII letters change
  EXPECT_EQ(list.Item(0)->value.restrictions, 5);

  list.SetClassId(3);
  const std::string bytes = list.WriteToString();
  // 47 characters are 16 bytes in spaced hex (16 * 3 - 1). The first email has 18 bytes (12), so
  // its item holds 2 + 18 + 3 = 23 (17). With their headers the items take 25 + 12 + 14 = 51 (33);
  // the third email counts 7 bytes, as its first letter takes two in UTF-8.
  EXPECT_EQ(SpacedHex(bytes).substr(0, 47), "a3 33 30 17 80 12 6a 6f 2e 64 6f 65 40 65 78 61");
  EXPECT_EQ(OpensslStructure(bytes),
            (std::vector<std::string>{"0 cons cont [ 3 ]", "1 cons SEQUENCE", "2 prim cont [ 0 ]",
                                      "2 prim cont [ 1 ]", "1 cons SEQUENCE", "2 prim cont [ 0 ]",
                                      "2 prim cont [ 1 ]", "1 cons SEQUENCE", "2 prim cont [ 0 ]",
                                      "2 prim cont [ 1 ]"}));

  // Reading keeps the case that arrives.
  const std::string mixed =
      FromSpacedHex("a3 0c 30 0a 80 05") + "A@B.C" + FromSpacedHex("81 01 07");
  // No tag is set on this list, yet it accepts an element tagged 3, so the read does not depend on
  // SetClassId. The item holds 2 + 5 + 3 = 10 bytes (0a), and its header brings the list to 12
  // (0c).
  xTransport::eMDAddressees back;
  ASSERT_EQ(Read(back, mixed), 1);
  // The entry put in beforehand must still be first afterwards: ToAddressees appends and leaves
  // clearing to the caller.
  xBase::eAddresseeList out = {{"kept@first", 1}};
  back.ToAddressees(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].email, "kept@first");
  EXPECT_EQ(out[1].email, "A@B.C");
  EXPECT_EQ(out[1].restrictions, 7);

  // A full round trip.
  xTransport::eMDAddressees again;
  ASSERT_EQ(Read(again, bytes), 1);
  xBase::eAddresseeList round;
  again.ToAddressees(round);
  ASSERT_EQ(round.size(), 3u);
  EXPECT_EQ(round[0].email, "jo.doe@example.org");
  EXPECT_EQ(round[2].restrictions, 0);
  EXPECT_TRUE(again.IsValid());
}

TEST(MDAddresseesTest, ValidityAndText) {
  xTransport::eMDAdressee item(eAddressee("a@b.c", 5));
  EXPECT_TRUE(item.IsValid());
  // 4294967295 is the unset tag -1 printed as unsigned, and 128 is 0x80, the context class.
  // Restrictions 5 is 1 + 4, so copy and reply show 1 and forward shows 0.
  EXPECT_EQ(item.ToString(),
            "[asn.t: class_id/4294967295, class_t/128], value/(email/\"a@b.c\", "
            "restrictions/(canCopy/1, canForward/0, canReply/1))");
  // This sets all bits except the copy bit, the sign bit included, so the value is -2. The text
  // must depend on the three known bits alone.
  item.value.restrictions = ~0 & ~xBase::eAddressee::kCanCopy;  // other bits ignored
  EXPECT_EQ(item.value.RestrictionsText(), "canCopy/0, canForward/1, canReply/1");
  item.value.email.clear();
  EXPECT_FALSE(item.IsValid());

  xTransport::eMDAddressees list;
  EXPECT_TRUE(list.IsValid());  // empty
  // Conversion accepts the empty email; only IsValid reports it, and one invalid item is enough to
  // make the whole list invalid.
  ASSERT_TRUE(list.FromAddressees({{"a@b", 0}, {"", 1}}));
  EXPECT_FALSE(list.IsValid());
}

// Past the limit nothing goes out: the conversion adds nothing, the list is
// invalid, and writing it writes nothing.
TEST(MDAddresseesTest, ConversionPastTheLimitFailsTheWrite) {
  xTransport::eMDAddressees list(2);
  ASSERT_TRUE(list.FromAddressees({{"a@b", 0}}));
  zvk_testing::ConsoleCapture console;
  // One item held plus two new ones makes three, over the limit of 2, so items already in the list
  // count. The first new one would fit by itself but is not added either.
  EXPECT_FALSE(list.FromAddressees({{"c@d", 0}, {"e@f", 0}}));
  EXPECT_EQ(list.GetSize(), 1u);
  EXPECT_TRUE(list.IsOverflowed());
  EXPECT_FALSE(list.IsValid());
  IO::eMemoryStream out(16);
  // The list still holds the item from the first conversion. Writing it would send an incomplete
  // list that looks complete, so not even a header may reach the stream.
  list.Write(out);
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_NE(console.FileText().find("over its limit of 2 items is not written"), std::string::npos)
      << console.FileText();

  // Exactly at the limit is fine again after a clear.
  list.Clear();
  // Clear must reset the mark as well as the items, otherwise the list would stay invalid even
  // when the next conversion fits.
  EXPECT_FALSE(list.IsOverflowed());
  EXPECT_TRUE(list.FromAddressees({{"c@d", 0}, {"e@f", 0}}));
  EXPECT_TRUE(list.IsValid());
  const std::string bytes = list.WriteToString();
  EXPECT_FALSE(bytes.empty());

  // Reading more items than the limit fails the read.
  xTransport::eMDAddressees three;
  ASSERT_TRUE(three.FromAddressees({{"a@b", 0}, {"c@d", 0}, {"e@f", 0}}));
  // The limit belongs to the list object that reads and is not carried in the bytes, so what an
  // unlimited list wrote can be refused here.
  xTransport::eMDAddressees small(2);
  EXPECT_EQ(Read(small, three.WriteToString()), -1);
}

// ---- anti-brute-force verdict -----------------------------------------------------

TEST(MDAntiBruteForceResultTest, BytesRoundTripAndValidity) {
  xTransport::eMDAntiBruteForceResult record(
      eAntiBruteForceResultInfo(eAntiBruteForceResult::FAIL_NOT_ALLOWED, 1700000060));
  record.SetClassId(2);
  const std::string bytes = record.WriteToString();
  // The result is -2 and takes four bytes, as negative numbers do in this coding. 1700000060 is
  // 0x6553f13c, also four bytes, so the content is 6 + 6 = 12 (0c).
  EXPECT_EQ(SpacedHex(bytes), "a2 0c 80 04 ff ff ff fe 81 04 65 53 f1 3c");
  EXPECT_EQ(record.ToString(), "(result/FAIL_NOT_ALLOWED, nextTryAvailableDT/1700000060)");
  EXPECT_TRUE(record.IsValid());

  xTransport::eMDAntiBruteForceResult back;
  EXPECT_FALSE(back.IsValid());  // the result starts at the reserved value
  EXPECT_EQ(back.ToString(), "(result/INVALID, nextTryAvailableDT/0)");
  ASSERT_EQ(Read(back, bytes), 1);
  EXPECT_EQ(back.value.result, eAntiBruteForceResult::FAIL_NOT_ALLOWED);
  EXPECT_EQ(back.value.nextTryAvailableDT, 1700000060u);

  struct Case {
    int result;
    uint64_t next;
    bool valid;
  };
  // Result -2 without a next time is invalid, while the same result with a time passed above.
  // Results -1 and 0 need no time, 0 may still carry one, and 1 and INT_MAX are not known results.
  for (const Case& c : {Case{-2, 0, false}, Case{-1, 0, true}, Case{0, 0, true}, Case{0, 9, true},
                        Case{1, 0, false}, Case{INT_MAX, 1, false}}) {
    xTransport::eMDAntiBruteForceResult r(
        eAntiBruteForceResultInfo(static_cast<eAntiBruteForceResult>(c.result), c.next));
    EXPECT_EQ(r.IsValid(), c.valid) << c.result << " " << c.next;
  }
  xTransport::eMDAntiBruteForceResult wrong_class(
      eAntiBruteForceResultInfo(eAntiBruteForceResult::SUCCESS, 0));
  // The verdict inside is valid, so only the class type can make this record invalid.
  wrong_class.SetClassType(5);
  EXPECT_FALSE(wrong_class.IsValid());

  // The largest time survives the unsigned 64-bit coding.
  xTransport::eMDAntiBruteForceResult far(
      eAntiBruteForceResultInfo(eAntiBruteForceResult::FAIL, UINT64_MAX));
  xTransport::eMDAntiBruteForceResult far_back;
  ASSERT_EQ(Read(far_back, far.WriteToString()), 1);
  EXPECT_EQ(far_back.value.nextTryAvailableDT, UINT64_MAX);
}

TEST(MDAntiBruteForceResultTest, MissingFieldsKeepValuesUnknownFieldsFail) {
  // One record is reused for the reads below, so each check also relies on what the read before it
  // left: the time goes from 77 to 5 and then stays 5 through the empty record.
  xTransport::eMDAntiBruteForceResult record(
      eAntiBruteForceResultInfo(eAntiBruteForceResult::FAIL, 77));
  // Only field 0 (SUCCESS): the time keeps 77.
  ASSERT_EQ(Read(record, FromSpacedHex("a2 03 80 01 00")), 1);
  EXPECT_EQ(record.value.result, eAntiBruteForceResult::SUCCESS);
  EXPECT_EQ(record.value.nextTryAvailableDT, 77u);
  // Fields in reverse order are fine.
  ASSERT_EQ(Read(record, FromSpacedHex("a2 06 81 01 05 80 01 00")), 1);
  EXPECT_EQ(record.value.nextTryAvailableDT, 5u);
  // An empty record changes nothing.
  ASSERT_EQ(Read(record, FromSpacedHex("a2 00")), 1);
  EXPECT_EQ(record.value.nextTryAvailableDT, 5u);
  // A field it does not know fails the read.
  EXPECT_EQ(Read(record, FromSpacedHex("a2 06 80 01 00 82 01 00")), -1);
  // A truncated field inside a complete record is an error, not "more".
  EXPECT_EQ(Read(record, FromSpacedHex("a2 03 80 02 00")), -1);
  // An incomplete record asks for more.
  EXPECT_EQ(Read(record, FromSpacedHex("a2 05 80 01 00")), 0);
}

// ---- named typed values ------------------------------------------------------------

TEST(MDKeyValueTest, EveryTypeRoundTrips) {
  // The values sit at the edges of their types. The string length is given explicitly because the
  // text has a zero byte inside, and -2.5 has an exact binary form, so its text can be compared.
  const eKeyValue values[] = {
      eKeyValue::UInt32("u32", 4294967295u), eKeyValue::Int32("i32", -5),
      eKeyValue::UInt64("u64", 18446744073709551615ull), eKeyValue::Int64("i64", -1234567890123LL),
      eKeyValue::String("s", std::string("a\0b", 3)), eKeyValue::Bool("b", true),
      eKeyValue::Bool("f", false), eKeyValue::Float("fl", -2.5f),
  };
  for (const eKeyValue& value : values) {
    SCOPED_TRACE(value.ToString());
    xTransport::eMDKeyValue record(value);
    const std::string bytes = record.WriteToString();
    xTransport::eMDKeyValue back;
    ASSERT_EQ(Read(back, bytes), 1) << SpacedHex(bytes);
    EXPECT_EQ(back.value.name, value.name);
    EXPECT_EQ(back.value.type, value.type);
    EXPECT_EQ(back.value.text, value.text);
    EXPECT_EQ(back.ToString(), value.ToString());
    // Reading an int32 sign-extends it to 64 bits, so the slot can differ from the one the value
    // was made with. The text comparison above still covers this type.
    if (value.type != eKeyValue::TYPE_INT32) {
      EXPECT_EQ(back.value.number, value.number);
    }
  }
}

TEST(MDKeyValueTest, FieldCodingByType) {
  // Here number is the raw 64-bit slot before writing and read_back is the slot after a round
  // trip. They differ where the type codes fewer bits than the slot holds.
  struct Case {
    int type;
    uint64_t number;
    std::string field2;  // hex of the value field, empty for none
    uint64_t read_back;
  };
  const Case cases[] = {
      {0, 0xFFFFFFFFull, "82 04 ff ff ff ff", 0xFFFFFFFFull},            // zero-extended
      {1, 0xFFFFFFFFull, "82 04 ff ff ff ff", 0xFFFFFFFFFFFFFFFFull},    // sign-extended
      {1, 0x1234567800000005ull, "82 01 05", 5},                          // low 32 bits only
      {2, 0x8000000000000000ull, "82 08 80 00 00 00 00 00 00 00", 0x8000000000000000ull},
      {5, 0x100, "82 01 00", 0},                                           // low byte of the slot
      {7, 99, "", 0},                                                      // no value field
      {-1, 99, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    xTransport::eMDKeyValue record(eKeyValue("k", c.type, c.number));
    // A tag of 0 makes the first byte a0, which fixes a one-byte identifier for the offset
    // computed below.
    record.SetClassId(0);
    const std::string bytes = record.WriteToString();
    // a0 LL, 80 01 "k", 81 NN type, then the value field.
    const size_t value_at = 2 + 3 + 2 + xDer::eInt32::ContentSize(c.type);
    // Types 0 to 7 take one content byte, so the value field starts at 8; type -1 takes four, so
    // it starts at 11. The size is checked first because substr throws when the start is past the
    // end.
    ASSERT_GE(bytes.size(), value_at);
    const std::string field2 = SpacedHex(bytes.substr(value_at));
    EXPECT_EQ(field2, c.field2) << SpacedHex(bytes);
    if (!c.field2.empty()) {
      xTransport::eMDKeyValue back;
      ASSERT_EQ(Read(back, bytes), 1);
      EXPECT_EQ(back.value.number, c.read_back);
    }
  }
}

TEST(MDKeyValueTest, ValueFieldIsDecodedByTheTypeHeldWhenItArrives) {
  // Field 2 (a string) before field 1 (type 3): decoded with the type the
  // record already held.
  const std::string reversed = FromSpacedHex("a0 0a 80 01") + "k" + FromSpacedHex("82 02") + "hi" +
                               FromSpacedHex("81 01 03");
  // The content is 3 + 4 + 3 = 10 bytes (0a). The old value matters only for its type, which
  // decides how "hi" is decoded; its name is replaced by field 0.
  xTransport::eMDKeyValue as_text(eKeyValue("old", eKeyValue::TYPE_STRING, 0));
  ASSERT_EQ(Read(as_text, reversed), 1);
  EXPECT_EQ(as_text.value.text, "hi");
  // Field 1 arrives last and changes the type without converting the value, so the record now has
  // an int64 type while "hi" remains in its text.
  EXPECT_EQ(as_text.value.type, 3);

  xTransport::eMDKeyValue as_number(eKeyValue("old", eKeyValue::TYPE_UINT64, 0));
  ASSERT_EQ(Read(as_number, reversed), 1);
  // The bytes of "hi" are 68 and 69, read with the high byte first. The type held here sends them
  // to the number slot, so the text stays empty.
  EXPECT_EQ(as_number.value.number, 0x6869u);  // "hi" read as an int64
  EXPECT_EQ(as_number.value.text, "");

  // A value field for an unknown type fails the read.
  zvk_testing::ConsoleCapture console;
  xTransport::eMDKeyValue unknown;
  // These fields come in written order: type 9 is stored without complaint, and the read fails
  // only when field 2 has to be decoded by it.
  EXPECT_EQ(Read(unknown, FromSpacedHex("a0 09 80 01 6b 81 01 09 82 01 01")), -1);
  EXPECT_NE(console.FileText().find("unknown type 9"), std::string::npos);
  // Field 3 is not a field of the record.
  EXPECT_EQ(Read(unknown, FromSpacedHex("a0 03 83 01 00")), -1);

  EXPECT_FALSE(xTransport::eMDKeyValue().IsValid());
  EXPECT_TRUE(xTransport::eMDKeyValue(eKeyValue::Int32("n", 1)).IsValid());
  EXPECT_EQ(xTransport::eMDKeyValue(eKeyValue::String("n", "v")).ToString(), "n/\"v\"");
}

TEST(MDKeyValueTest, ListConversions) {
  const eKeyValueList values = {eKeyValue::Int32("a", 5), eKeyValue::String("b", "x"),
                                eKeyValue::Float("c", 0.5f)};
  xTransport::eMDKeyValues list;
  ASSERT_TRUE(list.FromKeyValues(values));
  xTransport::eMDKeyValues back;
  ASSERT_EQ(Read(back, list.WriteToString()), 1);
  eKeyValueList out;
  back.ToKeyValues(out);
  ASSERT_EQ(out.size(), 3u);
  // Comparing the list texts covers names, values and order in one check.
  EXPECT_EQ(KeyValueListToString(out), KeyValueListToString(values));

  xTransport::eMDKeyValues limited(2);
  // Three values do not fit a limit of 2. None is added, although the first two would have fitted.
  EXPECT_FALSE(limited.FromKeyValues(values));
  EXPECT_EQ(limited.GetSize(), 0u);
  EXPECT_FALSE(limited.IsValid());
  IO::eMemoryStream none(16);
  zvk_testing::ConsoleCapture console;
  limited.Write(none);
  EXPECT_EQ(none.GetSize(), 0u);
}

// ---- service authorization ------------------------------------------------------------

TEST(MDServiceAuthTest, TextShowsTheCodeSizeOnly) {
  xTransport::eMDServiceAuth auth("mail", "s3cr3t-code");
  EXPECT_TRUE(auth.IsValid());
  const std::string text = auth.ToString();
  // The code has 11 characters; its length is the only thing about it that the text may show.
  EXPECT_EQ(text, "[asn.t: class_id/4294967295, class_t/128], serviceName/mail, authCodeSize/11");
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);

  xTransport::eMDServiceAuth back;
  // Only the log text hides the code. The written bytes carry it in full, and the reader gets it
  // back.
  ASSERT_EQ(Read(back, auth.WriteToString()), 1);
  EXPECT_EQ(back.serviceName, "mail");
  EXPECT_EQ(back.authCode, "s3cr3t-code");
  EXPECT_FALSE(xTransport::eMDServiceAuth("mail", "").IsValid());
  EXPECT_FALSE(xTransport::eMDServiceAuth("", "code").IsValid());
  // Tag 2 is the first one past the two fields of this record, so the read must fail.
  EXPECT_EQ(Read(back, FromSpacedHex("a0 03 82 01 00")), -1);
}

}  // namespace
