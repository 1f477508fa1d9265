// The settings change of one e-mail account in the flat C interface: its
// start on the account, the executor that collects the new login, password,
// servers and EWS address and applies them, and the handler that reports
// its progress.
#include <memory>
#include <string>
#include <utility>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "managed_api/internal/abi_handles.h"
#include "managed_api/managed_abi.h"

namespace xManagedAPI {
namespace {

using xClientWithEmail::eEmailConnectionSettings;
using xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth;
using xClientWithEmail::iEmailAccount;

// A settings change's handler.
class eChangeSettingsHandler : public xClientWithEmail::iEAHandler_ChangeSettings,
                               public iManagedHandler {
 public:
  void OnStateChange(xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eState current,
                     xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eState previous,
                     xClientWithEmail::iEAExecutor_ChangeSettingsSimpleAuth::eFailReason error)
      override {
    Notify(listener_, &zvk_callbacks::change_settings_state_change, static_cast<int32_t>(current),
           static_cast<int32_t>(previous), static_cast<int32_t>(error));
  }
  eListenerSlot& Listener() override { return listener_; }

 private:
  eListenerSlot listener_;
};

constexpr int32_t kChangeWrongState =
    static_cast<int32_t>(xClientWithEmail::eEAExecutorSettingsChange::FAIL_WRONG_STATE);
constexpr int32_t kChangeInvalid =
    static_cast<int32_t>(xClientWithEmail::eEAExecutorSettingsChange::FAIL_INVALID_ARGUMENT);

template <class F>
int32_t OnChange(zvk_object* handle, const char* what, int32_t failed, F&& body) {
  return OnShared<iEAExecutor_ChangeSettingsSimpleAuth>(handle, what, failed,
                                                        std::forward<F>(body));
}

}  // namespace
}  // namespace xManagedAPI

using namespace xManagedAPI;  // NOLINT: the C functions below are this file's own

extern "C" {

zvk_object* zvk_change_settings_handler_new(void) {
  return new eSharedHandle<eChangeSettingsHandler>(std::make_shared<eChangeSettingsHandler>());
}

int32_t zvk_email_account_change_settings_start(zvk_object* account, zvk_object* handler,
                                                zvk_object** executor) {
  constexpr int32_t kStarted =
      static_cast<int32_t>(xClientWithEmail::eEAChangeSettingsStartResult::FAIL_ALREADY_STARTED);
  if (executor != nullptr) *executor = nullptr;
  std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth> started;
  const int32_t result =
      OnShared<iEmailAccount>(account, "ChangeSettingsStart", kStarted, [&](iEmailAccount& a) {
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
