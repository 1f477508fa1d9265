// The field scheme itself: a record of every field kind against bytes built
// with the DER value classes, the log-text flags, wiping, and every message
// type parsed by openssl's DER parser.
#include "sw/sw_fields.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "zvk_advanced/der.h"
#include "base/md_records.h"
#include "zvk_io/stream_memory.h"
#include "sw/sw_msgs_test_support.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"

namespace xTransportClientSW {
namespace {


// One field of every kind.
class eToy : public xDer::eASNConstruct, public iFieldList {
 public:
  ZVK_SW_FIELDS((int32_t, number, -1, kFieldPlain),
                (xBase::eAppType, app, kUnsetEnum, kFieldQuoted),
                (uint64_t, when, 0, kFieldPlain),
                (uint32_t, size, 0, kFieldPlain),
                (bool, flag, false, kFieldPlain),
                (std::string, text, "", kFieldBracketed),
                (std::string, key, "", kFieldPresence),
                (std::string, sealed, "", kFieldSealed),
                (xDer::eASNArrayString, list, kNewRecord, kFieldBracketed),
                (xTransport::eMDAntiBruteForceResult, verdict, kNewRecord, kFieldPlain))

  void PrepareWrite() override { xFields::PrepareWrite(*this); }
  void WriteFields(IO::eStream& stream) override { xFields::Write(*this, stream); }
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override {
    return xFields::ReadField(*this, header, data, available, consumed, total);
  }
};

std::string Fields(eToy& toy) {
  IO::eMemoryStream_t out(64);
  toy.PrepareWrite();
  toy.WriteFields(out);
  return out.ToStdString();
}

TEST(SwFields, EveryKindWritesAsTheDerValueClassesDo) {
  eToy toy;
  toy.number = 300;
  toy.app = xBase::eAppType::MOBILE_ANDROID;
  toy.when = 0x80000000ull;
  toy.size = 65535;
  toy.flag = true;
  toy.text = "hi";
  toy.key = "k";
  toy.sealed = "00ff";
  toy.list.Add()->value = "a";
  toy.verdict.value = xBase::eAntiBruteForceResultInfo(xBase::eAntiBruteForceResult::SUCCESS, 7);

  IO::eMemoryStream_t want(64);
  xDer::eInt32(300, 0).Encode(want);
  xDer::eInt32(4, 1).Encode(want);
  xDer::eInt64(0x80000000ll, 2).Encode(want);
  xDer::eInt64(65535, 3).Encode(want);
  xDer::eBool(true, 4).Encode(want);
  xDer::eString("hi", 5).Encode(want);
  xDer::eString("k", 6).Encode(want);
  xDer::eString("00ff", 7).Encode(want);
  xDer::eASNArrayString list;
  list.Add()->value = "a";
  list.SetClassId(8);
  list.Write(want);
  xTransport::eMDAntiBruteForceResult verdict(toy.verdict.value);
  verdict.SetClassId(9);
  verdict.Write(want);
  EXPECT_EQ(zvk_testing::SpacedHexUpper(Fields(toy)), zvk_testing::SpacedHexUpper(want.ToStdString()));
  // A time with its top content bit set has no leading zero byte.
  EXPECT_NE(zvk_testing::SpacedHexUpper(Fields(toy)).find("82 04 80 00 00 00"), std::string::npos);
  EXPECT_EQ(xFields::Count(toy), 10);
}

TEST(SwFields, ReadingTakesFieldsInAnyOrderAndKeepsAbsentOnes) {
  eToy toy;
  toy.text = "kept";
  // Field 4 (bool, a non-zero byte), then field 0, then field 2.
  const std::string body = zvk_testing::FromHexText("84 01 01 80 02 01 2C 82 01 05");
  const std::string bytes = sw_test::Element(zvk_testing::FromHexText("A0"), body);
  ASSERT_EQ(toy.ReadFrom(bytes.data(), bytes.size()), xDer::kDone);
  EXPECT_TRUE(toy.flag);
  EXPECT_EQ(toy.number, 300);
  EXPECT_EQ(toy.when, 5u);
  EXPECT_EQ(toy.text, "kept");
  EXPECT_EQ(static_cast<int>(toy.app), INT_MAX);

  // Tag 10 is not in the list.
  eToy other;
  const std::string unknown = sw_test::Element(zvk_testing::FromHexText("A0"), zvk_testing::FromHexText("8A 01 00"));
  EXPECT_EQ(other.ReadFrom(unknown.data(), unknown.size()), xDer::kError);
}

TEST(SwFields, LogFlagsShapeTheText) {
  eToy toy;
  toy.app = xBase::eAppType::MOBILE_IOS;
  toy.text = "t";
  toy.key = "the key itself";
  toy.sealed = "abcdef";
  std::string text;
  xFields::AppendText(toy, text);
  EXPECT_EQ(text,
            ", number/-1, app/\"MOBILE_IOS\", when/0, size/0, flag/0, text/(t), key/1, "
            "sealed/abcdef, list/([size/0, limit/4294967295][items:  ]), "
            "verdict/(result/INVALID, nextTryAvailableDT/0)");
  std::string bare;
  xFields::AppendText(toy, bare, false);
  EXPECT_EQ(bare.substr(0, 11), "number/-1, ");
}

TEST(SwFields, WipingClearsKeysAndSealedTextsOnly) {
  eToy toy;
  toy.text = "plain";
  toy.key = "secret";
  toy.sealed = "cipher";
  xFields::WipeSecrets(toy);
  EXPECT_EQ(toy.text, "plain");
  EXPECT_EQ(toy.key, std::string(6, '\0'));
  EXPECT_EQ(toy.sealed, std::string(6, '\0'));
}

TEST(SwFields, EnumRefReadsAndWritesThroughTheEnumeration) {
  xBase::eResourceDeliveryState state = kUnsetEnum;
  eEnumRef ref(state);
  EXPECT_FALSE(ref.IsValid());
  EXPECT_STREQ(ref.Name(), "INVALID");
  ref.Set(3);
  EXPECT_EQ(state, xBase::eResourceDeliveryState::READ);
  EXPECT_TRUE(ref.IsValid());
  ref.Set(-7);
  EXPECT_STREQ(ref.Name(), "UNKNOWN_ENUM_ITEM");
  EXPECT_EQ(ref.Get(), -7);
}

// openssl's DER parser sees each message as one APPLICATION element tagged by
// its type with CONTEXT fields 0, 1, 2, ... at depth 1.
TEST(SwFields, EveryMessageParsesWithOpenssl) {
  if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "no openssl";
  zvk_testing::TempDir dir;
  const int32_t* types = sw_test::AllTypes();
  for (int i = 0; i < kMsgTypeCount; ++i) {
    SCOPED_TRACE(types[i]);
    xDer::eMsg* created = MsgCreate(types[i]);
    ASSERT_NE(created, nullptr);
    auto msg = AdoptRef(static_cast<eMsg*>(created));
    sw_test::Fill(*msg, static_cast<uint32_t>(i) + 11);
    const std::string file = dir.Path("m" + std::to_string(types[i]) + ".der");
    ASSERT_TRUE(zvk_testing::WriteFile(file, msg->Encode()));
    const int count = xFields::Count(*msg);
    msg = nullptr;
    const auto parsed = zvk_testing::RunCommand("openssl asn1parse -inform DER -i -in " +
                                                zvk_testing::ShellQuote(file) + " 2>&1");
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    std::istringstream lines(parsed.output);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find("d=0"), std::string::npos);
    EXPECT_NE(line.find("appl [ " + std::to_string(types[i]) + " ]"), std::string::npos) << line;
    int next = 0;
    const std::regex field(R"(d=1 .*cont \[ (\d+) \])");
    while (std::getline(lines, line)) {
      std::smatch m;
      if (std::regex_search(line, m, field)) {
        EXPECT_EQ(std::stoi(m[1]), next++) << line;
      }
    }
    EXPECT_EQ(next, count);
  }
}

}  // namespace
}  // namespace xTransportClientSW
