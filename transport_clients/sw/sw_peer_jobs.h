// The jobs of the service's end of the main service protocol: each takes
// one group of the client's requests and turns each into one call on a peer
// processor interface (sw_peer_processors.h); its senders build the
// service's answers and pushes.
//
//   job                  type id  takes
//   eJobClientConnect       0     0, 2
//   eJobClientRegister      1     100, 102
//   eJobClientLogin         2     200
//   eJobClientAuth          3     400, 402, 404
//   eJobClientUser          4     500, 502
//   eJobClientResource      5     600, 602, 604, 607, 609, 611, 612, 614, 615,
//                                 617, 619, 621, 623, 625
//   eJobClientService       6     nothing (it only sends M_SERVICE_MODE)
//
// Sealed answer fields are sealed with the client's key of this connection;
// one that cannot be sealed fails the send. A sealed request field that
// does not open is a protocol error: logged, the connection closed, no
// processor called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/anti_brute_force.h"
#include "base/protocol_enums.h"
#include "sw/sw_msgs_delivery.h"
#include "transport/transport_session.h"
#include "zvk_base/strings.h"

namespace xTransportClientSW {

class eSessionClient;
class eMsg;

enum eJobClientType : int {
  JOB_CLIENT_CONNECT = 0,
  JOB_CLIENT_REGISTER = 1,
  JOB_CLIENT_LOGIN = 2,
  JOB_CLIENT_AUTH = 3,
  JOB_CLIENT_USER = 4,
  JOB_CLIENT_RESOURCE = 5,
  JOB_CLIENT_SERVICE = 6,
};

class eJobClient : public xTransport::eJob {
 public:
  eJobClient(int typeId, xTransport::eProcessors* registry, eSessionClient* session);
  eSessionClient* GetSessionClient() const;

 protected:
  bool OpenReceived(eMsg& msg);
  // Seals and sends; releases the message.
  bool SealAndSend(eMsg* msg);
};

class eJobClientConnect : public eJobClient {
 public:
  eJobClientConnect(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_CONNECT, r, s) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendVersionCheckAck(bool isAllowed, const std::string& appVersionRequired,
                           const std::string& appVersionRecommended);
  // serverRSAPublicKey is the session's pair; without one a SUCCESS answer
  // is refused (false), a failure answer goes out.
  bool SendConnectAck(xBase::eConnectResult result);
};

class eJobClientRegister : public eJobClient {
 public:
  eJobClientRegister(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_REGISTER, r, s) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendRegisterAck(xBase::eRegisterResult result, const std::string& userPhoneNumberMasked,
                       bool isUserAlreadyRegistered, bool isUserExternal,
                       const eStrings& supportedPhoneNumberCountries);
  bool SendApproveCodeAck(const xBase::eAntiBruteForceResultInfo& antiBruteForceResult);
};

class eJobClientLogin : public eJobClient {
 public:
  eJobClientLogin(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_LOGIN, r, s) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendLoginAck(xBase::eLoginResult result, bool isUserExternal,
                    const eStrings& supportedPhoneNumberCountries);
};

class eJobClientAuth : public eJobClient {
 public:
  eJobClientAuth(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_AUTH, r, s) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendAuthSetAck(int32_t requestId, xBase::eAuthSetResult result,
                      const std::string& serverECPublicKey);
  bool SendAuthCheckAck(int32_t requestId, xBase::eAuthCheckResult result,
                        const xBase::eAntiBruteForceResultInfo& antiBruteForceResult,
                        const std::string& serverECPublicKey);
  bool SendAuthRestoreStartAck(xBase::eAuthRestoreStartResult result,
                               const xBase::eAntiBruteForceResultInfo& antiBruteForceResult,
                               uint64_t dateTimeOfAdminPermisionRequest,
                               const std::string& userPhoneNumberMasked);
  bool SendAuthExpiry(uint64_t expiryDateTime);
};

class eJobClientUser : public eJobClient {
 public:
  eJobClientUser(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_USER, r, s) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendUserCheckAck(int32_t requestId, xBase::eUserCheckResult result);
  bool SendUserPhoneNumberSetAck(int32_t requestId, xBase::eUserPhoneNumberSetResult result);
};

class eJobClientService : public eJobClient {
 public:
  eJobClientService(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_SERVICE, r, s) {}
  // Takes nothing.
  bool HandleMessage(xTCP::eMsg*) override { return false; }

  bool SendServiceMode(bool isReadOnlyMode, xBase::eServiceReadOnlyModeReason readOnlyModeReason);
};

class eJobClientResource : public eJobClient {
 public:
  eJobClientResource(xTransport::eProcessors* r, eSessionClient* s)
      : eJobClient(JOB_CLIENT_RESOURCE, r, s) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendResourceCreateAck(int32_t requestId, xBase::eResourceCreateResult result,
                             const std::string& link, const std::string& resourceServerKeyPart,
                             uint64_t createDateTime);
  // emailSenderLogin goes lower-cased.
  bool SendResourceCheckAck(int32_t requestId, const std::string& link,
                            xBase::eResourceCheckResult result, bool isRecalled,
                            uint64_t recallDelayedDateTime, uint64_t recalledDateTime,
                            const std::string& resourceServerKeyPart, uint64_t createDateTime,
                            int32_t restrictions, const std::string& emailSenderLogin,
                            const eStrings& addressees);
  bool SendResourcesCreateAliasesAck(int32_t requestId,
                                     xBase::eResourcesCreateAliasesResult result,
                                     const eStrings& aliases);
  // userLogin goes lower-cased.
  bool SendResourceDeliveryStatusUpdate(int32_t updateId, const std::string& link,
                                        const std::string& userLogin,
                                        const std::string& deviceInfo,
                                        const std::string& deviceName,
                                        const std::string& deviceDesc, xBase::eAppType appType,
                                        const std::string& location, uint64_t dateAndTime,
                                        xBase::eResourceDeliveryState status);
  // One record per entry, in order.
  bool SendResourceDeliveryStatusesAck(const std::string& link,
                                       xBase::eResourceDeliveryStatusesResult result,
                                       const std::vector<eDeliveryInfo>& infos);
  bool SendResourceDestroy(int32_t requestId, const std::string& link, uint64_t dateAndTime);
  bool SendResourceRecallAck(const std::string& link, xBase::eResourceRecallResult result,
                             uint64_t recalledDT);
  bool SendResourceRecallNotification(int32_t requestId, const std::string& link,
                                      uint64_t dateAndTime);
  bool SendResourceSetReadAck(const std::string& link, xBase::eResourceSetReadResult result);
  bool SendResourceUploadSessionCreateAck(const std::string& link,
                                          xBase::eResourceUploadSessionCreateResult result,
                                          const std::string& dgAddress, int32_t dgSessionId,
                                          const std::string& dgSessionKey);
  bool SendResourceUploadSessionDestroy(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourceUploadSessionDestroyAck(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourceDownloadSessionCreateAck(const std::string& link,
                                            xBase::eResourceDownloadSessionCreateResult result,
                                            const std::string& dgAddress, int32_t dgSessionId,
                                            const std::string& dgSessionKey,
                                            uint32_t resourceSize);
  bool SendResourceDownloadSessionDestroy(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourceDownloadSessionDestroyAck(const std::string& dgAddress, int32_t dgSessionId);

};

}  // namespace xTransportClientSW
