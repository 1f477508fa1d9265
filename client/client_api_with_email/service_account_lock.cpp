// The extra lock of a service account.
#include "client_api_with_email/internal/service_account_lock.h"

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

eRDAExtraLock::eRDAExtraLock(eRDAccount& account) : account_(account) {
  RDA_LOG("CWE / eRDAExtraLock / constructor");
}

void eRDAExtraLock::SetLocked(bool locked) {
  if (!enabled_ || locked == locked_) return;
  RDA_LOG(format("CWE / eRDAExtraLock / SetLocked. locked/%1%") % (locked ? 1 : 0));
  locked_ = locked;
  invalidAttempts_ = 0;
  // A copy: the handler may replace itself.
  if (eChangeHandler handler = handler_) handler(account_.weak_from_this().lock());
}

void eRDAExtraLock::SetEnabled(bool enabled, bool lock_now) {
  if (enabled == enabled_) return;
  RDA_LOG(format("CWE / eRDAExtraLock / SetEnabled. enabled/%1%, lock_now/%2%") % (enabled ? 1 : 0) %
          (lock_now ? 1 : 0));
  if (enabled) {
    enabled_ = true;
    SetLocked(lock_now);
  } else {
    SetLocked(false);
    enabled_ = false;
  }
}

void eRDAExtraLock::CheckForLock() {
  if (!enabled_ || locked_) return;
  const float minutes = account_.IsBackground() ? g_timeToExtraLockInBackground.Value()
                                                : g_timeToExtraLockInForeground.Value();
  const iRDClock& clock = account_.Host().Clock();
  const double idle_seconds = static_cast<double>(clock.Counter() - account_.LastActivity()) /
                              static_cast<double>(clock.Frequency());
  if (idle_seconds >= static_cast<double>(minutes) * 60.0) SetLocked(true);
}

eRDAccountExtraLock_UnlockByPasswordResult eRDAExtraLock::UnlockByPassword(const std::string& password) {
  RDA_LOG("CWE / eRDAExtraLock / UnlockByPassword");
  if (password.empty()) return RDA_UNLOCK_FAIL_EMPTY_PASSWORD;
  if (!locked_) return RDA_UNLOCK_FAIL_NOT_LOCKED;
  // The account compares the password's hash with the remembered one in
  // constant time.
  if (account_.IsPasswordValid(password)) {
    SetLocked(false);
    return RDA_UNLOCK_SUCCESS;
  }
  const int attempts = invalidAttempts_++;
  if (attempts >= g_unlockByPassMaxInvalidAttempts.Value()) {
    RDA_LOG("CWE / eRDAExtraLock / UnlockByPassword. Too many invalid attempts: logging out");
    static_cast<void>(account_.Logout(nullptr));  // refused only when logged out already
  }
  return RDA_UNLOCK_FAIL_INVALID_PASSWORD;
}

void eRDAExtraLock::UnlockByBIOProtection() {
  RDA_LOG("CWE / eRDAExtraLock / UnlockByBIOProtection");
  SetLocked(false);
}

void eRDAExtraLock::SetupChangeHandler(eChangeHandler handler) {
  RDA_LOG("CWE / eRDAExtraLock / SetupChangeHandler");
  handler_ = std::move(handler);
}

}  // namespace xClientWithEmail
