#include "zvk_advanced/der_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_io/stream_memory.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"
#include "zvk_base/strings.h"

namespace {

using Bytes = std::vector<uint8_t>;

using zvk_testing::FromSpacedHex;
using zvk_testing::SpacedHex;

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

using zvk_testing::SettingScope;

// Field 0: int32; field 1: an array of texts.
class eExample : public xDer::eASNConstruct {
 public:
  eExample() : eASNConstruct(1, xDer::CONTEXT) {}

  int32_t number = 0;
  xDer::eASNArrayString texts;

  void PrepareWrite() override { texts.SetClassId(1); }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(number, 0).Encode(s);
    texts.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(number, d, n, consumed);
      case 1: return texts.Read(d, n, consumed, total);
    }
    return -1;
  }
};

// A record of every field kind, a nested record and an array of records.
class eMixed : public xDer::eASNTranslatorCrypted {
 public:
  explicit eMixed(int class_id = 300, int class_type = xDer::APPLICATION)
      : eASNTranslatorCrypted(class_id, class_type) {}

  int32_t i32 = -7;
  int64_t i64 = 0;
  bool flag = false;
  float real = 0;
  std::string text;
  std::vector<uint8_t> blob;
  eExample nested;
  xDer::eASNArrayOf<eExample> list;

  void PrepareWrite() override {
    nested.SetClassId(7);
    list.SetClassId(8);
  }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(i32, 0).Encode(s);
    xDer::eInt64(i64, 1).Encode(s);
    xDer::eBool(flag, 2).Encode(s);
    xDer::eFloat(real, 3).Encode(s);
    xDer::eString(text, 4).Encode(s);
    xDer::eBuffer(blob.data(), static_cast<uint32_t>(blob.size()), 200).Encode(s);
    nested.Write(s);
    list.Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: return xDer::DecodeInto<xDer::eInt32>(i32, d, n, consumed);
      case 1: return xDer::DecodeInto<xDer::eInt64>(i64, d, n, consumed);
      case 2: return xDer::DecodeInto<xDer::eBool>(flag, d, n, consumed);
      case 3: return xDer::DecodeInto<xDer::eFloat>(real, d, n, consumed);
      case 4: return xDer::DecodeInto<xDer::eString>(text, d, n, consumed);
      case 200: return xDer::DecodeInto<xDer::eBuffer>(blob, d, n, consumed);
      case 7: return nested.Read(d, n, consumed, total);
      case 8: return list.Read(d, n, consumed, total);
    }
    return -1;
  }

  void Fill() {
    i32 = 123456;
    i64 = int64_t{1} << 40;
    flag = true;
    real = -2.5f;
    text = std::string(300, 'x');
    blob = {0, 1, 2, 0xFF};
    nested.number = 5;
    nested.texts.FromStrings(eStrings{"ab", "cd"});
    for (int i = 0; i < 3; ++i) {
      eExample* item = list.Add();
      item->number = i * 1000;
      item->texts.FromStrings(eStrings{std::string(i + 1, 'q')});
    }
  }
};

void ExpectSameMixed(const eMixed& a, const eMixed& b) {
  EXPECT_EQ(a.i32, b.i32);
  EXPECT_EQ(a.i64, b.i64);
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.real, b.real);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.blob, b.blob);
  EXPECT_EQ(a.nested.number, b.nested.number);
  eStrings ta, tb;
  a.nested.texts.ToStrings(ta);
  b.nested.texts.ToStrings(tb);
  EXPECT_EQ(ta, tb);
  ASSERT_EQ(a.list.GetSize(), b.list.GetSize());
  for (size_t i = 0; i < a.list.GetSize(); ++i) {
    EXPECT_EQ(a.list.Item(i)->number, b.list.Item(i)->number);
    EXPECT_EQ(a.list.Item(i)->texts.GetSize(), b.list.Item(i)->texts.GetSize());
  }
}

// A record that may hold another of its kind (field 1), to nest deeply.
class eNested : public xDer::eASNConstruct {
 public:
  std::unique_ptr<eNested> child;
  void PrepareWrite() override {
    if (child) child->SetClassId(1);
  }
  void WriteFields(IO::eStream& s) override {
    xDer::eInt32(1, 0).Encode(s);
    if (child) child->Write(s);
  }
  int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
                uint32_t total) override {
    switch (h.GetTag()) {
      case 0: {
        int32_t ignored = 0;
        return xDer::DecodeInto<xDer::eInt32>(ignored, d, n, consumed);
      }
      case 1:
        if (!child) child = std::make_unique<eNested>();
        return child->Read(d, n, consumed, total);
    }
    return -1;
  }
  static std::unique_ptr<eNested> Chain(int depth) {
    auto top = std::make_unique<eNested>();
    eNested* at = top.get();
    for (int i = 1; i < depth; ++i) {
      at->child = std::make_unique<eNested>();
      at = at->child.get();
    }
    return top;
  }
};

constexpr const char* kExampleHex = "a1 0b 80 01 05 a1 06 30 04 80 02 61 62";

TEST(DerRecordTest, ExampleRecordByteForByte) {
  eExample record;
  record.number = 5;
  record.texts.FromStrings(eStrings{"ab"});
  const std::string bytes = record.WriteToString();
  EXPECT_EQ(SpacedHex(bytes), kExampleHex);

  eExample back;
  uint32_t consumed = 0;
  ASSERT_EQ(back.Read(U(bytes), bytes.size(), consumed, bytes.size()), 1);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back.number, 5);
  eStrings texts;
  back.texts.ToStrings(texts);
  EXPECT_EQ(texts, eStrings{"ab"});
}

TEST(DerRecordTest, ReadingTable) {
  struct Case {
    const char* name;
    std::string hex;
    int result;
    int32_t number = 0;
    std::vector<std::string> texts = {};
    uint32_t total = 0;  // the element's size as the caller knows it; 0: all bytes
  };
  const Case cases[] = {
      {"example", kExampleHex, 1, 5, {"ab"}},
      {"fields in reverse order", "a1 0b a1 06 30 04 80 02 61 62 80 01 05", 1, 5, {"ab"}},
      {"absent fields keep defaults", "a1 00", 1, 42, {}},
      {"only the array", "a1 08 a1 06 30 04 80 02 61 62", 1, 42, {"ab"}},
      {"two items", "a1 0e a1 0c 30 04 80 02 61 62 30 04 80 02 63 64", 1, 42, {"ab", "cd"}},
      {"unknown tag", "a1 03 82 01 05", -1},
      {"unknown tag in an item", "a1 08 a1 06 30 04 81 02 61 62", -1},
      {"private field", "a1 03 c0 01 05", -1},
      {"field runs past the record's end", "a1 03 80 05 01 02 03 04 05", -1, 0, {}, 5},
      {"item runs past the array's end", "a1 08 a1 04 30 04 80 02 61 62", -1},
      {"field header cut by the record's end", "a1 01 80 05", -1, 0, {}, 3},
      {"record header claims less than total", "a1 02 80 01 05", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = FromSpacedHex(c.hex);
    eExample record;
    record.number = 42;
    uint32_t consumed = 0;
    const uint32_t total = c.total != 0 ? c.total : static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(record.Read(U(bytes), bytes.size(), consumed, total), c.result);
    if (c.result == 1) {
      EXPECT_EQ(consumed, total);
      EXPECT_EQ(record.number, c.number);
      eStrings texts;
      record.texts.ToStrings(texts);
      EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end()), c.texts);
    }
  }
}

TEST(DerRecordTest, EmptyRecordIsTwoBytes) {
  xDer::eASNConstruct empty(1);
  EXPECT_EQ(SpacedHex(empty.WriteToString()), "a1 00");
  xDer::eASNConstruct message(65001, xDer::APPLICATION);
  EXPECT_EQ(SpacedHex(message.WriteToString()), "7f 83 fb 69 00");
  // Only the low 16 bits of the class id are written: -1 becomes 65535.
  xDer::eASNConstruct unset;
  EXPECT_EQ(SpacedHex(unset.WriteToString()), "bf 83 ff 7f 00");
}

TEST(DerRecordTest, TotalBeyondAvailableNeedsMoreAndTouchesNothing) {
  const std::string bytes = FromSpacedHex(kExampleHex);
  eExample record;
  record.number = 42;
  for (size_t n = 0; n < bytes.size(); ++n) {
    uint32_t consumed = 99;
    EXPECT_EQ(record.Read(U(bytes), n, consumed, bytes.size()), 0) << n;
    EXPECT_EQ(consumed, 99u);
    EXPECT_EQ(record.number, 42);
    EXPECT_EQ(record.texts.GetSize(), 0u);
    EXPECT_EQ(record.ReadFrom(bytes.data(), n), 0) << n;
  }
}

TEST(DerRecordTest, ArrayLimit) {
  xDer::eASNArrayString limited(2);
  limited.SetClassId(1);
  EXPECT_NE(limited.AddItem(), nullptr);
  EXPECT_NE(limited.AddItem(), nullptr);
  EXPECT_EQ(limited.AddItem(), nullptr);
  EXPECT_EQ(limited.GetSize(), 2u);

  xDer::eASNArrayString three;
  three.SetClassId(1);
  three.FromStrings(eStrings{"a", "b", "c"});
  const std::string bytes = three.WriteToString();
  EXPECT_EQ(SpacedHex(bytes), "a1 0f 30 03 80 01 61 30 03 80 01 62 30 03 80 01 63");
  xDer::eASNArrayString reader(2);
  EXPECT_EQ(reader.ReadFrom(bytes.data(), bytes.size()), -1);
  EXPECT_EQ(reader.GetSize(), 2u);  // what was read before stays

  xDer::eASNArrayString fits(3);
  EXPECT_EQ(fits.ReadFrom(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(fits.GetSize(), 3u);

  xDer::eASNArrayString from_strings(2);
  from_strings.FromStrings(eStrings{"a", "b", "c"});
  EXPECT_EQ(from_strings.GetSize(), 2u);
}

TEST(DerRecordTest, ArraysWithoutALimitStopAtTheSetting) {
  SettingScope<int> cap("zvk_der_maxArrayItems", 3);
  xDer::eASNArrayString four;
  four.FromStrings(eStrings{"a", "b", "c", "d"});
  const std::string bytes = four.WriteToString();
  xDer::eASNArrayString reader;
  EXPECT_EQ(reader.ReadFrom(bytes.data(), bytes.size()), -1);
  xDer::eASNArrayString own_limit(10);
  EXPECT_EQ(own_limit.ReadFrom(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(own_limit.GetSize(), 4u);
}

TEST(DerRecordTest, NestingDepthIsLimited) {
  SettingScope<int> depth("zvk_der_maxDepth", 20);
  for (int levels : {1, 19, 20, 21, 40}) {
    SCOPED_TRACE(levels);
    const std::string bytes = eNested::Chain(levels)->WriteToString();
    eNested back;
    EXPECT_EQ(back.ReadFrom(bytes.data(), bytes.size()), levels <= 20 ? 1 : -1);
  }
}

TEST(DerRecordTest, DeepInputDoesNotExhaustTheStack) {
  // 100,000 nested empty records in 400 KB: refused at the default depth.
  const int levels = 100000;
  // Content length of each level, innermost (empty) first.
  std::vector<uint32_t> lengths(levels, 0);
  for (int i = levels - 2; i >= 0; --i) {
    lengths[i] = 1 + xDer::LengthSize(lengths[i + 1]) + lengths[i + 1];
  }
  std::string bytes;
  for (int i = 0; i < levels; ++i) {
    uint8_t header[8] = {0xA1};
    const uint32_t n = 1 + xDer::PutLength(header + 1, lengths[i]);
    bytes.append(reinterpret_cast<const char*>(header), n);
  }
  eNested back;
  EXPECT_EQ(back.ReadFrom(bytes.data(), bytes.size()), -1);
}

TEST(DerRecordTest, MixedRecordRoundTrip) {
  eMixed record;
  record.Fill();
  ASSERT_TRUE(record.IsValid());
  const std::string bytes = record.WriteToString();
  eMixed back;
  uint32_t consumed = 0;
  ASSERT_EQ(back.ReadFrom(bytes.data(), bytes.size(), &consumed), 1);
  EXPECT_EQ(consumed, bytes.size());
  ExpectSameMixed(record, back);
  EXPECT_EQ(back.WriteToString(), bytes);

  // Byte-at-a-time and split input give the same result as whole input.
  for (size_t n = 0; n < bytes.size(); ++n) {
    eMixed partial;
    ASSERT_EQ(partial.ReadFrom(bytes.data(), n), 0) << n;
  }
  std::string padded = bytes + "\x30\x00 trailing";
  eMixed with_trailer;
  ASSERT_EQ(with_trailer.ReadFrom(padded.data(), padded.size(), &consumed), 1);
  EXPECT_EQ(consumed, bytes.size());
}

// The framing reads messages from a growing receive buffer: the bare header
// tells the size, then Read is called with that total.
TEST(DerRecordTest, StreamOfMessagesArrivingInPieces) {
  std::string wire;
  std::vector<int32_t> sent;
  for (int i = 0; i < 5; ++i) {
    eMixed m;
    m.Fill();
    m.i32 = i * 77;
    sent.push_back(m.i32);
    wire += m.WriteToString();
  }
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, wire.size()}) {
    SCOPED_TRACE(piece);
    std::string buffer;
    std::vector<int32_t> got;
    size_t fed = 0;
    while (fed < wire.size() || !buffer.empty()) {
      const size_t more = std::min(piece, wire.size() - fed);
      buffer.append(wire, fed, more);
      fed += more;
      for (;;) {
        xDer::eValue header;
        uint32_t header_length = 0;
        const int r = header.Decode(U(buffer), buffer.size(), header_length);
        ASSERT_NE(r, -1);
        if (r == 0 || header.GetTotalLength() > buffer.size()) break;
        eMixed m;
        uint32_t consumed = 0;
        ASSERT_EQ(m.Read(U(buffer), buffer.size(), consumed,
                         static_cast<uint32_t>(header.GetTotalLength())),
                  1);
        ASSERT_EQ(consumed, header.GetTotalLength());
        got.push_back(m.i32);
        buffer.erase(0, consumed);
      }
      if (more == 0) break;
    }
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(DerRecordTest, OpensslReadsTheStructure) {
  if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
  eMixed record;
  record.Fill();
  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("mixed.der"), record.WriteToString()));
  const auto result = zvk_testing::RunCommand(
      "openssl asn1parse -inform DER -in " + zvk_testing::ShellQuote(dir.Path("mixed.der")));
  ASSERT_EQ(result.status, 0) << result.output;
  // Offsets and lengths vary with the content; the kinds, depths and tags
  // must be these, in this order.
  std::vector<std::string> shape;
  size_t start = 0;
  const std::string& out = result.output;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string text = out.substr(start, end - start);
    start = end + 1;
    // "    3:d=1  hl=2 l=   1 prim: cont [ 0 ]   " (a value may follow ":").
    const size_t depth = text.find("d=");
    size_t kind = text.find("prim:");
    if (kind == std::string::npos) kind = text.find("cons:");
    if (depth == std::string::npos || kind == std::string::npos) continue;
    std::string what = text.substr(kind + 5);
    const size_t value = what.find(':');
    if (value != std::string::npos) what.erase(value);
    const size_t hex = what.find("[HEX DUMP]");
    if (hex != std::string::npos) what.erase(hex);
    what.erase(0, what.find_first_not_of(' '));
    what.erase(what.find_last_not_of(' ') + 1);
    shape.push_back(text.substr(depth + 2, text.find(' ', depth) - depth - 2) + " " +
                    text.substr(kind, 4) + " " + what);
  }
  const std::vector<std::string> expected = {
      "0 cons appl [ 300 ]",
      "1 prim cont [ 0 ]",
      "1 prim cont [ 1 ]",
      "1 prim cont [ 2 ]",
      "1 prim cont [ 3 ]",
      "1 prim cont [ 4 ]",
      "1 prim cont [ 200 ]",
      "1 cons cont [ 7 ]",
      "2 prim cont [ 0 ]",
      "2 cons cont [ 1 ]",
      "3 cons SEQUENCE",
      "4 prim cont [ 0 ]",
      "3 cons SEQUENCE",
      "4 prim cont [ 0 ]",
      "1 cons cont [ 8 ]",
      "2 cons SEQUENCE",
      "3 prim cont [ 0 ]",
      "3 cons cont [ 1 ]",
      "4 cons SEQUENCE",
      "5 prim cont [ 0 ]",
      "2 cons SEQUENCE",
      "3 prim cont [ 0 ]",
      "3 cons cont [ 1 ]",
      "4 cons SEQUENCE",
      "5 prim cont [ 0 ]",
      "2 cons SEQUENCE",
      "3 prim cont [ 0 ]",
      "3 cons cont [ 1 ]",
      "4 cons SEQUENCE",
      "5 prim cont [ 0 ]",
  };
  EXPECT_EQ(shape, expected) << result.output;
}

TEST(DerRecordTest, Texts) {
  xDer::eASNConstruct plain;
  EXPECT_EQ(plain.ToString(), "[asn.t: class_id/4294967295, class_t/128]");
  xDer::eASNConstruct message(300, xDer::APPLICATION);
  EXPECT_EQ(message.ToString(), "[asn.t: class_id/300, class_t/64]");

  xDer::eASNArrayString empty;
  EXPECT_EQ(empty.ToString(), "[size/0, limit/4294967295][items:  ]");
  xDer::eASNArrayString two(5);
  two.FromStrings(eStrings{"a", "b"});
  EXPECT_EQ(two.ToString(), "[size/2, limit/5][items: IT{(value/a)}IT{(value/b)} ]");
  xDer::eASNFieldInt32 number(-3);
  EXPECT_EQ(number.ToString(), "(value/-3)");
}

TEST(DerRecordTest, ClassTypes) {
  struct Case {
    int class_type;
    bool valid;
    const char* name;
  };
  const Case cases[] = {{0, true, "UNIVERSAL"},      {64, true, "APPLICATION"},
                        {128, true, "CONTEXT"},      {192, true, "PRIVATE"},
                        {1, false, "UNKNOWN_ENUM_ITEM"}, {INT_MAX, false, "INVALID"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_type);
    xDer::eASNConstruct record(1, c.class_type);
    EXPECT_EQ(record.IsValid(), c.valid);
    EXPECT_EQ(std::string(xDer::ClassTypeName(c.class_type)), c.name);
    if (c.valid) {
      EXPECT_EQ(xDer::ClassTypeValue(c.name), c.class_type);
      EXPECT_TRUE(xDer::IsClassTypeNamePresent(c.name));
    }
  }
  EXPECT_EQ(xDer::ClassTypeValue("context"), INT_MAX);
  EXPECT_FALSE(xDer::IsClassTypeNamePresent("context"));

  // PRIVATE passes IsValid but writes nothing and reads as -1.
  xDer::eASNConstruct priv(1, xDer::PRIVATE);
  EXPECT_EQ(priv.WriteToString(), "");
  const std::string bytes = FromSpacedHex("a1 00");
  uint32_t consumed = 0;
  EXPECT_EQ(priv.Read(U(bytes), 2, consumed, 2), -1);
  xDer::eASNConstruct odd(1, 5);
  EXPECT_EQ(odd.WriteToString(), "");
  EXPECT_EQ(odd.Read(U(bytes), 2, consumed, 2), -1);
}

TEST(DerRecordTest, ItemsAreWrittenAsSequencesAndValidityChecksEveryItem) {
  xDer::eASNArrayOf<xDer::eASNFieldInt32> numbers;
  numbers.SetClassId(3);
  numbers.Add()->value = 1;
  numbers.Add()->value = 300;
  EXPECT_EQ(SpacedHex(numbers.WriteToString()), "a3 0b 30 03 80 01 01 30 04 80 02 01 2c");
  EXPECT_TRUE(numbers.IsValid());
  numbers.Item(0)->SetClassType(7);  // PrepareWrite resets it when writing
  EXPECT_FALSE(numbers.IsValid());
  numbers.WriteToString();
  EXPECT_TRUE(numbers.IsValid());
  EXPECT_TRUE(xDer::eASNArrayInt32().IsValid());
}

TEST(DerRecordTest, CopyingAnArrayCopiesItemsThroughTheEncoding) {
  xDer::eASNArrayString source(4);
  source.FromStrings(eStrings{"one", "two"});
  xDer::eASNArrayString copy(source);
  EXPECT_EQ(copy.GetLimit(), 4);
  ASSERT_EQ(copy.GetSize(), 2u);
  EXPECT_EQ(copy.Item(1)->value, "two");
  EXPECT_NE(copy.Item(0), source.Item(0));

  xDer::eASNArrayString target;
  target.FromStrings(eStrings{"x", "y", "z"});
  target = source;
  eStrings texts;
  target.ToStrings(texts);
  EXPECT_EQ(texts, (eStrings{"one", "two"}));
  EXPECT_EQ(target.GetLimit(), 4);
}

// Choice 2 carries an int32 record, choice 3 a text record.
class eTestChoice : public xDer::eASNChoice {
 public:
  xDer::eASNTranslator* CreateAlternative() override {
    switch (GetChoice()) {
      case 2: return new xDer::eASNFieldInt32;
      case 3: return new xDer::eASNFieldString;
    }
    return nullptr;
  }
};

TEST(DerRecordTest, Choice) {
  eTestChoice choice;
  choice.SetClassId(4);
  choice.SetChoice(3);
  choice.Reset();
  ASSERT_NE(choice.GetAlternative(), nullptr);
  static_cast<xDer::eASNFieldString*>(choice.GetAlternative())->value = "hi";
  const std::string bytes = choice.WriteToString();
  EXPECT_EQ(SpacedHex(bytes), "a4 09 80 01 03 a1 04 80 02 68 69");
  EXPECT_EQ(choice.ToString(), "choice/3, data/(value/hi)");

  eTestChoice back;
  ASSERT_EQ(back.ReadFrom(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(back.GetChoice(), 3);
  ASSERT_NE(back.GetAlternative(), nullptr);
  EXPECT_EQ(static_cast<xDer::eASNFieldString*>(back.GetAlternative())->value, "hi");

  back.ClearChoice();
  EXPECT_EQ(back.ToString(), "choice/3, data/NULL");
  // An alternative before its id (or for an unknown id) cannot be created.
  eTestChoice unknown;
  const std::string no_id = FromSpacedHex("a4 06 a1 04 80 02 68 69");
  EXPECT_EQ(unknown.ReadFrom(no_id.data(), no_id.size()), -1);
  const std::string bad_tag = FromSpacedHex("a4 03 82 01 03");
  EXPECT_EQ(unknown.ReadFrom(bad_tag.data(), bad_tag.size()), -1);
}

}  // namespace
