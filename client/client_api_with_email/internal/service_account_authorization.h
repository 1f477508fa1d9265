// The authorization of a service account: the processor of its AUTHORIZING
// state, which is at the same time the executor through which the host
// steers the dialogue with the service.
//
// The processor follows the service client through its connection,
// registration or login, approval code and password steps, turns the
// client's states and results into its own state, and forwards the host's
// inputs to the client. It ends in ENTERED (the account becomes
// AUTHORIZED), in a failure state, or in CANCELLED. On success the hash of
// the password stays in the account's activity record, so that a later
// authorization (after a restart) is confirmed with that hash and needs no
// password; a refused hash check clears the record and asks again.
//
//   registration: INITIALIZING, REGISTRATION_STARTING, CRYPTO_CHANNEL_STARTING,
//     WAIT_APPROVE_CODE (SetupApproveCode), START_APPROVE_CODE,
//     WAIT_AUTH_SET (SetupPassword), START_AUTH_SET, ENTERED
//   login: INITIALIZING, LOGIN_STARTING, CRYPTO_CHANNEL_STARTING, then the
//     stored hash or WAIT_AUTH_CHECK (CheckPassword / RestoreStart),
//     START_AUTH_CHECK or START_AUTH_RESTORE, ENTERED
//
// Passwords, hashes and approval codes are never logged. Everything runs on
// the thread that drives the client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client_api_with_email/internal/service_account_stateprocessor.h"

namespace xClientWithEmail {

class eRDAccountStateProcessor_Authorize : public eRDAccountStateProcessor_AuthorizeBase {
 public:
  eRDAccountStateProcessor_Authorize(eRDAccount& account,
                                     std::shared_ptr<iRDAHandler_Authorization> handler,
                                     iRDServiceClient* client);
  ~eRDAccountStateProcessor_Authorize() override;

  // The factory that the accounts use (eRDAccount::SetAuthorizeFactory).
  static std::shared_ptr<eRDAccountStateProcessor_AuthorizeBase> Make(
      eRDAccount& account, std::shared_ptr<iRDAHandler_Authorization> handler,
      iRDServiceClient& client);

  // iRDAExecutor_Authorization
  [[nodiscard]] int SetupApproveCode(const std::string& code) override;
  [[nodiscard]] int SetupPassword(const std::string& password) override;
  [[nodiscard]] int CheckPassword(const std::string& password) override;
  [[nodiscard]] int RestoreStart() override;
  void Cancel() override;
  std::shared_ptr<iRDAccount> RDAccount() override;
  eState State() const override { return state_; }
  bool IsCompleted() const override;
  bool IsEntered() const override { return state_ == ENTERED; }
  bool IsPasswordObsolete() const override { return isPasswordObsolete_; }
  // Kept for the interface's layout; always 2.
  int AuxiliaryState() const override { return 2; }
  int FailEnteringStartResult() const override { return failEnteringStartResult_; }
  int FailAntiBruteForceResult() const override { return failAntiBruteForceResult_; }
  int FailApproveCodeResult() const override { return failApproveCodeResult_; }
  int FailAuthSetResult() const override { return failAuthSetResult_; }
  int FailAuthCheckResult() const override { return failAuthCheckResult_; }
  int FailAuthChangeStartResult() const override { return 0; }
  int FailAuthRestoreStartResult() const override { return failAuthRestoreStartResult_; }
  const std::string& PhoneNumberHint() const override { return phoneNumberHint_; }
  bool IsNewRegistration() const override { return isNewRegistration_; }
  bool IsAuthCheckByHashStarted() const override { return isAuthCheckByHashStarted_; }
  uint64_t NextTryAfter() const override { return nextTryAfter_; }
  const std::string& VersionRequired() const override { return versionRequired_; }
  const std::string& VersionRecommended() const override { return versionRecommended_; }

  // eRDAccountStateProcessor_AuthorizeBase
  bool AuthorizedByStoredHash() const override { return authorizedByStoredHash_; }
  void Start() override;
  void Stop() override;
  void Accept() override;
  void HandleEventRD(const xRD::eClientEvent& event) override;

  int RequestId() const { return requestId_; }

 private:
  void SetState(eState state);
  // Whether a host input may be taken now.
  bool MayTakeInput(eState wanted) const;
  void OnClientState(int client_state);
  void OnResult(const xRD::eClientEvent& event);
  void CheckNextTry(uint64_t next_try);
  // A request of the client library; -1 (refused) without a library client.
  template <typename Call>
  int Request(Call call);

  iRDServiceClient* client_;
  std::shared_ptr<iRDAHandler_Authorization> handler_;
  bool isPasswordObsolete_ = false;
  int requestId_ = -1;
  eState previousState_ = START;
  eState state_ = START;
  int failEnteringStartResult_ = -13;
  int failAntiBruteForceResult_ = 0;
  int failApproveCodeResult_ = 0;
  int failAuthSetResult_ = 0;
  int failAuthCheckResult_ = 0;
  int failAuthRestoreStartResult_ = 0;
  bool isNewRegistration_ = false;
  uint64_t nextTryAfter_ = 0;
  std::string phoneNumberHint_;
  std::string versionRequired_;
  std::string versionRecommended_;
  // The hash of the last password given (password-equivalent).
  std::string hash_;
  bool isAuthCheckByHashStarted_ = false;
  bool authorizedByStoredHash_ = false;
};

}  // namespace xClientWithEmail
