// The controls of a mail service: sender, receiver and contacts.
//
// A control turns calls of the owner's thread into queued request objects,
// hands them to the service thread, and delivers the queued answers back to
// its handlers on the owner's thread. Each control is a request processor
// (request_processor.h) with an authorizer (authorizer.h), which several
// controls of one service may share.
//
// Owner thread: every request operation asks IsReady() (the service ran a
// step for the control and its authorizer is AUTHORIZED) and checks its
// arguments; a refused call returns -1 and queues nothing. An accepted call
// returns the request's id (1, 2, ... per control).
// Service thread: ProcessRequests() works the authorizer's requests first,
// then the control's own, each by its on-request slot, which a concrete
// service overrides and which queues exactly one answer with the request's
// id (the base slots drop the request).
// Owner thread: ProcessResponses() delivers the control's own answers, then
// its authorizer's.
//
//   control state: 0 no service step yet, 1 running but not connected or not
//   authorized, 2 connected and authorized.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/authorizer.h"
#include "zvk_email_base/internal/email_handlers.h"
#include "zvk_email_base/request_processor.h"
#include "zvk_email_base/search_filter.h"

namespace xEmail {

template <class H>
class iControl : public eHandlerManager<H> {
 public:
  // Owner thread: delivers the queued answers.
  virtual void ProcessResponses() = 0;
  // The authorizer, through which the client core registers its auth handler
  // and signs in; null for a control without one.
  virtual const eAuthorizer* Authorizer() const = 0;
  virtual eAuthorizer* Authorizer() = 0;

  // Written by the service thread, read by IsReady on the owner's thread.
  std::atomic<int32_t> state{0};
};

template <class H>
class eControl : public iRequestProcessor, public virtual iControl<H> {
 public:
  eControl(std::shared_ptr<eAuthorizer> authorizer_, eThreadBreaker* service_breaker,
           eThreadBreaker* owner_breaker)
      : iRequestProcessor(service_breaker, owner_breaker), authorizer(std::move(authorizer_)) {}

  // A step has run for the control and the authorizer is AUTHORIZED.
  virtual bool IsReady() const {
    return this->state.load() != 0 && authorizer != nullptr &&
           authorizer->GetState() == AUTH_STATE_AUTHORIZED;
  }
  // Called when a service changes `state`.
  virtual void OnStateChanged() {}

  // Service thread: the authorizer's requests, then the control's own.
  void ProcessRequests() override {
    if (authorizer != nullptr) authorizer->ProcessRequests();
    iRequestProcessor::ProcessRequests();
  }
  // Owner thread: the control's own answers, then the authorizer's.
  void ProcessResponses() override {
    iRequestProcessor::ProcessResponses();
    if (authorizer != nullptr) authorizer->ProcessResponses();
  }
  const eAuthorizer* Authorizer() const override { return authorizer.get(); }
  eAuthorizer* Authorizer() override { return authorizer.get(); }

  // Service thread: stores a new control state and calls OnStateChanged when
  // it differs from the current one.
  void SetControlState(int32_t new_state) {
    if (this->state.load() == new_state) return;
    this->state.store(new_state);
    OnStateChanged();
  }

  std::shared_ptr<eAuthorizer> authorizer;

 protected:
  // Owner thread: queues an accepted request of type R, made with the next
  // id and `args`; returns the id.
  template <class R, class... Args>
  int Queue(Args&&... args) {
    const int32_t id = NextRequestId();
    PushRequest(std::make_shared<R>(id, std::forward<Args>(args)...));
    return id;
  }
};

class iReceiverControl : public virtual iControl<iReceiverHandler> {
 public:
  virtual int RequestFoldersList(const std::string& folder) = 0;
  virtual int RequestEmailsCount(const std::string& folder) = 0;
  virtual int RequestEmailsSearch(const std::string& folder, const eSearchRange& range,
                                  const eSearchFilter& filter) = 0;
  virtual int RequestEmail(const std::string& folder, const std::string& email_id) = 0;
  virtual int RequestEmailHeader(const std::string& folder, const std::string& email_id) = 0;
  virtual int RequestEmailContent(const std::string& folder, const std::string& email_id) = 0;
  virtual int RequestEmailMarkAsRead(const std::string& folder, const std::string& email_id) = 0;
};

class eReceiverControl : public iReceiverControl, public eControl<iReceiverHandler> {
 public:
  using eControl<iReceiverHandler>::eControl;
  ~eReceiverControl() override;

  // Any folder text, also empty.
  int RequestFoldersList(const std::string& folder) override;
  // Refused for an empty folder.
  int RequestEmailsCount(const std::string& folder) override;
  // Refused for an empty folder or a range that is not valid.
  int RequestEmailsSearch(const std::string& folder, const eSearchRange& range,
                          const eSearchFilter& filter) override;
  // These four are refused for an empty email id.
  int RequestEmail(const std::string& folder, const std::string& email_id) override;
  int RequestEmailHeader(const std::string& folder, const std::string& email_id) override;
  int RequestEmailContent(const std::string& folder, const std::string& email_id) override;
  int RequestEmailMarkAsRead(const std::string& folder, const std::string& email_id) override;

  // Service thread: the service's work; the base drops the request.
  virtual void OnRequestFoldersList(const std::shared_ptr<eRequestFoldersList>& request);
  virtual void OnRequestEmailsCount(const std::shared_ptr<eRequestEmailsCount>& request);
  virtual void OnRequestEmailsSearch(const std::shared_ptr<eRequestEmailsSearch>& request);
  virtual void OnRequestEmail(const std::shared_ptr<eRequestEmail>& request);
  virtual void OnRequestEmailHeader(const std::shared_ptr<eRequestEmailHeader>& request);
  virtual void OnRequestEmailContent(const std::shared_ptr<eRequestEmailContent>& request);
  virtual void OnRequestEmailMarkAsRead(const std::shared_ptr<eRequestEmailMarkAsRead>& request);

  void ProcessRequest(const std::shared_ptr<eRequest>& request) override;
  void ProcessResponse(const std::shared_ptr<eResponse>& response) override;

  // Deliveries to the handlers.
  void OnResponseFoldersList(const eResponseFoldersList& response);
  void OnResponseEmailsCount(const eResponseEmailsCount& response);
  void OnResponseEmailsSearch(const eResponseEmailsSearch& response);
  void OnResponseEmail(const eResponseEmail& response);
  void OnResponseEmailHeader(const eResponseEmailHeader& response);
  void OnResponseEmailContent(const eResponseEmailContent& response);
  void OnResponseEmailMarkAsRead(const eResponseEmailMarkAsReaded& response);
};

class iSenderControl : public virtual iControl<iSenderHandler> {
 public:
  virtual int RequestSendEmail(const eEmailMessage& message) = 0;
};

class eSenderControl : public iSenderControl, public eControl<iSenderHandler> {
 public:
  using eControl<iSenderHandler>::eControl;
  ~eSenderControl() override;

  // Refused for a message that is not valid.
  int RequestSendEmail(const eEmailMessage& message) override;
  virtual void OnRequestSendEmail(const std::shared_ptr<eRequestSendEmail>& request);

  void ProcessRequest(const std::shared_ptr<eRequest>& request) override;
  void ProcessResponse(const std::shared_ptr<eResponse>& response) override;
  void OnResponseSendEmail(const eResponseSendEmail& response);
};

class iContactsControl : public virtual iControl<iContactsHandler> {
 public:
  virtual int RequestContactsList() = 0;
};

class eContactsControl : public iContactsControl, public eControl<iContactsHandler> {
 public:
  using eControl<iContactsHandler>::eControl;
  ~eContactsControl() override;

  int RequestContactsList() override;
  virtual void OnRequestContactsList(const std::shared_ptr<eRequestContactsList>& request);
  // Delivers a CONTACTS_LIST answer to the handlers.
  virtual void OnResponseContactsList(const std::shared_ptr<eResponse>& response);

  void ProcessRequest(const std::shared_ptr<eRequest>& request) override;
  void ProcessResponse(const std::shared_ptr<eResponse>& response) override;
};

}  // namespace xEmail
