// The sending side of an e-mail account: login state machine, credentials by
// account kind and the queue of messages waiting for their send result.
#include "client_api_with_email/internal/email_senderprocessor.h"

#include <algorithm>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_email_ews/ews_credentials.h"
#include "zvk_email_simple/mail_transport.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

// Runs the sending side of one account. Login turns stored settings into credentials for the
// account's kind and hands them to the authorizer, whose answers come back through the OnAuth
// methods and move the state on to LOGGED_IN or LOGIN_FAILED. State changes go through SetState,
// which tells the owner. Once logged in, SendEmail passes messages to the sender control and
// queues each completion under the id it got back, and OnSendEmail finds it by that id. Start has
// to come before sending, and Logout and Stop drop the queue without running its completions.
ZVK_ENUM_NAMES_DEFINE(xClientWithEmail::eEmailConnectionState, {0, "LOGGED_OUT"},
                      {1, "LOGIN_STARTED"}, {2, "LOGIN_WAIT_REDIRECT_URL"},
                      {3, "LOGIN_CHECKING_TOKEN"}, {4, "LOGGED_IN"}, {6, "LOGIN_FAILED"});
ZVK_ENUM_NAMES_DEFINE(xClientWithEmail::eEmailConnectionFailReason, {0, "FAIL_UNKNOWN"},
                      {1, "FAIL_CONNECT"}, {2, "FAIL_BY_SERVICE"}, {3, "FAIL_PASSWORD_OR_LOGIN"},
                      {4, "FAIL_BY_INVALID_SCOPE"}, {5, "FAIL_BY_UNIQUE_CHECK"});

namespace xClientWithEmail {

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

}  // namespace

// Folds the authorizer's reasons into the fewer ones an account reports. There is no default
// branch: a value that matches no case leaves the switch and becomes FAIL_UNKNOWN, the same result
// as AUTH_FAIL_BY_IRRELEVANT_STATE.
eEmailConnectionFailReason ConnectionFailReasonOf(xEmail::eAuthFailReason reason) {
  switch (reason) {
    case xEmail::AUTH_FAIL_BY_TIMEOUT:
    case xEmail::AUTH_FAIL_BY_WRONG_HOST:
    case xEmail::AUTH_FAIL_BY_SERVICE:
      return FAIL_BY_SERVICE;
    case xEmail::AUTH_FAIL_BY_CONNECTION_ERROR:
      return FAIL_CONNECT;
    case xEmail::AUTH_FAIL_BY_INVALID_SCOPE:
      return FAIL_BY_INVALID_SCOPE;
    case xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS:
    case xEmail::AUTH_FAIL_BY_USER_CANCEL:
    case xEmail::AUTH_FAIL_BY_EMAIL_MISMATCH:
    case xEmail::AUTH_FAIL_BY_INVALID_CONFIG:
    case xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED:
      return FAIL_PASSWORD_OR_LOGIN;
    case xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE:
      break;
  }
  return FAIL_UNKNOWN;
}

// Returns null for a kind it does not build, SMTP_IMAP included. Login fills those credentials
// itself and takes a null from here as an unsupported kind.
std::shared_ptr<xEmail::iAuthCredentials> OAuth2OrEWSCredentials(
    xEmail::eServiceType type, const eEmailAccountSettings& settings) {
  switch (type) {
    case xEmail::GSUITE:
      return std::make_shared<xEmail::eOAuth2Credentials>(
          settings.email.Value(), settings.access_token,
          static_cast<int64_t>(settings.access_token_expdt), settings.refresh_token);
    case xEmail::MS_GRAPH:
      // Without a refresh token nothing from the settings is passed on, not even a stored access
      // token or the address. GSUITE above passes its fields on even then.
      if (settings.refresh_token.empty()) return std::make_shared<xEmail::eOAuth2Credentials>();
      return std::make_shared<xEmail::eOAuth2Credentials>(
          settings.email.Value(), settings.access_token,
          static_cast<int64_t>(settings.access_token_expdt), settings.refresh_token);
    case xEmail::EWS: {
      auto credentials = std::make_shared<xEmailEWS::eAuthCredentials>();
      credentials->url = settings.ews_url;
      // A login without a separator leaves both parts empty (logged).
      static_cast<void>(EWSLoginUnserialize(settings.login, credentials->domain, credentials->login));
      credentials->password = settings.password;
      credentials->email = settings.email.Value();
      return credentials;
    }
    default:
      return nullptr;
  }
}

// The way back from credentials to settings. False means the kind has no mapping or the object is
// of another type; the settings have been reset by then, so a caller must not use them as the old
// ones.
bool CredentialsToSettings(xEmail::eServiceType type, const xEmail::iAuthCredentials& credentials,
                           eEmailAccountSettings& settings) {
  // Starting from a fresh object keeps leftovers out: an OAuth2 account comes back with an empty
  // password whatever the caller's object held.
  settings = eEmailAccountSettings();
  settings.type = type;
  if (type == xEmail::GSUITE || type == xEmail::MS_GRAPH) {
    const auto* tokens = dynamic_cast<const xEmail::eOAuth2Credentials*>(&credentials);
    if (tokens == nullptr) return false;
    settings.email.Value(tokens->email);
    settings.access_token = tokens->access_token;
    settings.refresh_token = tokens->refresh_token;
    // The source is signed and the target unsigned. Zero and negative values become 0, because a
    // cast of -1 would give the largest uint64_t and look like a token that hardly ever expires.
    settings.access_token_expdt =
        tokens->access_token_expiration_dt > 0
            ? static_cast<uint64_t>(tokens->access_token_expiration_dt)
            : 0;
    return true;
  }
  if (type == xEmail::EWS) {
    const auto* ews = dynamic_cast<const xEmailEWS::eAuthCredentials*>(&credentials);
    if (ews == nullptr) return false;
    settings.email.Value(ews->email);
    settings.ews_url = ews->url;
    settings.password = ews->password;
    // Domain "CORP" and login "alice" are stored as one string, CORP\alice, which
    // OAuth2OrEWSCredentials splits again at the next login.
    settings.login = EWSLoginSerialize(ews->domain, ews->login);
    return true;
  }
  // SMTP_IMAP ends here, so a simple account reaches LOGGED_IN without a credentials report.
  return false;
}

void eEmailSenderRequest::Complete(xEmail::eSendEmailResult result) {
  // The callback is taken out before it runs, so a second Complete, even one made from inside the
  // callback, finds nothing to call. The explicit reset is needed because a moved-from
  // std::function has an unspecified value.
  std::function<void(xEmail::eSendEmailResult)> run = std::move(on_complete_);
  on_complete_ = nullptr;
  if (run) run(result);
}

eEmailSenderProcessor::eEmailSenderProcessor(xEmail::iSenderControl* control,
                                             xEmail::eServiceType type)
    : type_(type), control_(control) {}

eEmailSenderProcessor::~eEmailSenderProcessor() = default;

xEmail::eAuthorizer* eEmailSenderProcessor::Authorizer() const {
  return control_ != nullptr ? control_->Authorizer() : nullptr;
}

void eEmailSenderProcessor::Start(eOnStateChange on_state_change,
                                  eOnCredentialsChanged on_credentials_changed) {
  on_state_change_ = std::move(on_state_change);
  on_credentials_changed_ = std::move(on_credentials_changed);
  if (control_ == nullptr) return;
  // shared_from_this needs a shared_ptr that already owns the processor, so this registration
  // cannot move into the constructor.
  control_->AddHandler(shared_from_this());
  if (xEmail::eAuthorizer* authorizer = Authorizer()) authorizer->AddHandler(shared_from_this());
}

void eEmailSenderProcessor::Stop() {
  if (control_ != nullptr) {
    static_cast<void>(control_->RemoveHandler(shared_from_this()));  // absent when never started
    if (xEmail::eAuthorizer* authorizer = Authorizer()) {
      static_cast<void>(authorizer->RemoveHandler(shared_from_this()));
    }
  }
  requests_.items.clear();
  // An empty state callback is also what SendEmail takes as "not started", so sends are refused
  // from here on. The state itself is left as it was.
  on_state_change_ = nullptr;
}

void eEmailSenderProcessor::SetState(eEmailConnectionState state) {
  // Setting the same state again is silent. OnAuthStarted and Login may both set LOGIN_STARTED,
  // and the owner hears of it once.
  if (state == state_) return;
  const eEmailConnectionState previous = state_;
  // Stored before the callback runs: the callback gets the old state as its argument and reads the
  // new one from the processor.
  state_ = state;
  // A copy runs: the callback may stop this processor, which drops the original.
  const eOnStateChange callback = on_state_change_;
  if (callback) callback(previous);
}

bool eEmailSenderProcessor::Login(const eEmailAccountSettings& settings) {
  // A login that is under way or done has to go through Logout first.
  if (state_ != LOGGED_OUT && state_ != LOGIN_FAILED) return false;
  std::shared_ptr<xEmail::iAuthCredentials> credentials;
  if (type_ == xEmail::SMTP_IMAP) {
    auto simple = std::make_shared<xEmailSimple::eAuthCredentials>();
    simple->server = settings.sender.Server;
    simple->port = settings.sender.Port;
    simple->encryption = settings.sender.Encryption;
    simple->login = settings.login.empty() ? settings.email.Value() : settings.login;
    simple->password = settings.password;
    simple->auth_auto = settings.smtp_anonymous_auth;
    simple->is_anonymous_auth = settings.smtp_anonymous_auth;
    simple->try_pop3_auth = false;
    credentials = simple;
  } else {
    credentials = OAuth2OrEWSCredentials(type_, settings);
  }
  xEmail::eAuthorizer* authorizer = Authorizer();
  if (credentials == nullptr || authorizer == nullptr) {
    // A stored kind that this build has no login for is refused, not fatal.
    Log(format("CWE / eEmailSenderProcessor / attempt to login with unsupported protocol %1%") %
        type_);
    return false;
  }
  // A login that failed while waiting for the redirect leaves its address behind, so it is dropped
  // before the new attempt.
  login_url_.clear();
  authorizer->RequestAuthStart(*credentials);
  SetState(LOGIN_STARTED);
  return true;
}

void eEmailSenderProcessor::LoginProcessRedirectURLWithToken(const std::string& url_with_token) {
  // Leaving the waiting state below makes a repeated redirect a no-op.
  if (state_ != LOGIN_WAIT_REDIRECT_URL) return;
  login_url_.clear();
  if (xEmail::eAuthorizer* authorizer = Authorizer()) {
    authorizer->RequestAuthWithCode(url_with_token);
  }
  SetState(LOGIN_CHECKING_TOKEN);
}

void eEmailSenderProcessor::Logout() {
  if (state_ == LOGIN_STARTED || state_ == LOGIN_WAIT_REDIRECT_URL ||
      state_ == LOGIN_CHECKING_TOKEN) {
    if (xEmail::eAuthorizer* authorizer = Authorizer()) authorizer->RequestAuthCancel();
    login_url_.clear();
  }
  // Emptied before the state callback runs, so the owner sees no queued requests when it hears of
  // LOGGED_OUT.
  requests_.items.clear();
  SetState(LOGGED_OUT);
}

int eEmailSenderProcessor::SendEmail(const xEmail::eEmailMessage& message,
                                     std::function<void(xEmail::eSendEmailResult)> on_complete) {
  if (state_ == LOGGED_OUT || state_ == LOGIN_FAILED) return kSendNotLoggedIn;
  if (state_ != LOGGED_IN) return kSendLoginInProgress;
  // Without Start no handler was registered, so no answer could reach the queue.
  if (!on_state_change_ || control_ == nullptr) return kSendRefused;
  const int id = control_->RequestSendEmail(message);
  // A refused message would never be answered: the caller learns it now.
  if (id < 0) return kSendRefused;
  requests_.items.push_back(
      std::make_shared<eEmailSenderRequest>(id, message, std::move(on_complete)));
  return kSendQueued;
}

void eEmailSenderProcessor::OnSendEmail(int request_id, xEmail::eSendEmailResult result) {
  if (state_ == LOGGED_OUT || state_ == LOGIN_FAILED) return;
  auto& items = requests_.items;
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const std::shared_ptr<eEmailSenderRequest>& request) {
                           return request->Id() == request_id;
                         });
  if (it == items.end()) return;
  // Holds its own reference, since the queue's may be the last one. The entry is erased before
  // Complete so that the completion may send again or log out while no iterator is in use.
  std::shared_ptr<eEmailSenderRequest> request = *it;
  items.erase(it);
  request->Complete(result);
}

void eEmailSenderProcessor::OnAuthStarted() {
  // After a failed login this does nothing; Login makes the step from LOGIN_FAILED itself.
  if (state_ == LOGGED_OUT) SetState(LOGIN_STARTED);
}

void eEmailSenderProcessor::OnAuthRequestedURL(const std::string& address) {
  if (type_ != xEmail::GSUITE && type_ != xEmail::MS_GRAPH) return;
  if (state_ != LOGIN_STARTED) return;
  // Stored before the state change, so the owner can read the address from within its callback.
  login_url_ = address;
  SetState(LOGIN_WAIT_REDIRECT_URL);
}

void eEmailSenderProcessor::OnAuthCompleted(const xEmail::iAuthCredentials& credentials) {
  // LOGGED_IN passes this check: another completion reports its credentials again, while SetState
  // stays silent.
  if (state_ == LOGGED_OUT || state_ == LOGIN_FAILED) return;
  eEmailAccountSettings settings;
  if (CredentialsToSettings(type_, credentials, settings) && on_credentials_changed_) {
    const eOnCredentialsChanged callback = on_credentials_changed_;
    callback(settings);
  }
  SetState(LOGGED_IN);
}

void eEmailSenderProcessor::OnAuthFailed(xEmail::eAuthFailReason reason) {
  if (state_ == LOGGED_OUT || state_ == LOGIN_FAILED) return;
  Log(format("CWE / eEmailSenderProcessor / OnAuthFailed. xEmail::eAuthFailReason/%1%") % reason);
  // Both reasons are set before the state changes, so the callback for LOGIN_FAILED can already
  // read them.
  login_fail_reason_ = reason;
  connection_fail_reason_ = ConnectionFailReasonOf(reason);
  SetState(LOGIN_FAILED);
}

}  // namespace xClientWithEmail
