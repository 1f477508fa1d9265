#include "zvk_email_gsuite/gsuite_msgs.h"

#include <ctime>
#include <limits>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_email_gsuite/json_answers.h"
#include "zvk_email_gsuite/internal/json_send.h"
#include "zvk_base/format.h"

namespace xEmailGSuite {

namespace {

const std::string kBase = "gmail/v1/users/me";

std::string Enc(const std::string& text) { return xCrypt::UrlEncode(text); }

}  // namespace

int32_t MailResultOfStatus(int status, int32_t not_found) {
  if (status == xHTTP::HS_CLIENT_UNAUTHORIZED) return -1;
  if (status == xHTTP::HS_CLIENT_FORBIDDEN) return -2;
  if (status == xHTTP::HS_CLIENT_FILEDIR_NOT_FOUND && not_found != 0) return not_found;
  return -3;
}

// ---------------------------------------------------------------- tokens

eMsgAuth::eMsgAuth(int32_t request_id, std::string grant_token, bool authorization_code,
                   std::string client_id, std::string client_secret, std::string redirect_uri,
                   std::string code_verifier)
    : eMsg(M_AUTH, request_id, std::move(grant_token)),
      start(static_cast<int64_t>(std::time(nullptr))),
      exchanges_code_(authorization_code) {
  content =
      FormBody(token, authorization_code, client_id, client_secret, redirect_uri, code_verifier);
}

std::string eMsgAuth::FormBody(const std::string& grant_token, bool authorization_code,
                               const std::string& client_id, const std::string& client_secret,
                               const std::string& redirect_uri, const std::string& code_verifier) {
  std::string body =
      format("grant_type=%1%&client_id=%2%&client_secret=%3%&%4%=%5%&redirect_uri=%6%") %
      (authorization_code ? "authorization_code" : "refresh_token") % Enc(client_id) %
      Enc(client_secret) % (authorization_code ? "code" : "refresh_token") % Enc(grant_token) %
      Enc(redirect_uri);
  if (!code_verifier.empty()) body += "&code_verifier=" + Enc(code_verifier);
  return body;
}

std::string eMsgAuth::Host() const { return g_oauth2Host; }

void eMsgAuth::ReadAnswer(int status) {
  // A one-time code is no refresh token: once sent it is of no further use
  // and must not be handed on (and stored) as one.
  if (exchanges_code_) token.clear();
  if (!IsOk(status)) {
    // 400 is a refused grant unless the server complains about the redirect
    // address, which is a configuration fault.
    result =
        status == xHTTP::HS_CLIENT_BAD_REQUEST && content.find("redirect_uri") == std::string::npos
            ? -1
            : -2;
    return;
  }
  eJsonTokenRefreshAck ack;
  if (!ack.Parse(content)) {
    error = eError::JSON_DECODE_FAILED;
    result = -2;
    return;
  }
  access_token = ack.access_token;
  const uint64_t begin = start > 0 ? static_cast<uint64_t>(start) : 0;
  expiry = ack.expires_in > std::numeric_limits<uint64_t>::max() - begin
               ? std::numeric_limits<uint64_t>::max()
               : begin + ack.expires_in;
  // Without a new refresh token a refresh keeps the one it sent; a code
  // exchange leaves none (the authorizer keeps the account's previous one).
  if (!ack.refresh_token.empty()) token = ack.refresh_token;
}

eMsgGetTokenInfo::eMsgGetTokenInfo(int32_t request_id, std::string access_token)
    : eMsg(M_GET_TOKEN_INFO, request_id, std::move(access_token)) {}

std::string eMsgGetTokenInfo::Path() const { return "tokeninfo?access_token=" + Enc(token); }

std::string eMsgGetTokenInfo::Host() const { return g_oauth2Host; }

void eMsgGetTokenInfo::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = status == xHTTP::HS_CLIENT_BAD_REQUEST ? -1 : -2;
    return;
  }
  eJsonTokenInfoAck ack;
  if (!ack.Parse(content)) {
    // Without the address or the scopes the token cannot be checked.
    error = eError::JSON_DECODE_FAILED;
    result = -2;
    return;
  }
  email = ack.email;
  scope = ack.scope;
}

// ---------------------------------------------------------------- send

eMsgSendEmail::eMsgSendEmail(int32_t request_id, std::string access_token,
                             const xEmail::eEmailMessage& message)
    : eMsg(M_SEND, request_id, std::move(access_token)) {
  eJsonSend body(message);
  body.ToText(content);
}

std::string eMsgSendEmail::Path() const { return kBase + "/messages/send"; }

void eMsgSendEmail::ReadAnswer(int status) {
  if (!IsOk(status)) result = MailResultOfStatus(status);
}

// ---------------------------------------------------------------- labels

eMsgGetFolders::eMsgGetFolders(int32_t request_id, std::string access_token)
    : eMsg(M_FOLDERS, request_id, std::move(access_token)) {}

std::string eMsgGetFolders::Path() const { return kBase + "/labels"; }

void eMsgGetFolders::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = MailResultOfStatus(status);
    return;
  }
  eJsonFoldersAck ack;
  if (!ack.Parse(content)) {
    error = eError::JSON_DECODE_FAILED;
    result = -3;
    return;
  }
  folders = std::move(ack.folders);
}

eMsgGetCount::eMsgGetCount(int32_t request_id, std::string access_token, std::string label_id)
    : eMsg(M_GET_COUNT, request_id, std::move(access_token)), labelId(std::move(label_id)) {}

std::string eMsgGetCount::Path() const { return kBase + "/labels/" + Enc(labelId); }

// ---------------------------------------------------------------- search

eMsgSearch::eMsgSearch(int32_t request_id, std::string access_token, std::string label_id,
                       const xEmail::eSearchRange& search_range,
                       const xEmail::eSearchFilter& search_filter, std::string page_token)
    : eMsg(M_SEARCH, request_id, std::move(access_token)),
      labelId(std::move(label_id)),
      range(search_range),
      filter(search_filter),
      pageToken(std::move(page_token)) {}

std::string eMsgSearch::BuildQuery(const std::string& label_id, const xEmail::eSearchRange& range,
                                   const xEmail::eSearchFilter& filter,
                                   const std::string& page_token) {
  const std::string page = page_token.empty() ? "" : "pageToken=" + Enc(page_token);
  const std::string label = label_id.empty() ? "" : "labelIds=" + Enc(label_id);
  const std::string text = filter.IsSet() && !filter.body.empty() ? "(" + filter.body + ")" : "";
  std::string max, after, before;
  if (range.IsValid()) {
    if (range.max_count != 0) max = "maxResults=" + std::to_string(range.max_count) + "&";
    if (range.from_date != 0) after = "(after:" + std::to_string(range.from_date) + ")";
    if (range.to_date != 0) before = "(before:" + std::to_string(range.to_date) + ")";
  }
  return "?" + page + "&" + label + "&" + max + "&q=" + Enc(text + after + before);
}

std::string eMsgSearch::Path() const {
  return kBase + "/messages" + BuildQuery(labelId, range, filter, pageToken);
}

void eMsgSearch::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = status == xHTTP::HS_CLIENT_BAD_REQUEST ? -7 : MailResultOfStatus(status);
    nextPageToken = pageToken;
    return;
  }
  eJsonGetEmailDescsAck ack;
  if (!ack.Parse(content)) {
    error = eError::JSON_DECODE_FAILED;
    result = -3;
    nextPageToken = pageToken;
    return;
  }
  descs = std::move(ack.descs);
  nextPageToken = std::move(ack.next_page_token);
}

// ---------------------------------------------------------------- messages

eMsgGetEmail::eMsgGetEmail(int32_t request_id, std::string access_token, std::string message_id)
    : eMsg(M_GET_EMAIL, request_id, std::move(access_token)), messageId(std::move(message_id)) {}

std::string eMsgGetEmail::Path() const { return kBase + "/messages/" + Enc(messageId); }

void eMsgGetEmail::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = MailResultOfStatus(status, -6);
    return;
  }
  // The answer's text is handed over: it is gone once the body is decoded.
  eJsonGetEmailAck ack;
  if (!ack.ParseTaking(content) || !ack.HeaderRead()) {
    error = eError::JSON_DECODE_FAILED;
    result = -3;
    return;
  }
  header = std::move(ack.header);
  bodyText = std::move(ack.body_text);
}

eMsgGetEmailHeader::eMsgGetEmailHeader(int32_t request_id, std::string access_token,
                                       std::string message_id)
    : eMsg(M_GET_EMAIL_HEADER, request_id, std::move(access_token)),
      messageId(std::move(message_id)) {}

std::string eMsgGetEmailHeader::Path() const {
  return (format("%1%/messages/%2%?format=metadata&%3%&%4%&%5%&%6%&%7%&%8%&%9%") % kBase %
          Enc(messageId) % "metadataHeaders=Message-ID" % "metadataHeaders=Subject" %
          "metadataHeaders=From" % "metadataHeaders=To" % "metadataHeaders=Cc" %
          "metadataHeaders=Bcc" % "metadataHeaders=Reply-To")
      .str();
}

void eMsgGetEmailHeader::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = MailResultOfStatus(status, -6);
    return;
  }
  eJsonGetEmailHeaderAck ack;
  if (!ack.Parse(content)) {
    error = eError::JSON_DECODE_FAILED;
    result = -3;
    return;
  }
  header = std::move(ack.header);
}

eMsgGetEmailContent::eMsgGetEmailContent(int32_t request_id, std::string access_token,
                                         std::string message_id)
    : eMsg(M_GET_EMAIL_CONTENT, request_id, std::move(access_token)),
      messageId(std::move(message_id)) {}

std::string eMsgGetEmailContent::Path() const { return kBase + "/messages/" + Enc(messageId); }

void eMsgGetEmailContent::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = MailResultOfStatus(status, -6);
    return;
  }
  // Only the body counts here; a header that does not fit is logged and
  // ignored.
  eJsonGetEmailAck ack;
  if (!ack.ParseTaking(content)) {
    error = eError::JSON_DECODE_FAILED;
    result = -3;
    return;
  }
  bodyText = std::move(ack.body_text);
}

eMsgMarkAsReaded::eMsgMarkAsReaded(int32_t request_id, std::string access_token,
                                   std::string message_id)
    : eMsg(M_MARK_EMAIL_AS_READED, request_id, std::move(access_token)),
      messageId(std::move(message_id)) {
  content = "{\"removeLabelIds\":[\"UNREAD\"]}";
}

std::string eMsgMarkAsReaded::Path() const {
  return kBase + "/messages/" + Enc(messageId) + "/modify";
}

void eMsgMarkAsReaded::ReadAnswer(int status) {
  if (!IsOk(status)) result = MailResultOfStatus(status, -6);
}

// ---------------------------------------------------------------- contacts

eMsgGetContactsList::eMsgGetContactsList(int32_t request_id, std::string access_token,
                                         std::string page_token)
    : eMsg(M_GET_CONTACTS_LIST, request_id, std::move(access_token)),
      pageToken(std::move(page_token)) {}

std::string eMsgGetContactsList::Path() const {
  std::string path =
      "v1/people/me/connections?pageSize=2000&personFields=emailAddresses%2CphoneNumbers%"
      "2Cnames%2Caddresses&sortOrder=FIRST_NAME_ASCENDING";
  if (!pageToken.empty()) path += "&pageToken=" + Enc(pageToken);
  return path;
}

std::string eMsgGetContactsList::Host() const { return g_peopleHost; }

void eMsgGetContactsList::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = MailResultOfStatus(status);
    return;
  }
  eJsonGetContactsList ack;
  if (!ack.Parse(content)) {
    error = eError::JSON_DECODE_FAILED;
    result = -3;
    return;
  }
  contacts = std::move(ack.contacts);
  nextPageToken = std::move(ack.next_page_token);
}

}  // namespace xEmailGSuite
