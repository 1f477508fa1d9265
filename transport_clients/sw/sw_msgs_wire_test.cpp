// Every main-service message type against its known bytes. The expected
// bytes are put together here, field by field, from the documented field
// lists (field number, kind, order) with a small TLV builder of this test,
// not by the message encoder; each field gets a value of its own, so that a
// field written under another number, or two fields swapped, shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs.h"
#include "sw/internal/sw_msgs_gtest_support.h"
#include "testing/hex_text.h"

namespace xTransportClientSW {
namespace {

using sw_test::AddStrings;

// ---- the TLV builder ------------------------------------------------------------

std::string Length(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string bytes;
  for (size_t rest = n; rest != 0; rest >>= 8) bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

// A CONTEXT field TLV (field numbers below 31 take the one-byte tag form).
std::string Field(int number, bool constructed, const std::string& content) {
  const int tag = 0x80 | (constructed ? 0x20 : 0) | number;
  return std::string(1, static_cast<char>(tag)) + Length(content.size()) + content;
}

// int32: 1 byte for 0..127, 2 up to 32767, 3 up to 8388607, otherwise 4
// (also for every negative value), big-endian two's complement.
std::string I32(int number, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  const int size = value < 0 ? 4 : value < 0x80 ? 1 : value < 0x8000 ? 2 : value < 0x800000 ? 3 : 4;
  std::string bytes;
  for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
  return Field(number, false, bytes);
}

// Unsigned, big-endian, fewest bytes (at least one): times and sizes.
std::string U64(int number, uint64_t value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  return Field(number, false, bytes);
}

std::string Bool(int number, bool value) { return Field(number, false, std::string(1, value ? '\xFF' : '\x00')); }

std::string Str(int number, const std::string& value) { return Field(number, false, value); }

// A string array: SEQUENCE items holding the string as field 0.
std::string Strings(int number, const std::vector<std::string>& items) {
  std::string content;
  for (const std::string& item : items) content += "\x30" + Length(item.size() + 2) + Str(0, item);
  return Field(number, true, content);
}

// An addressee array: SEQUENCE items of e-mail (field 0) and restrictions
// (field 1).
std::string Addressees(int number, const std::vector<std::pair<std::string, int32_t>>& items) {
  std::string content;
  for (const auto& item : items) {
    const std::string record = Str(0, item.first) + I32(1, item.second);
    content += "\x30" + Length(record.size()) + record;
  }
  return Field(number, true, content);
}

// The anti-brute-force record: result (field 0) and next try time (field 1).
std::string Verdict(int number, int32_t result, uint64_t next_try) {
  return Field(number, true, I32(0, result) + U64(1, next_try));
}

// The message: APPLICATION, constructed, tag = type id (high tag form from 31).
std::string Message(int32_t type, const std::string& fields) {
  std::string tag;
  if (type < 31) {
    tag = std::string(1, static_cast<char>(0x60 | type));
  } else {
    std::string groups;
    for (uint32_t rest = static_cast<uint32_t>(type); rest != 0; rest >>= 7) {
      groups.insert(groups.begin(), static_cast<char>((rest & 0x7F) | (groups.empty() ? 0 : 0x80)));
    }
    tag = "\x7F" + groups;
  }
  return tag + Length(fields.size()) + fields;
}

// ---- the table ------------------------------------------------------------------

struct eWireCase {
  int32_t type;
  std::function<eMsg*()> build;
  std::string bytes;
};

template <class M>
std::function<eMsg*()> Build(std::function<void(M&)> set) {
  return [set] {
    M* m = static_cast<M*>(M::Create());
    set(*m);
    return m;
  };
}

template <class E>
E As(int32_t value) {
  return static_cast<E>(value);
}

// The destroy messages of both session kinds and both directions share
// their two fields.
template <class M>
eWireCase SessionDestroy(int32_t type) {
  return {type, Build<M>([](M& m) {
            m.dgAddress = "10.0.0.9:7000";
            m.dgSessionId = 300;
          }),
          Message(type, Str(0, "10.0.0.9:7000") + I32(1, 300))};
}

std::vector<eWireCase> AllCases() {
  const std::string key = "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n";
  return {
      {M_VERSION_CHECK, Build<eMsgVersionCheck>([](eMsgVersionCheck& m) {
         m.appType = xBase::eAppType::MOBILE_IOS;
         m.appVersion = "2.4.1";
       }),
       Message(0, I32(0, 3) + Str(1, "2.4.1"))},
      {M_VERSION_CHECK_ACK, Build<eMsgVersionCheckAck>([](eMsgVersionCheckAck& m) {
         m.isAllowed = true;
         m.appVersionRequired = "2.0";
         m.appVersionRecommended = "2.5";
       }),
       Message(1, Bool(0, true) + Str(1, "2.0") + Str(2, "2.5"))},
      {M_CONNECT, Build<eMsgConnect>([key](eMsgConnect& m) {
         m.serviceName = "svc";
         m.swSlotId = 200;
         m.clientRSAPublicKey = key;
         m.localIp = "192.168.1.2";
         m.deviceName = "laptop";
         m.osVersion = "linux_debian_12";
       }),
       Message(2, Str(0, "svc") + I32(1, 200) + Str(2, key) + Str(3, "192.168.1.2") + Str(4, "laptop") +
                      Str(5, "linux_debian_12"))},
      {M_CONNECT_ACK, Build<eMsgConnectAck>([key](eMsgConnectAck& m) {
         m.result = As<xBase::eConnectResult>(-2);
         m.serverRSAPublicKey = key;
       }),
       Message(3, I32(0, -2) + Str(1, key))},
      {M_REGISTER, Build<eMsgRegister>([](eMsgRegister& m) {
         m.loginEmail = "0a1b";
         m.appType = xBase::eAppType::DESKTOP_WINDOWS;
         m.deviceInfo = "2c3d";
         m.deviceDesc = "4e5f";
       }),
       Message(100, Str(0, "0a1b") + I32(1, 1) + Str(2, "2c3d") + Str(3, "4e5f"))},
      {M_REGISTER_ACK, Build<eMsgRegisterAck>([](eMsgRegisterAck& m) {
         m.result = As<xBase::eRegisterResult>(-7);
         m.userPhoneNumberMasked = "beef";
         m.isUserAlreadyRegistered = true;
         m.isUserExternal = false;
         AddStrings(m.supportedPhoneNumberCountries, {"DE", "US"});
       }),
       Message(101, I32(0, -7) + Str(1, "beef") + Bool(2, true) + Bool(3, false) + Strings(4, {"DE", "US"}))},
      {M_APPROVE_CODE, Build<eMsgApproveCode>([](eMsgApproveCode& m) { m.approveCodeHash = "c0de"; }),
       Message(102, Str(0, "c0de"))},
      {M_APPROVE_CODE_ACK, Build<eMsgApproveCodeAck>([](eMsgApproveCodeAck& m) {
         m.antiBruteForceResult.value.result = As<xBase::eAntiBruteForceResult>(-1);
         m.antiBruteForceResult.value.nextTryAvailableDT = 1700000000;
       }),
       Message(103, Verdict(0, -1, 1700000000))},
      {M_LOGIN, Build<eMsgLogin>([](eMsgLogin& m) {
         m.loginEmail = "aa";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         m.deviceInfo = "bb";
         m.deviceDesc = "cc";
       }),
       Message(200, Str(0, "aa") + I32(1, 4) + Str(2, "bb") + Str(3, "cc"))},
      {M_LOGIN_ACK, Build<eMsgLoginAck>([](eMsgLoginAck& m) {
         m.result = As<xBase::eLoginResult>(-3);
         m.isUserExternal = true;
         AddStrings(m.supportedPhoneNumberCountries, {"FR"});
       }),
       Message(201, I32(0, -3) + Bool(1, true) + Strings(2, {"FR"}))},
      {M_SERVICE_MODE, Build<eMsgServiceMode>([](eMsgServiceMode& m) {
         m.isReadOnlyMode = true;
         m.readOnlyModeReason = As<xBase::eServiceReadOnlyModeReason>(1);
       }),
       Message(300, Bool(0, true) + I32(1, 1))},
      {M_AUTH_SET, Build<eMsgAuthSet>([](eMsgAuthSet& m) {
         m.requestId = 11;
         m.authHash = "ab12";
       }),
       Message(400, I32(0, 11) + Str(1, "ab12"))},
      {M_AUTH_SET_ACK, Build<eMsgAuthSetAck>([](eMsgAuthSetAck& m) {
         m.requestId = 12;
         m.result = As<xBase::eAuthSetResult>(-4);
         m.serverECPublicKey = "ec01";
       }),
       Message(401, I32(0, 12) + I32(1, -4) + Str(2, "ec01"))},
      {M_AUTH_CHECK, Build<eMsgAuthCheck>([](eMsgAuthCheck& m) {
         m.requestId = 13;
         m.authHash = "cd34";
       }),
       Message(402, I32(0, 13) + Str(1, "cd34"))},
      {M_AUTH_CHECK_ACK, Build<eMsgAuthCheckAck>([](eMsgAuthCheckAck& m) {
         m.requestId = 14;
         m.result = As<xBase::eAuthCheckResult>(-5);
         m.antiBruteForceResult.value.result = As<xBase::eAntiBruteForceResult>(-2);
         m.antiBruteForceResult.value.nextTryAvailableDT = 5000;
         m.serverECPublicKey = "ec02";
       }),
       Message(403, I32(0, 14) + I32(1, -5) + Verdict(2, -2, 5000) + Str(3, "ec02"))},
      {M_AUTH_RESTORE_START, Build<eMsgAuthRestoreStart>([](eMsgAuthRestoreStart&) {}), Message(404, "")},
      {M_AUTH_RESTORE_START_ACK, Build<eMsgAuthRestoreStartAck>([](eMsgAuthRestoreStartAck& m) {
         m.result = As<xBase::eAuthRestoreStartResult>(-6);
         m.antiBruteForceResult.value.result = As<xBase::eAntiBruteForceResult>(0);
         m.antiBruteForceResult.value.nextTryAvailableDT = 77;
         m.dateTimeOfAdminPermisionRequest = 1600000000;
         m.userPhoneNumberMasked = "ff00";
       }),
       Message(405, I32(0, -6) + Verdict(1, 0, 77) + U64(2, 1600000000) + Str(3, "ff00"))},
      {M_AUTH_CHANGE_EXPIRY, Build<eMsgAuthExpiry>([](eMsgAuthExpiry& m) { m.expiryDateTime = 4102444800ull; }),
       Message(408, U64(0, 4102444800ull))},
      {M_USER_CHECK, Build<eMsgUserCheck>([](eMsgUserCheck& m) {
         m.requestId = 21;
         m.userLogin = "u@example.com";
       }),
       Message(500, I32(0, 21) + Str(1, "u@example.com"))},
      {M_USER_CHECK_ACK, Build<eMsgUserCheckAck>([](eMsgUserCheckAck& m) {
         m.requestId = 22;
         m.result = As<xBase::eUserCheckResult>(-1);
       }),
       Message(501, I32(0, 22) + I32(1, -1))},
      {M_USER_PHONE_NUMBER_SET, Build<eMsgUserPhoneNumberSet>([](eMsgUserPhoneNumberSet& m) {
         m.requestId = 23;
         m.userLogin = "v@example.com";
         m.phoneNumber = "+4930123";
       }),
       Message(502, I32(0, 23) + Str(1, "v@example.com") + Str(2, "+4930123"))},
      {M_USER_PHONE_NUMBER_SET_ACK, Build<eMsgUserPhoneNumberSetAck>([](eMsgUserPhoneNumberSetAck& m) {
         m.requestId = 24;
         m.result = As<xBase::eUserPhoneNumberSetResult>(-2);
       }),
       Message(503, I32(0, 24) + I32(1, -2))},
      {M_RESOURCE_CREATE, Build<eMsgResourceCreate>([](eMsgResourceCreate& m) {
         m.requestId = 31;
         m.payloadSize = 70000;
         m.addressees.FromAddressees({xBase::eAddressee("a@x", 1), xBase::eAddressee("b@x", 6)});
       }),
       Message(600, I32(0, 31) + U64(1, 70000) + Addressees(2, {{"a@x", 1}, {"b@x", 6}}))},
      {M_RESOURCE_CREATE_ACK, Build<eMsgResourceCreateAck>([](eMsgResourceCreateAck& m) {
         m.requestId = 32;
         m.result = As<xBase::eResourceCreateResult>(0);
         m.link = "lnk1";
         m.resourceServerKeyPart = "9a9b";
         m.createDateTime = 1700000001;
       }),
       Message(601, I32(0, 32) + I32(1, 0) + Str(2, "lnk1") + Str(3, "9a9b") + U64(4, 1700000001))},
      {M_RESOURCE_CHECK_REQ, Build<eMsgResourceCheckReq>([](eMsgResourceCheckReq& m) {
         m.requestId = 33;
         m.emailSenderLogin = "s@x";
         m.link = "lnk2";
       }),
       Message(602, I32(0, 33) + Str(1, "s@x") + Str(2, "lnk2"))},
      {M_RESOURCE_CHECK_ACK, Build<eMsgResourceCheckAck>([](eMsgResourceCheckAck& m) {
         m.requestId = 34;
         m.link = "lnk3";
         m.result = As<xBase::eResourceCheckResult>(-3);
         m.isRecalled = true;
         m.recallDelayedDateTime = 1000;
         m.recalledDateTime = 2000;
         m.resourceServerKeyPart = "7c7d";
         m.createDateTime = 3000;
         m.restrictions = 5;
         m.emailSenderLogin = "t@x";
         AddStrings(m.addressees, {"p@x", "q@x"});
       }),
       Message(603, I32(0, 34) + Str(1, "lnk3") + I32(2, -3) + Bool(3, true) + U64(4, 1000) + U64(5, 2000) +
                        Str(6, "7c7d") + U64(7, 3000) + I32(8, 5) + Str(9, "t@x") + Strings(10, {"p@x", "q@x"}))},
      {M_RESOURCE_RECALL, Build<eMsgResourceRecall>([](eMsgResourceRecall& m) {
         m.link = "lnk4";
         m.recallDelayedDateTime = 1234567;
       }),
       Message(604, Str(0, "lnk4") + U64(1, 1234567))},
      {M_RESOURCE_RECALL_ACK, Build<eMsgResourceRecallAck>([](eMsgResourceRecallAck& m) {
         m.link = "lnk5";
         m.result = As<xBase::eResourceRecallResult>(-1);
         m.recalledDT = 99;
       }),
       Message(605, Str(0, "lnk5") + I32(1, -1) + U64(2, 99))},
      {M_RESOURCE_RECALL_NOTIFICATION, Build<eMsgResourceRecallNotification>([](eMsgResourceRecallNotification& m) {
         m.requestId = 35;
         m.link = "lnk6";
         m.dateAndTime = 4000;
       }),
       Message(606, I32(0, 35) + Str(1, "lnk6") + U64(2, 4000))},
      {M_RESOURCE_RECALL_NOTIFICATION_ACK,
       Build<eMsgResourceRecallNotificationAck>([](eMsgResourceRecallNotificationAck& m) { m.requestId = 36; }),
       Message(607, I32(0, 36))},
      {M_RESOURCE_DESTROY, Build<eMsgResourceDestroy>([](eMsgResourceDestroy& m) {
         m.requestId = 37;
         m.link = "lnk7";
         m.dateAndTime = 5000;
       }),
       Message(608, I32(0, 37) + Str(1, "lnk7") + U64(2, 5000))},
      {M_RESOURCE_DESTROY_ACK, Build<eMsgResourceDestroyAck>([](eMsgResourceDestroyAck& m) { m.requestId = 38; }),
       Message(609, I32(0, 38))},
      {M_RESOURCE_DELIVERY_STATUS_UPDATE,
       Build<eMsgResourceDeliveryStatusUpdate>([](eMsgResourceDeliveryStatusUpdate& m) {
         m.updateId = 39;
         m.link = "lnk8";
         m.userLogin = "w@x";
         m.deviceInfo = "di";
         m.deviceName = "dn";
         m.deviceDesc = "dd";
         m.appType = xBase::eAppType::DESKTOP_MACOSX;
         m.location = "Berlin";
         m.dateAndTime = 6000;
         m.status = As<xBase::eResourceDeliveryState>(3);
       }),
       Message(610, I32(0, 39) + Str(1, "lnk8") + Str(2, "w@x") + Str(3, "di") + Str(4, "dn") + Str(5, "dd") +
                        I32(6, 2) + Str(7, "Berlin") + U64(8, 6000) + I32(9, 3))},
      {M_RESOURCE_DELIVERY_STATUS_UPDATE_ACK,
       Build<eMsgResourceDeliveryStatusUpdateAck>([](eMsgResourceDeliveryStatusUpdateAck& m) { m.updateId = 40; }),
       Message(611, I32(0, 40))},
      {M_RESOURCE_DELIVERY_STATUSES_REQ,
       Build<eMsgResourceDeliveryStatusesReq>([](eMsgResourceDeliveryStatusesReq& m) { m.link = "lnk9"; }),
       Message(612, Str(0, "lnk9"))},
      {M_RESOURCE_DELIVERY_STATUSES_ACK,
       Build<eMsgResourceDeliveryStatusesAck>([](eMsgResourceDeliveryStatusesAck& m) {
         m.link = "lnk10";
         m.result = As<xBase::eResourceDeliveryStatusesResult>(-2);
       }),
       Message(613, Str(0, "lnk10") + I32(1, -2) + Field(2, true, ""))},
      {M_RESOURCE_STATUS_UPDATE, Build<eMsgResourceStatusUpdate>([](eMsgResourceStatusUpdate& m) { m.dgSessionId = 41; }),
       Message(614, I32(0, 41))},
      {M_RESOURCE_SET_READ, Build<eMsgResourceSetRead>([](eMsgResourceSetRead& m) { m.link = "lnk11"; }),
       Message(615, Str(0, "lnk11"))},
      {M_RESOURCE_SET_READ_ACK, Build<eMsgResourceSetReadAck>([](eMsgResourceSetReadAck& m) {
         m.link = "lnk12";
         m.result = As<xBase::eResourceSetReadResult>(-1);
       }),
       Message(616, Str(0, "lnk12") + I32(1, -1))},
      {M_RESOURCE_UPLOAD_SESSION_CREATE,
       Build<eMsgResourceUploadSessionCreate>([](eMsgResourceUploadSessionCreate& m) { m.link = "lnk13"; }),
       Message(617, Str(0, "lnk13"))},
      {M_RESOURCE_UPLOAD_SESSION_CREATE_ACK,
       Build<eMsgResourceUploadSessionCreateAck>([](eMsgResourceUploadSessionCreateAck& m) {
         m.link = "lnk14";
         m.result = As<xBase::eResourceUploadSessionCreateResult>(0);
         m.dgAddress = "10.0.0.1:443";
         m.dgSessionId = 42000;
         m.dgSessionKey = "5e5f";
       }),
       Message(618, Str(0, "lnk14") + I32(1, 0) + Str(2, "10.0.0.1:443") + I32(3, 42000) + Str(4, "5e5f"))},
      SessionDestroy<eMsgResourceUploadSessionDestroy>(M_RESOURCE_UPLOAD_SESSION_DESTROY),
      SessionDestroy<eMsgResourceUploadSessionDestroyAck>(M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK),
      {M_RESOURCE_DOWNLOAD_SESSION_CREATE,
       Build<eMsgResourceDownloadSessionCreate>([](eMsgResourceDownloadSessionCreate& m) { m.link = "lnk15"; }),
       Message(621, Str(0, "lnk15"))},
      {M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK,
       Build<eMsgResourceDownloadSessionCreateAck>([](eMsgResourceDownloadSessionCreateAck& m) {
         m.link = "lnk16";
         m.result = As<xBase::eResourceDownloadSessionCreateResult>(-4);
         m.dgAddress = "10.0.0.2:443";
         m.dgSessionId = 9000000;
         m.dgSessionKey = "6e6f";
         m.resourceSize = 4294967295u;
       }),
       Message(622, Str(0, "lnk16") + I32(1, -4) + Str(2, "10.0.0.2:443") + I32(3, 9000000) + Str(4, "6e6f") +
                        U64(5, 4294967295u))},
      SessionDestroy<eMsgResourceDownloadSessionDestroy>(M_RESOURCE_DOWNLOAD_SESSION_DESTROY),
      SessionDestroy<eMsgResourceDownloadSessionDestroyAck>(M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK),
      {M_RESOURCES_CREATE_ALIASES, Build<eMsgResourcesCreateAliases>([](eMsgResourcesCreateAliases& m) {
         m.requestId = 43;
         m.emailSenderLogin = "z@x";
         AddStrings(m.links, {"l1", "l2"});
         m.addressees.FromAddressees({xBase::eAddressee("r@x", 7)});
       }),
       Message(625, I32(0, 43) + Str(1, "z@x") + Strings(2, {"l1", "l2"}) + Addressees(3, {{"r@x", 7}}))},
      {M_RESOURCES_CREATE_ALIASES_ACK, Build<eMsgResourcesCreateAliasesAck>([](eMsgResourcesCreateAliasesAck& m) {
         m.requestId = 44;
         m.result = As<xBase::eResourcesCreateAliasesResult>(-1);
         AddStrings(m.aliases, {"al1"});
       }),
       Message(626, I32(0, 44) + I32(1, -1) + Strings(2, {"al1"}))},
  };
}

TEST(SwMsgWire, EveryMessageTypeEncodesToItsKnownBytesAndDecodesBack) {
  const std::vector<eWireCase> cases = AllCases();
  std::set<int32_t> types;
  for (const eWireCase& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_TRUE(types.insert(c.type).second) << "listed twice";
    eReferencedHolder<eMsg> msg = AdoptRef(c.build());
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetType(), c.type);
    EXPECT_EQ(zvk_testing::SpacedHexUpper(msg->Encode()), zvk_testing::SpacedHexUpper(c.bytes)) << msg->GetName();
    eReferencedHolder<eMsg> back = AdoptRef(sw_test::Decode(c.type, c.bytes));
    ASSERT_NE(back, nullptr) << msg->GetName();
    EXPECT_EQ(sw_test::Dump(*back), sw_test::Dump(*msg)) << msg->GetName();
    EXPECT_EQ(zvk_testing::SpacedHexUpper(back->Encode()), zvk_testing::SpacedHexUpper(c.bytes)) << msg->GetName();
  }
  // All 49 types of the protocol, and each is one the registry creates.
  EXPECT_EQ(types.size(), 49u);
  for (int32_t type : types) {
    EXPECT_NE(AdoptRef(MsgCreate(type)), nullptr) << type;
  }
}

}  // namespace
}  // namespace xTransportClientSW
