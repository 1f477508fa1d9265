// Mail transfer time-outs for tests that wait on whole exchanges with the
// loopback mail servers. The product's own (20 s per transfer, 15 s to
// connect and at low speed) would end a log-in or a send that is only slow
// on a loaded machine before the test's wait does, and the test would then
// see another kind of failure than the one it checks.
//
//   class SomeTest : public ::testing::Test { ...  zvk_testing::eLongMailTimeouts mail_timeouts_; };
#pragma once

#include "testing/setting_scope.h"
#include "zvk_email_simple/mail_transport.h"

namespace zvk_testing {

struct eLongMailTimeouts {
  SettingScope<int> transfer{xEmailSimple::g_transportTimeout, 120};
  SettingScope<int> connect{xEmailSimple::g_transportConnectTimeout, 120};
  SettingScope<int> low_speed{xEmailSimple::g_transportLowSpeedTime, 120};
};

}  // namespace zvk_testing
