// The request messages of the Gmail service, one class per exchange:
// token exchange and token information (OAuth2 host), send, labels, label
// count, search, message, header, body and mark-read (Gmail API host), and
// the contact list (People API host).
//
// Each constructor takes the requesting action's id and the access token
// first, then the exchange's inputs. After a DecodeFrom that returned 0 the
// message holds its outputs and `result`, the framework result value:
// 0 for a 200 or 202 answer whose body fits its answer class, the status's
// value of the kind's table otherwise (401 is always -1, the cue for a token
// refresh). A 200 answer that is not JSON or lacks what the kind needs is
// FAIL_BY_SERVICE, with empty outputs and error JSON_DECODE_FAILED.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_gsuite/internal/gsuite_msg.h"
#include "zvk_email_base/search_filter.h"

namespace xEmailGSuite {

// Trades an authorization code (grant flag set) or a refresh token for an
// access token. The form body names the grant, the client and the redirect
// address, and the PKCE verifier of the sign-in when one is given. No Bearer
// header: the grant travels in the body only.
class eMsgAuth : public eMsg {
 public:
  eMsgAuth(int32_t request_id, std::string grant_token, bool authorization_code,
           std::string client_id, std::string client_secret, std::string redirect_uri,
           std::string code_verifier = {});

  std::string LogText() const override { return {}; }
  xHTTP::eMethod Method() const override { return xHTTP::POST; }
  std::string ContentType() const override { return "application/x-www-form-urlencoded"; }
  std::string Path() const override { return "token"; }
  std::string Host() const override;
  bool SendsBearer() const override { return false; }

  // "grant_type=%1%&client_id=%2%&client_secret=%3%&%4%=%5%&redirect_uri=%6%",
  // each value percent-encoded, then "&code_verifier=%1%" when one is given.
  static std::string FormBody(const std::string& grant_token, bool authorization_code,
                              const std::string& client_id, const std::string& client_secret,
                              const std::string& redirect_uri, const std::string& code_verifier);

  // When the token's lifetime starts (seconds since 1970, UTC): the time of
  // construction.
  int64_t start = 0;
  std::string access_token;
  // start + "expires_in"; 0 until an answer gave it.
  uint64_t expiry = 0;

 protected:
  // After an answer `token` holds the refresh token: the answer's, else the
  // one a refresh sent, else (a code exchange) nothing.
  void ReadAnswer(int status) override;

 private:
  bool exchanges_code_;
};

// Asks which account and scopes the access token stands for.
class eMsgGetTokenInfo : public eMsg {
 public:
  eMsgGetTokenInfo(int32_t request_id, std::string access_token);

  std::string LogText() const override { return {}; }
  std::string Path() const override;
  std::string Host() const override;

  std::string email;
  std::string scope;

 protected:
  void ReadAnswer(int status) override;
};

class eMsgSendEmail : public eMsg {
 public:
  eMsgSendEmail(int32_t request_id, std::string access_token, const xEmail::eEmailMessage& message);

  xHTTP::eMethod Method() const override { return xHTTP::POST; }
  std::string Path() const override;

 protected:
  void ReadAnswer(int status) override;
};

class eMsgGetFolders : public eMsg {
 public:
  eMsgGetFolders(int32_t request_id, std::string access_token);

  std::string Path() const override;

  xEmail::eFolders folders;

 protected:
  void ReadAnswer(int status) override;
};

// The number of messages of one label ("messagesTotal").
class eMsgGetCount : public eMsg {
 public:
  eMsgGetCount(int32_t request_id, std::string access_token, std::string label_id);

  std::string LogText() const override { return {}; }
  std::string Path() const override;

  const std::string labelId;
  uint32_t count = 0;

 protected:
  void ReadAnswer(int status) override;
};

// One page of a search in a label.
class eMsgSearch : public eMsg {
 public:
  eMsgSearch(int32_t request_id, std::string access_token, std::string label_id,
             const xEmail::eSearchRange& range, const xEmail::eSearchFilter& filter,
             std::string page_token);

  std::string LogText() const override { return {}; }
  std::string Path() const override;

  // "?%1%&%2%&%3%&q=%4%%5%%6%": "pageToken=<token>", "labelIds=<label>",
  // "maxResults=<max>&" (valid range, max not 0), and as the percent-encoded
  // value of q: "(<body text>)" (filter set, body not empty), "(after:<from
  // date>)" and "(before:<to date>)" (valid range, date not 0). Empty parts
  // keep their separators.
  static std::string BuildQuery(const std::string& label_id, const xEmail::eSearchRange& range,
                                const xEmail::eSearchFilter& filter, const std::string& page_token);

  const std::string labelId;
  const xEmail::eSearchRange range;
  const xEmail::eSearchFilter filter;
  const std::string pageToken;
  std::vector<xEmail::eEmailDesc> descs;
  // The next page's token; on a failed page the token this page was asked
  // with, so that the same page can be asked for again.
  std::string nextPageToken;

 protected:
  void ReadAnswer(int status) override;
};

// Header and body text of one message (full format).
class eMsgGetEmail : public eMsg {
 public:
  eMsgGetEmail(int32_t request_id, std::string access_token, std::string message_id);

  std::string Path() const override;

  const std::string messageId;
  xEmail::eEmailHeader header;
  std::string bodyText;

 protected:
  void ReadAnswer(int status) override;
};

// The header of one message (metadata format with the fields it reads).
class eMsgGetEmailHeader : public eMsg {
 public:
  eMsgGetEmailHeader(int32_t request_id, std::string access_token, std::string message_id);

  std::string Path() const override;

  const std::string messageId;
  xEmail::eEmailHeader header;

 protected:
  void ReadAnswer(int status) override;
};

// The body text of one message.
class eMsgGetEmailContent : public eMsg {
 public:
  eMsgGetEmailContent(int32_t request_id, std::string access_token, std::string message_id);

  std::string Path() const override;

  const std::string messageId;
  std::string bodyText;

 protected:
  void ReadAnswer(int status) override;
};

// Removes the label UNREAD from one message.
class eMsgMarkAsReaded : public eMsg {
 public:
  eMsgMarkAsReaded(int32_t request_id, std::string access_token, std::string message_id);

  xHTTP::eMethod Method() const override { return xHTTP::POST; }
  std::string Path() const override;

  const std::string messageId;

 protected:
  void ReadAnswer(int status) override;
};

// One page of up to 2000 connections of the signed-in user, by first name;
// the first page without a page token.
class eMsgGetContactsList : public eMsg {
 public:
  eMsgGetContactsList(int32_t request_id, std::string access_token, std::string page_token = {});

  std::string LogText() const override { return {}; }
  std::string Path() const override;
  std::string Host() const override;

  const std::string pageToken;
  std::vector<xEmail::eContact> contacts;
  // The next page's token; empty on the last page and on a failed one.
  std::string nextPageToken;

 protected:
  void ReadAnswer(int status) override;
};

// The result of a failed mail answer: 401 -1, 403 -2, 404 `not_found` (when
// not 0), any other -3.
int32_t MailResultOfStatus(int status, int32_t not_found = 0);

}  // namespace xEmailGSuite
