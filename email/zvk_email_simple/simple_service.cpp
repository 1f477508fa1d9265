#include "zvk_email_simple/internal/simple_service.h"

#include <curl/curl.h>

#include <utility>
#include <vector>

#include "zvk_email_base/email_settings.h"

namespace xEmailSimple {

namespace {

bool TimedOut(const eTransferResult& result) {
  return result.code == static_cast<int32_t>(CURLE_OPERATION_TIMEDOUT);
}

// The time-out value of the response's result when the transfer timed out.
template <class R>
R ResultOf(R result, const eTransferResult& transfer) {
  return TimedOut(transfer) ? R::FAIL_BY_TIMEOUT : result;
}

void Answer(xEmail::iRequestProcessor& control, std::shared_ptr<xEmail::eResponse> response) {
  // PushResponse wakes the owner's breaker when there is one.
  control.PushResponse(std::move(response));
}

const xEmail::eServiceRegistration s_registration(
    xEmail::SMTP_IMAP, [](const std::string& name, const xEmail::iServiceSettings* settings,
                          eThreadPool* pool, eThreadBreaker* owner_breaker) {
      return std::unique_ptr<xEmail::eService>(
          std::make_unique<eService>(name, settings, pool, owner_breaker));
    });

bool SameCredentials(const eAuthCredentials& a, const eAuthCredentials& b) {
  return a.server == b.server && a.port == b.port && a.login == b.login &&
         a.password == b.password && a.encryption == b.encryption && a.auth_auto == b.auth_auto &&
         a.try_pop3_auth == b.try_pop3_auth && a.is_anonymous_auth == b.is_anonymous_auth;
}

}  // namespace

xEmail::eAuthFailReason AuthFailReasonOf(eTransportInitResult result) {
  switch (result) {
    case FAIL_WRONG_HOST:
      return xEmail::AUTH_FAIL_BY_WRONG_HOST;
    case FAIL_CONNECT:
      return xEmail::AUTH_FAIL_BY_CONNECTION_ERROR;
    case FAIL_BY_SERVICE_LOGIN_DENIED:
      return xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED;
    default:
      return xEmail::AUTH_FAIL_BY_SERVICE;
  }
}

template <class T>
void eAuthorizer<T>::OnRequestAuthStart(
    const std::shared_ptr<xEmail::eRequestAuthStart>& request) {
  if (GetState() == xEmail::AUTH_STATE_AUTHORIZED) {
    // The same credentials are answered at once; other ones (the account's
    // settings were changed) are checked again, on the server they name.
    const auto* held = dynamic_cast<const eAuthCredentials*>(credentials.get());
    const auto* asked = dynamic_cast<const eAuthCredentials*>(request->credentials.get());
    if (held == nullptr || asked == nullptr || SameCredentials(*held, *asked)) {
      PushResponseAuthCompleted(credentials);
      return;
    }
    transport.Close();
    SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
  }
  const auto* given = dynamic_cast<const eAuthCredentials*>(request->credentials.get());
  if (given == nullptr) {
    credentials.reset();
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS);
    return;
  }
  credentials = given->Clone();
  SetState(xEmail::AUTH_STATE_AUTHORIZING);
  if (!transport.eTransport::Init(*given)) {
    SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS);
    return;
  }
  eTransferResult result;
  const eTransportInitResult checked = transport.Init(result);
  if (checked == SUCCESS) {
    // The state first: a handler woken by the answer finds the control ready.
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
    PushResponseAuthCompleted(credentials);
    return;
  }
  transport.Close();
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
  PushResponseAuthFailed(AuthFailReasonOf(checked));
}

template <class T>
void eAuthorizer<T>::OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>&) {
  if (GetState() != xEmail::AUTH_STATE_AUTHORIZED) {
    PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE);
    return;
  }
  transport.Close();
  SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED);
  PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_USER_CANCEL);
}

template <class T>
void eAuthorizer<T>::Done() {
  xEmail::eAuthorizer::Done();
  transport.Close();
}

template class eAuthorizer<eIMAPTransport>;
template class eAuthorizer<eSMTPTransport>;

// --- sender ---------------------------------------------------------------

eSender::eSender(std::shared_ptr<eSMTPAuthorizer> smtp_authorizer,
                 eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : xEmail::eSenderControl(smtp_authorizer, service_breaker, owner_breaker),
      smtp_(*smtp_authorizer) {}

eSender::~eSender() = default;

void eSender::OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) {
  xEmail::eSendEmailResult result = xEmail::eSendEmailResult::FAIL_UNAUTHORIZED;
  if (smtp_.GetState() == xEmail::AUTH_STATE_AUTHORIZED) {
    eTransferResult transfer;
    result = ResultOf(smtp_.transport.SendEmail(request->email, transfer), transfer);
  }
  Answer(*this, std::make_shared<xEmail::eResponseSendEmail>(request->requestId, result));
}

void eSender::ProcessRequests() {
  // Passes have begun: a handler that answers AUTH_COMPLETED at once, while
  // this pass still runs, finds the control ready.
  if (this->state.load() == 0) SetControlState(1);
  xEmail::eSenderControl::ProcessRequests();
  SetControlState(smtp_.GetState() == xEmail::AUTH_STATE_AUTHORIZED ? 2 : 1);
}

void eSender::Done() {
  xEmail::eSenderControl::Done();
  smtp_.Done();
}

// --- receiver -------------------------------------------------------------

eReceiver::eReceiver(std::shared_ptr<eIMAPAuthorizer> imap_authorizer,
                     eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : xEmail::eReceiverControl(imap_authorizer, service_breaker, owner_breaker),
      imap_(*imap_authorizer) {}

eReceiver::~eReceiver() = default;

bool eReceiver::Authorized() const {
  return imap_.GetState() == xEmail::AUTH_STATE_AUTHORIZED;
}

void eReceiver::OnRequestFoldersList(
    const std::shared_ptr<xEmail::eRequestFoldersList>& request) {
  xEmail::eFolders folders;
  auto result = xEmail::eFoldersListResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    result = ResultOf(imap_.transport.FoldersList(request->folder, folders, transfer), transfer);
  }
  Answer(*this, std::make_shared<xEmail::eResponseFoldersList>(request->requestId,
                                                               std::move(folders), result));
}

void eReceiver::OnRequestEmailsCount(
    const std::shared_ptr<xEmail::eRequestEmailsCount>& request) {
  uint32_t count = 0;
  auto result = xEmail::eEmailsCountResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    result = ResultOf(imap_.transport.EmailsCount(request->folder, count, transfer), transfer);
  }
  Answer(*this,
         std::make_shared<xEmail::eResponseEmailsCount>(request->requestId, count, result));
}

void eReceiver::OnRequestEmailsSearch(
    const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) {
  std::vector<xEmail::eEmailDesc> hits;
  auto result = xEmail::eEmailsSearchResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    const xEmail::eSearchFilter* filter =
        request->searchFilter.IsSet() ? &request->searchFilter : nullptr;
    result = ResultOf(imap_.transport.EmailsSearch(request->folder, request->searchRange, filter,
                                                   hits, transfer),
                      transfer);
  }
  Answer(*this, std::make_shared<xEmail::eResponseEmailsSearch>(request->requestId,
                                                                std::move(hits), result));
}

void eReceiver::OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) {
  xEmail::eEmailHeader header;
  std::string content;
  auto result = xEmail::eEmailResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    result = ResultOf(
        imap_.transport.Email(request->folder, request->emailId, header, content, transfer),
        transfer);
  }
  Answer(*this, std::make_shared<xEmail::eResponseEmail>(request->requestId, std::move(header),
                                                         std::move(content), result));
}

void eReceiver::OnRequestEmailHeader(
    const std::shared_ptr<xEmail::eRequestEmailHeader>& request) {
  xEmail::eEmailHeader header;
  auto result = xEmail::eEmailResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    result = ResultOf(
        imap_.transport.EmailHeader(request->folder, request->emailId, header, transfer),
        transfer);
  }
  Answer(*this, std::make_shared<xEmail::eResponseEmailHeader>(request->requestId,
                                                               std::move(header), result));
}

void eReceiver::OnRequestEmailContent(
    const std::shared_ptr<xEmail::eRequestEmailContent>& request) {
  std::string content;
  auto result = xEmail::eEmailResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    result = ResultOf(
        imap_.transport.EmailContent(request->folder, request->emailId, content, transfer),
        transfer);
  }
  Answer(*this, std::make_shared<xEmail::eResponseEmailContent>(request->requestId,
                                                                std::move(content), result));
}

void eReceiver::OnRequestEmailMarkAsRead(
    const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) {
  auto result = xEmail::eEmailResult::FAIL_UNAUTHORIZED;
  if (Authorized()) {
    eTransferResult transfer;
    result = ResultOf(
        imap_.transport.EmailMarkAsRead(request->folder, request->emailId, transfer), transfer);
  }
  Answer(*this,
         std::make_shared<xEmail::eResponseEmailMarkAsReaded>(request->requestId, result));
}

void eReceiver::ProcessRequests() {
  // Passes have begun: a handler that answers AUTH_COMPLETED at once, while
  // this pass still runs, finds the control ready.
  if (this->state.load() == 0) SetControlState(1);
  xEmail::eReceiverControl::ProcessRequests();
  SetControlState(Authorized() ? 2 : 1);
}

void eReceiver::Done() {
  xEmail::eReceiverControl::Done();
  imap_.Done();
}

// --- service --------------------------------------------------------------

eService::eService(const std::string& name, const xEmail::iServiceSettings*, eThreadPool* pool,
                   eThreadBreaker* owner_breaker)
    : xEmail::eService(name, pool, owner_breaker) {
  contacts = std::make_unique<xEmail::eContactsControl>(nullptr, &GetBreaker(), owner_breaker);
  auto smtp = std::make_shared<eSMTPAuthorizer>(&GetBreaker(), owner_breaker);
  sender = std::make_unique<eSender>(smtp, &GetBreaker(), owner_breaker);
  auto imap = std::make_shared<eIMAPAuthorizer>(&GetBreaker(), owner_breaker);
  receiver = std::make_unique<eReceiver>(imap, &GetBreaker(), owner_breaker);
}

eService::~eService() {
  // The thread ends before the transports that it uses go.
  Stop();
}

}  // namespace xEmailSimple
