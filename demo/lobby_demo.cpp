// Demo step: register, log in again after a restart, log out.
#include "lobby_demo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_core.h"
#include "client_api/client_impl.h"
#include "client_api/lobby_walkthrough.h"
#include "local_service/local_service.h"
#include "zvk_base/set.h"

namespace zvk_demo {
namespace {

// Starts a local service, points the library's name server setting at it and takes one login
// through two client lifetimes on the same core. The first client registers with the approval code
// read from the service's store and sets a password; after its release a second client for the
// same login must come up already registered and enter with that password. Each request is
// followed by a wait for the state that the next one needs, so a chain of conditions stops at the
// first refusal or timeout. The core has to be initialized before a client is created.
constexpr const char* kService = "svc";
constexpr const char* kLogin = "demo-user@example.org";
constexpr const char* kPassword = "demo password";
// The limit holds for one state, not for the step: registration waits for four states in turn, so
// it can take about 240 s before it gives up.
constexpr double kWaitSeconds = 60;

void PrintEvent(const xRD::eClientEvent& event) {
  std::printf("  client: %s\n", xClientAPI::DescribeEvent(event).c_str());
}

bool WaitFor(xRD::eClient& client, int state) {
  if (xClientAPI::WaitForClientState(client, state, kWaitSeconds, PrintEvent)) return true;
  std::printf("  client: no %s within %.0f s\n", xClientAPI::ClientStateName(state).c_str(),
              kWaitSeconds);
  return false;
}

// A new client of kLogin through registration to ENTERED.
bool Register(xRD::iCore& core, xLocalService::eLocalService& service) {
  xRD::eClient* client = nullptr;
  if (core.ClientCreate(kService, kLogin, client) != 0) return false;
  int id = -1;
  bool ok = WaitFor(*client, xRD::READY_TO_ENTER) && client->RegisterStart(id) == 0 &&
            WaitFor(*client, xRD::WAIT_APPROVE_CODE);
  if (ok) {
    // Read after WAIT_APPROVE_CODE is reached, straight from the store, since the service runs in
    // this process.
    const std::string code = service.GetStore().GetApprovalCode(kLogin);
    std::printf("  service: approval code %s sent to the user's phone\n", code.c_str());
    ok = client->ApproveCode(id, code) == 0 && WaitFor(*client, xRD::WAIT_AUTH_SET) &&
         client->AuthSet(id, kPassword) == 0 && WaitFor(*client, xRD::ENTERED);
  }
  if (ok) std::printf("  client: registered and entered as %s\n", kLogin);
  // Runs after a failed registration too, and before LogInAgainAndOut creates the next client for
  // the same login.
  core.ClientRelease(client);
  return ok;
}

// The client made again on its data (as after a restart): a login with the
// password, then a logout.
bool LogInAgainAndOut(xRD::iCore& core) {
  xRD::eClient* client = nullptr;
  if (core.ClientCreate(kService, kLogin, client) != 0) return false;
  int id = -1;
  bool ok = WaitFor(*client, xRD::READY_TO_ENTER);
  if (ok) {
    std::printf("  client: made again, %s\n",
                client->RegistrationStatus() == xRD::REGISTERED ? "registered" : "NOT registered");
    // The status is tested first because this client never calls RegisterStart: it can be
    // registered only through what the earlier client left behind.
    ok = client->RegistrationStatus() == xRD::REGISTERED && client->LoginStart(id) == 0 &&
         WaitFor(*client, xRD::WAIT_AUTH_CHECK) && client->AuthCheck(id, kPassword) == 0 &&
         WaitFor(*client, xRD::ENTERED);
  }
  if (ok) {
    std::printf("  client: logged in again with the password; logging out\n");
    // A finished logout shows as a return to READY_TO_ENTER, the state from which the login began.
    ok = client->Logout(id) == 0 && WaitFor(*client, xRD::READY_TO_ENTER);
  }
  core.ClientRelease(client);
  return ok;
}

}  // namespace

bool LobbyStep(const std::string& folder) {
  std::printf("\n== service client: register, log in again after a restart, log out\n");
  xLocalService::eLocalServiceOptions options;
  options.mainService.serviceName = kService;
  xLocalService::eLocalService service(options);
  if (!service.Start() || !service.GetStore().AddUser(kLogin, "+15550100200")) {
    std::printf("  local service did not start\n");
    return false;
  }
  std::printf("  local service: name server %s, locator %s\n",
              service.GetNameServerAddress().c_str(), service.GetLocatorAddress().c_str());
  // The library finds the service through this name server.
  SetupSetValue("client_api_lobby_operation_obtain_address_locator_addressNS",
                service.GetNameServerAddress(), false);
  xClientAPI::g_addressesNS.Reset();

  xRD::iCore* core = nullptr;
  const std::string data = folder + "/service_client/";
  std::error_code ignored;
  std::filesystem::create_directories(data, ignored);
  const int init = xRD::LibraryInit(data, 1, "1.0.0", core);
  if (init != 0) std::printf("  library: LibraryInit gave %d\n", init);
  bool ok = init == 0;
  // At most 600 pauses of 100 ms, about 60 s. Testing ok first keeps core from being dereferenced
  // after a failed LibraryInit.
  for (int i = 0; ok && !core->IsInitialized() && i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ok = ok && core->IsInitialized() && Register(*core, service) && LogInAgainAndOut(*core);
  // Depends on core and not on ok, so a failed registration or login still shuts the library down,
  // and does so before the service stops.
  if (core != nullptr) xRD::LibraryDone(core);
  service.Stop();
  std::printf("  %s\n", ok ? "entry, re-entry and logout done" : "the entry FAILED");
  return ok;
}

}  // namespace zvk_demo
