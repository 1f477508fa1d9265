// The client's part of the flat C interface: the client's state handler,
// ClientCreate and ClientDestroy, and the calls that the host makes on the
// client it created.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "managed_api/internal/abi_handles.h"
#include "managed_api/managed_abi.h"
#include "zvk_base/error.h"

namespace xManagedAPI {
namespace {

// The client's state handler: forwards OnStateChange to the managed listener.
class eClientStateHandler : public xClientWithEmail::iClienHandler_State, public iManagedHandler {
 public:
  // Both states go over as int32_t in the order current, previous. zvk_client_state_handler_raise
  // takes them in the same order, so the three places must change together.
  void OnStateChange(xClientWithEmail::iClient::eState current,
                     xClientWithEmail::iClient::eState previous) override {
    // The callback is named by a pointer to a member of zvk_callbacks, and the casts turn the enum
    // values into the fixed-width numbers that cross the C interface.
    Notify(listener_, &zvk_callbacks::client_state_change, static_cast<int32_t>(current),
           static_cast<int32_t>(previous));
  }
  // Returned by reference, so a listener put into the slot through iManagedHandler is the one that
  // the next OnStateChange uses.
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// The cast back from void* is right only because zvk_client_create stores an iClient* in the
// host's variable. A pointer to another class of the same object could have another address. Null
// is not tested here, so callers test it first.
xClientWithEmail::iClient* AsClient(void* client) {
  return static_cast<xClientWithEmail::iClient*>(client);
}

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

// The handle owns the handler through a shared_ptr. zvk_client_create takes a second reference
// from it, so the handler is shared and not moved out of the handle.
zvk_object* zvk_client_state_handler_new(void) {
  return new eSharedHandle<eClientStateHandler>(std::make_shared<eClientStateHandler>());
}

// Runs the handler with no client involved. The numbers become eState without a range check and
// are turned back into int32_t by OnStateChange.
void zvk_client_state_handler_raise(zvk_object* handler, int32_t current, int32_t previous) {
  auto* handle = dynamic_cast<eSharedHandle<eClientStateHandler>*>(handler);
  // dynamic_cast gives null both for a null handler and for a handle of another kind, so the first
  // test covers both. The second covers a handle that holds no object.
  if (handle == nullptr || !handle->Get()) return;
  handle->Get()->OnStateChange(static_cast<xClientWithEmail::iClient::eState>(current),
                               static_cast<xClientWithEmail::iClient::eState>(previous));
}

int32_t zvk_client_create(const char* folder, int32_t app_type, const char* version,
                          zvk_object* state_handler, int32_t* library_init_result, void** client) {
  // Stays empty when state_handler is null or of another kind. Creation then goes on with an empty
  // handler instead of being refused.
  std::shared_ptr<xClientWithEmail::iClienHandler_State> handler;
  if (auto* handle = dynamic_cast<eSharedHandle<eClientStateHandler>*>(state_handler)) {
    handler = handle->Get();
  }
  // Starts as success, so a call that fails before writing it still reports success here. The
  // returned code, not this value, tells whether a client was created.
  xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
  xClientWithEmail::iClient* created = nullptr;
  // The braces turn the enumerator into int32_t, the type that the lambda returns.
  const int32_t result = Guarded("ClientCreate", int32_t{xClientWithEmail::FAIL_INIT}, [&] {
    return static_cast<int32_t>(xClientWithEmail::ClientCreate(
        Text(folder), static_cast<xRD::eAppType>(app_type), Text(version), std::move(handler),
        &library_result, &created));
  });
  // Written whatever the outcome, so the host can read it next to a failing result.
  if (library_init_result != nullptr) *library_init_result = library_result;
  // On failure the host's variable keeps its old value, so the host should set it to null
  // beforehand. The stored address is that of the iClient, as AsClient expects.
  if (client != nullptr && created != nullptr) *client = created;
  // Registered after the client's own exit hook, so it runs first: a client
  // left open at exit is shut down without calling into the managed runtime,
  // which has ended by then.
  if (result == xClientWithEmail::SUCCESS && std::atexit(CallbacksOffAtExit) != 0) {
    // A failed registration is only logged: the client already exists and the result stays
    // SUCCESS.
    xConsole::WarningS(__FILE__, __LINE__, "managed_abi / ClientCreate / exit hook not registered");
  }
  return result;
}

// Answers 1 when the client was destroyed, 0 when the destroy failed or no variable was given, and
// -1 when called from inside a core call. The host's pointer changes only with 1.
int32_t zvk_client_destroy(void** client) {
  // This tests the address of the host's variable, not the client stored in it.
  if (client == nullptr) return 0;
  if (eCoreCall::Active()) {
    // Called from a callback: the core below is still walking what the
    // destroy would free.
    xConsole::WarningS(__FILE__, __LINE__,
                       "managed_abi / ClientDestroy / refused inside a call into the core");
    // Distinct from 0, so the host can tell that the client was not touched and that the call can
    // be made again once the callback has returned.
    return -1;
  }
  // ClientDestroy needs the address of an iClient*, while the host's variable is a void*, so a
  // typed local copy stands between them.
  auto* native = static_cast<xClientWithEmail::iClient*>(*client);
  const bool destroyed =
      Guarded("ClientDestroy", false, [&] { return xClientWithEmail::ClientDestroy(&native); });
  // Cleared after a successful destroy only. Later calls with the null pointer then do nothing or
  // return their defaults, while after a failure the host still has its client.
  if (destroyed) *client = nullptr;
  return destroyed ? 1 : 0;
}

void zvk_client_update(void* client) {
  // A null client is ignored without a report, as in the other calls here that return nothing.
  if (client != nullptr) GuardedVoid("Update", [&] { AsClient(client)->Update(); });
}

void zvk_client_resume(void* client) {
  if (client != nullptr) GuardedVoid("Resume", [&] { AsClient(client)->Resume(); });
}

void zvk_client_suspend(void* client) {
  if (client != nullptr) GuardedVoid("Suspend", [&] { AsClient(client)->Suspend(); });
}

void zvk_client_update_ui_active(void* client) {
  if (client != nullptr) GuardedVoid("UpdateUIActive", [&] { AsClient(client)->UpdateUIActive(); });
}

void zvk_client_setup_settings(void* client, int32_t use_extra_lock,
                               int32_t drop_authorization_timeout) {
  if (client == nullptr) return;
  xClientWithEmail::eSettings settings;
  settings.UseExtraLock = use_extra_lock != 0;
  // The number is cast without a range check, so a value that names no enumerator reaches the
  // client as it is.
  settings.DropAuthorizationTimeout =
      static_cast<xClientWithEmail::eDropAuthorizationTimeout>(drop_authorization_timeout);
  GuardedVoid("SetupSettings", [&] { AsClient(client)->SetupSettings(settings); });
}

void zvk_client_setup_crash_report_settings(void* client, int32_t enabled,
                                            int32_t only_with_wifi, int32_t send_automatically) {
  if (client == nullptr) return;
  xClientWithEmail::eCrashReportSettings settings;
  // Any non-zero number switches a flag on, so 2 and -1 both mean true.
  settings.Enabled = enabled != 0;
  settings.OnlyWithWifi = only_with_wifi != 0;
  settings.SendAutomatically = send_automatically != 0;
  GuardedVoid("SetupCrashReportSettings",
              [&] { AsClient(client)->SetupCrashReportSettings(settings); });
}

// Returns 1 when the settings were read. With 0, for a null client or no settings, the outputs are
// left untouched.
int32_t zvk_client_settings(void* client, int32_t* use_extra_lock,
                            int32_t* drop_authorization_timeout) {
  if (client == nullptr) return 0;
  const xClientWithEmail::eSettings* settings = AsClient(client)->Settings();
  if (settings == nullptr) return 0;
  // Each output is optional: the host passes null for a value it does not want.
  if (use_extra_lock != nullptr) *use_extra_lock = settings->UseExtraLock ? 1 : 0;
  if (drop_authorization_timeout != nullptr) {
    *drop_authorization_timeout = static_cast<int32_t>(settings->DropAuthorizationTimeout);
  }
  return 1;
}

// Follows the contract of zvk_client_settings: 1 with the wanted outputs filled, or 0 with none of
// them written.
int32_t zvk_client_crash_report_settings(void* client, int32_t* enabled, int32_t* only_with_wifi,
                                         int32_t* send_automatically) {
  if (client == nullptr) return 0;
  const xClientWithEmail::eCrashReportSettings* settings = AsClient(client)->CrashReportSettings();
  if (settings == nullptr) return 0;
  if (enabled != nullptr) *enabled = settings->Enabled ? 1 : 0;
  if (only_with_wifi != nullptr) *only_with_wifi = settings->OnlyWithWifi ? 1 : 0;
  if (send_automatically != nullptr) *send_automatically = settings->SendAutomatically ? 1 : 0;
  return 1;
}

// A null client reads as CLOSED, which fits the null that zvk_client_destroy leaves in the host's
// variable.
int32_t zvk_client_state(void* client) {
  if (client == nullptr) return xClientWithEmail::iClient::CLOSED;
  return static_cast<int32_t>(AsClient(client)->State());
}

// 0 stands both for a null client and for a report that the client did not accept.
int32_t zvk_client_report_crash(void* client, const char* report_file) {
  if (client == nullptr) return 0;
  return Guarded("ReportCrash", 0,
                 [&] { return AsClient(client)->ReportCrash(Text(report_file)) ? 1 : 0; });
}

// Hands out the client's own pointer with no handle around it, so there is nothing for the host to
// release and it must not be used once the client is destroyed.
void* zvk_client_email_accounts(void* client) {
  return client == nullptr ? nullptr : AsClient(client)->EmailAccounts();
}

// zvk_cryptomail_load and zvk_cryptomail_send cast this void* back to iCryptomail, so exactly that
// type must be what is returned here.
void* zvk_client_cryptomail(void* client) {
  return client == nullptr ? nullptr : AsClient(client)->Cryptomail();
}

}  // extern "C"
