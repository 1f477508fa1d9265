// Validity rules of the data-gateway session messages, and the syntax check
// of their addresses.
#include "sw/internal/sw_msgs_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sw/internal/sw_msgs_gtest_support.h"

namespace xTransportClientSW {
namespace {

using sw_test::eValidityCase;
using sw_test::RunValidity;
using sw_test::With;

std::vector<eValidityCase> SessionCases() {
  using xBase::eResourceUploadSessionCreateResult;
  return {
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

TEST(SwMsgValidity, Sessions) { RunValidity(SessionCases()); }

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
      {"two..dots", false},     {"white space", false},    {"under_score.x", true},
      {std::string(64, 'a') + ".example", false},  {std::string(63, 'a') + ".example", true},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsAddressTextValid(c.text), c.valid);
  }
}

}  // namespace
}  // namespace xTransportClientSW
