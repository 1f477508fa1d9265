// The loopback Graph stand-in of testing/graph_standin.sh for tests and
// benchmarks: started once per process, stopped when the process ends.
//
//   const graph_test::eStandIn& standin = graph_test::eStandIn::Shared();
//   ZVK_REQUIRE_OR_SKIP(standin.Running(), "graph_standin.sh: " + standin.Error());
//   zvk_testing::SettingScope<std::string> host(xEmailMSGraph::g_graphHost, standin.Host());
//   standin.SetSwitches(R"({"drop": 1})");
//   ... standin.Requests() lists "METHOD PATH TOKEN CLIENT_PORT" of every
//   request; standin.Sent() the JSON bodies of the messages sent; the file
//   "big_size" of standin.Folder() sets the body size of the message "big";
//   standin.Browse(sign_in_address) plays the browser (curl) ...
#pragma once

#include "testing/https_standin.h"

namespace graph_test {

inline constexpr char kStandInVariable[] = "ZVK_GRAPH_STANDIN_SCRIPT";
inline constexpr char kStandInScript[] = "graph_standin.sh";
using eStandIn = zvk_testing::SharedHttpsStandIn<kStandInVariable, kStandInScript>;

}  // namespace graph_test
