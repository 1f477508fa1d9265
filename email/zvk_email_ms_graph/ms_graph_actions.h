// The twelve Graph actions: three token actions on the login transport and
// nine mail and contact actions on the Graph transport. Each sends its
// request (the paged ones one request per page), keeps what the answers
// bring and calls its completion callback once with its data and result.
//
//   eReferencedHolder<eActionGetFolders> action = AdoptRef(new eActionGetFolders(
//       &graph_transport, &authorizer, "", [](const xEmail::eFolders& f, auto r) {...}));
//   actions.Add(action.get());
//   action->Start();
//   ... actions.Process() on every pass of the service thread
//
// A paged list ends with SUCCESS when the answer names no further page. One
// that names a page asked for before (a server that repeats itself), goes
// past the page bound, or names a page outside the Graph base address (the
// access token never goes anywhere else) ends as a partial list:
// FAIL_BY_SERVICE with the items of the pages read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_ms_graph/internal/ms_graph_action.h"

namespace xEmailMSGraph {

// True when `link` is an https address on the Graph host and port.
bool IsGraphLink(const std::string& link);

// ---------------------------------------------------------------- tokens

class eActionGetToken : public eAction {
 public:
  using eCallback = std::function<void(const xEmail::eOAuth2Credentials&, const std::string& scope,
                                       xEmail::eTokensResult)>;
  // `code_verifier` is the PKCE verifier of the sign-in that brought `code`.
  eActionGetToken(eTransport* transport, xEmail::eAuthorizer* authorizer, std::string client_id,
                  std::string secret, std::string redirect_uri, std::string scope, std::string code,
                  std::string code_verifier, eCallback callback);
  ~eActionGetToken() override;
  void OnGetToken(const eGUID& request_id, const xEmail::eOAuth2Credentials& credentials,
                  const std::string& scope, int32_t result) override;
  void OnComplete() override;

  xEmail::eOAuth2Credentials credentials;
  std::string scope;
  xEmail::eTokensResult result = xEmail::eTokensResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eTokensResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eTokensResult::FAIL_INVALID_CREDENTIALS; }
  void OnRequestRefused() override { result = xEmail::eTokensResult::FAIL_BY_SERVICE; }

 private:
  const std::string client_id_, secret_, redirect_uri_, code_, code_verifier_;
  eCallback callback_;
};

class eActionRefreshToken : public eAction {
 public:
  using eCallback = eActionGetToken::eCallback;
  eActionRefreshToken(eTransport* transport, xEmail::eAuthorizer* authorizer, std::string client_id,
                      std::string redirect_uri, std::string scope, eCallback callback);
  ~eActionRefreshToken() override;
  void OnRefreshToken(const eGUID& request_id, const xEmail::eOAuth2Credentials& credentials,
                      const std::string& scope, int32_t result) override;
  void OnComplete() override;

  xEmail::eOAuth2Credentials credentials;
  std::string scope;
  xEmail::eTokensResult result = xEmail::eTokensResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eTokensResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eTokensResult::FAIL_INVALID_CREDENTIALS; }
  void OnRequestRefused() override { result = xEmail::eTokensResult::FAIL_BY_SERVICE; }

 private:
  const std::string client_id_, redirect_uri_;
  eCallback callback_;
};

class eActionGetTokenInfo : public eAction {
 public:
  using eCallback = std::function<void(const std::string& email, xEmail::eTokensInfoResult)>;
  eActionGetTokenInfo(eTransport* transport, xEmail::eAuthorizer* authorizer, eCallback callback);
  void OnGetEmailAddress(const eGUID& request_id, const std::string& email, int32_t result) override;
  void OnComplete() override;

  std::string email;
  xEmail::eTokensInfoResult result = xEmail::eTokensInfoResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eTokensInfoResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eTokensInfoResult::FAIL_INVALID_CREDENTIALS; }
  void OnRequestRefused() override { result = xEmail::eTokensInfoResult::FAIL_BY_SERVICE; }

 private:
  eCallback callback_;
};

// ---------------------------------------------------------------- lists

class eActionGetFolders : public eAction {
 public:
  using eCallback = std::function<void(const xEmail::eFolders&, xEmail::eFoldersListResult)>;
  eActionGetFolders(eTransport* transport, xEmail::eAuthorizer* authorizer, std::string folder_id,
                    eCallback callback);
  ~eActionGetFolders() override;
  void OnFolders(const eGUID& request_id, const std::string& folder_id,
                 const xEmail::eFolders& folders, const std::string& next_link,
                 int32_t result) override;
  void OnComplete() override;

  xEmail::eFolders folders;
  std::string next_link;
  xEmail::eFoldersListResult result = xEmail::eFoldersListResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eFoldersListResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eFoldersListResult::FAIL_UNAUTHORIZED; }
  void OnRequestRefused() override { result = xEmail::eFoldersListResult::PARAM_FOLDER_INVALID; }

 private:
  const std::string folder_id_;
  eCallback callback_;
};

class eActionGetContactsList : public eAction {
 public:
  using eCallback = std::function<void(const std::vector<xEmail::eContact>&, xEmail::eContactsListResult)>;
  eActionGetContactsList(eTransport* transport, xEmail::eAuthorizer* authorizer, eCallback callback);
  ~eActionGetContactsList() override;
  void OnGetContactsList(const eGUID& request_id, const std::vector<xEmail::eContact>& contacts,
                         const std::string& next_link, int32_t result) override;
  void OnComplete() override;

  std::vector<xEmail::eContact> contacts;
  std::string next_link;
  xEmail::eContactsListResult result = xEmail::eContactsListResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eContactsListResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eContactsListResult::FAIL_UNAUTHORIZED; }
  void OnRequestRefused() override { result = xEmail::eContactsListResult::FAIL_BY_SERVICE; }

 private:
  eCallback callback_;
};

class eActionSearch : public eAction {
 public:
  using eCallback = std::function<void(const std::vector<xEmail::eEmailDesc>&, xEmail::eEmailsSearchResult)>;
  eActionSearch(eTransport* transport, xEmail::eAuthorizer* authorizer, std::string folder_id,
                const xEmail::eSearchRange& range, const xEmail::eSearchFilter& filter,
                eCallback callback);
  ~eActionSearch() override;
  void OnSearch(const eGUID& request_id, const std::string& folder_id,
                const std::vector<xEmail::eEmailDesc>& descs, const std::string& next_link,
                int32_t result) override;
  void OnComplete() override;

  std::vector<xEmail::eEmailDesc> descs;
  std::string next_link;
  xEmail::eEmailsSearchResult result = xEmail::eEmailsSearchResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eEmailsSearchResult::FAIL_UNAUTHORIZED; }
  void OnRequestRefused() override { result = xEmail::eEmailsSearchResult::PARAMS_INVALID; }

 private:
  const std::string folder_id_;
  const xEmail::eSearchRange range_;
  const xEmail::eSearchFilter filter_;
  eCallback callback_;
};

// ---------------------------------------------------------------- single requests

class eActionGetCountMessagesInFolder : public eAction {
 public:
  using eCallback = std::function<void(uint32_t, xEmail::eEmailsCountResult)>;
  eActionGetCountMessagesInFolder(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                  std::string folder_id, eCallback callback);
  ~eActionGetCountMessagesInFolder() override;
  void OnGetCount(const eGUID& request_id, const std::string& folder_id, uint32_t count,
                  int32_t result) override;
  void OnComplete() override;

  uint32_t count = 0;
  xEmail::eEmailsCountResult result = xEmail::eEmailsCountResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eEmailsCountResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eEmailsCountResult::FAIL_UNAUTHORIZED; }
  void OnRequestRefused() override { result = xEmail::eEmailsCountResult::PARAM_FOLDER_INVALID; }

 private:
  const std::string folder_id_;
  eCallback callback_;
};

// Base of the four actions about one message.
class eActionEmail : public eAction {
 public:
  xEmail::eEmailResult result = xEmail::eEmailResult::SUCCESS;

 protected:
  eActionEmail(eTransport* transport, xEmail::eAuthorizer* authorizer, std::string message_id)
      : eAction(transport, authorizer), message_id_(std::move(message_id)) {}
  void OnTimeout() override { result = xEmail::eEmailResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eEmailResult::FAIL_UNAUTHORIZED; }
  void OnRequestRefused() override { result = xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID; }
  // Stores the result of an answer that is this action's and ends or waits.
  [[nodiscard]] bool TakeAnswer(const eGUID& request_id, int32_t result);

  const std::string message_id_;
};

class eActionGetEmail : public eActionEmail {
 public:
  using eCallback = std::function<void(const xEmail::eEmailHeader&, const std::string&, xEmail::eEmailResult)>;
  eActionGetEmail(eTransport* transport, xEmail::eAuthorizer* authorizer, std::string message_id,
                  eCallback callback);
  ~eActionGetEmail() override;
  void OnGetEmail(const eGUID& request_id, const std::string& message_id,
                  const xEmail::eEmailHeader& header, const std::string& body, int32_t result) override;
  void OnComplete() override;

  xEmail::eEmailHeader header;
  std::string content;

 protected:
  void Processed() override;

 private:
  eCallback callback_;
};

class eActionGetEmailHeader : public eActionEmail {
 public:
  using eCallback = std::function<void(const xEmail::eEmailHeader&, xEmail::eEmailResult)>;
  eActionGetEmailHeader(eTransport* transport, xEmail::eAuthorizer* authorizer,
                        std::string message_id, eCallback callback);
  ~eActionGetEmailHeader() override;
  void OnGetEmailHeader(const eGUID& request_id, const std::string& message_id,
                        const xEmail::eEmailHeader& header, int32_t result) override;
  void OnComplete() override;

  xEmail::eEmailHeader header;

 protected:
  void Processed() override;

 private:
  eCallback callback_;
};

class eActionGetEmailContent : public eActionEmail {
 public:
  using eCallback = std::function<void(const std::string&, xEmail::eEmailResult)>;
  eActionGetEmailContent(eTransport* transport, xEmail::eAuthorizer* authorizer,
                         std::string message_id, eCallback callback);
  ~eActionGetEmailContent() override;
  void OnGetEmailContent(const eGUID& request_id, const std::string& message_id,
                         const std::string& body, int32_t result) override;
  void OnComplete() override;

  std::string content;

 protected:
  void Processed() override;

 private:
  eCallback callback_;
};

class eActionEmailMarkAsReaded : public eActionEmail {
 public:
  using eCallback = std::function<void(xEmail::eEmailResult)>;
  eActionEmailMarkAsReaded(eTransport* transport, xEmail::eAuthorizer* authorizer,
                           std::string message_id, eCallback callback);
  ~eActionEmailMarkAsReaded() override;
  void OnMarkEmailAsReaded(const eGUID& request_id, const std::string& message_id,
                           int32_t result) override;
  void OnComplete() override;

 protected:
  void Processed() override;

 private:
  eCallback callback_;
};

class eActionSendEmail : public eAction {
 public:
  using eCallback = std::function<void(xEmail::eSendEmailResult)>;
  eActionSendEmail(eTransport* transport, xEmail::eAuthorizer* authorizer,
                   const xEmail::eEmailMessage& message, eCallback callback);
  ~eActionSendEmail() override;
  void OnEmailSend(const eGUID& request_id, int32_t result) override;
  void OnComplete() override;

  xEmail::eSendEmailResult result = xEmail::eSendEmailResult::SUCCESS;

 protected:
  void Processed() override;
  void OnTimeout() override { result = xEmail::eSendEmailResult::FAIL_BY_TIMEOUT; }
  void OnTokensRefused() override { result = xEmail::eSendEmailResult::FAIL_UNAUTHORIZED; }
  void OnRequestRefused() override { result = xEmail::eSendEmailResult::FAIL_PARAMETERS; }
  // A message whose request may have reached Graph is not sent again: a
  // lost connection while its answer is awaited ends it with FAIL_CONNECT,
  // which the host may retry.
  bool ResendsAfterDrop() const override { return false; }
  void OnConnectionLost() override { result = xEmail::eSendEmailResult::FAIL_CONNECT; }

 private:
  const xEmail::eEmailMessage message_;
  eCallback callback_;
};

}  // namespace xEmailMSGraph
