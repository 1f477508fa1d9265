// GoogleTest helpers for the main-service message tests (header only):
// tables of validity cases, each a message built from its initial values and
// changed by a setter, with the expected verdict, checked before and after a
// round trip through the bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sw/sw_msgs_test_support.h"

namespace sw_test {

struct eValidityCase {
  const char* what;
  std::function<xTransportClientSW::eMsg*()> build;
  bool valid;
};

// Builds an M of initial values, changed by `set`.
template <class M>
std::function<xTransportClientSW::eMsg*()> With(std::function<void(M&)> set) {
  return [set] {
    M* m = static_cast<M*>(M::Create());
    set(*m);
    return m;
  };
}

inline xBase::eAntiBruteForceResultInfo Verdict(xBase::eAntiBruteForceResult r, uint64_t t) {
  return xBase::eAntiBruteForceResultInfo(r, t);
}

inline void AddStrings(xDer::eASNArrayString& list, std::initializer_list<const char*> items) {
  for (const char* item : items) list.Add()->value = item;
}

inline xTransportClientSW::eDeliveryInfo GoodInfo() {
  xTransportClientSW::eDeliveryInfo info;
  info.addressee = "a@example.com";
  info.deviceInfo = "dev";
  info.appType = xBase::eAppType::DESKTOP_WINDOWS;
  info.dateTime = 1700000000;
  info.status = xBase::eResourceDeliveryState::READ;
  return info;
}

inline void RunValidity(const std::vector<eValidityCase>& cases) {
  for (const eValidityCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto msg = AdoptMsg(c.build());
    EXPECT_EQ(msg->IsValid(), c.valid);
    // The rule holds the same for the decoded message.
    const auto back = AdoptMsg(Decode(msg->GetType(), msg->Encode()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->IsValid(), c.valid);
  }
}

}  // namespace sw_test
