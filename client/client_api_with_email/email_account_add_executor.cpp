// The add executors: the shared state machine, the IMAP/SMTP kind with
// discovery and its two trial logins, and the list of running executors.
#include "client_api_with_email/internal/email_account_add_executor.h"

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/internal/email_account_settings.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

using eResult = eEAExecutorAddSetupStartResult;

// A discovered side is tried with the password only when it is encrypted
// and its server lies in the address's own domain (or came from the
// built-in table); anything else waits for the user's choice. A server that
// is no host name or IP literal is never valid (IsValid), so a name such as
// "127.0.0.1#.example.com" is neither tried nor offered.
bool IsSafeToTry(const eEmailConnectionSettings& side, bool needs_confirmation) {
  // Example: a valid, encrypted IMAP server outside the address's domain comes with
  // needs_confirmation true, so the result is false and OnRequisitesFound asks the host instead of
  // sending the password there.
  return side.IsValid() && side.Encryption != xEmail::ENCRYPTION_NONE && !needs_confirmation;
}

// A login and a password go into IMAP LOGIN, SMTP AUTH and HTTP headers: a
// line break there would end the command and start another one. A login
// carries no control character at all; a password may hold any byte but
// CR, LF and NUL.
bool IsLineSafeLogin(const std::string& login, const std::string& password) {
  if (!xEmail::HasControlCharacter(login) && xEmail::IsLineSafeSecret(password)) {
    return true;
  }
  Log("CWE / eEAExecutor / login or password refused: it holds a control character");
  return false;
}

}  // namespace

const char* ConnectionFailReasonName(int reason) {
  switch (reason) {
    case FAIL_UNKNOWN: return "FAIL_UNKNOWN";
    case FAIL_CONNECT: return "FAIL_CONNECT";
    case FAIL_BY_SERVICE: return "FAIL_BY_SERVICE";
    case FAIL_PASSWORD_OR_LOGIN: return "FAIL_PASSWORD_OR_LOGIN";
    case FAIL_BY_INVALID_SCOPE: return "FAIL_BY_INVALID_SCOPE";
    case FAIL_BY_UNIQUE_CHECK: return "FAIL_BY_UNIQUE_CHECK";
    default: return "UNKNOWN";
  }
}

// An undisturbed IMAP/SMTP add runs through START, SEARCH_CONNECTION_SETTINGS,
// CHECKING_CONNECTION_SETTINGS_IMAP, CHECKING_CONNECTION_SETTINGS_SMTP, STORING,
// WAIT_FOR_CONNECTION_STATE_HANDLERS, SETUP_CONNECTION_STATE_HANDLERS and SUCCESS. The WAIT_FOR
// states need a call from the host; the SETUP states are left by the next Process.
const char* iEAExecutor_Add::StateName(int state) {
  switch (state) {
    case START: return "START";
    case SEARCH_CONNECTION_SETTINGS: return "SEARCH_CONNECTION_SETTINGS";
    case WAIT_FOR_CONNECTION_SETTINGS_IMAP: return "WAIT_FOR_CONNECTION_SETTINGS_IMAP";
    case CHECKING_CONNECTION_SETTINGS_IMAP: return "CHECKING_CONNECTION_SETTINGS_IMAP";
    case WAIT_FOR_CONNECTION_SETTINGS_SMTP: return "WAIT_FOR_CONNECTION_SETTINGS_SMTP";
    case CHECKING_CONNECTION_SETTINGS_SMTP: return "CHECKING_CONNECTION_SETTINGS_SMTP";
    case WAIT_FOR_EWS_URL: return "WAIT_FOR_EWS_URL";
    case CHECKING_EWS_URL: return "CHECKING_EWS_URL";
    case SETUP_VALID_NAME_OR_PASSWORD: return "SETUP_VALID_NAME_OR_PASSWORD";
    case WAIT_FOR_VALID_NAME_OR_PASSWORD: return "WAIT_FOR_VALID_NAME_OR_PASSWORD";
    case CHECKING_NAME_PASSWORD: return "CHECKING_NAME_PASSWORD";
    case WAIT_FOR_START_LOGIN_AFTER_FAIL: return "WAIT_FOR_START_LOGIN_AFTER_FAIL";
    case CONNECTING_OAUTH2_SERVICE: return "CONNECTING_OAUTH2_SERVICE";
    case WAIT_USER_AUTH_TOKEN: return "WAIT_USER_AUTH_TOKEN";
    case CHECKING_USER_AUTH_TOKEN: return "CHECKING_USER_AUTH_TOKEN";
    case STORING: return "STORING";
    case WAIT_FOR_CONNECTION_STATE_HANDLERS: return "WAIT_FOR_CONNECTION_STATE_HANDLERS";
    case SETUP_CONNECTION_STATE_HANDLERS: return "SETUP_CONNECTION_STATE_HANDLERS";
    case SUCCESS: return "SUCCESS";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

// ---- the shared part ------------------------------------------------------

eEAExecutor_AddBasic::eEAExecutor_AddBasic(int id, eEmailAccounts* accounts,
                                           std::shared_ptr<eEmailAccount> account,
                                           std::shared_ptr<iEAHandler_Add> handler,
                                           eOnAccountAdded on_success)
    : id_(id),
      accounts_(accounts),
      account_(std::move(account)),
      handler_(std::move(handler)),
      onSuccess_(std::move(on_success)) {}

eEAExecutor_AddBasic::~eEAExecutor_AddBasic() = default;

// Makes the executor the account's connection handler for the trial logins. The account then holds
// the executor while the executor holds the account; a logout, SetupConnectionHandlers or Shutdown
// ends that cycle by releasing or replacing the handler.
std::shared_ptr<iEAHandler_ConnectionState> eEAExecutor_AddBasic::Self() {
  return std::static_pointer_cast<iEAHandler_ConnectionState>(shared_from_this());
}

// The new state is stored before anyone is told, so a callback that calls Cancel or a Setup method
// meets the new state. Setting the same state again tells the host nothing, not even a different
// reason. After the call state_ may already have moved on, because the handler runs inside it.
void eEAExecutor_AddBasic::SetState(eState state, eEmailConnectionFailReason reported) {
  if (state == state_) return;
  Log(format("CWE / eEAExecutor_AddBasic / SetState %1% -> %2%, fail reason/%3%, email/%4%") %
      StateName(state_) % StateName(state) % ConnectionFailReasonName(reported) %
      account_->Email().Value());
  const eState previous = state_;
  state_ = state;
  // Held across the calls: the host may drop its reference from a callback.
  std::shared_ptr<eEAExecutor_AddBasic> self = shared_from_this();
  // The owner's callback runs ahead of the host's handler, so the account has been handed over
  // before the host hears of SUCCESS.
  if (state == SUCCESS && onSuccess_) onSuccess_(self);
  if (std::shared_ptr<iEAHandler_Add> handler = handler_) {
    handler->OnStateChange(state, previous, reported, account_->Email().Value());
  }
}

// From STORING on a record exists or is being written. Cancel uses this to decide on the deletion,
// the OnStateChange methods to ignore the sides.
bool eEAExecutor_AddBasic::IsStoringOrDone() const {
  return state_ == STORING || state_ == WAIT_FOR_CONNECTION_STATE_HANDLERS ||
         state_ == SETUP_CONNECTION_STATE_HANDLERS || state_ == SUCCESS;
}

bool eEAExecutor_AddBasic::IsChecking() const {
  return state_ == CHECKING_CONNECTION_SETTINGS_IMAP ||
         state_ == CHECKING_CONNECTION_SETTINGS_SMTP || state_ == CHECKING_NAME_PASSWORD ||
         state_ == CHECKING_EWS_URL || state_ == CONNECTING_OAUTH2_SERVICE ||
         state_ == WAIT_USER_AUTH_TOKEN || state_ == CHECKING_USER_AUTH_TOKEN;
}

// Called when the trial logins have succeeded. The executor owns the account, so a strong capture
// kept by the account would form a cycle; with the weak one, a completion that arrives after the
// executor is gone does nothing.
void eEAExecutor_AddBasic::StartStoring() {
  std::weak_ptr<eEAExecutor_AddBasic> weak = shared_from_this();
  account_->Create([weak] {
    std::shared_ptr<eEAExecutor_AddBasic> self = weak.lock();
    if (!self) return;
    if (self->state_ == CANCELLING) {
      // Cancelled while the record was being written: take it out again.
      self->account_->Delete([weak](bool deleted) {
        std::shared_ptr<eEAExecutor_AddBasic> again = weak.lock();
        if (!again) return;
        if (!deleted) {
          Log(format("CWE / eEAExecutor_AddBasic / Cancel. The record of '%1%' could not be "
                     "deleted") %
              again->account_->Email().Value());
        }
        again->SetState(CANCELLED, FAIL_UNKNOWN);
      });
      return;
    }
    if (self->state_ == STORING) self->SetState(WAIT_FOR_CONNECTION_STATE_HANDLERS, FAIL_UNKNOWN);
  }, [weak] {
    // Nothing was stored (a row of the address left behind, a full or
    // read-only disk): the add ends, a cancel under way with it. The add
    // has no failure state of its own; the host sees CANCELLED with the
    // reason FAIL_BY_SERVICE.
    std::shared_ptr<eEAExecutor_AddBasic> self = weak.lock();
    if (!self) return;
    Log(format("CWE / eEAExecutor_AddBasic / The record of '%1%' could not be stored") %
        self->account_->Email().Value());
    if (self->state_ != STORING && self->state_ != CANCELLING) return;
    // Read before SetState overwrites it. A store that fails after the host cancelled ends as
    // CANCELLED with FAIL_UNKNOWN; one that fails by itself ends as CANCELLED with
    // FAIL_BY_SERVICE.
    const bool cancelling = self->state_ == CANCELLING;
    self->account_->ReceiverLogout();
    self->account_->SenderLogout();
    if (!cancelling) self->failReason_ = FAIL_BY_SERVICE;
    self->SetState(CANCELLED, cancelling ? FAIL_UNKNOWN : FAIL_BY_SERVICE);
  });
  // Set after the call of Create. Both callbacks act only in STORING or CANCELLING, so this order
  // counts on Create reporting later and not from inside the call.
  SetState(STORING, FAIL_UNKNOWN);
}

eResult eEAExecutor_AddBasic::SetupConnectionHandlers(
    std::shared_ptr<iEAHandler_ConnectionState> imap_handler,
    std::shared_ptr<iEAHandler_ConnectionState> smtp_handler) {
  // The Setup methods here share this order of tests: cancelled, arguments, state. Nothing in the
  // account is changed until they have passed.
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  if (!imap_handler || !smtp_handler) return eResult::FAIL_INVALID_ARGUMENT;
  if (state_ != WAIT_FOR_CONNECTION_STATE_HANDLERS) return eResult::FAIL_WRONG_STATE;
  // The host's objects replace the executor as handlers of the sides, so later changes go to them
  // directly. Both are required, even for a service whose sender was not tried during the add.
  account_->SetReceiverConnectionStateHandler(std::move(imap_handler));
  account_->SetSenderConnectionStateHandler(std::move(smtp_handler));
  // SUCCESS is left to the next Process, so onSuccess_ runs from the update step and not inside
  // the host's call.
  SetState(SETUP_CONNECTION_STATE_HANDLERS, FAIL_UNKNOWN);
  return eResult::SUCCESS;
}

// With nothing stored the add goes to CANCELLED at once. During or after the store it passes
// through CANCELLING until the deletion has been answered. A finished add is not touched.
void eEAExecutor_AddBasic::Cancel() {
  if (state_ == SUCCESS || state_ == CANCELLED) return;
  if (state_ == CANCELLING) {
    // The record's store or deletion is still under way; its completion
    // ends the cancel, so that no stored record is left behind.
    return;
  }
  if (IsStoringOrDone()) {
    // Taken before SetState changes state_. In WAIT_FOR_CONNECTION_STATE_HANDLERS it is true and
    // the record is deleted below; in STORING it is false, because there is no finished record to
    // delete yet.
    const bool stored = state_ != STORING;
    // CANCELLING comes before the logouts so that OnStateChange ignores the changes they cause.
    SetState(CANCELLING, FAIL_UNKNOWN);
    account_->ReceiverLogout();
    account_->SenderLogout();
    if (stored) {
      std::weak_ptr<eEAExecutor_AddBasic> weak = shared_from_this();
      account_->Delete([weak](bool deleted) {
        std::shared_ptr<eEAExecutor_AddBasic> self = weak.lock();
        if (!self) return;
        if (!deleted) {
          Log(format("CWE / eEAExecutor_AddBasic / Cancel. The record of '%1%' could not be "
                     "deleted") %
              self->account_->Email().Value());
        }
        self->SetState(CANCELLED, FAIL_UNKNOWN);
      });
    }
    // Still STORING: the store's completion deletes the record again.
    return;
  }
  if (IsChecking()) {
    account_->ReceiverLogout();
    account_->SenderLogout();
  }
  // A receiver that stayed logged in while SMTP settings were awaited is stopped later, by the
  // Shutdown in DropAccountUnlessSuccess.
  SetState(CANCELLED, FAIL_UNKNOWN);
}

eEmailConnectionFailReason eEAExecutor_AddBasic::ConnectionSenderLoginFailReason() const {
  return account_->SenderConnectionFailReason();
}
xEmail::eAuthFailReason eEAExecutor_AddBasic::SenderLoginFailReason() const {
  return account_->SenderFailLoginReason();
}
eEmailConnectionFailReason eEAExecutor_AddBasic::ConnectionReceiverLoginFailReason() const {
  return account_->ReceiverConnectionFailReason();
}
xEmail::eAuthFailReason eEAExecutor_AddBasic::ReceiverLoginFailReason() const {
  return account_->ReceiverFailLoginReason();
}
const std::string& eEAExecutor_AddBasic::OAuthLoginURL() const {
  return account_->ReceiverLoginURL();
}

// After SUCCESS the account lives on without the executor, so it must not be shut down. In other
// cases this call ends the reference cycle inside the account and lets it be freed.
void eEAExecutor_AddBasic::DropAccountUnlessSuccess() {
  if (state_ != SUCCESS) account_->Shutdown();
}

// During the add the account is driven from here. Derived classes call this first: responses
// handled in it may reach OnStateChange, so the switch that follows sees the state they led to.
void eEAExecutor_AddBasic::Process() { account_->Update(); }

// ---- IMAP/SMTP ------------------------------------------------------------

eResult eEAExecutor_Add::SetupRequisites(const eEmail& email, const std::string& password,
                                         const std::string& login) {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  if (!email.IsValid() || password.empty() || !IsLineSafeLogin(login, password)) {
    return eResult::FAIL_INVALID_ARGUMENT;
  }
  if (state_ != WAIT_FOR_VALID_NAME_OR_PASSWORD) return eResult::FAIL_WRONG_STATE;
  // New credentials are tried on both sides again: the receiver first, the
  // sender after it when its server was already accepted.
  account_->ReceiverLogout();
  if (account_->SenderState() != LOGGED_OUT) {
    account_->SenderLogout();
    checkSenderNext_ = true;
  }
  // The logouts have to come first. They release the handlers and bring the sides back to
  // LOGGED_OUT, the one state from which Update starts a login, and the new credentials are read
  // at that login.
  account_->SetupRequisites(email, password, login);
  SetState(CHECKING_NAME_PASSWORD, FAIL_UNKNOWN);
  // ReceiverLogin just registers the executor; a later Update opens the connection. A refusal
  // brings no state change that would end the check, so the state is moved on by hand.
  if (account_->ReceiverLogin(Self()) != eEALoginStartResult::SUCCESS) {
    SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
  }
  return eResult::SUCCESS;
}

eResult eEAExecutor_Add::SetupIMAPSettings(const eEmailConnectionSettings& imap,
                                           const std::string& login) {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  // An empty login replaces the stored one as well; CheckLogin asks for a login with EWS but not
  // with IMAP/SMTP.
  if (!imap.IsValid() || !IsLineSafeLogin(login, {})) return eResult::FAIL_INVALID_ARGUMENT;
  if (state_ != WAIT_FOR_CONNECTION_SETTINGS_IMAP) return eResult::FAIL_WRONG_STATE;
  // SetupConnectionSettings overwrites both sides, so the sender's present values are passed back
  // to survive.
  account_->SetupConnectionSettings(imap, account_->SenderSettings(), login,
                                    account_->SenderAuthSMTPAnonymousAuth(), "");
  SetState(CHECKING_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
  if (account_->ReceiverLogin(Self()) != eEALoginStartResult::SUCCESS) {
    // Nothing to wait for: ask again instead of hanging in the check.
    SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
  }
  // SUCCESS says that the input was taken, not that the server accepted it. The outcome reaches
  // the host as a state change.
  return eResult::SUCCESS;
}

eResult eEAExecutor_Add::SetupSMTPSettings(const eEmailConnectionSettings& smtp,
                                           bool smtp_anonymous_auth) {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  if (!smtp.IsValid()) return eResult::FAIL_INVALID_ARGUMENT;
  if (state_ != WAIT_FOR_CONNECTION_SETTINGS_SMTP) return eResult::FAIL_WRONG_STATE;
  account_->SetupConnectionSettings(account_->ReceiverSettings(), smtp, account_->Login(),
                                    smtp_anonymous_auth, "");
  SetState(CHECKING_CONNECTION_SETTINGS_SMTP, FAIL_UNKNOWN);
  if (account_->SenderLogin(Self()) != eEALoginStartResult::SUCCESS) {
    SetState(WAIT_FOR_CONNECTION_SETTINGS_SMTP, FAIL_UNKNOWN);
  }
  return eResult::SUCCESS;
}

void eEAExecutor_Add::Process() {
  eEAExecutor_AddBasic::Process();
  switch (state_) {
    case START: {
      eEmailRequisitesDiscoverer* discoverer = accounts_ ? accounts_->Discoverer() : nullptr;
      std::weak_ptr<iEmailRequisitesRequestProcessor> requester =
          std::static_pointer_cast<eEAExecutor_Add>(shared_from_this());
      // The state changes before the request is sent, because OnRequisitesFound drops an answer
      // that arrives in another state. The discoverer gets a weak pointer, so a running search
      // need not keep a cancelled add alive.
      SetState(SEARCH_CONNECTION_SETTINGS, FAIL_UNKNOWN);
      if (discoverer == nullptr ||
          !discoverer->AddRequest(account_->Email(), account_->Password(), requester)) {
        // No search can run: the host gives the settings.
        account_->StartConfiguring();
        SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
      }
      break;
    }
    case SETUP_CONNECTION_STATE_HANDLERS: SetState(SUCCESS, FAIL_UNKNOWN); break;
    // The host learns of the refused password at this step: the change into
    // SETUP_VALID_NAME_OR_PASSWORD carried FAIL_UNKNOWN, the change out of it carries failReason_.
    case SETUP_VALID_NAME_OR_PASSWORD: SetState(WAIT_FOR_VALID_NAME_OR_PASSWORD, failReason_); break;
    default: break;
  }
}

void eEAExecutor_Add::OnRequisitesFound(bool found, const eSearchRequest& request,
                                        const eEmailConnectionSettings& imap,
                                        const eEmailConnectionSettings& smtp) {
  // Only the search's own answer counts; a cancelled addition ignores it.
  if (state_ != SEARCH_CONNECTION_SETTINGS) return;
  // CheckLogin accepts logins in CONFIGURING or CONFIGURED, while a new account starts in
  // WAIT_FOR_CONFIGURATION, so this comes before the first ReceiverLogin.
  account_->StartConfiguring();
  if (!found) {
    SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
    return;
  }
  // The found values stay readable in the account, also for a side that
  // waits for the user's confirmation.
  account_->SetupConnectionSettings(imap, smtp, "", false, "");
  // Kept for later even when the IMAP server is not tried now. Example: the SMTP server may be
  // tried but the IMAP one needs confirmation. The flag is true, the host supplies the IMAP
  // settings, and once the receiver is logged in the sender is tried without another question.
  checkSenderNext_ = IsSafeToTry(smtp, request.smtpNeedsConfirmation);
  if (!IsSafeToTry(imap, request.imapNeedsConfirmation)) {
    Log(format("CWE / eEAExecutor_Add / OnRequisitesFound. IMAP server '%1%' of '%2%' waits for "
               "the user's choice") %
        imap.ToString() % account_->Email().Value());
    SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
    return;
  }
  SetState(CHECKING_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
  if (account_->ReceiverLogin(Self()) != eEALoginStartResult::SUCCESS) {
    SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, FAIL_UNKNOWN);
  }
}

void eEAExecutor_Add::OnStateChange(std::shared_ptr<iEmailAccount>,
                                    eEmailConnectionState state_current, eEmailConnectionState,
                                    eEmailConnectionFailReason fail_reason,
                                    eConnectionType connection_type) {
  // Only the checks' own logins count: once cancelled, storing or done,
  // a late change of a side is not the executor's business.
  if (state_ == CANCELLED || state_ == CANCELLING || IsStoringOrDone()) return;
  const bool receiver = connection_type == RECEIVER;
  if (state_current == LOGIN_FAILED) {
    // The logout releases the executor as handler and returns the side to LOGGED_OUT, from where a
    // later attempt can start.
    if (receiver) {
      account_->ReceiverLogout();
    } else {
      // A refused sender is not tried again by itself; after the next receiver login the host is
      // asked for the SMTP settings. A receiver failure leaves the flag alone, so a discovered
      // sender is still tried once the password is corrected.
      checkSenderNext_ = false;
      account_->SenderLogout();
    }
    if (fail_reason == FAIL_PASSWORD_OR_LOGIN) {
      failReason_ = FAIL_PASSWORD_OR_LOGIN;
      SetState(SETUP_VALID_NAME_OR_PASSWORD, FAIL_UNKNOWN);
    } else if (state_ == CHECKING_CONNECTION_SETTINGS_IMAP) {
      SetState(WAIT_FOR_CONNECTION_SETTINGS_IMAP, fail_reason);
    } else {
      SetState(WAIT_FOR_CONNECTION_SETTINGS_SMTP, fail_reason);
    }
    return;
  }
  if (state_current != LOGGED_IN) return;
  if (receiver) {
    // Trace: discovery set checkSenderNext_, the receiver logs in, the flag is cleared and the
    // sender is tried; its own LOGGED_IN then reaches StartStoring. With the flag false the host
    // has to give the SMTP settings in between.
    if (checkSenderNext_) {
      checkSenderNext_ = false;
      SetState(CHECKING_CONNECTION_SETTINGS_SMTP, FAIL_UNKNOWN);
      if (account_->SenderLogin(Self()) != eEALoginStartResult::SUCCESS) {
        SetState(WAIT_FOR_CONNECTION_SETTINGS_SMTP, FAIL_UNKNOWN);
      }
    } else {
      SetState(WAIT_FOR_CONNECTION_SETTINGS_SMTP, FAIL_UNKNOWN);
    }
    return;
  }
  StartStoring();
}

// ---- EWS -------------------------------------------------------------------

void eEAExecutor_AddEWS::CheckUrl(eState checking) {
  // Shared by the URL and the credentials check, which differ in the state shown to the host. A
  // refused login, for example for an http address, returns to WAIT_FOR_EWS_URL without a
  // connection attempt.
  SetState(checking, FAIL_UNKNOWN);
  if (account_->ReceiverLogin(Self()) != eEALoginStartResult::SUCCESS) {
    SetState(WAIT_FOR_EWS_URL, FAIL_UNKNOWN);
  }
}

eResult eEAExecutor_AddEWS::SetupRequisites(const eEmail& email, const std::string& password,
                                            const std::string& login) {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  // An empty login is refused here, unlike in the IMAP/SMTP kind, because CheckLogin rejects it
  // for EWS.
  if (!email.IsValid() || password.empty() || login.empty() ||
      !IsLineSafeLogin(login, password)) {
    return eResult::FAIL_INVALID_ARGUMENT;
  }
  if (state_ != WAIT_FOR_VALID_NAME_OR_PASSWORD) return eResult::FAIL_WRONG_STATE;
  account_->ReceiverLogout();
  account_->SetupRequisites(email, password, login);
  CheckUrl(CHECKING_NAME_PASSWORD);
  return eResult::SUCCESS;
}

eResult eEAExecutor_AddEWS::SetupEWSUrl(const std::string& ews_url, const std::string& login) {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  if (ews_url.empty() || xEmail::HasControlCharacter(ews_url) || !IsLineSafeLogin(login, {})) {
    return eResult::FAIL_INVALID_ARGUMENT;
  }
  if (state_ != WAIT_FOR_EWS_URL) return eResult::FAIL_WRONG_STATE;
  // An empty login keeps the present one, for instance the one CreateEWSExecutor derived from the
  // address. The URL is normalized before it is stored.
  account_->SetupConnectionSettings(account_->ReceiverSettings(), account_->SenderSettings(),
                                    login.empty() ? account_->Login() : login, false, ews_url);
  CheckUrl(CHECKING_EWS_URL);
  return eResult::SUCCESS;
}

void eEAExecutor_AddEWS::Process() {
  eEAExecutor_AddBasic::Process();
  switch (state_) {
    // No discovery runs for EWS. The search state lasts until the next Process, which goes to the
    // check if a URL was given at creation and asks the host if not.
    case START: SetState(SEARCH_CONNECTION_SETTINGS, FAIL_UNKNOWN); break;
    case SEARCH_CONNECTION_SETTINGS:
      account_->StartConfiguring();
      if (account_->EWSUrl().empty()) {
        SetState(WAIT_FOR_EWS_URL, FAIL_UNKNOWN);
      } else {
        CheckUrl(CHECKING_EWS_URL);
      }
      break;
    case SETUP_CONNECTION_STATE_HANDLERS: SetState(SUCCESS, FAIL_UNKNOWN); break;
    case SETUP_VALID_NAME_OR_PASSWORD: SetState(WAIT_FOR_VALID_NAME_OR_PASSWORD, failReason_); break;
    default: break;
  }
}

void eEAExecutor_AddEWS::OnStateChange(std::shared_ptr<iEmailAccount>,
                                       eEmailConnectionState state_current,
                                       eEmailConnectionState, eEmailConnectionFailReason fail_reason,
                                       eConnectionType connection_type) {
  if (state_ == CANCELLED || state_ == CANCELLING || IsStoringOrDone()) return;
  // The sender is not tried in an EWS add, so an accepted receiver login is enough to store the
  // account.
  if (connection_type != RECEIVER) return;
  if (state_current == LOGIN_FAILED) {
    account_->ReceiverLogout();
    if (fail_reason == FAIL_PASSWORD_OR_LOGIN) {
      failReason_ = FAIL_PASSWORD_OR_LOGIN;
      SetState(SETUP_VALID_NAME_OR_PASSWORD, FAIL_UNKNOWN);
    } else {
      SetState(WAIT_FOR_EWS_URL, fail_reason);
    }
    return;
  }
  if (state_current == LOGGED_IN) StartStoring();
}

// ---- OAuth2 ----------------------------------------------------------------

eEAExecutor_AddOAuth2::~eEAExecutor_AddOAuth2() = default;

void eEAExecutor_AddOAuth2::StopRedirectCatcher() {
  redirectCatcherTried_ = false;
  if (redirectCatcher_) redirectCatcher_->Stop();
}

// Follows state_ on each Process: the catcher runs during WAIT_USER_AUTH_TOKEN of a Gmail add and
// is stopped otherwise. With another service the host passes the redirect address to
// SetupLoginRedirectUrlWithToken itself.
void eEAExecutor_AddOAuth2::StepRedirectCatcher() {
  if (state_ != WAIT_USER_AUTH_TOKEN || account_->ServiceType() != xEmail::GSUITE) {
    StopRedirectCatcher();
    return;
  }
  if (!redirectCatcherTried_) {
    redirectCatcherTried_ = true;
    if (!redirectCatcher_) redirectCatcher_ = std::make_unique<xEmailGSuite::eRedirectCatcher>();
    if (!redirectCatcher_->Start(g_redirectUri.Value())) {
      Log("CWE / eEAExecutor_AddOAuth2 / The Gmail sign-in waits for the host to hand the "
          "redirect address over");
    }
  }
  while (std::optional<std::string> back = redirectCatcher_->TakeReceived()) {
    // Compared with the account's own URL and not with OAuthLoginURL(), which may carry an added
    // parameter. Taking a return ends the wait, so further ones are not looked at.
    if (xEmailGSuite::RedirectBelongsTo(*back, account_->ReceiverLoginURL())) {
      static_cast<void>(SetupLoginRedirectUrlWithToken(*back));  // in the wait: taken
      break;
    }
    Log("CWE / eEAExecutor_AddOAuth2 / A browser return to " + xEmail::UrlWithoutQuery(*back) +
        " matches no waiting sign-in; dropped");
  }
  if (state_ != WAIT_USER_AUTH_TOKEN) StopRedirectCatcher();
}

void eEAExecutor_AddOAuth2::Cancel() {
  // Stopped ahead of the base class, which calls the host's handler, so that the catcher is no
  // longer listening by then.
  StopRedirectCatcher();
  eEAExecutor_AddBasic::Cancel();
}

void eEAExecutor_AddOAuth2::DropAccountUnlessSuccess() {
  StopRedirectCatcher();
  eEAExecutor_AddBasic::DropAccountUnlessSuccess();
}

// Needs no logout: OnStateChange logged the receiver out when the attempt failed, which lets
// Update start it again.
eResult eEAExecutor_AddOAuth2::StartLoginAfterFail() {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  if (state_ != WAIT_FOR_START_LOGIN_AFTER_FAIL) return eResult::FAIL_WRONG_STATE;
  SetState(CONNECTING_OAUTH2_SERVICE, FAIL_UNKNOWN);
  if (account_->ReceiverLogin(Self()) != eEALoginStartResult::SUCCESS) {
    SetState(WAIT_FOR_START_LOGIN_AFTER_FAIL, FAIL_UNKNOWN);
  }
  return eResult::SUCCESS;
}

eResult eEAExecutor_AddOAuth2::SetupLoginRedirectUrlWithToken(
    const std::string& redirect_url_with_token) {
  if (IsCancelled()) return eResult::FAIL_CANCELLED;
  if (redirect_url_with_token.empty()) return eResult::FAIL_INVALID_ARGUMENT;
  if (state_ != WAIT_USER_AUTH_TOKEN) return eResult::FAIL_WRONG_STATE;
  // Changed before the hand-over, since that call may report a new state from inside; in the other
  // order its result would be overwritten with CHECKING_USER_AUTH_TOKEN.
  SetState(CHECKING_USER_AUTH_TOKEN, FAIL_UNKNOWN);
  account_->ReceiverLoginProcessRedirectURLWithToken(redirect_url_with_token);
  return eResult::SUCCESS;
}

const std::string& eEAExecutor_AddOAuth2::OAuthLoginURL() const {
  if (!g_emailExequtorAddUrlEnLocalization.Value()) return account_->ReceiverLoginURL();
  // The suffix begins with &, so it relies on the login URL already having a query: an ending ?a=1
  // becomes ?a=1&hl=en. The result is kept in loginUrl_ because a reference is returned; the next
  // call rewrites that string.
  loginUrl_ = account_->ReceiverLoginURL() + "&hl=en";
  return loginUrl_;
}

void eEAExecutor_AddOAuth2::Process() {
  eEAExecutor_AddBasic::Process();
  switch (state_) {
    case START:
      account_->StartConfiguring();
      SetState(CONNECTING_OAUTH2_SERVICE, FAIL_UNKNOWN);
      if (account_->ReceiverLogin(Self()) != eEALoginStartResult::SUCCESS) {
        SetState(WAIT_FOR_START_LOGIN_AFTER_FAIL, FAIL_UNKNOWN);
      }
      break;
    case SETUP_CONNECTION_STATE_HANDLERS: SetState(SUCCESS, FAIL_UNKNOWN); break;
    default: break;
  }
  // Runs after the switch, so a change into or out of WAIT_USER_AUTH_TOKEN takes effect on the
  // catcher in the same call.
  StepRedirectCatcher();
}

void eEAExecutor_AddOAuth2::OnStateChange(std::shared_ptr<iEmailAccount>,
                                          eEmailConnectionState state_current,
                                          eEmailConnectionState state_prev,
                                          eEmailConnectionFailReason fail_reason,
                                          eConnectionType) {
  if (state_ == CANCELLED || state_ == CANCELLING || IsStoringOrDone()) return;
  switch (state_current) {
    case LOGIN_WAIT_REDIRECT_URL: SetState(WAIT_USER_AUTH_TOKEN, FAIL_UNKNOWN); break;
    case LOGGED_IN:
      // A repeated LOGGED_IN must not start a second store.
      if (state_prev == LOGGED_IN) break;
      // The sign-in told the account its address; one account per address.
      if (account_->IsEmailInList()) {
        // Tested before StartStoring, so no second record of the address is written. The logout
        // makes room for a sign-in with another account, which the host begins with
        // StartLoginAfterFail.
        account_->ReceiverLogout();
        failReason_ = FAIL_BY_UNIQUE_CHECK;
        SetState(WAIT_FOR_START_LOGIN_AFTER_FAIL, FAIL_BY_UNIQUE_CHECK);
        break;
      }
      StartStoring();
      break;
    case LOGIN_FAILED:
      account_->ReceiverLogout();
      failReason_ = fail_reason;
      SetState(WAIT_FOR_START_LOGIN_AFTER_FAIL, fail_reason);
      break;
    default: break;
  }
}

// ---- the running executors ------------------------------------------------

void eEmailAccountAddExecutors::CreateAddExecutor(xEmail::eServiceType type, const eEmail& email,
                                                  const std::string& login,
                                                  const std::string& password,
                                                  bool send_without_authorize,
                                                  std::shared_ptr<iEAHandler_Add> handler,
                                                  std::shared_ptr<iEAExecutor_Add>& out) {
  auto account = std::make_shared<eEmailAccount>(type, email, login, password,
                                                 send_without_authorize, "", accounts_);
  // Called after make_shared and not in the constructor, because it uses shared_from_this().
  account->CreateServices();
  auto executor = std::make_shared<eEAExecutor_Add>(nextId_++, accounts_, std::move(account),
                                                    std::move(handler), onSuccess_);
  // The list keeps the executor running even if the host drops its own pointer. The work begins
  // when the next Update calls Process.
  simple_.push_back(executor);
  out = executor;
}

void eEmailAccountAddExecutors::CreateEWSExecutor(xEmail::eServiceType type, const eEmail& email,
                                                  const std::string& login,
                                                  const std::string& password,
                                                  const std::string& ews_url,
                                                  std::shared_ptr<iEAHandler_Add> handler,
                                                  std::shared_ptr<iEAExecutor_Add>& out) {
  // Without a login one is built from the address: its domain and local part, say example.com and
  // user, go to EWSLoginSerialize. An EWS account with an empty login would not pass CheckLogin.
  const std::string account_login =
      login.empty() ? EWSLoginSerialize(email.Domain(), email.LocalPart()) : login;
  auto account = std::make_shared<eEmailAccount>(type, email, account_login, password, false,
                                                 ews_url, accounts_);
  account->CreateServices();
  auto executor = std::make_shared<eEAExecutor_AddEWS>(nextId_++, accounts_, std::move(account),
                                                       std::move(handler), onSuccess_);
  simple_.push_back(executor);
  out = executor;
}

void eEmailAccountAddExecutors::CreateOAuth2Executor(xEmail::eServiceType type,
                                                     std::shared_ptr<iEAHandler_Add> handler,
                                                     std::shared_ptr<iEAExecutor_Add>& out) {
  auto account = std::make_shared<eEmailAccount>(type, accounts_);
  account->CreateServices();
  auto executor = std::make_shared<eEAExecutor_AddOAuth2>(
      nextId_++, accounts_, std::move(account), std::move(handler), onSuccess_);
  // Kept apart from simple_ because the address is not known until the sign-in; IsAddingType finds
  // these adds by service type, IsAddingEmail finds the others by address.
  oauth2_.push_back(executor);
  out = executor;
}

bool eEmailAccountAddExecutors::IsAddingEmail(const eEmail& email) const {
  for (const std::shared_ptr<eEAExecutor_AddBasic>& executor : simple_) {
    if (executor->EmailAccount()->Email().Value() == email.Value()) return true;
  }
  return false;
}

bool eEmailAccountAddExecutors::IsAddingType(xEmail::eServiceType type) const {
  for (const std::shared_ptr<eEAExecutor_AddBasic>& executor : oauth2_) {
    if (executor->EmailAccount()->ServiceType() == type) return true;
  }
  return false;
}

// Walks backwards so that erasing does not shift entries still to be visited: with three executors
// and the one at index 1 finished, index 0 stays where it was. Executors added from a callback go
// to the end and wait for the next Update.
void eEmailAccountAddExecutors::Update(eList& list) {
  for (size_t i = list.size(); i-- > 0;) {
    if (i >= list.size()) continue;  // a callback shut the list down
    // Held for the step: the host may drop its reference from a callback.
    std::shared_ptr<eEAExecutor_AddBasic> executor = list[i];
    executor->Process();
    if (executor->IsActive()) continue;
    executor->DropAccountUnlessSuccess();
    // A callback may have changed the list since the pointer was taken, so the entry is compared
    // before it is erased.
    if (i < list.size() && list[i] == executor) list.erase(list.begin() + static_cast<long>(i));
  }
}

void eEmailAccountAddExecutors::Update() {
  Update(simple_);
  Update(oauth2_);
}

// The lists are emptied before anything is shut down, so a callback that enters Update or asks
// IsAddingEmail meets empty lists. clear() follows the move because a moved-from container has no
// guaranteed content.
void eEmailAccountAddExecutors::DropAll() {
  eList simple = std::move(simple_);
  eList oauth2 = std::move(oauth2_);
  simple_.clear();
  oauth2_.clear();
  for (const std::shared_ptr<eEAExecutor_AddBasic>& executor : simple) {
    executor->DropAccountUnlessSuccess();
  }
  for (const std::shared_ptr<eEAExecutor_AddBasic>& executor : oauth2) {
    executor->DropAccountUnlessSuccess();
  }
  onSuccess_ = nullptr;
}

}  // namespace xClientWithEmail
