// The single exchanges of a client's entry to the service that the lobby
// actions chain: approve the registration code, register, log in, start a
// password restore, check and set the authorization. Each sends one request
// on the client's main-service session (see eLobbyOperationSW) and finishes
// with a result number (0 success, 1 not sent or connection lost, the others
// as listed at each class), which its action turns into events.
//
// Every answer field is stored before the answer's result is looked at, so a
// failed answer still leaves its texts in the operation.
//
//   auto op = MakeReferenced<eLobbyOperationAuthCheck>(client, request_id, hash);
//   action.OperationStart(op);   // the action reads op->IsAuthObsolete() when it finished
//
// Everything runs on the client's CLIENT thread.
#pragma once

#include <cstdint>
#include <string>

#include "anti_brute_force.h"
#include "lobby_control.h"

namespace xClientAPI {

// The kinds of the lobby operations (GetType).
enum eLobbyOperationKind : int {
  kLobbyOperationAuthCheck = 0,
  kLobbyOperationAuthRestore = 1,
  kLobbyOperationAuthSet = 2,
  kLobbyOperationObtainAddressLocator = 3,
  kLobbyOperationObtainAddressSW = 4,
  kLobbyOperationConnectSW = 5,
  kLobbyOperationApproveCode = 6,
  kLobbyOperationGenerateKeyClient = 7,
  kLobbyOperationLogin = 8,
  kLobbyOperationRegister = 9,
};

// M_APPROVE_CODE with the approval-code hash. 0 when the service accepted
// the code, 2 for any other verdict.
class eLobbyOperationApproveCode : public eLobbyOperationSW,
                                   public xTransportClientSW::eProcessorSWRegister {
 public:
  eLobbyOperationApproveCode(eClientImpl& client, std::string approve_code_hash);
  ~eLobbyOperationApproveCode() override;

  int GetType() const override { return kLobbyOperationApproveCode; }
  bool SendRequest(xTransportClientSW::eSessionSW& session) override;
  void OnApproveCodeAck(xTransportClientSW::eSessionSW* session,
                        const xBase::eAntiBruteForceResultInfo& antiBruteForceResult) override;

  const xBase::eAntiBruteForceResultInfo& GetAntiBruteForceResult() const { return verdict_; }

 private:
  std::string approveCodeHash_;
  xBase::eAntiBruteForceResultInfo verdict_;
};

// M_REGISTER with the login, the application type, the device id and the
// computer name. Results: 2 read-only service, 4 a service part unavailable
// or the user could not be verified, 5 device limit, 6 device blocked, 7 too
// many attempts, 8 user not found, 9 user blocked, 10 phone number not
// valid, 11 its country not supported, 12 a fixed line.
class eLobbyOperationRegister : public eLobbyOperationSW,
                                public xTransportClientSW::eProcessorSWRegister {
 public:
  using eLobbyOperationSW::eLobbyOperationSW;

  int GetType() const override { return kLobbyOperationRegister; }
  bool SendRequest(xTransportClientSW::eSessionSW& session) override;
  void OnRegisterAck(xTransportClientSW::eSessionSW* session, xBase::eRegisterResult result,
                     const std::string& userPhoneNumberMasked, bool isUserAlreadyRegistered,
                     bool isUserExternal,
                     const eStrings& supportedPhoneNumberCountries) override;

  // The operation result of a registration answer.
  static int ResultOf(xBase::eRegisterResult result);

  std::string userPhoneNumberMasked;
  bool isUserAlreadyRegistered = false;
  bool isUserExternal = false;
  eStrings supportedPhoneNumberCountries;
};

// M_LOGIN with the login, the application type, the device id and the
// computer name. Results: 2 fixed line, 3 country not supported, 4 phone
// number not valid, 6 a service part unavailable or the user could not be
// verified, 7 user not found, 8 user blocked, 9 application not valid for
// the user, 10 device blocked.
class eLobbyOperationLogin : public eLobbyOperationSW,
                             public xTransportClientSW::eProcessorSWLogin {
 public:
  using eLobbyOperationSW::eLobbyOperationSW;

  int GetType() const override { return kLobbyOperationLogin; }
  bool SendRequest(xTransportClientSW::eSessionSW& session) override;
  void OnLoginAck(xTransportClientSW::eSessionSW* session, xBase::eLoginResult result,
                  bool isUserExternal, const eStrings& supportedPhoneNumberCountries) override;

  static int ResultOf(xBase::eLoginResult result);

  bool isUserExternal = false;
  eStrings supportedPhoneNumberCountries;
};

// M_AUTH_RESTORE_START. Results: 2 service temporarily not valid, 3 blocked
// by the anti-brute-force checker, 4 waiting for the administrator's
// permission, 5 phone number not valid.
class eLobbyOperationAuthRestore : public eLobbyOperationSW,
                                   public xTransportClientSW::eProcessorSWAuth {
 public:
  using eLobbyOperationSW::eLobbyOperationSW;

  int GetType() const override { return kLobbyOperationAuthRestore; }
  bool SendRequest(xTransportClientSW::eSessionSW& session) override;
  void OnAuthRestoreStartAck(xTransportClientSW::eSessionSW* session,
                             xBase::eAuthRestoreStartResult result,
                             const xBase::eAntiBruteForceResultInfo& antiBruteForceResult,
                             uint64_t dateTimeOfAdminPermisionRequest,
                             const std::string& userPhoneNumberMasked) override;

  static int ResultOf(xBase::eAuthRestoreStartResult result);

  xBase::eAntiBruteForceResultInfo antiBruteForceResult;
  uint64_t dateTimeOfAdminPermisionRequest = 0;
  std::string userPhoneNumberMasked;
};

// M_AUTH_CHECK with the request id and the authorization hash; an answer for
// another request id is ignored. 0 also for an obsolete authorization (then
// IsAuthObsolete); 2 service temporarily not valid, 3 a wrong password.
class eLobbyOperationAuthCheck : public eLobbyOperationSW,
                                 public xTransportClientSW::eProcessorSWAuth {
 public:
  eLobbyOperationAuthCheck(eClientImpl& client, int request_id, std::string auth_hash);
  ~eLobbyOperationAuthCheck() override;

  int GetType() const override { return kLobbyOperationAuthCheck; }
  bool SendRequest(xTransportClientSW::eSessionSW& session) override;
  void OnAuthCheckAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                      xBase::eAuthCheckResult result, const std::string& serverECPublicKey,
                      const xBase::eAntiBruteForceResultInfo& antiBruteForceResult) override;

  bool IsAuthObsolete() const { return authObsolete_; }
  int GetRequestId() const { return requestId_; }

  xBase::eAntiBruteForceResultInfo antiBruteForceResult;
  std::string serverECPublicKey;

 private:
  const int requestId_;
  std::string authHash_;
  bool authObsolete_ = false;
};

// M_AUTH_SET with the request id and the new authorization hash; an answer
// for another request id is ignored. 2 service temporarily not valid, 3 not
// allowed.
class eLobbyOperationAuthSet : public eLobbyOperationSW,
                               public xTransportClientSW::eProcessorSWAuth {
 public:
  eLobbyOperationAuthSet(eClientImpl& client, int request_id, std::string auth_hash);
  ~eLobbyOperationAuthSet() override;

  int GetType() const override { return kLobbyOperationAuthSet; }
  bool SendRequest(xTransportClientSW::eSessionSW& session) override;
  void OnAuthSetAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                    xBase::eAuthSetResult result, const std::string& serverECPublicKey) override;

  int GetRequestId() const { return requestId_; }

  std::string serverECPublicKey;

 private:
  const int requestId_;
  std::string authHash_;
};

}  // namespace xClientAPI
