// The three controls of a Gmail account (eSender, eReceiver, eContacts) and
// the service that owns them.
//
// The framework bases make the requests on the owner's thread and deliver
// the responses there; each Gmail control turns every request into one
// action of its kind (gsuite_actions.h) that answers with the request's id.
// All three share the account's authorizer and are ready exactly while it is
// AUTHORIZED: before the sign-in, during a token refresh and after a failed
// sign-in their request makers answer -1.
//
// Service step: each control advances its own actions, runs the authorizer's
// pass (its actions, then its sign-in requests) and starts one action per
// queued request; then the transport manager moves the connections on.
#pragma once

#include <memory>
#include <string>

#include "zvk_email_base/email_controls.h"
#include "zvk_email_base/email_service.h"
#include "zvk_email_gsuite/gsuite_service.h"
#include "zvk_email_gsuite/internal/gsuite_actions.h"
#include "zvk_email_gsuite/internal/gsuite_authorizer.h"

namespace xEmailGSuite {

// The part every Gmail control shares.
template <class Base>
class eGSuiteControl : public Base, public eHTTPControl {
 public:
  eGSuiteControl(std::shared_ptr<eAuthorizer> gsuite_authorizer, eThreadBreaker* service_breaker,
                 eThreadBreaker* owner_breaker, eTransportManager* manager)
      : Base(std::move(gsuite_authorizer), service_breaker, owner_breaker), eHTTPControl(manager) {
    // No connection of its own: readiness is the authorizer's alone.
    this->SetControlState(2);
  }
  // Releases the actions still listed; nothing more is answered.
  ~eGSuiteControl() override = default;

  bool IsReady() const override {
    return this->state.load() == 2 && this->authorizer != nullptr &&
           this->authorizer->GetState() == xEmail::AUTH_STATE_AUTHORIZED;
  }
  // Service thread: the own actions, the authorizer's pass, the own requests.
  void ProcessRequests() override {
    eHTTPControl::ProcessRequests();
    if (this->authorizer != nullptr) this->authorizer->ProcessRequests();
    xEmail::iRequestProcessor::ProcessRequests();
  }
  // Finishes the own actions without an outcome, then drops the queued
  // requests and answers.
  void Done() override {
    eHTTPControl::Done();
    xEmail::iRequestProcessor::Done();
  }

 protected:
  // Makes the action with the authorizer, the request id and this control
  // as the receiver of its answer, and starts it.
  template <class A, class... Args>
  void Add(int32_t request_id, Args&&... args) {
    AddAction<A>(this->authorizer.get(), request_id, static_cast<xEmail::iRequestProcessor*>(this),
                 std::forward<Args>(args)...);
  }
};

class eSender : public eGSuiteControl<xEmail::eSenderControl> {
 public:
  using eGSuiteControl::eGSuiteControl;
  void OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) override;
};

class eReceiver : public eGSuiteControl<xEmail::eReceiverControl> {
 public:
  using eGSuiteControl::eGSuiteControl;
  // A folder list answers every label of the account, whatever folder it
  // names; a message is fetched by its id alone.
  void OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) override;
  void OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) override;
  void OnRequestEmailsSearch(const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) override;
  void OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) override;
  void OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) override;
  void OnRequestEmailContent(const std::shared_ptr<xEmail::eRequestEmailContent>& request) override;
  void OnRequestEmailMarkAsRead(const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) override;
};

class eContacts : public eGSuiteControl<xEmail::eContactsControl> {
 public:
  using eGSuiteControl::eGSuiteControl;
  void OnRequestContactsList(const std::shared_ptr<xEmail::eRequestContactsList>& request) override;
};

// The service of one Gmail account: one transport manager, one authorizer
// shared by the three controls. Its thread wakes on requests and on socket
// events (the manager's workers wake the service breaker) and at least every
// "email_serviceThreadSleepPeriod" ms, for the actions' deadlines.
class eService : public xEmail::eService {
 public:
  // `settings` should be an eServiceSettings; see gsuite_service.h.
  eService(const std::string& name, const xEmail::iServiceSettings* settings, eThreadPool* pool,
           eThreadBreaker* owner_breaker);
  // Stops the thread, closes every connection, finishes the controls'
  // actions (no response for requests in flight) and destroys the controls,
  // the authorizer with the last of them, before the manager goes.
  ~eService() override;

  // The controls' passes, then one update of the connections.
  void ProcessRequests() override;

  eTransportManager* GetTransportManager() const { return manager_.get(); }

 private:
  eReferencedHolder<eTransportManager> manager_;
};

}  // namespace xEmailGSuite
