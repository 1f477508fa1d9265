// The service accounts' part of the flat C interface: the service accounts
// of one e-mail account (adding, removing, finding, listing), one account's
// properties, its authorization, logout, password change and extra lock,
// and the handlers that report their progress.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_api/client_values.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "managed_api/internal/abi_handles.h"
#include "managed_api/managed_abi.h"

namespace xManagedAPI {
namespace {

using xClientWithEmail::iEmailAccount;
using xClientWithEmail::iRDAccount;
using xClientWithEmail::iRDAccounts;
using xClientWithEmail::iRDAExecutor_Authorization;
using xClientWithEmail::iRDAExecutor_PasswordChange;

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

iRDAccounts* AsRDAccounts(void* accounts) { return static_cast<iRDAccounts*>(accounts); }

zvk_object* RDAccountHandle(std::shared_ptr<iRDAccount> account) {
  return new eSharedHandle<iRDAccount>(std::move(account));
}

// The concrete account behind a handle: the account's operations that
// start work (Authorize, Logout) belong to it.
std::shared_ptr<xClientWithEmail::eRDAccount> ConcreteRDAccount(zvk_object* handle) {
  return std::dynamic_pointer_cast<xClientWithEmail::eRDAccount>(SharedOf<iRDAccount>(handle));
}

std::shared_ptr<xClientWithEmail::iRDAExtraLock> ExtraLockOf(zvk_object* account) {
  const std::shared_ptr<xClientWithEmail::eRDAccount> native = ConcreteRDAccount(account);
  return native ? native->GetExtraLock() : nullptr;
}

template <class F>
int32_t OnAuth(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iRDAExecutor_Authorization>(handle, what, failed, std::forward<F>(body));
}

template <class F>
int32_t OnPassword(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iRDAExecutor_PasswordChange>(handle, what, failed, std::forward<F>(body));
}

constexpr int32_t kCallOrder = -1;

using eCountries = std::vector<xRD::eCountryPhoneCode>;

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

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
  return ItemHandle(AsRDAccounts(accounts)->UpdateItems(), index);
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
