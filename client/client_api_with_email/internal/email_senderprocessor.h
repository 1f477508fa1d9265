// The sending side of one e-mail account.
//
// `eEmailSenderProcessor` logs the account in at its sending service by
// handing credentials of the account's kind to the sender control's
// authorizer, follows the authorizer's answers as a small connection state
// machine, and sends messages through the sender control, keeping each
// request until the control answers with its id:
//
//   auto sender = std::make_shared<eEmailSenderProcessor>(service->Sender(), xEmail::SMTP_IMAP);
//   sender->Start(on_state_change, on_credentials_changed);
//   sender->Login(settings);           // LOGIN_STARTED ... LOGGED_IN or LOGIN_FAILED
//   sender->SendEmail(message, [](xEmail::eSendEmailResult result) { ... });
//   ...
//   sender->Stop();
//
// The control's and the authorizer's answers reach the processor when the
// owner pumps the mail service's responses, on the owner's thread; the
// processor holds no lock. The connection state and fail-reason
// enumerations here are shared with the receiving side.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/authorizer.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/email_account_settings.h"
#include "zvk_email_base/email_controls.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"
#include "zvk_base/enum_names.h"

namespace xClientWithEmail {

// The login state of one side (receiving or sending) of an account.
enum eEmailConnectionState : int {
  LOGGED_OUT = 0,
  LOGIN_STARTED = 1,
  LOGIN_WAIT_REDIRECT_URL = 2,
  LOGIN_CHECKING_TOKEN = 3,
  LOGGED_IN = 4,
  LOGIN_FAILED = 6,
};

// Why the last login of a side failed.
enum eEmailConnectionFailReason : int {
  FAIL_UNKNOWN = 0,
  FAIL_CONNECT = 1,
  FAIL_BY_SERVICE = 2,
  FAIL_PASSWORD_OR_LOGIN = 3,
  FAIL_BY_INVALID_SCOPE = 4,
  FAIL_BY_UNIQUE_CHECK = 5,
};

// The connection fail reason that an authorization failure is shown as.
eEmailConnectionFailReason ConnectionFailReasonOf(xEmail::eAuthFailReason reason);

// The credentials of an OAuth2 or EWS login from the stored settings; null
// for the other kinds. MS_GRAPH without a refresh token gets empty
// credentials, which makes its authorizer start an interactive sign-in.
std::shared_ptr<xEmail::iAuthCredentials> OAuth2OrEWSCredentials(
    xEmail::eServiceType type, const eEmailAccountSettings& settings);
// What an authorization that completed brings back to the account: the new
// tokens (OAuth2 kinds) or the checked EWS settings; false for other kinds
// or credentials of another class.
[[nodiscard]] bool CredentialsToSettings(xEmail::eServiceType type,
                                         const xEmail::iAuthCredentials& credentials,
                                         eEmailAccountSettings& settings);

// One message waiting for its send result.
class eEmailSenderRequest {
 public:
  eEmailSenderRequest(int id, const xEmail::eEmailMessage& message,
                      std::function<void(xEmail::eSendEmailResult)> on_complete)
      : id_(id), message_(message), on_complete_(std::move(on_complete)) {}
  virtual ~eEmailSenderRequest() = default;

  int Id() const { return id_; }
  const xEmail::eEmailMessage& Message() const { return message_; }
  // Calls the completion (once; later calls do nothing).
  void Complete(xEmail::eSendEmailResult result);

 private:
  int id_;
  xEmail::eEmailMessage message_;
  std::function<void(xEmail::eSendEmailResult)> on_complete_;
};

class eEmailSenderRequests {
 public:
  virtual ~eEmailSenderRequests() = default;
  std::vector<std::shared_ptr<eEmailSenderRequest>> items;
};

class eEmailSenderProcessor : public xEmail::iSenderHandler,
                              public xEmail::iAuthHandler,
                              public std::enable_shared_from_this<eEmailSenderProcessor> {
 public:
  using eOnStateChange = std::function<void(eEmailConnectionState previous)>;
  using eOnCredentialsChanged = std::function<void(const eEmailAccountSettings&)>;

  // Start results of SendEmail.
  static constexpr int kSendQueued = 0;
  static constexpr int kSendRefused = -1;  // not started, or refused by the control
  static constexpr int kSendLoginInProgress = -2;
  static constexpr int kSendNotLoggedIn = -3;

  // `control` belongs to the account's mail service and outlives the
  // processor's registration (Start to Stop).
  eEmailSenderProcessor(xEmail::iSenderControl* control, xEmail::eServiceType type);
  ~eEmailSenderProcessor() override;

  void Start(eOnStateChange on_state_change, eOnCredentialsChanged on_credentials_changed);
  void Stop();
  // Starts a login with `settings`; false (nothing changed) unless
  // LOGGED_OUT or LOGIN_FAILED, or for a kind this build cannot log in.
  [[nodiscard]] bool Login(const eEmailAccountSettings& settings);
  void LoginProcessRedirectURLWithToken(const std::string& url_with_token);
  void Logout();
  // 0 queued; -1 not started or refused by the control (an invalid message,
  // a control not ready); -2 login in progress; -3 logged out or failed.
  // A refused message drops `on_complete` without calling it.
  int SendEmail(const xEmail::eEmailMessage& message,
                std::function<void(xEmail::eSendEmailResult)> on_complete);

  // xEmail::iSenderHandler
  void OnSendEmail(int request_id, xEmail::eSendEmailResult result) override;
  // xEmail::iAuthHandler
  void OnAuthStarted() override;
  void OnAuthRequestedURL(const std::string& address) override;
  void OnAuthCompleted(const xEmail::iAuthCredentials& credentials) override;
  void OnAuthFailed(xEmail::eAuthFailReason reason) override;

  xEmail::eServiceType ServiceType() const { return type_; }
  eEmailConnectionState State() const { return state_; }
  eEmailConnectionFailReason ConnectionFailReason() const { return connection_fail_reason_; }
  xEmail::eAuthFailReason LoginFailReason() const { return login_fail_reason_; }
  const std::string& LoginURL() const { return login_url_; }
  size_t QueuedRequests() const { return requests_.items.size(); }

 private:
  void SetState(eEmailConnectionState state);
  xEmail::eAuthorizer* Authorizer() const;

  const xEmail::eServiceType type_;
  eOnStateChange on_state_change_;
  eOnCredentialsChanged on_credentials_changed_;
  eEmailSenderRequests requests_;
  xEmail::iSenderControl* control_;
  std::string login_url_;
  eEmailConnectionState state_ = LOGGED_OUT;
  eEmailConnectionFailReason connection_fail_reason_ = FAIL_UNKNOWN;
  xEmail::eAuthFailReason login_fail_reason_ = xEmail::AUTH_FAIL_BY_TIMEOUT;
};

}  // namespace xClientWithEmail

ZVK_ENUM_WITH_NAMES(xClientWithEmail::eEmailConnectionState);
ZVK_ENUM_WITH_NAMES(xClientWithEmail::eEmailConnectionFailReason);
