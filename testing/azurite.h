// The Azurite blob service for tests, started from testing/azurite.sh on a
// free loopback port with its data in a temporary folder and telemetry off.
// Tests of one executable share one service, started on first use and
// stopped (by pid) at exit; the script's watcher also stops it when the test
// process dies.
//
//   TEST(Blob, Something) {
//     zvk_testing::Azurite& azurite = zvk_testing::Azurite::Shared();
//     ZVK_REQUIRE_AZURITE(azurite);            // skip, or fail when CI=true
//     storage.InitByConnectionString(azurite.ConnectionString());
//   }
//
// RunNode runs a JavaScript text under Node with the npm packages of
// testing/azurite/ (such as @azure/storage-blob) on its module path, for
// cross-checks against the storage SDK.
//
// Header only: it uses the helpers of testing/temp_dir.h.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace zvk_testing {

class Azurite {
 public:
  // The emulator's published development account.
  static constexpr const char* kAccountName = "devstoreaccount1";
  static constexpr const char* kAccountKey =
      "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

  Azurite() = default;
  ~Azurite() { Stop(); }
  Azurite(const Azurite&) = delete;
  Azurite& operator=(const Azurite&) = delete;

  // The service of this test executable, started on the first call.
  static Azurite& Shared() {
    static Azurite azurite;
    static const bool started = azurite.Start();
    (void)started;
    return azurite;
  }

  // The control script beside this header (ZVK_AZURITE_SCRIPT overrides it).
  static std::string Script() { return PeerScript("ZVK_AZURITE_SCRIPT", __FILE__, "azurite.sh"); }

  // Starts the service; false with Error() set.
  bool Start() {
    if (running_) return true;
    const std::string command = "ZVK_WATCH_PID=" + std::to_string(getpid()) + " bash " +
                                ShellQuote(Script()) + " start " + ShellQuote(Folder()) + " 2>&1";
    const CommandResult result = RunCommand(command);
    if (result.status != 0) {
      error_ = "azurite.sh failed (status " + std::to_string(result.status) + "): " + result.output;
      return false;
    }
    zvk_testing::ReadPeerInfo(result.output, info_);
    if (blob_port() <= 0) {
      error_ = "azurite.sh printed no port: " + result.output;
      return false;
    }
    running_ = true;
    error_.clear();
    return true;
  }

  // Stops the service by its pid.
  void Stop() {
    if (info_.empty()) return;
    RunCommand("bash " + ShellQuote(Script()) + " stop " + ShellQuote(Folder()) +
               " >/dev/null 2>&1");
    running_ = false;
    info_.clear();
  }

  bool IsRunning() const { return running_; }
  const std::string& Error() const { return error_; }
  int blob_port() const { return std::atoi(Get("blob_port").c_str()); }
  // The node_modules folder of the pinned packages.
  std::string modules() const { return Get("modules"); }

  // "http://127.0.0.1:<port>/devstoreaccount1"
  std::string BlobEndpoint() const {
    return "http://127.0.0.1:" + std::to_string(blob_port()) + "/" + kAccountName;
  }
  std::string ConnectionString() const {
    return std::string("DefaultEndpointsProtocol=http;AccountName=") + kAccountName +
           ";AccountKey=" + kAccountKey + ";BlobEndpoint=" + BlobEndpoint() + ";";
  }

  // Runs `script` under Node with the pinned packages on its module path;
  // the arguments (already quoted for the shell) follow as process.argv[2…].
  // Standard error is captured with the output.
  CommandResult RunNode(const std::string& script, const std::string& arguments = "") const {
    const std::string file = dir_.Path("script-" + std::to_string(++scripts_) + ".js");
    if (!WriteFile(file, script)) return CommandResult{-1, "cannot write " + file};
    return RunCommand("NODE_PATH=" + ShellQuote(modules()) + " node " + ShellQuote(file) + " " +
                      arguments + " 2>&1");
  }

 private:
  std::string Get(const std::string& key) const {
    const auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }
  std::string Folder() const { return dir_.Path("azurite"); }

  TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string error_;
  bool running_ = false;
  mutable int scripts_ = 0;
};

}  // namespace zvk_testing

// Skips the test when Azurite did not start (fails when CI=true).
#define ZVK_REQUIRE_AZURITE(azurite)                                                      \
  ZVK_REQUIRE_OR_SKIP((azurite).IsRunning(),                                              \
                      "the storage emulator (testing/azurite.sh) did not start: " +      \
                          (azurite).Error())
