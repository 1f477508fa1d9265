// Validity rules of the authorization messages.
#include "sw/internal/sw_msgs_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::eValidityCase;
using sw_test::RunValidity;
using sw_test::Verdict;
using sw_test::With;

// Lists messages for the authorization rules, each with a description and the verdict expected
// from IsValid. With builds a message of the given type and lets the lambda set fields, so
// whatever a case leaves out keeps its initial value. RunValidity then goes through the table.
std::vector<eValidityCase> AuthCases() {
  using xBase::eAuthCheckResult;
  using xBase::eAuthRestoreStartResult;
  return {
      {"auth set without hash", With<eMsgAuthSet>([](auto& m) { m.requestId = 1; }), false},
      {"auth set ack success without key", With<eMsgAuthSetAck>([](auto& m) {
         m.requestId = 1;
         // SUCCESS needs no key here, unlike in the auth check ack, because this rule looks only
         // at requestId and result.
         m.result = xBase::eAuthSetResult::SUCCESS;
       }), true},
      {"auth check ack FAILED, invalid verdict", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::FAILED;
         m.antiBruteForceResult.value = Verdict(xBase::InvalidEnum<xBase::eAntiBruteForceResult>(), 0);
       }), false},
      {"auth check ack FAILED, no key", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         // The verdict keeps its initial FAIL at 0, which is valid, and FAILED is negative, so no
         // key is needed either.
         m.result = eAuthCheckResult::FAILED;
       }), true},
      {"auth check ack temporary, nothing", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         // The same invalid verdict as above does no harm here, since only FAILED has it checked.
         m.result = eAuthCheckResult::SERVICE_TEMPORARY_NOT_VALID;
         m.antiBruteForceResult.value = Verdict(xBase::InvalidEnum<xBase::eAntiBruteForceResult>(), 0);
       }), true},
      {"auth check ack obsolete without key", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         // Its number isn't negative, so it counts with the successes and the missing key makes it
         // invalid.
         m.result = eAuthCheckResult::SUCCESS_USER_AUTH_OBSOLETE;
       }), false},
      {"auth check ack success with key", With<eMsgAuthCheckAck>([](auto& m) {
         m.requestId = 1;
         m.result = eAuthCheckResult::SUCCESS;
         m.serverECPublicKey = "ab";
       }), true},
      {"auth restore start", With<eMsgAuthRestoreStart>([](auto&) {}), true},
      {"restore ack waiting, time 0", With<eMsgAuthRestoreStartAck>([](auto& m) {
         // dateTimeOfAdminPermisionRequest stays at its initial 0, which this result doesn't
         // allow.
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
         // FAIL at 0 is a valid verdict but FAIL_NOT_ALLOWED at 0 is not, and this result has the
         // verdict checked.
         m.antiBruteForceResult.value = Verdict(xBase::eAntiBruteForceResult::FAIL_NOT_ALLOWED, 0);
       }), false},
      {"expiry 0", With<eMsgAuthExpiry>([](auto&) {}), false},
      {"expiry set", With<eMsgAuthExpiry>([](auto& m) { m.expiryDateTime = 1; }), true},
  };
}

TEST(SwMsgValidity, Authorization) { RunValidity(AuthCases()); }

}  // namespace
}  // namespace xTransportClientSW
