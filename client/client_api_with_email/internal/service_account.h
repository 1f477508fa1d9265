// A service account: the user's account at one service of the product, seen
// from one e-mail account, with its remembered authorization.
//
// `eRDAccount` owns the service client while the user is authorized (from
// Authorize until the client is released), runs a state machine of ten
// states, hosts one state processor at a time for the states that need work
// (CREATING, DELETING, AUTHORIZING, LOGGING_OUT;
// service_account_stateprocessor.h), pumps the client's events on every
// Update, logs the user out after the drop-authorization period without
// activity, and reports every change to the host's state handler:
//
//   DUMMY --Create--> CREATING --row stored--> LOGGED_OUT --Authorize--> AUTHORIZING
//   AUTHORIZING --entered--> AUTHORIZED --Logout / idle--> LOGGING_OUT
//   LOGGING_OUT --client ready again--> CLOSING_CLIENT --Update--> LOGGED_OUT
//   AUTHORIZED <--client states 7/17 and 16--> RECONNECTING
//
// Running actions wait through a short RECONNECTING; once it has lasted
// "client_with_email_api_serviceLostTimeoutSeconds" they are abandoned (each
// ends in its failure state and its handler hears it), as they are when the
// account leaves AUTHORIZED for good.
//   any --Delete--> DELETING --rows deleted--> DUMMY;  any --Done--> DUMMY
//
// `eRDAccountActivity` is the remembered authorization: the authorization
// hash of the password with which the user last authorized and the time
// after which it must not be used any more, kept enciphered in the
// `activity` column of `rd_account_activity` so that it survives a restart.
// The hash is password-equivalent: it is stored only enciphered, compared in
// constant time and never logged.
//
// Everything runs on the thread that drives the client, inside its Update
// and the host's calls; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/service_account_actions.h"
#include "client_api_with_email/internal/service_account_host.h"
#include "client_api_with_email/internal/service_account_lock.h"

namespace xClientWithEmail {

class eRDAccount;
class eRDAccounts;
class eRDAccountStateProcessor;
class eRDAccountStateProcessor_AuthorizeBase;

// Told when a removal of a service account completed.
class iRDAHandler_Remove {
 public:
  virtual void OnComplete(const std::string& service_name) = 0;
  virtual ~iRDAHandler_Remove() = default;
};

class iRDAccount {
 public:
#if defined(__clang__)
// The host knows these states by these names; other enumerations of the
// namespace use some of them too (an e-mail side's LOGGED_OUT, the client's
// SUCCESS), which clang's -Wshadow reports where those are seen first.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
  enum eState : int {
    DUMMY = 0,
    CREATING = 1,
    DELETING = 2,
    LOGGED_OUT = 3,
    AUTHORIZING = 4,
    AUTHORIZED = 5,
    RECONNECTING = 6,
    SUSPENDED = 7,
    LOGGING_OUT = 8,
    CLOSING_CLIENT = 9,
  };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  virtual int Type() const = 0;
  virtual const std::string& Service() const = 0;
  virtual const eEmail& Email() const = 0;
  virtual int ServiceMode() const = 0;
  virtual eState State() const = 0;
  virtual std::vector<xRD::eCountryPhoneCode> SupportedCountries() const = 0;
  virtual int RegistrationStatus() const = 0;
  // Starts a change of the user's password: the host answers the executor's
  // waiting states with the current and the new password.
  [[nodiscard]] virtual eRDAccountChangePasswordStartResult ChangePassword(
      std::shared_ptr<iRDAHandler_ChangePassword> handler,
      std::shared_ptr<iRDAExecutor_PasswordChange>& executor) = 0;
  bool IsDummy() const { return State() == DUMMY; }
  bool IsCreating() const { return State() == CREATING; }
  bool IsDeleting() const { return State() == DELETING; }
  bool IsLoggedOut() const { return State() == LOGGED_OUT; }
  bool IsAuthorizing() const { return State() == AUTHORIZING; }
  bool IsAuthorized() const { return State() == AUTHORIZED; }
  bool IsPastLoggedOut() const { return State() >= AUTHORIZING; }
  bool IsCreated() const { return State() >= LOGGED_OUT; }
  bool IsLoggingOut() const { return State() == LOGGING_OUT; }
  bool IsClosingClient() const { return State() == CLOSING_CLIENT; }
  virtual ~iRDAccount() = default;
};

// The host's view of a running authorization: it hands in the approval
// code, the new or the existing password, or asks for a restore or a
// cancel, and reads why an authorization failed. The inputs answer 0 when
// queued, -1 in the wrong state, while a request is outstanding or after the
// authorization was abandoned, and -2 when the service client refused them.
class iRDAExecutor_Authorization {
 public:
  enum eState : int {
    START = 0,
    INITIALIZING = 1,
    INITIALIZING_FAIL = 2,
    REGISTRATION_STARTING = 3,
    LOGIN_STARTING = 4,
    CRYPTO_CHANNEL_STARTING = 5,
    CLEARING_INVALID_DATA = 6,
    WAIT_APPROVE_CODE = 7,
    START_APPROVE_CODE = 8,
    WAIT_AUTH_SET = 9,
    START_AUTH_SET = 10,
    WAIT_AUTH_CHECK = 11,
    START_AUTH_CHECK = 12,
    START_AUTH_RESTORE = 13,
    ENTERED = 14,
    ENTER_FAIL = 15,
    CONNECT_FAIL = 16,
    CANCEL_START = 17,
    CANCELLED = 18,
  };
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  [[nodiscard]] virtual int SetupApproveCode(const std::string& code) = 0;
  [[nodiscard]] virtual int SetupPassword(const std::string& password) = 0;
  [[nodiscard]] virtual int CheckPassword(const std::string& password) = 0;
  [[nodiscard]] virtual int RestoreStart() = 0;
  virtual void Cancel() = 0;
  virtual std::shared_ptr<iRDAccount> RDAccount() = 0;
  virtual eState State() const = 0;
  virtual bool IsCompleted() const = 0;
  virtual bool IsEntered() const = 0;
  virtual bool IsPasswordObsolete() const = 0;
  virtual int AuxiliaryState() const = 0;
  virtual int FailEnteringStartResult() const = 0;
  virtual int FailAntiBruteForceResult() const = 0;
  virtual int FailApproveCodeResult() const = 0;
  virtual int FailAuthSetResult() const = 0;
  virtual int FailAuthCheckResult() const = 0;
  virtual int FailAuthChangeStartResult() const = 0;
  virtual int FailAuthRestoreStartResult() const = 0;
  virtual const std::string& PhoneNumberHint() const = 0;
  virtual bool IsNewRegistration() const = 0;
  virtual bool IsAuthCheckByHashStarted() const = 0;
  // Seconds since 1970-01-01 UTC before which the service takes no new try (0: none).
  virtual uint64_t NextTryAfter() const = 0;
  virtual const std::string& VersionRequired() const = 0;
  virtual const std::string& VersionRecommended() const = 0;
  virtual ~iRDAExecutor_Authorization() = default;
};
// Told of every state change of a running authorization; the final one
// arrives after the account changed its own state.
class iRDAHandler_Authorization {
 public:
  virtual void OnStateChange(std::shared_ptr<iRDAccount> account,
                             iRDAExecutor_Authorization::eState current,
                             iRDAExecutor_Authorization::eState previous) = 0;
  virtual ~iRDAHandler_Authorization() = default;
};

// Told of every state change of an authorized account.
class iRDAHandler_State {
 public:
  virtual void OnStateChange(std::shared_ptr<iRDAccount> account, iRDAccount::eState current,
                             iRDAccount::eState previous) = 0;
  virtual void OnPasswordObsolete(std::shared_ptr<iRDAccount> account) = 0;
  virtual void OnServiceModeChange(std::shared_ptr<iRDAccount> account, int service_mode,
                                   int read_only_reason) = 0;
  virtual ~iRDAHandler_State() = default;
};

// Told when a logout completed.
class iRDAHandler_Logout {
 public:
  virtual void OnComplete(std::shared_ptr<iRDAccount> account) = 0;
  virtual ~iRDAHandler_Logout() = default;
};

// Sees every event of the service client that no processor takes.
class iRDAHandler_HandlerEventRD {
 public:
  virtual void HandleEventRD(const xRD::eClientEvent& event) = 0;
  virtual ~iRDAHandler_HandlerEventRD() = default;
};

enum eRDAccountAuthorizeStartResult : int {
  RDA_AUTHORIZE_SUCCESS = 0,
  RDA_AUTHORIZE_FAIL_ALREADY_AUTHORIZED = -1,
  RDA_AUTHORIZE_FAIL_PARAMETERS = -2,
  RDA_AUTHORIZE_FAIL_NOT_READY = -3,
  RDA_AUTHORIZE_FAIL_BY_API = -4,
};

enum eRDAccountLogoutStartResult : int {
  RDA_LOGOUT_SUCCESS = 0,
  RDA_LOGOUT_FAIL_ALREADY_LOGGED_OUT = -1,
  RDA_LOGOUT_FAIL_PARAMETERS = -2,
  RDA_LOGOUT_FAIL_STATE_TO_LOGOUT = -3,
};

// The remembered authorization of one service account.
class eRDAccountActivity {
 public:
  // Reads the stored text (empty or unreadable: no record).
  eRDAccountActivity(eRDAccount& account, const std::string& stored);

  const std::string& Hash() const { return hash_; }
  int64_t Deadline() const { return deadline_; }
  // Takes a non-empty hash, recomputes the deadline and writes the record.
  void Store(const std::string& hash);
  // Drops a held hash and writes the empty record.
  void Clear();
  // Recomputes the deadline and writes (background changes).
  void Refresh();
  // Recomputes the deadline and writes when a hash is held (settings changes).
  void RefreshIfHeld();
  // User activity: at most one write per "client_with_email_api_dbUpdatePeriodByUIActivity".
  void Touch();
  // Drops the hash once its deadline passed, unless the account is authorized.
  void CheckExpiry();
  // Constant-time comparison with the held hash; false when none is held.
  bool Matches(const std::string& hash) const;
  // The stored form of the record (empty when no hash is held).
  std::string StoredText() const;

 private:
  void RecomputeDeadline();
  void Write();

  eRDAccount& account_;
  std::string hash_;
  int64_t next_write_ = 0;
  int64_t deadline_ = 0;
};

class eRDAccount : public iRDAccount,
                   public iRDAHandler_Remove,
                   public std::enable_shared_from_this<eRDAccount> {
 public:
  // Replaces the maker of Authorize's processor (tests stand in for the
  // dialogue); null restores the account's own authorization processor.
  using eAuthorizeFactory = std::function<std::shared_ptr<eRDAccountStateProcessor_AuthorizeBase>(
      eRDAccount& account, std::shared_ptr<iRDAHandler_Authorization> handler,
      iRDServiceClient& client)>;
  static void SetAuthorizeFactory(eAuthorizeFactory factory);

  // A new account: DUMMY, type 0, no record.
  eRDAccount(const std::string& service, std::shared_ptr<iRDAccountsHost> host,
             std::weak_ptr<eRDAccounts> list);
  // A stored account: LOGGED_OUT.
  eRDAccount(const std::string& service, int type, std::shared_ptr<iRDAccountsHost> host,
             std::weak_ptr<eRDAccounts> list, const std::string& activity);
  ~eRDAccount() override;
  eRDAccount(const eRDAccount&) = delete;
  eRDAccount& operator=(const eRDAccount&) = delete;

  // iRDAccount
  [[nodiscard]] eRDAccountAuthorizeStartResult Authorize(
      std::shared_ptr<iRDAHandler_Authorization> auth_handler,
      std::shared_ptr<iRDAHandler_State> state_handler, int& create_result,
      std::shared_ptr<iRDAExecutor_Authorization>& executor);
  [[nodiscard]] eRDAccountLogoutStartResult Logout(std::shared_ptr<iRDAHandler_Logout> handler);
  std::vector<xRD::eCountryPhoneCode> SupportedCountries() const override;
  int RegistrationStatus() const override;
  int Type() const override { return type_; }
  const std::string& Service() const override { return service_; }
  const eEmail& Email() const override { return email_; }
  int ServiceMode() const override { return serviceMode_; }
  eState State() const override { return state_; }
  [[nodiscard]] eRDAccountChangePasswordStartResult ChangePassword(
      std::shared_ptr<iRDAHandler_ChangePassword> handler,
      std::shared_ptr<iRDAExecutor_PasswordChange>& executor) override;

  // The operations that start an action at the service (an authorized
  // account only; service_account_operations.cpp).
  [[nodiscard]] eRDAccountUserCheckStartResult UserCheck(
      const std::string& login, std::shared_ptr<iRDAHandler_UserCheck> handler,
      std::shared_ptr<iRDAExecutor_UserCheck>& executor);
  [[nodiscard]] eRDAccountUserPhoneNumberSetStartResult UserPhoneNumberSet(
      const std::string& login, const std::string& phone_number,
      std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler,
      std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>& executor);
  // The resource operations answer eRDAccountResourceOperationResult values.
  [[nodiscard]] int ResourseSetRead(const xRD::eLink& link, eRDAResourceSetReadCallback on_complete);
  // `recall_date_time`: seconds since 1970-01-01 UTC (0: now). A held
  // executor is replaced.
  [[nodiscard]] int ResourceRecall(const xRD::eLink& link, uint64_t recall_date_time,
                                   std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                                   std::shared_ptr<iRDAExecutor_ResourceRecall>& executor);
  [[nodiscard]] int ResourceDeliveryInfosGet(
      const xRD::eLink& link, std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler);

  // For the list and the processors.
  // `on_failed` runs once when the row could not be stored.
  void Create(std::function<void()> callback, std::function<void()> on_failed = nullptr);
  void Delete(std::function<void()> callback);
  void Done();
  void Update();
  void Background(bool on);
  void GeneralSettingsChanged(const eSettings& previous);
  void State_OnCompleted(std::shared_ptr<eRDAccountStateProcessor> processor);
  void SetupUserType();
  bool IsPasswordValid(const std::string& password);
  void SetupHandlerEventRD(int id, std::shared_ptr<iRDAHandler_HandlerEventRD> handler);
  void RemoveHandlerEventRD(int id);
  void HandleEventRD(const xRD::eClientEvent& event);
  // The user is active: restarts the idle time of an authorized account.
  void UpdateUIActive();

  // Content of a cryptomail: uploads a file or a buffer (copied while the
  // call runs) for the addressees, and loads a resource by its link into
  // `target_path` (empty: into memory). The executor is handed out through
  // `executor`, which must be empty.
  [[nodiscard]] eRDAccountUserCryptocontentUploadStartResult CryptocontentUpload(
      const std::string& file_path, int restrictions, const eStrings& addressees,
      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
      std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor);
  [[nodiscard]] eRDAccountUserCryptocontentUploadStartResult CryptocontentUpload(
      const void* buffer, int size, int restrictions, const eStrings& addressees,
      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
      std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor);
  // The same with bytes handed over (shared with the service client, never
  // copied).
  [[nodiscard]] eRDAccountUserCryptocontentUploadStartResult CryptocontentUpload(
      eReferencedHolder<xCFS::eRefRawBuffer> bytes, int restrictions, const eStrings& addressees,
      std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
      std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor);
  [[nodiscard]] eRDAccountCryptocontentLoadStartResult CryptocontentLoad(
      const xRD::eLink& link, const std::string& target_path, const std::string& sender,
      std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
      std::shared_ptr<iRDAExecutor_CryptocontentLoad>& executor);

  // iRDAHandler_Remove
  void OnComplete(const std::string& service_name) override;

  // A weak reference to `account` (empty for null): what the actions keep,
  // since a caller may hold an action's executor after the account is gone.
  static std::weak_ptr<eRDAccount> WeakOf(eRDAccount* account) {
    return account != nullptr ? account->weak_from_this() : std::weak_ptr<eRDAccount>();
  }

  iRDAccountsHost& Host() const { return *host_; }
  const std::shared_ptr<iRDAccountsHost>& HostRef() const { return host_; }
  eRDAccountActivity& Activity() { return activity_; }
  const eRDAccountActivity& Activity() const { return activity_; }
  int64_t LastActivity() const { return lastActivity_; }
  // Whether the host runs in the background (set through Background).
  bool IsBackground() const { return background_; }
  // The account's extra lock, as the host holds it.
  std::shared_ptr<iRDAExtraLock> GetExtraLock() const { return extraLock_; }
  eRDAExtraLock& ExtraLock() { return *extraLock_; }
  iRDServiceClient* ServiceClient() const { return client_.get(); }
  // The library client the actions drive (null without a client).
  xRD::eClient* ActionsClient() const { return client_ ? client_->Library() : nullptr; }
  eRDAccountActions& Actions() { return *actions_; }
  std::shared_ptr<eRDAccountStateProcessor> Processor() const { return processor_; }

 private:
  void SetState(eState state, std::shared_ptr<eRDAccountStateProcessor> processor);
  void Shutdown();
  // Abandons the running actions once RECONNECTING has lasted longer than
  // the service-lost bound.
  void CheckServiceLost();
  void StartLoggingOut(std::shared_ptr<iRDAHandler_Logout> handler);
  void RD_OnUpdateServiceMode(const xRD::eClientEvent& event);
  std::string LoginOf() const;

  std::shared_ptr<iRDAccountsHost> host_;
  std::weak_ptr<eRDAccounts> list_;
  eEmail email_;
  std::string service_;
  int type_ = 0;
  int serviceMode_ = 0;
  eState state_;
  std::shared_ptr<eRDAccountActions> actions_ = std::make_shared<eRDAccountActions>();
  std::shared_ptr<eRDAccountStateProcessor> processor_;
  std::unique_ptr<iRDServiceClient> client_;
  std::shared_ptr<iRDAHandler_State> stateHandler_;
  int64_t lastActivity_ = 0;
  // The counter at which RECONNECTING began (0 in every other state).
  int64_t reconnectingSince_ = 0;
  bool background_ = false;
  eRDAccountActivity activity_;
  std::shared_ptr<eRDAExtraLock> extraLock_ = std::make_shared<eRDAExtraLock>(*this);
  std::map<int, std::shared_ptr<iRDAHandler_HandlerEventRD>> eventHandlers_;
};

}  // namespace xClientWithEmail
