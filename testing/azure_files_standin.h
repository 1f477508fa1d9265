// The loopback Azure Files stand-in of testing/azure_files_standin.sh for
// tests and benchmarks: started once per process for the emulator's
// development account, stopped (by pid) when the process ends.
//
//   const zvk_testing::AzureFilesStandIn& files = zvk_testing::AzureFilesStandIn::Shared();
//   ZVK_REQUIRE_OR_SKIP(files.IsRunning(), "azure_files_standin.sh: " + files.Error());
//   storage.InitByConnectionString(files.ConnectionString());
//   files.ClearRequests();
//   ... files.Requests() lists "METHOD PATH?QUERY" of every request since ...
//   files.SetSwitches(R"({"copy_polls": 2})");
#pragma once

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/azurite.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"

namespace zvk_testing {

class AzureFilesStandIn {
 public:
  static AzureFilesStandIn& Shared() {
    static AzureFilesStandIn standin;
    return standin;
  }
  ~AzureFilesStandIn() {
    if (!info_.empty()) {
      RunCommand("bash " + ShellQuote(Script()) + " stop " + ShellQuote(Folder()) +
                 " >/dev/null 2>&1");
    }
  }
  AzureFilesStandIn(const AzureFilesStandIn&) = delete;
  AzureFilesStandIn& operator=(const AzureFilesStandIn&) = delete;

  static std::string Script() {
    return PeerScript("ZVK_AZURE_FILES_SCRIPT", __FILE__, "azure_files_standin.sh");
  }

  bool IsRunning() const { return !info_.empty(); }
  const std::string& Error() const { return error_; }
  int port() const { return std::atoi(Get("port").c_str()); }
  // "http://127.0.0.1:<port>/devstoreaccount1"
  std::string FileEndpoint() const {
    return "http://127.0.0.1:" + Get("port") + "/" + Azurite::kAccountName;
  }
  // The development account with this stand-in as its file endpoint (the
  // blob endpoint points at it too; it answers no blob requests).
  std::string ConnectionString(const std::string& key = Azurite::kAccountKey) const {
    return std::string("DefaultEndpointsProtocol=http;AccountName=") + Azurite::kAccountName +
           ";AccountKey=" + key + ";BlobEndpoint=" + FileEndpoint() +
           ";FileEndpoint=" + FileEndpoint() + ";";
  }
  // Replaces the switches (JSON text).
  void SetSwitches(const std::string& json) const {
    static_cast<void>(WriteFile(Folder() + "/switches", json));
  }
  void ClearRequests() const { static_cast<void>(WriteFile(Folder() + "/requests.log", "")); }
  // "METHOD PATH?QUERY" of every request since the last ClearRequests.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(Folder() + "/requests.log"));
    std::string line;
    while (std::getline(text, line)) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

 private:
  AzureFilesStandIn() {
    const CommandResult result =
        RunCommand("ZVK_WATCH_PID=" + std::to_string(getpid()) + " bash " + ShellQuote(Script()) +
                   " start " + ShellQuote(Folder()) + " 2>&1");
    if (result.status != 0) {
      error_ = result.output;
      return;
    }
    zvk_testing::ReadPeerInfo(result.output, info_);
  }
  std::string Get(const std::string& key) const {
    const auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }
  std::string Folder() const { return dir_.Path("files"); }

  TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string error_;
};

}  // namespace zvk_testing
