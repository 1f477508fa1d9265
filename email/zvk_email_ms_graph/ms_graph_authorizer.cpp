// The Graph sign-in: authorization code with state and PKCE, address query,
// refresh.
#include "zvk_email_ms_graph/internal/ms_graph_authorizer.h"

#include <set>
#include <string_view>

#include "zvk_email_ms_graph/ms_graph_actions.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_crypto/crypt_tools.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailMSGraph {

namespace {

std::string EncodedScope() {
  std::string joined;
  for (const char* scope : kRequiredScopes) {
    if (!joined.empty()) joined += ' ';
    joined += scope;
  }
  return xCrypt::UrlEncode(joined);
}

// The address without its query and fragment and without one final "/".
std::string_view AddressPart(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

xEmail::eTokensResult AsTokensResult(xEmail::eTokensInfoResult result) {
  return static_cast<xEmail::eTokensResult>(static_cast<int>(result));
}

}  // namespace

bool IsScopeValid(const std::string& granted_scope) {
  std::set<std::string_view> granted;
  std::string_view rest = granted_scope;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    std::string_view item = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    const size_t slash = item.rfind('/');
    if (slash != std::string_view::npos) item.remove_prefix(slash + 1);
    if (!item.empty()) granted.insert(item);
  }
  for (const char* required : kRequiredScopes) {
    if (granted.count(required) == 0) {
      LogLine(__FILE__, "IsScopeValid", __LINE__, std::string("Not enough scope. Need/") + required);
      return false;
    }
  }
  return true;
}

eMSGraphAuthorizer::eMSGraphAuthorizer(eTransport* graph_transport, eTransport* login_transport,
                                       const eServiceSettings& settings,
                                       eThreadBreaker* service_breaker,
                                       eThreadBreaker* owner_breaker)
    : xEmail::eOAuth2Authorizer(service_breaker, owner_breaker),
      eGraphControl(graph_transport, this),
      login_transport_(login_transport),
      settings_(settings),
      scope_(EncodedScope()) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::eMSGraphAuthorizer", __LINE__);
}

eMSGraphAuthorizer::~eMSGraphAuthorizer() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::~eMSGraphAuthorizer", __LINE__);
}

void eMSGraphAuthorizer::RequestAuthWithCode(const std::string& redirect_address) {
  if (AddressPart(redirect_address) != AddressPart(settings_.redirect_uri)) {
    // A redirect elsewhere ends the sign-in like a wrong state does.
    static_cast<void>(xEmail::eOAuth2Authorizer::AcceptRedirectState(false, std::string()));
    xConsole::WarningS(__FILE__, __LINE__,
                       "[eMSGraphAuthorizer][RequestAuthWithCode] not the redirect address: " +
                           xEmail::UrlWithoutQuery(redirect_address));
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_USER_CANCEL);
    return;
  }
  // A redirect without a usable code (an error, a malformed query) ends the
  // sign-in too, so that its state cannot bring a code afterwards.
  if (xEmail::ReadAuthorizationRedirect(redirect_address, redirect_address.size()).check !=
      xEmail::eRedirectCheck::CODE) {
    static_cast<void>(xEmail::eOAuth2Authorizer::AcceptRedirectState(false, std::string()));
  }
  xEmail::eOAuth2Authorizer::RequestAuthWithCode(redirect_address);
}

void eMSGraphAuthorizer::ProcessRequests() {
  ProcessActions();
  xEmail::eOAuth2Authorizer::ProcessRequests();
}

void eMSGraphAuthorizer::Done() {
  eGraphControl::Done();
  xEmail::eOAuth2Authorizer::Done();
}

std::shared_ptr<xEmail::eOAuth2Credentials> eMSGraphAuthorizer::Held() const {
  return std::dynamic_pointer_cast<xEmail::eOAuth2Credentials>(credentials);
}

void eMSGraphAuthorizer::Fail(xEmail::eAuthFailReason reason) {
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
  PushResponseAuthFailed(reason);
}

std::string eMSGraphAuthorizer::LoginUrlBuild(const xEmail::eOAuth2SignIn::eParams& params) const {
  return TokenBaseUrl() +
         (format("/authorize?client_id=%1%&scope=%2%&response_type=code&redirect_uri=%3%"
                 "&response_mode=query&state=%4%&code_challenge=%5%&code_challenge_method=S256") %
          xCrypt::UrlEncode(settings_.client_id) % scope_ %
          xCrypt::UrlEncode(settings_.redirect_uri) % params.state % params.code_challenge)
             .str();
}

void eMSGraphAuthorizer::OnRequestAuthStart(
    const std::shared_ptr<xEmail::eRequestAuthStart>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::OnRequestAuthStart", __LINE__);
  const int32_t current = GetState();
  if (current == xEmail::AUTH_STATE_AUTHORIZED) {
    PushResponseAuthCompleted(Held() ? Held()->Clone() : nullptr);
    return;
  }
  if (current != xEmail::AUTH_STATE_NOT_AUTHORIZED) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  if (!settings_.IsUsable()) {
    LogLine(__FILE__, "OnRequestAuthStart", __LINE__,
            "no usable application id or redirect address: zvk_email_ms_graph_clientId");
    Fail(xEmail::AUTH_FAIL_BY_INVALID_CONFIG);
    return;
  }
  const auto* given = dynamic_cast<const xEmail::eOAuth2Credentials*>(request->credentials.get());
  if (given == nullptr) {
    Fail(xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS);
    return;
  }
  auto held = std::make_shared<xEmail::eOAuth2Credentials>(*given);
  credentials = held;
  LogLine(__FILE__, "OnRequestAuthStart", __LINE__, "credentials/" + held->ToString());
  const uint64_t now = GetTimeNow();
  if (!held->access_token.empty() && held->access_token_expiration_dt > 0 &&
      static_cast<uint64_t>(held->access_token_expiration_dt) > now) {
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
    PushResponseAuthCompleted(held->Clone());
    return;
  }
  if (!held->refresh_token.empty()) {
    StartRefresh();
    SetState(xEmail::AUTH_STATE_GETTING_TOKENS);
    return;
  }
  xEmail::eOAuth2SignIn::eParams params;
  if (!BeginSignIn(params)) {
    Fail(xEmail::AUTH_FAIL_BY_INVALID_CONFIG);
    return;
  }
  SetState(xEmail::AUTH_STATE_WAIT_USER_CODE);
  PushResponseRequestedURL(LoginUrlBuild(params));
}

void eMSGraphAuthorizer::OnRequestAuthWithCode(
    const std::shared_ptr<xEmail::eRequestAuthWithCode>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::OnRequestAuthWithCode", __LINE__);
  if (GetState() != xEmail::AUTH_STATE_WAIT_USER_CODE) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  std::string verifier = TakeCodeVerifier();
  if (verifier.empty()) {
    // The code came without the state of this sign-in.
    Fail(xEmail::AUTH_FAIL_BY_USER_CANCEL);
    return;
  }
  eReferencedHolder<eActionGetToken> action = AdoptRef(new eActionGetToken(
      login_transport_, this, settings_.client_id, settings_.secret_code, settings_.redirect_uri,
      scope_, request->code_, std::move(verifier),
      [this](const xEmail::eOAuth2Credentials& tokens, const std::string& scope,
             xEmail::eTokensResult result) { OnTokenAnswer(tokens, scope, result); }));
  SetState(xEmail::AUTH_STATE_GETTING_TOKENS);
  StartAction(action.get());
}

void eMSGraphAuthorizer::OnRequestAuthCancel(
    const std::shared_ptr<xEmail::eRequestAuthCancel>& /*request*/) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::OnRequestAuthCancel", __LINE__);
  eGraphControl::Done();
  actions_.Clear();
  AbandonSignIn();
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
}

void eMSGraphAuthorizer::RefreshTokens() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::RefreshTokens", __LINE__);
  StartRefresh();
  SetState(xEmail::AUTH_STATE_REFRESHING_TOKENS);
}

void eMSGraphAuthorizer::StartRefresh() {
  eReferencedHolder<eActionRefreshToken> action = AdoptRef(new eActionRefreshToken(
      login_transport_, this, settings_.client_id, settings_.redirect_uri, scope_,
      [this](const xEmail::eOAuth2Credentials& tokens, const std::string& scope,
             xEmail::eTokensResult result) { OnTokenAnswer(tokens, scope, result); }));
  StartAction(action.get());
}

void eMSGraphAuthorizer::OnTokenAnswer(const xEmail::eOAuth2Credentials& tokens,
                                       const std::string& scope, xEmail::eTokensResult result) {
  granted_scope_ = scope;
  OnTokensReceived(tokens, result);
}

void eMSGraphAuthorizer::OnTokensReceived(const xEmail::eOAuth2Credentials& tokens,
                                          xEmail::eTokensResult result) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::OnTokensReceived", __LINE__);
  const int32_t current = GetState();
  if (current != xEmail::AUTH_STATE_WAIT_USER_CODE && current != xEmail::AUTH_STATE_GETTING_TOKENS &&
      current != xEmail::AUTH_STATE_REFRESHING_TOKENS) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  if (result != xEmail::eTokensResult::SUCCESS) {
    LogLine(__FILE__, "OnTokensReceived", __LINE__, format("token request failed. result/%1%") % result);
    Fail(FailReasonOf(result));
    return;
  }
  auto fresh = std::make_shared<xEmail::eOAuth2Credentials>(tokens);
  if (const auto held = Held()) {
    // The answer names no account, and a refresh answer may bring no new
    // refresh token: what the account had stays.
    fresh->email = held->email;
    fresh->token_id = held->token_id;
    if (fresh->refresh_token.empty()) fresh->refresh_token = held->refresh_token;
  }
  credentials = fresh;
  if (current == xEmail::AUTH_STATE_REFRESHING_TOKENS) {
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
    PushResponseAuthCompleted(fresh->Clone());
    return;
  }
  eReferencedHolder<eActionGetTokenInfo> action = AdoptRef(new eActionGetTokenInfo(
      transport_, this, [this](const std::string& email, xEmail::eTokensInfoResult info_result) {
        OnTokensInfoReceived(granted_scope_, email, info_result);
      }));
  SetState(xEmail::AUTH_STATE_GETTING_TOKEN_INFO);
  StartAction(action.get());
}

void eMSGraphAuthorizer::OnTokensInfoReceived(const std::string& granted_scope,
                                              const std::string& email,
                                              xEmail::eTokensInfoResult result) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eMSGraphAuthorizer::OnTokensInfoReceived", __LINE__);
  if (GetState() != xEmail::AUTH_STATE_GETTING_TOKEN_INFO) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  if (result != xEmail::eTokensInfoResult::SUCCESS) {
    Fail(FailReasonOf(AsTokensResult(result)));
    return;
  }
  if (!IsScopeValid(granted_scope)) {
    Fail(xEmail::AUTH_FAIL_BY_INVALID_SCOPE);
    return;
  }
  const auto held = Held();
  if (email.empty() || !held) {
    Fail(xEmail::AUTH_FAIL_BY_EMAIL_MISMATCH);
    return;
  }
  held->email = email;
  SetState(xEmail::AUTH_STATE_AUTHORIZED);
  PushResponseAuthCompleted(held->Clone());
}

}  // namespace xEmailMSGraph
