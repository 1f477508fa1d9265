// Main-service messages of the resource life cycle: create a resource (its
// link and the service's part of its key come back), check a received one,
// give further addressees access (aliases), recall, mark read; the service's
// notices that a resource was recalled or destroyed, and their
// acknowledgements.
//
// All travel through the crypto channel (type ids 600 and up).
// resourceServerKeyPart is sealed under the client's RSA key of this
// connection and shows in the log only as "1" or "0". A `link` is the text
// the service issued for the resource and travels unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "base/md_records.h"
#include "base/protocol_enums.h"
#include "sw/internal/sw_msg.h"

namespace xTransportClientSW {

// M_RESOURCE_CREATE (600, from client): a resource for these addressees.
class eMsgResourceCreate final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceCreate, M_RESOURCE_CREATE, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (uint32_t, payloadSize, 0, kFieldPlain),
                (xTransport::eMDAddressees, addressees, kNewRecord, kFieldBracketed))
  // A request id, a payload and at least one addressee (the addressee
  // records themselves are not tested).
  bool IsValid() const override;
};

// M_RESOURCE_CREATE_ACK (601, to client).
class eMsgResourceCreateAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceCreateAck, M_RESOURCE_CREATE_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (xBase::eResourceCreateResult, result, kUnsetEnum, kFieldPlain),
                (std::string, link, "", kFieldPlain),
                (std::string, resourceServerKeyPart, "",
                 kFieldSealed | kFieldPresence | kFieldRequiredOnSuccess),
                (uint64_t, createDateTime, 0, kFieldPlain))
  // A valid result and a request id; on SUCCESS also link, key part and
  // creation time.
  bool IsValid() const override;
};

// M_RESOURCE_CHECK_REQ (602, from client): about a received resource.
class eMsgResourceCheckReq final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceCheckReq, M_RESOURCE_CHECK_REQ, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, emailSenderLogin, "", kFieldPlain),
                (std::string, link, "", kFieldPlain))
  // A request id and a link; the sender login may be empty.
  bool IsValid() const override;
};

// M_RESOURCE_CHECK_ACK (603, to client).
class eMsgResourceCheckAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceCheckAck, M_RESOURCE_CHECK_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, link, "", kFieldPlain),
                (xBase::eResourceCheckResult, result, kUnsetEnum, kFieldPlain),
                (bool, isRecalled, false, kFieldPlain),
                (uint64_t, recallDelayedDateTime, 0, kFieldPlain),
                (uint64_t, recalledDateTime, 0, kFieldPlain),
                (std::string, resourceServerKeyPart, "",
                 kFieldSealed | kFieldPresence | kFieldRequiredOnSuccess),
                (uint64_t, createDateTime, 0, kFieldPlain),
                (int32_t, restrictions, 0, kFieldPlain),
                (std::string, emailSenderLogin, "", kFieldPlain),
                (xDer::eASNArrayString, addressees, kNewRecord, kFieldBracketed))
  // A request id, a valid result and a link; on SUCCESS also the key part,
  // a creation time, the sender and at least one addressee, all valid.
  bool IsValid() const override;
};

// M_RESOURCE_RECALL (604, from client): recall now or at a later time.
class eMsgResourceRecall final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceRecall, M_RESOURCE_RECALL, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain),
                (uint64_t, recallDelayedDateTime, 0, kFieldPlain))
  bool IsValid() const override;
};

// M_RESOURCE_RECALL_ACK (605, to client).
class eMsgResourceRecallAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceRecallAck, M_RESOURCE_RECALL_ACK, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain),
                (xBase::eResourceRecallResult, result, kUnsetEnum, kFieldPlain),
                (uint64_t, recalledDT, 0, kFieldPlain))
  bool IsValid() const override;
};

// The fields of the service's two resource notices (606, 608); the service
// chooses requestId and the client echoes it.
class eMsgResourceNotice : public eMsg {
 public:
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, link, "", kFieldPlain),
                (uint64_t, dateAndTime, 0, kFieldPlain))
  // A request id, a link and a time.
  bool IsValid() const override;

 protected:
  using eMsg::eMsg;
};

// M_RESOURCE_RECALL_NOTIFICATION (606, to client): a resource this client
// holds was recalled.
class eMsgResourceRecallNotification final : public eMsgResourceNotice {
 public:
  ZVK_SW_MESSAGE(eMsgResourceRecallNotification, M_RESOURCE_RECALL_NOTIFICATION,
                 eMsgResourceNotice)
};

// M_RESOURCE_DESTROY (608, to client): a resource was destroyed.
class eMsgResourceDestroy final : public eMsgResourceNotice {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDestroy, M_RESOURCE_DESTROY, eMsgResourceNotice)
};

// The one field of the acknowledgements of the two notices (607, 609).
class eMsgResourceNoticeAck : public eMsg {
 public:
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain))
  bool IsValid() const override;

 protected:
  using eMsg::eMsg;
};

// M_RESOURCE_RECALL_NOTIFICATION_ACK (607, from client).
class eMsgResourceRecallNotificationAck final : public eMsgResourceNoticeAck {
 public:
  ZVK_SW_MESSAGE(eMsgResourceRecallNotificationAck, M_RESOURCE_RECALL_NOTIFICATION_ACK,
                 eMsgResourceNoticeAck)
};

// M_RESOURCE_DESTROY_ACK (609, from client).
class eMsgResourceDestroyAck final : public eMsgResourceNoticeAck {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDestroyAck, M_RESOURCE_DESTROY_ACK, eMsgResourceNoticeAck)
};

// M_RESOURCE_STATUS_UPDATE (614, from client): a data-gateway session id.
class eMsgResourceStatusUpdate final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceStatusUpdate, M_RESOURCE_STATUS_UPDATE, eMsg)
  ZVK_SW_FIELDS((int32_t, dgSessionId, -1, kFieldPlain))
  bool IsValid() const override;
};

// M_RESOURCE_SET_READ (615, from client): the user has read the resource.
class eMsgResourceSetRead final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceSetRead, M_RESOURCE_SET_READ, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain))
  bool IsValid() const override;
};

// M_RESOURCE_SET_READ_ACK (616, to client).
class eMsgResourceSetReadAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceSetReadAck, M_RESOURCE_SET_READ_ACK, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain),
                (xBase::eResourceSetReadResult, result, kUnsetEnum, kFieldPlain))
  bool IsValid() const override;
};

// M_RESOURCES_CREATE_ALIASES (625, from client): further addressees for
// existing resources of this sender.
class eMsgResourcesCreateAliases final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourcesCreateAliases, M_RESOURCES_CREATE_ALIASES, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (std::string, emailSenderLogin, "", kFieldPlain),
                (xDer::eASNArrayString, links, kNewRecord, kFieldBracketed),
                (xTransport::eMDAddressees, addressees, kNewRecord, kFieldBracketed))
  bool IsValid() const override;
};

// M_RESOURCES_CREATE_ALIASES_ACK (626, to client): the new links.
class eMsgResourcesCreateAliasesAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourcesCreateAliasesAck, M_RESOURCES_CREATE_ALIASES_ACK, eMsg)
  ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
                (xBase::eResourcesCreateAliasesResult, result, kUnsetEnum, kFieldPlain),
                (xDer::eASNArrayString, aliases, kNewRecord, kFieldPlain))
  // A valid result and a request id; on SUCCESS at least one alias.
  bool IsValid() const override;
};

}  // namespace xTransportClientSW
