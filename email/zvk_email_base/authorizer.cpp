#include "zvk_email_base/authorizer.h"

#include "zvk_email_base/email_settings.h"
#include "zvk_base/error.h"

ZVK_ENUM_NAMES_DEFINE(xEmail::eTokensResult,
                      {0, "SUCCESS"},
                      {-1, "FAIL_INVALID_CREDENTIALS"},
                      {-2, "FAIL_BY_SERVICE"},
                      {-3, "FAIL_CONNECT"},
                      {-4, "FAIL_BY_TIMEOUT"});

ZVK_ENUM_NAMES_DEFINE(xEmail::eTokensInfoResult,
                      {0, "SUCCESS"},
                      {-1, "FAIL_INVALID_CREDENTIALS"},
                      {-2, "FAIL_BY_SERVICE"},
                      {-3, "FAIL_CONNECT"},
                      {-4, "FAIL_BY_TIMEOUT"});

namespace xEmail {

eAuthorizer::eAuthorizer(eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : iRequestProcessor(service_breaker, owner_breaker) {}

eAuthorizer::~eAuthorizer() = default;

void eAuthorizer::RequestAuthStart(const iAuthCredentials& credentials_) {
  const int32_t id = NextRequestId();
  latestStart_.store(id);
  PushRequest(std::make_shared<eRequestAuthStart>(id, credentials_));
}

void eAuthorizer::RequestAuthWithCode(const std::string& redirect_address) {
  // A cap that is not positive falls back to the default.
  const int max_size = g_oauth2RedirectMaxSize.Value() > 0 ? g_oauth2RedirectMaxSize.Value()
                                                           : kOAuth2RedirectMaxSizeDefault;
  eRedirect redirect = ReadAuthorizationRedirect(redirect_address, static_cast<size_t>(max_size));
  if (redirect.check != eRedirectCheck::CODE ||
      !AcceptRedirectState(redirect.has_state, redirect.state)) {
    // The query holds the code and the state: only the address before it is
    // written.
    xConsole::WarningS(__FILE__, __LINE__,
                       "[eAuthorizer][RequestAuthWithCode] auth code fail. code/" +
                           UrlWithoutQuery(redirect_address));
    PushResponseAuthFailed(AUTH_FAIL_BY_USER_CANCEL);
    return;
  }
  PushRequest(std::make_shared<eRequestAuthWithCode>(NextRequestId(), std::move(redirect.code)));
}

void eAuthorizer::RequestAuthCancel() {
  PushRequest(std::make_shared<eRequestAuthCancel>(NextRequestId()));
}

void eAuthorizer::OnRequestAuthWithCode(const std::shared_ptr<eRequestAuthWithCode>& /*request*/) {}

void eAuthorizer::ProcessRequest(const std::shared_ptr<eRequest>& request) {
  switch (request->GetType()) {
    case eRequestType::AUTH_START:
      answering_.store(request->requestId);
      OnRequestAuthStart(std::static_pointer_cast<eRequestAuthStart>(request));
      break;
    case eRequestType::AUTH_WITH_CODE:
      OnRequestAuthWithCode(std::static_pointer_cast<eRequestAuthWithCode>(request));
      break;
    case eRequestType::AUTH_CANCEL:
      OnRequestAuthCancel(std::static_pointer_cast<eRequestAuthCancel>(request));
      break;
    default:
      break;
  }
}

void eAuthorizer::ProcessResponse(const std::shared_ptr<eResponse>& response) {
  if (response->attempt < latestStart_.load()) {
    LogEmail(3, "Response of an earlier sign-in dropped:" + response->ToString());  // as "Response:"
    return;
  }
  switch (response->GetType()) {
    case eResponseType::AUTH_STARTED:
      handlers.CallAll([](iAuthHandler& handler) { handler.OnAuthStarted(); });
      break;
    case eResponseType::AUTH_REQUESTED_URL: {
      const auto& answer = static_cast<const eResponseAuthRequestedURL&>(*response);
      handlers.CallAll([&](iAuthHandler& handler) { handler.OnAuthRequestedURL(answer.url); });
      break;
    }
    case eResponseType::AUTH_COMPLETED: {
      const auto& answer = static_cast<const eResponseAuthCompleted&>(*response);
      if (!answer.credentials) break;
      handlers.CallAll(
          [&](iAuthHandler& handler) { handler.OnAuthCompleted(*answer.credentials); });
      break;
    }
    case eResponseType::AUTH_FAILED: {
      const auto& answer = static_cast<const eResponseAuthFailed&>(*response);
      handlers.CallAll([&](iAuthHandler& handler) { handler.OnAuthFailed(answer.failReason); });
      break;
    }
    default:
      break;
  }
}

void eAuthorizer::SetState(int32_t new_state) {
  if (state.load() == new_state) return;
  state.store(new_state);
  OnStateChanged();
}

void eAuthorizer::PushResponseRequestedURL(const std::string& address) {
  PushResponse(std::make_shared<eResponseAuthRequestedURL>(-1, address));
}

bool eAuthorizer::AcceptRedirectState(bool /*has_state*/, const std::string& /*state*/) {
  return true;
}

eOAuth2Authorizer::~eOAuth2Authorizer() = default;

eAuthFailReason eOAuth2Authorizer::FailReasonOf(eTokensResult result) {
  switch (result) {
    case eTokensResult::FAIL_BY_TIMEOUT:
      return AUTH_FAIL_BY_TIMEOUT;
    case eTokensResult::FAIL_CONNECT:
      return AUTH_FAIL_BY_CONNECTION_ERROR;
    case eTokensResult::FAIL_INVALID_CREDENTIALS:
      return AUTH_FAIL_BY_INVALID_CREDENTIALS;
    default:
      return AUTH_FAIL_BY_INVALID_CONFIG;
  }
}

bool eOAuth2Authorizer::AcceptRedirectState(bool has_state, const std::string& state_) {
  // A redirect without a state still ends the wait: the state comes back once.
  return sign_in_.ConsumeState(has_state ? state_ : std::string()) && has_state;
}

}  // namespace xEmail
