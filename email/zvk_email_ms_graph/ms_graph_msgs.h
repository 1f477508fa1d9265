// The twelve requests of the Microsoft Graph mail service and their answers.
//
// Each message is built by the session's send operation with the id of the
// action that sends it, is encoded and decoded by the transport (the framing
// is ms_graph_msg.h), and then holds its answer data and its `result`, a
// value of the mail framework's result enumeration for its operation:
//
//   eReferencedHolder<eMsgGetCount> msg =
//       MakeReferenced<eMsgGetCount>(action_id, access_token, folder_id);
//   ... sent, answered ...
//   if (msg->result == xEmail::eEmailsCountResult::SUCCESS) use(msg->count);
//
//   message               method  address below the base
//   eMsgGetToken          POST    token                 (token endpoint)
//   eMsgRefreshToken      POST    token                 (token endpoint)
//   eMsgGetEmailAddress   GET     /?$select=userPrincipalName
//   eMsgSendEmail         POST    sendMail
//   eMsgGetFolders        GET     mailFolders[/<folder id>]
//   eMsgGetCount          GET     mailFolders/<folder id>?$count=true
//   eMsgSearch            GET     mailFolders/<folder id>/messages?$search=...
//   eMsgGetEmail          GET     messages/<message id>?$select=...
//   eMsgGetEmailHeader    GET     messages/<message id>??$selsect=...
//   eMsgGetEmailContent   GET     messages/<message id>??$selsect=uniqueBody
//   eMsgMarkAsReaded      PATCH   messages/<message id>   {"isRead":true}
//   eMsgGetContactsList   GET     contacts?$select=emailAddresses
//
// Folder and message ids are percent-encoded as path segments; a message
// whose id holds a line break is not valid. The values of the token forms
// (client id, code, refresh token, redirect address, PKCE verifier) are
// form-encoded; the scope text is sent as the caller gives it, already
// encoded. A paged message (folders, search, contacts) built with a
// next-page link goes to that link unchanged, and after a read answer its
// `url` holds the answer's next-page link (empty on the last page).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_email_base/search_filter.h"

namespace xEmailMSGraph {

// ---------------------------------------------------------------- tokens

// Base of the two token requests: a form POST to the token endpoint.
class eMsgTokenRequest : public eMSMsg {
 public:
  // When the request was built (seconds since 1970); the token lifetime
  // starts here.
  const uint64_t start_time;
  // The tokens of a read answer, with an empty e-mail address.
  xEmail::eOAuth2Credentials credentials;
  // The scope text sent; replaced by the granted scopes of a read answer.
  std::string scope;
  std::string token_type;
  xEmail::eTokensResult result = xEmail::eTokensResult::SUCCESS;

 protected:
  eMsgTokenRequest(eMsgType type, const eGUID& request_id, std::string scope_text);

  xHTTP::eMethod GetMethod() const override { return xHTTP::POST; }
  std::string GetContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string GetBaseUrl() const override { return TokenBaseUrl(); }
  std::string GetPath() const override { return "token"; }
  std::string GetQuery() const override { return std::string(); }
  bool DecodeAnswer(const std::string& body) override;
  void OnDecoded() override;
};

// The exchange of an authorization code for tokens.
class eMsgGetToken : public eMsgTokenRequest {
 public:
  // `secret` is kept but sent nowhere; `code_verifier` (PKCE) is sent when
  // it is not empty.
  eMsgGetToken(const eGUID& request_id, const std::string& client_id, std::string secret,
               const std::string& scope_text, const std::string& code,
               const std::string& redirect_uri, const std::string& code_verifier = std::string());

  const std::string secret_code;
};

// A new access token for a refresh token.
class eMsgRefreshToken : public eMsgTokenRequest {
 public:
  eMsgRefreshToken(const eGUID& request_id, const std::string& client_id,
                   const std::string& scope_text, std::string refresh_token,
                   const std::string& redirect_uri);

  // "access_token/%1%, refresh_token/%2%, token_type/%3%, expires_in_dt/%4%,
  // scopes/%5%" after the base text, both tokens masked.
  std::string HttpToString() const override;

  const std::string refresh_token;
};

// ---------------------------------------------------------------- Graph

// The signed-in user's address.
class eMsgGetEmailAddress : public eMsgToken {
 public:
  eMsgGetEmailAddress(const eGUID& request_id, std::string access_token);
  // "result/%1%, email/%2%" after the token text.
  std::string HttpToString() const override;

  std::string email;
  xEmail::eTokensInfoResult result = xEmail::eTokensInfoResult::SUCCESS;

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::GET; }
  std::string GetContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string GetPath() const override { return std::string(); }
  std::string GetQuery() const override { return "$select=userPrincipalName"; }
  bool DecodeAnswer(const std::string& body) override;
  void OnDecoded() override;
};

// Sends a message; the body is written at construction.
class eMsgSendEmail : public eMsgToken {
 public:
  eMsgSendEmail(const eGUID& request_id, std::string access_token,
                const xEmail::eEmailMessage& message);
  // Also false when the body could not be written (text not valid UTF-8).
  // The answer (202, no body) replaces the content and leaves this as it
  // was: the received message is the same object and must stay valid.
  bool IsValid() const override;

  xEmail::eSendEmailResult result = xEmail::eSendEmailResult::SUCCESS;

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::POST; }
  std::string GetContentType() const override { return "application/json; charset=UTF-8;"; }
  std::string GetPath() const override { return "sendMail"; }
  std::string GetQuery() const override { return std::string(); }
  bool DecodeAnswer(const std::string&) override { return true; }
  void OnDecoded() override;

 private:
  bool body_written_ = false;
};

// One page of the folder list.
class eMsgGetFolders : public eMsgToken {
 public:
  eMsgGetFolders(const eGUID& request_id, std::string access_token, std::string folder_id,
                 std::string next_link = std::string());
  bool IsValid() const override;

  const std::string folder_id;
  // The folders of this page, appended in answer order.
  xEmail::eFolders folders;
  xEmail::eFoldersListResult result = xEmail::eFoldersListResult::SUCCESS;

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::GET; }
  std::string GetContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string GetPath() const override;
  std::string GetQuery() const override { return std::string(); }
  bool DecodeAnswer(const std::string& body) override;
  void OnDecoded() override;
};

// The number of messages in a folder.
class eMsgGetCount : public eMsgToken {
 public:
  eMsgGetCount(const eGUID& request_id, std::string access_token, std::string folder_id);
  bool IsValid() const override;
  // "result/%1%, count/%2%" after the token text.
  std::string HttpToString() const override;

  const std::string folder_id;
  uint32_t count = 0;
  xEmail::eEmailsCountResult result = xEmail::eEmailsCountResult::SUCCESS;

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::GET; }
  std::string GetContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string GetPath() const override;
  std::string GetQuery() const override { return "$count=true"; }
  bool DecodeAnswer(const std::string& body) override;
  void OnDecoded() override;
};

// One page of the messages of a folder whose body holds a text. Of the range
// only max_count is sent, of the filter only the body text.
class eMsgSearch : public eMsgToken {
 public:
  eMsgSearch(const eGUID& request_id, std::string access_token, std::string folder_id,
             const xEmail::eSearchRange& range, const xEmail::eSearchFilter& filter,
             std::string next_link = std::string());
  // Also false for a filter that holds a line break or NUL.
  bool IsValid() const override;
  // "result/%1%, folder_id/%2%, range/%3%, filter/%4%, descs/%5%" after the
  // token text.
  std::string HttpToString() const override;

  const std::string folder_id;
  const xEmail::eSearchRange range;
  const xEmail::eSearchFilter filter;
  std::vector<xEmail::eEmailDesc> email_descs;
  xEmail::eEmailsSearchResult result = xEmail::eEmailsSearchResult::SUCCESS;

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::GET; }
  std::string GetContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string GetPath() const override;
  std::string GetQuery() const override;
  bool DecodeAnswer(const std::string& body) override;
  void OnDecoded() override;
};

// Base of the four requests about one message.
class eMsgEmailRequest : public eMsgToken {
 public:
  bool IsValid() const override;

  const std::string email_id;
  xEmail::eEmailResult result = xEmail::eEmailResult::SUCCESS;

 protected:
  eMsgEmailRequest(eMsgType type, const eGUID& request_id, std::string access_token,
                   std::string message_id);

  xHTTP::eMethod GetMethod() const override { return xHTTP::GET; }
  std::string GetContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string GetPath() const override;
  void OnDecoded() override;
  // Reads a message answer into the header and content outputs given.
  [[nodiscard]] bool ReadEmail(const std::string& body, xEmail::eEmailHeader* header_out,
                               std::string* content_out);
};

// A message's header and body content.
class eMsgGetEmail : public eMsgEmailRequest {
 public:
  eMsgGetEmail(const eGUID& request_id, std::string access_token, std::string message_id);
  // "result/%1%, emailId/%2%, email_header/%3%, email_content_is_empty/%4%"
  // after the token text.
  std::string HttpToString() const override;

  xEmail::eEmailHeader email_header;
  std::string email_content;

 protected:
  std::string GetQuery() const override;
  bool DecodeAnswer(const std::string& body) override;
};

// A message's header.
class eMsgGetEmailHeader : public eMsgEmailRequest {
 public:
  eMsgGetEmailHeader(const eGUID& request_id, std::string access_token, std::string message_id);
  // "result/%1%, emailId/%2%, email_header/%3%" after the token text.
  std::string HttpToString() const override;

  xEmail::eEmailHeader email_header;

 protected:
  std::string GetQuery() const override;
  bool DecodeAnswer(const std::string& body) override;
};

// A message's body content.
class eMsgGetEmailContent : public eMsgEmailRequest {
 public:
  eMsgGetEmailContent(const eGUID& request_id, std::string access_token, std::string message_id);
  // "result/%1%, emailId/%2%, email_content_is_empty/%3%" after the token
  // text.
  std::string HttpToString() const override;

  std::string email_content;

 protected:
  std::string GetQuery() const override;
  bool DecodeAnswer(const std::string& body) override;
};

// Marks a message read.
class eMsgMarkAsReaded : public eMsgEmailRequest {
 public:
  eMsgMarkAsReaded(const eGUID& request_id, std::string access_token, std::string message_id);

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::PATCH; }
  std::string GetContentType() const override { return "application/json"; }
  std::string GetQuery() const override { return std::string(); }
  bool DecodeAnswer(const std::string&) override { return true; }
};

// One page of the address book.
class eMsgGetContactsList : public eMsgToken {
 public:
  eMsgGetContactsList(const eGUID& request_id, std::string access_token,
                      std::string next_link = std::string());

  std::vector<xEmail::eContact> contacts;
  xEmail::eContactsListResult result = xEmail::eContactsListResult::SUCCESS;

 protected:
  xHTTP::eMethod GetMethod() const override { return xHTTP::GET; }
  std::string GetContentType() const override { return "application/json; charset=UTF-8;"; }
  std::string GetPath() const override { return "contacts"; }
  std::string GetQuery() const override { return "$select=emailAddresses"; }
  bool DecodeAnswer(const std::string& body) override;
  void OnDecoded() override;
};

}  // namespace xEmailMSGraph
