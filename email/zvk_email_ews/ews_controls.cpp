#include "zvk_email_ews/internal/ews_controls.h"

#include "zvk_email_base/email_requests.h"
#include "zvk_email_ews/internal/ews_action_send_email.h"

namespace xEmailEWS {

void eSender::OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) {
  AddAction<eActionSendEmail>(request->requestId, request->email);
}

void eReceiver::OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) {
  AddAction<eActionGetFolders>(request->requestId, request->folder, known_);
}

void eReceiver::OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) {
  AddAction<eActionGetCount>(request->requestId, request->folder, known_);
}

void eReceiver::OnRequestEmailsSearch(
    const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) {
  AddAction<eActionSearch>(request->requestId, request->folder, request->searchRange,
                           request->searchFilter, known_);
}

// An EWS item id names its message by itself: the folder is not passed on.
void eReceiver::OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) {
  AddAction<eActionGetEmail>(request->requestId, request->emailId);
}

void eReceiver::OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) {
  AddAction<eActionGetEmailHeader>(request->requestId, request->emailId);
}

void eReceiver::OnRequestEmailContent(
    const std::shared_ptr<xEmail::eRequestEmailContent>& request) {
  AddAction<eActionGetEmailContent>(request->requestId, request->emailId);
}

void eReceiver::OnRequestEmailMarkAsRead(
    const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) {
  AddAction<eActionEmailMarkAsReaded>(request->requestId, request->emailId);
}

void eContacts::OnRequestContactsList(
    const std::shared_ptr<xEmail::eRequestContactsList>& request) {
  AddAction<eActionGetContactsList>(request->requestId);
}

}  // namespace xEmailEWS
