// The three small actions of an authorized service account that concern the
// user rather than content: whether an address is a user of the service,
// setting a user's phone number, and changing the account's own password.
//
// The user check and the phone-number set-up follow the common action
// pattern: the first account Update sends the request, its start result
// moves the action to PROCESSING, its result (matched by request id) to the
// final state, and the handler hears of the completion once. Losing the
// authorized connection (client states 3, 7, 17) ends them DISCONNECTED;
// Cancel is local and the next Update ends them CANCELLED.
//
// The password change is driven by the host step by step:
//
//   START --Update--> WAIT_CURRENT_PASSWORD --CheckPasswordCurrent--> CHECKING_CURRENT_PASSWORD
//   CHECKING_CURRENT_PASSWORD --accepted--> WAIT_NEW_PASSWORD --SetupPasswordNew--> SET_NEW_PASSWORD
//   SET_NEW_PASSWORD --set--> SUCCESS_SET (the new hash is remembered)
//
// and tells its handler of every state change. All of them run on the thread
// that drives the client; none takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client_api_with_email/internal/service_account_actions.h"

namespace xClientWithEmail {

class eRDAccount;

class eRDAccountAction_UserCheck : public eRDAccountAction,
                                   public iRDAExecutor_UserCheck,
                                   public std::enable_shared_from_this<eRDAccountAction_UserCheck> {
 public:
  // `account` may be null (the handler then receives no account).
  eRDAccountAction_UserCheck(const std::string& login, eRDAccount* account, xRD::eClient* client,
                             std::shared_ptr<iRDAHandler_UserCheck> handler);

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  bool IsCompleted() const override;

  // iRDAExecutor_UserCheck
  void Cancel() override;
  const std::string& Login() const override { return login_; }
  int Result() const override { return result_; }
  std::shared_ptr<iRDAccount> RDAccount() override;
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsChecked() const override { return state_ == CHECKED; }
  bool IsFail() const override { return state_ == FAIL; }
  bool IsCancelling() const override { return state_ == CANCELLING; }
  bool IsCancelled() const override { return state_ == CANCELLED; }

 private:
  void EndAbandoned() override;
  void SetState(eState state);

  std::string login_;
  std::weak_ptr<eRDAccount> account_;
  std::shared_ptr<iRDAHandler_UserCheck> handler_;
  int requestId_ = -1;
  eState state_ = START;
  int result_ = -2;
};

class eRDAccountAction_UserPhoneNumberSet
    : public eRDAccountAction,
      public iRDAExecutor_UserPhoneNumberSet,
      public std::enable_shared_from_this<eRDAccountAction_UserPhoneNumberSet> {
 public:
  eRDAccountAction_UserPhoneNumberSet(const std::string& login, const std::string& phone_number,
                                      eRDAccount* account, xRD::eClient* client,
                                      std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler);

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  bool IsCompleted() const override;

  // iRDAExecutor_UserPhoneNumberSet
  void Cancel() override;
  const std::string& Login() const override { return login_; }
  const std::string& PhoneNumber() const override { return phoneNumber_; }
  int Result() const override { return result_; }
  std::shared_ptr<iRDAccount> RDAccount() override;
  eState State() const override { return state_; }
  bool IsProcessing() const override { return state_ == PROCESSING; }
  bool IsAssigned() const override { return state_ == ASSIGNED; }
  bool IsFail() const override { return state_ == FAIL; }
  bool IsCancelling() const override { return state_ == CANCELLING; }
  bool IsCancelled() const override { return state_ == CANCELLED; }

 private:
  void EndAbandoned() override;
  void SetState(eState state);

  std::string login_;
  std::string phoneNumber_;
  std::weak_ptr<eRDAccount> account_;
  std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler_;
  int requestId_ = -1;
  eState state_ = START;
  int result_ = -1;
};

class eRDAccountAction_ChangePassword
    : public eRDAccountAction,
      public iRDAExecutor_PasswordChange,
      public std::enable_shared_from_this<eRDAccountAction_ChangePassword> {
 public:
  eRDAccountAction_ChangePassword(eRDAccount* account, xRD::eClient* client,
                                  std::shared_ptr<iRDAHandler_ChangePassword> handler);

  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  // eRDAccountAction
  bool Start() override;
  void Stop() override;
  void Update() override;
  bool HandleEventRD(const xRD::eClientEvent& event) override;
  bool IsCompleted() const override;

  // iRDAExecutor_PasswordChange
  [[nodiscard]] int CheckPasswordCurrent(const std::string& password) override;
  [[nodiscard]] int SetupPasswordNew(const std::string& password) override;
  void Cancel() override;
  std::shared_ptr<iRDAccount> RDAccount() override;
  eState State() const override { return state_; }
  bool IsSuccess() const override { return state_ == SUCCESS_SET; }
  bool IsCancelling() const override { return state_ == CANCELLING; }
  int FailAuthChangeStartResult() const override { return failAuthChangeStartResult_; }
  int FailAuthSetResult() const override { return failAuthSetResult_; }
  int FailAntiBruteForceResult() const override { return failAntiBruteForceResult_; }
  uint64_t NextTryAfter() const override { return nextTryAfter_; }

 private:
  void EndAbandoned() override;
  void SetState(eState state);
  // The start result of one of this action's requests.
  bool OnStartResult(const xRD::eEventRequestStartResult& event, eState fallback);

  std::weak_ptr<eRDAccount> account_;
  std::shared_ptr<iRDAHandler_ChangePassword> handler_;
  int requestId_ = -1;
  eState state_ = START;
  int failAuthChangeStartResult_ = 0;
  int failAuthSetResult_ = 0;
  int failAntiBruteForceResult_ = 0;
  uint64_t nextTryAfter_ = 0;
  // The authorization hash of the new password (password-equivalent): kept
  // from SetupPasswordNew until the service confirmed it, never logged.
  std::string newHash_;
};

}  // namespace xClientWithEmail
