// The twelve Graph actions.
#include "zvk_email_ms_graph/ms_graph_actions.h"

#include <cctype>
#include <string_view>

#include "zvk_crypto/crypt_tools.h"
#include "http/http_msg.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_base/format.h"

namespace xEmailMSGraph {

namespace {

// Calls a callback once; later calls find it empty.
template <class F, class... Args>
void CallOnce(F& callback, Args&&... args) {
  F call = std::move(callback);
  callback = nullptr;
  if (call) call(std::forward<Args>(args)...);
}

}  // namespace

namespace {

// The "host[:port]" of an https address, lower case; empty when `url` is not
// https.
std::string HttpsAuthority(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return std::string();
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::string();
  }
  const size_t start = kScheme.size();
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (char& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return authority;
}

// "host:port" with the https port written out.
std::string WithPort(std::string authority) {
  if (authority.empty() || authority.back() == ']' || authority.find(':') == std::string::npos) {
    authority += ":443";
  }
  return authority;
}

}  // namespace

bool IsGraphLink(const std::string& link) {
  const std::string authority = HttpsAuthority(link);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  return WithPort(authority) == WithPort(HttpsAuthority(GraphBaseUrl()));
}

// A repeated link ends a listing as a partial one (TakePage), so a server
// that names the same page again cannot keep the action going until its
// deadline; a link off Graph's host is not followed.
bool eAction::IsNextPageLink(const char* function, const std::string& link) {
  if (IsGraphLink(link)) return true;
  LogLine(__FILE__, function, __LINE__,
          (format("next link outside the Graph base not followed: %1%") % link).str());
  return false;
}

// ---------------------------------------------------------------- tokens

eActionGetToken::eActionGetToken(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                 std::string client_id, std::string secret, std::string redirect_uri,
                                 std::string scope_text, std::string code,
                                 std::string code_verifier, eCallback callback)
    : eAction(transport, authorizer),
      scope(std::move(scope_text)),
      client_id_(std::move(client_id)),
      secret_(std::move(secret)),
      redirect_uri_(std::move(redirect_uri)),
      code_(std::move(code)),
      code_verifier_(std::move(code_verifier)),
      callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetToken::eActionGetToken", __LINE__);
}

eActionGetToken::~eActionGetToken() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetToken::~eActionGetToken", __LINE__);
}

void eActionGetToken::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetToken::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) {
    // The message form-encodes the redirect address itself.
    Sent(session->SendGetToken(GetId(), client_id_, secret_, scope, code_, redirect_uri_, code_verifier_));
  }
}

void eActionGetToken::OnGetToken(const eGUID& request_id, const xEmail::eOAuth2Credentials& answer,
                                 const std::string& granted_scope, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetToken::OnGetToken", __LINE__);
  result = static_cast<xEmail::eTokensResult>(answer_result);
  if (result == xEmail::eTokensResult::SUCCESS) {
    credentials = answer;
    scope = granted_scope;
  }
  State(S_COMPLETED);
}

void eActionGetToken::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetToken::OnComplete", __LINE__);
  if (result != xEmail::eTokensResult::SUCCESS) credentials = xEmail::eOAuth2Credentials();
  CallOnce(callback_, credentials, scope, result);
}

eActionRefreshToken::eActionRefreshToken(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                         std::string client_id, std::string redirect_uri,
                                         std::string scope_text, eCallback callback)
    : eAction(transport, authorizer),
      scope(std::move(scope_text)),
      client_id_(std::move(client_id)),
      redirect_uri_(std::move(redirect_uri)),
      callback_(std::move(callback)) {}

eActionRefreshToken::~eActionRefreshToken() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionRefreshToken::~eActionRefreshToken", __LINE__);
}

void eActionRefreshToken::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionRefreshToken::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (!session) return;
  std::string refresh_token;
  if (authorizer_ != nullptr) {
    auto held = std::dynamic_pointer_cast<xEmail::eOAuth2Credentials>(authorizer_->credentials);
    if (held) refresh_token = held->refresh_token;
  }
  Sent(session->SendRefreshToken(GetId(), client_id_, scope, refresh_token, redirect_uri_));
}

void eActionRefreshToken::OnRefreshToken(const eGUID& request_id,
                                         const xEmail::eOAuth2Credentials& answer,
                                         const std::string& granted_scope, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionRefreshToken::OnRefreshToken", __LINE__);
  result = static_cast<xEmail::eTokensResult>(answer_result);
  if (result == xEmail::eTokensResult::SUCCESS) {
    credentials = answer;
    scope = granted_scope;
  }
  State(S_COMPLETED);
}

void eActionRefreshToken::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionRefreshToken::OnComplete", __LINE__);
  if (result != xEmail::eTokensResult::SUCCESS) credentials = xEmail::eOAuth2Credentials();
  CallOnce(callback_, credentials, scope, result);
}

eActionGetTokenInfo::eActionGetTokenInfo(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                         eCallback callback)
    : eAction(transport, authorizer), callback_(std::move(callback)) {}

void eActionGetTokenInfo::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetTokenInfo::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetEmailAddress(GetId(), GetAccessToken()));
}

void eActionGetTokenInfo::OnGetEmailAddress(const eGUID& request_id, const std::string& address,
                                            int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetTokenInfo::OnGetEmailAddress", __LINE__);
  result = static_cast<xEmail::eTokensInfoResult>(answer_result);
  if (result == xEmail::eTokensInfoResult::SUCCESS) email = address;
  State(S_COMPLETED);
}

void eActionGetTokenInfo::OnComplete() {
  if (result != xEmail::eTokensInfoResult::SUCCESS) email.clear();
  CallOnce(callback_, email, result);
}

// ---------------------------------------------------------------- folders

eActionGetFolders::eActionGetFolders(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                     std::string folder_id, eCallback callback)
    : eAction(transport, authorizer), folder_id_(std::move(folder_id)), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetFolders::eActionGetFolders", __LINE__);
}

eActionGetFolders::~eActionGetFolders() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetFolders::~eActionGetFolders", __LINE__);
}

void eActionGetFolders::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetFolders::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetFolders(GetId(), GetAccessToken(), folder_id_, next_link));
}

void eActionGetFolders::OnFolders(const eGUID& request_id, const std::string& /*folder_id*/,
                                  const xEmail::eFolders& page, const std::string& answer_link,
                                  int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetFolders::OnFolders", __LINE__);
  TakePage("xEmailMSGraph::eActionGetFolders::OnFolders", result, answer_result, folders, page, next_link, answer_link);
}

void eActionGetFolders::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetFolders::OnComplete", __LINE__);
  CallOnce(callback_, folders, result);
}

// ---------------------------------------------------------------- contacts

eActionGetContactsList::eActionGetContactsList(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                               eCallback callback)
    : eAction(transport, authorizer), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetContactsList::eActionGetContactsList", __LINE__);
}

eActionGetContactsList::~eActionGetContactsList() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetContactsList::~eActionGetContactsList", __LINE__);
}

void eActionGetContactsList::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetContactsList::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetContactsList(GetId(), GetAccessToken(), next_link));
}

void eActionGetContactsList::OnGetContactsList(const eGUID& request_id,
                                               const std::vector<xEmail::eContact>& page,
                                               const std::string& answer_link, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetContactsList::OnGetContactsList", __LINE__);
  TakePage("xEmailMSGraph::eActionGetContactsList::OnGetContactsList", result, answer_result, contacts, page, next_link, answer_link);
}

void eActionGetContactsList::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetContactsList::OnComplete", __LINE__);
  CallOnce(callback_, contacts, result);
}

// ---------------------------------------------------------------- search

eActionSearch::eActionSearch(eTransport* transport, xEmail::eAuthorizer* authorizer,
                             std::string folder_id, const xEmail::eSearchRange& range,
                             const xEmail::eSearchFilter& filter, eCallback callback)
    : eAction(transport, authorizer),
      folder_id_(std::move(folder_id)),
      range_(range),
      filter_(filter),
      callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSearch::eActionSearch", __LINE__);
}

eActionSearch::~eActionSearch() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSearch::~eActionSearch", __LINE__);
}

void eActionSearch::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSearch::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) {
    Sent(session->SendSearch(GetId(), GetAccessToken(), folder_id_, range_, filter_, next_link));
  }
}

void eActionSearch::OnSearch(const eGUID& request_id, const std::string& /*folder_id*/,
                             const std::vector<xEmail::eEmailDesc>& page,
                             const std::string& answer_link, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSearch::OnSearch", __LINE__);
  TakePage("xEmailMSGraph::eActionSearch::OnSearch", result, answer_result, descs, page, next_link, answer_link);
}

void eActionSearch::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSearch::OnComplete", __LINE__);
  CallOnce(callback_, descs, result);
}

// ---------------------------------------------------------------- count

eActionGetCountMessagesInFolder::eActionGetCountMessagesInFolder(eTransport* transport,
                                                                 xEmail::eAuthorizer* authorizer,
                                                                 std::string folder_id,
                                                                 eCallback callback)
    : eAction(transport, authorizer), folder_id_(std::move(folder_id)), callback_(std::move(callback)) {
  eLogFunction log(__FILE__,
                   "xEmailMSGraph::eActionGetCountMessagesInFolder::eActionGetCountMessagesInFolder",
                   __LINE__);
}

eActionGetCountMessagesInFolder::~eActionGetCountMessagesInFolder() {
  eLogFunction log(__FILE__,
                   "xEmailMSGraph::eActionGetCountMessagesInFolder::~eActionGetCountMessagesInFolder",
                   __LINE__);
}

void eActionGetCountMessagesInFolder::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetCountMessagesInFolder::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetCount(GetId(), GetAccessToken(), folder_id_));
}

void eActionGetCountMessagesInFolder::OnGetCount(const eGUID& request_id, const std::string& /*folder_id*/,
                                                 uint32_t answer_count, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetCountMessagesInFolder::OnGetCount", __LINE__);
  result = static_cast<xEmail::eEmailsCountResult>(answer_result);
  if (result == xEmail::eEmailsCountResult::SUCCESS) count = answer_count;
  AfterAnswer(answer_result, false);
}

void eActionGetCountMessagesInFolder::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetCountMessagesInFolder::OnComplete", __LINE__);
  CallOnce(callback_, result == xEmail::eEmailsCountResult::SUCCESS ? count : 0u, result);
}

// ---------------------------------------------------------------- one message

bool eActionEmail::TakeAnswer(const eGUID& request_id, int32_t answer_result) {
  if (request_id != GetId()) return false;
  result = static_cast<xEmail::eEmailResult>(answer_result);
  AfterAnswer(answer_result, false);
  return result == xEmail::eEmailResult::SUCCESS;
}

eActionGetEmail::eActionGetEmail(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                 std::string message_id, eCallback callback)
    : eActionEmail(transport, authorizer, std::move(message_id)), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmail::eActionGetEmail", __LINE__);
}

eActionGetEmail::~eActionGetEmail() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmail::~eActionGetEmail", __LINE__);
}

void eActionGetEmail::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmail::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetEmail(GetId(), GetAccessToken(), message_id_));
}

void eActionGetEmail::OnGetEmail(const eGUID& request_id, const std::string& /*message_id*/,
                                 const xEmail::eEmailHeader& answer_header, const std::string& body,
                                 int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmail::OnGetEmail", __LINE__);
  if (TakeAnswer(request_id, answer_result)) {
    header = answer_header;
    content = body;
  }
}

void eActionGetEmail::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmail::OnComplete", __LINE__);
  CallOnce(callback_, header, content, result);
}

eActionGetEmailHeader::eActionGetEmailHeader(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                             std::string message_id, eCallback callback)
    : eActionEmail(transport, authorizer, std::move(message_id)), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailHeader::eActionGetEmailHeader", __LINE__);
}

eActionGetEmailHeader::~eActionGetEmailHeader() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailHeader::~eActionGetEmailHeader", __LINE__);
}

void eActionGetEmailHeader::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailHeader::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetEmailHeader(GetId(), GetAccessToken(), message_id_));
}

void eActionGetEmailHeader::OnGetEmailHeader(const eGUID& request_id, const std::string& /*message_id*/,
                                             const xEmail::eEmailHeader& answer_header,
                                             int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailHeader::OnGetEmailHeader", __LINE__);
  if (TakeAnswer(request_id, answer_result)) header = answer_header;
}

void eActionGetEmailHeader::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailHeader::OnComplete", __LINE__);
  CallOnce(callback_, header, result);
}

eActionGetEmailContent::eActionGetEmailContent(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                               std::string message_id, eCallback callback)
    : eActionEmail(transport, authorizer, std::move(message_id)), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailContent::eActionGetEmailContent", __LINE__);
}

eActionGetEmailContent::~eActionGetEmailContent() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailContent::~eActionGetEmailContent", __LINE__);
}

void eActionGetEmailContent::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailContent::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendGetEmailContent(GetId(), GetAccessToken(), message_id_));
}

void eActionGetEmailContent::OnGetEmailContent(const eGUID& request_id, const std::string& /*message_id*/,
                                               const std::string& body, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailContent::OnGetEmailContent", __LINE__);
  if (TakeAnswer(request_id, answer_result)) content = body;
}

void eActionGetEmailContent::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionGetEmailContent::OnComplete", __LINE__);
  CallOnce(callback_, content, result);
}

eActionEmailMarkAsReaded::eActionEmailMarkAsReaded(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                                   std::string message_id, eCallback callback)
    : eActionEmail(transport, authorizer, std::move(message_id)), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionEmailMarkAsReaded::eActionEmailMarkAsReaded", __LINE__);
}

eActionEmailMarkAsReaded::~eActionEmailMarkAsReaded() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionEmailMarkAsReaded::~eActionEmailMarkAsReaded", __LINE__);
}

void eActionEmailMarkAsReaded::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionEmailMarkAsReaded::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendMarkAsReaded(GetId(), GetAccessToken(), message_id_));
}

void eActionEmailMarkAsReaded::OnMarkEmailAsReaded(const eGUID& request_id,
                                                   const std::string& /*message_id*/,
                                                   int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionEmailMarkAsReaded::OnMarkEmailAsReaded", __LINE__);
  static_cast<void>(TakeAnswer(request_id, answer_result));
}

void eActionEmailMarkAsReaded::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionEmailMarkAsReaded::OnComplete", __LINE__);
  CallOnce(callback_, result);
}

// ---------------------------------------------------------------- send

eActionSendEmail::eActionSendEmail(eTransport* transport, xEmail::eAuthorizer* authorizer,
                                   const xEmail::eEmailMessage& message, eCallback callback)
    : eAction(transport, authorizer), message_(message), callback_(std::move(callback)) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSendEmail::eActionSendEmail", __LINE__);
}

eActionSendEmail::~eActionSendEmail() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSendEmail::~eActionSendEmail", __LINE__);
}

void eActionSendEmail::Processed() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSendEmail::Processed", __LINE__);
  eReferencedHolder<eSession> session = AdoptRef(GetSession());
  if (session) Sent(session->SendSendEmail(GetId(), GetAccessToken(), message_));
}

void eActionSendEmail::OnEmailSend(const eGUID& request_id, int32_t answer_result) {
  if (request_id != GetId()) return;
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSendEmail::OnEmailSend", __LINE__);
  result = static_cast<xEmail::eSendEmailResult>(answer_result);
  AfterAnswer(answer_result, false);
}

void eActionSendEmail::OnComplete() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eActionSendEmail::OnComplete", __LINE__);
  CallOnce(callback_, result);
}

}  // namespace xEmailMSGraph
