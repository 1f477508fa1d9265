// The Graph service's controls: the receiver, the sender and the contacts
// control of the mail framework, each turning every queued request into one
// Graph action (ms_graph_actions.h) and every finished action into the
// framework's answer with the request's id.
//
// `eGraphControl` is the action bookkeeping the three controls and the
// authorizer share: the running actions of one owner on one Graph transport.
// The processing step of a control, on the service thread:
//   1. its own actions (ProcessActions: a finished action reports once and
//      leaves the list, the others take their update step);
//   2. the authorizer's step (its actions, then its queued requests);
//   3. its queued requests, each starting one action, which is sent at once
//      when the transport is connected;
//   4. its connection status: 2 while the Graph transport is connected, 1
//      while it is not (the framework counts the control ready while the
//      status is not 0 and the authorizer is AUTHORIZED).
// While the service lives, every request that reached a handler is answered
// exactly once, time-outs included.
#pragma once

#include <cstddef>
#include <memory>

#include "zvk_email_base/email_controls.h"
#include "zvk_email_ms_graph/internal/ms_graph_action.h"

namespace xEmailMSGraph {

class eMSGraphAuthorizer;

class eGraphControl {
 public:
  // Neither is owned; both outlive the control.
  eGraphControl(eTransport* transport, xEmail::eAuthorizer* authorizer);
  virtual ~eGraphControl();
  eGraphControl(const eGraphControl&) = delete;
  eGraphControl& operator=(const eGraphControl&) = delete;

  // Ends every listed action (each leaves its transport); they report
  // nothing more.
  virtual void Done();
  // Service thread: finished actions report and go, the others step.
  virtual void ProcessActions();
  size_t ActionCount() const { return actions_.Size(); }

 protected:
  // Lists `action` (taking a reference), starts it and sends it at once when
  // its transport is connected.
  void StartAction(eAction* action);

  eTransport* const transport_;
  xEmail::eAuthorizer* const graph_authorizer_;
  eActions actions_;
};

class eReceiver : public xEmail::eReceiverControl, public eGraphControl {
 public:
  eReceiver(eTransport* transport, std::shared_ptr<eMSGraphAuthorizer> shared_authorizer,
            eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker);
  ~eReceiver() override;

  void Done() override;
  void ProcessRequests() override;

  void OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) override;
  void OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) override;
  void OnRequestEmailsSearch(const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) override;
  void OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) override;
  void OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) override;
  void OnRequestEmailContent(const std::shared_ptr<xEmail::eRequestEmailContent>& request) override;
  void OnRequestEmailMarkAsRead(
      const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) override;
};

class eSender : public xEmail::eSenderControl, public eGraphControl {
 public:
  eSender(eTransport* transport, std::shared_ptr<eMSGraphAuthorizer> shared_authorizer,
          eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker);
  ~eSender() override;

  void Done() override;
  void ProcessRequests() override;

  void OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) override;
};

class eContacts : public xEmail::eContactsControl, public eGraphControl {
 public:
  eContacts(eTransport* transport, std::shared_ptr<eMSGraphAuthorizer> shared_authorizer,
            eThreadBreaker* service_breaker, eThreadBreaker* owner_breaker);
  ~eContacts() override;

  void Done() override;
  void ProcessRequests() override;

  void OnRequestContactsList(const std::shared_ptr<xEmail::eRequestContactsList>& request) override;
};

}  // namespace xEmailMSGraph
