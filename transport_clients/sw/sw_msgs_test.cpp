// The main-service messages one by one: exact bytes, decoding and log
// texts. The validity tables are in the test of each message group.
#include "sw/sw_msgs.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"
#include "testing/hex_text.h"

namespace xTransportClientSW {
namespace {

using sw_test::AddStrings;
using sw_test::DecodeAs;
using sw_test::GoodInfo;
using sw_test::Make;

// ---- exact bytes ----------------------------------------------------------------

struct eBytesCase {
  const char* what;
  std::function<eMsg*()> build;
  const char* hex;
};

TEST(SwMsgBytes, MessagesEncodeToTheKnownBytesAndDecodeBack) {
  const std::vector<eBytesCase> cases = {
      {"version check 0 / 1.0",
       [] {
         auto* m = static_cast<eMsgVersionCheck*>(eMsgVersionCheck::Create());
         m->appType = xBase::eAppType::OUTLOOK_ADDIN;
         m->appVersion = "1.0";
         return m;
       },
       "60 08 80 01 00 81 03 31 2E 30"},
      {"connect ack, blocked, no key",
       [] {
         auto* m = static_cast<eMsgConnectAck*>(eMsgConnectAck::Create());
         m->result = xBase::eConnectResult::SERVICE_BLOCKED;
         return m;
       },
       "63 08 80 04 FF FF FF FD 81 00"},
      {"approve code ack, record SUCCESS / 0",
       [] {
         auto* m = static_cast<eMsgApproveCodeAck*>(eMsgApproveCodeAck::Create());
         m->antiBruteForceResult.value.result = xBase::eAntiBruteForceResult::SUCCESS;
         m->antiBruteForceResult.value.nextTryAvailableDT = 0;
         return m;
       },
       "7F 67 08 A0 06 80 01 00 81 01 00"},
      {"user check 7 / abc",
       [] {
         auto* m = static_cast<eMsgUserCheck*>(eMsgUserCheck::Create());
         m->requestId = 7;
         m->userLogin = "abc";
         return m;
       },
       "7F 83 74 08 80 01 07 81 03 61 62 63"},
      {"auth restore start", [] { return static_cast<eMsg*>(eMsgAuthRestoreStart::Create()); },
       "7F 83 14 00"},
      {"recall abc / 0",
       [] {
         auto* m = static_cast<eMsgResourceRecall*>(eMsgResourceRecall::Create());
         m->link = "abc";
         return m;
       },
       "7F 84 5C 08 80 03 61 62 63 81 01 00"},
      {"resource create 7 / 1000 / x:1",
       [] {
         auto* m = static_cast<eMsgResourceCreate*>(eMsgResourceCreate::Create());
         m->requestId = 7;
         m->payloadSize = 1000;
         m->addressees.FromAddressees({xBase::eAddressee("x", 1)});
         return m;
       },
       "7F 84 58 11 80 01 07 81 02 03 E8 A2 08 30 06 80 01 78 81 01 01"},
      {"resource create, all 32 bits of size, no addressee",
       [] {
         auto* m = static_cast<eMsgResourceCreate*>(eMsgResourceCreate::Create());
         m->requestId = 1;
         m->payloadSize = 4294967295u;
         return m;
       },
       "7F 84 58 0B 80 01 01 81 04 FF FF FF FF A2 00"},
      {"create ack, defaults but result -5",
       [] {
         auto* m = static_cast<eMsgResourceCreateAck*>(eMsgResourceCreateAck::Create());
         m->result = xBase::eResourceCreateResult::FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE;
         return m;
       },
       "7F 84 59 13 80 04 FF FF FF FF 81 04 FF FF FF FB 82 00 83 00 84 01 00"},
      {"check req with an empty sender",
       [] {
         auto* m = static_cast<eMsgResourceCheckReq*>(eMsgResourceCheckReq::Create());
         m->requestId = 2;
         m->link = "L";
         return m;
       },
       "7F 84 5A 08 80 01 02 81 00 82 01 4C"},
  };
  for (const eBytesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto msg = sw_test::AdoptMsg(c.build());
    const std::string bytes = msg->Encode();
    EXPECT_EQ(zvk_testing::SpacedHexUpper(bytes), c.hex);
    const auto back = sw_test::AdoptMsg(sw_test::Decode(msg->GetType(), zvk_testing::FromHexText(c.hex)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(sw_test::Dump(*back), sw_test::Dump(*msg));
    EXPECT_EQ(back->Encode(), bytes);
  }
}

TEST(SwMsgBytes, HighTagFormOfTheTypeIds) {
  EXPECT_EQ(zvk_testing::SpacedHexUpper(Make<eMsgRegister>()->Encode()).substr(0, 5), "7F 64");
  EXPECT_EQ(zvk_testing::SpacedHexUpper(Make<eMsgLogin>()->Encode()).substr(0, 8), "7F 81 48");
  EXPECT_EQ(zvk_testing::SpacedHexUpper(Make<eMsgResourceRecall>()->Encode()).substr(0, 8), "7F 84 5C");
  EXPECT_EQ(zvk_testing::SpacedHexUpper(Make<eMsgVersionCheckAck>()->Encode()).substr(0, 2), "61");
}

TEST(SwMsgBytes, ResultAndSizeEdges) {
  // A 5-byte INTEGER for resourceSize keeps the low 32 bits; 5000 for an
  // enumeration stays as read, prints UNKNOWN_ENUM_ITEM and is invalid.
  auto ack = DecodeAs<eMsgResourceDownloadSessionCreateAck>(
      zvk_testing::FromHexText("7F 84 6E 0B 81 02 13 88 85 05 01 00 00 00 2A"));
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(ack->resourceSize, 42u);
  EXPECT_EQ(static_cast<int>(ack->result), 5000);
  EXPECT_NE(ack->GetLogText().find("result/UNKNOWN_ENUM_ITEM"), std::string::npos);
  EXPECT_FALSE(ack->IsValid());

  auto create = Make<eMsgResourceCreate>();
  create->payloadSize = 4294967295u;
  auto back = DecodeAs<eMsgResourceCreate>(create->Encode());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->payloadSize, 4294967295u);
}

// ---- decoding ---------------------------------------------------------------

TEST(SwMsgDecode, EmptyContentKeepsTheInitialValues) {
  auto ack = DecodeAs<eMsgVersionCheckAck>(zvk_testing::FromHexText("61 00"));
  ASSERT_NE(ack, nullptr);
  EXPECT_FALSE(ack->isAllowed);
  EXPECT_TRUE(ack->appVersionRequired.empty());
  EXPECT_FALSE(ack->IsValid());

  auto mode = DecodeAs<eMsgServiceMode>(zvk_testing::FromHexText("7F 82 2C 00"));
  ASSERT_NE(mode, nullptr);
  EXPECT_FALSE(mode->isReadOnlyMode);
  EXPECT_TRUE(mode->IsValid());

  auto notice_ack = DecodeAs<eMsgResourceDestroyAck>(zvk_testing::FromHexText("7F 84 61 00"));
  ASSERT_NE(notice_ack, nullptr);
  EXPECT_EQ(notice_ack->requestId, -1);
  EXPECT_FALSE(notice_ack->IsValid());
}

TEST(SwMsgDecode, UnknownFieldNumbersFailTheMessage) {
  struct eCase {
    int32_t type;
    const char* hex;
  };
  const eCase cases[] = {
      {M_LOGIN_ACK, "7F 81 49 03 83 01 00"},                // field 3 of 201
      {M_USER_CHECK_ACK, "7F 83 75 03 82 01 00"},           // field 2 of 501
      {M_AUTH_RESTORE_START, "7F 83 14 03 80 01 00"},       // 404 has none
      {M_RESOURCE_UPLOAD_SESSION_CREATE, "7F 84 69 03 81 01 41"},    // 617: 1 instead of 0
      {M_RESOURCE_DOWNLOAD_SESSION_CREATE, "7F 84 6D 03 81 01 41"},  // 621
      {M_RESOURCE_DESTROY_ACK, "7F 84 61 03 81 01 01"},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.hex);
    int result = 0;
    EXPECT_EQ(sw_test::Decode(c.type, zvk_testing::FromHexText(c.hex), &result), nullptr);
    EXPECT_EQ(result, xDer::kError);
  }
  // A record field above 7 fails the record and the message.
  EXPECT_EQ(sw_test::Decode(M_RESOURCE_DELIVERY_STATUSES_ACK,
                            zvk_testing::FromHexText("7F 84 65 07 A2 05 30 03 88 01 00")),
            nullptr);
}

TEST(SwMsgDecode, RepeatedFieldsKeepTheLaterValueAndArraysAppend) {
  auto check = DecodeAs<eMsgUserCheck>(zvk_testing::FromHexText("7F 83 74 06 80 01 01 80 01 02"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->requestId, 2);

  // Two occurrences of aliases: the items of both, in order.
  auto aliases = DecodeAs<eMsgResourcesCreateAliasesAck>(
      zvk_testing::FromHexText("7F 84 72 15 A2 07 30 05 80 03 61 61 61 A2 07 30 05 80 03 62 62 62 80 01 01"));
  ASSERT_NE(aliases, nullptr);
  ASSERT_EQ(aliases->aliases.GetSize(), 2u);
  EXPECT_EQ(aliases->aliases.Item(0)->value, "aaa");
  EXPECT_EQ(aliases->aliases.Item(1)->value, "bbb");
  EXPECT_EQ(aliases->requestId, 1);

  // Two occurrences of infos in 613 keep the records of both.
  auto first = Make<eMsgResourceDeliveryStatusesAck>();
  sw_test::Fill(*first, 3, 1);
  auto second = Make<eMsgResourceDeliveryStatusesAck>();
  sw_test::Fill(*second, 4, 1);
  second->infos.SetClassId(2);
  first->infos.SetClassId(2);
  std::string body = first->infos.WriteToString() + second->infos.WriteToString();
  const std::string bytes = sw_test::Element(zvk_testing::FromHexText("7F 84 65"), body);
  auto both = DecodeAs<eMsgResourceDeliveryStatusesAck>(bytes);
  ASSERT_NE(both, nullptr);
  ASSERT_EQ(both->infos.GetSize(), 2u);
  EXPECT_EQ(both->infos.Item(0)->ToString(), first->infos.Item(0)->ToString());
  EXPECT_EQ(both->infos.Item(1)->ToString(), second->infos.Item(0)->ToString());
}

// ---- log texts --------------------------------------------------------------

TEST(SwMsgLog, TextsFollowTheFieldLists) {
  auto version = Make<eMsgVersionCheck>();
  version->appType = xBase::eAppType::OUTLOOK_ADDIN;
  version->appVersion = "1.0";
  EXPECT_EQ(version->GetLogText(), "type/M_VERSION_CHECK, appType/OUTLOOK_ADDIN, appVersion/1.0");

  auto reg = Make<eMsgRegister>();
  reg->loginEmail = "ab";
  reg->appType = xBase::eAppType::MOBILE_IOS;
  reg->deviceInfo = "cd";
  EXPECT_EQ(reg->GetLogText(),
            "type/M_REGISTER, loginEmail/ab, appType/\"MOBILE_IOS\", deviceInfo/cd, deviceDesc/\"\"");
  auto login = Make<eMsgLogin>();
  login->loginEmail = "ab";
  EXPECT_EQ(login->GetLogText(),
            "type/M_LOGIN, loginEmail/ab, appType/INVALID, deviceInfo/, deviceDesc/\"\"");

  auto code = Make<eMsgApproveCode>();
  code->approveCodeHash = "0123456789abcdef";
  EXPECT_EQ(code->GetLogText(), "type/M_APPROVE_CODE, approveCodeHash/1");

  auto connect_ack = Make<eMsgConnectAck>();
  EXPECT_EQ(connect_ack->GetLogText(), "type/M_CONNECT_ACK, result/INVALID, serverRSAPublicKey/0");

  auto approve_ack = Make<eMsgApproveCodeAck>();
  EXPECT_EQ(approve_ack->GetLogText(),
            "type/M_APPROVE_CODE_ACK, antiBruteForceResult/(result/FAIL, nextTryAvailableDT/0)");

  auto mode = Make<eMsgServiceMode>();
  EXPECT_EQ(mode->GetLogText(), "type/M_SERVICE_MODE, isReadOnlyMode/0, readOnlyModeReason/INVALID");

  auto create_ack = Make<eMsgResourceCreateAck>();
  create_ack->requestId = 4;
  create_ack->result = xBase::eResourceCreateResult::SUCCESS;
  create_ack->link = "LNK";
  create_ack->resourceServerKeyPart = "deadbeef";
  create_ack->createDateTime = 4294967296ull;
  EXPECT_EQ(create_ack->GetLogText(),
            "type/M_RESOURCE_CREATE_ACK, requestId/4, result/SUCCESS, link/LNK, "
            "resourceServerKeyPart/1, createDateTime/4294967296");

  auto check_ack = Make<eMsgResourceCheckAck>();
  check_ack->restrictions = 5;
  AddStrings(check_ack->addressees, {"a@x"});
  EXPECT_EQ(check_ack->GetLogText(),
            "type/M_RESOURCE_CHECK_ACK, requestId/-1, link/, result/INVALID, isRecalled/0, "
            "recallDelayedDateTime/0, recalledDateTime/0, resourceServerKeyPart/0, "
            "createDateTime/0, restrictions/5, emailSenderLogin/, "
            "addressees/([size/1, limit/4294967295][items: IT{(value/a@x)} ])");

  auto aliases_ack = Make<eMsgResourcesCreateAliasesAck>();
  AddStrings(aliases_ack->aliases, {"L1"});
  EXPECT_EQ(aliases_ack->GetLogText(),
            "type/M_RESOURCES_CREATE_ALIASES_ACK, requestId/-1, result/INVALID, "
            "aliases/[size/1, limit/4294967295][items: IT{(value/L1)} ]");

  auto destroy = Make<eMsgResourceUploadSessionDestroy>();
  destroy->dgAddress = "10.0.0.1:5001";
  destroy->dgSessionId = 3;
  EXPECT_EQ(destroy->GetLogText(),
            "type/M_RESOURCE_UPLOAD_SESSION_DESTROY, dgAddress/\"10.0.0.1:5001\", dgSessionId/3");

  auto upload_ack = Make<eMsgResourceUploadSessionCreateAck>();
  upload_ack->dgSessionKey = "00ff";
  EXPECT_EQ(upload_ack->GetLogText(),
            "type/M_RESOURCE_UPLOAD_SESSION_CREATE_ACK, link/, result/INVALID, dgAddress/, "
            "dgSessionId/-1, dgSessionKey/1");
}

TEST(SwMsgLog, DeliveryRecordsQuoteTheirTextsTheFlatUpdateDoesNot) {
  eDeliveryInfo info = GoodInfo();
  info.location = "Berlin";
  EXPECT_EQ(info.ToString(),
            "addressee/\"a@example.com\", deviceInfo/\"dev\", deviceName/\"\", deviceDesc/\"\", "
            "appType/DESKTOP_WINDOWS, location/\"Berlin\", dateTime/1700000000, status/READ");

  auto ack = Make<eMsgResourceDeliveryStatusesAck>();
  ack->link = "L";
  ack->result = static_cast<xBase::eResourceDeliveryStatusesResult>(-100);
  ack->infos.Add()->value = info;
  EXPECT_EQ(ack->GetLogText(),
            "type/M_RESOURCE_DELIVERY_STATUSES_ACK, link/L, result/UNKNOWN_ENUM_ITEM, "
            "infos/[size/1, limit/4294967295][items: IT{" + info.ToString() + "} ]");

  auto update = Make<eMsgResourceDeliveryStatusUpdate>();
  update->updateId = 2;
  update->link = "L";
  update->userLogin = "u@x";
  update->deviceInfo = "dev";
  update->status = xBase::eResourceDeliveryState::DOWNLOADING;
  EXPECT_EQ(update->GetLogText(),
            "type/M_RESOURCE_DELIVERY_STATUS_UPDATE, updateId/2, link/L, userLogin/u@x, "
            "deviceInfo/dev, deviceName/, deviceDesc/, appType/INVALID, location/, "
            "dateAndTime/0, status/DOWNLOADING");
}

TEST(SwMsgLog, PlaceholderLikeValuesStayAsTheyAre) {
  auto check = Make<eMsgUserCheck>();
  check->requestId = 1;
  check->userLogin = "%1%%2%";
  EXPECT_EQ(check->GetLogText(), "type/M_USER_CHECK, requestId/1, userLogin/%1%%2%");
}

TEST(SwMsgDelivery, RecordWritesItsEightFieldsAndReadsThemBack) {
  eMDDeliveryInfo record(GoodInfo());
  const std::string bytes = record.WriteToString();
  eMDDeliveryInfo back;
  ASSERT_EQ(back.ReadFrom(bytes.data(), bytes.size()), xDer::kDone);
  EXPECT_EQ(back.ToString(), record.ToString());
  EXPECT_TRUE(back.IsValid());
  EXPECT_EQ(xFields::Count(back), 8);
}

}  // namespace
}  // namespace xTransportClientSW
