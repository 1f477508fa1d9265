// The loopback HTTPS peer of the mail-server discovery tests and benchmark
// (testing/discovery_peers.sh): one TLS server whose certificate, from a CA
// made at start, names every host the test uses; answers come from route
// files that the test writes per host and method.
//
//   zvk_testing::DiscoveryPeer peer({"example.test", "autodiscover.example.test"});
//   ZVK_REQUIRE_OR_SKIP(peer.IsRunning(), peer.Error());
//   peer.SetRoute("example.test", "POST", 200, 0, "<Autodiscover ...>");
//   ... point the client at 127.0.0.1:peer.Port() for those names
//   peer.Requests();   // "HOST METHOD PATH USER" lines
// It needs only testing/temp_dir.cpp and GoogleTest's headers, so a
// benchmark can use it too.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/peer_script.h"

namespace zvk_testing {

class DiscoveryPeer {
 public:
  explicit DiscoveryPeer(const std::vector<std::string>& names)
      : peer_("ZVK_DISCOVERY_PEERS_SCRIPT", __FILE__, "discovery_peers.sh", "peer",
              ShellQuote(Joined(names))) {}
  DiscoveryPeer(const DiscoveryPeer&) = delete;
  DiscoveryPeer& operator=(const DiscoveryPeer&) = delete;

  bool IsRunning() const { return !Get("port").empty(); }
  // Empty, or why the script failed.
  std::string Error() const { return peer_.Error().empty() ? "" : "discovery_peers.sh: " + peer_.Error(); }
  std::string CaFile() const { return Get("ca"); }
  int Port() const { return IsRunning() ? std::stoi(Get("port")) : 0; }

  // "HOST:443:127.0.0.1:PORT" entries for every name, joined by ";".
  std::string ConnectTo(const std::vector<std::string>& names) const {
    std::string list;
    for (const std::string& name : names) {
      list += (list.empty() ? "" : ";") + name + ":443:127.0.0.1:" + std::to_string(Port());
    }
    return list;
  }

  // Answers `method` requests for `host` with `status` after `delay_ms`.
  void SetRoute(const std::string& host, const std::string& method, int status, int delay_ms,
                const std::string& body) {
    std::ofstream out(RouteFile(host, method), std::ios::binary | std::ios::trunc);
    out << status << " " << delay_ms << "\n" << body;
  }
  // Back to 404 for that host and method.
  void RemoveRoute(const std::string& host, const std::string& method) {
    std::remove(RouteFile(host, method).c_str());
  }
  void RemoveAllRoutes() { RunCommand("rm -f " + ShellQuote(Folder()) + "/routes/*"); }

  // The requests served so far, one "HOST METHOD PATH USER" line each.
  std::vector<std::string> Requests() const {
    return ScriptPeer::Lines(Folder() + "/requests.log");
  }
  void ClearRequests() { std::remove((Folder() + "/requests.log").c_str()); }

 private:
  static std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
  }
  std::string Folder() const { return peer_.Folder(); }
  std::string RouteFile(const std::string& host, const std::string& method) const {
    return Folder() + "/routes/" + host + "." + method;
  }
  std::string Get(const std::string& key) const { return peer_.Get(key); }

  ScriptPeer peer_;
};

}  // namespace zvk_testing
