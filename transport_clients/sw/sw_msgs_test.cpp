// The main-service messages one by one: exact bytes, decoding, validity
// rules and log texts.
#include "sw_msgs.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sw_msgs_test_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::FromHex;
using sw_test::Hex;

// Holds the reference a factory gives.
template <class M>
struct eReleaser {
  void operator()(M* msg) const {
    if (msg != nullptr) msg->Release();
  }
};
template <class M>
using eHeld = std::unique_ptr<M, eReleaser<M>>;

template <class M>
eHeld<M> Make() {
  return eHeld<M>(static_cast<M*>(M::Create()));
}

template <class M>
eHeld<M> DecodeAs(const std::string& bytes) {
  M probe;  // the type id, without a registry lookup
  return eHeld<M>(static_cast<M*>(sw_test::Decode(probe.GetType(), bytes)));
}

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
    eHeld<eMsg> msg(c.build());
    const std::string bytes = msg->Encode();
    EXPECT_EQ(Hex(bytes), c.hex);
    eHeld<eMsg> back(sw_test::Decode(msg->GetType(), FromHex(c.hex)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(sw_test::Dump(*back), sw_test::Dump(*msg));
    EXPECT_EQ(back->Encode(), bytes);
  }
}

TEST(SwMsgBytes, HighTagFormOfTheTypeIds) {
  EXPECT_EQ(Hex(Make<eMsgRegister>()->Encode()).substr(0, 5), "7F 64");
  EXPECT_EQ(Hex(Make<eMsgLogin>()->Encode()).substr(0, 8), "7F 81 48");
  EXPECT_EQ(Hex(Make<eMsgResourceRecall>()->Encode()).substr(0, 8), "7F 84 5C");
  EXPECT_EQ(Hex(Make<eMsgVersionCheckAck>()->Encode()).substr(0, 2), "61");
}

TEST(SwMsgBytes, ResultAndSizeEdges) {
  // A 5-byte INTEGER for resourceSize keeps the low 32 bits; 5000 for an
  // enumeration stays as read, prints UNKNOWN_ENUM_ITEM and is invalid.
  auto ack = DecodeAs<eMsgResourceDownloadSessionCreateAck>(
      FromHex("7F 84 6E 0B 81 02 13 88 85 05 01 00 00 00 2A"));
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
  auto ack = DecodeAs<eMsgVersionCheckAck>(FromHex("61 00"));
  ASSERT_NE(ack, nullptr);
  EXPECT_FALSE(ack->isAllowed);
  EXPECT_TRUE(ack->appVersionRequired.empty());
  EXPECT_FALSE(ack->IsValid());

  auto mode = DecodeAs<eMsgServiceMode>(FromHex("7F 82 2C 00"));
  ASSERT_NE(mode, nullptr);
  EXPECT_FALSE(mode->isReadOnlyMode);
  EXPECT_TRUE(mode->IsValid());

  auto notice_ack = DecodeAs<eMsgResourceDestroyAck>(FromHex("7F 84 61 00"));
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
    EXPECT_EQ(sw_test::Decode(c.type, FromHex(c.hex), &result), nullptr);
    EXPECT_EQ(result, xDer::kError);
  }
  // A record field above 7 fails the record and the message.
  EXPECT_EQ(sw_test::Decode(M_RESOURCE_DELIVERY_STATUSES_ACK,
                            FromHex("7F 84 65 07 A2 05 30 03 88 01 00")),
            nullptr);
}

TEST(SwMsgDecode, RepeatedFieldsKeepTheLaterValueAndArraysAppend) {
  auto check = DecodeAs<eMsgUserCheck>(FromHex("7F 83 74 06 80 01 01 80 01 02"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->requestId, 2);

  // Two occurrences of aliases: the items of both, in order.
  auto aliases = DecodeAs<eMsgResourcesCreateAliasesAck>(
      FromHex("7F 84 72 15 A2 07 30 05 80 03 61 61 61 A2 07 30 05 80 03 62 62 62 80 01 01"));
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
  const std::string bytes = sw_test::Element(FromHex("7F 84 65"), body);
  auto both = DecodeAs<eMsgResourceDeliveryStatusesAck>(bytes);
  ASSERT_NE(both, nullptr);
  ASSERT_EQ(both->infos.GetSize(), 2u);
  EXPECT_EQ(both->infos.Item(0)->ToString(), first->infos.Item(0)->ToString());
  EXPECT_EQ(both->infos.Item(1)->ToString(), second->infos.Item(0)->ToString());
}

// ---- validity ---------------------------------------------------------------

struct eValidityCase {
  const char* what;
  std::function<eMsg*()> build;
  bool valid;
};

// Builds an M of initial values, changed by `set`.
template <class M>
std::function<eMsg*()> With(std::function<void(M&)> set) {
  return [set] {
    M* m = static_cast<M*>(M::Create());
    set(*m);
    return m;
  };
}

xBase::eAntiBruteForceResultInfo Verdict(xBase::eAntiBruteForceResult r, uint64_t t) {
  return xBase::eAntiBruteForceResultInfo(r, t);
}

void AddStrings(xDer::eASNArrayString& list, std::initializer_list<const char*> items) {
  for (const char* item : items) list.Add()->value = item;
}

eDeliveryInfo GoodInfo() {
  eDeliveryInfo info;
  info.addressee = "a@example.com";
  info.deviceInfo = "dev";
  info.appType = xBase::eAppType::DESKTOP_WINDOWS;
  info.dateTime = 1700000000;
  info.status = xBase::eResourceDeliveryState::READ;
  return info;
}

std::vector<eValidityCase> LobbyCases() {
  using xBase::eAppType;
  return {
      {"version check ok", With<eMsgVersionCheck>([](auto& m) {
         m.appType = eAppType::MOBILE_IOS;
         m.appVersion = "2.1";
       }), true},
      {"version check without version", With<eMsgVersionCheck>([](auto& m) {
         m.appType = eAppType::MOBILE_IOS;
       }), false},
      {"version check, unset appType", With<eMsgVersionCheck>([](auto& m) {
         m.appVersion = "2.1";
       }), false},
      {"version check ack, versions, not allowed", With<eMsgVersionCheckAck>([](auto& m) {
         m.appVersionRequired = "1.0";
         m.appVersionRecommended = "2.0";
       }), true},
      {"version check ack without recommended", With<eMsgVersionCheckAck>([](auto& m) {
         m.isAllowed = true;
         m.appVersionRequired = "1.0";
       }), false},
      {"connect ok", With<eMsgConnect>([](auto& m) {
         m.serviceName = "svc";
         m.swSlotId = 3;
         m.clientRSAPublicKey = "PEM";
         m.localIp = "192.168.1.20";
         m.deviceName = "pc";
         m.osVersion = "Linux";
       }), true},
      {"connect, slot -1", With<eMsgConnect>([](auto& m) {
         m.serviceName = "svc";
         m.clientRSAPublicKey = "PEM";
         m.localIp = "192.168.1.20";
         m.deviceName = "pc";
         m.osVersion = "Linux";
       }), false},
      {"connect, no key", With<eMsgConnect>([](auto& m) {
         m.serviceName = "svc";
         m.swSlotId = 3;
         m.localIp = "192.168.1.20";
         m.deviceName = "pc";
         m.osVersion = "Linux";
       }), false},
      {"connect, local ip not an address", With<eMsgConnect>([](auto& m) {
         m.serviceName = "svc";
         m.swSlotId = 3;
         m.clientRSAPublicKey = "PEM";
         m.localIp = "not an address";
         m.deviceName = "pc";
         m.osVersion = "Linux";
       }), false},
      {"connect ack blocked without key", With<eMsgConnectAck>([](auto& m) {
         m.result = xBase::eConnectResult::SERVICE_BLOCKED;
       }), true},
      {"connect ack success without key", With<eMsgConnectAck>([](auto& m) {
         m.result = xBase::eConnectResult::SUCCESS;
       }), false},
      {"connect ack success with key", With<eMsgConnectAck>([](auto& m) {
         m.result = xBase::eConnectResult::SUCCESS;
         m.serverRSAPublicKey = "PEM";
       }), true},
      {"connect ack unnamed result", With<eMsgConnectAck>([](auto& m) {
         m.result = static_cast<xBase::eConnectResult>(5000);
       }), false},
      {"register, empty deviceDesc", With<eMsgRegister>([](auto& m) {
         m.loginEmail = "ab12";
         m.appType = eAppType::OUTLOOK_ADDIN;
         m.deviceInfo = "cd34";
       }), true},
      {"register, empty deviceInfo", With<eMsgRegister>([](auto& m) {
         m.loginEmail = "ab12";
         m.appType = eAppType::OUTLOOK_ADDIN;
         m.deviceDesc = "cd34";
       }), false},
      {"login, empty login", With<eMsgLogin>([](auto& m) {
         m.appType = eAppType::OUTLOOK_ADDIN;
         m.deviceInfo = "cd34";
       }), false},
      {"register ack success complete", With<eMsgRegisterAck>([](auto& m) {
         m.result = xBase::eRegisterResult::SUCCESS;
         m.userPhoneNumberMasked = "ff00";
         AddStrings(m.supportedPhoneNumberCountries, {"US"});
       }), true},
      {"register ack success without countries", With<eMsgRegisterAck>([](auto& m) {
         m.result = xBase::eRegisterResult::SUCCESS;
         m.userPhoneNumberMasked = "ff00";
       }), false},
      {"register ack success without number", With<eMsgRegisterAck>([](auto& m) {
         m.result = xBase::eRegisterResult::SUCCESS;
         AddStrings(m.supportedPhoneNumberCountries, {"US"});
       }), false},
      {"register ack failure, nothing else", With<eMsgRegisterAck>([](auto& m) {
         m.result = xBase::eRegisterResult::USER_BLOCKED;
       }), true},
      {"approve code with hash", With<eMsgApproveCode>([](auto& m) { m.approveCodeHash = "aa"; }),
       true},
      {"approve code without hash", With<eMsgApproveCode>([](auto&) {}), false},
      {"approve code ack, initial verdict FAIL", With<eMsgApproveCodeAck>([](auto&) {}), true},
      {"approve code ack, not allowed without time", With<eMsgApproveCodeAck>([](auto& m) {
         m.antiBruteForceResult.value = Verdict(xBase::eAntiBruteForceResult::FAIL_NOT_ALLOWED, 0);
       }), false},
      {"login ack success without countries", With<eMsgLoginAck>([](auto& m) {
         m.result = xBase::eLoginResult::SUCCESS;
       }), false},
      {"login ack failure without countries", With<eMsgLoginAck>([](auto& m) {
         m.result = xBase::eLoginResult::USER_NOT_FOUND;
       }), true},
      {"login ack success with a country", With<eMsgLoginAck>([](auto& m) {
         m.result = xBase::eLoginResult::SUCCESS;
         AddStrings(m.supportedPhoneNumberCountries, {"DE"});
       }), true},
  };
}

std::vector<eValidityCase> UserAndAuthCases() {
  using xBase::eAuthCheckResult;
  using xBase::eAuthRestoreStartResult;
  return {
      {"service mode off, unset reason", With<eMsgServiceMode>([](auto&) {}), true},
      {"service mode on, unset reason", With<eMsgServiceMode>([](auto& m) {
         m.isReadOnlyMode = true;
       }), false},
      {"service mode on with reason", With<eMsgServiceMode>([](auto& m) {
         m.isReadOnlyMode = true;
         m.readOnlyModeReason = xBase::eServiceReadOnlyModeReason::SPACE_LIMIT_REACHED;
       }), true},
      {"user check", With<eMsgUserCheck>([](auto& m) {
         m.requestId = 1;
         m.userLogin = "a@b";
       }), true},
      {"user check ack -1", With<eMsgUserCheckAck>([](auto& m) {
         m.result = xBase::eUserCheckResult::VALID_INTERNAL_USER;
       }), false},
      {"user check ack, 0 is not a value", With<eMsgUserCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = static_cast<xBase::eUserCheckResult>(0);
       }), false},
      {"phone number set without number", With<eMsgUserPhoneNumberSet>([](auto& m) {
         m.requestId = 1;
         m.userLogin = "a@b";
       }), false},
      {"phone number set ack", With<eMsgUserPhoneNumberSetAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eUserPhoneNumberSetResult::SUCCESS;
       }), true},
      {"auth set without hash", With<eMsgAuthSet>([](auto& m) { m.requestId = 1; }), false},
      {"auth set ack success without key", With<eMsgAuthSetAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eAuthSetResult::SUCCESS;
       }), true},
      {"auth check ack FAILED, invalid verdict", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::FAILED;
         m.antiBruteForceResult.value = Verdict(xBase::InvalidEnum<xBase::eAntiBruteForceResult>(), 0);
       }), false},
      {"auth check ack FAILED, no key", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::FAILED;
       }), true},
      {"auth check ack temporary, nothing", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::SERVICE_TEMPORARY_NOT_VALID;
         m.antiBruteForceResult.value = Verdict(xBase::InvalidEnum<xBase::eAntiBruteForceResult>(), 0);
       }), true},
      {"auth check ack obsolete without key", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::SUCCESS_USER_AUTH_OBSOLETE;
       }), false},
      {"auth check ack success with key", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::SUCCESS;
         m.serverECPublicKey = "ab";
       }), true},
      {"auth restore start", With<eMsgAuthRestoreStart>([](auto&) {}), true},
      {"restore ack waiting, time 0", With<eMsgAuthRestoreStartAck>([](auto& m) {
         m.result = eAuthRestoreStartResult::WAIT_ADMIN_PERMISSION;
       }), false},
      {"restore ack waiting with time", With<eMsgAuthRestoreStartAck>([](auto& m) {
         m.result = eAuthRestoreStartResult::WAIT_ADMIN_PERMISSION;
         m.dateTimeOfAdminPermisionRequest = 1700000000;
       }), true},
      {"restore ack success, time 0", With<eMsgAuthRestoreStartAck>([](auto& m) {
         m.result = eAuthRestoreStartResult::SUCCESS;
       }), true},
      {"restore ack blocked, invalid verdict", With<eMsgAuthRestoreStartAck>([](auto& m) {
         m.result = eAuthRestoreStartResult::BLOCKED_BY_BRUTE_FORCE_CHECKER;
         m.antiBruteForceResult.value = Verdict(xBase::eAntiBruteForceResult::FAIL_NOT_ALLOWED, 0);
       }), false},
      {"expiry 0", With<eMsgAuthExpiry>([](auto&) {}), false},
      {"expiry set", With<eMsgAuthExpiry>([](auto& m) { m.expiryDateTime = 1; }), true},
  };
}

std::vector<eValidityCase> ResourceCases() {
  using xBase::eResourceCheckResult;
  return {
      {"create without addressees", With<eMsgResourceCreate>([](auto& m) {
         m.requestId = 1;
         m.payloadSize = 10;
       }), false},
      {"create with payload 0", With<eMsgResourceCreate>([](auto& m) {
         m.requestId = 1;
         m.addressees.FromAddressees({xBase::eAddressee("a@b", 0)});
       }), false},
      {"create, addressee records not tested", With<eMsgResourceCreate>([](auto& m) {
         m.requestId = 1;
         m.payloadSize = 10;
         m.addressees.FromAddressees({xBase::eAddressee("", 0)});
       }), true},
      {"create ack failure, nothing else", With<eMsgResourceCreateAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eResourceCreateResult::FAIL_BY_READ_ONLY_MODE;
       }), true},
      {"create ack success without time", With<eMsgResourceCreateAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eResourceCreateResult::SUCCESS;
         m.link = "L";
         m.resourceServerKeyPart = "ab";
       }), false},
      {"create ack success without link", With<eMsgResourceCreateAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eResourceCreateResult::SUCCESS;
         m.resourceServerKeyPart = "ab";
         m.createDateTime = 5;
       }), false},
      {"create ack success complete", With<eMsgResourceCreateAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eResourceCreateResult::SUCCESS;
         m.link = "L";
         m.resourceServerKeyPart = "ab";
         m.createDateTime = 5;
       }), true},
      {"check ack failure without link", With<eMsgResourceCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eResourceCheckResult::HAS_NO_RIGHTS;
       }), false},
      {"check ack success without addressees", With<eMsgResourceCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eResourceCheckResult::SUCCESS;
         m.link = "L";
         m.resourceServerKeyPart = "ab";
         m.createDateTime = 5;
         m.emailSenderLogin = "s@x";
       }), false},
      {"check ack success complete", With<eMsgResourceCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eResourceCheckResult::SUCCESS;
         m.link = "L";
         m.resourceServerKeyPart = "ab";
         m.createDateTime = 5;
         m.emailSenderLogin = "s@x";
         AddStrings(m.addressees, {"a@x"});
       }), true},
      {"check ack result not in its table", With<eMsgResourceCheckAck>([](auto& m) {
         m.requestId = 1;
         m.link = "L";
         m.result = static_cast<eResourceCheckResult>(-6);
       }), false},
      {"check req, empty sender", With<eMsgResourceCheckReq>([](auto& m) {
         m.requestId = 1;
         m.link = "L";
       }), true},
      {"recall, time 0", With<eMsgResourceRecall>([](auto& m) { m.link = "L"; }), true},
      {"recall without link", With<eMsgResourceRecall>([](auto&) {}), false},
      {"recall ack", With<eMsgResourceRecallAck>([](auto& m) {
         m.link = "L";
         m.result = xBase::eResourceRecallResult::RESOURCE_NO_RIGHTS;
       }), true},
      {"destroy, time 0", With<eMsgResourceDestroy>([](auto& m) {
         m.requestId = 1;
         m.link = "L";
       }), false},
      {"recall notification", With<eMsgResourceRecallNotification>([](auto& m) {
         m.requestId = 1;
         m.link = "L";
         m.dateAndTime = 9;
       }), true},
      {"recall notification ack", With<eMsgResourceRecallNotificationAck>([](auto& m) {
         m.requestId = 0;
       }), true},
      {"status update -1", With<eMsgResourceStatusUpdate>([](auto&) {}), false},
      {"set read ack", With<eMsgResourceSetReadAck>([](auto& m) {
         m.link = "L";
         m.result = xBase::eResourceSetReadResult::SUCCESS;
       }), true},
      {"aliases, empty sender", With<eMsgResourcesCreateAliases>([](auto& m) {
         m.requestId = 1;
         AddStrings(m.links, {"L"});
         m.addressees.FromAddressees({xBase::eAddressee("a@b", 0)});
       }), false},
      {"aliases complete", With<eMsgResourcesCreateAliases>([](auto& m) {
         m.requestId = 1;
         m.emailSenderLogin = "s@x";
         AddStrings(m.links, {"L"});
         m.addressees.FromAddressees({xBase::eAddressee("a@b", 0)});
       }), true},
      {"aliases ack success without aliases", With<eMsgResourcesCreateAliasesAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eResourcesCreateAliasesResult::SUCCESS;
       }), false},
      {"aliases ack failure without aliases", With<eMsgResourcesCreateAliasesAck>([](auto& m) {
         m.requestId = 1;
         m.result = xBase::eResourcesCreateAliasesResult::FAIL_BY_ACCESS;
       }), true},
  };
}

std::vector<eValidityCase> DeliveryAndSessionCases() {
  using xBase::eResourceDeliveryStatusesResult;
  using xBase::eResourceUploadSessionCreateResult;
  return {
      {"statuses ack not found, no records", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceDeliveryStatusesResult::RESOURCE_NOT_FOUND;
       }), true},
      {"statuses ack unnamed result -100", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
         m.result = static_cast<eResourceDeliveryStatusesResult>(-100);
       }), true},
      {"statuses ack unset result", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
       }), false},
      {"statuses ack, record with empty optional texts", With<eMsgResourceDeliveryStatusesAck>(
           [](auto& m) {
             m.link = "L";
             m.result = eResourceDeliveryStatusesResult::SUCCESS;
             m.infos.Add()->value = GoodInfo();
           }), true},
      {"statuses ack, record without deviceInfo", With<eMsgResourceDeliveryStatusesAck>(
           [](auto& m) {
             m.link = "L";
             m.result = eResourceDeliveryStatusesResult::SUCCESS;
             m.infos.Add()->value = GoodInfo();
             m.infos.Add()->value = GoodInfo();
             m.infos.Item(1)->value.deviceInfo.clear();
           }), false},
      {"statuses ack, record with time 0", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceDeliveryStatusesResult::SUCCESS;
         m.infos.Add()->value = GoodInfo();
         m.infos.Item(0)->value.dateTime = 0;
       }), false},
      {"statuses ack, record with unnamed status", With<eMsgResourceDeliveryStatusesAck>(
           [](auto& m) {
             m.link = "L";
             m.result = eResourceDeliveryStatusesResult::SUCCESS;
             m.infos.Add()->value = GoodInfo();
             m.infos.Item(0)->value.status = static_cast<xBase::eResourceDeliveryState>(4);
           }), false},
      {"status update READ, empty location", With<eMsgResourceDeliveryStatusUpdate>([](auto& m) {
         m.updateId = 1;
         m.link = "L";
         m.userLogin = "a@b";
         m.deviceInfo = "d";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         m.dateAndTime = 3;
         m.status = xBase::eResourceDeliveryState::READ;
       }), true},
      {"status update without login", With<eMsgResourceDeliveryStatusUpdate>([](auto& m) {
         m.updateId = 1;
         m.link = "L";
         m.deviceInfo = "d";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         m.dateAndTime = 3;
         m.status = xBase::eResourceDeliveryState::READ;
       }), false},
      {"status update, time 0", With<eMsgResourceDeliveryStatusUpdate>([](auto& m) {
         m.updateId = 1;
         m.link = "L";
         m.userLogin = "a@b";
         m.deviceInfo = "d";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         m.status = xBase::eResourceDeliveryState::READ;
       }), false},
      {"status update ack", With<eMsgResourceDeliveryStatusUpdateAck>([](auto& m) {
         m.updateId = 0;
       }), true},
      {"statuses req without link", With<eMsgResourceDeliveryStatusesReq>([](auto&) {}), false},
      {"upload ack failure, nothing else", With<eMsgResourceUploadSessionCreateAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceUploadSessionCreateResult::DG_IS_OFFLINE;
       }), true},
      {"upload ack success complete", With<eMsgResourceUploadSessionCreateAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceUploadSessionCreateResult::SUCCESS;
         m.dgAddress = "10.0.0.5:5001";
         m.dgSessionId = 4;
         m.dgSessionKey = "ab";
       }), true},
      {"upload ack success, empty address", With<eMsgResourceUploadSessionCreateAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceUploadSessionCreateResult::SUCCESS;
         m.dgSessionId = 4;
         m.dgSessionKey = "ab";
       }), false},
      {"upload ack success, no key", With<eMsgResourceUploadSessionCreateAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceUploadSessionCreateResult::SUCCESS;
         m.dgAddress = "10.0.0.5:5001";
         m.dgSessionId = 4;
       }), false},
      {"download ack success, size 0", With<eMsgResourceDownloadSessionCreateAck>([](auto& m) {
         m.link = "L";
         m.result = xBase::eResourceDownloadSessionCreateResult::SUCCESS;
         m.dgAddress = "10.0.0.5:5001";
         m.dgSessionId = 4;
         m.dgSessionKey = "ab";
       }), false},
      {"download ack success complete", With<eMsgResourceDownloadSessionCreateAck>([](auto& m) {
         m.link = "L";
         m.result = xBase::eResourceDownloadSessionCreateResult::SUCCESS;
         m.dgAddress = "10.0.0.5:5001";
         m.dgSessionId = 4;
         m.dgSessionKey = "ab";
         m.resourceSize = 100;
       }), true},
      {"upload destroy, dotted quad", With<eMsgResourceUploadSessionDestroy>([](auto& m) {
         m.dgAddress = "10.0.0.5:5001";
         m.dgSessionId = 0;
       }), true},
      {"download destroy ack, session -1", With<eMsgResourceDownloadSessionDestroyAck>(
           [](auto& m) { m.dgAddress = "10.0.0.5:5001"; }), false},
      {"upload destroy ack, no port", With<eMsgResourceUploadSessionDestroyAck>([](auto& m) {
         m.dgAddress = "10.0.0.5";
         m.dgSessionId = 9;
       }), true},
      {"download destroy, empty address", With<eMsgResourceDownloadSessionDestroy>([](auto& m) {
         m.dgSessionId = 9;
       }), false},
      {"download destroy, host name (not looked up)", With<eMsgResourceDownloadSessionDestroy>(
           [](auto& m) {
             m.dgAddress = "dg-7.invalid:5003";
             m.dgSessionId = 9;
           }), true},
      {"upload session create", With<eMsgResourceUploadSessionCreate>([](auto& m) {
         m.link = "L";
       }), true},
      {"download session create, no link", With<eMsgResourceDownloadSessionCreate>([](auto&) {}),
       false},
  };
}

void RunValidity(const std::vector<eValidityCase>& cases) {
  for (const eValidityCase& c : cases) {
    SCOPED_TRACE(c.what);
    eHeld<eMsg> msg(c.build());
    EXPECT_EQ(msg->IsValid(), c.valid);
    // The rule holds the same for the decoded message.
    eHeld<eMsg> back(sw_test::Decode(msg->GetType(), msg->Encode()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->IsValid(), c.valid);
  }
}

TEST(SwMsgValidity, Lobby) { RunValidity(LobbyCases()); }
TEST(SwMsgValidity, UsersServiceModeAndAuthorization) { RunValidity(UserAndAuthCases()); }
TEST(SwMsgValidity, Resources) { RunValidity(ResourceCases()); }
TEST(SwMsgValidity, DeliveryStatusesAndSessions) { RunValidity(DeliveryAndSessionCases()); }

TEST(SwMsgValidity, AddressTextsBySyntaxAlone) {
  struct eCase {
    std::string text;
    bool valid;
  };
  const eCase cases[] = {
      {"10.0.0.5:5001", true},  {"10.0.0.5", true},        {"255.255.255.255:1", true},
      {"dg.example.com:5003", true}, {"localhost", true},   {"a-b.c", true},
      {"", false},              {":5001", false},          {"10.0.0.256:1", false},
      {"1.2.3.4.5", false},     {"-bad.example", false},   {"bad-.example", false},
      {"two..dots", false},     {"white space", false},    {"under_score.x", false},
      {std::string(64, 'a') + ".example", false},  {std::string(63, 'a') + ".example", true},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsAddressTextValid(c.text), c.valid);
  }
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
