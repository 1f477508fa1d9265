// The flat C interface of the product library for the managed layer.
#include "managed_api/managed_abi.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "client_api/client_values.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "zvk_base/error.h"

// The opaque handle type of the interface: every handle is one of these.
struct zvk_object {
  zvk_object() { Live().fetch_add(1); }
  zvk_object(const zvk_object&) = delete;
  zvk_object& operator=(const zvk_object&) = delete;
  virtual ~zvk_object() { Live().fetch_sub(1); }

  static std::atomic<int64_t>& Live() {
    static std::atomic<int64_t> live{0};
    return live;
  }
};

namespace xManagedAPI {
namespace {

// The registered callback table; entries the caller did not give stay null.
std::mutex& CallbacksLock() {
  static std::mutex lock;
  return lock;
}
zvk_callbacks& CallbacksTable() {
  static zvk_callbacks table{};
  return table;
}
zvk_callbacks Callbacks() {
  std::lock_guard<std::mutex> guard(CallbacksLock());
  return CallbacksTable();
}

// The listener of one native handler: the managed wrapper's strong GC
// handle, or 0. A handler that dies with a listener gives it back through
// the table's free_listener, so the managed side can free the GC handle.
class eListenerSlot {
 public:
  eListenerSlot() = default;
  eListenerSlot(const eListenerSlot&) = delete;
  eListenerSlot& operator=(const eListenerSlot&) = delete;
  ~eListenerSlot() {
    const intptr_t listener = listener_.exchange(0);
    if (listener == 0) return;
    const zvk_free_listener_fn free_listener = Callbacks().free_listener;
    if (free_listener != nullptr) free_listener(listener);
  }

  intptr_t Attach(intptr_t listener) {
    const intptr_t previous = listener_.exchange(listener);
    return previous == listener ? 0 : previous;
  }
  intptr_t Detach() { return listener_.exchange(0); }
  intptr_t Get() const { return listener_.load(); }

 private:
  std::atomic<intptr_t> listener_{0};
};

// What every handler of the bridge has besides its native interface.
class iManagedHandler {
 public:
  virtual eListenerSlot& Listener() = 0;
  virtual ~iManagedHandler() = default;
};

// The client's state handler: forwards OnStateChange to the managed listener.
class eClientStateHandler : public xClientWithEmail::iClienHandler_State, public iManagedHandler {
 public:
  void OnStateChange(xClientWithEmail::iClient::eState current,
                     xClientWithEmail::iClient::eState previous) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_client_state_change_fn callback = Callbacks().client_state_change;
    if (callback != nullptr) {
      callback(listener, static_cast<int32_t>(current), static_cast<int32_t>(previous));
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// An addition's handler: forwards OnStateChange with the e-mail as UTF-8.
class eAddHandler : public xClientWithEmail::iEAHandler_Add, public iManagedHandler {
 public:
  void OnStateChange(xClientWithEmail::iEAExecutor_Add::eState current,
                     xClientWithEmail::iEAExecutor_Add::eState previous,
                     xClientWithEmail::eEmailConnectionFailReason error,
                     const std::string& email) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_add_state_change_fn callback = Callbacks().add_state_change;
    if (callback != nullptr) {
      callback(listener, static_cast<int32_t>(current), static_cast<int32_t>(previous),
               static_cast<int32_t>(error), email.c_str());
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// One side's connection handler: forwards OnStateChange with its own
// service type, so the managed account can tell IMAP from SMTP.
class eConnectionHandler : public xClientWithEmail::iEAHandler_ConnectionState,
                           public iManagedHandler {
 public:
  explicit eConnectionHandler(int32_t service_type) : serviceType_(service_type) {}
  void OnStateChange(std::shared_ptr<xClientWithEmail::iEmailAccount> /*account*/,
                     xClientWithEmail::eEmailConnectionState current,
                     xClientWithEmail::eEmailConnectionState previous,
                     xClientWithEmail::eEmailConnectionFailReason fail_reason,
                     eConnectionType connection_type) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_connection_state_change_fn callback = Callbacks().connection_state_change;
    if (callback != nullptr) {
      callback(listener, serviceType_, static_cast<int32_t>(current),
               static_cast<int32_t>(previous), static_cast<int32_t>(fail_reason),
               static_cast<int32_t>(connection_type));
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  const int32_t serviceType_;
  eListenerSlot listener_;
};

// A removal's handler: forwards OnComplete with the e-mail as UTF-8. A
// failed removal leaves the account listed and raises nothing.
class eRemoveHandler : public xClientWithEmail::iEAHandler_Remove, public iManagedHandler {
 public:
  void OnComplete(const xClientWithEmail::eEmail& email) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_remove_complete_fn callback = Callbacks().remove_complete;
    if (callback != nullptr) callback(listener, email.Value().c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// A settings change's handler.
class eChangeSettingsHandler : public xClientWithEmail::iEAHandler_ChangeSettings,
                               public iManagedHandler {
 public:
  void OnStateChange(xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eState current,
                     xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eState previous,
                     xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eFailReason error)
      override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_change_settings_state_change_fn callback = Callbacks().change_settings_state_change;
    if (callback != nullptr) {
      callback(listener, static_cast<int32_t>(current), static_cast<int32_t>(previous),
               static_cast<int32_t>(error));
    }
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// An account's address-cache handler.
class eAddressCacheHandler : public xClientWithEmail::iEAHandler_AddressesCacheChange,
                             public iManagedHandler {
 public:
  void OnChanged(std::shared_ptr<xClientWithEmail::iEmailAccount> /*account*/) override {
    const intptr_t listener = listener_.Get();
    if (listener == 0) return;
    const zvk_address_cache_change_fn callback = Callbacks().address_cache_change;
    if (callback != nullptr) callback(listener);
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// A handle that holds a shared reference. `Handler` answers the held object
// as a bridge handler, or null.
class iSharedHandle : public zvk_object {
 public:
  virtual zvk_object* Copy() const = 0;
  virtual void Reset() = 0;
  virtual int64_t UseCount() const = 0;
  virtual iManagedHandler* Handler() const = 0;
};

template <class T>
class eSharedHandle : public iSharedHandle {
 public:
  explicit eSharedHandle(std::shared_ptr<T> object) : object_(std::move(object)) {}

  zvk_object* Copy() const override { return new eSharedHandle<T>(object_); }
  void Reset() override { object_.reset(); }
  int64_t UseCount() const override { return object_.use_count(); }
  iManagedHandler* Handler() const override {
    if constexpr (std::is_base_of_v<iManagedHandler, T>) {
      return object_.get();
    } else {
      return nullptr;
    }
  }
  const std::shared_ptr<T>& Get() const { return object_; }

 private:
  std::shared_ptr<T> object_;
};

// A handle that owns one plain value.
template <class T>
class eValueHandle : public zvk_object {
 public:
  eValueHandle() = default;
  explicit eValueHandle(T initial) : value(std::move(initial)) {}
  T value;
};

class eBufferHandle : public zvk_object {
 public:
  explicit eBufferHandle(size_t length) : size(length), bytes(new uint8_t[length + 1]) {}
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

iSharedHandle* AsShared(zvk_object* object) { return dynamic_cast<iSharedHandle*>(object); }

iManagedHandler* AsHandler(zvk_object* object) {
  iSharedHandle* shared = AsShared(object);
  return shared == nullptr ? nullptr : shared->Handler();
}

template <class T>
T* AsValue(zvk_object* object) {
  auto* handle = dynamic_cast<eValueHandle<T>*>(object);
  return handle == nullptr ? nullptr : &handle->value;
}

// The object a shared handle of exactly `T` holds, or null.
template <class T>
std::shared_ptr<T> SharedOf(zvk_object* object) {
  auto* handle = dynamic_cast<eSharedHandle<T>*>(object);
  return handle == nullptr ? nullptr : handle->Get();
}

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

xClientWithEmail::iClient* AsClient(void* client) {
  return static_cast<xClientWithEmail::iClient*>(client);
}

// The one exception barrier of the interface: a C++ exception must not unwind
// into the managed runtime's frames, so one that leaves the core is reported
// as a console warning and the call answers `failed`.
template <class R, class F>
R Guarded(const char* what, R failed, F&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("managed_abi / ") + what + " / " + error.what());
  } catch (...) {
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("managed_abi / ") + what + " / unknown exception");
  }
  return failed;
}

template <class F>
void GuardedVoid(const char* what, F&& body) {
  static_cast<void>(Guarded(what, false, [&] {
    body();
    return true;
  }));  // the failure is reported inside
}

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

void zvk_object_release(zvk_object* object) { delete object; }

int64_t zvk_live_objects(void) { return zvk_object::Live().load(); }

zvk_object* zvk_shared_copy(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle == nullptr ? nullptr : handle->Copy();
}

void zvk_shared_reset(zvk_object* shared) {
  if (iSharedHandle* handle = AsShared(shared)) handle->Reset();
}

int32_t zvk_shared_is_set(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle != nullptr && handle->UseCount() > 0 ? 1 : 0;
}

int64_t zvk_shared_use_count(zvk_object* shared) {
  iSharedHandle* handle = AsShared(shared);
  return handle == nullptr ? 0 : handle->UseCount();
}

int32_t zvk_callbacks_register(const zvk_callbacks* table) {
  if (table == nullptr || table->size < offsetof(zvk_callbacks, free_listener) +
                                            sizeof(zvk_free_listener_fn)) {
    return 0;
  }
  zvk_callbacks copy{};
  std::memcpy(&copy, table, std::min<size_t>(table->size, sizeof(copy)));
  copy.size = sizeof(copy);
  std::lock_guard<std::mutex> guard(CallbacksLock());
  CallbacksTable() = copy;
  return 1;
}

intptr_t zvk_handler_attach(zvk_object* handler, intptr_t listener) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Attach(listener);
}

intptr_t zvk_handler_detach(zvk_object* handler) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Detach();
}

intptr_t zvk_handler_listener(zvk_object* handler) {
  iManagedHandler* target = AsHandler(handler);
  return target == nullptr ? 0 : target->Listener().Get();
}

zvk_object* zvk_client_state_handler_new(void) {
  return new eSharedHandle<eClientStateHandler>(std::make_shared<eClientStateHandler>());
}

void zvk_client_state_handler_raise(zvk_object* handler, int32_t current, int32_t previous) {
  auto* handle = dynamic_cast<eSharedHandle<eClientStateHandler>*>(handler);
  if (handle == nullptr || !handle->Get()) return;
  handle->Get()->OnStateChange(static_cast<xClientWithEmail::iClient::eState>(current),
                               static_cast<xClientWithEmail::iClient::eState>(previous));
}

int32_t zvk_client_create(const char* folder, int32_t app_type, const char* version,
                          zvk_object* state_handler, int32_t* library_init_result, void** client) {
  std::shared_ptr<xClientWithEmail::iClienHandler_State> handler;
  if (auto* handle = dynamic_cast<eSharedHandle<eClientStateHandler>*>(state_handler)) {
    handler = handle->Get();
  }
  xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
  xClientWithEmail::iClient* created = nullptr;
  const int32_t result = Guarded("ClientCreate", int32_t{xClientWithEmail::FAIL_INIT}, [&] {
    return static_cast<int32_t>(xClientWithEmail::ClientCreate(
        Text(folder), static_cast<xRD::eAppType>(app_type), Text(version), std::move(handler),
        &library_result, &created));
  });
  if (library_init_result != nullptr) *library_init_result = library_result;
  if (client != nullptr && created != nullptr) *client = created;
  return result;
}

int32_t zvk_client_destroy(void** client) {
  if (client == nullptr) return 0;
  auto* native = static_cast<xClientWithEmail::iClient*>(*client);
  const bool destroyed =
      Guarded("ClientDestroy", false, [&] { return xClientWithEmail::ClientDestroy(&native); });
  if (destroyed) *client = nullptr;
  return destroyed ? 1 : 0;
}

void zvk_client_update(void* client) {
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
  settings.DropAuthorizationTimeout =
      static_cast<xClientWithEmail::eDropAuthorizationTimeout>(drop_authorization_timeout);
  GuardedVoid("SetupSettings", [&] { AsClient(client)->SetupSettings(settings); });
}

void zvk_client_setup_crash_report_settings(void* client, int32_t enabled,
                                            int32_t only_with_wifi, int32_t send_automatically) {
  if (client == nullptr) return;
  xClientWithEmail::eCrashReportSettings settings;
  settings.Enabled = enabled != 0;
  settings.OnlyWithWifi = only_with_wifi != 0;
  settings.SendAutomatically = send_automatically != 0;
  GuardedVoid("SetupCrashReportSettings",
              [&] { AsClient(client)->SetupCrashReportSettings(settings); });
}

int32_t zvk_client_settings(void* client, int32_t* use_extra_lock,
                            int32_t* drop_authorization_timeout) {
  if (client == nullptr) return 0;
  const xClientWithEmail::eSettings* settings = AsClient(client)->Settings();
  if (settings == nullptr) return 0;
  if (use_extra_lock != nullptr) *use_extra_lock = settings->UseExtraLock ? 1 : 0;
  if (drop_authorization_timeout != nullptr) {
    *drop_authorization_timeout = static_cast<int32_t>(settings->DropAuthorizationTimeout);
  }
  return 1;
}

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

int32_t zvk_client_state(void* client) {
  if (client == nullptr) return xClientWithEmail::iClient::CLOSED;
  return static_cast<int32_t>(AsClient(client)->State());
}

int32_t zvk_client_report_crash(void* client, const char* report_file) {
  if (client == nullptr) return 0;
  return Guarded("ReportCrash", 0,
                 [&] { return AsClient(client)->ReportCrash(Text(report_file)) ? 1 : 0; });
}

void* zvk_client_email_accounts(void* client) {
  return client == nullptr ? nullptr : AsClient(client)->EmailAccounts();
}

void* zvk_client_cryptomail(void* client) {
  return client == nullptr ? nullptr : AsClient(client)->Cryptomail();
}

zvk_object* zvk_add_handler_new(void) {
  return new eSharedHandle<eAddHandler>(std::make_shared<eAddHandler>());
}

zvk_object* zvk_connection_handler_new(int32_t service_type) {
  return new eSharedHandle<eConnectionHandler>(std::make_shared<eConnectionHandler>(service_type));
}

}  // extern "C"

namespace xManagedAPI {
namespace {

using xClientWithEmail::eEAExecutorAddSetupStartResult;
using xClientWithEmail::eEmailConnectionSettings;
using xClientWithEmail::iEAExecutor_Add;
using xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth;
using xClientWithEmail::iEmailAccount;

xClientWithEmail::iEmailAccounts* AsAccounts(void* accounts) {
  return static_cast<xClientWithEmail::iEmailAccounts*>(accounts);
}

zvk_object* AccountHandle(std::shared_ptr<iEmailAccount> account) {
  return new eSharedHandle<iEmailAccount>(std::move(account));
}

constexpr int32_t kSetupFailed = static_cast<int32_t>(eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE);
constexpr int32_t kSetupInvalid =
    static_cast<int32_t>(eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
constexpr int32_t kLoginWrongState =
    static_cast<int32_t>(xClientWithEmail::eEALoginStartResult::FAIL_WRONG_STATE);

// Runs `body` on the executor of `handle`; `failed` for any other handle.
template <class F>
int32_t OnExecutor(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iEAExecutor_Add> executor = SharedOf<iEAExecutor_Add>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

template <class F>
int32_t OnAccount(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iEmailAccount> account = SharedOf<iEmailAccount>(handle);
  if (!account) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*account)); });
}

constexpr int32_t kChangeWrongState =
    static_cast<int32_t>(xClientWithEmail::eEAExecutorSettingsChange::FAIL_WRONG_STATE);
constexpr int32_t kChangeInvalid =
    static_cast<int32_t>(xClientWithEmail::eEAExecutorSettingsChange::FAIL_INVALID_ARGUMENT);

template <class F>
int32_t OnChange(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth> executor =
      SharedOf<iEAExecutor_ChangeSettingsSimpleAuth>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

const char* AccountText(zvk_object* handle, const std::string& (iEmailAccount::*get)() const) {
  const std::shared_ptr<iEmailAccount> account = SharedOf<iEmailAccount>(handle);
  return account ? ((*account).*get)().c_str() : nullptr;
}

}  // namespace
}  // namespace xManagedAPI

extern "C" {

int32_t zvk_email_accounts_add_simple(void* accounts, int32_t service_type, const char* email,
                                      const char* login, const char* password,
                                      int32_t send_without_authorize, const char* ews_url,
                                      zvk_object* add_handler, zvk_object** executor) {
  constexpr int32_t kInvalid =
      static_cast<int32_t>(xClientWithEmail::eEAAddStartResult::FAIL_INVALID_ARGUMENT);
  if (executor != nullptr) *executor = nullptr;
  if (accounts == nullptr) return kInvalid;
  std::shared_ptr<iEAExecutor_Add> started;
  const int32_t result = Guarded("AddSimple", kInvalid, [&] {
    return static_cast<int32_t>(AsAccounts(accounts)->AddSimple(
        static_cast<xEmail::eServiceType>(service_type), xClientWithEmail::eEmail(Text(email)),
        Text(login), Text(password), send_without_authorize != 0, Text(ews_url),
        SharedOf<eAddHandler>(add_handler), started));
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iEAExecutor_Add>(std::move(started));
  }
  return result;
}

zvk_object* zvk_email_accounts_find(void* accounts, const char* email) {
  if (accounts == nullptr) return nullptr;
  std::shared_ptr<iEmailAccount> found = Guarded("Find", std::shared_ptr<iEmailAccount>(), [&] {
    return AsAccounts(accounts)->Find(xClientWithEmail::eEmail(Text(email)));
  });
  return found ? AccountHandle(std::move(found)) : nullptr;
}

int32_t zvk_email_accounts_count(void* accounts) {
  if (accounts == nullptr) return 0;
  return static_cast<int32_t>(AsAccounts(accounts)->Items().size());
}

const char* zvk_email_accounts_item_email(void* accounts, int32_t index) {
  if (accounts == nullptr || index < 0) return nullptr;
  const auto& items = AsAccounts(accounts)->Items();
  if (static_cast<size_t>(index) >= items.size() || !items[static_cast<size_t>(index)]) return nullptr;
  return items[static_cast<size_t>(index)]->Email().Value().c_str();
}

int32_t zvk_add_executor_id(zvk_object* executor) {
  return OnExecutor(executor, "Id", 0, [](iEAExecutor_Add& e) { return e.Id(); });
}

int32_t zvk_add_executor_state(zvk_object* executor) {
  return OnExecutor(executor, "State", int32_t{iEAExecutor_Add::START},
                    [](iEAExecutor_Add& e) { return e.State(); });
}

void zvk_add_executor_cancel(zvk_object* executor) {
  static_cast<void>(OnExecutor(executor, "Cancel", 0, [](iEAExecutor_Add& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_add_executor_setup_requisites(zvk_object* executor, const char* email,
                                          const char* password, const char* login) {
  return OnExecutor(executor, "SetupRequisites", kSetupFailed, [&](iEAExecutor_Add& e) {
    return e.SetupRequisites(xClientWithEmail::eEmail(Text(email)), Text(password), Text(login));
  });
}

int32_t zvk_add_executor_setup_imap_settings(zvk_object* executor, zvk_object* settings,
                                             const char* login) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kSetupInvalid;
  return OnExecutor(executor, "SetupIMAPSettings", kSetupFailed,
                    [&](iEAExecutor_Add& e) { return e.SetupIMAPSettings(*value, Text(login)); });
}

int32_t zvk_add_executor_setup_smtp_settings(zvk_object* executor, zvk_object* settings,
                                             int32_t smtp_anonymous_auth) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kSetupInvalid;
  return OnExecutor(executor, "SetupSMTPSettings", kSetupFailed, [&](iEAExecutor_Add& e) {
    return e.SetupSMTPSettings(*value, smtp_anonymous_auth != 0);
  });
}

int32_t zvk_add_executor_setup_connection_handlers(zvk_object* executor, zvk_object* imap_handler,
                                                   zvk_object* smtp_handler) {
  return OnExecutor(executor, "SetupConnectionHandlers", kSetupFailed, [&](iEAExecutor_Add& e) {
    return e.SetupConnectionHandlers(SharedOf<eConnectionHandler>(imap_handler),
                                     SharedOf<eConnectionHandler>(smtp_handler));
  });
}

int32_t zvk_add_executor_connection_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "FailReason", 0, [](iEAExecutor_Add& e) { return e.FailReason(); });
}

zvk_object* zvk_add_executor_email_account(zvk_object* executor) {
  const std::shared_ptr<iEAExecutor_Add> native = SharedOf<iEAExecutor_Add>(executor);
  if (!native) return nullptr;
  return AccountHandle(native->EmailAccount());
}

const char* zvk_email_account_email(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? native->Email().Value().c_str() : nullptr;
}

const char* zvk_email_account_login(zvk_object* account) {
  return AccountText(account, &iEmailAccount::Login);
}

int32_t zvk_email_account_service_type(zvk_object* account) {
  return OnAccount(account, "ServiceType", 0, [](iEmailAccount& a) { return a.ServiceType(); });
}

int32_t zvk_email_account_status(zvk_object* account) {
  return OnAccount(account, "Status", 0, [](iEmailAccount& a) { return a.Status(); });
}

int32_t zvk_email_account_receiver_state(zvk_object* account) {
  return OnAccount(account, "ReceiverState", 0, [](iEmailAccount& a) { return a.ReceiverState(); });
}

int32_t zvk_email_account_sender_state(zvk_object* account) {
  return OnAccount(account, "SenderState", 0, [](iEmailAccount& a) { return a.SenderState(); });
}

int32_t zvk_email_account_receiver_fail_reason(zvk_object* account) {
  return OnAccount(account, "ReceiverConnectionFailReason", 0,
                   [](iEmailAccount& a) { return a.ReceiverConnectionFailReason(); });
}

int32_t zvk_email_account_sender_fail_reason(zvk_object* account) {
  return OnAccount(account, "SenderConnectionFailReason", 0,
                   [](iEmailAccount& a) { return a.SenderConnectionFailReason(); });
}

zvk_object* zvk_email_account_receiver_settings(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? new eValueHandle<eEmailConnectionSettings>(native->ReceiverSettings()) : nullptr;
}

zvk_object* zvk_email_account_sender_settings(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? new eValueHandle<eEmailConnectionSettings>(native->SenderSettings()) : nullptr;
}

int32_t zvk_email_account_sender_anonymous_auth(zvk_object* account) {
  return OnAccount(account, "SenderAuthSMTPAnonymousAuth", 0,
                   [](iEmailAccount& a) { return a.SenderAuthSMTPAnonymousAuth() ? 1 : 0; });
}

int32_t zvk_email_account_receiver_login(zvk_object* account, zvk_object* handler) {
  std::shared_ptr<eConnectionHandler> side = SharedOf<eConnectionHandler>(handler);
  if (!side) return kLoginWrongState;
  return OnAccount(account, "ReceiverLogin", kLoginWrongState,
                   [&](iEmailAccount& a) { return a.ReceiverLogin(side); });
}

void zvk_email_account_receiver_logout(zvk_object* account) {
  static_cast<void>(OnAccount(account, "ReceiverLogout", 0, [](iEmailAccount& a) {
    a.ReceiverLogout();
    return 0;
  }));
}

int32_t zvk_email_account_sender_login(zvk_object* account, zvk_object* handler) {
  std::shared_ptr<eConnectionHandler> side = SharedOf<eConnectionHandler>(handler);
  if (!side) return kLoginWrongState;
  return OnAccount(account, "SenderLogin", kLoginWrongState,
                   [&](iEmailAccount& a) { return a.SenderLogin(side); });
}

void zvk_email_account_sender_logout(zvk_object* account) {
  static_cast<void>(OnAccount(account, "SenderLogout", 0, [](iEmailAccount& a) {
    a.SenderLogout();
    return 0;
  }));
}

}  // extern "C"

namespace xManagedAPI {
namespace {

using xClientWithEmail::iRDAccount;
using xClientWithEmail::iRDAccounts;
using xClientWithEmail::iRDAExecutor_Authorization;
using xClientWithEmail::iRDAExecutor_PasswordChange;

// Calls one callback of the table with the handler's listener, when both
// are set.
template <class Fn, class... Args>
void Notify(const eListenerSlot& slot, Fn zvk_callbacks::*entry, Args... args) {
  const intptr_t listener = slot.Get();
  if (listener == 0) return;
  const Fn callback = Callbacks().*entry;
  if (callback != nullptr) callback(listener, args...);
}

class eRDAddHandler : public xClientWithEmail::iRDAHandler_Add, public iManagedHandler {
 public:
  void OnComplete(const std::string& service, std::shared_ptr<iRDAccount> /*account*/) override {
    Notify(listener_, &zvk_callbacks::rd_add_complete, service.c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDRemoveHandler : public xClientWithEmail::iRDAHandler_Remove, public iManagedHandler {
 public:
  void OnComplete(const std::string& service) override {
    Notify(listener_, &zvk_callbacks::rd_remove_complete, service.c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDStateHandler : public xClientWithEmail::iRDAHandler_State, public iManagedHandler {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> /*account*/, iRDAccount::eState current,
                     iRDAccount::eState previous) override {
    Notify(listener_, &zvk_callbacks::rd_state_change, static_cast<int32_t>(current),
           static_cast<int32_t>(previous));
  }
  void OnPasswordObsolete(std::shared_ptr<iRDAccount> /*account*/) override {
    Notify(listener_, &zvk_callbacks::rd_password_obsolete);
  }
  void OnServiceModeChange(std::shared_ptr<iRDAccount> /*account*/, int service_mode,
                           int read_only_reason) override {
    Notify(listener_, &zvk_callbacks::rd_service_mode_change, static_cast<int32_t>(service_mode),
           static_cast<int32_t>(read_only_reason));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDLogoutHandler : public xClientWithEmail::iRDAHandler_Logout, public iManagedHandler {
 public:
  void OnComplete(std::shared_ptr<iRDAccount> /*account*/) override {
    Notify(listener_, &zvk_callbacks::rd_logout_complete);
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDAuthorizationHandler : public xClientWithEmail::iRDAHandler_Authorization,
                                public iManagedHandler {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> /*account*/,
                     iRDAExecutor_Authorization::eState current,
                     iRDAExecutor_Authorization::eState previous) override {
    Notify(listener_, &zvk_callbacks::rd_authorization_state_change,
           static_cast<int32_t>(current), static_cast<int32_t>(previous));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

class eRDChangePasswordHandler : public xClientWithEmail::iRDAHandler_ChangePassword,
                                 public iManagedHandler {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount> /*account*/,
                     iRDAExecutor_PasswordChange::eState current,
                     iRDAExecutor_PasswordChange::eState previous) override {
    Notify(listener_, &zvk_callbacks::rd_change_password_state_change,
           static_cast<int32_t>(current), static_cast<int32_t>(previous));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

// The extra lock's change handler: no native interface of its own; the
// lock gets a callback that holds the handler and passes the account's
// service name and e-mail on.
class eExtraLockChangeHandler : public iManagedHandler {
 public:
  void OnChange(const std::shared_ptr<iRDAccount>& account) {
    if (account) OnChange(account->Service(), account->Email().Value());
  }
  void OnChange(const std::string& service, const std::string& email) {
    Notify(listener_, &zvk_callbacks::rd_extra_lock_change, service.c_str(), email.c_str());
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

std::shared_ptr<xClientWithEmail::iRDAExtraLock> ExtraLockOf(zvk_object* account);

iRDAccounts* AsRDAccounts(void* accounts) { return static_cast<iRDAccounts*>(accounts); }

zvk_object* RDAccountHandle(std::shared_ptr<iRDAccount> account) {
  return new eSharedHandle<iRDAccount>(std::move(account));
}

// The concrete account behind a handle: the account's operations that
// start work (Authorize, Logout) belong to it.
std::shared_ptr<xClientWithEmail::eRDAccount> ConcreteRDAccount(zvk_object* handle) {
  return std::dynamic_pointer_cast<xClientWithEmail::eRDAccount>(SharedOf<iRDAccount>(handle));
}

template <class F>
int32_t OnAuth(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iRDAExecutor_Authorization> executor =
      SharedOf<iRDAExecutor_Authorization>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

template <class F>
int32_t OnPassword(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  const std::shared_ptr<iRDAExecutor_PasswordChange> executor =
      SharedOf<iRDAExecutor_PasswordChange>(handle);
  if (!executor) return failed;
  return Guarded(what, failed, [&] { return static_cast<int32_t>(body(*executor)); });
}

constexpr int32_t kCallOrder = -1;

std::shared_ptr<xClientWithEmail::iRDAExtraLock> ExtraLockOf(zvk_object* account) {
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  return native ? native->GetExtraLock() : nullptr;
}

using eCountries = std::vector<xRD::eCountryPhoneCode>;

}  // namespace
}  // namespace xManagedAPI

extern "C" {

zvk_object* zvk_rd_add_handler_new(void) {
  return new eSharedHandle<eRDAddHandler>(std::make_shared<eRDAddHandler>());
}
zvk_object* zvk_rd_remove_handler_new(void) {
  return new eSharedHandle<eRDRemoveHandler>(std::make_shared<eRDRemoveHandler>());
}
zvk_object* zvk_rd_state_handler_new(void) {
  return new eSharedHandle<eRDStateHandler>(std::make_shared<eRDStateHandler>());
}
zvk_object* zvk_rd_logout_handler_new(void) {
  return new eSharedHandle<eRDLogoutHandler>(std::make_shared<eRDLogoutHandler>());
}
zvk_object* zvk_rd_authorization_handler_new(void) {
  return new eSharedHandle<eRDAuthorizationHandler>(std::make_shared<eRDAuthorizationHandler>());
}
zvk_object* zvk_rd_change_password_handler_new(void) {
  return new eSharedHandle<eRDChangePasswordHandler>(
      std::make_shared<eRDChangePasswordHandler>());
}

void* zvk_email_account_rd_accounts(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? &native->RDAccounts() : nullptr;
}

int32_t zvk_rd_accounts_add(void* accounts, const char* service, zvk_object* handler) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_ADD_FAIL_PARAMETERS;
  if (accounts == nullptr) return kFailed;
  return Guarded("AccountAdd", kFailed, [&] {
    return static_cast<int32_t>(
        AsRDAccounts(accounts)->AccountAdd(Text(service), SharedOf<eRDAddHandler>(handler)));
  });
}

int32_t zvk_rd_accounts_remove(void* accounts, const char* service, zvk_object* handler) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_REMOVE_FAIL_PARAMETERS;
  if (accounts == nullptr) return kFailed;
  return Guarded("AccountRemove", kFailed, [&] {
    return static_cast<int32_t>(
        AsRDAccounts(accounts)->AccountRemove(Text(service), SharedOf<eRDRemoveHandler>(handler)));
  });
}

zvk_object* zvk_rd_accounts_find(void* accounts, const char* service) {
  if (accounts == nullptr) return nullptr;
  std::shared_ptr<iRDAccount> found = Guarded("Find", std::shared_ptr<iRDAccount>(), [&] {
    return AsRDAccounts(accounts)->Find(Text(service));
  });
  return found ? RDAccountHandle(std::move(found)) : nullptr;
}

int32_t zvk_rd_accounts_count(void* accounts) {
  if (accounts == nullptr) return 0;
  return static_cast<int32_t>(AsRDAccounts(accounts)->UpdateItems().size());
}

zvk_object* zvk_rd_accounts_item(void* accounts, int32_t index) {
  if (accounts == nullptr || index < 0) return nullptr;
  const auto& items = AsRDAccounts(accounts)->UpdateItems();
  if (static_cast<size_t>(index) >= items.size() || !items[static_cast<size_t>(index)]) {
    return nullptr;
  }
  return RDAccountHandle(items[static_cast<size_t>(index)]);
}

int32_t zvk_rd_account_same(zvk_object* account, zvk_object* other) {
  const std::shared_ptr<iRDAccount> a = SharedOf<iRDAccount>(account);
  return a && a == SharedOf<iRDAccount>(other) ? 1 : 0;
}

const char* zvk_rd_account_service(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->Service().c_str() : nullptr;
}

const char* zvk_rd_account_email(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->Email().Value().c_str() : nullptr;
}

int32_t zvk_rd_account_type(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->Type() : 0;
}

int32_t zvk_rd_account_state(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? static_cast<int32_t>(native->State()) : 0;
}

int32_t zvk_rd_account_registration_status(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->RegistrationStatus() : 0;
}

int32_t zvk_rd_account_service_mode(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  return native ? native->ServiceMode() : 0;
}

zvk_object* zvk_rd_account_supported_countries(zvk_object* account) {
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  if (!native) return nullptr;
  return Guarded("SupportedCountries", static_cast<zvk_object*>(nullptr), [&]() -> zvk_object* {
    return new eValueHandle<eCountries>(native->SupportedCountries());
  });
}

int32_t zvk_rd_countries_count(zvk_object* countries) {
  const eCountries* value = AsValue<eCountries>(countries);
  return value == nullptr ? 0 : static_cast<int32_t>(value->size());
}

const char* zvk_rd_countries_calling_code(zvk_object* countries, int32_t index) {
  const eCountries* value = AsValue<eCountries>(countries);
  if (value == nullptr || index < 0 || static_cast<size_t>(index) >= value->size()) return nullptr;
  return (*value)[static_cast<size_t>(index)].callingCode.c_str();
}

const char* zvk_rd_countries_country_code(zvk_object* countries, int32_t index) {
  const eCountries* value = AsValue<eCountries>(countries);
  if (value == nullptr || index < 0 || static_cast<size_t>(index) >= value->size()) return nullptr;
  return (*value)[static_cast<size_t>(index)].countryCode.c_str();
}

int32_t zvk_rd_account_authorize(zvk_object* account, zvk_object* auth_handler,
                                 zvk_object* state_handler, zvk_object** executor) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_AUTHORIZE_FAIL_PARAMETERS;
  if (executor != nullptr) *executor = nullptr;
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  if (!native) return kFailed;
  std::shared_ptr<iRDAExecutor_Authorization> started;
  const int32_t result = Guarded("Authorize", kFailed, [&] {
    int create_result = 0;  // the service library's own start result; not read
    return static_cast<int32_t>(native->Authorize(SharedOf<eRDAuthorizationHandler>(auth_handler),
                                                  SharedOf<eRDStateHandler>(state_handler),
                                                  create_result, started));
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iRDAExecutor_Authorization>(std::move(started));
  }
  return result;
}

int32_t zvk_rd_account_logout(zvk_object* account, zvk_object* handler) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_LOGOUT_FAIL_PARAMETERS;
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  if (!native) return kFailed;
  return Guarded("Logout", kFailed, [&] {
    return static_cast<int32_t>(native->Logout(SharedOf<eRDLogoutHandler>(handler)));
  });
}

int32_t zvk_rd_account_change_password(zvk_object* account, zvk_object* handler,
                                       zvk_object** executor) {
  constexpr int32_t kFailed = xClientWithEmail::RDA_CHANGE_PASSWORD_FAIL_PARAMETERS;
  if (executor != nullptr) *executor = nullptr;
  const std::shared_ptr<iRDAccount> native = SharedOf<iRDAccount>(account);
  if (!native) return kFailed;
  std::shared_ptr<xClientWithEmail::iRDAExecutor_PasswordChange> started;
  const int32_t result = Guarded("ChangePassword", kFailed, [&] {
    return static_cast<int32_t>(
        native->ChangePassword(SharedOf<eRDChangePasswordHandler>(handler), started));
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iRDAExecutor_PasswordChange>(std::move(started));
  }
  return result;
}

zvk_object* zvk_rd_extra_lock_handler_new(void) {
  return new eSharedHandle<eExtraLockChangeHandler>(std::make_shared<eExtraLockChangeHandler>());
}

void zvk_rd_extra_lock_handler_raise(zvk_object* handler, const char* service, const char* email) {
  if (std::shared_ptr<eExtraLockChangeHandler> target = SharedOf<eExtraLockChangeHandler>(handler)) {
    target->OnChange(Text(service), Text(email));
  }
}

int32_t zvk_rd_extra_lock_is_locked(zvk_object* account) {
  const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account);
  return lock && lock->IsLocked() ? 1 : 0;
}

void zvk_rd_extra_lock_unlock_by_bio_protection(zvk_object* account) {
  if (const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account)) {
    GuardedVoid("UnlockByBIOProtection", [&] { lock->UnlockByBIOProtection(); });
  }
}

int32_t zvk_rd_extra_lock_unlock_by_password(zvk_object* account, const char* password) {
  constexpr int32_t kNotLocked = xClientWithEmail::RDA_UNLOCK_FAIL_NOT_LOCKED;
  const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account);
  if (!lock) return kNotLocked;
  return Guarded("UnlockByPassword", kNotLocked, [&] {
    return static_cast<int32_t>(lock->UnlockByPassword(Text(password)));
  });
}

void zvk_rd_extra_lock_setup_handler(zvk_object* account, zvk_object* handler) {
  const std::shared_ptr<xClientWithEmail::iRDAExtraLock> lock = ExtraLockOf(account);
  if (!lock) return;
  xClientWithEmail::iRDAExtraLock::eChangeHandler callback;
  if (std::shared_ptr<eExtraLockChangeHandler> target = SharedOf<eExtraLockChangeHandler>(handler)) {
    callback = [target](std::shared_ptr<iRDAccount> changed) { target->OnChange(changed); };
  }
  GuardedVoid("SetupChangeHandler", [&] { lock->SetupChangeHandler(std::move(callback)); });
}

int32_t zvk_rd_auth_setup_approve_code(zvk_object* executor, const char* code) {
  return OnAuth(executor, "SetupApproveCode", kCallOrder, [&](iRDAExecutor_Authorization& e) {
    return e.SetupApproveCode(Text(code));
  });
}

int32_t zvk_rd_auth_setup_password(zvk_object* executor, const char* password) {
  return OnAuth(executor, "SetupPassword", kCallOrder, [&](iRDAExecutor_Authorization& e) {
    return e.SetupPassword(Text(password));
  });
}

int32_t zvk_rd_auth_check_password(zvk_object* executor, const char* password) {
  return OnAuth(executor, "CheckPassword", kCallOrder, [&](iRDAExecutor_Authorization& e) {
    return e.CheckPassword(Text(password));
  });
}

int32_t zvk_rd_auth_restore_start(zvk_object* executor) {
  return OnAuth(executor, "RestoreStart", kCallOrder,
                [](iRDAExecutor_Authorization& e) { return e.RestoreStart(); });
}

void zvk_rd_auth_cancel(zvk_object* executor) {
  static_cast<void>(OnAuth(executor, "Cancel", 0, [](iRDAExecutor_Authorization& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_rd_auth_state(zvk_object* executor) {
  return OnAuth(executor, "State", 0, [](iRDAExecutor_Authorization& e) { return e.State(); });
}

int32_t zvk_rd_auth_fail_result(zvk_object* executor, int32_t which) {
  return OnAuth(executor, "FailResult", 0, [which](iRDAExecutor_Authorization& e) {
    switch (which) {
      case 0: return e.FailEnteringStartResult();
      case 1: return e.FailAntiBruteForceResult();
      case 2: return e.FailApproveCodeResult();
      case 3: return e.FailAuthSetResult();
      case 4: return e.FailAuthCheckResult();
      case 5: return e.FailAuthChangeStartResult();
      case 6: return e.FailAuthRestoreStartResult();
      default: return 0;
    }
  });
}

uint64_t zvk_rd_auth_next_try_after(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  return native ? native->NextTryAfter() : 0;
}

const char* zvk_rd_auth_phone_number_hint(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  return native ? native->PhoneNumberHint().c_str() : nullptr;
}

const char* zvk_rd_auth_version_required(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  return native ? native->VersionRequired().c_str() : nullptr;
}

const char* zvk_rd_auth_version_recommended(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_Authorization> native =
      SharedOf<iRDAExecutor_Authorization>(executor);
  return native ? native->VersionRecommended().c_str() : nullptr;
}

int32_t zvk_rd_password_check_current(zvk_object* executor, const char* password) {
  return OnPassword(executor, "CheckPasswordCurrent", kCallOrder,
                    [&](iRDAExecutor_PasswordChange& e) {
                      return e.CheckPasswordCurrent(Text(password));
                    });
}

int32_t zvk_rd_password_setup_new(zvk_object* executor, const char* password) {
  return OnPassword(executor, "SetupPasswordNew", kCallOrder, [&](iRDAExecutor_PasswordChange& e) {
    return e.SetupPasswordNew(Text(password));
  });
}

void zvk_rd_password_cancel(zvk_object* executor) {
  static_cast<void>(OnPassword(executor, "Cancel", 0, [](iRDAExecutor_PasswordChange& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_rd_password_state(zvk_object* executor) {
  return OnPassword(executor, "State", 0,
                    [](iRDAExecutor_PasswordChange& e) { return e.State(); });
}

int32_t zvk_rd_password_fail_result(zvk_object* executor, int32_t which) {
  return OnPassword(executor, "FailResult", 0, [which](iRDAExecutor_PasswordChange& e) {
    switch (which) {
      case 1: return e.FailAntiBruteForceResult();
      case 3: return e.FailAuthSetResult();
      case 5: return e.FailAuthChangeStartResult();
      default: return 0;
    }
  });
}

uint64_t zvk_rd_password_next_try_after(zvk_object* executor) {
  const std::shared_ptr<iRDAExecutor_PasswordChange> native =
      SharedOf<iRDAExecutor_PasswordChange>(executor);
  return native ? native->NextTryAfter() : 0;
}

}  // extern "C"

extern "C" {

zvk_object* zvk_link_new(const char* text) {
  return new eValueHandle<xRD::eLink>(xRD::eLink(Text(text)));
}

const char* zvk_link_text(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value == nullptr ? nullptr : value->Link.c_str();
}

const char* zvk_link_service_name(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value == nullptr ? nullptr : value->ServiceName.c_str();
}

int32_t zvk_link_is_valid(zvk_object* link) {
  const xRD::eLink* value = AsValue<xRD::eLink>(link);
  return value != nullptr && value->IsValid ? 1 : 0;
}

zvk_object* zvk_connection_settings_new(void) {
  return new eValueHandle<xClientWithEmail::eEmailConnectionSettings>();
}

zvk_object* zvk_connection_settings_copy(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? nullptr
                          : new eValueHandle<xClientWithEmail::eEmailConnectionSettings>(*value);
}

const char* zvk_connection_settings_server(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? nullptr : value->Server.c_str();
}

void zvk_connection_settings_set_server(zvk_object* settings, const char* server) {
  if (auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings)) {
    value->Server = Text(server);
  }
}

int32_t zvk_connection_settings_port(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? 0 : value->Port;
}

int32_t zvk_connection_settings_set_port(zvk_object* settings, int32_t port) {
  auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  if (value == nullptr || port < 0 || port > std::numeric_limits<uint16_t>::max()) return 0;
  value->Port = static_cast<uint16_t>(port);
  return 1;
}

int32_t zvk_connection_settings_encryption(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value == nullptr ? 0 : static_cast<int32_t>(value->Encryption);
}

void zvk_connection_settings_set_encryption(zvk_object* settings, int32_t encryption) {
  if (auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings)) {
    value->Encryption = static_cast<xEmail::eEncryption>(encryption);
  }
}

int32_t zvk_connection_settings_is_valid(zvk_object* settings) {
  const auto* value = AsValue<xClientWithEmail::eEmailConnectionSettings>(settings);
  return value != nullptr && value->IsValid() ? 1 : 0;
}

zvk_object* zvk_buffer_new(const uint8_t* bytes, int64_t size) {
  if (size < 0 || (bytes == nullptr && size != 0)) return nullptr;
  eBufferHandle* buffer = nullptr;
  try {
    buffer = new eBufferHandle(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;  // no exception crosses into the caller's frames
  }
  if (size != 0) std::memcpy(buffer->bytes.get(), bytes, static_cast<size_t>(size));
  buffer->bytes[static_cast<size_t>(size)] = 0;
  return buffer;
}

const uint8_t* zvk_buffer_data(zvk_object* buffer) {
  auto* handle = dynamic_cast<eBufferHandle*>(buffer);
  return handle == nullptr ? nullptr : handle->bytes.get();
}

int64_t zvk_buffer_size(zvk_object* buffer) {
  auto* handle = dynamic_cast<eBufferHandle*>(buffer);
  return handle == nullptr ? 0 : static_cast<int64_t>(handle->size);
}

}  // extern "C"

extern "C" {

zvk_object* zvk_remove_handler_new(void) {
  return new eSharedHandle<eRemoveHandler>(std::make_shared<eRemoveHandler>());
}

zvk_object* zvk_change_settings_handler_new(void) {
  return new eSharedHandle<eChangeSettingsHandler>(std::make_shared<eChangeSettingsHandler>());
}

zvk_object* zvk_address_cache_handler_new(void) {
  return new eSharedHandle<eAddressCacheHandler>(std::make_shared<eAddressCacheHandler>());
}

int32_t zvk_email_accounts_add_oauth2(void* accounts, int32_t service_type,
                                      zvk_object* add_handler, zvk_object** executor) {
  constexpr int32_t kInvalid =
      static_cast<int32_t>(xClientWithEmail::eEAAddStartResult::FAIL_INVALID_ARGUMENT);
  if (executor != nullptr) *executor = nullptr;
  if (accounts == nullptr) return kInvalid;
  std::shared_ptr<iEAExecutor_Add> started;
  const int32_t result = Guarded("AccountAddOAuth2", kInvalid, [&] {
    return static_cast<int32_t>(AsAccounts(accounts)->AccountAddOAuth2(
        static_cast<xEmail::eServiceType>(service_type), SharedOf<eAddHandler>(add_handler),
        started));
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iEAExecutor_Add>(std::move(started));
  }
  return result;
}

int32_t zvk_email_accounts_remove(void* accounts, const char* email, zvk_object* remove_handler) {
  constexpr int32_t kInvalid =
      static_cast<int32_t>(xClientWithEmail::eEARemoveStartResult::FAIL_INVALID_ARGUMENT);
  if (accounts == nullptr) return kInvalid;
  return Guarded("Remove", kInvalid, [&] {
    return static_cast<int32_t>(AsAccounts(accounts)->Remove(
        xClientWithEmail::eEmail(Text(email)), SharedOf<eRemoveHandler>(remove_handler)));
  });
}

int32_t zvk_add_executor_setup_ews_url(zvk_object* executor, const char* ews_url,
                                       const char* login) {
  return OnExecutor(executor, "SetupEWSUrl", kSetupFailed, [&](iEAExecutor_Add& e) {
    return e.SetupEWSUrl(Text(ews_url), Text(login));
  });
}

int32_t zvk_add_executor_setup_login_redirect_url_with_token(zvk_object* executor,
                                                             const char* url_with_token) {
  return OnExecutor(executor, "SetupLoginRedirectUrlWithToken", kSetupFailed,
                    [&](iEAExecutor_Add& e) {
                      return e.SetupLoginRedirectUrlWithToken(Text(url_with_token));
                    });
}

const char* zvk_add_executor_oauth_login_url(zvk_object* executor) {
  const std::shared_ptr<iEAExecutor_Add> native = SharedOf<iEAExecutor_Add>(executor);
  return native ? native->OAuthLoginURL().c_str() : nullptr;
}

int32_t zvk_add_executor_connection_sender_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "ConnectionSenderLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.ConnectionSenderLoginFailReason(); });
}

int32_t zvk_add_executor_connection_receiver_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "ConnectionReceiverLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.ConnectionReceiverLoginFailReason(); });
}

int32_t zvk_add_executor_sender_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "SenderLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.SenderLoginFailReason(); });
}

int32_t zvk_add_executor_receiver_login_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "ReceiverLoginFailReason", 0,
                    [](iEAExecutor_Add& e) { return e.ReceiverLoginFailReason(); });
}

const char* zvk_email_account_password(zvk_object* account) {
  return AccountText(account, &iEmailAccount::Password);
}

const char* zvk_email_account_ews_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::EWSUrl);
}

const char* zvk_email_account_receiver_login_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::ReceiverLoginURL);
}

const char* zvk_email_account_sender_login_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::SenderLoginURL);
}

int32_t zvk_email_account_receiver_fail_login_reason(zvk_object* account) {
  return OnAccount(account, "ReceiverFailLoginReason", 0,
                   [](iEmailAccount& a) { return a.ReceiverFailLoginReason(); });
}

int32_t zvk_email_account_sender_fail_login_reason(zvk_object* account) {
  return OnAccount(account, "SenderFailLoginReason", 0,
                   [](iEmailAccount& a) { return a.SenderFailLoginReason(); });
}

void zvk_email_account_receiver_login_process_redirect_url(zvk_object* account,
                                                           const char* url_with_token) {
  static_cast<void>(OnAccount(account, "ReceiverLoginProcessRedirectURLWithToken", 0,
                              [&](iEmailAccount& a) {
                                a.ReceiverLoginProcessRedirectURLWithToken(Text(url_with_token));
                                return 0;
                              }));
}

void zvk_email_account_sender_login_process_redirect_url(zvk_object* account,
                                                         const char* url_with_token) {
  static_cast<void>(OnAccount(account, "SenderLoginProcessRedirectURLWithToken", 0,
                              [&](iEmailAccount& a) {
                                a.SenderLoginProcessRedirectURLWithToken(Text(url_with_token));
                                return 0;
                              }));
}

int32_t zvk_email_account_addresses_cache_count(zvk_object* account) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  return native ? static_cast<int32_t>(native->EmailAddressesCache().size()) : 0;
}

const char* zvk_email_account_addresses_cache_item(zvk_object* account, int32_t index) {
  const std::shared_ptr<iEmailAccount> native = SharedOf<iEmailAccount>(account);
  if (!native || index < 0) return nullptr;
  const auto& cache = native->EmailAddressesCache();
  if (static_cast<size_t>(index) >= cache.size()) return nullptr;
  return cache[static_cast<size_t>(index)].c_str();
}

void zvk_email_account_setup_addresses_cache_handler(zvk_object* account, zvk_object* handler) {
  static_cast<void>(OnAccount(account, "SetupAddressesCacheHandler", 0, [&](iEmailAccount& a) {
    a.SetupAddressesCacheHandler(SharedOf<eAddressCacheHandler>(handler));
    return 0;
  }));
}

int32_t zvk_email_account_change_settings_start(zvk_object* account, zvk_object* handler,
                                                zvk_object** executor) {
  constexpr int32_t kStarted =
      static_cast<int32_t>(xClientWithEmail::eEAChangeSettingsStartResult::FAIL_ALREADY_STARTED);
  if (executor != nullptr) *executor = nullptr;
  std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth> started;
  const int32_t result = OnAccount(account, "ChangeSettingsStart", kStarted, [&](iEmailAccount& a) {
    return a.ChangeSettingsStart(SharedOf<eChangeSettingsHandler>(handler), started);
  });
  if (result == 0 && started && executor != nullptr) {
    *executor = new eSharedHandle<iEAExecutor_ChangeSettingsSimpleAuth>(std::move(started));
  }
  return result;
}

int32_t zvk_change_settings_change_login(zvk_object* executor, const char* login) {
  return OnChange(executor, "ChangeLogin", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.ChangeLogin(Text(login)); });
}

int32_t zvk_change_settings_change_password(zvk_object* executor, const char* password) {
  return OnChange(executor, "ChangePassword", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangePassword(Text(password));
                  });
}

int32_t zvk_change_settings_change_imap(zvk_object* executor, zvk_object* settings) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kChangeInvalid;
  return OnChange(executor, "ChangeConnectionSettingsIMAP", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeConnectionSettingsIMAP(*value);
                  });
}

int32_t zvk_change_settings_change_smtp(zvk_object* executor, zvk_object* settings) {
  const auto* value = AsValue<eEmailConnectionSettings>(settings);
  if (value == nullptr) return kChangeInvalid;
  return OnChange(executor, "ChangeConnectionSettingsSMTP", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeConnectionSettingsSMTP(*value);
                  });
}

int32_t zvk_change_settings_change_ews_url(zvk_object* executor, const char* ews_url) {
  return OnChange(executor, "ChangeEWSUrl", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeEWSUrl(Text(ews_url));
                  });
}

int32_t zvk_change_settings_change_anonymous_auth_smtp(zvk_object* executor, int32_t flag) {
  return OnChange(executor, "ChangeIsAnonymousAuthSMTP", kChangeWrongState,
                  [&](iEAExecutor_ChangeSettingsSimpleAuth& e) {
                    return e.ChangeIsAnonymousAuthSMTP(flag != 0);
                  });
}

int32_t zvk_change_settings_apply(zvk_object* executor) {
  return OnChange(executor, "Apply", kChangeWrongState,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.Apply(); });
}

void zvk_change_settings_cancel(zvk_object* executor) {
  static_cast<void>(OnChange(executor, "Cancel", 0, [](iEAExecutor_ChangeSettingsSimpleAuth& e) {
    e.Cancel();
    return 0;
  }));
}

int32_t zvk_change_settings_state(zvk_object* executor) {
  return OnChange(executor, "State", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.State(); });
}

int32_t zvk_change_settings_fail_reason(zvk_object* executor) {
  return OnChange(executor, "FailReason", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.FailReason(); });
}

int32_t zvk_change_settings_fail_reason_sender(zvk_object* executor) {
  return OnChange(executor, "FailReasonSender", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.FailReasonSender(); });
}

int32_t zvk_change_settings_fail_reason_receiver(zvk_object* executor) {
  return OnChange(executor, "FailReasonReceiver", 0,
                  [](iEAExecutor_ChangeSettingsSimpleAuth& e) { return e.FailReasonReceiver(); });
}

}  // extern "C"
