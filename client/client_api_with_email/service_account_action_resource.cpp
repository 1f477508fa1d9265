// The set-read, recall and delivery-infos actions of a service account.
#include "client_api_with_email/internal/service_account_action_resource.h"

#include <utility>

#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// The start result for `request_id` while `starting`: true when it was the
// action's; `accepted` then says whether the request was taken.
bool TakeStartResult(const xRD::eClientEvent& event, bool starting, int request_id,
                     bool& accepted) {
  const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
  if (!starting || start.GetRequestId() != request_id) return false;
  accepted = start.GetResult() == 0;
  return true;
}

}  // namespace

// ---- eRDAccountAction_ResourceSetRead ------------------------------------------------

eRDAccountAction_ResourceSetRead::eRDAccountAction_ResourceSetRead(
    const xRD::eLink& link, xRD::eClient* client, eRDAResourceSetReadCallback on_complete)
    : eRDAccountAction(RESOURCE_SET_READ, client),
      link_(link),
      onComplete_(std::move(on_complete)) {
  RDA_LOG("CWE / eRDAccountAction_ResourceSetRead / constructor");
}

bool eRDAccountAction_ResourceSetRead::Start() {
  RDA_LOG("CWE / eRDAccountAction_ResourceSetRead / Start");
  return true;
}

void eRDAccountAction_ResourceSetRead::Stop() {
  RDA_LOG("CWE / eRDAccountAction_ResourceSetRead / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  onComplete_ = nullptr;
}

void eRDAccountAction_ResourceSetRead::EndAbandoned() {
  SetState(DISCONNECTED);
}

void eRDAccountAction_ResourceSetRead::Update() {
  if (IsStopped() || state_ != START) return;
  int request_id = -1;
  if (Client() == nullptr || Client()->ResourceSetRead(request_id, link_) != 0) {
    result_ = -4;
    SetState(FAIL);
    return;
  }
  requestId_ = request_id;
  SetState(STARTING);
}

bool eRDAccountAction_ResourceSetRead::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_SET_READ: {
      RDA_LOG("CWE / eRDAccountAction_ResourceSetRead / RD_OnRequestStartResult");
      bool accepted = false;
      if (!TakeStartResult(event, state_ == STARTING, requestId_, accepted)) return false;
      SetState(accepted ? PROCESSING : FAIL);
      return true;
    }
    case xRD::EVENT_UPDATE_CLIENT_STATE:
      RDA_LOG("CWE / eRDAccountAction_ResourceSetRead / RD_OnClientStateChange");
      if (IsDisconnectedState(ClientStateOf(event))) SetState(DISCONNECTED);
      return false;
    case xRD::EVENT_RESULT_RESOURCE_SET_READ: {
      RDA_LOG("CWE / eRDAccountAction_ResourceSetRead / RD_OnResult_ResourceSetRead");
      const auto& answer = static_cast<const xRD::eEventResultResourceSetRead&>(event);
      if (state_ != PROCESSING || !answer.GetLink().IsEqual(link_)) return false;
      result_ = answer.GetResult();
      SetState(result_ == -4 || result_ == -1 ? FAIL : SET_READ);
      return true;
    }
    default: return false;
  }
}

bool eRDAccountAction_ResourceSetRead::IsCompleted() const { return state_ >= SET_READ; }

void eRDAccountAction_ResourceSetRead::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountAction_ResourceSetRead / SetState %1% -> %2%") %
          PatternStateName(state_, "SET_READ") % PatternStateName(state, "SET_READ"));
  state_ = state;
  if (IsStopped() || !IsCompleted()) return;
  // Held for the call: the callable may drop this action.
  if (eRDAResourceSetReadCallback on_complete = onComplete_) on_complete(result_);
}

// ---- eRDAccountAction_ResourceRecall -------------------------------------------------

eRDAccountAction_ResourceRecall::eRDAccountAction_ResourceRecall(
    const xRD::eLink& link, uint64_t recall_date_time, eRDAccount* account, xRD::eClient* client,
    std::shared_ptr<iRDAHandler_ResourceRecall> handler)
    : eRDAccountAction(RESOURCE_RECALL, client),
      link_(link),
      requestedDateTime_(recall_date_time),
      account_(eRDAccount::WeakOf(account)),
      handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountAction_ResourceRecall / constructor");
}

bool eRDAccountAction_ResourceRecall::Start() {
  RDA_LOG("CWE / eRDAccountAction_ResourceRecall / Start");
  return true;
}

void eRDAccountAction_ResourceRecall::Stop() {
  RDA_LOG("CWE / eRDAccountAction_ResourceRecall / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
}

void eRDAccountAction_ResourceRecall::EndAbandoned() {
  SetState(state_ == CANCELLING ? CANCELLED : DISCONNECTED);
}

void eRDAccountAction_ResourceRecall::Update() {
  if (IsStopped()) return;
  if (state_ == START) {
    int request_id = -1;
    if (Client() == nullptr ||
        Client()->ResourceRecall(request_id, link_, requestedDateTime_) != 0) {
      result_ = -6;
      SetState(FAIL);
      return;
    }
    requestId_ = request_id;
    SetState(STARTING);
  } else if (state_ == CANCELLING) {
    SetState(CANCELLED);
  }
}

bool eRDAccountAction_ResourceRecall::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_RECALL: {
      RDA_LOG("CWE / eRDAccountAction_ResourceRecall / RD_OnRequestStartResult");
      bool accepted = false;
      if (!TakeStartResult(event, state_ == STARTING, requestId_, accepted)) return false;
      SetState(accepted ? PROCESSING : FAIL);
      return true;
    }
    case xRD::EVENT_UPDATE_CLIENT_STATE:
      RDA_LOG("CWE / eRDAccountAction_ResourceRecall / RD_OnClientStateChange");
      if (IsDisconnectedState(ClientStateOf(event))) SetState(DISCONNECTED);
      return false;
    case xRD::EVENT_RESULT_RESOURCE_RECALL: {
      RDA_LOG("CWE / eRDAccountAction_ResourceRecall / RD_OnResult_ResourceRecalled");
      const auto& answer = static_cast<const xRD::eEventResultResourceRecall&>(event);
      if (state_ != PROCESSING || !answer.GetLink().IsEqual(link_)) return false;
      result_ = answer.GetResult();
      recallDateTime_ = answer.GetRecalledDT();
      SetState(result_ == 0 ? RECALLED : FAIL);
      return true;
    }
    default: return false;
  }
}

bool eRDAccountAction_ResourceRecall::IsCompleted() const {
  return state_ >= RECALLED && state_ != CANCELLING;
}

void eRDAccountAction_ResourceRecall::Cancel() {
  RDA_LOG("CWE / eRDAccountAction_ResourceRecall / Cancel");
  if (IsStopped() || IsCompleted()) return;
  SetState(CANCELLING);
}

void eRDAccountAction_ResourceRecall::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountAction_ResourceRecall / SetState %1% -> %2%") %
          PatternStateName(state_, "RECALLED") % PatternStateName(state, "RECALLED"));
  state_ = state;
  if (IsStopped() || !IsCompleted()) return;
  // Held for the call: the handler may drop this action.
  if (std::shared_ptr<iRDAHandler_ResourceRecall> handler = handler_) {
    handler->OnComplete(account_.lock(), shared_from_this());
  }
}

// ---- eRDAccountAction_DeliveryInfosGet -----------------------------------------------

eRDAccountAction_DeliveryInfosGet::eRDAccountAction_DeliveryInfosGet(
    const xRD::eLink& link, eRDAccount* account, xRD::eClient* client,
    std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler)
    : eRDAccountAction(DELIVERY_INFOS_GET, client),
      link_(link),
      account_(eRDAccount::WeakOf(account)),
      handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountAction_DeliveryInfosGet / constructor");
}

bool eRDAccountAction_DeliveryInfosGet::Start() {
  RDA_LOG("CWE / eRDAccountAction_DeliveryInfosGet / Start");
  return true;
}

void eRDAccountAction_DeliveryInfosGet::Stop() {
  RDA_LOG("CWE / eRDAccountAction_DeliveryInfosGet / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
}

void eRDAccountAction_DeliveryInfosGet::EndAbandoned() {
  SetState(DISCONNECTED);
}

void eRDAccountAction_DeliveryInfosGet::Update() {
  if (IsStopped() || state_ != START) return;
  int request_id = -1;
  if (Client() == nullptr || Client()->ResourceInfosGet(request_id, link_) != 0) {
    result_ = -6;
    SetState(FAIL);
    return;
  }
  requestId_ = request_id;
  SetState(STARTING);
}

bool eRDAccountAction_DeliveryInfosGet::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_INFOS_GET: {
      RDA_LOG("CWE / eRDAccountAction_DeliveryInfosGet / RD_OnRequestStartResult");
      bool accepted = false;
      if (!TakeStartResult(event, state_ == STARTING, requestId_, accepted)) return false;
      SetState(accepted ? PROCESSING : FAIL);
      return true;
    }
    case xRD::EVENT_UPDATE_CLIENT_STATE:
      RDA_LOG("CWE / eRDAccountAction_DeliveryInfosGet / RD_OnClientStateChange");
      if (IsDisconnectedState(ClientStateOf(event))) SetState(DISCONNECTED);
      return false;
    case xRD::EVENT_RESULT_RESOURCE_INFOS_GET: {
      RDA_LOG("CWE / eRDAccountAction_DeliveryInfosGet / RD_OnResult_ResourceDeliveryInfosGet");
      const auto& answer = static_cast<const xRD::eEventResultResourceInfosGet&>(event);
      if (state_ != PROCESSING || !answer.GetLink().IsEqual(link_)) return false;
      result_ = answer.GetResult();
      if (result_ == 0) infos_ = answer.GetInfos();
      SetState(result_ == 0 ? GOTTEN : FAIL);
      return true;
    }
    default: return false;
  }
}

bool eRDAccountAction_DeliveryInfosGet::IsCompleted() const { return state_ >= GOTTEN; }

void eRDAccountAction_DeliveryInfosGet::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountAction_DeliveryInfosGet / SetState %1% -> %2%") %
          PatternStateName(state_, "GOTTEN") % PatternStateName(state, "GOTTEN"));
  state_ = state;
  if (IsStopped() || !IsCompleted()) return;
  if (std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler = handler_) {
    handler->OnComplete(account_.lock(), shared_from_this());
  }
}

}  // namespace xClientWithEmail
