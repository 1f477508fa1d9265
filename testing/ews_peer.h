// The loopback EWS stand-in of testing/ews_peer.sh, started once per test
// process and stopped when the process ends: TLS with a test CA, a real
// NTLMv2 check of every request and SOAP parsed by ElementTree.
//
//   ZVK_REQUIRE_OR_SKIP(ews_test::ePeer::Shared().running(), ...);
//   credentials.url = ews_test::ePeer::Shared().Url();
#pragma once

#include <cstdlib>
#include <string>

#include "testing/peer_script.h"

namespace ews_test {

class ePeer {
 public:
  static ePeer& Shared() {
    static ePeer peer;
    return peer;
  }
  bool running() const { return peer_.IsRunning(); }
  const std::string& error() const { return peer_.Error(); }
  // The last request of an operation other than CreateItem, as an outline.
  std::string LastOperation() const { return Get("/op"); }
  std::string Url() const { return "https://127.0.0.1:" + peer_.Get("port") + "/EWS/Exchange.asmx"; }
  std::string Ca() const { return peer_.Get("ca"); }
  // A GET of the stand-in's own report pages.
  std::string Get(const std::string& path) const {
    return zvk_testing::RunCommand("curl -sS --max-time 20 --cacert " + zvk_testing::ShellQuote(Ca()) +
                                   " https://127.0.0.1:" + peer_.Get("port") + path)
        .output;
  }
  int RequestCount() const { return std::atoi(Get("/count").c_str()); }

 private:
  ePeer() = default;
  zvk_testing::ScriptPeer peer_{"ZVK_EWS_PEER_SCRIPT", __FILE__, "ews_peer.sh", "peer"};
};

}  // namespace ews_test
