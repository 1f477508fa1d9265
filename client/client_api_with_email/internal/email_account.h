// One e-mail account of the user, as the host and the rest of the core see
// it.
//
// `eEmailAccount` brings together the account's stored settings and status,
// its mail service (an xEmail::eEmailAccount of the account's kind, with the
// service's worker thread), its receiving and sending sides
// (email_receiverprocessor.h, email_senderprocessor.h), its service
// accounts and the cache of addresses that cryptomails were sent to. It runs
// on the thread that drives the client and holds no lock: the mail service's
// answers reach the processors, and through them the account's handlers and
// callbacks, only inside Update.
//
//   auto account = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, email, login, password,
//                                                  false, "", accounts);
//   account->CreateServices();
//   account->SetupConnectionSettings(imap, smtp, login, false, "");
//   ... once stored (CONFIGURED):
//   account->ReceiverLogin(handler);      // SUCCESS; the login starts in the next Update
//   account->SenderLogin(handler);
//   while (...) account->Update();         // handlers hear LOGIN_STARTED, LOGGED_IN
//   account->SendEmail(message, on_sent);
//   account->Shutdown();
//
// A Gmail account that is CONFIGURED catches the browser's return itself:
// while a side waits in LOGIN_WAIT_REDIRECT_URL, a listener runs on the
// "client_with_email_redirectUri" address on a thread of its own, and Update
// hands each address it received to the side whose LoginURL carries the same
// `state`, as ReceiverLoginProcessRedirectURLWithToken would (one that
// matches no waiting side is dropped). When the address cannot be listened
// on, the host's hand-over is the only way, as before. (An account being
// added leaves this to its add executor.)
//
// A side that has a connection handler and is LOGGED_OUT is logged in by
// every Update; a side in LOGIN_FAILED is never retried by itself: it needs
// a logout (which releases its handler) and a new login call.
//
// Its database side (email_account_storage.cpp) keeps one row of
// `email_accounts` and its rows of `addresses_cache`, with the password, the
// tokens and the cached addresses enciphered by the client's cipher:
//
//   account->Create(on_created);           // CREATING -> CONFIGURED
//   account->Load(on_loaded);              // LOADING -> CONFIGURED or LOAD_FAILED
//   account->ChangeSettings(..., on_stored);   // row first, then the sides
//                                              // whose settings changed reconnect
//   account->Delete(on_deleted);           // DELETING -> DELETED, or back to
//                                          // CONFIGURED when a row stays
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_seams.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/email_change_settings_executor.h"
#include "client_api_with_email/internal/email_receiverprocessor.h"
#include "client_api_with_email/internal/email_senderprocessor.h"
#include "zvk_email_base/email_service.h"
#include "zvk_email_gsuite/gsuite_redirect_catcher.h"
#include "zvk_base/strings.h"

namespace xClientWithEmail {

class iEmailAccount;
class eClient;

// The result handed to the completion of ChangeSettings.
enum class eEmailAccountSetupSettingsSimpleAuthResult : int {
  SUCCESS = 0,
  DB_FAILED = -1,
};

// Start result of ChangeSettingsStart.
enum class eEAChangeSettingsStartResult : int {
  SUCCESS = 0,
  FAIL_ALREADY_STARTED = -1,
};

// Start result of ReceiverLogin and SenderLogin.
enum class eEALoginStartResult : int {
  SUCCESS = 0,
  FAIL_INVALID_SETTINGS = -1,
  FAIL_NOT_CONFIGURED = -2,
  FAIL_WRONG_STATE = -3,
};

// Follows the connection state of one side of an account.
class iEAHandler_ConnectionState {
 public:
  enum eConnectionType : int { RECEIVER = 0, SENDER = 1 };
  virtual void OnStateChange(std::shared_ptr<iEmailAccount> account,
                             eEmailConnectionState state_current,
                             eEmailConnectionState state_prev,
                             eEmailConnectionFailReason fail_reason,
                             eConnectionType connection_type) = 0;
  virtual ~iEAHandler_ConnectionState() = default;
};

// Told when an address was added to the account's address cache.
class iEAHandler_AddressesCacheChange {
 public:
  virtual void OnChanged(std::shared_ptr<iEmailAccount> email_account) = 0;
  virtual ~iEAHandler_AddressesCacheChange() = default;
};

class iEmailAccount {
 public:
  enum eStatus : int {
    DUMMY = 0,
    WAIT_FOR_CONFIGURATION = 1,
    LOADING = 2,
    CONFIGURING = 3,
    CREATING = 4,
    CONFIGURED = 5,
    DELETING = 6,
    DELETED = 7,
    // Its stored rows could not be read; it is listed but not usable.
    LOAD_FAILED = 8,
  };
  // The log name of a status; "UNKNOWN" for any other value.
  static const char* StatusName(int status);

  virtual void SetupAddressesCacheHandler(std::shared_ptr<iEAHandler_AddressesCacheChange> h) = 0;
  virtual eEALoginStartResult ReceiverLogin(std::shared_ptr<iEAHandler_ConnectionState> h) = 0;
  virtual void ReceiverLoginProcessRedirectURLWithToken(const std::string& url_with_token) = 0;
  virtual void ReceiverLogout() = 0;
  virtual eEALoginStartResult SenderLogin(std::shared_ptr<iEAHandler_ConnectionState> h) = 0;
  virtual void SenderLoginProcessRedirectURLWithToken(const std::string& url_with_token) = 0;
  virtual void SenderLogout() = 0;
  virtual iRDAccounts& RDAccounts() = 0;
  // Starts editing the account's settings (email_change_settings_executor.h);
  // one change at a time.
  virtual eEAChangeSettingsStartResult ChangeSettingsStart(
      std::shared_ptr<iEAHandler_ChangeSettings> handler,
      std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth>& executor) = 0;
  virtual eEmailConnectionState ReceiverState() const = 0;
  virtual eEmailConnectionFailReason ReceiverConnectionFailReason() const = 0;
  virtual xEmail::eAuthFailReason ReceiverFailLoginReason() const = 0;
  virtual const std::string& ReceiverLoginURL() const = 0;
  virtual eEmailConnectionState SenderState() const = 0;
  virtual eEmailConnectionFailReason SenderConnectionFailReason() const = 0;
  virtual xEmail::eAuthFailReason SenderFailLoginReason() const = 0;
  virtual const std::string& SenderLoginURL() const = 0;
  virtual xEmail::eServiceType ServiceType() const = 0;
  virtual const eEmail& Email() const = 0;
  virtual const std::string& Login() const = 0;
  virtual const std::string& Password() const = 0;
  virtual const eEmailConnectionSettings& ReceiverSettings() const = 0;
  virtual const eEmailConnectionSettings& SenderSettings() const = 0;
  virtual const std::string& EWSUrl() const = 0;
  virtual bool SenderAuthSMTPAnonymousAuth() const = 0;
  virtual const eStrings& EmailAddressesCache() const = 0;
  virtual bool IsSimpleAuth() const = 0;
  virtual eStatus Status() const = 0;
  bool IsDummy() const { return Status() == DUMMY; }
  bool IsWaitForConfiguration() const { return Status() == WAIT_FOR_CONFIGURATION; }
  bool IsLoading() const { return Status() == LOADING; }
  bool IsConfiguring() const { return Status() == CONFIGURING; }
  bool IsCreating() const { return Status() == CREATING; }
  bool IsConfigured() const { return Status() == CONFIGURED; }
  bool IsDeleting() const { return Status() == DELETING; }
  bool IsDeleted() const { return Status() == DELETED; }
  virtual ~iEmailAccount() = default;
};

class eEmailAccount : public iEmailAccount,
                      public eEventable,
                      public std::enable_shared_from_this<eEmailAccount> {
 public:
  using eOnFolders = eEmailReceiverRequest_GetFolders::eCallback;
  using eOnEmailHeader = eEmailReceiverRequest_GetEmailHeader::eCallback;
  using eOnSearchLink = eEmailReceiverRequest_EmailSearch::eCallback;
  using eOnSent = std::function<void(xEmail::eSendEmailResult)>;

  using eOnSettingsStored = std::function<void(eEmailAccountSetupSettingsSimpleAuthResult)>;

  // Start results of the cryptomail operations beyond the processors' own.
  static constexpr int kNotReady = -2;
  static constexpr int kFailed = -3;
  // Start results of ChangeSettings.
  static constexpr int kChangeNotConfigured = -2;
  static constexpr int kChangeAlreadyStoring = -3;
  // An EWS address over plain http: NTLM would run in the clear.
  static constexpr int kChangeCleartextEWSUrl = -4;

  // For an OAuth2 addition: WAIT_FOR_CONFIGURATION.
  eEmailAccount(xEmail::eServiceType type, eEmailAccounts* accounts);
  // For a stored account about to be loaded: DUMMY.
  eEmailAccount(xEmail::eServiceType type, const eEmail& email, eEmailAccounts* accounts);
  // For an IMAP/SMTP or EWS addition: WAIT_FOR_CONFIGURATION.
  eEmailAccount(xEmail::eServiceType type, const eEmail& email, const std::string& login,
                const std::string& password, bool smtp_anonymous_auth, const std::string& ews_url,
                eEmailAccounts* accounts);
  ~eEmailAccount() override;
  eEmailAccount(const eEmailAccount&) = delete;
  eEmailAccount& operator=(const eEmailAccount&) = delete;

  // iEmailAccount
  void SetupAddressesCacheHandler(std::shared_ptr<iEAHandler_AddressesCacheChange> h) override;
  eEALoginStartResult ReceiverLogin(std::shared_ptr<iEAHandler_ConnectionState> h) override;
  void ReceiverLoginProcessRedirectURLWithToken(const std::string& url_with_token) override;
  void ReceiverLogout() override;
  eEALoginStartResult SenderLogin(std::shared_ptr<iEAHandler_ConnectionState> h) override;
  void SenderLoginProcessRedirectURLWithToken(const std::string& url_with_token) override;
  void SenderLogout() override;
  iRDAccounts& RDAccounts() override;
  eEAChangeSettingsStartResult ChangeSettingsStart(
      std::shared_ptr<iEAHandler_ChangeSettings> handler,
      std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth>& executor) override;
  eEmailConnectionState ReceiverState() const override;
  eEmailConnectionFailReason ReceiverConnectionFailReason() const override;
  xEmail::eAuthFailReason ReceiverFailLoginReason() const override;
  const std::string& ReceiverLoginURL() const override;
  eEmailConnectionState SenderState() const override;
  eEmailConnectionFailReason SenderConnectionFailReason() const override;
  xEmail::eAuthFailReason SenderFailLoginReason() const override;
  const std::string& SenderLoginURL() const override;
  xEmail::eServiceType ServiceType() const override { return settings_.type; }
  const eEmail& Email() const override { return settings_.email; }
  const std::string& Login() const override { return settings_.login; }
  const std::string& Password() const override { return settings_.password; }
  const eEmailConnectionSettings& ReceiverSettings() const override { return settings_.receiver; }
  const eEmailConnectionSettings& SenderSettings() const override { return settings_.sender; }
  const std::string& EWSUrl() const override { return settings_.ews_url; }
  bool SenderAuthSMTPAnonymousAuth() const override { return settings_.smtp_anonymous_auth; }
  const eStrings& EmailAddressesCache() const override { return addressesCache_; }
  bool IsSimpleAuth() const override {
    return settings_.type == xEmail::SMTP_IMAP || settings_.type == xEmail::EWS;
  }
  eStatus Status() const override { return status_; }

  // For the rest of the core.
  // Builds the mail service, both processors and the service accounts, and
  // starts the processors; called once, right after construction.
  void CreateServices();
  void SetupRequisites(const eEmail& email, const std::string& password, const std::string& login);
  void SetupConnectionSettings(const eEmailConnectionSettings& receiver,
                               const eEmailConnectionSettings& sender, const std::string& login,
                               bool smtp_anonymous_auth, const std::string& ews_url);
  void StartConfiguring() { SetStatus(CONFIGURING); }
  void SetReceiverConnectionStateHandler(std::shared_ptr<iEAHandler_ConnectionState> h) {
    receiverHandler_ = std::move(h);
  }
  void SetSenderConnectionStateHandler(std::shared_ptr<iEAHandler_ConnectionState> h) {
    senderHandler_ = std::move(h);
  }
  // The database side. Each needs the owning list (and through it the
  // client); without one they do nothing.
  // Reads the addresses cache, the row and the service accounts: LOADING,
  // then CONFIGURED, or LOAD_FAILED when the row cannot be read; `on_loaded`
  // runs once in both cases.
  void Load(std::function<void()> on_loaded);
  // Inserts the row (secrets enciphered): CREATING, then CONFIGURED and
  // `on_created`; a failed insert (a row of the address left behind, a full
  // or read-only disk) is logged, the status goes back to what it was and
  // `on_failed` runs.
  void Create(std::function<void()> on_created, std::function<void()> on_failed = nullptr);
  // Only when CONFIGURED or LOAD_FAILED (else the callback is dropped):
  // DELETING, then the rows of the account and its loaded service accounts
  // are deleted. `on_deleted` runs once: true when everything was deleted
  // (DELETED), false when a row could not be deleted (back to the status it
  // had, the failure logged).
  void Delete(std::function<void(bool)> on_deleted);
  // Stores changed settings and then reconnects exactly the sides whose
  // settings changed. 0 started; kChangeNotConfigured, kChangeAlreadyStoring
  // or kChangeCleartextEWSUrl refused (the callback is dropped). `settings`
  // changes only once the row is written.
  [[nodiscard]] int ChangeSettings(const std::string& login, const std::string& password,
                                   const eEmailConnectionSettings& receiver,
                                   const eEmailConnectionSettings& sender,
                                   bool smtp_anonymous_auth, const std::string& ews_url,
                                   eOnSettingsStored on_stored);
  // Adds a recipient address to the cache (exact comparison) and stores it
  // enciphered; an empty or known address changes nothing.
  void AddressesCacheAdd(const std::string& address);
  // The owning list holds an account of this address.
  bool IsEmailInList() const;
  eClient* Client() const;
  // The credentials callback of both processors: new settings from an
  // authorization (renewed OAuth2 tokens, the EWS address found); stored
  // unless the account is still being added.
  void OnCredentialsChanged(const eEmailAccountSettings& changed);
  // The row's form of `settings`: only the secrets of the account's kind,
  // enciphered as hex.
  eEmailAccountSettings StorageForm(const eEmailAccountSettings& settings) const;

  // One pump step: the service's answers, the service accounts' step, the
  // automatic login of a LOGGED_OUT side that has a handler, the step of a
  // running settings change, and for Gmail the browser returns caught.
  void Update();
  // The port the browser's return is listened on; 0 when none runs.
  uint16_t RedirectListenerPort() const {
    return redirectCatcher_ ? redirectCatcher_->Port() : 0;
  }
  // Stops and releases the processors and the service; status DUMMY.
  void Shutdown();
  void SetStatus(eStatus status);
  const eEmailAccountSettings& Settings() const { return settings_; }
  eEmailAccounts* Accounts() const { return accounts_; }
  // Background, UI activity and general settings, for the service accounts.
  void Backgrounds(bool on);
  void UpdateUIActive();
  void GeneralSettingsChanged(const eSettings& previous);

  // For the cryptomail code. Each returns 0 when the call was passed on; a
  // refused call drops its callback without calling it.
  // -3 receiving side LOGIN_FAILED; -2 not CONFIGURED or LOGGED_OUT; else
  // the receiver processor's result.
  int GetFolders(const std::string& folder, eOnFolders callback);
  // -2 not CONFIGURED, LOGGED_OUT or LOGIN_FAILED; else the processor's.
  int GetEmailHeader(const std::string& folder, std::string email_id, eOnEmailHeader callback);
  int SearchLink(const std::string& folder, const std::string& link, eOnSearchLink callback);
  // -3 not CONFIGURED, sending side LOGGED_OUT or LOGIN_FAILED; else the
  // sender processor's result.
  int SendEmail(const xEmail::eEmailMessage& message, eOnSent on_complete);

  // eEventable
  void HandleEvent(const eEvent& event) override;

 private:
  void OnSideStateChange(iEAHandler_ConnectionState::eConnectionType type,
                         eEmailConnectionState previous);
  eEALoginStartResult CheckLogin(eEmailConnectionState side_state,
                                 const eEmailConnectionSettings& side) const;
  // Copies a stored record into `settings`, secrets deciphered; an empty
  // secret leaves the value as it was.
  void ApplyStoredSettings(const eEmailAccountSettings& stored);
  void OnAddressesCacheLoaded(const eEvent& event);
  void OnSettingsLoaded(const eEvent& event);
  void OnCreated(bool success);
  void OnSettingsUpdated(const eEvent& event);
  void OnDeleteStep(uint8_t step, bool success);
  // Logs a side out and gives it its handler back, so that the next Update
  // logs it in with the current settings.
  void Reconnect(bool receiver);
  // A Gmail account that is CONFIGURED and has a side in
  // LOGIN_WAIT_REDIRECT_URL.
  bool WaitsForRedirect() const;
  // Starts the redirect listener when a side waits (once per wait), hands
  // the received addresses over, stops it when no side waits.
  void StepRedirectCatcher();
  void StopRedirectCatcherUnlessWaiting();

  eEmailAccountSettings settings_;
  eStatus status_;
  eStrings addressesCache_;
  eEmailAccounts* accounts_;
  std::shared_ptr<xEmail::eEmailAccount> service_;
  std::shared_ptr<eEmailReceiverProcessor> receiver_;
  std::shared_ptr<eEmailSenderProcessor> sender_;
  std::shared_ptr<eRDAccounts> rdAccounts_;
  std::shared_ptr<iEAHandler_ConnectionState> receiverHandler_;
  std::shared_ptr<iEAHandler_ConnectionState> senderHandler_;
  std::shared_ptr<iEAHandler_AddressesCacheChange> addressesCacheHandler_;
  std::shared_ptr<eEAExecutor_ChangeSettings> changeSettingsExecutor_;
  std::function<void()> onLoaded_;
  std::function<void()> onCreated_;
  std::function<void()> onCreateFailed_;
  // The status Create found, taken back when the insert fails.
  eStatus statusBeforeCreate_ = DUMMY;
  std::function<void(bool)> onDeleted_;
  eOnSettingsStored onSettingsStored_;
  // Delete completions arrived (1 account row, 2 cache rows, 4 IMAP path
  // rows) and which of them failed.
  uint8_t deleteSteps_ = 0;
  // CONFIGURED or LOAD_FAILED: what a failed deletion goes back to.
  eStatus statusBeforeDelete_ = CONFIGURED;
  uint8_t deleteFailures_ = 0;
  // Made on the first wait of a Gmail sign-in.
  std::unique_ptr<xEmailGSuite::eRedirectCatcher> redirectCatcher_;
  // Start was tried in the current wait (it is not retried, nor its failure
  // logged again, until no side waits any more).
  bool redirectCatcherTried_ = false;
};

}  // namespace xClientWithEmail
