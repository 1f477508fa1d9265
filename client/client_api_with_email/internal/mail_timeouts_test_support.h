// Mail transfer time-outs for tests that wait on whole exchanges with the
// loopback mail servers. The product's own (20 s per transfer, 15 s to
// connect and at low speed) would end a log-in or a send that is only slow
// on a loaded machine before the test's wait does, and the test would then
// see another kind of failure than the one it checks.
//
//   class SomeTest : public ::testing::Test { ...  eLongMailTimeouts mail_timeouts_; };
#pragma once

#include "testing/setting_scope.h"
#include "zvk_email_simple/mail_transport.h"

namespace xClientWithEmail {

struct eLongMailTimeouts {
  zvk_testing::SettingScope<int> transfer{xEmailSimple::g_transportTimeout, 120};
  zvk_testing::SettingScope<int> connect{xEmailSimple::g_transportConnectTimeout, 120};
  zvk_testing::SettingScope<int> low_speed{xEmailSimple::g_transportLowSpeedTime, 120};
};

}  // namespace xClientWithEmail
