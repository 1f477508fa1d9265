// The peer jobs of the main service protocol: requests to processor calls,
// answers and pushes from senders.
#include "sw/sw_peer_jobs.h"

#include "sw/internal/sw_job_support.h"
#include "sw/sw_msg_registry.h"
#include "sw/sw_msgs.h"
#include "sw/sw_peer_processors.h"
#include "sw/sw_peer_session.h"
#include "sw/sw_session.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientSW {

namespace {

xBase::eAddresseeList ToAddressees(const xTransport::eMDAddressees& records) {
  xBase::eAddresseeList list;
  records.ToAddressees(list);
  return list;
}

}  // namespace

eJobClient::eJobClient(int typeId, xTransport::eProcessors* registry, eSessionClient* session)
    : xTransport::eJob(typeId, registry, session) {}

eSessionClient* eJobClient::GetSessionClient() const {
  return static_cast<eSessionClient*>(GetSession());
}

bool eJobClient::OpenReceived(eMsg& msg) { return OpenReceivedOn(GetSessionClient(), msg); }

bool eJobClient::SealAndSend(eMsg* msg) { return SealAndSendOn(*this, GetSessionClient(), msg); }

// ---------------------------------------------------------------- connect

bool eJobClientConnect::HandleMessage(xTCP::eMsg* raw) {
  eSessionClient* s = GetSessionClient();
  switch (raw->GetType()) {
    case M_VERSION_CHECK: {
      auto* m = static_cast<eMsgVersionCheck*>(raw);
      ForEachProcessor<eProcessorClientConnect>(
          [&](eProcessorClientConnect* p) { p->OnVersionCheck(s, m->appType, m->appVersion); });
      return true;
    }
    case M_CONNECT: {
      auto* m = static_cast<eMsgConnect*>(raw);
      s->SetClientPublicKey(m->clientRSAPublicKey);
      ForEachProcessor<eProcessorClientConnect>([&](eProcessorClientConnect* p) {
        p->OnConnect(s, m->serviceName, m->swSlotId, m->localIp, m->deviceName, m->osVersion);
      });
      return true;
    }
  }
  return false;
}

bool eJobClientConnect::SendVersionCheckAck(bool isAllowed, const std::string& appVersionRequired,
                                            const std::string& appVersionRecommended) {
  auto* m = MakeMsg<eMsgVersionCheckAck>(M_VERSION_CHECK_ACK);
  if (m == nullptr) return false;
  m->isAllowed = isAllowed;
  m->appVersionRequired = appVersionRequired;
  m->appVersionRecommended = appVersionRecommended;
  return SealAndSend(m);
}

bool eJobClientConnect::SendConnectAck(xBase::eConnectResult result) {
  auto* m = MakeMsg<eMsgConnectAck>(M_CONNECT_ACK);
  if (m == nullptr) return false;
  m->result = result;
  m->serverRSAPublicKey = GetSessionClient()->GetPublicKey();
  return SealAndSend(m);
}

// ---------------------------------------------------------------- register

bool eJobClientRegister::HandleMessage(xTCP::eMsg* raw) {
  eSessionClient* s = GetSessionClient();
  switch (raw->GetType()) {
    case M_REGISTER: {
      auto* m = static_cast<eMsgRegister*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<eProcessorClientRegister>([&](eProcessorClientRegister* p) {
        p->OnRegister(s, m->loginEmail, m->appType, m->deviceInfo, m->deviceDesc);
      });
      return true;
    }
    case M_APPROVE_CODE: {
      auto* m = static_cast<eMsgApproveCode*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<eProcessorClientRegister>(
          [&](eProcessorClientRegister* p) { p->OnApproveCode(s, m->approveCodeHash); });
      return true;
    }
  }
  return false;
}

bool eJobClientRegister::SendRegisterAck(xBase::eRegisterResult result,
                                         const std::string& userPhoneNumberMasked,
                                         bool isUserAlreadyRegistered, bool isUserExternal,
                                         const eStrings& supportedPhoneNumberCountries) {
  auto* m = MakeMsg<eMsgRegisterAck>(M_REGISTER_ACK);
  if (m == nullptr) return false;
  m->result = result;
  m->userPhoneNumberMasked = userPhoneNumberMasked;
  m->isUserAlreadyRegistered = isUserAlreadyRegistered;
  m->isUserExternal = isUserExternal;
  m->supportedPhoneNumberCountries.FromStrings(supportedPhoneNumberCountries);
  return SealAndSend(m);
}

bool eJobClientRegister::SendApproveCodeAck(
    const xBase::eAntiBruteForceResultInfo& antiBruteForceResult) {
  auto* m = MakeMsg<eMsgApproveCodeAck>(M_APPROVE_CODE_ACK);
  if (m == nullptr) return false;
  m->antiBruteForceResult.value = antiBruteForceResult;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- login

bool eJobClientLogin::HandleMessage(xTCP::eMsg* raw) {
  if (raw->GetType() != M_LOGIN) return false;
  eSessionClient* s = GetSessionClient();
  auto* m = static_cast<eMsgLogin*>(raw);
  if (!OpenReceived(*m)) return true;
  ForEachProcessor<eProcessorClientLogin>([&](eProcessorClientLogin* p) {
    p->OnLogin(s, m->loginEmail, m->appType, m->deviceInfo, m->deviceDesc);
  });
  return true;
}

bool eJobClientLogin::SendLoginAck(xBase::eLoginResult result, bool isUserExternal,
                                   const eStrings& supportedPhoneNumberCountries) {
  auto* m = MakeMsg<eMsgLoginAck>(M_LOGIN_ACK);
  if (m == nullptr) return false;
  m->result = result;
  m->isUserExternal = isUserExternal;
  m->supportedPhoneNumberCountries.FromStrings(supportedPhoneNumberCountries);
  return SealAndSend(m);
}

// ---------------------------------------------------------------- authorization

bool eJobClientAuth::HandleMessage(xTCP::eMsg* raw) {
  eSessionClient* s = GetSessionClient();
  switch (raw->GetType()) {
    case M_AUTH_SET: {
      auto* m = static_cast<eMsgAuthSet*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<eProcessorClientAuth>(
          [&](eProcessorClientAuth* p) { p->OnAuthSet(s, m->requestId, m->authHash); });
      return true;
    }
    case M_AUTH_CHECK: {
      auto* m = static_cast<eMsgAuthCheck*>(raw);
      if (!OpenReceived(*m)) return true;
      ForEachProcessor<eProcessorClientAuth>(
          [&](eProcessorClientAuth* p) { p->OnAuthCheck(s, m->requestId, m->authHash); });
      return true;
    }
    case M_AUTH_RESTORE_START: {
      ForEachProcessor<eProcessorClientAuth>(
          [&](eProcessorClientAuth* p) { p->OnAuthRestoreStart(s); });
      return true;
    }
  }
  return false;
}

bool eJobClientAuth::SendAuthSetAck(int32_t requestId, xBase::eAuthSetResult result,
                                    const std::string& serverECPublicKey) {
  auto* m = MakeMsg<eMsgAuthSetAck>(M_AUTH_SET_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->result = result;
  m->serverECPublicKey = serverECPublicKey;
  return SealAndSend(m);
}

bool eJobClientAuth::SendAuthCheckAck(int32_t requestId, xBase::eAuthCheckResult result,
                                      const xBase::eAntiBruteForceResultInfo& antiBruteForceResult,
                                      const std::string& serverECPublicKey) {
  auto* m = MakeMsg<eMsgAuthCheckAck>(M_AUTH_CHECK_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->result = result;
  m->antiBruteForceResult.value = antiBruteForceResult;
  m->serverECPublicKey = serverECPublicKey;
  return SealAndSend(m);
}

bool eJobClientAuth::SendAuthRestoreStartAck(
    xBase::eAuthRestoreStartResult result,
    const xBase::eAntiBruteForceResultInfo& antiBruteForceResult,
    uint64_t dateTimeOfAdminPermisionRequest, const std::string& userPhoneNumberMasked) {
  auto* m = MakeMsg<eMsgAuthRestoreStartAck>(M_AUTH_RESTORE_START_ACK);
  if (m == nullptr) return false;
  m->result = result;
  m->antiBruteForceResult.value = antiBruteForceResult;
  m->dateTimeOfAdminPermisionRequest = dateTimeOfAdminPermisionRequest;
  m->userPhoneNumberMasked = userPhoneNumberMasked;
  return SealAndSend(m);
}

bool eJobClientAuth::SendAuthExpiry(uint64_t expiryDateTime) {
  auto* m = MakeMsg<eMsgAuthExpiry>(M_AUTH_CHANGE_EXPIRY);
  if (m == nullptr) return false;
  m->expiryDateTime = expiryDateTime;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- user

bool eJobClientUser::HandleMessage(xTCP::eMsg* raw) {
  eSessionClient* s = GetSessionClient();
  switch (raw->GetType()) {
    case M_USER_CHECK: {
      auto* m = static_cast<eMsgUserCheck*>(raw);
      ForEachProcessor<eProcessorClientUser>(
          [&](eProcessorClientUser* p) { p->OnUserCheck(s, m->requestId, m->userLogin); });
      return true;
    }
    case M_USER_PHONE_NUMBER_SET: {
      auto* m = static_cast<eMsgUserPhoneNumberSet*>(raw);
      ForEachProcessor<eProcessorClientUser>([&](eProcessorClientUser* p) {
        p->OnUserPhoneNumberSet(s, m->requestId, m->userLogin, m->phoneNumber);
      });
      return true;
    }
  }
  return false;
}

bool eJobClientUser::SendUserCheckAck(int32_t requestId, xBase::eUserCheckResult result) {
  auto* m = MakeMsg<eMsgUserCheckAck>(M_USER_CHECK_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->result = result;
  return SealAndSend(m);
}

bool eJobClientUser::SendUserPhoneNumberSetAck(int32_t requestId,
                                               xBase::eUserPhoneNumberSetResult result) {
  auto* m = MakeMsg<eMsgUserPhoneNumberSetAck>(M_USER_PHONE_NUMBER_SET_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->result = result;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- service

bool eJobClientService::SendServiceMode(bool isReadOnlyMode,
                                        xBase::eServiceReadOnlyModeReason readOnlyModeReason) {
  auto* m = MakeMsg<eMsgServiceMode>(M_SERVICE_MODE);
  if (m == nullptr) return false;
  m->isReadOnlyMode = isReadOnlyMode;
  m->readOnlyModeReason = readOnlyModeReason;
  return SealAndSend(m);
}

// ---------------------------------------------------------------- resources

bool eJobClientResource::HandleMessage(xTCP::eMsg* raw) {
  eSessionClient* s = GetSessionClient();
  using P = eProcessorClientResource;
  switch (raw->GetType()) {
    case M_RESOURCE_CREATE: {
      auto* m = static_cast<eMsgResourceCreate*>(raw);
      const xBase::eAddresseeList addressees = ToAddressees(m->addressees);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceCreate(s, m->requestId, m->payloadSize, addressees); });
      return true;
    }
    case M_RESOURCE_CHECK_REQ: {
      auto* m = static_cast<eMsgResourceCheckReq*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceCheckReq(s, m->requestId, m->emailSenderLogin, m->link); });
      return true;
    }
    case M_RESOURCE_RECALL: {
      auto* m = static_cast<eMsgResourceRecall*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceRecall(s, m->link, m->recallDelayedDateTime); });
      return true;
    }
    case M_RESOURCE_RECALL_NOTIFICATION_ACK: {
      auto* m = static_cast<eMsgResourceRecallNotificationAck*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceRecallNotificationAck(s, m->requestId); });
      return true;
    }
    case M_RESOURCE_DESTROY_ACK: {
      auto* m = static_cast<eMsgResourceDestroyAck*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceDestroyAck(s, m->requestId); });
      return true;
    }
    case M_RESOURCE_DELIVERY_STATUS_UPDATE_ACK: {
      auto* m = static_cast<eMsgResourceDeliveryStatusUpdateAck*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceDeliveryStatusUpdateAck(s, m->updateId); });
      return true;
    }
    case M_RESOURCE_DELIVERY_STATUSES_REQ: {
      auto* m = static_cast<eMsgResourceDeliveryStatusesReq*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceDeliveryStatusesReq(s, m->link); });
      return true;
    }
    case M_RESOURCE_STATUS_UPDATE: {
      auto* m = static_cast<eMsgResourceStatusUpdate*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceStatusUpdate(s, m->dgSessionId); });
      return true;
    }
    case M_RESOURCE_SET_READ: {
      auto* m = static_cast<eMsgResourceSetRead*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceSetRead(s, m->link); });
      return true;
    }
    case M_RESOURCE_UPLOAD_SESSION_CREATE: {
      auto* m = static_cast<eMsgResourceUploadSessionCreate*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceUploadSessionCreate(s, m->link); });
      return true;
    }
    case M_RESOURCE_UPLOAD_SESSION_DESTROY: {
      auto* m = static_cast<eMsgResourceUploadSessionDestroy*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceUploadSessionDestroy(s, m->dgAddress, m->dgSessionId); });
      return true;
    }
    case M_RESOURCE_DOWNLOAD_SESSION_CREATE: {
      auto* m = static_cast<eMsgResourceDownloadSessionCreate*>(raw);
      ForEachProcessor<P>([&](P* p) { p->OnResourceDownloadSessionCreate(s, m->link); });
      return true;
    }
    case M_RESOURCE_DOWNLOAD_SESSION_DESTROY: {
      auto* m = static_cast<eMsgResourceDownloadSessionDestroy*>(raw);
      ForEachProcessor<P>(
          [&](P* p) { p->OnResourceDownloadSessionDestroy(s, m->dgAddress, m->dgSessionId); });
      return true;
    }
    case M_RESOURCES_CREATE_ALIASES: {
      auto* m = static_cast<eMsgResourcesCreateAliases*>(raw);
      const eStrings links = ToList(m->links);
      const xBase::eAddresseeList addressees = ToAddressees(m->addressees);
      ForEachProcessor<P>([&](P* p) {
        p->OnResourcesCreateAliases(s, m->requestId, m->emailSenderLogin, links, addressees);
      });
      return true;
    }
  }
  return false;
}

bool eJobClientResource::SendResourceCreateAck(int32_t requestId,
                                               xBase::eResourceCreateResult result,
                                               const std::string& link,
                                               const std::string& resourceServerKeyPart,
                                               uint64_t createDateTime) {
  auto* m = MakeMsg<eMsgResourceCreateAck>(M_RESOURCE_CREATE_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->result = result;
  m->link = link;
  m->resourceServerKeyPart = resourceServerKeyPart;
  m->createDateTime = createDateTime;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceCheckAck(
    int32_t requestId, const std::string& link, xBase::eResourceCheckResult result,
    bool isRecalled, uint64_t recallDelayedDateTime, uint64_t recalledDateTime,
    const std::string& resourceServerKeyPart, uint64_t createDateTime, int32_t restrictions,
    const std::string& emailSenderLogin, const eStrings& addressees) {
  auto* m = MakeMsg<eMsgResourceCheckAck>(M_RESOURCE_CHECK_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->link = link;
  m->result = result;
  m->isRecalled = isRecalled;
  m->recallDelayedDateTime = recallDelayedDateTime;
  m->recalledDateTime = recalledDateTime;
  m->resourceServerKeyPart = resourceServerKeyPart;
  m->createDateTime = createDateTime;
  m->restrictions = restrictions;
  m->emailSenderLogin = LowerAscii(emailSenderLogin);
  m->addressees.FromStrings(addressees);
  return SealAndSend(m);
}

bool eJobClientResource::SendResourcesCreateAliasesAck(int32_t requestId,
                                                       xBase::eResourcesCreateAliasesResult result,
                                                       const eStrings& aliases) {
  auto* m = MakeMsg<eMsgResourcesCreateAliasesAck>(M_RESOURCES_CREATE_ALIASES_ACK);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->result = result;
  m->aliases.FromStrings(aliases);
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceDeliveryStatusUpdate(
    int32_t updateId, const std::string& link, const std::string& userLogin,
    const std::string& deviceInfo, const std::string& deviceName, const std::string& deviceDesc,
    xBase::eAppType appType, const std::string& location, uint64_t dateAndTime,
    xBase::eResourceDeliveryState status) {
  auto* m = MakeMsg<eMsgResourceDeliveryStatusUpdate>(M_RESOURCE_DELIVERY_STATUS_UPDATE);
  if (m == nullptr) return false;
  m->updateId = updateId;
  m->link = link;
  m->userLogin = LowerAscii(userLogin);
  m->deviceInfo = deviceInfo;
  m->deviceName = deviceName;
  m->deviceDesc = deviceDesc;
  m->appType = appType;
  m->location = location;
  m->dateAndTime = dateAndTime;
  m->status = status;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceDeliveryStatusesAck(
    const std::string& link, xBase::eResourceDeliveryStatusesResult result,
    const std::vector<eDeliveryInfo>& infos) {
  auto* m = MakeMsg<eMsgResourceDeliveryStatusesAck>(M_RESOURCE_DELIVERY_STATUSES_ACK);
  if (m == nullptr) return false;
  m->link = link;
  m->result = result;
  for (const eDeliveryInfo& info : infos) {
    if (eMDDeliveryInfo* item = m->infos.Add()) item->value = info;
  }
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceDestroy(int32_t requestId, const std::string& link,
                                             uint64_t dateAndTime) {
  auto* m = MakeMsg<eMsgResourceDestroy>(M_RESOURCE_DESTROY);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->link = link;
  m->dateAndTime = dateAndTime;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceRecallAck(const std::string& link,
                                               xBase::eResourceRecallResult result,
                                               uint64_t recalledDT) {
  auto* m = MakeMsg<eMsgResourceRecallAck>(M_RESOURCE_RECALL_ACK);
  if (m == nullptr) return false;
  m->link = link;
  m->result = result;
  m->recalledDT = recalledDT;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceRecallNotification(int32_t requestId,
                                                        const std::string& link,
                                                        uint64_t dateAndTime) {
  auto* m = MakeMsg<eMsgResourceRecallNotification>(M_RESOURCE_RECALL_NOTIFICATION);
  if (m == nullptr) return false;
  m->requestId = requestId;
  m->link = link;
  m->dateAndTime = dateAndTime;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceSetReadAck(const std::string& link,
                                                xBase::eResourceSetReadResult result) {
  auto* m = MakeMsg<eMsgResourceSetReadAck>(M_RESOURCE_SET_READ_ACK);
  if (m == nullptr) return false;
  m->link = link;
  m->result = result;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceUploadSessionCreateAck(
    const std::string& link, xBase::eResourceUploadSessionCreateResult result,
    const std::string& dgAddress, int32_t dgSessionId, const std::string& dgSessionKey) {
  auto* m = MakeMsg<eMsgResourceUploadSessionCreateAck>(M_RESOURCE_UPLOAD_SESSION_CREATE_ACK);
  if (m == nullptr) return false;
  m->link = link;
  m->result = result;
  m->dgAddress = dgAddress;
  m->dgSessionId = dgSessionId;
  m->dgSessionKey = dgSessionKey;
  return SealAndSend(m);
}

bool eJobClientResource::SendResourceDownloadSessionCreateAck(
    const std::string& link, xBase::eResourceDownloadSessionCreateResult result,
    const std::string& dgAddress, int32_t dgSessionId, const std::string& dgSessionKey,
    uint32_t resourceSize) {
  auto* m = MakeMsg<eMsgResourceDownloadSessionCreateAck>(M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK);
  if (m == nullptr) return false;
  m->link = link;
  m->result = result;
  m->dgAddress = dgAddress;
  m->dgSessionId = dgSessionId;
  m->dgSessionKey = dgSessionKey;
  m->resourceSize = resourceSize;
  return SealAndSend(m);
}

#define ZVK_SW_PEER_SESSION_DESTROY_SENDER(Method, Class, TYPE)                      \
  bool eJobClientResource::Method(const std::string& dgAddress, int32_t dgSessionId) { \
    auto* m = MakeMsg<Class>(TYPE);                                                    \
    if (m == nullptr) return false;                                                    \
    m->dgAddress = dgAddress;                                                          \
    m->dgSessionId = dgSessionId;                                                      \
    return SealAndSend(m);                                                             \
  }
ZVK_SW_PEER_SESSION_DESTROY_SENDER(SendResourceUploadSessionDestroy,
                                   eMsgResourceUploadSessionDestroy,
                                   M_RESOURCE_UPLOAD_SESSION_DESTROY)
ZVK_SW_PEER_SESSION_DESTROY_SENDER(SendResourceUploadSessionDestroyAck,
                                   eMsgResourceUploadSessionDestroyAck,
                                   M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK)
ZVK_SW_PEER_SESSION_DESTROY_SENDER(SendResourceDownloadSessionDestroy,
                                   eMsgResourceDownloadSessionDestroy,
                                   M_RESOURCE_DOWNLOAD_SESSION_DESTROY)
ZVK_SW_PEER_SESSION_DESTROY_SENDER(SendResourceDownloadSessionDestroyAck,
                                   eMsgResourceDownloadSessionDestroyAck,
                                   M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK)
#undef ZVK_SW_PEER_SESSION_DESTROY_SENDER

}  // namespace xTransportClientSW
