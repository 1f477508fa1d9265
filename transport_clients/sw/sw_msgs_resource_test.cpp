// Validity rules of the resource messages.
#include "sw/internal/sw_msgs_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::AddStrings;
using sw_test::eValidityCase;
using sw_test::RunValidity;
using sw_test::With;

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

TEST(SwMsgValidity, Resources) { RunValidity(ResourceCases()); }

}  // namespace
}  // namespace xTransportClientSW
