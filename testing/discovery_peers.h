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

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace zvk_testing {

class DiscoveryPeer {
 public:
  explicit DiscoveryPeer(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    const auto result = RunCommand("ZVK_WATCH_PID=" + std::to_string(getpid()) + " bash " +
                                   ShellQuote(Script()) + " start " + ShellQuote(Folder()) + " " +
                                   ShellQuote(joined) + " 2>&1");
    if (result.status != 0) {
      error_ = "discovery_peers.sh: " + result.output;
      return;
    }
    zvk_testing::ReadPeerInfo(result.output, info_);
  }
  ~DiscoveryPeer() {
    RunCommand("bash " + ShellQuote(Script()) + " stop " + ShellQuote(Folder()) +
               " >/dev/null 2>&1");
  }
  DiscoveryPeer(const DiscoveryPeer&) = delete;
  DiscoveryPeer& operator=(const DiscoveryPeer&) = delete;

  bool IsRunning() const { return !Get("port").empty(); }
  const std::string& Error() const { return error_; }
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
    std::vector<std::string> lines;
    std::ifstream in(Folder() + "/requests.log");
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  void ClearRequests() { std::remove((Folder() + "/requests.log").c_str()); }

 private:
  std::string Folder() const { return dir_.Path("peer"); }
  std::string RouteFile(const std::string& host, const std::string& method) const {
    return Folder() + "/routes/" + host + "." + method;
  }
  std::string Get(const std::string& key) const {
    const auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }
  static std::string Script() {
    return PeerScript("ZVK_DISCOVERY_PEERS_SCRIPT", __FILE__, "discovery_peers.sh");
  }

  TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string error_;
};

}  // namespace zvk_testing
