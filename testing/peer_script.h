// A local peer run by a control script of testing/ ("<script> start
// <folder> [args]" prints key=value lines about the peer it started;
// "<script> stop <folder>" ends it): started by the constructor, stopped by
// the destructor, and watched by the script so that it also ends with the
// test process.
//
//   zvk_testing::ScriptPeer peer("ZVK_GMAIL_STANDIN_SCRIPT", __FILE__, "gmail_standin.sh", "standin");
//   ZVK_REQUIRE_OR_SKIP(peer.IsRunning(), "gmail_standin.sh: " + peer.Error());
//   ... peer.Get("port") ... peer.Folder() ... peer.Lines(peer.Folder() + "/requests.log")
#pragma once

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace zvk_testing {

class ScriptPeer {
 public:
  // `override_variable` names an environment variable that replaces the
  // script's path; `folder` is the peer's folder inside a fresh temporary
  // one; `args` (already quoted) follow the folder on the start line.
  ScriptPeer(const char* override_variable, const char* this_file, const char* script_name,
             const std::string& folder, const std::string& args = std::string())
      : script_(PeerScript(override_variable, this_file, script_name)),
        folder_(dir_.Path(folder)) {
    const CommandResult result =
        RunCommand("ZVK_WATCH_PID=" + std::to_string(getpid()) + " bash " + ShellQuote(script_) +
                   " start " + ShellQuote(folder_) + (args.empty() ? "" : " " + args) + " 2>&1");
    if (result.status != 0) {
      error_ = result.output;
      return;
    }
    ReadPeerInfo(result.output, info_);
  }
  ~ScriptPeer() {
    if (!info_.empty()) {
      RunCommand("bash " + ShellQuote(script_) + " stop " + ShellQuote(folder_) +
                 " >/dev/null 2>&1");
    }
  }
  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  bool IsRunning() const { return !info_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Folder() const { return folder_; }
  // A value the start line printed; empty when it printed none.
  std::string Get(const std::string& key) const {
    const auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }
  // The non-empty lines of a file (a request log of the peer).
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream text(ReadFile(path));
    std::string line;
    while (std::getline(text, line)) {
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }

 private:
  TempDir dir_;
  std::string script_;
  std::string folder_;
  std::map<std::string, std::string> info_;
  std::string error_;
};

}  // namespace zvk_testing
