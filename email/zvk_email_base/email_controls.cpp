#include "zvk_email_base/email_controls.h"

#include "zvk_email_base/email_model.h"
#include "zvk_email_base/email_settings.h"

namespace xEmail {

namespace {

template <class R>
std::shared_ptr<R> As(const std::shared_ptr<eRequest>& request) {
  return std::static_pointer_cast<R>(request);
}

template <class R>
const R& As(const std::shared_ptr<eResponse>& response) {
  return static_cast<const R&>(*response);
}

void LogDropped(const char* control, const std::string& text) {
  LogEmail(3, std::string("[") + control + "] ignored: " + text);
}

// Folder names and message ids go into protocol lines (IMAP commands, HTTP
// request lines): a control character there is refused here, where the
// caller gives it, before any service sees it.
bool Refused(const char* request, const std::string& folder, const std::string& email_id = {}) {
  if (!HasControlCharacter(folder) && !HasControlCharacter(email_id)) return false;
  LogEmail(1, std::string("[eReceiverControl] ") + request +
                  " refused: the folder or message id holds a control character");
  return true;
}

}  // namespace

// ---- receiver --------------------------------------------------------------

eReceiverControl::~eReceiverControl() = default;

int eReceiverControl::RequestFoldersList(const std::string& folder) {
  if (!IsReady() || Refused("RequestFoldersList", folder)) return -1;
  return Queue<eRequestFoldersList>(folder);
}

int eReceiverControl::RequestEmailsCount(const std::string& folder) {
  if (!IsReady() || folder.empty() || Refused("RequestEmailsCount", folder)) return -1;
  return Queue<eRequestEmailsCount>(folder);
}

int eReceiverControl::RequestEmailsSearch(const std::string& folder, const eSearchRange& range,
                                          const eSearchFilter& filter) {
  if (!IsReady() || folder.empty() || !range.IsValid() || Refused("RequestEmailsSearch", folder)) {
    return -1;
  }
  return Queue<eRequestEmailsSearch>(folder, range, filter);
}

int eReceiverControl::RequestEmail(const std::string& folder, const std::string& email_id) {
  if (!IsReady() || email_id.empty() || Refused("RequestEmail", folder, email_id)) return -1;
  return Queue<eRequestEmail>(folder, email_id);
}

int eReceiverControl::RequestEmailHeader(const std::string& folder, const std::string& email_id) {
  if (!IsReady() || email_id.empty() || Refused("RequestEmailHeader", folder, email_id)) return -1;
  return Queue<eRequestEmailHeader>(folder, email_id);
}

int eReceiverControl::RequestEmailContent(const std::string& folder,
                                          const std::string& email_id) {
  if (!IsReady() || email_id.empty() || Refused("RequestEmailContent", folder, email_id)) return -1;
  return Queue<eRequestEmailContent>(folder, email_id);
}

int eReceiverControl::RequestEmailMarkAsRead(const std::string& folder,
                                             const std::string& email_id) {
  if (!IsReady() || email_id.empty() || Refused("RequestEmailMarkAsRead", folder, email_id)) return -1;
  return Queue<eRequestEmailMarkAsRead>(folder, email_id);
}

void eReceiverControl::OnRequestFoldersList(const std::shared_ptr<eRequestFoldersList>&) {}
void eReceiverControl::OnRequestEmailsCount(const std::shared_ptr<eRequestEmailsCount>&) {}
void eReceiverControl::OnRequestEmailsSearch(const std::shared_ptr<eRequestEmailsSearch>&) {}
void eReceiverControl::OnRequestEmail(const std::shared_ptr<eRequestEmail>&) {}
void eReceiverControl::OnRequestEmailHeader(const std::shared_ptr<eRequestEmailHeader>&) {}
void eReceiverControl::OnRequestEmailContent(const std::shared_ptr<eRequestEmailContent>&) {}
void eReceiverControl::OnRequestEmailMarkAsRead(
    const std::shared_ptr<eRequestEmailMarkAsRead>&) {}

void eReceiverControl::ProcessRequest(const std::shared_ptr<eRequest>& request) {
  switch (request->GetType()) {
    case eRequestType::FOLDERS_LIST:
      OnRequestFoldersList(As<eRequestFoldersList>(request));
      break;
    case eRequestType::EMAILS_COUNT:
      OnRequestEmailsCount(As<eRequestEmailsCount>(request));
      break;
    case eRequestType::EMAILS_SEARCH:
      OnRequestEmailsSearch(As<eRequestEmailsSearch>(request));
      break;
    case eRequestType::EMAIL:
      OnRequestEmail(As<eRequestEmail>(request));
      break;
    case eRequestType::EMAIL_HEADER:
      OnRequestEmailHeader(As<eRequestEmailHeader>(request));
      break;
    case eRequestType::EMAIL_CONTENT:
      OnRequestEmailContent(As<eRequestEmailContent>(request));
      break;
    case eRequestType::EMAIL_MARK_AS_READ:
      OnRequestEmailMarkAsRead(As<eRequestEmailMarkAsRead>(request));
      break;
    default:
      LogDropped("eReceiverControl", request->ToString());
      break;
  }
}

void eReceiverControl::ProcessResponse(const std::shared_ptr<eResponse>& response) {
  switch (response->GetType()) {
    case eResponseType::FOLDERS_LIST:
      OnResponseFoldersList(As<eResponseFoldersList>(response));
      break;
    case eResponseType::EMAILS_COUNT:
      OnResponseEmailsCount(As<eResponseEmailsCount>(response));
      break;
    case eResponseType::EMAILS_SEARCH:
      OnResponseEmailsSearch(As<eResponseEmailsSearch>(response));
      break;
    case eResponseType::EMAIL:
      OnResponseEmail(As<eResponseEmail>(response));
      break;
    case eResponseType::EMAIL_HEADER:
      OnResponseEmailHeader(As<eResponseEmailHeader>(response));
      break;
    case eResponseType::EMAIL_CONTENT:
      OnResponseEmailContent(As<eResponseEmailContent>(response));
      break;
    case eResponseType::EMAIL_MARK_AS_READ:
      OnResponseEmailMarkAsRead(As<eResponseEmailMarkAsReaded>(response));
      break;
    default:
      LogDropped("eReceiverControl", response->ToString());
      break;
  }
}

void eReceiverControl::OnResponseFoldersList(const eResponseFoldersList& r) {
  handlers.CallAll([&](iReceiverHandler& h) { h.OnFoldersList(r.requestId, r.folders, r.result); });
}
void eReceiverControl::OnResponseEmailsCount(const eResponseEmailsCount& r) {
  handlers.CallAll([&](iReceiverHandler& h) { h.OnEmailsCount(r.requestId, r.count, r.result); });
}
void eReceiverControl::OnResponseEmailsSearch(const eResponseEmailsSearch& r) {
  handlers.CallAll(
      [&](iReceiverHandler& h) { h.OnEmailsSearch(r.requestId, r.emailDescs, r.result); });
}
void eReceiverControl::OnResponseEmail(const eResponseEmail& r) {
  handlers.CallAll(
      [&](iReceiverHandler& h) { h.OnEmail(r.requestId, r.header, r.content, r.result); });
}
void eReceiverControl::OnResponseEmailHeader(const eResponseEmailHeader& r) {
  handlers.CallAll([&](iReceiverHandler& h) { h.OnEmailHeader(r.requestId, r.header, r.result); });
}
void eReceiverControl::OnResponseEmailContent(const eResponseEmailContent& r) {
  handlers.CallAll(
      [&](iReceiverHandler& h) { h.OnEmailContent(r.requestId, r.content, r.result); });
}
void eReceiverControl::OnResponseEmailMarkAsRead(const eResponseEmailMarkAsReaded& r) {
  handlers.CallAll([&](iReceiverHandler& h) { h.OnEmailMarkAsRead(r.requestId, r.result); });
}

// ---- sender ----------------------------------------------------------------

eSenderControl::~eSenderControl() = default;

int eSenderControl::RequestSendEmail(const eEmailMessage& message) {
  if (!IsReady() || !message.IsValid()) return -1;
  return Queue<eRequestSendEmail>(message);
}

void eSenderControl::OnRequestSendEmail(const std::shared_ptr<eRequestSendEmail>&) {}

void eSenderControl::ProcessRequest(const std::shared_ptr<eRequest>& request) {
  if (request->GetType() == eRequestType::SEND_EMAIL) {
    OnRequestSendEmail(As<eRequestSendEmail>(request));
  } else {
    LogDropped("eSenderControl", request->ToString());
  }
}

void eSenderControl::ProcessResponse(const std::shared_ptr<eResponse>& response) {
  if (response->GetType() == eResponseType::SEND_EMAIL) {
    OnResponseSendEmail(As<eResponseSendEmail>(response));
  } else {
    LogDropped("eSenderControl", response->ToString());
  }
}

void eSenderControl::OnResponseSendEmail(const eResponseSendEmail& r) {
  handlers.CallAll([&](iSenderHandler& h) { h.OnSendEmail(r.requestId, r.result); });
}

// ---- contacts --------------------------------------------------------------

eContactsControl::~eContactsControl() = default;

int eContactsControl::RequestContactsList() {
  if (!IsReady()) return -1;
  return Queue<eRequestContactsList>();
}

void eContactsControl::OnRequestContactsList(const std::shared_ptr<eRequestContactsList>&) {}

void eContactsControl::OnResponseContactsList(const std::shared_ptr<eResponse>& response) {
  const auto& r = As<eResponseContactsList>(response);
  handlers.CallAll([&](iContactsHandler& h) { h.OnContactsList(r.requestId, r.contacts, r.result); });
}

void eContactsControl::ProcessRequest(const std::shared_ptr<eRequest>& request) {
  if (request->GetType() == eRequestType::CONTACTS_LIST) {
    OnRequestContactsList(As<eRequestContactsList>(request));
  } else {
    LogDropped("eContactsControl", request->ToString());
  }
}

void eContactsControl::ProcessResponse(const std::shared_ptr<eResponse>& response) {
  if (response->GetType() == eResponseType::CONTACTS_LIST) {
    OnResponseContactsList(response);
  } else {
    LogDropped("eContactsControl", response->ToString());
  }
}

}  // namespace xEmail
