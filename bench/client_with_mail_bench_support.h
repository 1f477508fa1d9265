// The e-mail core's client for benchmarks: created on a folder and pumped on
// the caller's thread until its start-up settled.
//
//   xClientWithEmail::iClient* client = zvk_bench::StartMailClient(folder);
//   if (client == nullptr) ...            // it did not reach INITIALIZED
//   xClientWithEmail::ClientDestroy(&client);
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "client_api/client_api_entry.h"
#include "client_api_with_email/client_with_mail_api.h"

namespace zvk_bench {

class NoClientStateHandler : public xClientWithEmail::iClienHandler_State {
 public:
  void OnStateChange(xClientWithEmail::iClient::eState,
                     xClientWithEmail::iClient::eState) override {}
};

// The client, or null when it did not reach INITIALIZED (then destroyed).
inline xClientWithEmail::iClient* StartMailClient(const std::string& folder) {
  using xClientWithEmail::iClient;
  iClient* client = nullptr;
  xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
  if (xClientWithEmail::ClientCreate(folder, xRD::APP_TYPE_DESKTOP_WINDOWS, "bench",
                                     std::make_shared<NoClientStateHandler>(), &library_result,
                                     &client) != 0) {
    return nullptr;
  }
  while (client->State() == iClient::INITIALIZING_START) {
    client->Update();
    std::this_thread::yield();
  }
  if (client->IsInitialized()) return client;
  static_cast<void>(xClientWithEmail::ClientDestroy(&client));
  return nullptr;
}

}  // namespace zvk_bench
