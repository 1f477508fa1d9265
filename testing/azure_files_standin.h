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

#include <string>
#include <vector>

#include "testing/azurite.h"
#include "testing/peer_script.h"

namespace zvk_testing {

class AzureFilesStandIn {
 public:
  static AzureFilesStandIn& Shared() {
    static AzureFilesStandIn standin;
    return standin;
  }
  AzureFilesStandIn(const AzureFilesStandIn&) = delete;
  AzureFilesStandIn& operator=(const AzureFilesStandIn&) = delete;

  bool IsRunning() const { return peer_.IsRunning(); }
  const std::string& Error() const { return peer_.Error(); }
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
  std::vector<std::string> Requests() const { return ScriptPeer::Lines(Folder() + "/requests.log"); }

 private:
  AzureFilesStandIn() = default;
  std::string Get(const std::string& key) const { return peer_.Get(key); }
  std::string Folder() const { return peer_.Folder(); }

  ScriptPeer peer_{"ZVK_AZURE_FILES_SCRIPT", __FILE__, "azure_files_standin.sh", "files"};
};

}  // namespace zvk_testing
