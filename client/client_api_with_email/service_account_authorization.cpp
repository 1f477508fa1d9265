// The authorization processor of a service account.
#include "client_api_with_email/internal/service_account_authorization.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_net/secret_string.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

const char* iRDAExecutor_Authorization::StateName(int state) {
  static const char* const kNames[] = {
      "START",           "INITIALIZING",     "INITIALIZING_FAIL", "REGISTRATION_STARTING",
      "LOGIN_STARTING",  "CRYPTO_CHANNEL_STARTING", "CLEARING_INVALID_DATA", "WAIT_APPROVE_CODE",
      "START_APPROVE_CODE", "WAIT_AUTH_SET", "START_AUTH_SET",    "WAIT_AUTH_CHECK",
      "START_AUTH_CHECK", "START_AUTH_RESTORE", "ENTERED",        "ENTER_FAIL",
      "CONNECT_FAIL",    "CANCEL_START",     "CANCELLED"};
  if (state < 0 || state >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "UNKNOWN";
  return kNames[state];
}

eRDAccountStateProcessor_Authorize::eRDAccountStateProcessor_Authorize(
    eRDAccount& account, std::shared_ptr<iRDAHandler_Authorization> handler, iRDServiceClient* client)
    : eRDAccountStateProcessor_AuthorizeBase(account), client_(client), handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / constructor");
}

eRDAccountStateProcessor_Authorize::~eRDAccountStateProcessor_Authorize() {
  xNet::SecureClear(hash_);
}

std::shared_ptr<eRDAccountStateProcessor_AuthorizeBase> eRDAccountStateProcessor_Authorize::Make(
    eRDAccount& account, std::shared_ptr<iRDAHandler_Authorization> handler, iRDServiceClient& client) {
  return std::make_shared<eRDAccountStateProcessor_Authorize>(account, std::move(handler), &client);
}

template <typename Call>
int eRDAccountStateProcessor_Authorize::Request(Call call) {
  xRD::eClient* library = client_ != nullptr ? client_->Library() : nullptr;
  if (library == nullptr) return -1;
  int id = -1;
  const int result = call(*library, id);
  if (result == 0) requestId_ = id;
  return result;
}

bool eRDAccountStateProcessor_Authorize::IsCompleted() const {
  return IsEntered() || state_ == ENTER_FAIL || state_ == CONNECT_FAIL || state_ == CANCELLED ||
         state_ == INITIALIZING_FAIL;
}

std::shared_ptr<iRDAccount> eRDAccountStateProcessor_Authorize::RDAccount() {
  return account_.shared_from_this();
}

void eRDAccountStateProcessor_Authorize::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountStateProcessor_Authorize / SetState %1% -> %2%") % StateName(state_) %
          StateName(state));
  const eState previous = state_;
  state_ = state;
  if (stopped_) return;
  if (IsCompleted() && account_.IsAuthorizing()) {
    // The handler hears of the end from Accept, after the account changed.
    previousState_ = previous;
    account_.State_OnCompleted(shared_from_this());
    return;
  }
  if (std::shared_ptr<iRDAHandler_Authorization> handler = handler_) {
    handler->OnStateChange(account_.shared_from_this(), state, previous);
  }
}

bool eRDAccountStateProcessor_Authorize::MayTakeInput(eState wanted) const {
  return !stopped_ && requestId_ == -1 && state_ == wanted;
}

int eRDAccountStateProcessor_Authorize::SetupApproveCode(const std::string& code) {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / SetupApproveCode");
  if (!MayTakeInput(WAIT_APPROVE_CODE)) return -1;
  const int result = Request([&code](xRD::eClient& library, int& id) { return library.ApproveCode(id, code); });
  return result == 0 ? 0 : -2;
}

int eRDAccountStateProcessor_Authorize::SetupPassword(const std::string& password) {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / SetupPassword");
  if (!MayTakeInput(WAIT_AUTH_SET)) return -1;
  isAuthCheckByHashStarted_ = false;
  xNet::SecureClear(hash_);
  hash_ = client_->AuthHashCalculate(password);
  const int result =
      Request([&password](xRD::eClient& library, int& id) { return library.AuthSet(id, password); });
  return result == 0 ? 0 : -2;
}

int eRDAccountStateProcessor_Authorize::CheckPassword(const std::string& password) {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / CheckPassword");
  if (!MayTakeInput(WAIT_AUTH_CHECK)) return -1;
  isAuthCheckByHashStarted_ = false;
  xNet::SecureClear(hash_);
  hash_ = client_->AuthHashCalculate(password);
  const int result =
      Request([&password](xRD::eClient& library, int& id) { return library.AuthCheck(id, password); });
  return result == 0 ? 0 : -2;
}

int eRDAccountStateProcessor_Authorize::RestoreStart() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RestoreStart");
  if (!MayTakeInput(WAIT_AUTH_CHECK)) return -1;
  const int result = Request([](xRD::eClient& library, int& id) { return library.AuthRestoreStart(id); });
  return result == 0 ? 0 : -2;
}

void eRDAccountStateProcessor_Authorize::Cancel() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / Cancel");
  if (stopped_ || state_ == CANCEL_START || state_ == CANCELLED || IsCompleted()) return;
  if (state_ < REGISTRATION_STARTING) {
    SetState(CANCELLED);
    return;
  }
  int id = -1;
  if (client_ == nullptr || client_->Logout(id) != 0) {
    // Nothing to wait for: a refused logout would leave the cancel hanging.
    SetState(CANCELLED);
    return;
  }
  requestId_ = id;
  SetState(CANCEL_START);
}

void eRDAccountStateProcessor_Authorize::Start() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / Start");
  SetState(INITIALIZING);
}

void eRDAccountStateProcessor_Authorize::Stop() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / Stop");
  stopped_ = true;
  requestId_ = -1;
  handler_.reset();
  xNet::SecureClear(hash_);
}

void eRDAccountStateProcessor_Authorize::Accept() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / Accept");
  std::shared_ptr<iRDAHandler_Authorization> handler = std::move(handler_);
  handler_.reset();
  xNet::SecureClear(hash_);
  if (IsCompleted() && handler) handler->OnStateChange(account_.shared_from_this(), state_, previousState_);
}

void eRDAccountStateProcessor_Authorize::HandleEventRD(const xRD::eClientEvent& event) {
  if (stopped_) return;
  // Held for the call: completing drops the account's reference.
  std::shared_ptr<eRDAccountStateProcessor> self = shared_from_this();
  const int type = event.GetType();
  switch (type) {
    case xRD::EVENT_REQUEST_START_RESULT_REGISTER:
    case xRD::EVENT_REQUEST_START_RESULT_LOGIN:
    case xRD::EVENT_REQUEST_START_RESULT_APPROVE_CODE:
    case xRD::EVENT_REQUEST_START_RESULT_AUTH_SET:
    case xRD::EVENT_REQUEST_START_RESULT_AUTH_CHECK:
    case xRD::EVENT_REQUEST_START_RESULT_AUTH_CHECK_BY_HASH:
    case xRD::EVENT_REQUEST_START_RESULT_AUTH_RESTORE_START: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnRequestStartResult");
      if (state_ >= CANCEL_START) return;
      requestId_ = -1;
      const int result = static_cast<const xRD::eEventRequestStartResult&>(event).GetResult();
      if (result == xRD::REQUEST_START_RESULT_REFUSED &&
          (type == xRD::EVENT_REQUEST_START_RESULT_REGISTER || type == xRD::EVENT_REQUEST_START_RESULT_LOGIN)) {
        SetState(CONNECT_FAIL);
      }
      return;
    }
    case xRD::EVENT_UPDATE_CLIENT_STATE:
      OnClientState(static_cast<const xRD::eEventUpdateClientState&>(event).GetState());
      return;
    case xRD::EVENT_RESULT_REGISTER_START:
    case xRD::EVENT_RESULT_LOGIN_START:
    case xRD::EVENT_RESULT_APPROVE_CODE:
    case xRD::EVENT_RESULT_AUTH_SET:
    case xRD::EVENT_RESULT_AUTH_CHECK:
    case xRD::EVENT_RESULT_AUTH_RESTORE_START: OnResult(event); return;
    default: return;
  }
}

void eRDAccountStateProcessor_Authorize::OnClientState(int client_state) {
  RDA_LOG(format("CWE / eRDAccountStateProcessor_Authorize / RD_OnClientStateChange. Client state/%1%") %
          client_state);
  switch (client_state) {
    case xRD::INITIALIZING_FAIL: SetState(INITIALIZING_FAIL); break;
    case xRD::READY_TO_ENTER: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnClientStateChange_ReadyToEnter");
      // After a cancel the client logs out and comes back here: that ends
      // the cancel, not a failure.
      if (state_ == CANCEL_START) {
        SetState(CANCELLED);
        break;
      }
      if (state_ != INITIALIZING) {
        SetState(ENTER_FAIL);
        break;
      }
      const bool registered = client_->RegistrationStatus() == xRD::REGISTERED;
      const int result = Request([registered](xRD::eClient& library, int& id) {
        return registered ? library.LoginStart(id) : library.RegisterStart(id);
      });
      // A register or login the client does not even queue cannot connect.
      if (result != 0) SetState(CONNECT_FAIL);
      break;
    }
    case xRD::REGISTRATION_STARTING: SetState(REGISTRATION_STARTING); break;
    case xRD::LOGIN_STARTING: SetState(LOGIN_STARTING); break;
    case xRD::CRYPTO_CHANNEL_STARTING: SetState(CRYPTO_CHANNEL_STARTING); break;
    case xRD::CLEARING_INVALID_DATA: SetState(CLEARING_INVALID_DATA); break;
    case xRD::WAIT_APPROVE_CODE: SetState(WAIT_APPROVE_CODE); break;
    case xRD::START_APPROVE_CODE: SetState(START_APPROVE_CODE); break;
    case xRD::WAIT_AUTH_SET: SetState(WAIT_AUTH_SET); break;
    case xRD::START_AUTH_SET: SetState(START_AUTH_SET); break;
    case xRD::WAIT_AUTH_CHECK: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnClientStateChange_WaitAuthCheck");
      std::string stored = account_.Activity().Hash();
      if (!stored.empty()) {
        const int result = Request(
            [&stored](xRD::eClient& library, int& id) { return library.AuthCheckByHash(id, stored); });
        xNet::SecureClear(stored);
        if (result == 0) {
          isAuthCheckByHashStarted_ = true;
          break;
        }
        account_.Activity().Clear();
      }
      SetState(WAIT_AUTH_CHECK);
      break;
    }
    case xRD::START_AUTH_CHECK: SetState(START_AUTH_CHECK); break;
    case xRD::START_AUTH_RESTORE: SetState(START_AUTH_RESTORE); break;
    case xRD::ENTERED: SetState(ENTERED); break;
    case xRD::CONNECTION_LOST: SetState(CONNECT_FAIL); break;
    case xRD::CLOSED: SetState(CANCELLED); break;
    default: break;
  }
}

void eRDAccountStateProcessor_Authorize::CheckNextTry(uint64_t next_try) {
  RDA_LOG(format("CWE / eRDAccountStateProcessor_Authorize / CheckAntibrutforceResultForNextDT. "
                 "nextTryAvailableDT/%1%") %
          next_try);
  nextTryAfter_ = next_try;
  if (next_try != 0) SetState(ENTER_FAIL);
}

void eRDAccountStateProcessor_Authorize::OnResult(const xRD::eClientEvent& event) {
  const bool ignored = state_ == CANCEL_START || state_ == CANCELLED;
  switch (event.GetType()) {
    case xRD::EVENT_RESULT_REGISTER_START: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnResult_RegisterStart");
      if (ignored) return;
      const auto& answer = static_cast<const xRD::eEventResultRegisterStart&>(event);
      failEnteringStartResult_ = answer.GetResult();
      versionRequired_ = answer.GetAppVersionRequired();
      versionRecommended_ = answer.GetAppVersionRecommended();
      if (answer.GetResult() != 0) {
        SetState(ENTER_FAIL);
        return;
      }
      phoneNumberHint_ = answer.GetUserPhoneNumberMasked();
      isNewRegistration_ = !answer.GetIsUserAlreadyRegistered();
      account_.SetupUserType();
      return;
    }
    case xRD::EVENT_RESULT_LOGIN_START: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnResult_LoginStart");
      if (ignored) return;
      const auto& answer = static_cast<const xRD::eEventResultLoginStart&>(event);
      failEnteringStartResult_ = answer.GetResult();
      versionRequired_ = answer.GetAppVersionRequired();
      versionRecommended_ = answer.GetAppVersionRecommended();
      if (answer.GetResult() != 0) {
        SetState(ENTER_FAIL);
        return;
      }
      if (account_.Type() == 0) account_.SetupUserType();
      return;
    }
    case xRD::EVENT_RESULT_APPROVE_CODE: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnResult_ApproveCode");
      if (ignored) return;
      const auto& answer = static_cast<const xRD::eEventResultApproveCode&>(event);
      failApproveCodeResult_ = answer.GetResult();
      failAntiBruteForceResult_ = answer.GetAntiBruteForceResult();
      if (answer.GetResult() == -2) {
        SetState(ENTER_FAIL);
      } else if (answer.GetResult() == -1) {
        CheckNextTry(answer.GetNextTryAvailableDT());
      }
      return;
    }
    case xRD::EVENT_RESULT_AUTH_SET: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnResult_AuthSet");
      if (ignored) return;
      const int result = static_cast<const xRD::eEventResultAuthSet&>(event).GetResult();
      failAuthSetResult_ = result;
      if (result != 0) {
        SetState(ENTER_FAIL);
      } else if (!hash_.empty()) {
        account_.Activity().Store(hash_);
      }
      return;
    }
    case xRD::EVENT_RESULT_AUTH_CHECK: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnResult_AuthCheck");
      if (ignored) return;
      const auto& answer = static_cast<const xRD::eEventResultAuthCheck&>(event);
      const int result = answer.GetResult();
      failAuthCheckResult_ = result;
      failAntiBruteForceResult_ = answer.GetAntiBruteForceResult();
      if (answer.GetAntiBruteForceResult() < 0 || result == 1) {
        xNet::SecureClear(hash_);
        account_.Activity().Clear();
      } else if (result == 0) {
        // Only an accepted check is remembered: a refused password's hash
        // would be tried again at the next start.
        if (account_.Activity().Hash().empty()) {
          if (!hash_.empty()) account_.Activity().Store(hash_);
        } else {
          authorizedByStoredHash_ = true;
        }
      }
      if (result == -2) {
        SetState(ENTER_FAIL);
      } else if (result == -1) {
        CheckNextTry(answer.GetNextTryAvailableDT());
      } else if (result == 1) {
        isPasswordObsolete_ = true;
      }
      return;
    }
    case xRD::EVENT_RESULT_AUTH_RESTORE_START: {
      RDA_LOG("CWE / eRDAccountStateProcessor_Authorize / RD_OnResult_AuthRestore");
      if (ignored) return;
      const auto& answer = static_cast<const xRD::eEventResultAuthRestoreStart&>(event);
      const int result = answer.GetResult();
      failAuthRestoreStartResult_ = result;
      failAntiBruteForceResult_ = answer.GetAntiBruteForceResult();
      phoneNumberHint_ = answer.GetUserPhoneNumberMasked();
      if (result == -5) {
        CheckNextTry(answer.GetNextTryAvailableDT());
      } else if (result == -6 || result == -4 || result == -3 || result == -2) {
        SetState(ENTER_FAIL);
      }
      return;
    }
    default: return;
  }
}

}  // namespace xClientWithEmail
