// The processor interfaces of the main service client: what the service
// client library implements to hear the answers and pushes of the main
// service.
//
// Every operation gets the session the message arrived on first, then the
// message's values (sealed fields already opened), and has an empty body,
// so an implementer overrides only what it needs. eProcessorSW is a virtual
// base of every interface: one object may implement several of them with
// one processor part (one enabled flag, one held session, one count):
//
//   class eLobby : public xTransportClientSW::eProcessorSWConnect,
//                  public xTransportClientSW::eProcessorSWLogin {
//     void OnConnectAck(eSessionSW* s, xBase::eConnectResult r) override { ... }
//     void OnLoginAck(eSessionSW* s, xBase::eLoginResult r, bool external,
//                     const eStrings& countries) override { ... }
//   };
//   transport.ProcessorRegister(lobby);
//
// The session itself calls OnSessionConnected, OnSessionDisconnected and
// OnSessionCryptoEstablished; the jobs (sw_jobs.h) call the rest.
#pragma once

#include <cstdint>
#include <string>

#include "base/anti_brute_force.h"
#include "base/protocol_enums.h"
#include "sw/sw_msgs_delivery.h"
#include "transport/transport_processor.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/strings.h"

namespace xTransportClientSW {

class eSessionSW;

// The delivery records of one M_RESOURCE_DELIVERY_STATUSES_ACK. The list
// owns copies of its records; a processor that keeps it captures it.
class eDeliveryInfos : public eVectorGeneric<eDeliveryInfo, eVectorItemMultiplier_Duplicator>,
                       public eReferenced {
 public:
  eDeliveryInfos() = default;
  ~eDeliveryInfos() override { Clear(); }
  eDeliveryInfos(const eDeliveryInfos&) = delete;
  eDeliveryInfos& operator=(const eDeliveryInfos&) = delete;
  // Appends a copy of `info`.
  void AddCopy(const eDeliveryInfo& info) { Add(new eDeliveryInfo(info)); }
};

// The session events every main-service processor may hear.
class eProcessorSW : public xTransport::eProcessorSingle {
 public:
  // The connection is up and has its own RSA key pair.
  virtual void OnSessionConnected(eSessionSW* session) {}
  // The connection is gone; its keys are dropped.
  virtual void OnSessionDisconnected(eSessionSW* session) {}
  // The service brought the crypto channel up: types 400 and up pass now.
  virtual void OnSessionCryptoEstablished(eSessionSW* session) {}
};

// M_SERVICE_MODE.
class eProcessorSWService : public virtual eProcessorSW {
 public:
  virtual void OnServiceMode(eSessionSW* session, bool isReadOnlyMode,
                             xBase::eServiceReadOnlyModeReason reason) {}
};

// The answers and pushes of the resource life cycle.
class eProcessorSWResource : public virtual eProcessorSW {
 public:
  virtual void OnResourceCreateAck(eSessionSW* session, int32_t requestId,
                                   xBase::eResourceCreateResult result, const std::string& link,
                                   const std::string& resourceServerKeyPart,
                                   uint64_t createDateTime) {}
  virtual void OnResourceCheckAck(eSessionSW* session, int32_t requestId, const std::string& link,
                                  xBase::eResourceCheckResult result, bool isRecalled,
                                  uint64_t recallDelayedDateTime, uint64_t recalledDateTime,
                                  const std::string& resourceServerKeyPart,
                                  uint64_t createDateTime, int32_t restrictions,
                                  const std::string& emailSenderLogin,
                                  const eStrings& addressees) {}
  virtual void OnResourcesCreateAliasesAck(eSessionSW* session, int32_t requestId,
                                           xBase::eResourcesCreateAliasesResult result,
                                           const eStrings& aliases) {}
  virtual void OnResourceRecallNotification(eSessionSW* session, int32_t requestId,
                                            const std::string& link, uint64_t dateAndTime) {}
  virtual void OnResourceRecallAck(eSessionSW* session, const std::string& link,
                                   xBase::eResourceRecallResult result, uint64_t recalledDT) {}
  virtual void OnResourceDestroy(eSessionSW* session, int32_t requestId, const std::string& link,
                                 uint64_t dateAndTime) {}
  virtual void OnResourceDeliveryStatusesAck(eSessionSW* session, const std::string& link,
                                             xBase::eResourceDeliveryStatusesResult result,
                                             eDeliveryInfos* infos) {}
  virtual void OnResourceDeliveryStatusUpdate(eSessionSW* session, int32_t updateId,
                                              const std::string& link,
                                              const std::string& userLogin,
                                              const std::string& deviceInfo,
                                              const std::string& deviceName,
                                              const std::string& deviceDesc,
                                              xBase::eAppType appType,
                                              const std::string& location, uint64_t dateAndTime,
                                              xBase::eResourceDeliveryState status) {}
  virtual void OnResourceSetReadAck(eSessionSW* session, const std::string& link,
                                    xBase::eResourceSetReadResult result) {}
  virtual void OnResourceUploadSessionCreateAck(eSessionSW* session, const std::string& link,
                                                xBase::eResourceUploadSessionCreateResult result,
                                                const std::string& dgAddress, int32_t dgSessionId,
                                                const std::string& dgSessionKey) {}
  virtual void OnResourceUploadSessionDestroy(eSessionSW* session, const std::string& dgAddress,
                                              int32_t dgSessionId) {}
  virtual void OnResourceUploadSessionDestroyAck(eSessionSW* session,
                                                 const std::string& dgAddress,
                                                 int32_t dgSessionId) {}
  virtual void OnResourceDownloadSessionCreateAck(
      eSessionSW* session, const std::string& link,
      xBase::eResourceDownloadSessionCreateResult result, const std::string& dgAddress,
      int32_t dgSessionId, const std::string& dgSessionKey, uint32_t resourceSize) {}
  virtual void OnResourceDownloadSessionDestroy(eSessionSW* session, const std::string& dgAddress,
                                                int32_t dgSessionId) {}
  virtual void OnResourceDownloadSessionDestroyAck(eSessionSW* session,
                                                   const std::string& dgAddress,
                                                   int32_t dgSessionId) {}
};

// M_VERSION_CHECK_ACK and M_CONNECT_ACK.
class eProcessorSWConnect : public virtual eProcessorSW {
 public:
  virtual void OnVersionCheckAck(eSessionSW* session, bool isAllowed,
                                 const std::string& appVersionRequired,
                                 const std::string& appVersionRecommended) {}
  // The session has the service's RSA key by now (for every result).
  virtual void OnConnectAck(eSessionSW* session, xBase::eConnectResult result) {}
};

// Registration and its approval code.
class eProcessorSWRegister : public virtual eProcessorSW {
 public:
  virtual void OnRegisterAck(eSessionSW* session, xBase::eRegisterResult result,
                             const std::string& userPhoneNumberMasked,
                             bool isUserAlreadyRegistered, bool isUserExternal,
                             const eStrings& supportedPhoneNumberCountries) {}
  virtual void OnApproveCodeAck(eSessionSW* session,
                                const xBase::eAntiBruteForceResultInfo& antiBruteForceResult) {}
};

// Login.
class eProcessorSWLogin : public virtual eProcessorSW {
 public:
  virtual void OnLoginAck(eSessionSW* session, xBase::eLoginResult result, bool isUserExternal,
                          const eStrings& supportedPhoneNumberCountries) {}
};

// Authorization.
class eProcessorSWAuth : public virtual eProcessorSW {
 public:
  virtual void OnAuthSetAck(eSessionSW* session, int32_t requestId, xBase::eAuthSetResult result,
                            const std::string& serverECPublicKey) {}
  virtual void OnAuthCheckAck(eSessionSW* session, int32_t requestId,
                              xBase::eAuthCheckResult result,
                              const std::string& serverECPublicKey,
                              const xBase::eAntiBruteForceResultInfo& antiBruteForceResult) {}
  virtual void OnAuthRestoreStartAck(eSessionSW* session, xBase::eAuthRestoreStartResult result,
                                     const xBase::eAntiBruteForceResultInfo& antiBruteForceResult,
                                     uint64_t dateTimeOfAdminPermisionRequest,
                                     const std::string& userPhoneNumberMasked) {}
  virtual void OnAuthExpiry(eSessionSW* session, uint64_t expiryDateTime) {}
};

// User queries.
class eProcessorSWUser : public virtual eProcessorSW {
 public:
  virtual void OnUserCheckAck(eSessionSW* session, int32_t requestId,
                              xBase::eUserCheckResult result) {}
  virtual void OnUserPhoneNumberSetAck(eSessionSW* session, int32_t requestId,
                                       xBase::eUserPhoneNumberSetResult result) {}
};

}  // namespace xTransportClientSW
