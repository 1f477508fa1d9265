// The loopback EWS stand-in of testing/ews_peer.sh, started once per test
// process and stopped when the process ends: TLS with a test CA, a real
// NTLMv2 check of every request and SOAP parsed by ElementTree.
//
//   ZVK_REQUIRE_OR_SKIP(ews_test::ePeer::Shared().running(), ...);
//   credentials.url = ews_test::ePeer::Shared().Url();
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace ews_test {

class ePeer {
 public:
  static ePeer& Shared() {
    static ePeer peer;
    return peer;
  }
  ~ePeer() {
    if (!info_.empty()) {
      zvk_testing::RunCommand("bash " + zvk_testing::ShellQuote(Script()) + " stop " +
                              zvk_testing::ShellQuote(dir_.Path("peer")) + " >/dev/null 2>&1");
    }
  }
  bool running() const { return !info_.empty(); }
  const std::string& error() const { return error_; }
  // The last request of an operation other than CreateItem, as an outline.
  std::string LastOperation() const { return Get("/op"); }
  std::string Url() const { return "https://127.0.0.1:" + info_.at("port") + "/EWS/Exchange.asmx"; }
  std::string Ca() const { return info_.at("ca"); }
  // A GET of the stand-in's own report pages.
  std::string Get(const std::string& path) const {
    return zvk_testing::RunCommand("curl -sS --max-time 20 --cacert " + zvk_testing::ShellQuote(Ca()) +
                                   " https://127.0.0.1:" + info_.at("port") + path)
        .output;
  }
  int RequestCount() const { return std::atoi(Get("/count").c_str()); }

 private:
  ePeer() {
    const auto result = zvk_testing::RunCommand(
        "ZVK_WATCH_PID=" + std::to_string(getpid()) + " bash " + zvk_testing::ShellQuote(Script()) +
        " start " + zvk_testing::ShellQuote(dir_.Path("peer")) + " 2>&1");
    if (result.status != 0) {
      error_ = result.output;
      return;
    }
    zvk_testing::ReadPeerInfo(result.output, info_);
  }
  static std::string Script() {
    return zvk_testing::PeerScript("ZVK_EWS_PEER_SCRIPT", __FILE__, "ews_peer.sh");
  }
  zvk_testing::TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string error_;
};

}  // namespace ews_test
