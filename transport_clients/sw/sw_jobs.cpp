// The main service client jobs: answers to processor calls, requests from
// senders.
#include "sw/sw_jobs.h"

#include "sw/sw_field_crypto.h"
#include "sw/internal/sw_job_support.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs.h"
#include "sw/sw_processors.h"
#include "sw/sw_session.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientSW {

eJobSW::eJobSW(int typeId, xTransport::eProcessors* registry, eSessionSW* session)
    : xTransport::eJob(typeId, registry, session) {}

eSessionSW* eJobSW::GetSessionSW() const { return static_cast<eSessionSW*>(GetSession()); }

bool eJobSW::OpenReceived(eMsg& msg) { return OpenReceivedOn(GetSessionSW(), msg); }

bool eJobSW::SealAndSend(eMsg* msg) { return SealAndSendOn(*this, GetSessionSW(), msg); }

// ---------------------------------------------------------------- connect

bool eJobSWConnect::HandleMessage(xTCP::eMsg* raw) {
  eSessionSW* s = GetSessionSW();
  switch (raw->GetType()) {
    case M_VERSION_CHECK_ACK: {
      auto* m = static_cast<eMsgVersionCheckAck*>(raw);
      ForEachProcessor<eProcessorSWConnect>([&](eProcessorSWConnect* p) {
        p->OnVersionCheckAck(s, m->isAllowed, m->appVersionRequired, m->appVersionRecommended);
      });
      return true;
    }
    case M_CONNECT_ACK: {
      auto* m = static_cast<eMsgConnectAck*>(raw);
      // The key is in place before any processor reacts to the answer.
      s->SetServerPublicKey(m->serverRSAPublicKey);
      ForEachProcessor<eProcessorSWConnect>(
          [&](eProcessorSWConnect* p) { p->OnConnectAck(s, m->result); });
      return true;
    }
  }
  return false;
}

bool eJobSWConnect::SendVersionCheck(xBase::eAppType appType, const std::string& appVersion) {
  auto* m = MakeMsg<eMsgVersionCheck>(M_VERSION_CHECK);
  if (m == nullptr) return false;
  m->appType = appType;
  m->appVersion = appVersion;
  return SealAndSend(m);
}

bool eJobSWConnect::SendConnect(const std::string& serviceName, int32_t swSlotId,
                                const std::string& deviceName, const std::string& osVersion) {
  auto* m = MakeMsg<eMsgConnect>(M_CONNECT);
  if (m == nullptr) return false;
  m->serviceName = serviceName;
  m->swSlotId = swSlotId;
  m->clientRSAPublicKey = GetSessionSW()->GetPublicKey();
  const xNet::eAddress local = GetSessionSW()->GetLocalAddress();
  if (local.IsValid()) m->localIp = local.ToString(false);
  m->deviceName = deviceName;
  m->osVersion = osVersion;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- register

bool eJobSWRegister::HandleMessage(xTCP::eMsg* raw) {
  eSessionSW* s = GetSessionSW();
  switch (raw->GetType()) {
    case M_REGISTER_ACK: {
      auto* m = static_cast<eMsgRegisterAck*>(raw);
      if (!OpenReceived(*m)) return true;
      const eStrings countries = ToList(m->supportedPhoneNumberCountries);
      ForEachProcessor<eProcessorSWRegister>([&](eProcessorSWRegister* p) {
        p->OnRegisterAck(s, m->result, m->userPhoneNumberMasked, m->isUserAlreadyRegistered,
                         m->isUserExternal, countries);
      });
      return true;
    }
    case M_APPROVE_CODE_ACK: {
      auto* m = static_cast<eMsgApproveCodeAck*>(raw);
      ForEachProcessor<eProcessorSWRegister>([&](eProcessorSWRegister* p) {
        p->OnApproveCodeAck(s, m->antiBruteForceResult.value);
      });
      return true;
    }
  }
  return false;
}

bool eJobSWRegister::SendRegister(const std::string& loginEmail, xBase::eAppType appType,
                                  const std::string& deviceInfo, const std::string& deviceDesc) {
  auto* m = MakeMsg<eMsgRegister>(M_REGISTER);
  if (m == nullptr) return false;
  m->loginEmail = loginEmail;
  m->appType = appType;
  m->deviceInfo = deviceInfo;
  m->deviceDesc = deviceDesc;
  return SealAndSend(m);
}

bool eJobSWRegister::SendApproveCode(const std::string& approveCodeHash) {
  auto* m = MakeMsg<eMsgApproveCode>(M_APPROVE_CODE);
  if (m == nullptr) return false;
  m->approveCodeHash = approveCodeHash;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- login

bool eJobSWLogin::HandleMessage(xTCP::eMsg* raw) {
  if (raw->GetType() != M_LOGIN_ACK) return false;
  eSessionSW* s = GetSessionSW();
  auto* m = static_cast<eMsgLoginAck*>(raw);
  const eStrings countries = ToList(m->supportedPhoneNumberCountries);
  ForEachProcessor<eProcessorSWLogin>(
      [&](eProcessorSWLogin* p) { p->OnLoginAck(s, m->result, m->isUserExternal, countries); });
  return true;
}

bool eJobSWLogin::SendLogin(const std::string& loginEmail, xBase::eAppType appType,
                            const std::string& deviceInfo, const std::string& deviceDesc) {
  auto* m = MakeMsg<eMsgLogin>(M_LOGIN);
  if (m == nullptr) return false;
  m->loginEmail = loginEmail;
  m->appType = appType;
  m->deviceInfo = deviceInfo;
  m->deviceDesc = deviceDesc;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- authorization

bool eJobSWAuth::HandleMessage(xTCP::eMsg* raw) {
  eSessionSW* s = GetSessionSW();
  switch (raw->GetType()) {
    case M_AUTH_SET_ACK: {
      auto* m = static_cast<eMsgAuthSetAck*>(raw);
      if (!OpenReceived(*m)) return true;
      xBase::eAuthSetResult result = m->result;
      if (LacksRequiredField(*m)) {
        xConsole::Warning(__FILE__, __LINE__,
                          "SW / M_AUTH_SET_ACK: success without the service's key, taken as a "
                          "failure");
        result = xBase::eAuthSetResult::SERVICE_TEMPORARY_NOT_VALID;
      }
      ForEachProcessor<eProcessorSWAuth>([&](eProcessorSWAuth* p) {
        p->OnAuthSetAck(s, m->requestId, result, m->serverECPublicKey);
      });
      return true;
    }
    case M_AUTH_CHECK_ACK: {
      auto* m = static_cast<eMsgAuthCheckAck*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<eProcessorSWAuth>([&](eProcessorSWAuth* p) {
        p->OnAuthCheckAck(s, m->requestId, m->result, m->serverECPublicKey,
                          m->antiBruteForceResult.value);
      });
      return true;
    }
    case M_AUTH_RESTORE_START_ACK: {
      auto* m = static_cast<eMsgAuthRestoreStartAck*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<eProcessorSWAuth>([&](eProcessorSWAuth* p) {
        p->OnAuthRestoreStartAck(s, m->result, m->antiBruteForceResult.value,
                                 m->dateTimeOfAdminPermisionRequest, m->userPhoneNumberMasked);
      });
      return true;
    }
    case M_AUTH_CHANGE_EXPIRY: {
      auto* m = static_cast<eMsgAuthExpiry*>(raw);
      ForEachProcessor<eProcessorSWAuth>(
          [&](eProcessorSWAuth* p) { p->OnAuthExpiry(s, m->expiryDateTime); });
      return true;
    }
  }
  return false;
}

bool eJobSWAuth::SendAuthSet(int32_t requestId, const std::string& authHash) {
  auto* m = MakeMsg<eMsgAuthSet>(M_AUTH_SET);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->authHash = authHash;
  return SealAndSend(m);
}

bool eJobSWAuth::SendAuthCheck(int32_t requestId, const std::string& authHash) {
  auto* m = MakeMsg<eMsgAuthCheck>(M_AUTH_CHECK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->authHash = authHash;
  return SealAndSend(m);
}

bool eJobSWAuth::SendAuthRestoreStart() {
  return SealAndSend(MakeMsg<eMsgAuthRestoreStart>(M_AUTH_RESTORE_START));
}

// ---------------------------------------------------------------- user

bool eJobSWUser::HandleMessage(xTCP::eMsg* raw) {
  eSessionSW* s = GetSessionSW();
  switch (raw->GetType()) {
    case M_USER_CHECK_ACK: {
      auto* m = static_cast<eMsgUserCheckAck*>(raw);
      ForEachProcessor<eProcessorSWUser>(
          [&](eProcessorSWUser* p) { p->OnUserCheckAck(s, m->requestId, m->result); });
      return true;
    }
    case M_USER_PHONE_NUMBER_SET_ACK: {
      auto* m = static_cast<eMsgUserPhoneNumberSetAck*>(raw);
      ForEachProcessor<eProcessorSWUser>(
          [&](eProcessorSWUser* p) { p->OnUserPhoneNumberSetAck(s, m->requestId, m->result); });
      return true;
    }
  }
  return false;
}

bool eJobSWUser::SendUserCheck(int32_t requestId, const std::string& userLogin) {
  auto* m = MakeMsg<eMsgUserCheck>(M_USER_CHECK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->userLogin = LowerAscii(userLogin);
  return SealAndSend(m);
}

bool eJobSWUser::SendUserPhoneNumberSet(int32_t requestId, const std::string& userLogin,
                                        const std::string& phoneNumber) {
  auto* m = MakeMsg<eMsgUserPhoneNumberSet>(M_USER_PHONE_NUMBER_SET);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->userLogin = LowerAscii(userLogin);
  m->phoneNumber = phoneNumber;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- resources

bool eJobSWResource::HandleMessage(xTCP::eMsg* raw) {
  eSessionSW* s = GetSessionSW();
  using P = eProcessorSWResource;
  switch (raw->GetType()) {
    case M_RESOURCE_CREATE_ACK: {
      auto* m = static_cast<eMsgResourceCreateAck*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceCreateAck(s, m->requestId, m->result, m->link, m->resourceServerKeyPart,
                               m->createDateTime);
      });
      return true;
    }
    case M_RESOURCE_CHECK_ACK: {
      auto* m = static_cast<eMsgResourceCheckAck*>(raw);
      if (!OpenReceived(*m)) return true;
      const eStrings addressees = ToList(m->addressees);
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceCheckAck(s, m->requestId, m->link, m->result, m->isRecalled,
                              m->recallDelayedDateTime, m->recalledDateTime,
                              m->resourceServerKeyPart, m->createDateTime, m->restrictions,
                              m->emailSenderLogin, addressees);
      });
      return true;
    }
    case M_RESOURCE_RECALL_ACK: {
      auto* m = static_cast<eMsgResourceRecallAck*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceRecallAck(s, m->link, m->result, m->recalledDT); });
      return true;
    }
    case M_RESOURCE_RECALL_NOTIFICATION: {
      auto* m = static_cast<eMsgResourceRecallNotification*>(raw);
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceRecallNotification(s, m->requestId, m->link, m->dateAndTime);
      });
      return true;
    }
    case M_RESOURCE_DESTROY: {
      auto* m = static_cast<eMsgResourceDestroy*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceDestroy(s, m->requestId, m->link, m->dateAndTime); });
      return true;
    }
    case M_RESOURCE_DELIVERY_STATUS_UPDATE: {
      auto* m = static_cast<eMsgResourceDeliveryStatusUpdate*>(raw);
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceDeliveryStatusUpdate(s, m->updateId, m->link, m->userLogin, m->deviceInfo,
                                          m->deviceName, m->deviceDesc, m->appType, m->location,
                                          m->dateAndTime, m->status);
      });
      return true;
    }
    case M_RESOURCE_DELIVERY_STATUSES_ACK: {
      auto* m = static_cast<eMsgResourceDeliveryStatusesAck*>(raw);
      const eReferencedHolder<eDeliveryInfos> infos = MakeReferenced<eDeliveryInfos>();
      for (size_t i = 0; i < m->infos.GetSize(); ++i) {
        if (const eMDDeliveryInfo* item = m->infos.Item(i)) infos->AddCopy(item->value);
      }
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceDeliveryStatusesAck(s, m->link, m->result, infos.get()); });
      return true;
    }
    case M_RESOURCE_SET_READ_ACK: {
      auto* m = static_cast<eMsgResourceSetReadAck*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceSetReadAck(s, m->link, m->result); });
      return true;
    }
    case M_RESOURCE_UPLOAD_SESSION_CREATE_ACK: {
      auto* m = static_cast<eMsgResourceUploadSessionCreateAck*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceUploadSessionCreateAck(s, m->link, m->result, m->dgAddress, m->dgSessionId,
                                            m->dgSessionKey);
      });
      return true;
    }
    case M_RESOURCE_UPLOAD_SESSION_DESTROY: {
      auto* m = static_cast<eMsgResourceUploadSessionDestroy*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceUploadSessionDestroy(s, m->dgAddress, m->dgSessionId); });
      return true;
    }
    case M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK: {
      auto* m = static_cast<eMsgResourceUploadSessionDestroyAck*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceUploadSessionDestroyAck(s, m->dgAddress, m->dgSessionId); });
      return true;
    }
    case M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK: {
      auto* m = static_cast<eMsgResourceDownloadSessionCreateAck*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceDownloadSessionCreateAck(s, m->link, m->result, m->dgAddress,
                                              m->dgSessionId, m->dgSessionKey, m->resourceSize);
      });
      return true;
    }
    case M_RESOURCE_DOWNLOAD_SESSION_DESTROY: {
      auto* m = static_cast<eMsgResourceDownloadSessionDestroy*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceDownloadSessionDestroy(s, m->dgAddress, m->dgSessionId); });
      return true;
    }
    case M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK: {
      auto* m = static_cast<eMsgResourceDownloadSessionDestroyAck*>(raw);
      ForEachProcessor<P>([&](P* p) {
        p->OnResourceDownloadSessionDestroyAck(s, m->dgAddress, m->dgSessionId);
      });
      return true;
    }
    case M_RESOURCES_CREATE_ALIASES_ACK: {
      auto* m = static_cast<eMsgResourcesCreateAliasesAck*>(raw);
      const eStrings aliases = ToList(m->aliases);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourcesCreateAliasesAck(s, m->requestId, m->result, aliases); });
      return true;
    }
  }
  return false;
}

bool eJobSWResource::SendResourceCreate(int32_t requestId, uint32_t payloadSize,
                                        const xBase::eAddresseeList& addressees) {
  auto* m = MakeMsg<eMsgResourceCreate>(M_RESOURCE_CREATE);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->payloadSize = payloadSize;
  m->addressees.FromAddressees(addressees);
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceCheckReq(int32_t requestId, const std::string& emailSenderLogin,
                                          const std::string& link) {
  auto* m = MakeMsg<eMsgResourceCheckReq>(M_RESOURCE_CHECK_REQ);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->emailSenderLogin = LowerAscii(emailSenderLogin);
  m->link = link;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceRecall(const std::string& link, uint64_t recallDelayedDateTime) {
  auto* m = MakeMsg<eMsgResourceRecall>(M_RESOURCE_RECALL);
  if (m == nullptr) return false;
  m->link = link;
  m->recallDelayedDateTime = recallDelayedDateTime;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceRecallNotificationAck(int32_t requestId) {
  auto* m = MakeMsg<eMsgResourceRecallNotificationAck>(M_RESOURCE_RECALL_NOTIFICATION_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceDestroyAck(int32_t requestId) {
  auto* m = MakeMsg<eMsgResourceDestroyAck>(M_RESOURCE_DESTROY_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceDeliveryStatusUpdateAck(int32_t updateId) {
  auto* m = MakeMsg<eMsgResourceDeliveryStatusUpdateAck>(M_RESOURCE_DELIVERY_STATUS_UPDATE_ACK);
  if (m == nullptr) return false;
  m->updateId = updateId;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceDeliveryStatusesReq(const std::string& link) {
  auto* m = MakeMsg<eMsgResourceDeliveryStatusesReq>(M_RESOURCE_DELIVERY_STATUSES_REQ);
  if (m == nullptr) return false;
  m->link = link;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceStatusUpdate(int32_t dgSessionId) {
  auto* m = MakeMsg<eMsgResourceStatusUpdate>(M_RESOURCE_STATUS_UPDATE);
  if (m == nullptr) return false;
  m->dgSessionId = dgSessionId;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceSetRead(const std::string& link) {
  auto* m = MakeMsg<eMsgResourceSetRead>(M_RESOURCE_SET_READ);
  if (m == nullptr) return false;
  m->link = link;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceUploadSessionCreate(const std::string& link) {
  auto* m = MakeMsg<eMsgResourceUploadSessionCreate>(M_RESOURCE_UPLOAD_SESSION_CREATE);
  if (m == nullptr) return false;
  m->link = link;
  return SealAndSend(m);
}

bool eJobSWResource::SendResourceDownloadSessionCreate(const std::string& link) {
  auto* m = MakeMsg<eMsgResourceDownloadSessionCreate>(M_RESOURCE_DOWNLOAD_SESSION_CREATE);
  if (m == nullptr) return false;
  m->link = link;
  return SealAndSend(m);
}

#define ZVK_SW_SESSION_DESTROY_SENDER(Method, Class, TYPE)                       \
  bool eJobSWResource::Method(const std::string& dgAddress, int32_t dgSessionId) { \
    auto* m = MakeMsg<Class>(TYPE);                                                \
    if (m == nullptr) return false;                                                \
    m->dgAddress = dgAddress;                                                      \
    m->dgSessionId = dgSessionId;                                                  \
    return SealAndSend(m);                                                         \
  }
ZVK_SW_SESSION_DESTROY_SENDER(SendResourceUploadSessionDestroy, eMsgResourceUploadSessionDestroy,
                              M_RESOURCE_UPLOAD_SESSION_DESTROY)
ZVK_SW_SESSION_DESTROY_SENDER(SendResourceUploadSessionDestroyAck,
                              eMsgResourceUploadSessionDestroyAck,
                              M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK)
ZVK_SW_SESSION_DESTROY_SENDER(SendResourceDownloadSessionDestroy,
                              eMsgResourceDownloadSessionDestroy,
                              M_RESOURCE_DOWNLOAD_SESSION_DESTROY)
ZVK_SW_SESSION_DESTROY_SENDER(SendResourceDownloadSessionDestroyAck,
                              eMsgResourceDownloadSessionDestroyAck,
                              M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK)
#undef ZVK_SW_SESSION_DESTROY_SENDER

bool eJobSWResource::SendResourcesCreateAliases(int32_t requestId,
                                                const std::string& emailSenderLogin,
                                                const eStrings& links,
                                                const xBase::eAddresseeList& addressees) {
  auto* m = MakeMsg<eMsgResourcesCreateAliases>(M_RESOURCES_CREATE_ALIASES);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->emailSenderLogin = LowerAscii(emailSenderLogin);
  m->links.FromStrings(links);
  m->addressees.FromAddressees(addressees);
  return SealAndSend(m);
}

// ---------------------------------------------------------------- service

bool eJobSWService::HandleMessage(xTCP::eMsg* raw) {
  if (raw->GetType() != M_SERVICE_MODE) return false;
  eSessionSW* s = GetSessionSW();
  auto* m = static_cast<eMsgServiceMode*>(raw);
  ForEachProcessor<eProcessorSWService>([&](eProcessorSWService* p) {
    p->OnServiceMode(s, m->isReadOnlyMode, m->readOnlyModeReason);
  });
  return true;
}

}  // namespace xTransportClientSW
