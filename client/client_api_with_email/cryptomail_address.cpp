// A cryptomail's addressee: the user check at the service and, for one who
// is not a user, the phone-number set-up.
#include "client_api_with_email/internal/cryptomail_executor_sender.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

// A macro and not a function, so that the file and line in the log are those of the place that
// logs.
#define CMA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

// ---- eCryptomailAddress ------------------------------------------------------------

const char* iCryptomailAddress::StateName(int state) {
  // Takes a plain number, so a value that matches no case ends at "UNKNOWN" below the switch.
  switch (state) {
    case UNDEFINED: return "UNDEFINED";
    case CHECKING_PHONE_NUMBER: return "CHECKING_PHONE_NUMBER";
    case NEED_PHONE_NUMBER: return "NEED_PHONE_NUMBER";
    case PHONE_SETUPING: return "PHONE_SETUPING";
    case VALID: return "VALID";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    case INVALID_PHONE_NUMBER: return "INVALID_PHONE_NUMBER";
    case INVALID_EMAIL: return "INVALID_EMAIL";
    case INVALID_UNKNOWN_INTERNAL_USER: return "INVALID_UNKNOWN_INTERNAL_USER";
    case FAIL_CHECK: return "FAIL_CHECK";
    case FAIL_SETUP: return "FAIL_SETUP";
  }
  return "UNKNOWN";
}

// Only stores its arguments; no request goes out and no callback runs here. The object must be
// owned by a shared_ptr before a Start method is called, since those pass shared_from_this() on as
// the handler.
eCryptomailAddress::eCryptomailAddress(std::shared_ptr<iCryptomailSenderAccount> account,
                                       const std::string& email, eCallback callback)
    : account_(std::move(account)), email_(email), callback_(std::move(callback)) {
  CMA_LOG("CWE / eCryptomailAddress / constructor");
}

// Setting the state it already has does nothing, so the callback hears of real changes only. The
// new state is stored before the callback runs, and the old one is passed along as its second
// argument.
void eCryptomailAddress::SetState(eState state) {
  if (state == state_) return;
  CMA_LOG(format("CWE / eCryptomailAddress / SetState change %1% -> %2%") % StateName(state_) %
          StateName(state));
  eState previous = state_;
  state_ = state;
  // The address enters the account's cache before the callback hears of VALID, so the callback can
  // already count on it there.
  if (state == VALID && account_) account_->AddressesCacheAdd(email_);
  if (callback_) {
    // A copy: the callback may end this address (Done clears it).
    eCallback callback = callback_;
    callback(shared_from_this(), previous);
  }
  // The last comparison depends on the order of the enum: a new state placed at or after CANCELLED
  // counts as an end state and releases the executors.
  if (state == NEED_PHONE_NUMBER || state == VALID || state >= CANCELLED) {
    userCheckExecutor_.reset();
    phoneSetExecutor_.reset();
  }
}

// FAIL_CHECK is allowed as a starting point so that a failed check can be repeated. False has two
// meanings: called in the wrong state, which changes nothing, or refused by the account, which
// leaves FAIL_CHECK. A repeat that is refused again does not call the callback, as the state stays
// the same.
bool eCryptomailAddress::StartUserCheck() {
  CMA_LOG("CWE / eCryptomailAddress / StartUserCheck");
  if (done_ || !account_ || (state_ != UNDEFINED && state_ != FAIL_CHECK)) {
    CMA_LOG("CWE / eCryptomailAddress / StartUserCheck retutn false");
    return false;
  }
  std::shared_ptr<iRDAExecutor_UserCheck> executor;
  int result = account_->UserCheck(email_, shared_from_this(), executor);
  if (result != 0 || !executor) {
    SetState(FAIL_CHECK);
    return false;
  }
  // Stored before the state changes: a callback that calls Cancel at once needs to find the
  // executor here.
  userCheckExecutor_ = std::move(executor);
  SetState(CHECKING_PHONE_NUMBER);
  return true;
}

// Follows the same pattern as the user check, but starts from NEED_PHONE_NUMBER, or from
// FAIL_SETUP to try again, for example with another number.
bool eCryptomailAddress::StartUserPhoneNumberSet(const std::string& phone) {
  CMA_LOG("CWE / eCryptomailAddress / StartUserPhoneNumberSet");
  if (done_ || !account_ || (state_ != NEED_PHONE_NUMBER && state_ != FAIL_SETUP)) {
    CMA_LOG("CWE / eCryptomailAddress / StartUserPhoneNumberSet return false");
    return false;
  }
  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> executor;
  int result = account_->UserPhoneNumberSet(email_, phone, shared_from_this(), executor);
  if (result != 0 || !executor) {
    SetState(FAIL_SETUP);
    CMA_LOG("CWE / eCryptomailAddress / StartUserPhoneNumberSet return false");
    return false;
  }
  phoneSetExecutor_ = std::move(executor);
  SetState(PHONE_SETUPING);
  return true;
}

void eCryptomailAddress::OnComplete(std::shared_ptr<iRDAccount>,
                                    std::shared_ptr<iRDAExecutor_UserCheck> executor) {
  CMA_LOG("CWE / eCryptomailAddress / OnComplete");
  // An answer is also taken in CANCELLING, because the check may have finished before the cancel
  // reached it; such an address can still end as VALID.
  if (done_ || !executor || (state_ != CHECKING_PHONE_NUMBER && state_ != CANCELLING)) {
    CMA_LOG("CWE / eCryptomailAddress / OnComplete return false");
    return;
  }
  checkResult_ = executor->Result();
  if (executor->IsChecked()) {
    // 0 and 1 are both valid and differ only in the user type, which is set before SetState so
    // that the callback can read it. With -1 the user is external and the address moves to
    // NEED_PHONE_NUMBER, the state from which StartUserPhoneNumberSet may run.
    switch (checkResult_) {
      case 0: userType_ = INTERNAL; SetState(VALID); break;
      case 1: userType_ = EXTERNAL; SetState(VALID); break;
      case -1: userType_ = EXTERNAL; SetState(NEED_PHONE_NUMBER); break;
      case -2: SetState(INVALID_EMAIL); break;
      case -3: SetState(FAIL_CHECK); break;
      case -4: SetState(INVALID_UNKNOWN_INTERNAL_USER); break;
      default: break;
    }
  } else if (executor->IsCancelled()) {
    SetState(CANCELLED);
  } else {
    SetState(FAIL_CHECK);
  }
}

void eCryptomailAddress::OnComplete(std::shared_ptr<iRDAccount>,
                                    std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> executor) {
  CMA_LOG("CWE / eCryptomailAddress / OnComplete");
  if (done_ || !executor || (state_ != PHONE_SETUPING && state_ != CANCELLING)) {
    CMA_LOG("CWE / eCryptomailAddress / OnComplete return");
    return;
  }
  // The executor's own flags decide first; the number counts only when the phone was neither
  // assigned nor cancelled.
  phoneResult_ = executor->Result();
  if (executor->IsAssigned()) {
    SetState(VALID);
  } else if (executor->IsCancelled()) {
    SetState(CANCELLED);
  } else if (phoneResult_ == -6) {
    // -6 counts as success. It also lies within the range -8 to -1 tested next, so this branch has
    // to come first.
    SetState(VALID);
  } else if (phoneResult_ >= -8 && phoneResult_ <= -1) {
    SetState(FAIL_SETUP);
  }
}

void eCryptomailAddress::Cancel() {
  CMA_LOG("CWE / eCryptomailAddress / Cancel");
  switch (state_) {
    case CHECKING_PHONE_NUMBER: {
      // A local copy, because the callback run by SetState may call Done, which empties the
      // member.
      auto executor = userCheckExecutor_;
      // Set before the executor is told: an answer that arrives inside its Cancel then moves
      // CANCELLING on to an end state, which a later assignment here would overwrite.
      SetState(CANCELLING);
      if (executor) executor->Cancel();
      break;
    }
    case PHONE_SETUPING: {
      auto executor = phoneSetExecutor_;
      SetState(CANCELLING);
      if (executor) executor->Cancel();
      break;
    }
    case UNDEFINED:
    // No request is running in these two states, so the cancel is complete at once.
    case NEED_PHONE_NUMBER: SetState(CANCELLED); break;
    default: break;
  }
}

// Lets everything go without a last callback; the state stays as it was and the executors are
// released, not cancelled. From then on done_ makes the Start methods return false and late
// answers be dropped.
void eCryptomailAddress::Done() {
  CMA_LOG("CWE / eCryptomailAddress / Done");
  done_ = true;
  callback_ = nullptr;
  account_.reset();
  userCheckExecutor_.reset();
  phoneSetExecutor_.reset();
}

}  // namespace xClientWithEmail
