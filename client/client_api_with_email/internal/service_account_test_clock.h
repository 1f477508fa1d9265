// A clock for the service-account tests that moves only when told: a
// nanosecond counter and the wall clock advance together.
//
//   auto clock = std::make_shared<service_account_test::eManualClock>();
//   host->SetClock(clock);  ...  clock->Advance(300);
#pragma once

#include <cstdint>

#include "client_api_with_email/internal/service_account_host.h"

namespace xClientWithEmail {
namespace service_account_test {

class eManualClock : public iRDClock {
 public:
  int64_t Counter() const override { return counter_; }
  int64_t Frequency() const override { return 1000000000; }
  int64_t UnixSeconds() const override { return wall_; }
  void Advance(int64_t seconds) {
    counter_ += seconds * 1000000000;
    wall_ += seconds;
  }

 private:
  int64_t counter_ = 5000000000;
  int64_t wall_ = 1800000000;
};

}  // namespace service_account_test
}  // namespace xClientWithEmail
