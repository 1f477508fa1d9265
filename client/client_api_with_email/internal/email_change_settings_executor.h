// Editing the login, password, servers, SMTP anonymous flag or EWS address
// of a stored IMAP/SMTP or EWS account, checked before anything is stored.
//
// The host gets an executor from the account's ChangeSettingsStart (one at a
// time per account), edits it while it is EDIT, then calls Apply:
//
//   executor->ChangePassword("new");                  // SUCCESS, or why not
//   executor->Apply();
//   ... CHECKING_CONNECTION_SETTINGS_IMAP_* -> CHECKING_CONNECTION_SETTINGS_SMTP_*
//   ... -> SETUP_SETTINGS_* -> SUCCESS (or FAIL with FailReason)
//
// Each side whose values changed is tried by logging in on a private copy
// of the account's mail service; the live account keeps working with its old
// values meanwhile. Only when every changed side logged in are the values
// stored, and the account then reconnects the sides they touch. The
// account steps the executor on every Update and lets go of it once it is
// completed (SUCCESS, FAIL or CANCELLED). Everything runs on the client's
// thread; no lock is taken.
#pragma once

#include <memory>
#include <string>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/email_receiverprocessor.h"
#include "client_api_with_email/internal/email_senderprocessor.h"
#include "zvk_email_base/email_service.h"

namespace xClientWithEmail {

class eEmailAccount;

// Result of the edit operations.
enum class eEAExecutorSettingsChange : int {
  SUCCESS = 0,
  FAIL_WRONG_STATE = -1,
  FAIL_INVALID_ARGUMENT = -2,
  FAIL_CANCELLED = -3,
  FAIL_NOT_CHANGED = -4,
};

// Result of Apply.
enum class eEAExecutorSettingsChangeStartResult : int {
  SUCCESS = 0,
  FAIL_WRONG_STATE = -1,
};

class iEAExecutor_ChangeSettingsSimpleAuth {
 public:
#if defined(__clang__)
// The host knows these states by these names; other enumerations of the
// namespace use some of them too (an e-mail side's LOGGED_OUT, the client's
// SUCCESS), which clang's -Wshadow reports where those are seen first.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
  enum eState : int {
    START = 0,
    EDIT = 1,
    CHECKING_CONNECTION_SETTINGS_IMAP_START = 2,
    CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS = 3,
    CHECKING_CONNECTION_SETTINGS_SMTP_START = 4,
    CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS = 5,
    CHECKING_EWS_URL_START = 6,
    CHECKING_EWS_URL_PROCESS = 7,
    SETUP_SETTINGS_START = 8,
    SETUP_SETTINGS_PROCESS = 9,
    SUCCESS = 10,
    FAIL = 11,
    CANCELLING = 12,
    CANCELLED = 13,
  };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  enum eFailReason : int {
    NONE = 0,
    FAIL_PASSWORD_INVALID = 1,
    FAIL_IMAP_SETTINGS_INVALID = 2,
    FAIL_IMAP_UNKNOWN = 3,
    FAIL_IMAP_CONNECT = 4,
    FAIL_IMAP_BY_SERVICE = 5,
    FAIL_IMAP_PASSWORD_OR_LOGIN = 6,
    FAIL_SMTP_SETTINGS_INVALID = 7,
    FAIL_SMTP_UNKNOWN = 8,
    FAIL_SMTP_CONNECT = 9,
    FAIL_SMTP_BY_SERVICE = 10,
    FAIL_SMTP_PASSWORD_OR_LOGIN = 11,
    FAIL_EWS_URL_INALIVD = 12,
    FAIL_EWS_LOGIN_INVALID = 13,
    FAIL_EWS_UNKNOWN = 14,
    FAIL_EWS_CONNECT = 15,
    FAIL_EWS_BY_SERVICE = 16,
    FAIL_EWS_LOGIN_OR_PASSWORD = 17,
    FAIL_DB_STORING = 18,
  };
  // Log names; "UNKNOWN" for any other value.
  static const char* StateName(int state);
  static const char* FailReasonName(int reason);

  virtual eEAExecutorSettingsChange ChangeLogin(const std::string& login) = 0;
  virtual eEAExecutorSettingsChange ChangePassword(const std::string& password) = 0;
  virtual eEAExecutorSettingsChange ChangeConnectionSettingsIMAP(
      const eEmailConnectionSettings& settings) = 0;
  virtual eEAExecutorSettingsChange ChangeConnectionSettingsSMTP(
      const eEmailConnectionSettings& settings) = 0;
  virtual eEAExecutorSettingsChange ChangeEWSUrl(const std::string& ews_url) = 0;
  virtual eEAExecutorSettingsChange ChangeIsAnonymousAuthSMTP(bool flag) = 0;
  virtual eEAExecutorSettingsChangeStartResult Apply() = 0;
  virtual void Cancel() = 0;
  virtual eState State() const = 0;
  bool IsEdit() const { return State() == EDIT; }
  bool IsCancel() const { return State() == CANCELLING || State() == CANCELLED; }
  bool IsSuccess() const { return State() == SUCCESS; }
  bool IsFail() const { return State() == FAIL; }
  bool IsActive() const { return !IsCompleted(); }
  bool IsCompleted() const { return IsCancel() || IsSuccess() || IsFail(); }
  virtual eFailReason FailReason() const = 0;
  // The authorization details of the last private logins.
  virtual xEmail::eAuthFailReason FailReasonSender() const = 0;
  virtual xEmail::eAuthFailReason FailReasonReceiver() const = 0;
  virtual ~iEAExecutor_ChangeSettingsSimpleAuth() = default;
};

// The host's view of a change.
class iEAHandler_ChangeSettings {
 public:
  virtual void OnStateChange(iEAExecutor_ChangeSettingsSimpleAuth::eState state_current,
                             iEAExecutor_ChangeSettingsSimpleAuth::eState state_prev,
                             iEAExecutor_ChangeSettingsSimpleAuth::eFailReason error) = 0;
  virtual ~iEAHandler_ChangeSettings() = default;
};

class eEAExecutor_ChangeSettings
    : public iEAExecutor_ChangeSettingsSimpleAuth,
      public std::enable_shared_from_this<eEAExecutor_ChangeSettings> {
 public:
  // Copies the account's current values and builds the private service.
  eEAExecutor_ChangeSettings(eEmailAccount* account,
                             std::shared_ptr<iEAHandler_ChangeSettings> handler);
  ~eEAExecutor_ChangeSettings() override;
  eEAExecutor_ChangeSettings(const eEAExecutor_ChangeSettings&) = delete;
  eEAExecutor_ChangeSettings& operator=(const eEAExecutor_ChangeSettings&) = delete;

  eEAExecutorSettingsChange ChangeLogin(const std::string& login) override;
  eEAExecutorSettingsChange ChangePassword(const std::string& password) override;
  eEAExecutorSettingsChange ChangeConnectionSettingsIMAP(
      const eEmailConnectionSettings& settings) override;
  eEAExecutorSettingsChange ChangeConnectionSettingsSMTP(
      const eEmailConnectionSettings& settings) override;
  eEAExecutorSettingsChange ChangeEWSUrl(const std::string& ews_url) override;
  eEAExecutorSettingsChange ChangeIsAnonymousAuthSMTP(bool flag) override;
  eEAExecutorSettingsChangeStartResult Apply() override;
  void Cancel() override;
  eState State() const override { return state_; }
  eFailReason FailReason() const override { return failReason_; }
  xEmail::eAuthFailReason FailReasonSender() const override;
  xEmail::eAuthFailReason FailReasonReceiver() const override;

  // One step, every Update of the account.
  void Process();
  // The account lets go of a completed executor: the private logins end.
  void Done();

 private:
  void SetState(eState state);
  void SetFailReason(eFailReason reason);
  void Fail(eFailReason reason);
  eEAExecutorSettingsChange CheckEdit() const;
  eEmailAccountSettings Trial() const;
  void CheckImap();
  void CheckSmtp();
  void CheckEws();
  void Store();
  void OnReceiverState();
  void OnSenderState();
  void StopPrivate();
  bool IsCancelling() const { return state_ == CANCELLING || state_ == CANCELLED; }

  eState state_ = START;
  eFailReason failReason_ = NONE;
  eEmailAccount* account_;
  std::shared_ptr<iEAHandler_ChangeSettings> handler_;
  std::string login_;
  std::string password_;
  eEmailConnectionSettings receiverSettings_;
  eEmailConnectionSettings senderSettings_;
  std::string ewsUrl_;
  bool smtpAnonymousAuth_ = false;
  std::shared_ptr<xEmail::eEmailAccount> service_;
  std::shared_ptr<eEmailReceiverProcessor> receiver_;
  std::shared_ptr<eEmailSenderProcessor> sender_;
  // The last private logins' details, kept for after Done.
  xEmail::eAuthFailReason receiverAuthFail_ = xEmail::AUTH_FAIL_BY_TIMEOUT;
  xEmail::eAuthFailReason senderAuthFail_ = xEmail::AUTH_FAIL_BY_TIMEOUT;
};

}  // namespace xClientWithEmail
