// The receiving side of one e-mail account.
//
// `eEmailReceiverProcessor` logs the account in through the receiver
// control's authorizer (the same connection state machine as the sending
// side, email_senderprocessor.h), turns the account's receiving calls (the
// folder tree, one message header, the search for the carrier message of a
// link) into control requests, and completes each call through its callback
// when the control answers with the call's request id:
//
//   auto receiver = std::make_shared<eEmailReceiverProcessor>(service->Receiver(), type);
//   receiver->Start(on_state_change, on_credentials_changed);
//   receiver->Login(settings);
//   ... once LOGGED_IN:
//   receiver->GetFolders("", [](const std::string& folder, const xEmail::eFolders& folders,
//                               bool success) { ... });
//
// Answers arrive when the owner pumps the mail service's responses, on the
// owner's thread; the processor holds no lock. A call that the control
// refuses (it is not authorized yet, or the arguments are invalid) is
// refused at once with -1 rather than kept waiting for an answer that never
// comes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/email_folder.h"
#include "client_api_with_email/internal/email_senderprocessor.h"
#include "zvk_email_base/search_filter.h"

namespace xClientWithEmail {

// The link header of a carrier e-mail, searched for when the setting
// "client_with_email_emailImapprocessorSearchInHeader" is on.
inline constexpr const char* kLinkHeaderName = "x-quorvexlink";

// One call waiting for its answer.
class eEmailReceiverRequest {
 public:
  eEmailReceiverRequest(int request_id, std::string request_folder)
      : id(request_id), folder(std::move(request_folder)) {}
  virtual ~eEmailReceiverRequest() = default;
  int id;
  std::string folder;
};

class eEmailReceiverRequest_GetFolders : public eEmailReceiverRequest {
 public:
  using eCallback = std::function<void(const std::string&, const xEmail::eFolders&, bool)>;
  eEmailReceiverRequest_GetFolders(int request_id, std::string request_folder, eCallback on_done)
      : eEmailReceiverRequest(request_id, std::move(request_folder)),
        callback(std::move(on_done)) {}
  eCallback callback;
};

class eEmailReceiverRequest_GetEmailHeader : public eEmailReceiverRequest {
 public:
  using eCallback =
      std::function<void(const std::string&, std::string, const xEmail::eEmailHeader&, bool)>;
  eEmailReceiverRequest_GetEmailHeader(int request_id, std::string request_folder,
                                       std::string email_id, eCallback on_done)
      : eEmailReceiverRequest(request_id, std::move(request_folder)),
        callback(std::move(on_done)),
        emailId(std::move(email_id)) {}
  eCallback callback;
  std::string emailId;
};

class eEmailReceiverRequest_EmailSearch : public eEmailReceiverRequest {
 public:
  using eCallback = std::function<void(const std::string&, const std::string&,
                                       const std::vector<xEmail::eEmailDesc>&, bool)>;
  eEmailReceiverRequest_EmailSearch(int request_id, std::string request_folder,
                                    std::string request_link, eCallback on_done)
      : eEmailReceiverRequest(request_id, std::move(request_folder)),
        callback(std::move(on_done)),
        link(std::move(request_link)) {}
  eCallback callback;
  std::string link;
};

class eEmailReceiverRequests {
 public:
  virtual ~eEmailReceiverRequests() = default;
  std::vector<std::shared_ptr<eEmailReceiverRequest>> items;
};

// The search window and filter for the carrier message of `link`, by the
// settings "client_with_email_emailImapprocessorSearchInHeader" and
// "client_with_email_emailImapprocessorSearchDateRoundDays".
void LinkSearchOf(const std::string& link, xEmail::eSearchRange& range,
                  xEmail::eSearchFilter& filter);

class eEmailReceiverProcessor : public xEmail::iReceiverHandler,
                                public xEmail::iAuthHandler,
                                public std::enable_shared_from_this<eEmailReceiverProcessor> {
 public:
  using eOnStateChange = std::function<void(eEmailConnectionState previous)>;
  using eOnCredentialsChanged = std::function<void(const eEmailAccountSettings&)>;

  // Start results of the receiving calls.
  static constexpr int kQueued = 0;
  static constexpr int kRefused = -1;  // no callback, no link, or refused by the control
  static constexpr int kNotLoggedIn = -2;

  eEmailReceiverProcessor(xEmail::iReceiverControl* control, xEmail::eServiceType type);
  ~eEmailReceiverProcessor() override;

  void Start(eOnStateChange on_state_change, eOnCredentialsChanged on_credentials_changed);
  void Stop();
  [[nodiscard]] bool Login(const eEmailAccountSettings& settings);
  void LoginProcessRedirectURLWithToken(const std::string& url_with_token);
  void Logout();

  int8_t GetFolders(const std::string& folder, eEmailReceiverRequest_GetFolders::eCallback callback);
  int8_t GetEmailHeader(const std::string& folder, const std::string& email_id,
                        eEmailReceiverRequest_GetEmailHeader::eCallback callback);
  int SearchLink(const std::string& folder, const std::string& link,
                 eEmailReceiverRequest_EmailSearch::eCallback callback);

  // xEmail::iReceiverHandler
  void OnFoldersList(int request_id, const xEmail::eFolders& folders,
                     xEmail::eFoldersListResult result) override;
  void OnEmailsSearch(int request_id, const std::vector<xEmail::eEmailDesc>& descs,
                      xEmail::eEmailsSearchResult result) override;
  void OnEmailHeader(int request_id, const xEmail::eEmailHeader& header,
                     xEmail::eEmailResult result) override;
  // xEmail::iAuthHandler
  void OnAuthStarted() override;
  void OnAuthRequestedURL(const std::string& address) override;
  void OnAuthCompleted(const xEmail::iAuthCredentials& credentials) override;
  void OnAuthFailed(xEmail::eAuthFailReason reason) override;

  xEmail::eServiceType ServiceType() const { return serviceType_; }
  eEmailConnectionState State() const { return state_; }
  eEmailConnectionFailReason ConnectionFailReason() const { return connectionFailReason_; }
  xEmail::eAuthFailReason LoginFailReason() const { return failLoginReason_; }
  const std::string& LoginURL() const { return loginURL_; }
  size_t QueuedRequests() const { return requests_.items.size(); }

 private:
  void SetState(eEmailConnectionState state);
  xEmail::eAuthorizer* Authorizer() const;
  bool Accepting() const { return state_ != LOGGED_OUT && state_ != LOGIN_FAILED; }
  // The waiting request with `id`, taken out of the queue; null when none.
  std::shared_ptr<eEmailReceiverRequest> Take(int id);

  const xEmail::eServiceType serviceType_;
  eOnStateChange onStateChange_;
  eOnCredentialsChanged onCredentialsChanged_;
  eEmailReceiverRequests requests_;
  xEmail::iReceiverControl* control_;
  std::string loginURL_;
  eEmailConnectionState state_ = LOGGED_OUT;
  eEmailConnectionFailReason connectionFailReason_ = FAIL_UNKNOWN;
  xEmail::eAuthFailReason failLoginReason_ = xEmail::AUTH_FAIL_BY_TIMEOUT;
};

}  // namespace xClientWithEmail
