// Main-service messages that open and close data-gateway sessions for the
// upload and download of a resource's payload.
//
// The client asks for a session (617, 621); the answer names the data
// gateway ("host:port"), the session id there and the session key, sealed
// under the client's RSA key of this connection; opened, the key must hold
// at least the 32 bytes of the transfer key (OpenSessionKey,
// sw_field_crypto.h). The service ends a session with a destroy message and
// the client acknowledges with the same address and id; the protocol also
// allows the other direction.
//
// Address validity is syntax only: a dotted quad or a well-formed host name,
// with or without a port; nothing is looked up (IsAddressTextValid).
#pragma once

#include <cstdint>
#include <string>

#include "base/protocol_enums.h"
#include "sw/internal/sw_msg.h"

namespace xTransportClientSW {

// The field of the two session requests (617, 621).
class eMsgResourceSessionCreate : public eMsg {
 public:
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain))
  bool IsValid() const override;

 protected:
  using eMsg::eMsg;
};

// M_RESOURCE_UPLOAD_SESSION_CREATE (617, from client).
class eMsgResourceUploadSessionCreate final : public eMsgResourceSessionCreate {
 public:
  ZVK_SW_MESSAGE(eMsgResourceUploadSessionCreate, M_RESOURCE_UPLOAD_SESSION_CREATE,
                 eMsgResourceSessionCreate)
};

// M_RESOURCE_DOWNLOAD_SESSION_CREATE (621, from client).
class eMsgResourceDownloadSessionCreate final : public eMsgResourceSessionCreate {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDownloadSessionCreate, M_RESOURCE_DOWNLOAD_SESSION_CREATE,
                 eMsgResourceSessionCreate)
};

// M_RESOURCE_UPLOAD_SESSION_CREATE_ACK (618, to client).
class eMsgResourceUploadSessionCreateAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceUploadSessionCreateAck, M_RESOURCE_UPLOAD_SESSION_CREATE_ACK, eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain),
                (xBase::eResourceUploadSessionCreateResult, result, kUnsetEnum, kFieldPlain),
                (std::string, dgAddress, "", kFieldPlain),
                (int32_t, dgSessionId, -1, kFieldPlain),
                (std::string, dgSessionKey, "",
                 kFieldSealed | kFieldPresence | kFieldSessionKey | kFieldRequiredOnSuccess))
  // A valid result and a link; on SUCCESS also an address, a key and a
  // session id.
  bool IsValid() const override;
};

// M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK (622, to client): the fields of 618
// and the payload's size.
class eMsgResourceDownloadSessionCreateAck final : public eMsg {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDownloadSessionCreateAck, M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK,
                 eMsg)
  ZVK_SW_FIELDS((std::string, link, "", kFieldPlain),
                (xBase::eResourceDownloadSessionCreateResult, result, kUnsetEnum, kFieldPlain),
                (std::string, dgAddress, "", kFieldPlain),
                (int32_t, dgSessionId, -1, kFieldPlain),
                (std::string, dgSessionKey, "",
                 kFieldSealed | kFieldPresence | kFieldSessionKey | kFieldRequiredOnSuccess),
                (uint32_t, resourceSize, 0, kFieldPlain))
  // As 618; on SUCCESS also a payload size.
  bool IsValid() const override;
};

// The fields of the four session-destroy messages and acknowledgements.
class eMsgResourceSessionDestroy : public eMsg {
 public:
  ZVK_SW_FIELDS((std::string, dgAddress, "", kFieldQuoted),
                (int32_t, dgSessionId, -1, kFieldPlain))
  // An address of valid syntax and a session id.
  bool IsValid() const override;

 protected:
  using eMsg::eMsg;
};

// M_RESOURCE_UPLOAD_SESSION_DESTROY (619, from the service; the client may
// send one too).
class eMsgResourceUploadSessionDestroy final : public eMsgResourceSessionDestroy {
 public:
  ZVK_SW_MESSAGE(eMsgResourceUploadSessionDestroy, M_RESOURCE_UPLOAD_SESSION_DESTROY,
                 eMsgResourceSessionDestroy)
};

// M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK (620).
class eMsgResourceUploadSessionDestroyAck final : public eMsgResourceSessionDestroy {
 public:
  ZVK_SW_MESSAGE(eMsgResourceUploadSessionDestroyAck, M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK,
                 eMsgResourceSessionDestroy)
};

// M_RESOURCE_DOWNLOAD_SESSION_DESTROY (623).
class eMsgResourceDownloadSessionDestroy final : public eMsgResourceSessionDestroy {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDownloadSessionDestroy, M_RESOURCE_DOWNLOAD_SESSION_DESTROY,
                 eMsgResourceSessionDestroy)
};

// M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK (624).
class eMsgResourceDownloadSessionDestroyAck final : public eMsgResourceSessionDestroy {
 public:
  ZVK_SW_MESSAGE(eMsgResourceDownloadSessionDestroyAck, M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK,
                 eMsgResourceSessionDestroy)
};

}  // namespace xTransportClientSW
