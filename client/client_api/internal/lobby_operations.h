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

#include <memory>

#include "base/anti_brute_force.h"
#include "client_api/internal/lobby_control.h"
#include "locator/locator_transport.h"
#include "ns/ns_transport.h"
#include "zvk_base/events.h"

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

// The locator's address from the name server (M_INFO_REQ), unless the client
// description holds one already. Every answer overwrites the description's
// `locatorAddressCache` (in memory and in the database). Results: 2 service
// unavailable, 3 service not found, 4 update required, 5 service obsolete,
// 6 service blocked; 1 when the transport could not be opened or the name
// server did not answer within its answer time-out.
class eLobbyOperationObtainAddressLocator : public eControlOperation,
                                            public xTransportClientNS::eProcessorNS {
 public:
  static constexpr int kStateOpen = 3;
  static constexpr int kStateConnecting = 4;
  static constexpr int kStateSend = 5;
  static constexpr int kStateWaiting = 6;

  using eControlOperation::eControlOperation;
  ~eLobbyOperationObtainAddressLocator() override;

  int GetType() const override { return kLobbyOperationObtainAddressLocator; }
  void Start() override { SetState(STARTED); }
  void Stop() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;

  void OnSessionConnected(xTransportClientNS::eSessionNS* session,
                          const std::string& address) override;
  void OnSessionDisconnected(xTransportClientNS::eSessionNS* session) override;
  void OnInfoReqAck(xTransportClientNS::eSessionNS* session,
                    xTransportClientNS::eInfoReqAckResult result,
                    const std::string& locatorAddress, const std::string& appVersionRequired,
                    const std::string& appVersionRecommended) override;
  void OnSessionTimeout(xTransportClientNS::eSessionNS* session) override;

  bool HasTransport() const { return static_cast<bool>(transport_); }

  std::string appVersionRequired;
  std::string appVersionRecommended;

 private:
  std::unique_ptr<xTransportClientNS::eTransportNS> transport_;
};

// The main service's address and slot from the locator (M_VERSION_CHECK, then
// M_SW_ADDRESS_REQ), unless the lobby control holds both. Results: 2 no
// connection to the locator within
// "client_api_control_operation_obtain_address_sw_waitConnectinTime" seconds
// (counted again after every lost connection) or no answer within the
// locator's answer time-out, 3 no main service available, 4 service name not
// valid, 5 service blocked, 6 service obsolete, 7 version not allowed; 1 when
// the transport could not be opened.
class eLobbyOperationObtainAddressSW : public eControlOperation,
                                       public xTransportClientLocator::eProcessorLocator {
 public:
  static constexpr int kStateOpen = 3;
  static constexpr int kStateConnecting = 4;
  static constexpr int kStateVersionCheck = 5;
  static constexpr int kStateVersionWaiting = 6;
  static constexpr int kStateAddressReq = 7;
  static constexpr int kStateAddressWaiting = 8;

  using eControlOperation::eControlOperation;
  ~eLobbyOperationObtainAddressSW() override;

  int GetType() const override { return kLobbyOperationObtainAddressSW; }
  void Start() override { SetState(STARTED); }
  void Stop() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;

  void OnSessionConnected(xTransportClientLocator::eSessionLocator* session) override;
  void OnSessionDisconnected(xTransportClientLocator::eSessionLocator* session) override;
  void OnVersionCheckAck(xTransportClientLocator::eSessionLocator* session, bool isAllowed,
                         const std::string& appVersionRequired,
                         const std::string& appVersionRecommended) override;
  void OnSWAddressAck(xTransportClientLocator::eSessionLocator* session,
                      xTransportClientLocator::eSWAddressAckResult result,
                      const std::string& swIpAddress, int32_t swSlotId) override;
  void OnSessionTimeout(xTransportClientLocator::eSessionLocator* session) override;

  bool HasTransport() const { return static_cast<bool>(transport_); }
  int64_t GetConnectDeadline() const { return connectDeadline_; }

  std::string appVersionRequired;
  std::string appVersionRecommended;

 private:
  std::unique_ptr<xTransportClientLocator::eTransportLocator> transport_;
  int64_t connectDeadline_ = 0;
};

// Opens the client's main-service transport on the lobby control's address
// (unless open), checks the version and connects with the slot (M_CONNECT;
// the session adds its RSA public key). Results: 2 no connected session
// within "base_swSlotLifeTime" seconds, 3 never (kept free), 4 version not
// allowed, 5 service name not valid, 6 slot not found, 7 service obsolete,
// 8 service blocked; 1 when the transport could not be opened. On success
// the transport stays open; on failure Stop closes it.
class eLobbyOperationConnectSW : public eControlOperation,
                                 public xTransportClientSW::eProcessorSWConnect {
 public:
  static constexpr int kStateConnecting = 3;
  static constexpr int kStateVersionCheck = 4;
  static constexpr int kStateVersionWaiting = 5;
  static constexpr int kStateConnect = 6;
  static constexpr int kStateConnectWaiting = 7;

  using eControlOperation::eControlOperation;
  ~eLobbyOperationConnectSW() override;

  int GetType() const override { return kLobbyOperationConnectSW; }
  void Start() override { SetState(STARTED); }
  void Stop() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;

  void OnSessionConnected(xTransportClientSW::eSessionSW* session) override;
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;
  void OnVersionCheckAck(xTransportClientSW::eSessionSW* session, bool isAllowed,
                         const std::string& appVersionRequired,
                         const std::string& appVersionRecommended) override;
  void OnConnectAck(xTransportClientSW::eSessionSW* session,
                    xBase::eConnectResult result) override;

  int64_t GetConnectDeadline() const { return connectDeadline_; }

  std::string appVersionRequired;
  std::string appVersionRecommended;

 private:
  // The held session as a main-service session, captured, or null.
  eReferencedHolder<xTransportClientSW::eSessionSW> HeldSession();

  bool registered_ = false;
  // A send on the current connection was refused.
  bool sendRefused_ = false;
  int64_t connectDeadline_ = 0;
};

// The client's own EC key pair: a new private key into the client
// description (OnPrivateKeyChanged when it differs) and the client row
// written to the database. 1 when the key could not be made or the row not
// written. Uses no network.
class eLobbyOperationGenerateKeyClient : public eControlOperation, public eEventable {
 public:
  static constexpr int kStateStoring = 3;

  using eControlOperation::eControlOperation;
  ~eLobbyOperationGenerateKeyClient() override;

  int GetType() const override { return kLobbyOperationGenerateKeyClient; }
  void Start() override { SetState(STARTED); }
  // Drops a completion still due to this operation.
  void Stop() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;
  void HandleEvent(const eEvent& event) override;

 private:
  bool queued_ = false;
};

}  // namespace xClientAPI
