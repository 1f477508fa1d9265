// Adding an account as the user does it: from the typed address and
// password (or a browser sign-in) to an account that is stored, logged in
// and in the accounts list. Three kinds share one state machine: IMAP/SMTP
// (`eEAExecutor_Add`, below), Exchange Web Services (`eEAExecutor_AddEWS`:
// one login on the EWS address) and OAuth2 (`eEAExecutor_AddOAuth2`: the
// host opens OAuthLoginURL and hands back the address the browser came back
// to; an address already listed is refused with FAIL_BY_UNIQUE_CHECK).
//
// The accounts list (email_accounts_list.h) creates one executor per
// addition and steps it on every client Update; the host keeps the
// `iEAExecutor_Add` it was handed, follows it through an `iEAHandler_Add`
// and feeds it what it asks for:
//
//   START -> SEARCH_CONNECTION_SETTINGS          the discoverer is asked
//     -> CHECKING_CONNECTION_SETTINGS_IMAP       the found IMAP server is tried
//     -> CHECKING_CONNECTION_SETTINGS_SMTP       then the found SMTP server
//     -> STORING -> WAIT_FOR_CONNECTION_STATE_HANDLERS
//   SetupConnectionHandlers(imap, smtp)
//     -> SETUP_CONNECTION_STATE_HANDLERS -> SUCCESS   (the list takes the account)
//
// When a side is not found, or was found without encryption or on a server
// outside the address's domain, the executor does not send the password
// there: it waits in WAIT_FOR_CONNECTION_SETTINGS_IMAP / _SMTP (the found
// values readable in the account's ReceiverSettings / SenderSettings) until
// the host calls SetupIMAPSettings / SetupSMTPSettings, which is the user's
// choice. A refused password or login leads to WAIT_FOR_VALID_NAME_OR_PASSWORD
// and SetupRequisites. Cancel works in every state: a stored record is
// deleted again (CANCELLING -> CANCELLED) before the executor lets go.
//
// Everything runs on the client's calling thread; no lock is taken. The
// only objects another thread touches are the discoverer's search request,
// which holds the executor weakly, and a Gmail addition's redirect catcher
// (zvk_email_gsuite/gsuite_redirect_catcher.h), which locks its own slot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/mail_server_discovery.h"
#include "zvk_email_gsuite/gsuite_redirect_catcher.h"

namespace xClientWithEmail {

class eEmailAccounts;

// Result of the setup operations of an add executor.
enum class eEAExecutorAddSetupStartResult : int {
  SUCCESS = 0,
  FAIL_WRONG_STATE = -1,
  FAIL_INVALID_ARGUMENT = -2,
  FAIL_CANCELLED = -3,
};

// The log name of a connection fail reason; "UNKNOWN" for any other value.
const char* ConnectionFailReasonName(int reason);

class iEAExecutor_Add {
 public:
  enum eState : int {
    START = 0,
    SEARCH_CONNECTION_SETTINGS = 1,
    WAIT_FOR_CONNECTION_SETTINGS_IMAP = 2,
    CHECKING_CONNECTION_SETTINGS_IMAP = 3,
    WAIT_FOR_CONNECTION_SETTINGS_SMTP = 4,
    CHECKING_CONNECTION_SETTINGS_SMTP = 5,
    WAIT_FOR_EWS_URL = 6,
    CHECKING_EWS_URL = 7,
    SETUP_VALID_NAME_OR_PASSWORD = 8,
    WAIT_FOR_VALID_NAME_OR_PASSWORD = 9,
    CHECKING_NAME_PASSWORD = 10,
    WAIT_FOR_START_LOGIN_AFTER_FAIL = 11,
    CONNECTING_OAUTH2_SERVICE = 12,
    WAIT_USER_AUTH_TOKEN = 13,
    CHECKING_USER_AUTH_TOKEN = 14,
    STORING = 15,
    WAIT_FOR_CONNECTION_STATE_HANDLERS = 16,
    SETUP_CONNECTION_STATE_HANDLERS = 17,
    SUCCESS = 18,
    CANCELLING = 19,
    CANCELLED = 20,
  };
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  virtual eEAExecutorAddSetupStartResult SetupRequisites(const eEmail& email,
                                                         const std::string& password,
                                                         const std::string& login) = 0;
  virtual eEAExecutorAddSetupStartResult SetupIMAPSettings(const eEmailConnectionSettings& imap,
                                                           const std::string& login) = 0;
  virtual eEAExecutorAddSetupStartResult SetupSMTPSettings(const eEmailConnectionSettings& smtp,
                                                           bool smtp_anonymous_auth) = 0;
  virtual eEAExecutorAddSetupStartResult SetupEWSUrl(const std::string& ews_url,
                                                     const std::string& login) = 0;
  virtual eEAExecutorAddSetupStartResult StartLoginAfterFail() = 0;
  virtual eEAExecutorAddSetupStartResult SetupLoginRedirectUrlWithToken(
      const std::string& redirect_url_with_token) = 0;
  virtual eEAExecutorAddSetupStartResult SetupConnectionHandlers(
      std::shared_ptr<iEAHandler_ConnectionState> imap_handler,
      std::shared_ptr<iEAHandler_ConnectionState> smtp_handler) = 0;
  virtual void Cancel() = 0;
  virtual std::shared_ptr<eEmailAccount> EmailAccount() const = 0;
  virtual int Id() const = 0;
  virtual eState State() const = 0;
  virtual bool IsCancelled() const = 0;
  virtual bool IsSuccess() const = 0;
  virtual bool IsActive() const = 0;
  virtual bool IsStoringOrDone() const = 0;
  virtual eEmailConnectionFailReason FailReason() const = 0;
  virtual eEmailConnectionFailReason ConnectionSenderLoginFailReason() const = 0;
  virtual xEmail::eAuthFailReason SenderLoginFailReason() const = 0;
  virtual eEmailConnectionFailReason ConnectionReceiverLoginFailReason() const = 0;
  virtual xEmail::eAuthFailReason ReceiverLoginFailReason() const = 0;
  virtual const std::string& OAuthLoginURL() const = 0;
  virtual ~iEAExecutor_Add() = default;
};

// The host's view of an addition.
class iEAHandler_Add {
 public:
  virtual void OnStateChange(iEAExecutor_Add::eState state_current,
                             iEAExecutor_Add::eState state_prev, eEmailConnectionFailReason error,
                             const std::string& email) = 0;
  virtual ~iEAHandler_Add() = default;
};

using eOnAccountAdded = std::function<void(std::shared_ptr<iEAExecutor_Add>)>;

// What every kind of add executor shares: the state, the account being
// added, the connection handlers, Cancel and the success hand-over.
class eEAExecutor_AddBasic : public iEAExecutor_Add,
                             public iEAHandler_ConnectionState,
                             public std::enable_shared_from_this<eEAExecutor_AddBasic> {
 public:
  eEAExecutor_AddBasic(int id, eEmailAccounts* accounts, std::shared_ptr<eEmailAccount> account,
                       std::shared_ptr<iEAHandler_Add> handler, eOnAccountAdded on_success);
  ~eEAExecutor_AddBasic() override;

  eEAExecutorAddSetupStartResult SetupConnectionHandlers(
      std::shared_ptr<iEAHandler_ConnectionState> imap_handler,
      std::shared_ptr<iEAHandler_ConnectionState> smtp_handler) override;
  void Cancel() override;
  std::shared_ptr<eEmailAccount> EmailAccount() const override { return account_; }
  int Id() const override { return id_; }
  eState State() const override { return state_; }
  bool IsCancelled() const override { return state_ == CANCELLED; }
  bool IsSuccess() const override { return state_ == SUCCESS; }
  bool IsActive() const override { return !IsCancelled() && !IsSuccess(); }
  bool IsStoringOrDone() const override;
  eEmailConnectionFailReason FailReason() const override { return failReason_; }
  eEmailConnectionFailReason ConnectionSenderLoginFailReason() const override;
  xEmail::eAuthFailReason SenderLoginFailReason() const override;
  eEmailConnectionFailReason ConnectionReceiverLoginFailReason() const override;
  xEmail::eAuthFailReason ReceiverLoginFailReason() const override;
  const std::string& OAuthLoginURL() const override;

  // Shuts the account down unless it went to the list.
  virtual void DropAccountUnlessSuccess();
  // One step, every client Update: pumps the account.
  virtual void Process();

 protected:
  void SetState(eState state, eEmailConnectionFailReason reported);
  // Stores the account's record; STORING, then WAIT_FOR_CONNECTION_STATE_HANDLERS.
  void StartStoring();
  std::shared_ptr<iEAHandler_ConnectionState> Self();
  bool IsChecking() const;

  int id_;
  eState state_ = START;
  eEmailConnectionFailReason failReason_ = FAIL_UNKNOWN;
  eEmailAccounts* accounts_;
  std::shared_ptr<eEmailAccount> account_;
  std::shared_ptr<iEAHandler_Add> handler_;
  eOnAccountAdded onSuccess_;
};

// The IMAP/SMTP kind.
class eEAExecutor_Add : public eEAExecutor_AddBasic, public iEmailRequisitesRequestProcessor {
 public:
  using eEAExecutor_AddBasic::eEAExecutor_AddBasic;

  eEAExecutorAddSetupStartResult SetupRequisites(const eEmail& email, const std::string& password,
                                                 const std::string& login) override;
  eEAExecutorAddSetupStartResult SetupIMAPSettings(const eEmailConnectionSettings& imap,
                                                   const std::string& login) override;
  eEAExecutorAddSetupStartResult SetupSMTPSettings(const eEmailConnectionSettings& smtp,
                                                   bool smtp_anonymous_auth) override;
  eEAExecutorAddSetupStartResult SetupEWSUrl(const std::string&, const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult StartLoginAfterFail() override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupLoginRedirectUrlWithToken(const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }

  void Process() override;
  void OnRequisitesFound(bool found, const eSearchRequest& request,
                         const eEmailConnectionSettings& imap,
                         const eEmailConnectionSettings& smtp) override;
  void OnStateChange(std::shared_ptr<iEmailAccount> account, eEmailConnectionState state_current,
                     eEmailConnectionState state_prev, eEmailConnectionFailReason fail_reason,
                     eConnectionType connection_type) override;

 private:
  // The SMTP check starts by itself once IMAP succeeds.
  bool checkSenderNext_ = false;
};

// The Exchange Web Services kind: one login on the EWS address checks the
// account; a refused password or login asks for new ones.
class eEAExecutor_AddEWS : public eEAExecutor_AddBasic {
 public:
  using eEAExecutor_AddBasic::eEAExecutor_AddBasic;

  eEAExecutorAddSetupStartResult SetupRequisites(const eEmail& email, const std::string& password,
                                                 const std::string& login) override;
  eEAExecutorAddSetupStartResult SetupIMAPSettings(const eEmailConnectionSettings&,
                                                   const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupSMTPSettings(const eEmailConnectionSettings&,
                                                   bool) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupEWSUrl(const std::string& ews_url,
                                             const std::string& login) override;
  eEAExecutorAddSetupStartResult StartLoginAfterFail() override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupLoginRedirectUrlWithToken(const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }

  void Process() override;
  void OnStateChange(std::shared_ptr<iEmailAccount> account, eEmailConnectionState state_current,
                     eEmailConnectionState state_prev, eEmailConnectionFailReason fail_reason,
                     eConnectionType connection_type) override;

 private:
  // Starts the receiver login, or asks for the address again when the
  // account refuses to start it (an http address, say).
  void CheckUrl(eState checking);
};

// The OAuth2 kind (Gmail, Microsoft Graph): the host opens OAuthLoginURL in
// a browser and hands back the address the browser was sent to. For Gmail
// the executor also catches that address itself: while it waits in
// WAIT_USER_AUTH_TOKEN, a listener runs on the "client_with_email_redirectUri"
// address on a thread of its own, and Process hands a received address whose
// `state` is the sign-in's own on as SetupLoginRedirectUrlWithToken does
// (others are dropped and the wait goes on). The listener stops when the
// wait ends, on Cancel and when the executor lets go of its account; when
// the address cannot be listened on, the host's hand-over works alone.
class eEAExecutor_AddOAuth2 : public eEAExecutor_AddBasic {
 public:
  using eEAExecutor_AddBasic::eEAExecutor_AddBasic;
  ~eEAExecutor_AddOAuth2() override;

  eEAExecutorAddSetupStartResult SetupRequisites(const eEmail&, const std::string&,
                                                 const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupIMAPSettings(const eEmailConnectionSettings&,
                                                   const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupSMTPSettings(const eEmailConnectionSettings&,
                                                   bool) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult SetupEWSUrl(const std::string&, const std::string&) override {
    return eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE;
  }
  eEAExecutorAddSetupStartResult StartLoginAfterFail() override;
  eEAExecutorAddSetupStartResult SetupLoginRedirectUrlWithToken(
      const std::string& redirect_url_with_token) override;
  // With "client_with_email_emailExequtorAddUrlEnLocalization" set, the
  // address asks for English pages ("&hl=en" appended).
  const std::string& OAuthLoginURL() const override;

  void Cancel() override;
  void DropAccountUnlessSuccess() override;
  void Process() override;
  void OnStateChange(std::shared_ptr<iEmailAccount> account, eEmailConnectionState state_current,
                     eEmailConnectionState state_prev, eEmailConnectionFailReason fail_reason,
                     eConnectionType connection_type) override;

  // The port the browser's return is listened on; 0 when none runs.
  uint16_t RedirectListenerPort() const {
    return redirectCatcher_ ? redirectCatcher_->Port() : 0;
  }

 private:
  // Starts the listener once per wait in WAIT_USER_AUTH_TOKEN, hands a
  // received address of this sign-in over, stops it when the wait is over.
  void StepRedirectCatcher();
  void StopRedirectCatcher();

  mutable std::string loginUrl_;
  std::unique_ptr<xEmailGSuite::eRedirectCatcher> redirectCatcher_;
  bool redirectCatcherTried_ = false;
};

// The running add executors of one accounts list.
class eEmailAccountAddExecutors {
 public:
  eEmailAccountAddExecutors(eEmailAccounts* accounts, eOnAccountAdded on_success)
      : accounts_(accounts), onSuccess_(std::move(on_success)) {}

  void CreateAddExecutor(xEmail::eServiceType type, const eEmail& email, const std::string& login,
                         const std::string& password, bool send_without_authorize,
                         std::shared_ptr<iEAHandler_Add> handler,
                         std::shared_ptr<iEAExecutor_Add>& out);
  // The login defaults to "DOMAIN\\user" of the address.
  void CreateEWSExecutor(xEmail::eServiceType type, const eEmail& email, const std::string& login,
                         const std::string& password, const std::string& ews_url,
                         std::shared_ptr<iEAHandler_Add> handler,
                         std::shared_ptr<iEAExecutor_Add>& out);
  void CreateOAuth2Executor(xEmail::eServiceType type, std::shared_ptr<iEAHandler_Add> handler,
                            std::shared_ptr<iEAExecutor_Add>& out);
  bool IsAddingEmail(const eEmail& email) const;
  bool IsAddingType(xEmail::eServiceType type) const;
  // Steps every executor and drops the finished ones.
  void Update();
  void DropAll();

 private:
  using eList = std::vector<std::shared_ptr<eEAExecutor_AddBasic>>;
  static void Update(eList& list);

  eEmailAccounts* accounts_;
  eOnAccountAdded onSuccess_;
  int nextId_ = 0;
  eList simple_;
  eList oauth2_;
};

}  // namespace xClientWithEmail
