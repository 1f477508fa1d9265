// Gmail actions: the shared state machine, the sign-in and mail actions,
// and the HTTP control that steps them.
#include "zvk_email_gsuite/internal/gsuite_actions.h"

#include <utility>

#include "zvk_email_base/email_responses.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_base/timer.h"

namespace xEmailGSuite {

namespace {

std::string BaseUrl(const std::string& host) { return "https://" + host; }

}  // namespace

// ---------------------------------------------------------------- base

eActionBase::eActionBase(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                         int32_t request_id)
    : request_id_(request_id),
      manager_(manager),
      processor_(MakeReferenced<eTransportProcessor>(this)),
      authorizer_(authorizer) {}

eActionBase::~eActionBase() {
  processor_->Detach();
  // An action dropped without Finish does not leave its connection behind.
  if (transport_) {
    transport_->GetProcessors().Remove(processor_.get());
    if (manager_ != nullptr) static_cast<void>(manager_->RemoveClient(transport_->GetId()));
  }
}

void eActionBase::Connect(const std::string& host) {
  if (manager_ == nullptr) return;
  transport_ = AdoptRef(manager_->CreateTransport(BaseUrl(host)));
}

void eActionBase::Start() {
  if (transport_) transport_->GetProcessors().Add(processor_.get());
  const int64_t wait = std::max(0, xEmail::g_gsuite_action_wait_time.Value());
  deadline_ = GetPerformanceCounter() + wait * GetPerformanceFrequency();
  state_.store(READY_TO_SEND);
}

void eActionBase::Update() {
  const int state = state_.load();
  if (state == DONE || state == TIMED_OUT) return;
  if (GetPerformanceCounter() >= deadline_) {
    state_.store(TIMED_OUT);
    return;
  }
  if (state == TOKENS_REFUSED) {
    ReportUnauthorized();
    state_.store(DONE);
    return;
  }
  if (state != READY_TO_SEND && state != WAIT_CONNECTION) return;
  eReferencedHolder<eSession> session = AdoptRef(processor_->GetSession());
  if (transport_ && transport_->IsConnected() && session) {
    SendRequest();
  } else {
    state_.store(WAIT_CONNECTION);
  }
}

void eActionBase::Sent(bool sent) {
  // A refused send (the connection went down under it) waits for the next
  // connection; one that went out waits for its answer.
  in_flight_ = sent;
  state_.store(sent ? WAIT_ANSWER : WAIT_CONNECTION);
}

void eActionBase::Finish() {
  if (in_handlers_.exchange(false) && authorizer_ != nullptr) {
    std::shared_ptr<xEmail::iAuthHandler> self =
        std::static_pointer_cast<eActionBase>(shared_from_this());
    static_cast<void>(authorizer_->RemoveHandler(self));  // not listed: nothing to undo
  }
  if (!transport_) return;
  transport_->GetProcessors().Remove(processor_.get());
  if (manager_ != nullptr) static_cast<void>(manager_->RemoveClient(transport_->GetId()));
  transport_.reset();
}

void eActionBase::RequestTokensRefresh() {
  if (authorizer_ == nullptr) {
    ReportUnauthorized();
    state_.store(DONE);
    return;
  }
  refreshed_ = true;
  state_.store(WAIT_TOKENS);
  if (!in_handlers_.exchange(true)) {
    authorizer_->AddHandler(std::static_pointer_cast<eActionBase>(shared_from_this()));
  }
  authorizer_->RefreshTokens();
  // No refresh runs (the account is not signed in, e.g. the sign-in was
  // cancelled or started again meanwhile): nothing will bring tokens.
  if (authorizer_->GetState() != xEmail::AUTH_STATE_REFRESHING_TOKENS) {
    int expected = WAIT_TOKENS;
    state_.compare_exchange_strong(expected, TOKENS_REFUSED);
  }
}

bool eActionBase::HandleUnauthorized(int32_t result) {
  if (result != -1) return false;
  in_flight_ = false;
  if (refreshed_) {
    // The fresh tokens were refused too.
    ReportUnauthorized();
    state_.store(DONE);
    return true;
  }
  const std::string sent = sent_token_;
  if (authorizer_ != nullptr && !sent.empty() && AccessToken() != sent) {
    // Tokens newer than the request's came meanwhile: sent again with them.
    refreshed_ = true;
    state_.store(READY_TO_SEND);
    return true;
  }
  RequestTokensRefresh();
  return true;
}

void eActionBase::Complete(const std::function<void()>& report) {
  in_flight_ = false;
  state_.store(DONE);
  report();
}

void eActionBase::OnConnected() {
  int expected = WAIT_CONNECTION;
  state_.compare_exchange_strong(expected, READY_TO_SEND);
}

void eActionBase::OnDisconnected() {
  if (state_.load() != WAIT_ANSWER || !in_flight_) return;
  in_flight_ = false;
  if (!ResendsAfterDrop() || resent_after_drop_) {
    ReportConnectFailure();
    state_.store(DONE);
    return;
  }
  resent_after_drop_ = true;
  state_.store(WAIT_CONNECTION);
}

void eActionBase::OnAuthCompleted(const xEmail::iAuthCredentials& /*credentials*/) {
  int expected = WAIT_TOKENS;
  state_.compare_exchange_strong(expected, READY_TO_SEND);
}

void eActionBase::OnAuthFailed(xEmail::eAuthFailReason /*reason*/) {
  int expected = WAIT_TOKENS;
  state_.compare_exchange_strong(expected, TOKENS_REFUSED);
}

eSession* eActionBase::TakeSession() const { return processor_->GetSession(); }

std::string eActionBase::AccessToken() {
  sent_token_.clear();
  if (authorizer_ == nullptr) return {};
  std::shared_ptr<xEmail::iAuthCredentials> credentials = authorizer_->credentials;
  auto* oauth2 = dynamic_cast<const xEmail::eOAuth2Credentials*>(credentials.get());
  if (oauth2 != nullptr) sent_token_ = oauth2->access_token;
  return sent_token_;
}

eAction::eAction(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                 xEmail::iRequestProcessor* control)
    : eActionBase(manager, authorizer, request_id), control_(control) {}

void eAction::Respond(std::shared_ptr<xEmail::eResponse> response) {
  if (control_ != nullptr) control_->PushResponse(std::move(response));
}

// ---------------------------------------------------------------- sign-in

eActionAuth::eActionAuth(eTransportManager* manager, xEmail::eAuthorizer* authorizer, int32_t request_id,
                         std::string client_id, std::string client_secret, std::string redirect_uri,
                         std::string grant_token, bool authorization_code, eTokensCallback callback,
                         std::string code_verifier)
    : eActionBase(manager, authorizer, request_id),
      client_id_(std::move(client_id)),
      client_secret_(std::move(client_secret)),
      redirect_uri_(std::move(redirect_uri)),
      grant_token_(std::move(grant_token)),
      authorization_code_(authorization_code),
      code_verifier_(std::move(code_verifier)),
      callback_(std::move(callback)) {
  Connect(g_oauth2Host.Value());
}

void eActionAuth::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendAuth(request_id_, grant_token_, authorization_code_, client_id_,
                                    client_secret_, redirect_uri_, code_verifier_));
}

void eActionAuth::Call(const xEmail::eOAuth2Credentials& credentials, xEmail::eTokensResult result) {
  if (callback_) callback_(credentials, result);
}

void eActionAuth::OnAuth(int32_t request_id, const xEmail::eOAuth2Credentials& credentials,
                         int32_t result) {
  if (request_id != request_id_ || IsFinished()) return;
  Complete([&] { Call(credentials, static_cast<xEmail::eTokensResult>(result)); });
}

void eActionAuth::OnTimeout() { Call(xEmail::eOAuth2Credentials(), xEmail::eTokensResult::FAIL_BY_TIMEOUT); }

void eActionAuth::ReportConnectFailure() {
  Call(xEmail::eOAuth2Credentials(), xEmail::eTokensResult::FAIL_CONNECT);
}

eActionGetTokenInfo::eActionGetTokenInfo(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                         int32_t request_id,
                                         std::shared_ptr<const xEmail::eOAuth2Credentials> credentials,
                                         eTokensInfoCallback callback)
    : eActionBase(manager, authorizer, request_id),
      credentials_(std::move(credentials)),
      callback_(std::move(callback)) {
  Connect(g_oauth2Host.Value());
}

void eActionGetTokenInfo::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  const std::string token = credentials_ ? credentials_->access_token : std::string();
  Sent(session && session->SendGetTokenInfo(request_id_, token));
}

void eActionGetTokenInfo::Call(const std::string& scope, const std::string& email,
                               xEmail::eTokensInfoResult result) {
  if (callback_) callback_(scope, email, result);
}

void eActionGetTokenInfo::OnGetTokenInfo(int32_t request_id, const std::string& scope,
                                         const std::string& email, int32_t result) {
  if (request_id != request_id_ || IsFinished()) return;
  Complete([&] { Call(scope, email, static_cast<xEmail::eTokensInfoResult>(result)); });
}

void eActionGetTokenInfo::OnTimeout() { Call({}, {}, xEmail::eTokensInfoResult::FAIL_BY_TIMEOUT); }

void eActionGetTokenInfo::ReportConnectFailure() { Call({}, {}, xEmail::eTokensInfoResult::FAIL_CONNECT); }

// ---------------------------------------------------------------- mail

// The pattern of every mail answer: another id is ignored, -1 asks for a
// refresh, anything else is the outcome.
#define ZVK_GSUITE_ANSWER(report)                                   \
  do {                                                              \
    if (request_id != request_id_ || IsFinished()) return;          \
    if (HandleUnauthorized(result)) return;                         \
    Complete([&] { report; });                                      \
  } while (false)

eActionSendEmail::eActionSendEmail(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                   int32_t request_id, xEmail::iRequestProcessor* control,
                                   const xEmail::eEmailMessage& message)
    : eAction(manager, authorizer, request_id, control), message_(message) {
  Connect(g_apiHost.Value());
}

void eActionSendEmail::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendSendEmail(request_id_, AccessToken(), message_));
}

void eActionSendEmail::OnSendEmail(int32_t request_id, int32_t result) {
  ZVK_GSUITE_ANSWER(Report(static_cast<xEmail::eSendEmailResult>(result)));
}

void eActionSendEmail::Report(xEmail::eSendEmailResult result) {
  Respond(std::make_shared<xEmail::eResponseSendEmail>(request_id_, result));
}
void eActionSendEmail::OnTimeout() { Report(xEmail::eSendEmailResult::FAIL_BY_TIMEOUT); }
void eActionSendEmail::ReportConnectFailure() { Report(xEmail::eSendEmailResult::FAIL_CONNECT); }
void eActionSendEmail::ReportUnauthorized() { Report(xEmail::eSendEmailResult::FAIL_UNAUTHORIZED); }

eActionGetFolders::eActionGetFolders(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                     int32_t request_id, xEmail::iRequestProcessor* control)
    : eAction(manager, authorizer, request_id, control) {
  Connect(g_apiHost.Value());
}

void eActionGetFolders::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendGetFolders(request_id_, AccessToken()));
}

void eActionGetFolders::OnGetFolders(int32_t request_id, const xEmail::eFolders& folders, int32_t result) {
  ZVK_GSUITE_ANSWER(Report(folders, static_cast<xEmail::eFoldersListResult>(result)));
}

void eActionGetFolders::Report(xEmail::eFolders folders, xEmail::eFoldersListResult result) {
  Respond(std::make_shared<xEmail::eResponseFoldersList>(request_id_, std::move(folders), result));
}
void eActionGetFolders::OnTimeout() { Report({}, xEmail::eFoldersListResult::FAIL_BY_TIMEOUT); }
void eActionGetFolders::ReportConnectFailure() { Report({}, xEmail::eFoldersListResult::FAIL_CONNECT); }
void eActionGetFolders::ReportUnauthorized() { Report({}, xEmail::eFoldersListResult::FAIL_UNAUTHORIZED); }

eActionGetCount::eActionGetCount(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                 int32_t request_id, xEmail::iRequestProcessor* control, std::string folder)
    : eAction(manager, authorizer, request_id, control), folder_(std::move(folder)) {
  Connect(g_apiHost.Value());
}

void eActionGetCount::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendGetCount(request_id_, AccessToken(), folder_));
}

void eActionGetCount::OnGetCount(int32_t request_id, uint32_t count, int32_t result) {
  ZVK_GSUITE_ANSWER(Report(count, static_cast<xEmail::eEmailsCountResult>(result)));
}

void eActionGetCount::Report(uint32_t count, xEmail::eEmailsCountResult result) {
  Respond(std::make_shared<xEmail::eResponseEmailsCount>(request_id_, count, result));
}
void eActionGetCount::OnTimeout() { Report(UINT32_MAX, xEmail::eEmailsCountResult::FAIL_BY_TIMEOUT); }
void eActionGetCount::ReportConnectFailure() { Report(UINT32_MAX, xEmail::eEmailsCountResult::FAIL_CONNECT); }
void eActionGetCount::ReportUnauthorized() {
  Report(UINT32_MAX, xEmail::eEmailsCountResult::FAIL_UNAUTHORIZED);
}

eActionSearch::eActionSearch(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                             int32_t request_id, xEmail::iRequestProcessor* control, std::string folder,
                             const xEmail::eSearchRange& range, const xEmail::eSearchFilter& filter)
    : eAction(manager, authorizer, request_id, control),
      skipCount(range.from_index < 0 ? 0 : static_cast<uint64_t>(range.from_index)),
      folder_(std::move(folder)),
      range_(range),
      filter_(filter) {
  Connect(g_apiHost.Value());
}

void eActionSearch::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendSearch(request_id_, AccessToken(), folder_, range_, filter_, pageToken));
}

void eActionSearch::OnSearch(int32_t request_id, const std::vector<xEmail::eEmailDesc>& descs,
                             const std::string& next_page_token, int32_t result) {
  if (request_id != request_id_ || IsFinished()) return;
  if (HandleUnauthorized(result)) return;
  if (result != 0) {
    // A failed page ends the search with its result (asking for it again
    // at once would only repeat the failure until the deadline).
    Complete([&] { Report({}, static_cast<xEmail::eEmailsSearchResult>(result)); });
    return;
  }
  const uint64_t max = range_.max_count;
  const uint64_t n = descs.size();
  if (skipCount >= n) {
    skipCount -= n;
  } else {
    for (uint64_t i = skipCount; i < n && (max == 0 || found.size() < max); ++i) found.push_back(descs[i]);
    skipCount = 0;
  }
  // The next page within the same deadline, unless its token names a page
  // asked for before or the page bound is reached: then what was gathered
  // is the answer, as a partial one (the trail logs why).
  const bool wanted = max == 0 || found.size() < max;
  const xEmail::ePageTrail::eStep step = wanted ? trail_.Follow(next_page_token) : xEmail::ePageTrail::LAST;
  if (step == xEmail::ePageTrail::FOLLOW) {
    pageToken = next_page_token;
    SendRequest();
    return;
  }
  const auto ending = xEmail::ePageTrail::IsPartial(step) ? xEmail::eEmailsSearchResult::FAIL_BY_SERVICE
                                                          : xEmail::eEmailsSearchResult::SUCCESS;
  Complete([&] { Report(std::move(found), ending); });
}

void eActionSearch::Report(std::vector<xEmail::eEmailDesc> descs, xEmail::eEmailsSearchResult result) {
  Respond(std::make_shared<xEmail::eResponseEmailsSearch>(request_id_, std::move(descs), result));
}
void eActionSearch::OnTimeout() { Report({}, xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT); }
void eActionSearch::ReportConnectFailure() { Report({}, xEmail::eEmailsSearchResult::FAIL_CONNECT); }
void eActionSearch::ReportUnauthorized() { Report({}, xEmail::eEmailsSearchResult::FAIL_UNAUTHORIZED); }

eActionGetEmail::eActionGetEmail(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                 int32_t request_id, xEmail::iRequestProcessor* control,
                                 std::string message_id)
    : eAction(manager, authorizer, request_id, control), message_id_(std::move(message_id)) {
  Connect(g_apiHost.Value());
}

void eActionGetEmail::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendGetEmail(request_id_, AccessToken(), message_id_));
}

void eActionGetEmail::OnGetEmail(int32_t request_id, const std::string& /*message_id*/,
                                 const xEmail::eEmailHeader& header, const std::string& content,
                                 int32_t result) {
  ZVK_GSUITE_ANSWER(Report(header, content, static_cast<xEmail::eEmailResult>(result)));
}

void eActionGetEmail::Report(xEmail::eEmailHeader header, std::string content, xEmail::eEmailResult result) {
  Respond(std::make_shared<xEmail::eResponseEmail>(request_id_, std::move(header), std::move(content), result));
}
void eActionGetEmail::OnTimeout() { Report({}, {}, xEmail::eEmailResult::FAIL_BY_TIMEOUT); }
void eActionGetEmail::ReportConnectFailure() { Report({}, {}, xEmail::eEmailResult::FAIL_CONNECT); }
void eActionGetEmail::ReportUnauthorized() { Report({}, {}, xEmail::eEmailResult::FAIL_UNAUTHORIZED); }

eActionGetEmailHeader::eActionGetEmailHeader(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                             int32_t request_id, xEmail::iRequestProcessor* control,
                                             std::string message_id)
    : eAction(manager, authorizer, request_id, control), message_id_(std::move(message_id)) {
  Connect(g_apiHost.Value());
}

void eActionGetEmailHeader::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendGetEmailHeader(request_id_, AccessToken(), message_id_));
}

void eActionGetEmailHeader::OnGetEmailHeader(int32_t request_id, const std::string& /*message_id*/,
                                             const xEmail::eEmailHeader& header, int32_t result) {
  ZVK_GSUITE_ANSWER(Report(header, static_cast<xEmail::eEmailResult>(result)));
}

void eActionGetEmailHeader::Report(xEmail::eEmailHeader header, xEmail::eEmailResult result) {
  Respond(std::make_shared<xEmail::eResponseEmailHeader>(request_id_, std::move(header), result));
}
void eActionGetEmailHeader::OnTimeout() { Report({}, xEmail::eEmailResult::FAIL_BY_TIMEOUT); }
void eActionGetEmailHeader::ReportConnectFailure() { Report({}, xEmail::eEmailResult::FAIL_CONNECT); }
void eActionGetEmailHeader::ReportUnauthorized() { Report({}, xEmail::eEmailResult::FAIL_UNAUTHORIZED); }

eActionGetEmailContent::eActionGetEmailContent(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                               int32_t request_id, xEmail::iRequestProcessor* control,
                                               std::string message_id)
    : eAction(manager, authorizer, request_id, control), message_id_(std::move(message_id)) {
  Connect(g_apiHost.Value());
}

void eActionGetEmailContent::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendGetEmailContent(request_id_, AccessToken(), message_id_));
}

void eActionGetEmailContent::OnGetEmailContent(int32_t request_id, const std::string& /*message_id*/,
                                               const std::string& content, int32_t result) {
  ZVK_GSUITE_ANSWER(Report(content, static_cast<xEmail::eEmailResult>(result)));
}

void eActionGetEmailContent::Report(std::string content, xEmail::eEmailResult result) {
  Respond(std::make_shared<xEmail::eResponseEmailContent>(request_id_, std::move(content), result));
}
void eActionGetEmailContent::OnTimeout() { Report({}, xEmail::eEmailResult::FAIL_BY_TIMEOUT); }
void eActionGetEmailContent::ReportConnectFailure() { Report({}, xEmail::eEmailResult::FAIL_CONNECT); }
void eActionGetEmailContent::ReportUnauthorized() { Report({}, xEmail::eEmailResult::FAIL_UNAUTHORIZED); }

eActionEmailMarkAsReaded::eActionEmailMarkAsReaded(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                                   int32_t request_id, xEmail::iRequestProcessor* control,
                                                   std::string message_id)
    : eAction(manager, authorizer, request_id, control), message_id_(std::move(message_id)) {
  Connect(g_apiHost.Value());
}

void eActionEmailMarkAsReaded::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendMarkAsReaded(request_id_, AccessToken(), message_id_));
}

void eActionEmailMarkAsReaded::OnMarkAsReaded(int32_t request_id, const std::string& /*message_id*/,
                                              int32_t result) {
  ZVK_GSUITE_ANSWER(Report(static_cast<xEmail::eEmailResult>(result)));
}

void eActionEmailMarkAsReaded::Report(xEmail::eEmailResult result) {
  Respond(std::make_shared<xEmail::eResponseEmailMarkAsReaded>(request_id_, result));
}
void eActionEmailMarkAsReaded::OnTimeout() { Report(xEmail::eEmailResult::FAIL_BY_TIMEOUT); }
void eActionEmailMarkAsReaded::ReportConnectFailure() { Report(xEmail::eEmailResult::FAIL_CONNECT); }
void eActionEmailMarkAsReaded::ReportUnauthorized() { Report(xEmail::eEmailResult::FAIL_UNAUTHORIZED); }

eActionGetContactsList::eActionGetContactsList(eTransportManager* manager, xEmail::eAuthorizer* authorizer,
                                               int32_t request_id, xEmail::iRequestProcessor* control)
    : eAction(manager, authorizer, request_id, control) {
  Connect(g_peopleHost.Value());
}

void eActionGetContactsList::SendRequest() {
  eReferencedHolder<eSession> session = AdoptRef(TakeSession());
  Sent(session && session->SendGetContactsList(request_id_, AccessToken(), page_token_));
}

void eActionGetContactsList::OnGetContactsList(int32_t request_id, const std::vector<xEmail::eContact>& contacts,
                                               const std::string& next_page_token, int32_t result) {
  if (request_id != request_id_ || IsFinished()) return;
  if (HandleUnauthorized(result)) return;
  if (result != 0) {
    Complete([&] { Report({}, static_cast<xEmail::eContactsListResult>(result)); });
    return;
  }
  found_.insert(found_.end(), contacts.begin(), contacts.end());
  // The next page within the same deadline; a token seen before in this
  // listing would never end, and the page bound ends it too, as a partial
  // list.
  const xEmail::ePageTrail::eStep step = trail_.Follow(next_page_token);
  if (step == xEmail::ePageTrail::FOLLOW) {
    page_token_ = next_page_token;
    SendRequest();
    return;
  }
  const auto ending = xEmail::ePageTrail::IsPartial(step) ? xEmail::eContactsListResult::FAIL_BY_SERVICE
                                                          : xEmail::eContactsListResult::SUCCESS;
  Complete([&] { Report(std::move(found_), ending); });
}

void eActionGetContactsList::Report(std::vector<xEmail::eContact> contacts, xEmail::eContactsListResult result) {
  Respond(std::make_shared<xEmail::eResponseContactsList>(request_id_, std::move(contacts), result));
}
void eActionGetContactsList::OnTimeout() { Report({}, xEmail::eContactsListResult::FAIL_BY_TIMEOUT); }
void eActionGetContactsList::ReportConnectFailure() { Report({}, xEmail::eContactsListResult::FAIL_CONNECT); }
void eActionGetContactsList::ReportUnauthorized() { Report({}, xEmail::eContactsListResult::FAIL_UNAUTHORIZED); }

#undef ZVK_GSUITE_ANSWER

// ---------------------------------------------------------------- control

eHTTPControl::~eHTTPControl() = default;

void eHTTPControl::Done() {
  for (const std::shared_ptr<eActionBase>& action : actions_) {
    if (action) action->Finish();
  }
}

void eHTTPControl::ProcessRequests() {
  bool emptied = false;
  // By index: an outcome may make the owner add actions during the pass.
  for (size_t i = 0; i < actions_.size(); ++i) {
    std::shared_ptr<eActionBase> action = actions_[i];
    if (!action) continue;
    if (!action->IsFinished()) {
      action->Update();
      if (action->GetState() == eActionBase::TIMED_OUT) action->OnTimeout();
    }
    if (action->IsFinished()) {
      action->Finish();
      actions_[i].reset();
      emptied = true;
    }
  }
  if (!emptied) return;
  eActions kept;
  for (std::shared_ptr<eActionBase>& action : actions_) {
    if (action) kept.push_back(std::move(action));
  }
  actions_.swap(kept);
}

}  // namespace xEmailGSuite
