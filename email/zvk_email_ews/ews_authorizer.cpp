/*
 * Signs one account in to an EWS server and carries its SOAP requests over HTTP. Each pass of
 * ProcessRequests handles queued requests, steps the actions, then delivers HTTP answers to the
 * callbacks given to Post. An action goes from state 1 (waiting) to 2 (sent) and ends in 3 (done
 * or expired) or 4 (not signed in, so unsent); a later pass drops it from the list. The log
 * helpers shorten bodies and hide secret header values.
 */
#include "zvk_email_ews/internal/ews_authorizer.h"

#include <strings.h>

#include <algorithm>

#include "zvk_email_base/email_settings.h"
#include "zvk_email_ews/internal/ews_action_auth.h"
#include "zvk_email_ews/ews_xml.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailEWS {

// While false, plain http is accepted for loopback hosts only.
eSet<bool> g_allowPlainHttp("zvk_email_ews_allowPlainHttp", false);
eSet<int> g_requestTimeoutMs("zvk_email_ews_requestTimeoutMs", 60000);
eSet<int> g_logTextMax("zvk_email_ews_logTextMax", 4096);

namespace {

using xTransportCurl::xHttp::eHeaders;
using xTransportCurl::xHttp::eRequest;
using xTransportCurl::xHttp::eResponse;

constexpr const char* kWorkerName = "ZVK_EMAIL_EWS_TRANSPORT";

// Header names are matched without case. A listed header shows just its length, so a 24-byte
// Authorization value is logged as "Authorization: <24 bytes>".
std::string HeadersLogText(const eHeaders& headers) {
  static const char* const kSecret[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                        "Set-Cookie", "WWW-Authenticate"};
  std::string text;
  for (const auto& [name, value] : headers) {
    const bool secret = std::any_of(std::begin(kSecret), std::end(kSecret), [&](const char* s) {
      return strcasecmp(s, name.c_str()) == 0;
    });
    text += name + ": " + (secret ? "<" + std::to_string(value.size()) + " bytes>" : value) + "\n";
  }
  return text;
}

// A SOAP body for the log: at most "zvk_email_ews_logTextMax" bytes of it,
// then its size.
std::string BodyLogText(const std::string& body) {
  // A negative setting counts as 0, which leaves just the size of any non-empty body.
  const size_t max = static_cast<size_t>(std::max(0, g_logTextMax.Value()));
  if (body.size() <= max) return body;
  return body.substr(0, max) + " ... (" + std::to_string(body.size()) + " bytes)";
}

// The host of an "http://" or "https://" address, without brackets or port.
std::string HostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  size_t start = scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos
                                                                     : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool IsLoopbackHost(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0 || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted address.
  if (host.compare(0, 4, "127.") != 0) return false;
  // The prefix alone is not enough: "127.example.com" begins the same way but fails here on its
  // letters.
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Credentials may travel only where nobody else can read the NTLM answers.
bool MaySendCredentials(const std::string& url) {
  if (url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0) return true;
  if (url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0) {
    return g_allowPlainHttp.Value() || IsLoopbackHost(HostOf(url));
  }
  return false;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds A to Z only, whatever the locale; other bytes must match exactly.
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string RequestLogText(const eRequest& r) {
  return (format("%1% %2%\n%3%\n%4%") % xTransportCurl::xHttp::MethodName(r.method) % r.url %
          HeadersLogText(r.headers) % BodyLogText(r.body))
      .str();
}

std::string ResponseLogText(const eResponse& r) {
  return (format("HTTP/%1% %2% %3%\n%4%\n%5%") % xTransportCurl::xHttp::VersionName(r.version) %
          r.status % r.statusText % HeadersLogText(r.headers) % BodyLogText(r.body))
      .str();
}

void LogResponse(const eResponse& response) {
  // Tested first so that the text is not built when it would not be logged.
  if (!xEmail::IsEmailLogOn(1)) return;
  xEmail::LogEmail(1, "Decode msg:/" + ResponseLogText(response));
}

// ------------------------------------------------------------------ actions

void eAction::Start() {
  const uint64_t wait = static_cast<uint64_t>(std::max(0, xEmail::g_ews_action_wait_time.Value()));
  deadline_ = static_cast<uint64_t>(GetPerformanceCounter()) +
              wait * static_cast<uint64_t>(GetPerformanceFrequency());
  state_ = 1;
}

// OnTimeout reports the failure before the state becomes 3. The actions check the state when an
// answer arrives, so one that comes later is ignored.
bool eAction::Expire() {
  if (static_cast<uint64_t>(GetPerformanceCounter()) < deadline_) return false;
  OnTimeout();
  state_ = 3;
  return true;
}

void eAction::Process() {
  if (Expire()) return;
  if (state_ != 1) return;
  if (authorizer_->GetState() == xEmail::AUTH_STATE_AUTHORIZED) {
    Send();
  } else {
    // Called while the state is still 1, which tells the action that nothing was sent. State 4 is
    // set afterwards because OnAnswer may have stored another final state.
    OnAnswer(false, eRequest{}, eResponse{});
    state_ = 4;
  }
}

void eActions::Add(std::shared_ptr<eAction> action) {
  actions_.push_back(action);
  action->Start();
}

// Finished actions are removed on the pass after they end, not in the one that ends them. Slots
// are emptied during the walk and erased after it, so the indexes stay valid.
void eActions::Process() {
  if (actions_.empty()) return;
  bool released = false;
  // An action may add to the list it is in (indirectly, through its
  // owner); walk by index over what was there at the start.
  const size_t count = actions_.size();
  for (size_t i = 0; i < count; ++i) {
    // The copy keeps the action alive and the reference usable if an addition makes the vector
    // reallocate.
    std::shared_ptr<eAction> action = actions_[i];
    if (!action) continue;
    if (action->GetState() == 3 || action->GetState() == 4) {
      action->OnRemoved();
      actions_[i].reset();
      released = true;
    } else {
      action->Process();
    }
  }
  if (released) {
    actions_.erase(std::remove(actions_.begin(), actions_.end(), nullptr), actions_.end());
  }
}

// --------------------------------------------------------------- authorizer

eAuthorizer::eAuthorizer(eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : xEmail::eAuthorizer(service_breaker, owner_breaker) {}

eAuthorizer::~eAuthorizer() {
  // The same steps as Done; CloseHttpClient returns at once if the client is already gone.
  iRequestProcessor::Done();
  actions_.Clear();
  CloseHttpClient();
}

// Null when nothing is stored or the stored credentials are of another kind.
std::shared_ptr<eAuthCredentials> eAuthorizer::Credentials() const {
  return std::dynamic_pointer_cast<eAuthCredentials>(credentials);
}

// Answers at once when already signed in, and refuses a second start while a check is running.
// Otherwise it stores its own copy of the credentials, makes sure there is an HTTP client and
// queues the check; OnAuthResult or the action's timeout ends the AUTHORIZING state.
void eAuthorizer::OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>& request) {
  if (GetState() == xEmail::AUTH_STATE_AUTHORIZED) {
    PushResponseAuthCompleted(credentials);
    return;
  }
  if (GetState() == xEmail::AUTH_STATE_AUTHORIZING) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  const auto* given = dynamic_cast<const eAuthCredentials*>(request->credentials.get());
  if (given == nullptr) {
    // Only EWS credentials can sign an EWS account in.
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_INVALID_CONFIG);
    return;
  }
  SetState(xEmail::AUTH_STATE_AUTHORIZING);
  auto stored = std::make_shared<eAuthCredentials>(*given);
  credentials = stored;
  // The client outlives a failed check and serves the next sign-in; only a cancel, Done or the
  // destructor closes it.
  if (!http_) {
    auto http = std::make_unique<xTransportCurl::xHttp::eWrap>(
        serviceBreaker, kWorkerName, xEmail::g_serviceThreadSleepPeriod.Value(),
        xEmail::g_serviceThreadBouncePeriodBeforeSleep.Value(), nullptr,
        xTransportCurl::xHttp::eMultiOptions{true, 0, 0, 0});
    if (http->Start(2)) {
      http_ = std::move(http);
    } else {
      http->Finish();  // the check then expires: nothing can be sent
    }
  }
  actions_.Add(std::make_shared<eActionAuth>(
      this, -1, this, stored,
      [this](bool ok, eRequest&& http_request, eResponse&& response, const std::string& mailbox) {
        OnAuthResult(ok, std::move(http_request), std::move(response), mailbox);
      }));
}

void eAuthorizer::OnAuthResult(bool is_succeeded, eRequest&& /*request*/, eResponse&& response,
                               const std::string& mailbox) {
  // Stays for any status other than 200 and 401, for example 500.
  xEmail::eAuthFailReason reason = xEmail::AUTH_FAIL_BY_SERVICE;
  if (!is_succeeded) {
    reason = xEmail::AUTH_FAIL_BY_CONNECTION_ERROR;
  } else if (response.status == 200) {
    eXmlResult result;
    static_cast<void>(result.Parse(response.body));  // the level is what counts
    const std::shared_ptr<eAuthCredentials> stored = Credentials();
    // The level is tested before the mailbox. A successful answer without any folder leaves the
    // mailbox empty and so ends as a mismatch.
    if (!result.IsSucceeded()) {
      reason = xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS;
    } else if (stored && !mailbox.empty() && EqualsNoCase(mailbox, stored->email)) {
      // Addresses are compared without ASCII case: a server may write the
      // account's own address in another case.
      SetState(xEmail::AUTH_STATE_AUTHORIZED);
      PushResponseAuthCompleted(credentials);
      return;
    } else {
      reason = xEmail::AUTH_FAIL_BY_EMAIL_MISMATCH;
    }
  } else if (response.status == 401) {
    reason = xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS;
  }
  PushResponseAuthFailed(reason);
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
}

void eAuthorizer::CloseHttpClient() {
  if (!http_) return;
  // Requests delivered while the client finishes find no client to post to.
  std::unique_ptr<xTransportCurl::xHttp::eWrap> http = std::move(http_);
  http->Stop();
  http->Finish();
}

// The client is closed first, while the action still exists to report the broken transfer; the
// user's cancel is pushed after it.
void eAuthorizer::OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>&) {
  // A running check ends here with a failed transfer (CONNECTION_ERROR).
  CloseHttpClient();
  // What is left of the check would only expire later and disturb the next
  // sign-in.
  actions_.Clear();
  credentials.reset();
  PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_USER_CANCEL);
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
}

void eAuthorizer::ProcessRequests() {
  xEmail::eAuthorizer::ProcessRequests();
  // Runs after the requests, so a check queued in this pass is also posted in it, and before the
  // answers, so an action that one of them finishes is removed on the next pass.
  actions_.Process();
  if (http_) http_->ProcessResponses();
}

// Unlike a cancel, this clears the actions first. The callbacks hold them by weak pointer, so
// transfers cut off by closing the client have no action left to report to.
void eAuthorizer::Done() {
  iRequestProcessor::Done();
  actions_.Clear();
  CloseHttpClient();
}

// Fills in the address and account from the stored credentials and hands the request to the
// client. A caller must be ready for its callback to run before this returns, which happens when
// the address is refused.
void eAuthorizer::Post(std::string soap, xTransportCurl::xHttp::eCallback&& callback,
                       bool may_repeat) {
  eRequest request;
  request.method = xTransportCurl::xHttp::POST;
  request.mayRepeat = may_repeat;
  request.headers["Content-Type"] = "text/xml; charset=utf-8";
  request.body = std::move(soap);
  // An unanswered transfer must not hold the account's one HTTP worker.
  request.timeoutMs = std::max(1, g_requestTimeoutMs.Value());
  const std::shared_ptr<eAuthCredentials> stored = Credentials();
  if (stored) {
    request.url = stored->url;
    request.userName = stored->HttpUser();
    request.password = stored->password;
  }
  if (xEmail::IsEmailLogOn(1)) xEmail::LogEmail(1, "Encode msg:/" + RequestLogText(request));
  // Without a client the request is dropped and the callback does not run; the waiting action ends
  // through its deadline.
  if (!http_) return;
  // Tested before the request reaches the client, so the user name and password do not leave the
  // process for a refused address.
  if (!MaySendCredentials(request.url)) {
    xEmail::LogEmail(1, "Encode msg:/refused: credentials are sent over https only");
    callback(false, std::move(request), eResponse{});
    return;
  }
  http_->AddRequest(std::move(request), std::move(callback));
}

}  // namespace xEmailEWS
