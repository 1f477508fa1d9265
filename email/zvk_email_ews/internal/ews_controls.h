// The three controls of an EWS account: eSender, eReceiver and eContacts.
// The framework bases make the requests on the owner's thread and deliver
// the responses there; each EWS control turns every request into one action
// of its kind and runs its own action list on the service thread. All three
// share the account's eAuthorizer.
//
// Service step (ProcessRequests): the authorizer's pass (sign-in, HTTP
// completions), the control's own requests, the ready state (2 signed in,
// 1 not), then the action pass, so that a new action is sent in the same
// step. A destroyed control releases its actions: answers still on their
// way find them gone and nothing more is delivered.
#pragma once

#include <memory>

#include "zvk_email_base/email_controls.h"
#include "zvk_email_ews/internal/ews_authorizer.h"
#include "zvk_email_ews/internal/ews_receive_actions.h"

namespace xEmailEWS {

// The request pass every EWS control runs.
template <class Base>
class eEwsControl : public Base {
 public:
  eEwsControl(std::shared_ptr<eAuthorizer> ews_authorizer, eThreadBreaker* service_breaker,
              eThreadBreaker* owner_breaker)
      : Base(std::move(ews_authorizer), service_breaker, owner_breaker) {}
  ~eEwsControl() override { actions_.Clear(); }

  bool IsReady() const override {
    return this->state.load() == 2 && this->authorizer != nullptr &&
           this->authorizer->GetState() == xEmail::AUTH_STATE_AUTHORIZED;
  }
  void ProcessRequests() override {
    Base::ProcessRequests();
    const bool authorized = this->authorizer != nullptr &&
                            this->authorizer->GetState() == xEmail::AUTH_STATE_AUTHORIZED;
    this->SetControlState(authorized ? 2 : 1);
    actions_.Process();
  }
  size_t ActionCount() const { return actions_.Size(); }

 protected:
  // Creates the action with the account's authorizer and this control as the
  // receiver of its response, and starts it.
  template <class A, class... Args>
  void AddAction(int request_id, Args&&... args) {
    const std::shared_ptr<xEmail::eAuthorizer> holder = this->authorizer;
    auto* ews = dynamic_cast<eAuthorizer*>(holder.get());
    if (ews == nullptr) return;  // only an EWS authorizer can run EWS actions
    actions_.Add(std::make_shared<A>(ews, request_id, this, std::forward<Args>(args)...));
  }

  eActions actions_;
};

class eSender : public eEwsControl<xEmail::eSenderControl> {
 public:
  using eEwsControl::eEwsControl;
  void OnRequestSendEmail(const std::shared_ptr<xEmail::eRequestSendEmail>& request) override;
};

class eReceiver : public eEwsControl<xEmail::eReceiverControl> {
 public:
  using eEwsControl::eEwsControl;
  void OnRequestFoldersList(const std::shared_ptr<xEmail::eRequestFoldersList>& request) override;
  void OnRequestEmailsCount(const std::shared_ptr<xEmail::eRequestEmailsCount>& request) override;
  void OnRequestEmailsSearch(const std::shared_ptr<xEmail::eRequestEmailsSearch>& request) override;
  void OnRequestEmail(const std::shared_ptr<xEmail::eRequestEmail>& request) override;
  void OnRequestEmailHeader(const std::shared_ptr<xEmail::eRequestEmailHeader>& request) override;
  void OnRequestEmailContent(const std::shared_ptr<xEmail::eRequestEmailContent>& request) override;
  void OnRequestEmailMarkAsRead(
      const std::shared_ptr<xEmail::eRequestEmailMarkAsRead>& request) override;

 private:
  // The FolderIds the folder lists of this account returned.
  std::shared_ptr<eFolderIds> known_ = std::make_shared<eFolderIds>();
};

class eContacts : public eEwsControl<xEmail::eContactsControl> {
 public:
  using eEwsControl::eEwsControl;
  void OnRequestContactsList(const std::shared_ptr<xEmail::eRequestContactsList>& request) override;
};

}  // namespace xEmailEWS
