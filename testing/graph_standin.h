// The loopback Graph stand-in of testing/graph_standin.sh for tests and
// benchmarks: started once per process, stopped when the process ends.
//
//   const graph_test::eStandIn& standin = graph_test::eStandIn::Shared();
//   ZVK_REQUIRE_OR_SKIP(standin.Running(), "graph_standin.sh: " + standin.Error());
//   zvk_testing::SettingScope<std::string> host(xEmailMSGraph::g_graphHost, standin.Host());
//   standin.SetSwitches(R"({"drop": 1})");
//   ... standin.Requests() lists "METHOD PATH TOKEN CLIENT_PORT" of every
//   request; standin.Browse(sign_in_address) plays the browser (curl) ...
#pragma once

#include <string>
#include <vector>

#include "testing/peer_script.h"

namespace graph_test {

class eStandIn {
 public:
  static eStandIn& Shared() {
    static eStandIn standin;
    return standin;
  }
  eStandIn(const eStandIn&) = delete;
  eStandIn& operator=(const eStandIn&) = delete;

  bool Running() const { return peer_.IsRunning(); }
  const std::string& Error() const { return peer_.Error(); }
  // The CA file that signed the trusted certificates.
  std::string CaFile() const { return Get("ca"); }
  // "127.0.0.1:<port>" of the listener with the certificate of `which`:
  // "port" (trusted, names 127.0.0.1), "wrong_host_port", "untrusted_port".
  std::string Host(const std::string& which = "port") const { return "127.0.0.1:" + Get(which); }

  // Replaces the switches (JSON text) and forgets the request log.
  void SetSwitches(const std::string& json) const {
    static_cast<void>(zvk_testing::WriteFile(Folder() + "/switches", json));  // read per request
    static_cast<void>(zvk_testing::WriteFile(Folder() + "/requests.log", ""));
    static_cast<void>(zvk_testing::WriteFile(Folder() + "/sent.log", ""));
  }
  // The requests since the last SetSwitches, one "METHOD PATH TOKEN
  // CLIENT_PORT" each.
  std::vector<std::string> Requests() const { return Lines(Folder() + "/requests.log"); }
  // The folder of the stand-in's files ("big_size" sets the body size of
  // the message "big").
  std::string Folder() const { return peer_.Folder(); }
  // Plays the user's browser on a sign-in address of the stand-in: opens it
  // (trusting the stand-in's CA) and gives the address the authorize page
  // sends the browser back to, without following it; empty on a failure.
  std::string Browse(const std::string& address) const {
    const auto result = zvk_testing::RunCommand(
        "curl -sS -o /dev/null --max-time 30 -w '%{redirect_url}' --cacert " +
        zvk_testing::ShellQuote(CaFile()) + " " + zvk_testing::ShellQuote(address));
    return result.status == 0 ? result.output : std::string();
  }
  // The JSON bodies of the messages sent.
  std::vector<std::string> Sent() const { return Lines(Folder() + "/sent.log"); }

 private:
  eStandIn() = default;
  std::string Get(const std::string& key) const { return peer_.Get(key); }

  static std::vector<std::string> Lines(const std::string& path) {
    return zvk_testing::ScriptPeer::Lines(path);
  }

  zvk_testing::ScriptPeer peer_{"ZVK_GRAPH_STANDIN_SCRIPT", __FILE__, "graph_standin.sh", "standin"};
};

}  // namespace graph_test
