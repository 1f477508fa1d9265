// The Graph receiver, sender and contacts controls: one action per request.
#include "zvk_email_ms_graph/internal/ms_graph_control.h"

#include <utility>

#include "zvk_email_ms_graph/internal/ms_graph_authorizer.h"
#include "zvk_email_ms_graph/ms_graph_actions.h"
#include "zvk_email_ms_graph/ms_graph_log.h"

namespace xEmailMSGraph {

namespace {

// The connection status of a control: 2 connected, 1 not.
template <class Control>
void UpdateStatus(Control& control, const eTransport* transport) {
  control.SetControlState(transport->IsConnected() ? 2 : 1);
}

}  // namespace

eGraphControl::eGraphControl(eTransport* transport, xEmail::eAuthorizer* authorizer)
    : transport_(transport), graph_authorizer_(authorizer) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eGraphControl::eGraphControl", __LINE__);
}

eGraphControl::~eGraphControl() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eGraphControl::~eGraphControl", __LINE__);
  actions_.Done();
  actions_.Clear();
}

void eGraphControl::Done() {
  eLogFunction log(__FILE__, "xEmailMSGraph::eGraphControl::Done", __LINE__);
  actions_.Done();
}

void eGraphControl::ProcessActions() { actions_.Process(); }

void eGraphControl::StartAction(eAction* action) {
  actions_.Add(action);
  action->Start();
  action->Update();
}

// ---------------------------------------------------------------- receiver

eReceiver::eReceiver(eTransport* transport, std::shared_ptr<eMSGraphAuthorizer> shared_authorizer,
                     eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : xEmail::eReceiverControl(shared_authorizer, service_breaker, owner_breaker),
      eGraphControl(transport, shared_authorizer.get()) {}

eReceiver::~eReceiver() = default;

void eReceiver::Done() {
  eGraphControl::Done();
  xEmail::eReceiverControl::Done();
}

void eReceiver::ProcessRequests() {
  ProcessActions();
  xEmail::eReceiverControl::ProcessRequests();
  UpdateStatus(*this, transport_);
}

void eReceiver::OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestFoldersList", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionGetFolders(
                           transport_, graph_authorizer_, request->folder,
                           [this, id](const xEmail::eFolders& folders, xEmail::eFoldersListResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseFoldersList>(id, folders, r));
                           }))
                  .get());
}

void eReceiver::OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestEmailsCount", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionGetCountMessagesInFolder(
                           transport_, graph_authorizer_, request->folder,
                           [this, id](uint32_t count, xEmail::eEmailsCountResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseEmailsCount>(id, count, r));
                           }))
                  .get());
}

void eReceiver::OnRequestEmailsSearch(const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestEmailsSearch", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionSearch(
                           transport_, graph_authorizer_, request->folder, request->searchRange,
                           request->searchFilter,
                           [this, id](const std::vector<xEmail::eEmailDesc>& descs,
                                      xEmail::eEmailsSearchResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseEmailsSearch>(id, descs, r));
                           }))
                  .get());
}

// Graph addresses a message by its id alone: the request's folder is not used.
void eReceiver::OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestEmail", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionGetEmail(
                           transport_, graph_authorizer_, request->emailId,
                           [this, id](const xEmail::eEmailHeader& header, const std::string& content,
                                      xEmail::eEmailResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseEmail>(id, header, content, r));
                           }))
                  .get());
}

void eReceiver::OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestEmailHeader", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionGetEmailHeader(
                           transport_, graph_authorizer_, request->emailId,
                           [this, id](const xEmail::eEmailHeader& header, xEmail::eEmailResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseEmailHeader>(id, header, r));
                           }))
                  .get());
}

void eReceiver::OnRequestEmailContent(const std::shared_ptr<xEmail::eRequestEmailContent>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestEmailContent", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionGetEmailContent(
                           transport_, graph_authorizer_, request->emailId,
                           [this, id](const std::string& content, xEmail::eEmailResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseEmailContent>(id, content, r));
                           }))
                  .get());
}

void eReceiver::OnRequestEmailMarkAsRead(
    const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eReceiver::OnRequestEmailMarkAsRead", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionEmailMarkAsReaded(
                           transport_, graph_authorizer_, request->emailId,
                           [this, id](xEmail::eEmailResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseEmailMarkAsReaded>(id, r));
                           }))
                  .get());
}

// ---------------------------------------------------------------- sender

eSender::eSender(eTransport* transport, std::shared_ptr<eMSGraphAuthorizer> shared_authorizer,
                 eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : xEmail::eSenderControl(shared_authorizer, service_breaker, owner_breaker),
      eGraphControl(transport, shared_authorizer.get()) {}

eSender::~eSender() = default;

void eSender::Done() {
  eGraphControl::Done();
  xEmail::eSenderControl::Done();
}

void eSender::ProcessRequests() {
  ProcessActions();
  xEmail::eSenderControl::ProcessRequests();
  UpdateStatus(*this, transport_);
}

void eSender::OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eSender::OnRequestSendEmail", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionSendEmail(transport_, graph_authorizer_, request->email,
                                            [this, id](xEmail::eSendEmailResult r) {
                                              PushResponse(
                                                  std::make_shared<xEmail::eResponseSendEmail>(id, r));
                                            }))
                  .get());
}

// ---------------------------------------------------------------- contacts

eContacts::eContacts(eTransport* transport, std::shared_ptr<eMSGraphAuthorizer> shared_authorizer,
                     eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker)
    : xEmail::eContactsControl(shared_authorizer, service_breaker, owner_breaker),
      eGraphControl(transport, shared_authorizer.get()) {}

eContacts::~eContacts() = default;

void eContacts::Done() {
  eGraphControl::Done();
  xEmail::eContactsControl::Done();
}

void eContacts::ProcessRequests() {
  ProcessActions();
  xEmail::eContactsControl::ProcessRequests();
  UpdateStatus(*this, transport_);
}

void eContacts::OnRequestContactsList(const std::shared_ptr<xEmail::eRequestContactsList>& request) {
  eLogFunction log(__FILE__, "xEmailMSGraph::eContacts::OnRequestContactsList", __LINE__);
  const int32_t id = request->requestId;
  StartAction(AdoptRef(new eActionGetContactsList(
                           transport_, graph_authorizer_,
                           [this, id](const std::vector<xEmail::eContact>& contacts,
                                      xEmail::eContactsListResult r) {
                             PushResponse(std::make_shared<xEmail::eResponseContactsList>(id, contacts, r));
                           }))
                  .get());
}

}  // namespace xEmailMSGraph
