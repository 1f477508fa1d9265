// The processor interfaces of the service's end of the main service
// protocol: what a service implements to hear the client's requests.
//
// Every operation gets the peer session first, then the request's values
// (sealed fields already opened), and has an empty body. eProcessorClient
// is a virtual base of all six interfaces, so one object can serve several
// groups; it holds every session attached to it (a server has many).
//
//   class eLobby : public xTransportClientSW::eProcessorClientConnect,
//                  public xTransportClientSW::eProcessorClientLogin { ... };
//   server.ProcessorRegister(lobby);
//
// Answers go out through the peer jobs' senders (sw_peer_jobs.h), found on
// the session:
//
//   if (auto* job = session->FindJob<xTransportClientSW::eJobClientUser>()) {
//     job->SendUserCheckAck(requestId, xBase::eUserCheckResult::VALID_INTERNAL_USER);
//     job->Release();
//   }
#pragma once

#include <cstdint>
#include <string>

#include "base/md_records.h"
#include "base/protocol_enums.h"
#include "transport/transport_processor.h"
#include "zvk_base/strings.h"

namespace xTransportClientSW {

class eSessionClient;

class eProcessorClient : public xTransport::eProcessorMultiple {
 public:
  // The connection is up (its key pair may still be on its way).
  virtual void OnSessionConnected(eSessionClient* session) {}
  virtual void OnSessionDisconnected(eSessionClient* session) {}
  // The crypto channel this end started is established.
  virtual void OnSessionCryptoEstablished(eSessionClient* session) {}
};

class eProcessorClientConnect : public virtual eProcessorClient {
 public:
  virtual void OnVersionCheck(eSessionClient* session, xBase::eAppType appType,
                              const std::string& appVersion) {}
  // The session holds the client's RSA key by now.
  virtual void OnConnect(eSessionClient* session, const std::string& serviceName,
                         int32_t swSlotId, const std::string& localIp,
                         const std::string& deviceName, const std::string& osVersion) {}
};

class eProcessorClientRegister : public virtual eProcessorClient {
 public:
  virtual void OnRegister(eSessionClient* session, const std::string& loginEmail,
                          xBase::eAppType appType, const std::string& deviceInfo,
                          const std::string& deviceDesc) {}
  virtual void OnApproveCode(eSessionClient* session, const std::string& approveCodeHash) {}
};

class eProcessorClientLogin : public virtual eProcessorClient {
 public:
  virtual void OnLogin(eSessionClient* session, const std::string& loginEmail,
                       xBase::eAppType appType, const std::string& deviceInfo,
                       const std::string& deviceDesc) {}
};

class eProcessorClientAuth : public virtual eProcessorClient {
 public:
  virtual void OnAuthSet(eSessionClient* session, int32_t requestId, const std::string& authHash) {}
  virtual void OnAuthCheck(eSessionClient* session, int32_t requestId,
                           const std::string& authHash) {}
  virtual void OnAuthRestoreStart(eSessionClient* session) {}
};

class eProcessorClientUser : public virtual eProcessorClient {
 public:
  virtual void OnUserCheck(eSessionClient* session, int32_t requestId,
                           const std::string& userLogin) {}
  virtual void OnUserPhoneNumberSet(eSessionClient* session, int32_t requestId,
                                    const std::string& userLogin, const std::string& phoneNumber) {}
};

class eProcessorClientResource : public virtual eProcessorClient {
 public:
  virtual void OnResourceCreate(eSessionClient* session, int32_t requestId, uint32_t payloadSize,
                                const xBase::eAddresseeList& addressees) {}
  virtual void OnResourcesCreateAliases(eSessionClient* session, int32_t requestId,
                                        const std::string& emailSenderLogin,
                                        const eStrings& links,
                                        const xBase::eAddresseeList& addressees) {}
  virtual void OnResourceCheckReq(eSessionClient* session, int32_t requestId,
                                  const std::string& emailSenderLogin, const std::string& link) {}
  virtual void OnResourceRecallNotificationAck(eSessionClient* session, int32_t requestId) {}
  virtual void OnResourceRecall(eSessionClient* session, const std::string& link,
                                uint64_t recallDelayedDateTime) {}
  virtual void OnResourceDestroyAck(eSessionClient* session, int32_t requestId) {}
  virtual void OnResourceDeliveryStatusesReq(eSessionClient* session, const std::string& link) {}
  virtual void OnResourceDeliveryStatusUpdateAck(eSessionClient* session, int32_t updateId) {}
  virtual void OnResourceStatusUpdate(eSessionClient* session, int32_t dgSessionId) {}
  virtual void OnResourceSetRead(eSessionClient* session, const std::string& link) {}
  virtual void OnResourceUploadSessionCreate(eSessionClient* session, const std::string& link) {}
  virtual void OnResourceUploadSessionDestroy(eSessionClient* session,
                                              const std::string& dgAddress, int32_t dgSessionId) {}
  virtual void OnResourceDownloadSessionCreate(eSessionClient* session, const std::string& link) {}
  virtual void OnResourceDownloadSessionDestroy(eSessionClient* session,
                                                const std::string& dgAddress,
                                                int32_t dgSessionId) {}
};

}  // namespace xTransportClientSW
