// The jobs of the main service client: each takes one group of answers and
// pushes of the service and turns each into one call on a processor
// interface (sw_processors.h); its senders build the requests of the group.
//
//   job             type id  takes                          senders
//   eJobSWConnect      0     1, 3                           version check, connect
//   eJobSWRegister     1     101, 103                       register, approval code
//   eJobSWLogin        2     201                            login
//   eJobSWAuth         3     401, 403, 405, 408             auth set, check, restore
//   eJobSWUser         4     501, 503                       user check, phone number
//   eJobSWResource     5     601 ... 626 (service to client)  the sixteen resource requests
//   eJobSWService      6     300                            none
//
// The client library finds a job among the session's jobs by its class and
// calls a sender on it:
//
//   const auto job = AdoptRef(session->FindJob<xTransportClientSW::eJobSWUser>());
//   if (job) job->SendUserCheck(7, "Jo@Example.org");  // goes out as "jo@example.org"
//
// Sensitive fields are sealed by the senders with the service's key of this
// connection; a field that cannot be sealed fails the send (false, nothing
// goes out). A received sensitive field that does not open is a protocol
// error: it is logged, the connection is closed and no processor hears of
// the message. A success answer that lacks a key it needs reaches the
// processors as a failure (sw_field_crypto.h, LacksRequiredField).
#pragma once

#include <cstdint>
#include <string>

#include "base/md_records.h"
#include "base/protocol_enums.h"
#include "transport/transport_session.h"
#include "zvk_base/strings.h"

namespace xTransportClientSW {

class eSessionSW;
class eMsg;

// Type ids of the client jobs (the dispatch order).
enum eJobSWType : int {
  JOB_SW_CONNECT = 0,
  JOB_SW_REGISTER = 1,
  JOB_SW_LOGIN = 2,
  JOB_SW_AUTH = 3,
  JOB_SW_USER = 4,
  JOB_SW_RESOURCE = 5,
  JOB_SW_SERVICE = 6,
};

// What the client jobs share: the session as an eSessionSW, the opening of
// received fields and the sealed send.
class eJobSW : public xTransport::eJob {
 public:
  eJobSW(int typeId, xTransport::eProcessors* registry, eSessionSW* session);

  eSessionSW* GetSessionSW() const;

 protected:
  // Opens the sealed fields of a received message; false after a protocol
  // error (the connection is being closed).
  bool OpenReceived(eMsg& msg);
  // Seals the message's sensitive fields and sends it; releases the
  // message. False when a field could not be sealed or the session refused
  // the message.
  bool SealAndSend(eMsg* msg);
};

class eJobSWConnect : public eJobSW {
 public:
  eJobSWConnect(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_CONNECT, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendVersionCheck(xBase::eAppType appType, const std::string& appVersion);
  // clientRSAPublicKey is this connection's key; localIp the local address
  // of the connection without port.
  bool SendConnect(const std::string& serviceName, int32_t swSlotId, const std::string& deviceName,
                   const std::string& osVersion);
};

class eJobSWRegister : public eJobSW {
 public:
  eJobSWRegister(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_REGISTER, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  // The login goes sealed with its letters unchanged.
  bool SendRegister(const std::string& loginEmail, xBase::eAppType appType,
                    const std::string& deviceInfo, const std::string& deviceDesc);
  bool SendApproveCode(const std::string& approveCodeHash);
};

class eJobSWLogin : public eJobSW {
 public:
  eJobSWLogin(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_LOGIN, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendLogin(const std::string& loginEmail, xBase::eAppType appType,
                 const std::string& deviceInfo, const std::string& deviceDesc);
};

class eJobSWAuth : public eJobSW {
 public:
  eJobSWAuth(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_AUTH, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendAuthSet(int32_t requestId, const std::string& authHash);
  bool SendAuthCheck(int32_t requestId, const std::string& authHash);
  bool SendAuthRestoreStart();
};

class eJobSWUser : public eJobSW {
 public:
  eJobSWUser(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_USER, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  // The login goes lower-cased.
  bool SendUserCheck(int32_t requestId, const std::string& userLogin);
  bool SendUserPhoneNumberSet(int32_t requestId, const std::string& userLogin,
                              const std::string& phoneNumber);
};

class eJobSWResource : public eJobSW {
 public:
  eJobSWResource(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_RESOURCE, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;

  bool SendResourceCreate(int32_t requestId, uint32_t payloadSize,
                          const xBase::eAddresseeList& addressees);
  bool SendResourceCheckReq(int32_t requestId, const std::string& emailSenderLogin,
                            const std::string& link);
  bool SendResourceRecall(const std::string& link, uint64_t recallDelayedDateTime);
  bool SendResourceRecallNotificationAck(int32_t requestId);
  bool SendResourceDestroyAck(int32_t requestId);
  bool SendResourceDeliveryStatusUpdateAck(int32_t updateId);
  bool SendResourceDeliveryStatusesReq(const std::string& link);
  bool SendResourceStatusUpdate(int32_t dgSessionId);
  bool SendResourceSetRead(const std::string& link);
  bool SendResourceUploadSessionCreate(const std::string& link);
  bool SendResourceUploadSessionDestroy(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourceUploadSessionDestroyAck(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourceDownloadSessionCreate(const std::string& link);
  bool SendResourceDownloadSessionDestroy(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourceDownloadSessionDestroyAck(const std::string& dgAddress, int32_t dgSessionId);
  bool SendResourcesCreateAliases(int32_t requestId, const std::string& emailSenderLogin,
                                  const eStrings& links, const xBase::eAddresseeList& addressees);
};

class eJobSWService : public eJobSW {
 public:
  eJobSWService(xTransport::eProcessors* registry, eSessionSW* session)
      : eJobSW(JOB_SW_SERVICE, registry, session) {}
  bool HandleMessage(xTCP::eMsg* msg) override;
};

}  // namespace xTransportClientSW
