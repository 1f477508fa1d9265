// Messages of the main service protocol (version 2): the type ids, the
// message base class, and the helpers that every message class uses.
//
// Each message is one APPLICATION-class DER element whose tag is its type
// id; its content is its fields, CONTEXT-class elements tagged by field
// number, all always written in number order (sw_fields.h). A message class
// gives its wire name, its field list and its validity rule; encoding,
// decoding and the log text come from the list:
//
//   // M_USER_CHECK (500): is this login a user of the service?
//   class eMsgUserCheck final : public eMsg {
//    public:
//     ZVK_SW_MESSAGE(eMsgUserCheck, M_USER_CHECK, eMsg)
//     ZVK_SW_FIELDS((int32_t, requestId, -1, kFieldPlain),
//                   (std::string, userLogin, "", kFieldPlain))
//     bool IsValid() const override;
//   };
//
// The log text is "type/" and the wire name, then ", name/value" per field.
// Messages of type 400 and more travel only through the connection's crypto
// channel; the session enforces that.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "sw/sw_fields.h"
#include "transport_tcp/tcp_msg.h"
#include "zvk_base/enum_names.h"

// The 49 message types: (wire name = enumerator, type id, class).
#define ZVK_SW_MESSAGE_TYPES(X)                                                                   \
  X(M_VERSION_CHECK, 0, eMsgVersionCheck)                                                         \
  X(M_VERSION_CHECK_ACK, 1, eMsgVersionCheckAck)                                                  \
  X(M_CONNECT, 2, eMsgConnect)                                                                    \
  X(M_CONNECT_ACK, 3, eMsgConnectAck)                                                             \
  X(M_REGISTER, 100, eMsgRegister)                                                                \
  X(M_REGISTER_ACK, 101, eMsgRegisterAck)                                                         \
  X(M_APPROVE_CODE, 102, eMsgApproveCode)                                                         \
  X(M_APPROVE_CODE_ACK, 103, eMsgApproveCodeAck)                                                  \
  X(M_LOGIN, 200, eMsgLogin)                                                                      \
  X(M_LOGIN_ACK, 201, eMsgLoginAck)                                                               \
  X(M_SERVICE_MODE, 300, eMsgServiceMode)                                                         \
  X(M_AUTH_SET, 400, eMsgAuthSet)                                                                 \
  X(M_AUTH_SET_ACK, 401, eMsgAuthSetAck)                                                          \
  X(M_AUTH_CHECK, 402, eMsgAuthCheck)                                                             \
  X(M_AUTH_CHECK_ACK, 403, eMsgAuthCheckAck)                                                      \
  X(M_AUTH_RESTORE_START, 404, eMsgAuthRestoreStart)                                              \
  X(M_AUTH_RESTORE_START_ACK, 405, eMsgAuthRestoreStartAck)                                       \
  X(M_AUTH_CHANGE_EXPIRY, 408, eMsgAuthExpiry)                                                    \
  X(M_USER_CHECK, 500, eMsgUserCheck)                                                             \
  X(M_USER_CHECK_ACK, 501, eMsgUserCheckAck)                                                      \
  X(M_USER_PHONE_NUMBER_SET, 502, eMsgUserPhoneNumberSet)                                         \
  X(M_USER_PHONE_NUMBER_SET_ACK, 503, eMsgUserPhoneNumberSetAck)                                  \
  X(M_RESOURCE_CREATE, 600, eMsgResourceCreate)                                                   \
  X(M_RESOURCE_CREATE_ACK, 601, eMsgResourceCreateAck)                                            \
  X(M_RESOURCE_CHECK_REQ, 602, eMsgResourceCheckReq)                                              \
  X(M_RESOURCE_CHECK_ACK, 603, eMsgResourceCheckAck)                                              \
  X(M_RESOURCE_RECALL, 604, eMsgResourceRecall)                                                   \
  X(M_RESOURCE_RECALL_ACK, 605, eMsgResourceRecallAck)                                            \
  X(M_RESOURCE_RECALL_NOTIFICATION, 606, eMsgResourceRecallNotification)                          \
  X(M_RESOURCE_RECALL_NOTIFICATION_ACK, 607, eMsgResourceRecallNotificationAck)                   \
  X(M_RESOURCE_DESTROY, 608, eMsgResourceDestroy)                                                 \
  X(M_RESOURCE_DESTROY_ACK, 609, eMsgResourceDestroyAck)                                          \
  X(M_RESOURCE_DELIVERY_STATUS_UPDATE, 610, eMsgResourceDeliveryStatusUpdate)                     \
  X(M_RESOURCE_DELIVERY_STATUS_UPDATE_ACK, 611, eMsgResourceDeliveryStatusUpdateAck)              \
  X(M_RESOURCE_DELIVERY_STATUSES_REQ, 612, eMsgResourceDeliveryStatusesReq)                       \
  X(M_RESOURCE_DELIVERY_STATUSES_ACK, 613, eMsgResourceDeliveryStatusesAck)                       \
  X(M_RESOURCE_STATUS_UPDATE, 614, eMsgResourceStatusUpdate)                                      \
  X(M_RESOURCE_SET_READ, 615, eMsgResourceSetRead)                                                \
  X(M_RESOURCE_SET_READ_ACK, 616, eMsgResourceSetReadAck)                                         \
  X(M_RESOURCE_UPLOAD_SESSION_CREATE, 617, eMsgResourceUploadSessionCreate)                       \
  X(M_RESOURCE_UPLOAD_SESSION_CREATE_ACK, 618, eMsgResourceUploadSessionCreateAck)                \
  X(M_RESOURCE_UPLOAD_SESSION_DESTROY, 619, eMsgResourceUploadSessionDestroy)                     \
  X(M_RESOURCE_UPLOAD_SESSION_DESTROY_ACK, 620, eMsgResourceUploadSessionDestroyAck)              \
  X(M_RESOURCE_DOWNLOAD_SESSION_CREATE, 621, eMsgResourceDownloadSessionCreate)                   \
  X(M_RESOURCE_DOWNLOAD_SESSION_CREATE_ACK, 622, eMsgResourceDownloadSessionCreateAck)            \
  X(M_RESOURCE_DOWNLOAD_SESSION_DESTROY, 623, eMsgResourceDownloadSessionDestroy)                 \
  X(M_RESOURCE_DOWNLOAD_SESSION_DESTROY_ACK, 624, eMsgResourceDownloadSessionDestroyAck)          \
  X(M_RESOURCES_CREATE_ALIASES, 625, eMsgResourcesCreateAliases)                                  \
  X(M_RESOURCES_CREATE_ALIASES_ACK, 626, eMsgResourcesCreateAliasesAck)

namespace xTransportClientSW {

#define ZVK_SW_TYPE_ENUMERATOR(name, id, cls) name = id,
enum eMsgType : int32_t { ZVK_SW_MESSAGE_TYPES(ZVK_SW_TYPE_ENUMERATOR) };
#undef ZVK_SW_TYPE_ENUMERATOR

#define ZVK_SW_TYPE_COUNT(name, id, cls) +1
inline constexpr int kMsgTypeCount = 0 ZVK_SW_MESSAGE_TYPES(ZVK_SW_TYPE_COUNT);
#undef ZVK_SW_TYPE_COUNT

// The first type id that travels only through the crypto channel.
inline constexpr int32_t kCryptedTypeFirst = 400;

// Base of every main-service message: the DER message with its fields
// described by a field list.
class eMsg : public xDer::eMsg, public iFieldList {
 public:
  explicit eMsg(int32_t type) : xDer::eMsg(type) {}

  // "type/%1%" with the wire name, then ", name/value" for every field.
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;

  // Record fields get their field numbers as tags.
  void PrepareWrite() override;
  // Every field of the list, in number order.
  void WriteFields(IO::eStream& stream) override;
  // The field of the element's tag; -1 for a tag the message lacks.
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  // The message's bytes (APPLICATION element) without channel encryption.
  std::string Encode();
};

// Whether a text names an IPv4 endpoint, by syntax alone: "host" or
// "host:port" where host is a dotted quad or a well-formed host name. Never
// looks a name up (validity runs on the thread that polls the transport).
bool IsAddressTextValid(const std::string& text);

// True when `text` is non-empty.
inline bool IsSet(const std::string& text) { return !text.empty(); }

}  // namespace xTransportClientSW

ZVK_ENUM_WITH_NAMES(xTransportClientSW::eMsgType);

// Constructor, factory, wire name and the wiping destructor of a concrete
// message class; `Base` is eMsg or a class that holds shared fields.
#define ZVK_SW_MESSAGE(Class, TYPE, Base)                                                  \
  Class() : Base(::xTransportClientSW::TYPE) {}                                            \
  ~Class() override { ::xTransportClientSW::xFields::WipeSecrets(*this); }                 \
  /* A new message with one reference and every field at its initial value; */             \
  /* null when memory runs out. */                                                         \
  static ::xDer::eMsg* Create() { return new (std::nothrow) Class; }                       \
  const char* GetName() const override { return #TYPE; }
