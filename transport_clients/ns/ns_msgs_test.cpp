// The name-server messages: their exact bytes, reading in any order, the
// validity rules, the log texts and the registry.
#include "ns/internal/ns_msgs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ns/ns_peer.h"
#include "testing/hex_text.h"
#include "testing/setting_defaults.h"
#include "zvk_base/set.h"
#include "zvk_base/referenced.h"

namespace xTransportClientNS {
namespace {

using zvk_testing::FromSpacedHex;
using zvk_testing::SpacedHex;
using zvk_testing::SettingDefault;

// Pins the wire format and rules of the name-server messages, so that a change which would break
// existing peers fails here. Messages to be written are built with Make, whose holder takes over
// the reference the new object starts with; bytes to be read go as hex text through Decode, which
// uses the registry as a receiver would. Expected bytes are spelled out rather than produced by
// the code under test, except where a written message is read back. The last tests cover the
// translation to the "1.3" form and the settings' defaults.
template <class M>
eReferencedHolder<M> Make() {
  return eReferencedHolder<M>(AdoptRef(new M));
}

// A new message of the type read from the bytes; null when it does not
// decode.
eReferencedHolder<xDer::eMsg> Decode(int32_t type, const std::string& hex) {
  // MsgCreate hands over one reference; adopting it at once means that each return below releases
  // or passes on the message correctly.
  eReferencedHolder<xDer::eMsg> msg(AdoptRef(MsgCreate(type)));
  if (!msg) return msg;
  const std::string bytes = FromSpacedHex(hex);
  uint32_t consumed = 0;
  // Bytes left over after the message count as a failure too. Validity is not checked here, so a
  // decoded message may still fail IsValid.
  if (msg->ReadFrom(bytes.data(), bytes.size(), &consumed) != xDer::kDone ||
      consumed != bytes.size()) {
    return eReferencedHolder<xDer::eMsg>();
  }
  return msg;
}

TEST(NsMsgs, InfoReqBytesAndLogText) {
  auto req = Make<eMsgInfoReq>();
  req->serviceName = "demo";
  req->appType = xBase::eAppType::DESKTOP_WINDOWS;
  req->appVersion = "1.4.0.0";
  EXPECT_TRUE(req->IsValid());
  EXPECT_EQ(SpacedHex(req->WriteToString()),
            "60 12 80 04 64 65 6d 6f 81 01 01 82 07 31 2e 34 2e 30 2e 30");
  EXPECT_EQ(req->GetLogText(),
            "type/M_INFO_REQ, serviceName/demo, appType/DESKTOP_WINDOWS, appVersion/1.4.0.0");

  // The same three elements in the order 2, 1, 0; the length stays 18.
  auto back = Decode(M_INFO_REQ, "60 12 82 07 31 2e 34 2e 30 2e 30 81 01 01 80 04 64 65 6d 6f");
  ASSERT_TRUE(back);
  auto* read = dynamic_cast<eMsgInfoReq*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->serviceName, "demo");
  EXPECT_EQ(read->appType, xBase::eAppType::DESKTOP_WINDOWS);
  EXPECT_EQ(read->appVersion, "1.4.0.0");
}

TEST(NsMsgs, InfoReqValidity) {
  auto req = Make<eMsgInfoReq>();
  EXPECT_FALSE(req->IsValid());
  // Logging has to work on an unfilled message as well: the unset kind prints as INVALID.
  EXPECT_EQ(req->GetLogText(),
            "type/M_INFO_REQ, serviceName/, appType/INVALID, appVersion/");
  req->serviceName = "demo";
  req->appVersion = "1.0";
  // Name and version are set by now, so only the unnamed kind 6 can cause the refusal.
  req->appType = static_cast<xBase::eAppType>(6);
  EXPECT_FALSE(req->IsValid());
  req->appType = xBase::eAppType::OUTLOOK_ADDIN;
  EXPECT_TRUE(req->IsValid());
}

TEST(NsMsgs, InfoReqAckHasNoFieldOne) {
  auto ack = Make<eMsgInfoReqAck>();
  ack->result = eInfoReqAckResult::SUCCESS;
  ack->locatorAddress = "a:1";
  ack->appVersionRequired = "1";
  ack->appVersionRecommended = "2";
  // After 80 comes 82, the gap of the missing field 1. The length 0e is 14: 3 + 5 + 3 + 3.
  EXPECT_EQ(SpacedHex(ack->WriteToString()),
            "61 0e 80 01 00 82 03 61 3a 31 83 01 31 84 01 32");
  EXPECT_EQ(ack->GetLogText(),
            "type/M_INFO_REQ_ACK, result/SUCCESS, locatorAddress/a:1, appVersionRequired/1, "
            "appVersionRecommended/2");
  // The "1.3" form carries field 1: the current form refuses it.
  auto old = Make<xV1_3::eMsgInfoReqAck>();
  old->result = xV1_3::eInfoReqAckResult::SUCCESS;
  old->serviceState = xV1_3::eInfoReqAckServiceState::OK;
  old->locatorAddress = "a:1";
  old->appVersionRequired = "1";
  old->appVersionRecommended = "2";
  const std::string old_bytes = old->WriteToString();
  // Three bytes longer than the current form (11 is 17) because of 81 01 00, the service state.
  EXPECT_EQ(SpacedHex(old_bytes), "61 11 80 01 00 81 01 00 82 03 61 3a 31 83 01 31 84 01 32");
  EXPECT_EQ(old->GetLogText(),
            "type/M_INFO_REQ_ACK, result/SUCCESS, serviceState/OK, locatorAddress/a:1, "
            "appVersionRequired/1, appVersionRecommended/2");
  // These bytes are well formed and carry the same type id, so field 1 is the one reason for the
  // refusal.
  EXPECT_FALSE(Decode(M_INFO_REQ_ACK, SpacedHex(old_bytes)));
  EXPECT_FALSE(Decode(M_INFO_REQ_ACK, "61 03 85 01 00"));  // above 4
}

TEST(NsMsgs, InfoReqAckValidityTable) {
  // Each row is a result number, whether the three texts are filled in, and the expected validity.
  // -5 and 2 lie just outside the named range of -4 to 1; they come with texts, so that only the
  // number can make them invalid.
  struct eCase {
    int result;
    bool texts;
    bool valid;
  } cases[] = {
      {-4, false, true}, {-3, false, true}, {-2, false, true}, {-1, false, true},
      {0, false, false}, {0, true, true},   {1, false, false}, {1, true, true},
      {2, true, false},  {-5, true, false}, {2147483647, true, false},
  };
  for (const eCase& c : cases) {
    auto ack = Make<eMsgInfoReqAck>();
    // The cast lets the table hold numbers that the enumeration does not name.
    ack->result = static_cast<eInfoReqAckResult>(c.result);
    if (c.texts) {
      ack->locatorAddress = "127.0.0.1:3002";
      ack->appVersionRequired = "1.0.0.0";
      ack->appVersionRecommended = "1.4.0.0";
    }
    EXPECT_EQ(ack->IsValid(), c.valid) << c.result << " " << c.texts;
  }
  auto old = Make<xV1_3::eMsgInfoReqAck>();
  old->result = xV1_3::eInfoReqAckResult::SERVICE_UNAVAILABLE;
  EXPECT_FALSE(old->IsValid());  // the state is not set
  old->serviceState = xV1_3::eInfoReqAckServiceState::NOT_FOUND;
  EXPECT_TRUE(old->IsValid());
  // Negative (-1) in this form, but the texts are still required, and they are empty here.
  old->result = xV1_3::eInfoReqAckResult::UPDATE_REQUIRED;
  EXPECT_FALSE(old->IsValid());
}

TEST(NsMsgs, ServiceIdReqBytesAndRules) {
  auto req = Make<eMsgServiceIdReq>();
  EXPECT_FALSE(req->IsValid());
  req->requestId = 7;
  EXPECT_FALSE(req->IsValid());  // no login
  eStrings logins;
  logins.Add("a@b");
  logins.Add("c@d");
  req->emailLogins.FromStrings(logins);
  EXPECT_TRUE(req->IsValid());
  // The length 13 is 19: 3 bytes for the request id, then a1 0e and 14 bytes of list. Each login
  // is a SEQUENCE (30 05) around its own field 0 (80 03 and three characters), 7 bytes apiece.
  EXPECT_EQ(SpacedHex(req->WriteToString()),
            "62 13 80 01 07 a1 0e 30 05 80 03 61 40 62 30 05 80 03 63 40 64");
  EXPECT_EQ(req->GetLogText(),
            "type/M_SERVICE_ID_REQ, requestId/7, emailLogins/([size/2, limit/4294967295][items: "
            "IT{(value/a@b)}IT{(value/c@d)} ])");
  auto back = Decode(M_SERVICE_ID_REQ, SpacedHex(req->WriteToString()));
  ASSERT_TRUE(back);
  eStrings read;
  dynamic_cast<eMsgServiceIdReq*>(back.get())->emailLogins.ToStrings(read);
  EXPECT_EQ(read, logins);
  // The logins are still in place, so this shows that the id alone is enough to refuse the
  // request.
  req->requestId = -1;
  EXPECT_FALSE(req->IsValid());
}

TEST(NsMsgs, ServiceIdAckItemsInAnyOrder) {
  // One item: emailLogin "a@b", serviceId "s", result SUCCESS (0); written
  // in order 0, 1, 2 and received in order 2, 1, 0.
  auto in_order = Decode(M_SERVICE_ID_REQ_ACK,
                         "63 12 80 01 05 a1 0d 30 0b 80 03 61 40 62 81 01 73 82 01 00");
  // Both levels are turned round: the list comes before the request id, and inside the item the
  // fields run 82, 81, 80. No length changes.
  auto reversed = Decode(M_SERVICE_ID_REQ_ACK,
                         "63 12 a1 0d 30 0b 82 01 00 81 01 73 80 03 61 40 62 80 01 05");
  ASSERT_TRUE(in_order);
  ASSERT_TRUE(reversed);
  // Both messages have to give the same content, so they share one set of checks.
  for (auto* msg : {in_order.get(), reversed.get()}) {
    auto* ack = dynamic_cast<eMsgServiceIdAck*>(msg);
    ASSERT_NE(ack, nullptr);
    EXPECT_TRUE(ack->IsValid());
    EXPECT_EQ(ack->requestId, 5);
    xBase::eServiceIdResolveResults results;
    ack->clientServiceIds.Decode(results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->emailLogin, "a@b");
    EXPECT_EQ(results[0]->serviceId, "s");
    EXPECT_EQ(results[0]->result, xBase::eServiceIdResult::SUCCESS);
  }
  // An item field that the record lacks fails the whole message.
  EXPECT_FALSE(Decode(M_SERVICE_ID_REQ_ACK, "63 0a 80 01 05 a1 05 30 03 83 01 00"));
}

TEST(NsMsgs, ServiceIdAckValidity) {
  auto ack = Make<eMsgServiceIdAck>();
  ack->requestId = 3;
  EXPECT_TRUE(ack->IsValid());  // an empty list is valid
  EXPECT_EQ(ack->GetLogText(),
            "type/M_SERVICE_ID_REQ_ACK, requestId/3, clientServiceIds/[size/0, "
            "limit/4294967295][items:  ]");
  xBase::eServiceIdResolveResults results;
  // A login that was not found may have an empty service id.
  results.Add(new xBase::eServiceIdResolveResult("x@y", "", xBase::eServiceIdResult::SERVICE_NOT_FOUND));
  ack->clientServiceIds.Encode(results);
  EXPECT_TRUE(ack->IsValid());
  xBase::eServiceIdResolveResults bad;
  // The same empty service id with SUCCESS is refused, and one bad item makes the whole answer
  // invalid.
  bad.Add(new xBase::eServiceIdResolveResult("x@y", "", xBase::eServiceIdResult::SUCCESS));
  ack->clientServiceIds.Encode(bad);
  EXPECT_FALSE(ack->IsValid());
  // An empty list is valid, as shown above, so only the id -1 can fail the next check.
  ack->clientServiceIds.Clear();
  ack->requestId = -1;
  EXPECT_FALSE(ack->IsValid());
}

TEST(NsMsgs, RegistryAndNames) {
  const char* names[] = {"M_INFO_REQ", "M_INFO_REQ_ACK", "M_SERVICE_ID_REQ",
                         "M_SERVICE_ID_REQ_ACK"};
  for (int32_t type = 0; type < 4; ++type) {
    eReferencedHolder<xDer::eMsg> msg(AdoptRef(MsgCreate(type)));
    ASSERT_TRUE(msg) << type;
    EXPECT_EQ(msg->GetType(), type);
    EXPECT_STREQ(msg->GetName(), names[type]);
  }
  // Two classes carry type 1 and return the same name, so the name check above cannot tell which
  // one was made; the cast can. The temporary holder releases the message when the statement ends.
  EXPECT_NE(dynamic_cast<eMsgInfoReqAck*>(eReferencedHolder<xDer::eMsg>(AdoptRef(MsgCreate(1))).get()),
            nullptr);
  // 4 is the first number after the last type; -1 is turned away before the lookup.
  EXPECT_EQ(MsgCreate(4), nullptr);
  EXPECT_EQ(MsgCreate(-1), nullptr);
  EXPECT_STREQ(xBase::EnumName(eInfoReqAckResult::SERVICE_OBSOLETE), "SERVICE_OBSOLETE");
  // A number without a name gives a fixed text rather than null, so it can be printed directly.
  EXPECT_STREQ(xBase::EnumName(static_cast<eInfoReqAckResult>(7)), "UNKNOWN_ENUM_ITEM");
  EXPECT_STREQ(xBase::EnumName(xV1_3::eInfoReqAckServiceState::WAIT_REGISTRATION),
               "WAIT_REGISTRATION");
}

TEST(NsMsgs, OlderFormTranslationAndChoice) {
  using R = eInfoReqAckResult;
  using R13 = xV1_3::eInfoReqAckResult;
  EXPECT_EQ(ToV1_3Result(R::SUCCESS), R13::SUCCESS);
  // Translation goes by meaning, not by number: 1 becomes -1.
  EXPECT_EQ(ToV1_3Result(R::UPDATE_REQUIRED), R13::UPDATE_REQUIRED);
  // The older form has no separate results for blocked (-3) and obsolete (-4); both become
  // SERVICE_UNAVAILABLE (-2), and the service state tells more.
  EXPECT_EQ(ToV1_3Result(R::SERVICE_BLOCKED), R13::SERVICE_UNAVAILABLE);
  EXPECT_EQ(ToV1_3Result(R::SERVICE_OBSOLETE), R13::SERVICE_UNAVAILABLE);
  using S = xBase::eServiceState;
  using S13 = xV1_3::eInfoReqAckServiceState;
  EXPECT_EQ(ToV1_3ServiceState(S::OK), S13::OK);
  EXPECT_EQ(ToV1_3ServiceState(S::READ_ONLY), S13::READ_ONLY);
  EXPECT_EQ(ToV1_3ServiceState(S::BLOCKED), S13::BLOCKED);
  // The older form has no obsolete state, so such a service is reported as blocked.
  EXPECT_EQ(ToV1_3ServiceState(S::OBSOLETE), S13::BLOCKED);
  // A state without a name becomes NOT_FOUND instead of being passed on as a number.
  EXPECT_EQ(ToV1_3ServiceState(static_cast<S>(9)), S13::NOT_FOUND);
  EXPECT_TRUE(IsV1_3Client("1.3.7.1"));
  EXPECT_TRUE(IsV1_3Client("1.3.0.0"));
  EXPECT_FALSE(IsV1_3Client("1.4.0.0"));
  // This version also begins with the characters "1.3", so the second component has to be compared
  // as a whole.
  EXPECT_FALSE(IsV1_3Client("1.30.0.0"));
  EXPECT_FALSE(IsV1_3Client(""));
}

TEST(NsSettings, KeysTypesAndDefaults) {
  // Each row is a key, true for a float setting or false for an int one, and the default. The keys
  // are the names by which ".set" files override values, so renaming one would leave existing
  // files without effect. The last four, which belong to the client, have an extra "client_" in
  // the key.
  const SettingDefault defaults[] = {
      {"transport_client_ns_transportPingPeriod", true, 15.0f},
      {"transport_client_ns_transportClientThreadBouncePeriod", true, 100.0f},
      {"transport_client_ns_transportClientThreadMaxSize", false, 50},
      {"transport_client_ns_transportClientThreadSleepPeriod", false, 20},
      {"transport_client_ns_transportClientThreadsLoadToStartNew", true, 0.8f},
      {"transport_client_ns_transportClientThreadsMaxCount", false, 20},
      {"transport_client_ns_client_transportNSReconnectPeriod", true, 15.0f},
      {"transport_client_ns_client_transportNSThreadBouncePeriod", true, 100.0f},
      {"transport_client_ns_client_transportNSThreadSleepPeriod", false, 20},
      {"transport_client_ns_client_transportNSAnswerTimeout", true, 30.0f},
  };
  // The answer timeout is this client's own.
  zvk_testing::ExpectSettingDefaults(std::begin(defaults), std::end(defaults));
}

}  // namespace
}  // namespace xTransportClientNS
