/*
 * Checks the xDer tag-length-value codec against literal bytes, in both directions. Values are
 * encoded into a memory stream and compared as spaced hex; the same bytes are decoded and the
 * value and header fields compared. Decode answers 1 for a complete element, 0 when more bytes are
 * needed and -1 for refused input, and reports the bytes it used through its last argument. A
 * table built by Row drives the value types, and separate tests cover header forms, refusals,
 * content rules and the free header functions. Two tests change the content limit through a
 * SettingScope that lives until the test body ends.
 */
#include "zvk_advanced/der.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "zvk_base/set.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the first GetSize() bytes of the stream into a vector, because the stream and its buffer
// are gone when the function returns.
Bytes Encoded(const xDer::eValue& v) {
  IO::eMemoryStream out(16);
  v.Encode(out);
  return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

// Builds a float from an exact bit pattern, for rows where a decimal literal would not show which
// mantissa bytes are in use. The memcpy moves the bits without a numeric conversion.
float FloatOfBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

using zvk_testing::SettingScope;

// One row of the value tables: how to build the value, the bytes it must
// encode to, and a check of the value decoded back from those bytes.
struct ValueCase {
  const char* name;
  std::function<std::unique_ptr<xDer::eValue>()> make;   // the value to encode
  Bytes bytes;                                            // its encoding
  std::function<std::unique_ptr<xDer::eValue>()> blank;  // a value to decode into
  std::function<void(const xDer::eValue&)> check;         // checks the decoded value
};

// Fills a ValueCase for value class V holding a T. The lambdas capture by copy because they run
// long after Row has returned and its parameters are gone. `expect` is separate from `value` for
// encodings that lose information, such as 1e-6f coming back as 0.
template <class V, class T>
ValueCase Row(const char* name, T value, uint32_t tag, Bytes bytes, T expect) {
  return ValueCase{
      name,
      [=] { return std::unique_ptr<xDer::eValue>(new V(value, tag)); },
      bytes,
      [] { return std::unique_ptr<xDer::eValue>(new V()); },
      [=](const xDer::eValue& v) {
        // The downcast holds because check is only given objects made by the blank function of the
        // same row, which creates a V.
        const V& typed = static_cast<const V&>(v);
        if constexpr (std::is_same_v<T, float>) {
          // NaN is unequal to itself, so a plain comparison would fail; any NaN passes here, and
          // the exact bits are covered by the re-encoding check.
          if (std::isnan(expect)) {
            EXPECT_TRUE(std::isnan(typed.value));
          } else {
            // Floats are compared as bits because 0.0f == -0.0f is true. The row for -0 has to
            // come back as +0, and only the bits tell them apart.
            uint32_t a, b;
            std::memcpy(&a, &typed.value, 4);
            std::memcpy(&b, &expect, 4);
            EXPECT_EQ(a, b) << typed.value << " vs " << expect;
          }
        } else {
          EXPECT_EQ(typed.value, expect);
        }
        EXPECT_EQ(v.GetTag(), tag);
        // The rows are built from a value and a tag alone, so this also pins the defaults of those
        // constructors: class CONTEXT and the primitive form.
        EXPECT_EQ(v.GetClass(), xDer::CONTEXT);
        EXPECT_TRUE(v.IsPrimitive());
      }};
}

template <class V, class T>
ValueCase Row(const char* name, T value, uint32_t tag, Bytes bytes) {
  // For values that survive the round trip unchanged: the input is also the expected result.
  return Row<V, T>(name, value, tag, bytes, value);
}

std::vector<ValueCase> ValueTable() {
  // Bits 0x3727C5AC: exponent 0x6E and mantissa 0x27C5AC, the last four bytes of its row. It is
  // still written in full, whereas 1e-6f in the same table becomes empty content.
  const float near_1e5 = 1e-5f;
  // Float content is a lead byte (0x80 positive, 0xC0 negative), the exponent byte and a mantissa
  // of one to three bytes. For -2.5f, bits 0xC0200000, that gives C0, 80, 20 00 00; 0x3F801234 has
  // mantissa 0x001234 and needs just 12 34. Tags from 31 up follow the identifier in groups of
  // seven bits, high group first, with the top bit set on all but the last: 200 = 1 * 128 + 72
  // gives 81 48.
  return {
      // int32: 1 to 4 content bytes by fixed thresholds, negative always 4.
      Row<xDer::eInt32, int32_t>("int32 0", 0, 0, {0x80, 0x01, 0x00}),
      Row<xDer::eInt32, int32_t>("int32 127", 127, 0, {0x80, 0x01, 0x7F}),
      Row<xDer::eInt32, int32_t>("int32 128", 128, 0, {0x80, 0x02, 0x00, 0x80}),
      Row<xDer::eInt32, int32_t>("int32 0x7FFF", 0x7FFF, 1, {0x81, 0x02, 0x7F, 0xFF}),
      Row<xDer::eInt32, int32_t>("int32 32768", 32768, 2, {0x82, 0x03, 0x00, 0x80, 0x00}),
      Row<xDer::eInt32, int32_t>("int32 0x7FFFFF", 0x7FFFFF, 2, {0x82, 0x03, 0x7F, 0xFF, 0xFF}),
      Row<xDer::eInt32, int32_t>("int32 0x800000", 0x800000, 2, {0x82, 0x04, 0x00, 0x80, 0x00, 0x00}),
      Row<xDer::eInt32, int32_t>("int32 max", INT32_MAX, 3, {0x83, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}),
      Row<xDer::eInt32, int32_t>("int32 -1", -1, 4, {0x84, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
      Row<xDer::eInt32, int32_t>("int32 min", INT32_MIN, 4, {0x84, 0x04, 0x80, 0x00, 0x00, 0x00}),
      // int64: the fewest bytes of the value read as unsigned.
      Row<xDer::eInt64, int64_t>("int64 0", 0, 0, {0x80, 0x01, 0x00}),
      Row<xDer::eInt64, int64_t>("int64 255", 255, 0, {0x80, 0x01, 0xFF}),
      Row<xDer::eInt64, int64_t>("int64 2^32", int64_t{1} << 32, 5,
                                 {0x85, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}),
      Row<xDer::eInt64, int64_t>("int64 -1", -1, 5,
                                 {0x85, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      Row<xDer::eInt64, int64_t>("int64 min", INT64_MIN, 5,
                                 {0x85, 0x08, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
      // bool.
      Row<xDer::eBool, bool>("bool true", true, 7, {0x87, 0x01, 0xFF}),
      Row<xDer::eBool, bool>("bool false", false, 7, {0x87, 0x01, 0x00}),
      // float packing.
      Row<xDer::eFloat, float>("float 1.0", 1.0f, 6, {0x86, 0x03, 0x80, 0x7F, 0x00}),
      Row<xDer::eFloat, float>("float -2.5", -2.5f, 6, {0x86, 0x05, 0xC0, 0x80, 0x20, 0x00, 0x00}),
      Row<xDer::eFloat, float>("float 3.14159", 3.14159f, 6,
                               {0x86, 0x05, 0x80, 0x80, 0x49, 0x0F, 0xD0}),
      Row<xDer::eFloat, float>("float 1e-6 is empty", 1e-6f, 6, {0x86, 0x00}, 0.0f),
      Row<xDer::eFloat, float>("float -0 is empty", -0.0f, 6, {0x86, 0x00}, 0.0f),
      Row<xDer::eFloat, float>("float nearest 1e-5", near_1e5, 6,
                               {0x86, 0x05, 0x80, 0x6E, 0x27, 0xC5, 0xAC}),
      Row<xDer::eFloat, float>("float 2-byte mantissa", FloatOfBits(0x3F801234), 6,
                               {0x86, 0x04, 0x80, 0x7F, 0x12, 0x34}),
      Row<xDer::eFloat, float>("float infinity", std::numeric_limits<float>::infinity(), 6,
                               {0x86, 0x03, 0x80, 0xFF, 0x00}),
      Row<xDer::eFloat, float>("float NaN", FloatOfBits(0x7FC00000), 6,
                               {0x86, 0x05, 0x80, 0xFF, 0x40, 0x00, 0x00}),
      // strings: the bytes unchanged.
      Row<xDer::eString, std::string>("string ab", std::string("ab"), 2, {0x82, 0x02, 0x61, 0x62}),
      Row<xDer::eString, std::string>("string empty", std::string(), 0, {0x80, 0x00}),
      Row<xDer::eString, std::string>("string with NUL", std::string("a\0b", 3), 1,
                                      {0x81, 0x03, 0x61, 0x00, 0x62}),
      // tags of one and more bytes.
      Row<xDer::eInt32, int32_t>("tag 30", 1, 30, {0x9E, 0x01, 0x01}),
      Row<xDer::eInt32, int32_t>("tag 31", 1, 31, {0x9F, 0x1F, 0x01, 0x01}),
      Row<xDer::eInt32, int32_t>("tag 127", 1, 127, {0x9F, 0x7F, 0x01, 0x01}),
      Row<xDer::eInt32, int32_t>("tag 128", 1, 128, {0x9F, 0x81, 0x00, 0x01, 0x01}),
      Row<xDer::eInt32, int32_t>("tag 200", 1, 200, {0x9F, 0x81, 0x48, 0x01, 0x01}),
      Row<xDer::eInt32, int32_t>("tag 65535", 1, 65535, {0x9F, 0x83, 0xFF, 0x7F, 0x01, 0x01}),
  };
}

// Takes each table row through encoding, decoding, encoding again, decoding of cut-off input and
// decoding with a byte to spare.
TEST(DerValueTest, EncodesAndDecodesByteForByte) {
  for (const ValueCase& c : ValueTable()) {
    SCOPED_TRACE(c.name);
    const auto value = c.make();
    const Bytes bytes = Encoded(*value);
    EXPECT_EQ(zvk_testing::SpacedHex(bytes), zvk_testing::SpacedHex(c.bytes));
    // The size computed without encoding has to agree with the bytes really written; a length that
    // disagreed would make the header announce the wrong amount of content.
    EXPECT_EQ(value->GetLength() + value->EncodedHeaderLength(), c.bytes.size());

    // Whole input decodes; every shorter prefix asks for more bytes.
    auto decoded = c.blank();
    uint32_t consumed = 0;
    // ASSERT leaves the test on failure, so check never runs on a value that was not decoded.
    ASSERT_EQ(decoded->Decode(c.bytes.data(), c.bytes.size(), consumed), 1);
    EXPECT_EQ(consumed, c.bytes.size());
    c.check(*decoded);
    EXPECT_EQ(zvk_testing::SpacedHex(Encoded(*decoded)), zvk_testing::SpacedHex(c.bytes)) << "re-encoding differs";
    // The loop starts at n = 0, so empty input, a cut identifier, a missing length and cut content
    // all have to answer 0 and not -1.
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      auto partial = c.blank();
      // A nonzero start value shows that Decode itself writes 0 to consumed when input is
      // incomplete.
      consumed = 77;
      EXPECT_EQ(partial->Decode(c.bytes.data(), static_cast<uint32_t>(n), consumed), 0)
          << "prefix of " << n;
      EXPECT_EQ(consumed, 0u);
    }
    // Bytes after the element are not consumed.
    Bytes longer = c.bytes;
    // Elements can stand back to back in a buffer, so the count returned has to stop at the end of
    // the element for a caller to find the next one.
    longer.push_back(0xAA);
    auto again = c.blank();
    ASSERT_EQ(again->Decode(longer.data(), longer.size(), consumed), 1);
    EXPECT_EQ(consumed, c.bytes.size());
  }
}

// A plain eValue writes and reads a header without content, which is why lengths up to 2^24 can be
// tested with a few bytes.
TEST(DerValueTest, HeaderForms) {
  struct Case {
    const char* name;
    xDer::eValue value;
    Bytes bytes;
  };
  // The identifier byte is class bits + 0x20 for constructed + tag, with 0x1F in the tag bits when
  // the tag follows separately. APPLICATION constructed 300 is 0x40 + 0x20 + 0x1F = 7F, then 300 =
  // 2 * 128 + 44 as 82 2C. The one-byte length form ends at 126: 127 is already written as 81 7F.
  const Case cases[] = {
      {"length 126", xDer::eContexValue(0, true, 126), {0x80, 0x7E}},
      {"length 127", xDer::eContexValue(0, true, 127), {0x80, 0x81, 0x7F}},
      {"length 128", xDer::eContexValue(0, true, 128), {0x80, 0x81, 0x80}},
      {"length 255", xDer::eContexValue(0, true, 255), {0x80, 0x81, 0xFF}},
      {"length 256", xDer::eContexValue(0, true, 256), {0x80, 0x82, 0x01, 0x00}},
      {"length 2^16", xDer::eContexValue(0, true, 65536), {0x80, 0x83, 0x01, 0x00, 0x00}},
      {"length 2^24", xDer::eContexValue(0, true, 1u << 24), {0x80, 0x84, 0x01, 0x00, 0x00, 0x00}},
      {"constructed APPLICATION 300", xDer::eSequenceValue(300, 0), {0x7F, 0x82, 0x2C, 0x00}},
      {"CONTEXT record 1", xDer::eContextSequenceValue(1, 11), {0xA1, 0x0B}},
      {"UNIVERSAL SEQUENCE", xDer::eUniversalArrayValue(16, 4), {0x30, 0x04}},
      {"UNIVERSAL primitive", xDer::eUniversalValue(2, true, 1), {0x02, 0x01}},
      {"APPLICATION primitive", xDer::eAppValue(5, true, 0), {0x45, 0x00}},
      {"CONTEXT primitive tag 30", xDer::eContexValue(30, true, 0), {0x9E, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zvk_testing::SpacedHex(Encoded(c.value)), zvk_testing::SpacedHex(c.bytes));
    xDer::eValue header;
    uint32_t consumed = 0;
    // Answers 1 although no content follows: the base value needs only the header, and consumed
    // stops there even when the length is not 0.
    ASSERT_EQ(header.Decode(c.bytes.data(), c.bytes.size(), consumed), 1);
    EXPECT_EQ(consumed, c.bytes.size());
    EXPECT_EQ(header.GetHeaderLength(), c.bytes.size());
    EXPECT_EQ(header.GetClass(), c.value.GetClass());
    EXPECT_EQ(header.IsPrimitive(), c.value.IsPrimitive());
    EXPECT_EQ(header.GetTag(), c.value.GetTag());
    EXPECT_EQ(header.GetLength(), c.value.GetLength());
  }
}

// Tells apart headers that are merely cut off (0) from those that no further byte could make
// acceptable (-1).
TEST(DerValueTest, HeaderDecodingResults) {
  struct Case {
    const char* name;
    Bytes bytes;
    // The value Decode returns; the three fields after it are compared only when this is 1, so the
    // other rows leave them at 0.
    int result;
    uint32_t tag = 0;
    uint32_t length = 0;
    uint32_t header_length = 0;
  };
  // Refusal does not wait for the rest of the input: C6 alone and 86 85 already answer -1. A tag
  // may have five groups as long as it fits 32 bits: 8F FF FF FF 7F is 15 * 2^28 + 2^28 - 1 =
  // 0xFFFFFFFF, while 90 80 80 80 00 is 16 * 2^28 = 2^32 and is refused. Six groups are refused
  // even when the value would be 1. Longer forms than necessary are accepted, so header_length can
  // exceed what the encoder would write.
  const Case cases[] = {
      {"empty range", {}, 0},
      {"tag continues", {0x9F, 0x81}, 0},
      {"identifier alone", {0x86}, 0},
      {"length bytes missing", {0x86, 0x82, 0x01}, 0},
      {"private class", {0xC6, 0x01, 0x00}, -1},
      {"private class alone", {0xC6}, -1},
      {"length byte 0x80 is 0", {0x86, 0x80}, 1, 6, 0, 2},
      {"long form with leading zeros", {0x86, 0x84, 0x00, 0x00, 0x00, 0x05}, 1, 6, 5, 6},
      {"long form for a short length", {0x86, 0x81, 0x05}, 1, 6, 5, 3},
      {"five length bytes refused", {0x86, 0x85, 0x00, 0x00, 0x00, 0x00, 0x05}, -1},
      {"five length bytes refused early", {0x86, 0x85}, -1},
      {"length 0xFF refused", {0x86, 0xFF}, -1},
      {"length above the limit", {0x86, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {"length at the limit", {0x86, 0x84, 0x01, 0x00, 0x00, 0x00}, 1, 6, 1u << 24, 6},
      {"length one above the limit", {0x86, 0x84, 0x01, 0x00, 0x00, 0x01}, -1},
      {"largest 32-bit tag", {0x9F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 1, 0xFFFFFFFF, 0, 7},
      {"tag of 2^32 refused", {0x9F, 0x90, 0x80, 0x80, 0x80, 0x00, 0x00}, -1},
      {"six tag groups refused", {0x9F, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}, -1},
      {"leading zero group accepted", {0x9F, 0x80, 0x05, 0x00}, 1, 5, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xDer::eValue header;
    // Preset to a value that no row expects, so a consumed left untouched by Decode fails in
    // either branch.
    uint32_t consumed = 99;
    const int result = header.Decode(c.bytes.data(), c.bytes.size(), consumed);
    EXPECT_EQ(result, c.result);
    if (result == 1) {
      EXPECT_EQ(header.GetTag(), c.tag);
      EXPECT_EQ(header.GetLength(), c.length);
      EXPECT_EQ(header.GetHeaderLength(), c.header_length);
      EXPECT_EQ(consumed, c.header_length);
    } else {
      EXPECT_EQ(consumed, 0u);
    }
  }
}

TEST(DerValueTest, MaxContentLengthIsASetting) {
  // Lowers the limit to 100, so 0x64 (100) is the last accepted length and 0x65 (101) the first
  // refused one.
  SettingScope<int> limit("zvk_der_maxContentLength", 100);
  const Bytes at = {0x84, 0x64};
  const Bytes above = {0x84, 0x65};
  xDer::eValue header;
  uint32_t consumed = 0;
  EXPECT_EQ(header.Decode(at.data(), at.size(), consumed), 1);
  EXPECT_EQ(header.Decode(above.data(), above.size(), consumed), -1);
  // A string claiming more than the limit is refused before its bytes
  // arrive, so nobody waits for (or allocates) them.
  xDer::eString text;
  // Only the two header bytes are given. Without the limit check this would be an incomplete
  // string and answer 0, not -1.
  EXPECT_EQ(text.Decode(above.data(), above.size(), consumed), -1);
}

// Pins how the decoders treat content that the encoders would not produce, such as short, overlong
// or empty numbers.
TEST(DerValueTest, ContentDecodingRules) {
  uint32_t consumed = 0;
  {
    SCOPED_TRACE("one-byte int32 0xFF reads as 255");
    const Bytes b = {0x80, 0x01, 0xFF};
    xDer::eInt32 v;
    ASSERT_EQ(v.Decode(b.data(), b.size(), consumed), 1);
    // Short content is not sign-extended, which is why negative int32 values are always written
    // with four bytes.
    EXPECT_EQ(v.value, 255);
  }
  {
    SCOPED_TRACE("five-byte int32 keeps the low 32 bits");
    const Bytes b = {0x80, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
    xDer::eInt32 v;
    ASSERT_EQ(v.Decode(b.data(), b.size(), consumed), 1);
    // Bytes are shifted in from the left, so the leading 01 falls out of the 32 bits and 02 03 04
    // 05 remain.
    EXPECT_EQ(v.value, 0x02030405);
    EXPECT_EQ(consumed, 7u);
    // The length is taken from the value held now, not from the five bytes that were read.
    EXPECT_EQ(zvk_testing::SpacedHex(Encoded(v)), "80 04 02 03 04 05");
  }
  {
    SCOPED_TRACE("empty int32 reads as 0");
    const Bytes b = {0x80, 0x00};
    // Starts at 7 so that the 0 expected below has to come from the decode and not from
    // construction.
    xDer::eInt32 v(7);
    ASSERT_EQ(v.Decode(b.data(), b.size(), consumed), 1);
    EXPECT_EQ(v.value, 0);
  }
  {
    SCOPED_TRACE("int64 without sign extension");
    const Bytes b = {0x80, 0x02, 0xFF, 0xFE};
    xDer::eInt64 v;
    ASSERT_EQ(v.Decode(b.data(), b.size(), consumed), 1);
    // FF FE is 65534; a sign-extending reader would give -2.
    EXPECT_EQ(v.value, 0xFFFE);
  }
  {
    SCOPED_TRACE("bool 0x01 reads true, empty reads false");
    const Bytes one = {0x80, 0x01, 0x01};
    const Bytes empty = {0x80, 0x00};
    xDer::eBool v;
    ASSERT_EQ(v.Decode(one.data(), one.size(), consumed), 1);
    EXPECT_TRUE(v.value);
    // The same object still holds true from the read before, so empty content has to overwrite it.
    ASSERT_EQ(v.Decode(empty.data(), empty.size(), consumed), 1);
    EXPECT_FALSE(v.value);
  }
  {
    SCOPED_TRACE("float lead bytes");
    // The lead byte must be one the decoder knows (0x81 is not) and the exponent must follow it,
    // otherwise the answer is -1. The mantissa may be absent and then counts as 0: C0 7F is sign
    // minus with exponent 0x7F, which is -1.0.
    const Bytes bad_lead = {0x86, 0x03, 0x81, 0x7F, 0x00};
    const Bytes lead_only = {0x86, 0x01, 0x80};
    const Bytes no_mantissa = {0x86, 0x02, 0xC0, 0x7F};
    xDer::eFloat v;
    EXPECT_EQ(v.Decode(bad_lead.data(), bad_lead.size(), consumed), -1);
    EXPECT_EQ(v.Decode(lead_only.data(), lead_only.size(), consumed), -1);
    ASSERT_EQ(v.Decode(no_mantissa.data(), no_mantissa.size(), consumed), 1);
    EXPECT_EQ(v.value, -1.0f);
  }
  {
    SCOPED_TRACE("the decoder ignores class and constructed bit");
    const Bytes b = {0x22, 0x01, 0x09};  // UNIVERSAL constructed tag 2
    xDer::eInt32 v;
    ASSERT_EQ(v.Decode(b.data(), b.size(), consumed), 1);
    EXPECT_EQ(v.value, 9);
    // Class and form are taken from the bytes, 0x22 = 0x20 + 2, and replace the CONTEXT primitive
    // defaults.
    EXPECT_EQ(v.GetClass(), xDer::UNIVERSAL);
    EXPECT_FALSE(v.IsPrimitive());
  }
}

// Found by fuzzing: a value decoded from an element of another class wrote
// itself back as CONTEXT. Every value keeps the header it was read with.
TEST(DerValueTest, DecodedValuesReEncodeWithTheirOwnHeader) {
  // 07 is UNIVERSAL, primitive, tag 7, and 81 02 is a length of 2 in the long form. Class, form
  // and tag are kept on encoding, but the length is written in its shortest form, so five bytes
  // become four.
  const Bytes universal_octets = {0x07, 0x81, 0x02, 0xDF, 0xDF};
  uint32_t consumed = 0;
  xDer::eBuffer buffer;
  ASSERT_EQ(buffer.Decode(universal_octets.data(), universal_octets.size(), consumed), 1);
  EXPECT_EQ(zvk_testing::SpacedHex(Encoded(buffer)), "07 02 df df");
  xDer::eString text;
  ASSERT_EQ(text.Decode(universal_octets.data(), universal_octets.size(), consumed), 1);
  EXPECT_EQ(zvk_testing::SpacedHex(Encoded(text)), "07 02 df df");
  xDer::eBitString bits;
  ASSERT_EQ(bits.Decode(universal_octets.data(), universal_octets.size(), consumed), 1);
  // The first content byte goes to lead and the second to the value; writing both back gives the
  // same two bytes.
  EXPECT_EQ(zvk_testing::SpacedHex(Encoded(bits)), "07 02 df df");
  // 0x65 is 0x40 + 0x20 + 5: APPLICATION, constructed, tag 5. The constructed bit has to survive
  // as well as the class.
  const Bytes app_constructed = {0x65, 0x01, 0x09};
  xDer::eInt32 number;
  ASSERT_EQ(number.Decode(app_constructed.data(), app_constructed.size(), consumed), 1);
  EXPECT_EQ(zvk_testing::SpacedHex(Encoded(number)), "65 01 09");
}

// BLUE is above 255, so its encoding needs two content bytes, 01 2C.
enum class eColor { RED = 1, GREEN = 2, BLUE = 300 };

TEST(DerValueTest, EnumIsAnInt32) {
  xDer::eEnum<eColor> color(eColor::BLUE, 3);
  EXPECT_EQ(zvk_testing::SpacedHex(Encoded(color)), zvk_testing::SpacedHex(Encoded(xDer::eInt32(300, 3))));
  const Bytes bytes = Encoded(color);
  xDer::eEnum<eColor> back;
  // A value that was never decoded holds INT32_MAX, which marks it as invalid; no enumerator
  // encoded as eEnum should use that number.
  EXPECT_EQ(back.value, INT32_MAX);
  uint32_t consumed = 0;
  ASSERT_EQ(back.Decode(bytes.data(), bytes.size(), consumed), 1);
  EXPECT_EQ(back.Get(), eColor::BLUE);
  // An incomplete read leaves the reserved invalid value.
  EXPECT_EQ(back.Decode(bytes.data(), 2, consumed), 0);
  // `back` held 300 from the complete read. Two bytes are just the header, and that failed call
  // has replaced the old value, so a caller cannot mistake it for new data.
  EXPECT_EQ(back.value, INT32_MAX);
}

TEST(DerValueTest, BufferAndBitString) {
  // Starts with a zero byte to show that the length comes from the count given and not from a
  // terminator.
  const uint8_t raw[] = {0x00, 0xFF, 0x10};
  xDer::eBuffer buffer(raw, 3, 4);
  const Bytes bytes = Encoded(buffer);
  EXPECT_EQ(zvk_testing::SpacedHex(bytes), "84 03 00 ff 10");
  xDer::eBuffer back;
  uint32_t consumed = 0;
  ASSERT_EQ(back.Decode(bytes.data(), bytes.size(), consumed), 1);
  EXPECT_EQ(back.value, Bytes(raw, raw + 3));

  xDer::eBitString bits(3, "\xA0", 1);
  // The lead byte counts as content: one byte for lead 3 and one for A0.
  EXPECT_EQ(bits.GetLength(), 2u);
  const Bytes bit_bytes = Encoded(bits);
  EXPECT_EQ(zvk_testing::SpacedHex(bit_bytes), "81 02 03 a0");
  xDer::eBitString bits_back;
  ASSERT_EQ(bits_back.Decode(bit_bytes.data(), bit_bytes.size(), consumed), 1);
  EXPECT_EQ(bits_back.lead, 3);
  EXPECT_EQ(bits_back.value, "\xA0");
  const Bytes empty = {0x81, 0x00};
  // Zero content bytes leave no room for the lead byte, so a bit string refuses them where eString
  // accepts them.
  EXPECT_EQ(bits_back.Decode(empty.data(), empty.size(), consumed), -1);
}

TEST(DerValueTest, RefMemoryBufferHoldsACountedStream) {
  auto stream = MakeReferenced<IO::eRefMemoryStream>(8);
  stream->Write("hello", 5);
  xDer::eRefMemoryBuffer value(9);
  value.SetValue(stream.get());
  // One reference is held by the local pointer and one by the value, so SetValue shares the stream
  // and does not copy it.
  EXPECT_EQ(stream->GetRefCount(), 2);
  // Drops the local reference; the length and bytes read next show that the value alone keeps the
  // stream alive.
  stream = nullptr;
  EXPECT_EQ(value.GetLength(), 5u);
  const Bytes bytes = Encoded(value);
  EXPECT_EQ(zvk_testing::SpacedHex(bytes), "89 05 68 65 6c 6c 6f");

  xDer::eRefMemoryBuffer back;
  uint32_t consumed = 0;
  ASSERT_EQ(back.Decode(bytes.data(), bytes.size(), consumed), 1);
  ASSERT_NE(back.GetStream(), nullptr);
  EXPECT_EQ(back.GetStream()->ToStdString(), "hello");
  // The position is back at the start, so a reader can take the content without seeking first.
  EXPECT_EQ(back.GetStream()->GetPosition(), 0u);
  // A second decode reuses the held stream and keeps only the new content.
  const Bytes shorter = {0x89, 0x02, 0x6F, 0x6B};
  // Two bytes over five: if the old content were not cut off, the stream would read "okllo".
  ASSERT_EQ(back.Decode(shorter.data(), shorter.size(), consumed), 1);
  EXPECT_EQ(back.GetStream()->ToStdString(), "ok");
}

// Calls the free functions that write, read and measure identifiers and lengths, without a value
// object around them.
TEST(DerValueTest, StandaloneHeaderFunctions) {
  IO::eMemoryStream out(16);
  xDer::EncodeIdentifier(out, xDer::APPLICATION, false, 300);
  xDer::EncodeLength(out, 127);
  EXPECT_EQ(out.ToStdString(), std::string("\x7F\x82\x2C\x81\x7F", 5));
  int cls = 0;
  bool primitive = true;
  uint32_t tag = 0, length = 0, used = 0;
  const uint8_t* p = out.GetBuffer();
  // All five bytes are offered, but only the identifier's three are used; the length is therefore
  // read from p + 3.
  ASSERT_EQ(xDer::DecodeIdentifier(p, 5, cls, primitive, tag, used), 1);
  EXPECT_EQ(cls, xDer::APPLICATION);
  EXPECT_FALSE(primitive);
  EXPECT_EQ(tag, 300u);
  EXPECT_EQ(used, 3u);
  ASSERT_EQ(xDer::DecodeLength(p + 3, 2, length, used), 1);
  EXPECT_EQ(length, 127u);
  EXPECT_EQ(used, 2u);
  // 0x81 announces one more length byte, which is outside the range of 1, so the answer is 0.
  EXPECT_EQ(xDer::DecodeLength(p + 3, 1, length, used), 0);
  EXPECT_EQ(xDer::IdentifierSize(30), 1u);
  EXPECT_EQ(xDer::IdentifierSize(31), 2u);
  // 32 bits in groups of seven need five bytes, plus the identifier byte itself.
  EXPECT_EQ(xDer::IdentifierSize(0xFFFFFFFF), 6u);
  EXPECT_EQ(xDer::LengthSize(126), 1u);
  EXPECT_EQ(xDer::LengthSize(127), 2u);
  // One byte for the count and four for the length.
  EXPECT_EQ(xDer::LengthSize(0xFFFFFFFF), 5u);
}

// Every 32-bit tag and every length round-trips through the header codec
// (sampled at the boundaries of each encoded size).
TEST(DerValueTest, HeaderRoundTripAtSizeBoundaries) {
  std::vector<uint32_t> samples = {0, 1, 30, 31, 126, 127, 128, 255, 256};
  // Tag groups hold seven bits, so the encoded tag grows at 2^7, 2^14, 2^21 and 2^28; each step
  // adds the last value before it and the first one after.
  for (int bits = 7; bits < 32; bits += 7) {
    samples.push_back((1u << bits) - 1);
    samples.push_back(1u << bits);
  }
  // Long-form lengths grow by whole bytes, at 2^8, 2^16 and 2^24.
  for (int bits = 8; bits < 32; bits += 8) {
    samples.push_back((1u << bits) - 1);
    samples.push_back(1u << bits);
  }
  samples.push_back(0xFFFFFFFF);
  // Samples such as 2^28 exceed the limit of 2^24 seen in the header tests and would be refused
  // without this.
  SettingScope<int> limit("zvk_der_maxContentLength", std::numeric_limits<int>::max());
  for (uint32_t tag : samples) {
    for (uint32_t length : samples) {
      // The limit is an int, so no setting can admit a larger length; this skips 0xFFFFFFFF as a
      // length but keeps it as a tag.
      if (length > static_cast<uint32_t>(std::numeric_limits<int>::max())) continue;
      // Enough for the largest header, six identifier bytes and five length bytes.
      uint8_t buffer[16];
      uint32_t n = xDer::PutIdentifier(buffer, xDer::CONTEXT, false, tag);
      n += xDer::PutLength(buffer + n, length);
      // The size functions must agree with the bytes put, since callers can reserve space by them
      // before writing.
      ASSERT_EQ(n, xDer::IdentifierSize(tag) + xDer::LengthSize(length));
      xDer::eValue header;
      uint32_t consumed = 0;
      ASSERT_EQ(header.Decode(buffer, n, consumed), 1) << tag << " " << length;
      ASSERT_EQ(header.GetTag(), tag);
      ASSERT_EQ(header.GetLength(), length);
      ASSERT_EQ(consumed, n);
      ASSERT_EQ(header.GetClass(), xDer::CONTEXT);
      ASSERT_FALSE(header.IsPrimitive());
    }
  }
}

}  // namespace
