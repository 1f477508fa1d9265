// Validity rules of the delivery-status messages.
#include "sw/sw_msgs_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::eValidityCase;
using sw_test::GoodInfo;
using sw_test::RunValidity;
using sw_test::With;

// Lists delivery-status messages with the verdict that IsValid must give for each. The cases start
// from initial values and set just the fields named in the lambda, so a rule is tested by what is
// left out or spoiled. GoodInfo supplies a valid record, which some cases then damage in one
// field.
std::vector<eValidityCase> DeliveryCases() {
  using xBase::eResourceDeliveryStatusesResult;
  return {
      {"statuses ack not found, no records", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
         // A result other than success with an empty record list is a complete answer.
         m.result = eResourceDeliveryStatusesResult::RESOURCE_NOT_FOUND;
       }), true},
      {"statuses ack unnamed result -100", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
         // -100 has no name in the enumeration but differs from the unset value, which is all this
         // rule asks of the result.
         m.result = static_cast<eResourceDeliveryStatusesResult>(-100);
       }), true},
      {"statuses ack unset result", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         // result stays at its unset value, the one value that the rule refuses.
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
             // Items count from 0, so this spoils the second of two records. The first stays
             // valid, and a check that stopped there would miss the fault.
             m.infos.Item(1)->value.deviceInfo.clear();
           }), false},
      {"statuses ack, record with time 0", With<eMsgResourceDeliveryStatusesAck>([](auto& m) {
         m.link = "L";
         m.result = eResourceDeliveryStatusesResult::SUCCESS;
         m.infos.Add()->value = GoodInfo();
         // 0 stands for a missing time, so one untimed record makes the whole answer invalid.
         m.infos.Item(0)->value.dateTime = 0;
       }), false},
      {"statuses ack, record with unnamed status", With<eMsgResourceDeliveryStatusesAck>(
           [](auto& m) {
             m.link = "L";
             m.result = eResourceDeliveryStatusesResult::SUCCESS;
             m.infos.Add()->value = GoodInfo();
             // 4 is no named delivery state. Within a record an unnamed status is refused, in
             // contrast to the unnamed result of the answer itself.
             m.infos.Item(0)->value.status = static_cast<xBase::eResourceDeliveryState>(4);
           }), false},
      {"status update READ, empty location", With<eMsgResourceDeliveryStatusUpdate>([](auto& m) {
         m.updateId = 1;
         m.link = "L";
         m.userLogin = "a@b";
         m.deviceInfo = "d";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         m.dateAndTime = 3;
         // deviceName, deviceDesc and location keep their empty initial texts, and the update is
         // still valid.
         m.status = xBase::eResourceDeliveryState::READ;
       }), true},
      {"status update without login", With<eMsgResourceDeliveryStatusUpdate>([](auto& m) {
         m.updateId = 1;
         m.link = "L";
         m.deviceInfo = "d";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         m.dateAndTime = 3;
         // The same fields as in the valid update above except userLogin, so that alone decides
         // the verdict.
         m.status = xBase::eResourceDeliveryState::READ;
       }), false},
      {"status update, time 0", With<eMsgResourceDeliveryStatusUpdate>([](auto& m) {
         m.updateId = 1;
         m.link = "L";
         m.userLogin = "a@b";
         m.deviceInfo = "d";
         m.appType = xBase::eAppType::MOBILE_ANDROID;
         // dateAndTime is left at its initial 0, while the rule wants a time above it.
         m.status = xBase::eResourceDeliveryState::READ;
       }), false},
      {"status update ack", With<eMsgResourceDeliveryStatusUpdateAck>([](auto& m) {
         // 0 is a real update id; only the initial -1 counts as missing.
         m.updateId = 0;
       }), true},
      {"statuses req without link", With<eMsgResourceDeliveryStatusesReq>([](auto&) {}), false},
  };
}

TEST(SwMsgValidity, DeliveryStatuses) { RunValidity(DeliveryCases()); }

}  // namespace
}  // namespace xTransportClientSW
