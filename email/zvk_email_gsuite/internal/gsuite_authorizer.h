// The OAuth2 authorizer of a Gmail account: signs the account in through
// the user's browser (authorization code with PKCE) or with stored tokens,
// checks whose tokens they are and which scopes they carry, and renews them
// when Gmail refuses an access token.
//
// It is shared by the three controls of the service (gsuite_controls.h),
// which are ready only while it is AUTHORIZED (2). Its token exchanges and
// token checks are actions of its own HTTP control (gsuite_actions.h), run
// on the service thread; every answer it queues carries request id -1.
//
//   0 --start, no access token--> 4 (AUTH_REQUESTED_URL)
//   0 --start, token expired-----> 6 --tokens--> 7 --token info--> 2
//   0 --start, token valid-------> 7 --token info--> 2 (AUTH_COMPLETED)
//   4 --code (state checked)-----> 6 --tokens--> 7 --token info--> 2
//   2 --an action met 401--------> 9 --tokens--> 2 (AUTH_COMPLETED)
//   any --cancel--> 0 (AUTH_FAILED, AUTH_FAIL_BY_USER_CANCEL)
//
// The sign-in address carries the client id, "code", the scopes, the
// redirect address, a fresh random `state` and the S256 challenge of a fresh
// verifier, each percent-encoded; the code is exchanged together with that
// verifier. The token information must list each scope of kScopes as a whole
// item, and its e-mail must equal the account's (ASCII letters compared
// without case). A refresh runs only from the authorized state. The client id
// and secret are configuration (no built-in values): while either or the
// redirect address is empty a start ends AUTH_FAIL_BY_INVALID_CONFIG. Tokens,
// codes, the secret and the verifier never reach a log.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_gsuite/gsuite_service.h"
#include "zvk_email_gsuite/internal/gsuite_actions.h"

namespace xEmailGSuite {

// The scopes the sign-in asks for, in the order of the sign-in address.
// gmail.modify is what marking a message read needs.
extern const std::array<const char*, 4> kScopes;

class eAuthorizer : public xEmail::eOAuth2Authorizer, public eHTTPControl {
 public:
  eAuthorizer(const eServiceSettings& settings, eThreadBreaker* service_breaker,
              eThreadBreaker* owner_breaker, eTransportManager* manager);
  ~eAuthorizer() override;

  // The sign-in address for these values, each percent-encoded:
  // "https://<accounts host>/o/oauth2/v2/auth?client_id=..&response_type=code
  // &scope=..&redirect_uri=..&state=..&code_challenge=..&code_challenge_method=S256".
  static std::string LoginUrlBuild(const std::string& client_id, const std::string& redirect_uri,
                                   const std::string& state, const std::string& code_challenge);
  // Whether the blank-separated scope text lists every scope of kScopes.
  static bool HasScopes(const std::string& granted);
  // Whether two e-mail addresses are the same, ASCII letters compared
  // without case.
  static bool SameEmail(const std::string& a, const std::string& b);

  // Service thread: an action met HTTP 401. Starts one token exchange with
  // the refresh token (state 9) when authorized; does nothing otherwise, so
  // an action left over from an earlier sign-in cannot complete a new one.
  void RefreshTokens() override;

  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>& request) override;
  void OnRequestAuthWithCode(const std::shared_ptr<xEmail::eRequestAuthWithCode>& request) override;
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>& request) override;
  void OnTokensReceived(const xEmail::eOAuth2Credentials& tokens, xEmail::eTokensResult result) override;
  void OnTokensInfoReceived(const std::string& granted_scope, const std::string& email,
                            xEmail::eTokensInfoResult result) override;

  // Service thread: the own actions first, then the queued sign-in requests.
  void ProcessRequests() override;
  // Finishes the own actions, then drops the queued requests and answers.
  void Done() override;

 private:
  // A new browser sign-in: AUTH_REQUESTED_URL and state 4, or
  // AUTH_FAIL_BY_INVALID_CONFIG and state 0 when no random values came.
  void RequestSignIn();
  void Fail(xEmail::eAuthFailReason reason);
  void CheckTokenInfo(const std::string& granted_scope, const std::string& email);
  // The current credentials as OAuth2 ones (never null).
  std::shared_ptr<xEmail::eOAuth2Credentials> Current() const;
  void AddTokensAction(int32_t request_id, const std::string& grant_token, bool authorization_code,
                       const std::string& code_verifier);
  void AddTokenInfoAction(int32_t request_id);
  bool Configured() const;

  const eServiceSettings settings_;
};

}  // namespace xEmailGSuite
