// The receiving side of an e-mail account: login state machine, the folder,
// header and link-search calls and the matching of their answers.
#include "client_api_with_email/internal/email_receiverprocessor.h"

#include <algorithm>

#include "client_api_with_email/client_settings.h"
#include "zvk_email_simple/mail_transport.h"
#include "base/resource_link.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

// The file and line passed on are those of this helper, whichever method logs, so the text itself
// has to name the place.
void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

constexpr int64_t kSecondsPerDay = 86400;

// Whether `domain` is one of the ";"-separated domains of the POP3 setting
// (exact, case-sensitive comparison; empty parts are skipped).
bool UsesPop3Check(const std::string& domain) {
  const std::string list = g_emailImapprocessorDomainsForPOP3Auth.Value();
  size_t begin = 0;
  // With "a.org;;b.org" the parts begin at 0, 6 and 7: the one at 6 is empty and skipped, the last
  // ends at the list's size, 12, and begin becomes 13, which ends the loop.
  while (begin <= list.size()) {
    size_t end = list.find(';', begin);
    if (end == std::string::npos) end = list.size();
    // Parts are compared as they stand, without trimming: in "a.org; b.org" the second part starts
    // with a space and does not match "b.org".
    if (end > begin && list.compare(begin, end - begin, domain) == 0) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

// Builds the search for mails that carry a link, around the date read from the link itself.
// Whatever the caller had in range and filter is overwritten.
void LinkSearchOf(const std::string& link, xEmail::eSearchRange& range,
                  xEmail::eSearchFilter& filter) {
  filter = xEmail::eSearchFilter();
  filter.body = link;
  // With the header condition set, a mail that has the link in just one of the two places still
  // matches.
  filter.logic_operator = xEmail::SEARCH_LOGIC_OR;
  if (g_emailImapprocessorSearchInHeader.Value()) {
    filter.header = xEmail::eHeaderProperty(kLinkHeaderName, link);
  }
  const xBase::eLink parsed(link);
  // A link the parser cannot read has no date: the window is then the
  // first day(s) of 1970 and finds nothing, which is the right answer.
  const int64_t time = parsed.date.time > static_cast<uint64_t>(INT64_MAX / 2)
                           ? 0
                           : static_cast<int64_t>(parsed.date.time);
  const int64_t margin = g_emailImapprocessorSearchDateRoundDays.Value() ? kSecondsPerDay : 0;
  // The lower end is kept at 0 or above: time 0 with a day's margin gives 0 to 86400, not -86400
  // to 86400. The limit of half INT64_MAX on the time above keeps the addition from overflowing.
  range = xEmail::eSearchRange(-1, std::max<int64_t>(0, time - margin), time + margin, 0);
}

// The control is borrowed and may be null; log-ins and requests are then refused instead of
// reaching it. It has to stay valid until Stop has removed the handlers.
eEmailReceiverProcessor::eEmailReceiverProcessor(xEmail::iReceiverControl* control,
                                                 xEmail::eServiceType type)
    : serviceType_(type), control_(control) {}

eEmailReceiverProcessor::~eEmailReceiverProcessor() = default;

xEmail::eAuthorizer* eEmailReceiverProcessor::Authorizer() const {
  return control_ != nullptr ? control_->Authorizer() : nullptr;
}

// Needs a processor that is already held by a shared_ptr, because it registers itself through
// shared_from_this; the constructor could not do this. The callbacks are stored first, so an event
// that follows the registration finds them.
void eEmailReceiverProcessor::Start(eOnStateChange on_state_change,
                                    eOnCredentialsChanged on_credentials_changed) {
  onStateChange_ = std::move(on_state_change);
  onCredentialsChanged_ = std::move(on_credentials_changed);
  if (control_ == nullptr) return;
  control_->AddHandler(shared_from_this());
  if (xEmail::eAuthorizer* authorizer = Authorizer()) authorizer->AddHandler(shared_from_this());
}

// Has to be called while a shared_ptr still holds the processor, so it cannot be left to the
// destructor. Waiting requests are dropped without running their callbacks, and the state stays as
// it is.
void eEmailReceiverProcessor::Stop() {
  if (control_ != nullptr) {
    static_cast<void>(control_->RemoveHandler(shared_from_this()));  // absent when never started
    if (xEmail::eAuthorizer* authorizer = Authorizer()) {
      static_cast<void>(authorizer->RemoveHandler(shared_from_this()));
    }
  }
  requests_.items.clear();
  onStateChange_ = nullptr;
}

// Setting the present state again is silent. The callback receives the state that was left, and by
// then state_ already holds the new one.
void eEmailReceiverProcessor::SetState(eEmailConnectionState state) {
  if (state == state_) return;
  const eEmailConnectionState previous = state_;
  state_ = state;
  // A copy runs: the callback may stop this processor, which drops the original.
  const eOnStateChange callback = onStateChange_;
  if (callback) callback(previous);
}

// True means that an attempt has begun; its outcome arrives later through OnAuthCompleted or
// OnAuthFailed. A new attempt is possible from LOGGED_OUT and LOGIN_FAILED, so one under way or a
// live session is not disturbed.
bool eEmailReceiverProcessor::Login(const eEmailAccountSettings& settings) {
  if (state_ != LOGGED_OUT && state_ != LOGIN_FAILED) return false;
  std::shared_ptr<xEmail::iAuthCredentials> credentials;
  if (settings.type == xEmail::SMTP_IMAP) {
    auto simple = std::make_shared<xEmailSimple::eAuthCredentials>();
    simple->server = settings.receiver.Server;
    simple->port = settings.receiver.Port;
    simple->encryption = settings.receiver.Encryption;
    // An account without a login of its own signs in with its full address.
    simple->login = settings.login.empty() ? settings.email.Value() : settings.login;
    simple->password = settings.password;
    simple->auth_auto = false;
    simple->is_anonymous_auth = false;
    simple->try_pop3_auth = UsesPop3Check(settings.email.Domain());
    credentials = simple;
  } else {
    credentials = OAuth2OrEWSCredentials(settings.type, settings);
  }
  xEmail::eAuthorizer* authorizer = Authorizer();
  if (credentials == nullptr || authorizer == nullptr) {
    // A stored kind that this build has no login for is refused, not fatal.
    Log(format("CWE / eEmailReceiverProcessor / attempt to login with unsupported protocol %1%") %
        settings.type);
    return false;
  }
  loginURL_.clear();
  // If OnAuthStarted comes within this call from LOGGED_OUT, it sets LOGIN_STARTED itself, and the
  // SetState below then reports nothing twice. After LOGIN_FAILED that event is ignored and the
  // line below makes the change.
  authorizer->RequestAuthStart(*credentials);
  SetState(LOGIN_STARTED);
  return true;
}

// Works in LOGIN_WAIT_REDIRECT_URL alone. The state moves on right after the request, so a
// redirect delivered twice is passed on once.
void eEmailReceiverProcessor::LoginProcessRedirectURLWithToken(
    const std::string& url_with_token) {
  if (state_ != LOGIN_WAIT_REDIRECT_URL) return;
  loginURL_.clear();
  if (xEmail::eAuthorizer* authorizer = Authorizer()) {
    authorizer->RequestAuthWithCode(url_with_token);
  }
  SetState(LOGIN_CHECKING_TOKEN);
}

// The authorizer is told to cancel just when a log-in is under way. Waiting calls are dropped
// without an answer, and this happens before SetState, so its callback finds the queue empty.
void eEmailReceiverProcessor::Logout() {
  if (state_ == LOGIN_STARTED || state_ == LOGIN_WAIT_REDIRECT_URL ||
      state_ == LOGIN_CHECKING_TOKEN) {
    if (xEmail::eAuthorizer* authorizer = Authorizer()) authorizer->RequestAuthCancel();
    loginURL_.clear();
  }
  requests_.items.clear();
  SetState(LOGGED_OUT);
}

// After kQueued the callback is kept until OnFoldersList brings the same id, or until Logout or
// Stop drops it. The other two results queue nothing. The entry is made once the id is known, so
// the answer has to arrive after the request call has returned.
int8_t eEmailReceiverProcessor::GetFolders(const std::string& folder,
                                           eEmailReceiverRequest_GetFolders::eCallback callback) {
  if (!Accepting()) return kNotLoggedIn;
  if (!callback || control_ == nullptr) return kRefused;
  const int id = control_->RequestFoldersList(folder);
  if (id < 0) return kRefused;
  requests_.items.push_back(
      std::make_shared<eEmailReceiverRequest_GetFolders>(id, folder, std::move(callback)));
  return kQueued;
}

// Folder and mail id are kept with the request, so the callback can be given both beside the
// header.
int8_t eEmailReceiverProcessor::GetEmailHeader(
    const std::string& folder, const std::string& email_id,
    eEmailReceiverRequest_GetEmailHeader::eCallback callback) {
  if (!Accepting()) return kNotLoggedIn;
  if (!callback || control_ == nullptr) return kRefused;
  const int id = control_->RequestEmailHeader(folder, email_id);
  if (id < 0) return kRefused;
  requests_.items.push_back(std::make_shared<eEmailReceiverRequest_GetEmailHeader>(
      id, folder, email_id, std::move(callback)));
  return kQueued;
}

// An empty link is refused before anything is sent. The link is stored in the request as the
// caller gave it and handed back with the results.
int eEmailReceiverProcessor::SearchLink(const std::string& folder, const std::string& link,
                                        eEmailReceiverRequest_EmailSearch::eCallback callback) {
  if (!Accepting()) return kNotLoggedIn;
  if (!callback || link.empty() || control_ == nullptr) return kRefused;
  xEmail::eSearchRange range;
  xEmail::eSearchFilter filter;
  LinkSearchOf(link, range, filter);
  const int id = control_->RequestEmailsSearch(folder, range, filter);
  if (id < 0) return kRefused;
  requests_.items.push_back(
      std::make_shared<eEmailReceiverRequest_EmailSearch>(id, folder, link, std::move(callback)));
  return kQueued;
}

// Removes the request before its callback runs, so a second answer with the same id finds nothing
// and the callback may make new calls or log out. When the processor is not accepting, late
// answers are dropped here.
std::shared_ptr<eEmailReceiverRequest> eEmailReceiverProcessor::Take(int id) {
  if (!Accepting()) return nullptr;
  auto& items = requests_.items;
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const std::shared_ptr<eEmailReceiverRequest>& request) {
                           return request->id == id;
                         });
  if (it == items.end()) return nullptr;
  std::shared_ptr<eEmailReceiverRequest> request = *it;
  items.erase(it);
  return request;
}

void eEmailReceiverProcessor::OnFoldersList(int request_id, const xEmail::eFolders& folders,
                                            xEmail::eFoldersListResult result) {
  auto request = std::dynamic_pointer_cast<eEmailReceiverRequest_GetFolders>(Take(request_id));
  if (request == nullptr || !request->callback) return;
  // The local pointer keeps the request alive while its callback runs, even if that callback
  // clears the queue. A result code of 0 is passed on as success, any other as failure.
  request->callback(request->folder, folders, static_cast<int>(result) == 0);
}

void eEmailReceiverProcessor::OnEmailsSearch(int request_id,
                                             const std::vector<xEmail::eEmailDesc>& descs,
                                             xEmail::eEmailsSearchResult result) {
  auto request = std::dynamic_pointer_cast<eEmailReceiverRequest_EmailSearch>(Take(request_id));
  if (request == nullptr || !request->callback) return;
  request->callback(request->folder, request->link, descs, static_cast<int>(result) == 0);
}

void eEmailReceiverProcessor::OnEmailHeader(int request_id, const xEmail::eEmailHeader& header,
                                            xEmail::eEmailResult result) {
  auto request =
      std::dynamic_pointer_cast<eEmailReceiverRequest_GetEmailHeader>(Take(request_id));
  if (request == nullptr || !request->callback) return;
  request->callback(request->folder, request->emailId, header, static_cast<int>(result) == 0);
}

void eEmailReceiverProcessor::OnAuthStarted() {
  if (state_ == LOGGED_OUT) SetState(LOGIN_STARTED);
}

// The address is stored before the state changes, so a callback that reacts to
// LOGIN_WAIT_REDIRECT_URL can already read it.
void eEmailReceiverProcessor::OnAuthRequestedURL(const std::string& address) {
  if (serviceType_ != xEmail::GSUITE && serviceType_ != xEmail::MS_GRAPH) return;
  if (state_ != LOGIN_STARTED) return;
  loginURL_ = address;
  SetState(LOGIN_WAIT_REDIRECT_URL);
}

// An answer that arrives after Logout is ignored; otherwise it would log the account in again.
// Changed credentials are passed on before LOGGED_IN is reported. When already LOGGED_IN, they are
// still passed on but no state change is reported.
void eEmailReceiverProcessor::OnAuthCompleted(const xEmail::iAuthCredentials& credentials) {
  if (state_ == LOGGED_OUT || state_ == LOGIN_FAILED) return;
  eEmailAccountSettings settings;
  if (CredentialsToSettings(serviceType_, credentials, settings) && onCredentialsChanged_) {
    const eOnCredentialsChanged callback = onCredentialsChanged_;
    callback(settings);
  }
  SetState(LOGGED_IN);
}

// Also accepted while LOGGED_IN, so a session that fails later ends in LOGIN_FAILED. Both reasons
// are stored before SetState, because its callback may read them.
void eEmailReceiverProcessor::OnAuthFailed(xEmail::eAuthFailReason reason) {
  if (state_ == LOGGED_OUT || state_ == LOGIN_FAILED) return;
  Log(format("CWE / eEmailReceiverProcessor / OnAuthFailed. xEmail::eAuthFailReason/%1%") %
      reason);
  failLoginReason_ = reason;
  connectionFailReason_ = ConnectionFailReasonOf(reason);
  SetState(LOGIN_FAILED);
}

}  // namespace xClientWithEmail
