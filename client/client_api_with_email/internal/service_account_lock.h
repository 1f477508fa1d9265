// The extra lock of a service account: a local lock over an authorized
// account that closes after a period without user activity (shorter while
// the host runs in the background) and, when the account was authorized
// with the remembered hash instead of a typed password, right when it
// becomes authorized. The host shows its lock screen while it is closed and
// opens it after its own biometric check or with the account's password; the
// seventh wrong password in a row (by default) logs the account out.
//
//   account: AUTHORIZED  -> lock.SetEnabled(settings.UseExtraLock, by_stored_hash)
//            each Update -> lock.CheckForLock()
//            LOGGING_OUT -> lock.SetEnabled(false, false)
//   host:    lock->UnlockByPassword(password) / UnlockByBIOProtection()
//
// Every change of the locked state is told to the change handler. Runs on
// the thread that drives the client; no locks.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace xClientWithEmail {

class eRDAccount;
class iRDAccount;

enum eRDAccountExtraLock_UnlockByPasswordResult : int {
  RDA_UNLOCK_SUCCESS = 0,
  RDA_UNLOCK_FAIL_INVALID_PASSWORD = -1,
  RDA_UNLOCK_FAIL_NOT_LOCKED = -2,
  RDA_UNLOCK_FAIL_EMPTY_PASSWORD = -3,
};

class iRDAExtraLock {
 public:
  using eChangeHandler = std::function<void(std::shared_ptr<iRDAccount> account)>;
  virtual bool IsLocked() const = 0;
  // Opens the lock without a password: the host has verified the user.
  virtual void UnlockByBIOProtection() = 0;
  [[nodiscard]] virtual eRDAccountExtraLock_UnlockByPasswordResult UnlockByPassword(
      const std::string& password) = 0;
  // Replaces the change handler; an empty one stops the notifications.
  virtual void SetupChangeHandler(eChangeHandler handler) = 0;
  virtual ~iRDAExtraLock() = default;
};

class eRDAExtraLock : public iRDAExtraLock {
 public:
  explicit eRDAExtraLock(eRDAccount& account);

  // iRDAExtraLock
  bool IsLocked() const override { return locked_; }
  void UnlockByBIOProtection() override;
  [[nodiscard]] eRDAccountExtraLock_UnlockByPasswordResult UnlockByPassword(
      const std::string& password) override;
  void SetupChangeHandler(eChangeHandler handler) override;

  // For the account. Enabling closes the lock when `lock_now`; disabling
  // opens it first. Nothing happens when `enabled` does not change.
  void SetEnabled(bool enabled, bool lock_now);
  // Closes the lock once the account was idle for the period of the
  // foreground or background setting.
  void CheckForLock();
  bool IsEnabled() const { return enabled_; }
  int InvalidAttempts() const { return invalidAttempts_; }

 private:
  void SetLocked(bool locked);

  eRDAccount& account_;
  eChangeHandler handler_;
  int invalidAttempts_ = 0;
  bool locked_ = false;
  bool enabled_ = false;
};

}  // namespace xClientWithEmail
