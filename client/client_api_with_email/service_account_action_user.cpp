// The user check, the phone-number set-up and the password change of a
// service account.
#include "client_api_with_email/internal/service_account_action_user.h"

#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

// ---- eRDAccountAction_UserCheck ---------------------------------------------------

eRDAccountAction_UserCheck::eRDAccountAction_UserCheck(const std::string& login, eRDAccount* account,
                                                       xRD::eClient* client,
                                                       std::shared_ptr<iRDAHandler_UserCheck> handler)
    : eRDAccountAction(USER_CHECK, client),
      login_(login),
      account_(eRDAccount::WeakOf(account)),
      handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountAction_UserCheck / constructor");
}

bool eRDAccountAction_UserCheck::Start() {
  RDA_LOG("CWE / eRDAccountAction_UserCheck / Start");
  return true;
}

void eRDAccountAction_UserCheck::Stop() {
  RDA_LOG("CWE / eRDAccountAction_UserCheck / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
}

void eRDAccountAction_UserCheck::EndAbandoned() {
  SetState(state_ == CANCELLING ? CANCELLED : DISCONNECTED);
}

void eRDAccountAction_UserCheck::Update() {
  if (IsStopped()) return;
  if (state_ == START) {
    int request_id = -1;
    if (Client() == nullptr || Client()->UserCheck(request_id, login_) != 0) {
      result_ = -2;
      SetState(FAIL);
    } else {
      requestId_ = request_id;
      SetState(STARTING);
    }
  } else if (state_ == CANCELLING) {
    SetState(CANCELLED);
  }
}

bool eRDAccountAction_UserCheck::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_USER_CHECK: {
      const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
      RDA_LOG("CWE / eRDAccountAction_UserCheck / RD_OnRequestStartResult");
      RDA_LOG(format("CWE / eRDAccountAction_UserCheck / RD_OnRequestStartResult. Result/%1%, "
                     "request_id/%2%") %
              start.GetResult() % start.GetRequestId());
      if (state_ != STARTING || start.GetRequestId() != requestId_) return false;
      SetState(start.GetResult() == 0 ? PROCESSING : FAIL);
      return true;
    }
    case xRD::EVENT_UPDATE_CLIENT_STATE: {
      const int client_state = ClientStateOf(event);
      RDA_LOG(format("CWE / eRDAccountAction_UserCheck / RD_OnClientStateChange. Client state/%1%") %
              client_state);
      if (IsDisconnectedState(client_state)) SetState(DISCONNECTED);
      return false;
    }
    case xRD::EVENT_RESULT_USER_CHECK: {
      const auto& answer = static_cast<const xRD::eEventResultUserCheck&>(event);
      RDA_LOG("CWE / eRDAccountAction_UserCheck / RD_OnResult_UserCheck");
      RDA_LOG(format("CWE / eRDAccountAction_UserCheck / RD_OnResult_UserCheck. Result/%1%, "
                     "request_id/%2%") %
              answer.GetResult() % answer.GetRequestId());
      if (state_ != PROCESSING || answer.GetRequestId() != requestId_) return false;
      result_ = answer.GetResult();
      SetState(result_ == -3 ? FAIL : CHECKED);
      return true;
    }
    default: return false;
  }
}

bool eRDAccountAction_UserCheck::IsCompleted() const {
  return state_ >= CHECKED && state_ != CANCELLING;
}

void eRDAccountAction_UserCheck::Cancel() {
  RDA_LOG("CWE / eRDAccountAction_UserCheck / Cancel");
  if (IsStopped() || IsCompleted()) return;
  SetState(CANCELLING);
}

std::shared_ptr<iRDAccount> eRDAccountAction_UserCheck::RDAccount() { return account_.lock(); }

void eRDAccountAction_UserCheck::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG("CWE / eRDAccountAction_UserCheck / SetState");
  state_ = state;
  if (IsStopped() || !IsCompleted()) return;
  // Held for the call: the handler may cancel or drop this action.
  if (std::shared_ptr<iRDAHandler_UserCheck> handler = handler_) {
    handler->OnComplete(account_.lock(), shared_from_this());
  }
}

// ---- eRDAccountAction_UserPhoneNumberSet ---------------------------------------------

eRDAccountAction_UserPhoneNumberSet::eRDAccountAction_UserPhoneNumberSet(
    const std::string& login, const std::string& phone_number, eRDAccount* account,
    xRD::eClient* client, std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler)
    : eRDAccountAction(USER_PHONE_SETUP, client),
      login_(login),
      phoneNumber_(phone_number),
      account_(eRDAccount::WeakOf(account)),
      handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountAction_UserPhoneNumberSet / constructor");
}

bool eRDAccountAction_UserPhoneNumberSet::Start() {
  RDA_LOG("CWE / eRDAccountAction_UserPhoneNumberSet / Start");
  return true;
}

void eRDAccountAction_UserPhoneNumberSet::Stop() {
  RDA_LOG("CWE / eRDAccountAction_UserPhoneNumberSet / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
}

void eRDAccountAction_UserPhoneNumberSet::EndAbandoned() {
  SetState(state_ == CANCELLING ? CANCELLED : DISCONNECTED);
}

void eRDAccountAction_UserPhoneNumberSet::Update() {
  if (IsStopped()) return;
  if (state_ == START) {
    int request_id = -1;
    if (Client() == nullptr || Client()->UserPhoneNumberSet(request_id, login_, phoneNumber_) != 0) {
      result_ = -7;
      SetState(FAIL);
    } else {
      requestId_ = request_id;
      SetState(STARTING);
    }
  } else if (state_ == CANCELLING) {
    SetState(CANCELLED);
  }
}

bool eRDAccountAction_UserPhoneNumberSet::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_USER_PHONE_SET: {
      const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
      RDA_LOG("CWE / eRDAccountAction_UserPhoneNumberSet / RD_OnRequestStartResult");
      RDA_LOG(format("CWE / eRDAccountAction_UserPhoneNumberSet / RD_OnRequestStartResult. "
                     "Result/%1%, request_id/%2%") %
              start.GetResult() % start.GetRequestId());
      if (state_ != STARTING || start.GetRequestId() != requestId_) return false;
      SetState(start.GetResult() == 0 ? PROCESSING : FAIL);
      return true;
    }
    case xRD::EVENT_UPDATE_CLIENT_STATE: {
      const int client_state = ClientStateOf(event);
      RDA_LOG(format("CWE / eRDAccountAction_UserPhoneNumberSet / RD_OnClientStateChange. Client "
                     "state/%1%") %
              client_state);
      if (IsDisconnectedState(client_state)) SetState(DISCONNECTED);
      return false;
    }
    case xRD::EVENT_RESULT_USER_PHONE_NUMBER_SET: {
      const auto& answer = static_cast<const xRD::eEventResultUserPhoneNumberSet&>(event);
      RDA_LOG("CWE / eRDAccountAction_UserPhoneNumberSet / RD_OnResult_UserPhoneNumberSetResult");
      RDA_LOG(format("CWE / eRDAccountAction_UserPhoneNumberSet / RD_OnResult_UserPhoneNumberSetResult. "
                     "Result/%1%, request_id/%2%") %
              answer.GetResult() % answer.GetRequestId());
      if (state_ != PROCESSING || answer.GetRequestId() != requestId_) return false;
      result_ = answer.GetResult();
      SetState(result_ == 0 ? ASSIGNED : FAIL);
      return true;
    }
    default: return false;
  }
}

bool eRDAccountAction_UserPhoneNumberSet::IsCompleted() const {
  return state_ >= ASSIGNED && state_ != CANCELLING;
}

void eRDAccountAction_UserPhoneNumberSet::Cancel() {
  RDA_LOG("CWE / eRDAccountAction_UserPhoneNumberSet / Cancel");
  if (IsStopped() || IsCompleted()) return;
  SetState(CANCELLING);
}

std::shared_ptr<iRDAccount> eRDAccountAction_UserPhoneNumberSet::RDAccount() {
  return account_.lock();
}

void eRDAccountAction_UserPhoneNumberSet::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountAction_UserPhoneNumberSet / SetState cahnge %1% -> %2%") %
          PatternStateName(state_, "ASSIGNED") % PatternStateName(state, "ASSIGNED"));
  state_ = state;
  if (IsStopped() || !IsCompleted()) return;
  if (std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler = handler_) {
    handler->OnComplete(account_.lock(), shared_from_this());
  }
}

// ---- eRDAccountAction_ChangePassword ---------------------------------------------------

const char* eRDAccountAction_ChangePassword::StateName(int state) {
  switch (state) {
    case START: return "START";
    case WAIT_CURRENT_PASSWORD: return "WAIT_CURRENT_PASSWORD";
    case CHECKING_CURRENT_PASSWORD: return "CHECKING_CURRENT_PASSWORD";
    case WAIT_NEW_PASSWORD: return "WAIT_NEW_PASSWORD";
    case SET_NEW_PASSWORD: return "SET_NEW_PASSWORD";
    case SUCCESS_SET: return "SUCCESS_SET";
    case FAIL: return "FAIL";
    case DISCONNECTED: return "DISCONNECTED";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

eRDAccountAction_ChangePassword::eRDAccountAction_ChangePassword(
    eRDAccount* account, xRD::eClient* client, std::shared_ptr<iRDAHandler_ChangePassword> handler)
    : eRDAccountAction(PASSWORD_CHANGE, client), account_(eRDAccount::WeakOf(account)), handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / constructor");
}

bool eRDAccountAction_ChangePassword::Start() {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / Start");
  return true;
}

void eRDAccountAction_ChangePassword::Stop() {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / Stop");
  eRDAccountAction::Stop();
  requestId_ = -1;
  handler_.reset();
  newHash_.clear();
}

void eRDAccountAction_ChangePassword::EndAbandoned() {
  SetState(state_ == CANCELLING ? CANCELLED : DISCONNECTED);
}

void eRDAccountAction_ChangePassword::Update() {
  if (IsStopped()) return;
  if (state_ == START) {
    SetState(WAIT_CURRENT_PASSWORD);
  } else if (state_ == CANCELLING) {
    SetState(CANCELLED);
  }
}

bool eRDAccountAction_ChangePassword::IsCompleted() const {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / IsCompleted");
  return state_ == SUCCESS_SET || state_ == FAIL || state_ == DISCONNECTED || state_ == CANCELLED;
}

int eRDAccountAction_ChangePassword::CheckPasswordCurrent(const std::string& password) {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / CheckPasswordCurrent");
  if (state_ != WAIT_CURRENT_PASSWORD || requestId_ != -1 || IsStopped() || Client() == nullptr) {
    RDA_LOG("CWE / eRDAccountAction_ChangePassword / CheckPasswordCurrent return FAIL_REQUEST_ORDER");
    return CALL_FAIL_REQUEST_ORDER;
  }
  int request_id = -1;
  if (Client()->AuthChangeStart(request_id, password) != 0) {
    RDA_LOG("CWE / RDClientResult2ExecutorPathChangeResult return FAIL_PARAMETERS");
    return CALL_FAIL_PARAMETERS;
  }
  RDA_LOG("CWE / RDClientResult2ExecutorPathChangeResult return SUCCESS");
  requestId_ = request_id;
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / CheckPasswordCurrent return CHECKING_CURRENT_PASSWORD");
  SetState(CHECKING_CURRENT_PASSWORD);
  return CALL_SUCCESS;
}

int eRDAccountAction_ChangePassword::SetupPasswordNew(const std::string& password) {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / SetupPasswordNew");
  if (state_ != WAIT_NEW_PASSWORD || requestId_ != -1 || IsStopped() || Client() == nullptr) {
    RDA_LOG("CWE / eRDAccountAction_ChangePassword / SetupPasswordNew return FAIL_REQUEST_ORDER");
    return CALL_FAIL_REQUEST_ORDER;
  }
  int request_id = -1;
  if (Client()->AuthSet(request_id, password) != 0) {
    RDA_LOG("CWE / RDClientResult2ExecutorPathChangeResult return FAIL_PARAMETERS");
    return CALL_FAIL_PARAMETERS;
  }
  RDA_LOG("CWE / RDClientResult2ExecutorPathChangeResult return SUCCESS");
  requestId_ = request_id;
  newHash_ = Client()->AuthHashCalculate(password);
  SetState(SET_NEW_PASSWORD);
  return CALL_SUCCESS;
}

void eRDAccountAction_ChangePassword::Cancel() {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / Cancel");
  if (IsStopped() || IsCompleted()) return;
  SetState(CANCELLING);
}

std::shared_ptr<iRDAccount> eRDAccountAction_ChangePassword::RDAccount() {
  RDA_LOG("CWE / eRDAccountAction_ChangePassword / RDAccount");
  return account_.lock();
}

bool eRDAccountAction_ChangePassword::OnStartResult(const xRD::eEventRequestStartResult& event,
                                                    eState fallback) {
  if (state_ == CANCELLING) return false;
  RDA_LOG(format("CWE / eRDAccountAction_ChangePassword / RD_OnRequestStartResult. Event result/%1%, "
                 "ev_request_id/%2%") %
          event.GetResult() % event.GetRequestId());
  // Only the start result of this action's own request: another request of
  // the same kind is not ours to end.
  if (requestId_ == -1 || event.GetRequestId() != requestId_) return false;
  requestId_ = -1;
  if (event.GetResult() == xRD::REQUEST_START_RESULT_REFUSED) SetState(fallback);
  return true;
}

bool eRDAccountAction_ChangePassword::HandleEventRD(const xRD::eClientEvent& event) {
  if (IsStopped() || IsCompleted()) return false;
  switch (event.GetType()) {
    case xRD::EVENT_REQUEST_START_RESULT_AUTH_CHANGE_START:
      return OnStartResult(static_cast<const xRD::eEventRequestStartResult&>(event),
                           WAIT_CURRENT_PASSWORD);
    case xRD::EVENT_REQUEST_START_RESULT_AUTH_SET:
      return OnStartResult(static_cast<const xRD::eEventRequestStartResult&>(event), WAIT_NEW_PASSWORD);
    case xRD::EVENT_UPDATE_CLIENT_STATE: {
      const int client_state = ClientStateOf(event);
      RDA_LOG(format("CWE / eRDAccountAction_ChangePassword / RD_OnClientStateChange. Event state/%1%") %
              client_state);
      if (IsDisconnectedState(client_state)) SetState(DISCONNECTED);
      return false;
    }
    case xRD::EVENT_RESULT_AUTH_CHANGE_START: {
      // Only the answer to a check this action is waiting for.
      if (state_ != CHECKING_CURRENT_PASSWORD) return false;
      const auto& answer = static_cast<const xRD::eEventResultAuthChangeStart&>(event);
      RDA_LOG(format("CWE / eRDAccountAction_ChangePassword / RD_OnResult_AuthChangeStart. event "
                     "result/%1%, request_id/%2%, anti_brutforce_result%3%, drutforce_dt/%4%") %
              answer.GetResult() % answer.GetRequestId() % answer.GetAntiBruteForceResult() %
              answer.GetNextTryAvailableDT());
      failAuthChangeStartResult_ = answer.GetResult();
      failAntiBruteForceResult_ = answer.GetAntiBruteForceResult();
      if (failAntiBruteForceResult_ < 0) {
        if (std::shared_ptr<eRDAccount> account = account_.lock()) account->Activity().Clear();
      }
      switch (answer.GetResult()) {
        case 0: SetState(WAIT_NEW_PASSWORD); break;
        case -2:
          nextTryAfter_ = answer.GetNextTryAvailableDT();
          RDA_LOG(format("CWE / eRDAccountAction_ChangePassword / CheckAntibrutforceResultForNextDT "
                         "nextTryAvailableDT/%1%") %
                  nextTryAfter_);
          SetState(nextTryAfter_ == 0 ? WAIT_CURRENT_PASSWORD : FAIL);
          break;
        case -1:
        case -3: SetState(FAIL); break;
        default: break;
      }
      return true;
    }
    case xRD::EVENT_RESULT_AUTH_SET: {
      // Only the answer to a new password this action has sent.
      if (state_ != SET_NEW_PASSWORD) return false;
      const auto& answer = static_cast<const xRD::eEventResultAuthSet&>(event);
      RDA_LOG(format("CWE / eRDAccountAction_ChangePassword / RD_OnResult_AuthSet. Event result/%1%") %
              answer.GetResult());
      failAuthSetResult_ = answer.GetResult();
      if (answer.GetResult() == 0) {
        if (std::shared_ptr<eRDAccount> account = account_.lock()) account->Activity().Store(newHash_);
        newHash_.clear();
        SetState(SUCCESS_SET);
      } else {
        newHash_.clear();
        SetState(FAIL);
      }
      return true;
    }
    default: return false;
  }
}

void eRDAccountAction_ChangePassword::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountAction_ChangePassword / SetState change %1% -> %2%") %
          StateName(state_) % StateName(state));
  const eState previous = state_;
  state_ = state;
  if (IsStopped()) return;
  if (std::shared_ptr<iRDAHandler_ChangePassword> handler = handler_) {
    handler->OnStateChange(account_.lock(), state, previous);
  }
}

}  // namespace xClientWithEmail
