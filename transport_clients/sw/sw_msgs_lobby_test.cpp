// Validity rules of the connection and lobby messages.
#include "sw/sw_msgs_lobby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::AddStrings;
using sw_test::eValidityCase;
using sw_test::RunValidity;
using sw_test::Verdict;
using sw_test::With;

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

TEST(SwMsgValidity, Lobby) { RunValidity(LobbyCases()); }

}  // namespace
}  // namespace xTransportClientSW
