// The hostile IMAP server of testing/imap_hostile.sh, started once per test
// process and stopped when the process ends: plain IMAP on loopback whose
// answers depend on the login's local part (imap_hostile.py says which).
//
//   ZVK_REQUIRE_OR_SKIP(imap_test::eHostileImap::Shared().running(), ...);
//   credentials.port = imap_test::eHostileImap::Shared().port();
//   credentials.login = "otheruid@example.org";
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/peer_script.h"

namespace imap_test {

class eHostileImap {
 public:
  static eHostileImap& Shared() {
    static eHostileImap server;
    return server;
  }
  bool running() const { return peer_.IsRunning(); }
  const std::string& error() const { return peer_.Error(); }
  uint16_t port() const { return static_cast<uint16_t>(std::atoi(peer_.Get("port").c_str())); }
  // "<login> <bytes>" per literal the server sent.
  std::vector<std::string> Sent() const { return zvk_testing::ScriptPeer::Lines(peer_.Folder() + "/sent.log"); }
  // "<login> <command>" per command after a log-in (the tag left out).
  std::vector<std::string> Commands() const {
    return zvk_testing::ScriptPeer::Lines(peer_.Folder() + "/commands.log");
  }

 private:
  eHostileImap() = default;
  zvk_testing::ScriptPeer peer_{"ZVK_IMAP_HOSTILE_SCRIPT", __FILE__, "imap_hostile.sh", "imap"};
};

}  // namespace imap_test
