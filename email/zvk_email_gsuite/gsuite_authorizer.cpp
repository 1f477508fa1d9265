#include "zvk_email_gsuite/internal/gsuite_authorizer.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailGSuite {

const std::array<const char*, 4> kScopes = {
    "https://www.googleapis.com/auth/userinfo.email",
    "https://www.googleapis.com/auth/gmail.send",
    "https://www.googleapis.com/auth/gmail.readonly",
    "https://www.googleapis.com/auth/gmail.modify",
};

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

eAuthorizer::eAuthorizer(const eServiceSettings& settings, eThreadBreaker* service_breaker,
                         eThreadBreaker* owner_breaker, eTransportManager* manager)
    : xEmail::eOAuth2Authorizer(service_breaker, owner_breaker),
      eHTTPControl(manager),
      settings_(settings) {
  credentials = std::make_shared<xEmail::eOAuth2Credentials>();
}

// The actions go without an outcome (eHTTPControl's destructor).
eAuthorizer::~eAuthorizer() = default;

std::string eAuthorizer::LoginUrlBuild(const std::string& client_id, const std::string& redirect_uri,
                                       const std::string& state, const std::string& code_challenge) {
  std::string scopes;
  for (const char* scope : kScopes) {
    if (!scopes.empty()) scopes += ' ';
    scopes += scope;
  }
  auto enc = [](const std::string& text) { return xCrypt::UrlEncode(text); };
  return format("https://%1%/o/oauth2/v2/auth?client_id=%2%&response_type=%3%&scope=%4%"
                "&redirect_uri=%5%&state=%6%&code_challenge=%7%&code_challenge_method=S256") %
         g_accountsHost.Value() % enc(client_id) % "code" % enc(scopes) % enc(redirect_uri) %
         enc(state) % enc(code_challenge);
}

bool eAuthorizer::HasScopes(const std::string& granted) {
  std::set<std::string> items;
  std::istringstream words(granted);
  std::string word;
  while (words >> word) items.insert(word);
  return std::all_of(kScopes.begin(), kScopes.end(),
                     [&](const char* scope) { return items.count(scope) != 0; });
}

bool eAuthorizer::SameEmail(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::shared_ptr<xEmail::eOAuth2Credentials> eAuthorizer::Current() const {
  auto current = std::dynamic_pointer_cast<xEmail::eOAuth2Credentials>(credentials);
  return current ? current : std::make_shared<xEmail::eOAuth2Credentials>();
}

bool eAuthorizer::Configured() const {
  return !settings_.client_id.empty() && !settings_.client_secret.empty() &&
         !settings_.redirect_uri.empty();
}

void eAuthorizer::Fail(xEmail::eAuthFailReason reason) {
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
  PushResponseAuthFailed(reason);
}

void eAuthorizer::RequestSignIn() {
  xEmail::eOAuth2SignIn::eParams params;
  if (!BeginSignIn(params)) {
    Log("[GSUITE][eAuthorizer] no random values for the sign-in");
    Fail(xEmail::AUTH_FAIL_BY_INVALID_CONFIG);
    return;
  }
  SetState(xEmail::AUTH_STATE_WAIT_USER_CODE);
  PushResponseRequestedURL(
      LoginUrlBuild(settings_.client_id, settings_.redirect_uri, params.state, params.code_challenge));
}

void eAuthorizer::AddTokensAction(int32_t request_id, const std::string& grant_token,
                                  bool authorization_code, const std::string& code_verifier) {
  AddAction<eActionAuth>(
      this, request_id, settings_.client_id, settings_.client_secret, settings_.redirect_uri,
      grant_token, authorization_code,
      [this](const xEmail::eOAuth2Credentials& tokens, xEmail::eTokensResult result) {
        OnTokensReceived(tokens, result);
      },
      code_verifier);
}

void eAuthorizer::AddTokenInfoAction(int32_t request_id) {
  AddAction<eActionGetTokenInfo>(
      this, request_id, std::shared_ptr<const xEmail::eOAuth2Credentials>(Current()),
      [this](const std::string& scope, const std::string& email, xEmail::eTokensInfoResult result) {
        OnTokensInfoReceived(scope, email, result);
      });
}

void eAuthorizer::OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>& request) {
  const int32_t state_now = GetState();
  if (state_now == xEmail::AUTH_STATE_AUTHORIZED) {
    PushResponseAuthCompleted(Current()->Clone());
    return;
  }
  if (state_now != xEmail::AUTH_STATE_NOT_AUTHORIZED) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  AbandonSignIn();
  const auto* given = dynamic_cast<const xEmail::eOAuth2Credentials*>(request->credentials.get());
  if (given == nullptr) {
    Log("[GSUITE][eAuthorizer] a start without OAuth2 credentials");
    Fail(xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS);
    return;
  }
  if (!Configured()) {
    // The client id and secret have no built-in values.
    Log("[GSUITE][eAuthorizer] no client id, client secret or redirect address is set");
    Fail(xEmail::AUTH_FAIL_BY_INVALID_CONFIG);
    return;
  }
  credentials = std::make_shared<xEmail::eOAuth2Credentials>(*given);
  if (given->access_token.empty()) {
    RequestSignIn();
  } else if (given->access_token_expiration_dt <= static_cast<int64_t>(GetTimeNow())) {
    SetState(xEmail::AUTH_STATE_GETTING_TOKENS);
    AddTokensAction(request->requestId, given->refresh_token, false, {});
  } else {
    SetState(xEmail::AUTH_STATE_GETTING_TOKEN_INFO);
    AddTokenInfoAction(request->requestId);
  }
}

void eAuthorizer::OnRequestAuthWithCode(const std::shared_ptr<xEmail::eRequestAuthWithCode>& request) {
  if (GetState() != xEmail::AUTH_STATE_WAIT_USER_CODE) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  // The redirect brought the sign-in's state back (checked when it was
  // read); its verifier goes with the code, once.
  const std::string verifier = TakeCodeVerifier();
  if (verifier.empty()) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  SetState(xEmail::AUTH_STATE_GETTING_TOKENS);
  AddTokensAction(request->requestId, request->code_, true, verifier);
}

void eAuthorizer::OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>& /*request*/) {
  // Answers of the cancelled sign-in not delivered yet are dropped. Queued
  // requests are kept: they came after the cancel (a new sign-in's start).
  responses.Clear();
  eHTTPControl::Done();
  actions_.clear();
  AbandonSignIn();
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
  PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_USER_CANCEL);
}

void eAuthorizer::RefreshTokens() {
  // Only the tokens of a signed-in account are renewed; while another
  // sign-in step runs, a refresh could complete it without its checks.
  if (GetState() != xEmail::AUTH_STATE_AUTHORIZED) return;
  SetState(xEmail::AUTH_STATE_REFRESHING_TOKENS);
  AddTokensAction(-1, Current()->refresh_token, false, {});
}

void eAuthorizer::OnTokensReceived(const xEmail::eOAuth2Credentials& tokens, xEmail::eTokensResult result) {
  const int32_t state_now = GetState();
  if (state_now != xEmail::AUTH_STATE_GETTING_TOKENS && state_now != xEmail::AUTH_STATE_REFRESHING_TOKENS) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  switch (result) {
    case xEmail::eTokensResult::SUCCESS:
      break;
    case xEmail::eTokensResult::FAIL_INVALID_CREDENTIALS:
      // Google refused the code or the refresh token: the user signs in again.
      Log("[GSUITE][eAuthorizer] tokens refused, sign-in needed");
      RequestSignIn();
      return;
    default:
      Fail(FailReasonOf(result));
      return;
  }
  // The new tokens replace the current ones; the account's e-mail stays, so
  // that a renewal does not lose it and a start with stored tokens still
  // compares it with the token information's.
  auto fresh = std::make_shared<xEmail::eOAuth2Credentials>(tokens);
  fresh->email = Current()->email;
  // Google sends a refresh token only with the first consent: an answer
  // without one keeps the account's previous refresh token (or none).
  if (fresh->refresh_token.empty()) fresh->refresh_token = Current()->refresh_token;
  credentials = fresh;
  if (state_now == xEmail::AUTH_STATE_REFRESHING_TOKENS) {
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
    PushResponseAuthCompleted(Current()->Clone());
    return;
  }
  SetState(xEmail::AUTH_STATE_GETTING_TOKEN_INFO);
  AddTokenInfoAction(-1);
}

void eAuthorizer::OnTokensInfoReceived(const std::string& granted_scope, const std::string& email,
                                       xEmail::eTokensInfoResult result) {
  if (GetState() != xEmail::AUTH_STATE_GETTING_TOKEN_INFO) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  if (result == xEmail::eTokensInfoResult::SUCCESS) {
    CheckTokenInfo(granted_scope, email);
    return;
  }
  Fail(FailReasonOf(static_cast<xEmail::eTokensResult>(static_cast<int>(result))));
}

void eAuthorizer::CheckTokenInfo(const std::string& granted_scope, const std::string& email) {
  if (!HasScopes(granted_scope)) {
    Log("[GSUITE][eAuthorizer] the tokens lack a scope. scope/" + granted_scope);
    Fail(xEmail::AUTH_FAIL_BY_INVALID_SCOPE);
    return;
  }
  std::shared_ptr<xEmail::eOAuth2Credentials> current = Current();
  if (!current->email.empty() && !SameEmail(current->email, email)) {
    Log("[GSUITE][eAuthorizer] the tokens are another account's");
    Fail(xEmail::AUTH_FAIL_BY_EMAIL_MISMATCH);
    return;
  }
  if (current->email.empty()) {
    auto named = std::make_shared<xEmail::eOAuth2Credentials>(*current);
    named->email = email;
    credentials = named;
    current = named;
  }
  SetState(xEmail::AUTH_STATE_AUTHORIZED);
  PushResponseAuthCompleted(current->Clone());
}

void eAuthorizer::ProcessRequests() {
  eHTTPControl::ProcessRequests();
  xEmail::iRequestProcessor::ProcessRequests();
}

void eAuthorizer::Done() {
  eHTTPControl::Done();
  xEmail::iRequestProcessor::Done();
}

}  // namespace xEmailGSuite
