// One e-mail account: its mail service, both processors, the connection
// handlers of the two sides with the automatic login, the service accounts
// and the operations of the cryptomail code.
#include "client_api_with_email/internal/email_account.h"

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account_settings.h"
#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_email_gsuite/gsuite_service.h"
#include "zvk_email_ms_graph/ms_graph_settings.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

// __FILE__ and __LINE__ expand here, so the logged position is that of this helper and not of the
// caller. The prefix in the text tells where a message comes from.
void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

}  // namespace

const char* iEmailAccount::StatusName(int status) {
  switch (status) {
    case DUMMY: return "DUMMY";
    case WAIT_FOR_CONFIGURATION: return "WAIT_FOR_CONFIGURATION";
    case LOADING: return "LOADING";
    case CONFIGURING: return "CONFIGURING";
    case CREATING: return "CREATING";
    case CONFIGURED: return "CONFIGURED";
    case DELETING: return "DELETING";
    case DELETED: return "DELETED";
    case LOAD_FAILED: return "LOAD_FAILED";
    default: return "UNKNOWN";
  }
}

// Used for OAuth2 adds, where the address is not known until the sign-in reports it.
eEmailAccount::eEmailAccount(xEmail::eServiceType type, eEmailAccounts* accounts)
    : status_(WAIT_FOR_CONFIGURATION), accounts_(accounts) {
  settings_.type = type;
}

// CheckLogin refuses logins of a DUMMY account, and OnSideStateChange passes nothing on while that
// status lasts.
eEmailAccount::eEmailAccount(xEmail::eServiceType type, const eEmail& email,
                             eEmailAccounts* accounts)
    : status_(DUMMY), accounts_(accounts) {
  settings_.type = type;
  settings_.email = email;
}

eEmailAccount::eEmailAccount(xEmail::eServiceType type, const eEmail& email,
                             const std::string& login, const std::string& password,
                             bool smtp_anonymous_auth, const std::string& ews_url,
                             eEmailAccounts* accounts)
    : status_(WAIT_FOR_CONFIGURATION), accounts_(accounts) {
  settings_.type = type;
  settings_.email = email;
  settings_.login = login;
  settings_.password = password;
  settings_.smtp_anonymous_auth = smtp_anonymous_auth;
  settings_.ews_url = NormalizeEWSUrl(ews_url);
}

eEmailAccount::~eEmailAccount() = default;

void eEmailAccount::SetStatus(eStatus status) {
  if (status == status_) return;
  Log(format("CWE / eEmailAccount / Status change %1% -> %2%") % StatusName(status_) %
      StatusName(status));
  status_ = status;
}

// Must run on an account already owned by a shared_ptr, because it calls shared_from_this(), so a
// constructor cannot call it. The callbacks given to both processors capture a strong reference
// while the account owns the processors: from here on the account keeps itself alive until
// Shutdown drops them.
void eEmailAccount::CreateServices() {
  // The IMAP/SMTP and EWS services take their credentials with the login
  // requests; the Gmail and Graph services also need the application's
  // identity (Gmail: the client settings; Graph: its own application settings).
  std::unique_ptr<xEmail::iServiceSettings> service_settings;
  if (settings_.type == xEmail::GSUITE) {
    service_settings = std::make_unique<xEmailGSuite::eServiceSettings>(
        g_clientId.Value(), g_clientSecret.Value(), g_redirectUri.Value());
  } else if (settings_.type == xEmail::MS_GRAPH) {
    service_settings =
        std::make_unique<xEmailMSGraph::eServiceSettings>(xEmailMSGraph::ServiceSettingsFromSets());
  }
  service_ = std::make_shared<xEmail::eEmailAccount>(settings_.type, service_settings.get(),
                                                     nullptr, nullptr);
  xEmail::iService* service = service_->service.get();
  receiver_ = std::make_shared<eEmailReceiverProcessor>(
      service != nullptr ? service->Receiver() : nullptr, settings_.type);
  sender_ = std::make_shared<eEmailSenderProcessor>(
      service != nullptr ? service->Sender() : nullptr, settings_.type);
  rdAccounts_ = std::make_shared<eRDAccounts>(this);
  std::shared_ptr<eEmailAccount> self = shared_from_this();
  auto on_credentials = [self](const eEmailAccountSettings& changed) {
    self->OnCredentialsChanged(changed);
  };
  receiver_->Start(
      [self](eEmailConnectionState previous) {
        self->OnSideStateChange(iEAHandler_ConnectionState::RECEIVER, previous);
      },
      on_credentials);
  sender_->Start(
      [self](eEmailConnectionState previous) {
        self->OnSideStateChange(iEAHandler_ConnectionState::SENDER, previous);
      },
      on_credentials);
}

// Stores the values without trying them. A processor gets them when Update next calls
// Login(settings_), so a side that is already logged in has to be logged out first.
void eEmailAccount::SetupRequisites(const eEmail& email, const std::string& password,
                                    const std::string& login) {
  settings_.email = email;
  settings_.password = password;
  settings_.login = login;
}

// Replaces the whole group at once. A caller that changes one side passes the other side's present
// settings back, or they are lost.
void eEmailAccount::SetupConnectionSettings(const eEmailConnectionSettings& receiver,
                                            const eEmailConnectionSettings& sender,
                                            const std::string& login, bool smtp_anonymous_auth,
                                            const std::string& ews_url) {
  settings_.receiver = receiver;
  settings_.sender = sender;
  settings_.login = login;
  settings_.smtp_anonymous_auth = smtp_anonymous_auth;
  settings_.ews_url = NormalizeEWSUrl(ews_url);
}

// Both processors report here. State and reason are read from the processor at this moment, while
// the previous state comes from the caller.
void eEmailAccount::OnSideStateChange(iEAHandler_ConnectionState::eConnectionType type,
                                      eEmailConnectionState previous) {
  if (status_ == DUMMY) return;
  const bool is_receiver = type == iEAHandler_ConnectionState::RECEIVER;
  std::shared_ptr<iEAHandler_ConnectionState>& handler =
      is_receiver ? receiverHandler_ : senderHandler_;
  const eEmailConnectionState current = is_receiver ? ReceiverState() : SenderState();
  const eEmailConnectionFailReason reason =
      is_receiver ? ReceiverConnectionFailReason() : SenderConnectionFailReason();
  // Held across the call: the handler may log the side out, which releases it.
  std::shared_ptr<iEAHandler_ConnectionState> told = handler;
  if (told) told->OnStateChange(shared_from_this(), current, previous, reason, type);
  // Update logs a side in when it is LOGGED_OUT and has a handler. Dropping the handler here keeps
  // an ended session from being started again by the next Update.
  if (current == LOGGED_OUT) handler.reset();
}

eEALoginStartResult eEmailAccount::CheckLogin(eEmailConnectionState side_state,
                                              const eEmailConnectionSettings& side) const {
  if (status_ != CONFIGURED && status_ != CONFIGURING) {
    return eEALoginStartResult::FAIL_NOT_CONFIGURED;
  }
  if (side_state != LOGGED_OUT && side_state != LOGIN_FAILED) {
    return eEALoginStartResult::FAIL_WRONG_STATE;
  }
  // What must be filled in depends on the service. EWS has one address for both directions and
  // ignores side. IMAP/SMTP checks the server of the side asked for, and wants a password even
  // when smtp_anonymous_auth is set. The remaining types have nothing to check here.
  switch (settings_.type) {
    case xEmail::EWS:
      if (settings_.ews_url.empty() || settings_.login.empty() || settings_.password.empty()) {
        return eEALoginStartResult::FAIL_INVALID_SETTINGS;
      }
      if (IsCleartextEWSUrl(settings_.ews_url)) {
        Log("CWE / eEmailAccount / An EWS address over http is refused: NTLM would run in the "
            "clear");
        return eEALoginStartResult::FAIL_INVALID_SETTINGS;
      }
      break;
    case xEmail::SMTP_IMAP:
      if (!side.IsValid() || !settings_.email.IsValid() || settings_.password.empty()) {
        return eEALoginStartResult::FAIL_INVALID_SETTINGS;
      }
      break;
    default:
      break;
  }
  return eEALoginStartResult::SUCCESS;
}

// Does not connect. It registers the handler, and the next Update that finds the side LOGGED_OUT
// calls the processor's Login. LOGIN_FAILED passes the check but Update does not start from it,
// which is why the add executors log a failed side out before asking again. On refusal the former
// handler stays in place.
eEALoginStartResult eEmailAccount::ReceiverLogin(std::shared_ptr<iEAHandler_ConnectionState> h) {
  const eEALoginStartResult result = CheckLogin(ReceiverState(), settings_.receiver);
  if (result == eEALoginStartResult::SUCCESS) receiverHandler_ = std::move(h);
  return result;
}

eEALoginStartResult eEmailAccount::SenderLogin(std::shared_ptr<iEAHandler_ConnectionState> h) {
  const eEALoginStartResult result = CheckLogin(SenderState(), settings_.sender);
  if (result == eEALoginStartResult::SUCCESS) senderHandler_ = std::move(h);
  return result;
}

// A URL that arrives while the receiver is not waiting for one is ignored without a message. The
// local copy keeps the processor alive if a callback during the call shuts the account down.
void eEmailAccount::ReceiverLoginProcessRedirectURLWithToken(const std::string& url_with_token) {
  if ((status_ == CONFIGURED || status_ == CONFIGURING) && receiver_ &&
      receiver_->State() == LOGIN_WAIT_REDIRECT_URL) {
    std::shared_ptr<eEmailReceiverProcessor> receiver = receiver_;
    receiver->LoginProcessRedirectURLWithToken(url_with_token);
  }
}

void eEmailAccount::SenderLoginProcessRedirectURLWithToken(const std::string& url_with_token) {
  if ((status_ == CONFIGURED || status_ == CONFIGURING) && sender_ &&
      sender_->State() == LOGIN_WAIT_REDIRECT_URL) {
    std::shared_ptr<eEmailSenderProcessor> sender = sender_;
    sender->LoginProcessRedirectURLWithToken(url_with_token);
  }
}

void eEmailAccount::ReceiverLogout() {
  if (ReceiverState() == LOGGED_OUT) return;
  // Held for the call: a handler told of the logout may shut the account down.
  std::shared_ptr<eEmailReceiverProcessor> receiver = receiver_;
  // Logout comes before the reset so that the handler can still be told of the change.
  receiver->Logout();
  receiverHandler_.reset();
  StopRedirectCatcherUnlessWaiting();
}

void eEmailAccount::SenderLogout() {
  if (SenderState() == LOGGED_OUT) return;
  std::shared_ptr<eEmailSenderProcessor> sender = sender_;
  sender->Logout();
  senderHandler_.reset();
  StopRedirectCatcherUnlessWaiting();
}

// Only CONFIGURED counts here, although the URL hand-over also accepts CONFIGURING: during an add,
// eEAExecutor_AddOAuth2 runs a catcher of its own for the same redirect address.
bool eEmailAccount::WaitsForRedirect() const {
  return settings_.type == xEmail::GSUITE && status_ == CONFIGURED &&
         (ReceiverState() == LOGIN_WAIT_REDIRECT_URL || SenderState() == LOGIN_WAIT_REDIRECT_URL);
}

// One catcher serves both sides, so it keeps running while either of them waits. Clearing
// redirectCatcherTried_ allows a new Start attempt for the next wait.
void eEmailAccount::StopRedirectCatcherUnlessWaiting() {
  if (WaitsForRedirect()) return;
  redirectCatcherTried_ = false;
  if (redirectCatcher_) redirectCatcher_->Stop();
}

void eEmailAccount::StepRedirectCatcher() {
  if (!WaitsForRedirect()) {
    StopRedirectCatcherUnlessWaiting();
    return;
  }
  // Start is tried once per wait and not on each Update, so a failure is logged once. The sign-in
  // can still go on through the hand-over methods.
  if (!redirectCatcherTried_) {
    redirectCatcherTried_ = true;
    if (!redirectCatcher_) redirectCatcher_ = std::make_unique<xEmailGSuite::eRedirectCatcher>();
    if (!redirectCatcher_->Start(g_redirectUri.Value())) {
      Log("CWE / eEmailAccount / The Gmail sign-in of '" + settings_.email.Value() +
          "' waits for the host to hand the redirect address over");
    }
  }
  while (std::optional<std::string> back = redirectCatcher_->TakeReceived()) {
    // Each hand-over may end the wait of its side; the other may still wait.
    if (ReceiverState() == LOGIN_WAIT_REDIRECT_URL &&
        xEmailGSuite::RedirectBelongsTo(*back, ReceiverLoginURL())) {
      ReceiverLoginProcessRedirectURLWithToken(*back);
    } else if (SenderState() == LOGIN_WAIT_REDIRECT_URL &&
               xEmailGSuite::RedirectBelongsTo(*back, SenderLoginURL())) {
      SenderLoginProcessRedirectURLWithToken(*back);
    } else {
      // The query of an OAuth2 return can carry the authorization code, so it is cut off before
      // logging.
      Log("CWE / eEmailAccount / A browser return to " + xEmail::UrlWithoutQuery(*back) +
          " matches no waiting sign-in of '" + settings_.email.Value() + "'; dropped");
    }
    // A handler called during the hand-over may have run Shutdown, which destroys the catcher; the
    // pointer is tested before the loop condition uses it again.
    if (!redirectCatcher_ || !WaitsForRedirect()) break;
  }
  StopRedirectCatcherUnlessWaiting();
}

iRDAccounts& eEmailAccount::RDAccounts() {
  if (!rdAccounts_) rdAccounts_ = std::make_shared<eRDAccounts>(this);
  return *rdAccounts_;
}

// Without a processor, before CreateServices or after Shutdown, a side counts as LOGGED_OUT. The
// mail operations below rely on this: their state test also ensures that receiver_ or sender_ is
// not null.
eEmailConnectionState eEmailAccount::ReceiverState() const {
  return receiver_ ? receiver_->State() : LOGGED_OUT;
}
eEmailConnectionFailReason eEmailAccount::ReceiverConnectionFailReason() const {
  return receiver_ ? receiver_->ConnectionFailReason() : FAIL_UNKNOWN;
}
xEmail::eAuthFailReason eEmailAccount::ReceiverFailLoginReason() const {
  return receiver_ ? receiver_->LoginFailReason() : xEmail::AUTH_FAIL_BY_TIMEOUT;
}
const std::string& eEmailAccount::ReceiverLoginURL() const {
  // A reference is returned, so the empty value needs storage that outlives the call, even during
  // static destruction.
  static const std::string& kEmpty = *new std::string;  // never destroyed
  return receiver_ ? receiver_->LoginURL() : kEmpty;
}
eEmailConnectionState eEmailAccount::SenderState() const {
  return sender_ ? sender_->State() : LOGGED_OUT;
}
eEmailConnectionFailReason eEmailAccount::SenderConnectionFailReason() const {
  return sender_ ? sender_->ConnectionFailReason() : FAIL_UNKNOWN;
}
xEmail::eAuthFailReason eEmailAccount::SenderFailLoginReason() const {
  return sender_ ? sender_->LoginFailReason() : xEmail::AUTH_FAIL_BY_TIMEOUT;
}
const std::string& eEmailAccount::SenderLoginURL() const {
  static const std::string& kEmpty = *new std::string;  // never destroyed
  return sender_ ? sender_->LoginURL() : kEmpty;
}

void eEmailAccount::SetupAddressesCacheHandler(std::shared_ptr<iEAHandler_AddressesCacheChange> h) {
  addressesCacheHandler_ = std::move(h);
}

// One step of the account, to be called repeatedly. Responses are handled first, so the state
// changes they cause are seen by the login and redirect steps of the same call. Members are copied
// and tested at each step because an earlier one may have cleared them.
void eEmailAccount::Update() {
  // Held for the step: a handler called from here may shut the account down.
  // The service and the service accounts are held for their calls too.
  std::shared_ptr<eEmailAccount> self = shared_from_this();
  if (std::shared_ptr<xEmail::eEmailAccount> service = service_) service->ProcessResponses();
  if (std::shared_ptr<eRDAccounts> rd_accounts = rdAccounts_) rd_accounts->Update();
  // The automatic login: a registered handler together with a LOGGED_OUT side means that a login
  // is wanted. settings_ is read now, so changes made after ReceiverLogin still count.
  if (std::shared_ptr<eEmailReceiverProcessor> receiver = receiver_;
      receiverHandler_ && receiver && receiver->State() == LOGGED_OUT) {
    static_cast<void>(receiver->Login(settings_));  // a refusal is logged by the processor
  }
  if (std::shared_ptr<eEmailSenderProcessor> sender = sender_;
      senderHandler_ && sender && sender->State() == LOGGED_OUT) {
    static_cast<void>(sender->Login(settings_));
  }
  if (std::shared_ptr<eEAExecutor_ChangeSettings> change = changeSettingsExecutor_) {
    change->Process();
    // Process may lead to Shutdown, which takes the executor out and calls Done itself; the
    // comparison prevents a second Done.
    if (change->IsCompleted() && changeSettingsExecutor_ == change) {
      change->Done();
      changeSettingsExecutor_.reset();
    }
  }
  StepRedirectCatcher();
}

eEAChangeSettingsStartResult eEmailAccount::ChangeSettingsStart(
    std::shared_ptr<iEAHandler_ChangeSettings> handler,
    std::shared_ptr<iEAExecutor_ChangeSettingsSimpleAuth>& executor) {
  if (changeSettingsExecutor_) return eEAChangeSettingsStartResult::FAIL_ALREADY_STARTED;
  changeSettingsExecutor_ = std::make_shared<eEAExecutor_ChangeSettings>(this, std::move(handler));
  executor = changeSettingsExecutor_;
  return eEAChangeSettingsStartResult::SUCCESS;
}

// Ends the account and breaks the reference cycle made by CreateServices; without this call such
// an account is not freed. rdAccounts_ is told Done but stays in place, so RDAccounts() keeps
// returning the same object.
void eEmailAccount::Shutdown() {
  redirectCatcher_.reset();  // its thread joined, its port free
  redirectCatcherTried_ = false;
  if (receiver_) receiver_->Stop();
  if (sender_) sender_->Stop();
  if (rdAccounts_) rdAccounts_->Done();
  // Commands still queued for this account reach nobody now.
  if (eClient* client = Client()) client->DB().Cancel(static_cast<eEventable*>(this));
  // A deleted account keeps telling that it is gone.
  if (status_ != DELETED) SetStatus(DUMMY);
  // The processors' callbacks hold this account: drop them before the
  // processors so that nothing refers back to the account afterwards.
  std::shared_ptr<eEmailAccount> self = shared_from_this();
  receiver_.reset();
  sender_.reset();
  service_.reset();
  receiverHandler_.reset();
  senderHandler_.reset();
  addressesCacheHandler_.reset();
  // Moving the pointer out empties the member before Done runs, so a callback from Done finds no
  // change under way.
  if (std::shared_ptr<eEAExecutor_ChangeSettings> change = std::move(changeSettingsExecutor_)) {
    change->Done();
  }
  onLoaded_ = nullptr;
  onCreated_ = nullptr;
  onDeleted_ = nullptr;
  onSettingsStored_ = nullptr;
}

void eEmailAccount::Backgrounds(bool on) {
  if (rdAccounts_) rdAccounts_->Backgrounds(on);
}
void eEmailAccount::UpdateUIActive() {
  if (rdAccounts_) rdAccounts_->UpdateUIActive();
}
void eEmailAccount::GeneralSettingsChanged(const eSettings& previous) {
  if (rdAccounts_) rdAccounts_->GeneralSettingsChanged(previous);
}

// A failed login gives kFailed here but kNotReady in the two calls below, so callers must not
// treat the codes alike.
int eEmailAccount::GetFolders(const std::string& folder, eOnFolders callback) {
  if (ReceiverState() == LOGIN_FAILED) return kFailed;
  if (status_ != CONFIGURED || ReceiverState() == LOGGED_OUT) return kNotReady;
  return receiver_->GetFolders(folder, std::move(callback));
}

int eEmailAccount::GetEmailHeader(const std::string& folder, std::string email_id,
                                  eOnEmailHeader callback) {
  if (status_ != CONFIGURED || ReceiverState() == LOGGED_OUT || ReceiverState() == LOGIN_FAILED) {
    return kNotReady;
  }
  return receiver_->GetEmailHeader(folder, email_id, std::move(callback));
}

int eEmailAccount::SearchLink(const std::string& folder, const std::string& link,
                              eOnSearchLink callback) {
  if (status_ != CONFIGURED || ReceiverState() == LOGGED_OUT || ReceiverState() == LOGIN_FAILED) {
    return kNotReady;
  }
  return receiver_->SearchLink(folder, link, std::move(callback));
}

// Depends on the sender alone; the receiver may be logged out. On kFailed from this test
// on_complete is not called.
int eEmailAccount::SendEmail(const xEmail::eEmailMessage& message, eOnSent on_complete) {
  if (status_ != CONFIGURED || SenderState() == LOGGED_OUT || SenderState() == LOGIN_FAILED) {
    return kFailed;
  }
  return sender_->SendEmail(message, std::move(on_complete));
}

}  // namespace xClientWithEmail
