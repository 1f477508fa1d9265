#include "zvk_email_ms_graph/ms_graph_msgs.h"

#include <limits>
#include <utility>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_email_ms_graph/internal/internal/ms_graph_json_read.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailMSGraph {

namespace {

using nlohmann::json;

// The result of a mail or contact operation: NONE success, TOKEN_EXPIRED
// unauthorized, MS_RESOURCE_NOT_FOUND insufficient permission, and the
// failed-by-service value for the rest unless `further` names one.
template <class R, class F>
R MailResult(int error, F further) {
  switch (error) {
    case NONE:
      return R::SUCCESS;
    case TOKEN_EXPIRED:
      return R::FAIL_UNAUTHORIZED;
    case MS_RESOURCE_NOT_FOUND:
      return R::FAIL_INSUFFICIENT_PERMISION;
    default:
      return further(error);
  }
}

template <class R>
R MailResult(int error) {
  return MailResult<R>(error, [](int) { return R::FAIL_BY_SERVICE; });
}

bool IsParameterError(int error) {
  return error == MS_INVALID_REQUEST || error == JSON_DECODE_FAILED || error == JSON_MISSING_FIELDS;
}

// A folder or message id as one path segment.
std::string Segment(const std::string& id) { return xCrypt::UrlEncode(id); }

// The expiry of a token that lives `seconds` from `start`, kept within the
// signed range of the credentials.
int64_t Expiry(uint64_t start, uint64_t seconds) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (start > kMax || seconds > kMax - start) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(start + seconds);
}

}  // namespace

// ---------------------------------------------------------------- tokens

eMsgTokenRequest::eMsgTokenRequest(eMsgType type, const eGUID& id, std::string scope_text)
    : eMSMsg(type, id), start_time(GetTimeNow()), scope(std::move(scope_text)) {}

bool eMsgTokenRequest::DecodeAnswer(const std::string& body) {
  eJsonGetTokenAck ack;
  if (!ack.ReadObject(body)) return false;
  credentials.Set(std::string(), ack.access_token, Expiry(start_time, ack.expires_in),
                  ack.refresh_token);
  scope = ack.scopes;
  token_type = ack.token_type;
  return true;
}

void eMsgTokenRequest::OnDecoded() {
  result = error == NONE ? xEmail::eTokensResult::SUCCESS : xEmail::eTokensResult::FAIL_BY_SERVICE;
}

eMsgGetToken::eMsgGetToken(const eGUID& id, const std::string& client_id, std::string secret,
                           const std::string& scope_text, const std::string& code,
                           const std::string& redirect_uri, const std::string& code_verifier)
    : eMsgTokenRequest(M_GET_TOKEN, id, scope_text), secret_code(std::move(secret)) {
  content =
      (format("client_id=%1%&scope=%2%&code=%3%&redirect_uri=%4%&grant_type=authorization_code") %
       xCrypt::UrlEncode(client_id) % scope_text % xCrypt::UrlEncode(code) %
       xCrypt::UrlEncode(redirect_uri))
          .str();
  if (!code_verifier.empty()) content += "&code_verifier=" + xCrypt::UrlEncode(code_verifier);
}

eMsgRefreshToken::eMsgRefreshToken(const eGUID& id, const std::string& client_id,
                                   const std::string& scope_text, std::string token,
                                   const std::string& redirect_uri)
    : eMsgTokenRequest(M_REFRESH_TOKEN, id, scope_text), refresh_token(std::move(token)) {
  content =
      (format(
           "client_id=%1%&scope=%2%&refresh_token=%3%&redirect_uri=%4%&grant_type=refresh_token") %
       xCrypt::UrlEncode(client_id) % scope_text % xCrypt::UrlEncode(refresh_token) %
       xCrypt::UrlEncode(redirect_uri))
          .str();
}

std::string eMsgRefreshToken::HttpToString() const {
  return eMSMsg::HttpToString() + ", " +
         (format("access_token/%1%, refresh_token/%2%, token_type/%3%, expires_in_dt/%4%, "
                 "scopes/%5%") %
          Mask(credentials.access_token.size()) % Mask(refresh_token.size()) % token_type %
          credentials.access_token_expiration_dt % scope)
             .str();
}

// ---------------------------------------------------------------- user

eMsgGetEmailAddress::eMsgGetEmailAddress(const eGUID& id, std::string access_token)
    : eMsgToken(M_GET_EMAIL_ADDRESS, id, std::move(access_token)) {}

bool eMsgGetEmailAddress::DecodeAnswer(const std::string& body) {
  eJsonGetUserAck ack;
  if (!ack.ReadObject(body)) return false;
  email = ack.userPrincipalName;
  return true;
}

void eMsgGetEmailAddress::OnDecoded() {
  result = error == NONE ? xEmail::eTokensInfoResult::SUCCESS
                         : xEmail::eTokensInfoResult::FAIL_BY_SERVICE;
}

std::string eMsgGetEmailAddress::HttpToString() const {
  return eMsgToken::HttpToString() + ", " +
         (format("result/%1%, email/%2%") % result % email).str();
}

// ---------------------------------------------------------------- send

eMsgSendEmail::eMsgSendEmail(const eGUID& id, std::string access_token,
                             const xEmail::eEmailMessage& message)
    : eMsgToken(M_SEND_EMAIL, id, std::move(access_token)) {
  content = eJsonSend(message).Write();
  body_written_ = !content.empty();
}

bool eMsgSendEmail::IsValid() const { return body_written_ && eMsgToken::IsValid(); }

void eMsgSendEmail::OnDecoded() {
  result = MailResult<xEmail::eSendEmailResult>(error, [](int e) {
    return e == MS_INVALID_RANGE || IsParameterError(e) ? xEmail::eSendEmailResult::FAIL_PARAMETERS
                                                        : xEmail::eSendEmailResult::FAIL_BY_SERVICE;
  });
}

// ---------------------------------------------------------------- folders

eMsgGetFolders::eMsgGetFolders(const eGUID& id, std::string access_token, std::string folder,
                               std::string next_link)
    : eMsgToken(M_FOLDERS, id, std::move(access_token), std::move(next_link)),
      folder_id(std::move(folder)) {}

bool eMsgGetFolders::IsValid() const { return !HasLineBreak(folder_id) && eMsgToken::IsValid(); }

std::string eMsgGetFolders::GetPath() const {
  return folder_id.empty() ? std::string("mailFolders") : "mailFolders/" + Segment(folder_id);
}

bool eMsgGetFolders::DecodeAnswer(const std::string& body) {
  eJsonFoldersAck ack;
  static_cast<void>(ack.ReadObject(body));  // a page without folders is still a page
  if (!ack.Decoded()) return false;
  folders.insert(folders.end(), ack.folders.begin(), ack.folders.end());
  url = ack.next_link;
  return true;
}

void eMsgGetFolders::OnDecoded() { result = MailResult<xEmail::eFoldersListResult>(error); }

// ---------------------------------------------------------------- count

eMsgGetCount::eMsgGetCount(const eGUID& id, std::string access_token, std::string folder)
    : eMsgToken(M_GET_COUNT, id, std::move(access_token)), folder_id(std::move(folder)) {}

bool eMsgGetCount::IsValid() const { return !HasLineBreak(folder_id) && eMsgToken::IsValid(); }

std::string eMsgGetCount::GetPath() const { return "mailFolders/" + Segment(folder_id); }

bool eMsgGetCount::DecodeAnswer(const std::string& body) {
  json value;
  std::string why;
  if (!ParseJson(body, value, &why)) {
    LogLine(__FILE__, "xEmailMSGraph::eMsgGetCount::DecodeAnswer", __LINE__,
            "nlohman exception: " + why);
    return false;
  }
  if (!value.is_object()) return false;
  const auto member = value.find("totalItemCount");
  if (member == value.end()) return false;
  if (member->is_boolean()) {
    count = member->get<bool>() ? 1 : 0;
    return true;
  }
  if (!member->is_number()) return false;
  try {
    count =
        static_cast<uint32_t>(xJsonRead::Unsigned(*member, std::numeric_limits<uint32_t>::max()));
  } catch (const std::exception&) {
    return false;  // negative or beyond a count: the count stays unread
  }
  return true;
}

void eMsgGetCount::OnDecoded() { result = MailResult<xEmail::eEmailsCountResult>(error); }

std::string eMsgGetCount::HttpToString() const {
  return eMsgToken::HttpToString() + ", " +
         (format("result/%1%, count/%2%") % result % count).str();
}

// ---------------------------------------------------------------- search

eMsgSearch::eMsgSearch(const eGUID& id, std::string access_token, std::string folder,
                       const xEmail::eSearchRange& search_range,
                       const xEmail::eSearchFilter& search_filter, std::string next_link)
    : eMsgToken(M_SEARCH, id, std::move(access_token), std::move(next_link)),
      folder_id(std::move(folder)),
      range(search_range),
      filter(search_filter) {}

bool eMsgSearch::IsValid() const {
  return !HasLineBreak(folder_id) && filter.IsValid() && eMsgToken::IsValid();
}

std::string eMsgSearch::GetPath() const {
  return "mailFolders/" + Segment(folder_id) + "/messages";
}

std::string eMsgSearch::GetQuery() const {
  const std::string search = "\"" + (format("body:%1%") % filter.body).str() + "\"";
  return (format("$search=%1%&$top=%2%&$select=%3%") % xCrypt::UrlEncode(search) % range.max_count %
          "id")
      .str();
}

bool eMsgSearch::DecodeAnswer(const std::string& body) {
  eJsonSearchAck ack;
  if (!ack.ReadObject(body)) return false;
  email_descs.insert(email_descs.end(), ack.email_descs.begin(), ack.email_descs.end());
  url = ack.next_link;
  return true;
}

void eMsgSearch::OnDecoded() {
  result = MailResult<xEmail::eEmailsSearchResult>(error, [](int e) {
    if (e == MS_INVALID_RANGE) return xEmail::eEmailsSearchResult::PARAM_RANGE_INVALID;
    if (IsParameterError(e)) return xEmail::eEmailsSearchResult::PARAMS_INVALID;
    return xEmail::eEmailsSearchResult::FAIL_BY_SERVICE;
  });
}

std::string eMsgSearch::HttpToString() const {
  return eMsgToken::HttpToString() + ", " +
         (format("result/%1%, folder_id/%2%, range/%3%, filter/%4%, descs/%5%") % result %
          folder_id % range.ToString() % filter.ToString() % "")
             .str();
}

// ---------------------------------------------------------------- one message

eMsgEmailRequest::eMsgEmailRequest(eMsgType type, const eGUID& id, std::string access_token,
                                   std::string message_id)
    : eMsgToken(type, id, std::move(access_token)), email_id(std::move(message_id)) {}

bool eMsgEmailRequest::IsValid() const { return !HasLineBreak(email_id) && eMsgToken::IsValid(); }

std::string eMsgEmailRequest::GetPath() const { return "messages/" + Segment(email_id); }

void eMsgEmailRequest::OnDecoded() { result = MailResult<xEmail::eEmailResult>(error); }

bool eMsgEmailRequest::ReadEmail(const std::string& body, xEmail::eEmailHeader* header_out,
                                 std::string* content_text) {
  eJsonGetEmailAck ack;
  if (!ack.ReadObject(body)) return false;
  if (header_out != nullptr) *header_out = ack.email_header;
  if (content_text != nullptr) *content_text = ack.email_content;
  return true;
}

eMsgGetEmail::eMsgGetEmail(const eGUID& id, std::string access_token, std::string message_id)
    : eMsgEmailRequest(M_GET_EMAIL, id, std::move(access_token), std::move(message_id)) {}

std::string eMsgGetEmail::GetQuery() const {
  return (format("$select=%1%,%2%,%3%,%4%,%5%,%6%,%7%,%8%,%9%") % "createdDateTime" %
          "internetMessageId" % "subject" % "from" % "toRecipients" % "ccRecipients" %
          "bccRecipients" % "replyTo" % "body")
      .str();
}

bool eMsgGetEmail::DecodeAnswer(const std::string& body) {
  return ReadEmail(body, &email_header, &email_content);
}

std::string eMsgGetEmail::HttpToString() const {
  return eMsgToken::HttpToString() + ", " +
         (format("result/%1%, emailId/%2%, email_header/%3%, email_content_is_empty/%4%") % result %
          email_id % email_header.ToString() % email_content.empty())
             .str();
}

eMsgGetEmailHeader::eMsgGetEmailHeader(const eGUID& id, std::string access_token,
                                       std::string message_id)
    : eMsgEmailRequest(M_GET_EMAIL_HEADER, id, std::move(access_token), std::move(message_id)) {}

std::string eMsgGetEmailHeader::GetQuery() const {
  return (format("?$selsect=%1%,%2%,%3%,%4%,%5%,%6%,%7%,%8%") % "createdDateTime" %
          "internetMessageId" % "subject" % "from" % "toRecipients" % "ccRecipients" %
          "bccRecipients" % "replyTo")
      .str();
}

bool eMsgGetEmailHeader::DecodeAnswer(const std::string& body) {
  return ReadEmail(body, &email_header, nullptr);
}

std::string eMsgGetEmailHeader::HttpToString() const {
  return eMsgToken::HttpToString() + ", " +
         (format("result/%1%, emailId/%2%, email_header/%3%") % result % email_id %
          email_header.ToString())
             .str();
}

eMsgGetEmailContent::eMsgGetEmailContent(const eGUID& id, std::string access_token,
                                         std::string message_id)
    : eMsgEmailRequest(M_GET_EMAIL_CONTENT, id, std::move(access_token), std::move(message_id)) {}

std::string eMsgGetEmailContent::GetQuery() const {
  return (format("?$selsect=%1%") % "uniqueBody").str();
}

bool eMsgGetEmailContent::DecodeAnswer(const std::string& body) {
  return ReadEmail(body, nullptr, &email_content);
}

std::string eMsgGetEmailContent::HttpToString() const {
  return eMsgToken::HttpToString() + ", " +
         (format("result/%1%, emailId/%2%, email_content_is_empty/%3%") % result % email_id %
          email_content.empty())
             .str();
}

eMsgMarkAsReaded::eMsgMarkAsReaded(const eGUID& id, std::string access_token,
                                   std::string message_id)
    : eMsgEmailRequest(M_MARK_EMAIL_AS_READED, id, std::move(access_token), std::move(message_id)) {
  // Graph updates a message from its own properties: {"isRead":true}.
  if (!WriteJson(json{{"isRead", true}}, content)) content.clear();
}

// ---------------------------------------------------------------- contacts

eMsgGetContactsList::eMsgGetContactsList(const eGUID& id, std::string access_token,
                                         std::string next_link)
    : eMsgToken(M_GET_CONTACTS_LIST, id, std::move(access_token), std::move(next_link)) {}

bool eMsgGetContactsList::DecodeAnswer(const std::string& body) {
  eJsonGetContactsListAck ack;
  if (!ack.ReadObject(body)) return false;
  contacts.insert(contacts.end(), ack.contacts.begin(), ack.contacts.end());
  url = ack.next_link;
  return true;
}

void eMsgGetContactsList::OnDecoded() { result = MailResult<xEmail::eContactsListResult>(error); }

}  // namespace xEmailMSGraph
