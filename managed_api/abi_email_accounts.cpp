// The e-mail accounts' part of the flat C interface: the list of accounts
// (adding with a password or OAuth2, removing, finding), the executor of an
// addition, one account's properties and logins, and the handlers that
// report their progress.
#include <memory>
#include <string>
#include <utility>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "managed_api/internal/abi_handles.h"
#include "managed_api/managed_abi.h"

namespace xManagedAPI {
namespace {

using xClientWithEmail::eEAExecutorAddSetupStartResult;
using xClientWithEmail::eEmailConnectionSettings;
using xClientWithEmail::iEAExecutor_Add;
using xClientWithEmail::iEmailAccount;

// An addition's handler: forwards OnStateChange with the e-mail as UTF-8.
class eAddHandler : public xClientWithEmail::iEAHandler_Add, public iManagedHandler {
 public:
  void OnStateChange(xClientWithEmail::iEAExecutor_Add::eState current,
                     xClientWithEmail::iEAExecutor_Add::eState previous,
                     xClientWithEmail::eEmailConnectionFailReason error,
                     const std::string& email) override {
    Notify(listener_, &zvk_callbacks::add_state_change, static_cast<int32_t>(current),
           static_cast<int32_t>(previous), static_cast<int32_t>(error), email.c_str());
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
    Notify(listener_, &zvk_callbacks::connection_state_change, serviceType_,
           static_cast<int32_t>(current), static_cast<int32_t>(previous),
           static_cast<int32_t>(fail_reason), static_cast<int32_t>(connection_type));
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
    Notify(listener_, &zvk_callbacks::remove_complete, email.Value().c_str());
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
    Notify(listener_, &zvk_callbacks::address_cache_change);
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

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
  return OnShared<iEAExecutor_Add>(handle, what, failed, std::forward<F>(body));
}

template <class F>
int32_t OnAccount(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iEmailAccount>(handle, what, failed, std::forward<F>(body));
}

const char* AccountText(zvk_object* handle, const std::string& (iEmailAccount::*get)() const) {
  const std::shared_ptr<iEmailAccount> account = SharedOf<iEmailAccount>(handle);
  return account ? ((*account).*get)().c_str() : nullptr;
}

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

zvk_object* zvk_add_handler_new(void) {
  return new eSharedHandle<eAddHandler>(std::make_shared<eAddHandler>());
}

zvk_object* zvk_connection_handler_new(int32_t service_type) {
  return new eSharedHandle<eConnectionHandler>(std::make_shared<eConnectionHandler>(service_type));
}

zvk_object* zvk_remove_handler_new(void) {
  return new eSharedHandle<eRemoveHandler>(std::make_shared<eRemoveHandler>());
}

zvk_object* zvk_address_cache_handler_new(void) {
  return new eSharedHandle<eAddressCacheHandler>(std::make_shared<eAddressCacheHandler>());
}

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

int32_t zvk_add_executor_connection_fail_reason(zvk_object* executor) {
  return OnExecutor(executor, "FailReason", 0, [](iEAExecutor_Add& e) { return e.FailReason(); });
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

const char* zvk_email_account_password(zvk_object* account) {
  return AccountText(account, &iEmailAccount::Password);
}

const char* zvk_email_account_ews_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::EWSUrl);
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

int32_t zvk_email_account_receiver_fail_login_reason(zvk_object* account) {
  return OnAccount(account, "ReceiverFailLoginReason", 0,
                   [](iEmailAccount& a) { return a.ReceiverFailLoginReason(); });
}

int32_t zvk_email_account_sender_fail_login_reason(zvk_object* account) {
  return OnAccount(account, "SenderFailLoginReason", 0,
                   [](iEmailAccount& a) { return a.SenderFailLoginReason(); });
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

const char* zvk_email_account_receiver_login_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::ReceiverLoginURL);
}

const char* zvk_email_account_sender_login_url(zvk_object* account) {
  return AccountText(account, &iEmailAccount::SenderLoginURL);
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

}  // extern "C"
