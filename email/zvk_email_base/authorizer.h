// Authorizers: the login state of a mail service.
//
// An authorizer takes an account's credentials from the client core, signs
// in (a login with a password, or an OAuth2 sign-in in the user's browser),
// keeps the state that the service's controls test before they accept a
// request, and reports the outcome to its handlers. It is a request
// processor (request_processor.h): the three authorization requests are
// queued on the owner's thread and worked on the service thread; the
// answers (request id -1) go back to the handlers from the owning control's
// ProcessResponses.
//
//   state  0 NOT_AUTHORIZED     initial; after a failure or a cancel
//          1 AUTHORIZING        a login with a password runs
//          2 AUTHORIZED         the controls accept requests
//          4 WAIT_USER_CODE     OAuth2: waiting for the redirect with a code
//          6 GETTING_TOKENS     OAuth2: code or stored tokens being exchanged
//          7 GETTING_TOKEN_INFO OAuth2: asking whose tokens they are
//          9 REFRESHING_TOKENS  OAuth2: renewing the tokens of an account
//
// OAuth2 authorizers (eOAuth2Authorizer) begin every browser sign-in with
// BeginSignIn(), which gives the `state` and the PKCE challenge the sign-in
// address must carry; RequestAuthWithCode accepts the redirect only when it
// brings that state back (once), and the code exchange takes the verifier
// with TakeCodeVerifier(). Redirect addresses and codes are never logged with
// their query.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zvk_email_base/auth_credentials.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/internal/email_handlers.h"
#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_email_base/request_processor.h"

namespace xEmail {

// Results of the OAuth2 token request and of the token-information request.
enum class eTokensResult : int {
  SUCCESS = 0,
  FAIL_INVALID_CREDENTIALS = -1,
  FAIL_BY_SERVICE = -2,
  FAIL_CONNECT = -3,
  FAIL_BY_TIMEOUT = -4,
};

enum class eTokensInfoResult : int {
  SUCCESS = 0,
  FAIL_INVALID_CREDENTIALS = -1,
  FAIL_BY_SERVICE = -2,
  FAIL_CONNECT = -3,
  FAIL_BY_TIMEOUT = -4,
};

// The authorization states, shared by every authorizer.
enum eAuthState : int32_t {
  AUTH_STATE_NOT_AUTHORIZED = 0,
  AUTH_STATE_AUTHORIZING = 1,
  AUTH_STATE_AUTHORIZED = 2,
  AUTH_STATE_WAIT_USER_CODE = 4,
  AUTH_STATE_GETTING_TOKENS = 6,
  AUTH_STATE_GETTING_TOKEN_INFO = 7,
  AUTH_STATE_REFRESHING_TOKENS = 9,
};

// Answers of an authorizer, on the owner's thread; empty by default.
class iAuthHandler {
 public:
  virtual ~iAuthHandler() = default;
  virtual void OnAuthStarted() {}
  virtual void OnAuthRequestedURL(const std::string& /*address*/) {}
  virtual void OnAuthCompleted(const iAuthCredentials& /*credentials*/) {}
  virtual void OnAuthFailed(eAuthFailReason /*reason*/) {}
};

class iAuthorizer : public eHandlerManager<iAuthHandler> {
 public:
  virtual void RequestAuthStart(const iAuthCredentials& credentials) = 0;
  virtual void RequestAuthWithCode(const std::string& redirect_address) = 0;
  virtual void RequestAuthCancel() = 0;

  // Written on the service thread only, read by the controls' readiness test
  // on the owner's thread.
  std::atomic<int32_t> state{AUTH_STATE_NOT_AUTHORIZED};
};

class eAuthorizer : public iAuthorizer, public iRequestProcessor {
 public:
  // Breakers as for iRequestProcessor; `owner_breaker` may be null.
  eAuthorizer(eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker);
  ~eAuthorizer() override;

  // Owner thread: queues an AUTH_START with a Clone of `credentials`.
  void RequestAuthStart(const iAuthCredentials& credentials) override;
  // Owner thread: reads the redirect address the browser reached. A redirect
  // without a (non-empty) code, with an error, malformed, too long
  // ("zvk_email_oauth2RedirectMaxSize") or without the state that was sent
  // gives AUTH_FAILED (AUTH_FAIL_BY_USER_CANCEL) and no request; otherwise
  // an AUTH_WITH_CODE with the decoded code is queued.
  void RequestAuthWithCode(const std::string& redirect_address) override;
  // Owner thread: queues an AUTH_CANCEL.
  void RequestAuthCancel() override;

  // Service thread: OAuth2 authorizers renew their tokens here.
  virtual void RefreshTokens() {}
  // Called by SetState after every change.
  virtual void OnStateChanged() {}
  virtual void OnRequestAuthStart(const std::shared_ptr<eRequestAuthStart>& request) = 0;
  // Base: drops the request.
  virtual void OnRequestAuthWithCode(const std::shared_ptr<eRequestAuthWithCode>& request);
  virtual void OnRequestAuthCancel(const std::shared_ptr<eRequestAuthCancel>& request) = 0;

  void ProcessRequest(const std::shared_ptr<eRequest>& request) override;
  void ProcessResponse(const std::shared_ptr<eResponse>& response) override;

  // Service thread: stores a new state and calls OnStateChanged when it
  // differs from the current one.
  void SetState(int32_t new_state);
  int32_t GetState() const { return state.load(); }

  // Service thread: the answers of the authorizer.
  void PushResponseRequestedURL(const std::string& address);

  // The credentials the authorizer works with; set by the subclasses.
  std::shared_ptr<iAuthCredentials> credentials;

 protected:
  // Owner thread: whether a redirect may be used, given the state it carried
  // (`has_state` false: none). The base sent no state and takes any.
  [[nodiscard]] virtual bool AcceptRedirectState(bool has_state, const std::string& state);
  int32_t AnswerAttempt() const override { return answering_.load(); }

 private:
  // A start queued after a cancel may be worked after the cancel's answer
  // was queued: answers are stamped with the start they follow, and the
  // owner drops those of a start older than its latest one, so a cancelled
  // sign-in's failure never ends the next.
  std::atomic<int32_t> latestStart_{0};  // owner thread: the newest AUTH_START
  std::atomic<int32_t> answering_{0};    // service thread: the AUTH_START last worked
};

class eOAuth2Authorizer : public eAuthorizer {
 public:
  using eAuthorizer::eAuthorizer;
  ~eOAuth2Authorizer() override;

  // Service thread: the provider's answers.
  virtual void OnTokensReceived(const eOAuth2Credentials& tokens, eTokensResult result) = 0;
  virtual void OnTokensInfoReceived(const std::string& granted_scope, const std::string& email,
                                    eTokensInfoResult result) = 0;

  // Maps a failed token result to its fail reason: -4 timeout, -3
  // connection error, -1 invalid credentials, any other invalid config.
  static eAuthFailReason FailReasonOf(eTokensResult result);

 protected:
  // Service thread: a new browser sign-in; false when no random values could
  // be made (the caller reports AUTH_FAIL_BY_INVALID_CONFIG).
  [[nodiscard]] bool BeginSignIn(eOAuth2SignIn::eParams& params) { return sign_in_.Begin(params); }
  // Service thread: the PKCE verifier for the code being exchanged.
  std::string TakeCodeVerifier() { return sign_in_.TakeCodeVerifier(); }
  // Service thread: a cancel or a new start ends the running sign-in.
  void AbandonSignIn() { sign_in_.Abandon(); }

  // Takes a redirect only with the state of the running sign-in, once.
  [[nodiscard]] bool AcceptRedirectState(bool has_state, const std::string& state) override;

 private:
  eOAuth2SignIn sign_in_;
};

}  // namespace xEmail

ZVK_ENUM_WITH_NAMES(xEmail::eTokensResult);
ZVK_ENUM_WITH_NAMES(xEmail::eTokensInfoResult);
