// Validity rules of the user and service-mode messages.
#include "sw/internal/sw_msgs_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::eValidityCase;
using sw_test::RunValidity;
using sw_test::With;

std::vector<eValidityCase> UserCases() {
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
  };
}

TEST(SwMsgValidity, UsersAndServiceMode) { RunValidity(UserCases()); }

}  // namespace
}  // namespace xTransportClientSW
