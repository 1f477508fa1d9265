// The loopback Gmail stand-in of testing/gmail_standin.sh for tests and
// benchmarks: started once per process, stopped when the process ends.
//
//   const gsuite_test::eStandIn& standin = gsuite_test::eStandIn::Shared();
//   ZVK_REQUIRE_OR_SKIP(standin.Running(), "gmail_standin.sh: " + standin.Error());
//   zvk_testing::SettingScope<std::string> host(xEmailGSuite::g_apiHost, standin.Host());
//   standin.SetSwitches(R"({"drop": 1})");
//   ... standin.Requests() lists "METHOD PATH TOKEN CLIENT_PORT" of every
//   request; standin.Sent() the "raw" texts of the messages sent;
//   standin.Browse(sign_in_address) plays the browser (curl) ...
#pragma once

#include "testing/https_standin.h"

namespace gsuite_test {

inline constexpr char kStandInVariable[] = "ZVK_GMAIL_STANDIN_SCRIPT";
inline constexpr char kStandInScript[] = "gmail_standin.sh";
using eStandIn = zvk_testing::SharedHttpsStandIn<kStandInVariable, kStandInScript>;

}  // namespace gsuite_test
