#include "zvk_email_gsuite/internal/gsuite_controls.h"

#include "zvk_email_base/email_requests.h"

namespace xEmailGSuite {

void eSender::OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) {
  Add<eActionSendEmail>(request->requestId, request->email);
}

void eReceiver::OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) {
  Add<eActionGetFolders>(request->requestId);
}

void eReceiver::OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) {
  Add<eActionGetCount>(request->requestId, request->folder);
}

void eReceiver::OnRequestEmailsSearch(const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) {
  Add<eActionSearch>(request->requestId, request->folder, request->searchRange, request->searchFilter);
}

void eReceiver::OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) {
  Add<eActionGetEmail>(request->requestId, request->emailId);
}

void eReceiver::OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) {
  Add<eActionGetEmailHeader>(request->requestId, request->emailId);
}

void eReceiver::OnRequestEmailContent(const std::shared_ptr<xEmail::eRequestEmailContent>& request) {
  Add<eActionGetEmailContent>(request->requestId, request->emailId);
}

void eReceiver::OnRequestEmailMarkAsRead(const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) {
  Add<eActionEmailMarkAsReaded>(request->requestId, request->emailId);
}

void eContacts::OnRequestContactsList(const std::shared_ptr<xEmail::eRequestContactsList>& request) {
  Add<eActionGetContactsList>(request->requestId);
}

}  // namespace xEmailGSuite
