// The Graph service's sign-in: the OAuth2 authorization-code flow of the
// Microsoft identity platform, with a fresh `state` and a PKCE challenge for
// every sign-in, the account-address query, and the refresh of the tokens.
//
//   state 0 --start, unexpired token--> 2 AUTH_COMPLETED
//   state 0 --start, expired token and a refresh token--> 6 (refresh)
//   state 0 --start, no tokens--> 4 AUTH_REQUESTED_URL (state, PKCE)
//   state 4 --redirect with the code--> 6 (code exchange with the verifier)
//   state 6 --tokens--> 7 (address query) --address, scopes--> 2 AUTH_COMPLETED
//   state 2 --an action met an expired token--> 9 (refresh) --tokens--> 2
//   any failure --> 0 AUTH_FAILED (mapped reason); cancel --> 0
//
// The redirect is taken only at the registered redirect address, with the
// state of the running sign-in, once, and without an error parameter; the
// code travels percent-encoded. Granted scopes are compared as whole
// blank-separated items by their last "/" segment ("User.Read" is not
// "User.Read.All"). Settings without an application id fail every start with
// AUTH_FAIL_BY_INVALID_CONFIG. A refresh keeps the account's address and,
// when the answer brings no new refresh token, the old one.
//
// Request operations run on the owner's thread and only queue; everything
// else runs on the service thread, driven by the controls' steps.
#pragma once

#include <memory>
#include <string>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_ms_graph/internal/ms_graph_control.h"
#include "zvk_email_ms_graph/ms_graph_settings.h"

namespace xEmailMSGraph {

// The scopes a sign-in asks for and needs, in this order.
inline constexpr const char* kRequiredScopes[] = {"offline_access", "User.Read", "Mail.Send",
                                                  "Mail.ReadWrite", "Contacts.Read"};

// True when the granted scope text holds every required scope as a whole
// item (compared by its last "/" segment, case-sensitive); otherwise logs
// "Not enough scope. Need/<the first missing one>" and gives false.
bool IsScopeValid(const std::string& granted_scope);

class eMSGraphAuthorizer : public xEmail::eOAuth2Authorizer, public eGraphControl {
 public:
  // The transports are the service's and outlive the authorizer's use; the
  // settings are copied.
  eMSGraphAuthorizer(eTransport* graph_transport, eTransport* login_transport,
                     const eServiceSettings& settings, eThreadBreaker* service_breaker,
                     eThreadBreaker* owner_breaker);
  ~eMSGraphAuthorizer() override;

  // Owner thread: a redirect that did not reach the registered redirect
  // address is refused (AUTH_FAIL_BY_USER_CANCEL) and ends the wait for the
  // state, as does one without a usable code; the others go to the
  // framework's reading.
  void RequestAuthWithCode(const std::string& redirect_address) override;

  // Service thread: the authorizer's actions, then its queued requests.
  void ProcessRequests() override;
  // Drops the queues and ends the running actions.
  void Done() override;

  void RefreshTokens() override;
  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>& request) override;
  void OnRequestAuthWithCode(const std::shared_ptr<xEmail::eRequestAuthWithCode>& request) override;
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>& request) override;
  void OnTokensReceived(const xEmail::eOAuth2Credentials& tokens,
                        xEmail::eTokensResult result) override;
  void OnTokensInfoReceived(const std::string& granted_scope, const std::string& email,
                            xEmail::eTokensInfoResult result) override;

  // The authorize address of a sign-in with `params`.
  std::string LoginUrlBuild(const xEmail::eOAuth2SignIn::eParams& params) const;

 private:
  std::shared_ptr<xEmail::eOAuth2Credentials> Held() const;
  void StartRefresh();
  void OnTokenAnswer(const xEmail::eOAuth2Credentials& tokens, const std::string& scope,
                     xEmail::eTokensResult result);
  void Fail(xEmail::eAuthFailReason reason);

  eTransport* const login_transport_;
  const eServiceSettings settings_;
  // The required scopes, blank-separated and percent-encoded.
  const std::string scope_;
  // Service thread: the scope text of the last token answer.
  std::string granted_scope_;
};

}  // namespace xEmailMSGraph
