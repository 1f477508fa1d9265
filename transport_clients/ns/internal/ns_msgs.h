// Messages of the name-server protocol (version 1): the type ids, the answer
// enumerations, the four message classes, the older answer form that the
// server still writes to "1.3" clients, and the message registry.
//
// A message is one APPLICATION-class DER element whose tag is its type id;
// its content is its fields, CONTEXT-class elements tagged by field number,
// written in number order and read in any order. A field number that the
// message does not define fails the whole decoding.
//
//   xDer::eMsg* msg = xTransportClientNS::MsgCreate(xTransportClientNS::M_INFO_REQ);
//   auto* req = static_cast<xTransportClientNS::eMsgInfoReq*>(msg);
//   req->serviceName = "demo";
//   ...
//   msg->Release();
//
// Log texts: "type/NAME" and then the message's own ", field/value" part.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der_record.h"
#include "base/enum_name_map.h"
#include "base/protocol_enums.h"
#include "base/service_id.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_registry.h"

namespace xTransportClientNS {

// The protocol version, exchanged when a connection comes up.
inline constexpr int32_t kProtocolVersion = 1;

enum eMsgType : int32_t {
  M_INFO_REQ = 0,
  M_INFO_REQ_ACK = 1,
  M_SERVICE_ID_REQ = 2,
  M_SERVICE_ID_REQ_ACK = 3,
};

#define ZVK_LIST_NS_INFO_REQ_ACK_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_OBSOLETE, -4)                         \
  ITEM(SERVICE_BLOCKED, -3)                          \
  ITEM(SERVICE_NOT_FOUND, -2)                        \
  ITEM(SERVICE_UNAVAILABLE, -1)                      \
  ITEM(SUCCESS, 0)                                   \
  ITEM(UPDATE_REQUIRED, 1)

ZVK_PROTOCOL_ENUM_DECLARE(eInfoReqAckResult, ZVK_LIST_NS_INFO_REQ_ACK_RESULT);

// The answer form of the "1.3" clients.
namespace xV1_3 {

#define ZVK_LIST_NS_V1_3_INFO_REQ_ACK_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_UNAVAILABLE, -2)                           \
  ITEM(UPDATE_REQUIRED, -1)                               \
  ITEM(SUCCESS, 0)

#define ZVK_LIST_NS_V1_3_INFO_REQ_ACK_SERVICE_STATE(ITEM, ALIAS) \
  ITEM(WAIT_REGISTRATION, -4)                                    \
  ITEM(NOT_FOUND, -3)                                            \
  ITEM(BLOCKED, -2)                                              \
  ITEM(READ_ONLY, -1)                                            \
  ITEM(OK, 0)

ZVK_PROTOCOL_ENUM_DECLARE(eInfoReqAckResult, ZVK_LIST_NS_V1_3_INFO_REQ_ACK_RESULT);
ZVK_PROTOCOL_ENUM_DECLARE(eInfoReqAckServiceState, ZVK_LIST_NS_V1_3_INFO_REQ_ACK_SERVICE_STATE);

}  // namespace xV1_3

}  // namespace xTransportClientNS

ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientNS, eInfoReqAckResult);
ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientNS::xV1_3, eInfoReqAckResult);
ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientNS::xV1_3, eInfoReqAckServiceState);

namespace xTransportClientNS {

// Base of every name-server message.
class eMsg : public xDer::eMsg {
 public:
  explicit eMsg(int32_t type) : xDer::eMsg(type) {}
};

// M_INFO_REQ (0): where is the locator of this service?
class eMsgInfoReq final : public eMsg {
 public:
  eMsgInfoReq() : eMsg(M_INFO_REQ) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_INFO_REQ"; }
  // A service name, a named application kind and a version.
  bool IsValid() const override;
  // ", serviceName/%1%, appType/%2%, appVersion/%3%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  std::string serviceName;
  xBase::eAppType appType = xBase::InvalidEnum<xBase::eAppType>();
  std::string appVersion;
};

// M_INFO_REQ_ACK (1), the current form: fields 0, 2, 3 and 4 (no field 1).
class eMsgInfoReqAck final : public eMsg {
 public:
  eMsgInfoReqAck() : eMsg(M_INFO_REQ_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_INFO_REQ_ACK"; }
  // A named result; unless it is negative, the three texts are set.
  bool IsValid() const override;
  // ", result/%1%, locatorAddress/%2%, appVersionRequired/%3%, appVersionRecommended/%4%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  eInfoReqAckResult result = xBase::InvalidEnum<eInfoReqAckResult>();
  std::string locatorAddress;
  std::string appVersionRequired;
  std::string appVersionRecommended;
};

namespace xV1_3 {

// M_INFO_REQ_ACK (1) as the "1.3" clients read it: with the service state
// as field 1. Only the server writes it; no registry entry creates it.
class eMsgInfoReqAck final : public eMsg {
 public:
  eMsgInfoReqAck() : eMsg(M_INFO_REQ_ACK) {}
  const char* GetName() const override { return "M_INFO_REQ_ACK"; }
  // Named result and state; unless the result is SERVICE_UNAVAILABLE, the
  // three texts are set.
  bool IsValid() const override;
  // ", result/%1%, serviceState/%2%, locatorAddress/%3%, appVersionRequired/%4%,
  //  appVersionRecommended/%5%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  eInfoReqAckResult result = xBase::InvalidEnum<eInfoReqAckResult>();
  eInfoReqAckServiceState serviceState = xBase::InvalidEnum<eInfoReqAckServiceState>();
  std::string locatorAddress;
  std::string appVersionRequired;
  std::string appVersionRecommended;
};

}  // namespace xV1_3

// M_SERVICE_ID_REQ (2): which service does each of these logins belong to?
class eMsgServiceIdReq final : public eMsg {
 public:
  eMsgServiceIdReq() : eMsg(M_SERVICE_ID_REQ) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_SERVICE_ID_REQ"; }
  // A request id other than -1 and at least one login.
  bool IsValid() const override;
  // ", requestId/%1%, emailLogins/(%2%)"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  // The list is field 1.
  void PrepareWrite() override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int32_t requestId = -1;
  xDer::eASNArrayString emailLogins;
};

// M_SERVICE_ID_REQ_ACK (3): one result per login of the request.
class eMsgServiceIdAck final : public eMsg {
 public:
  eMsgServiceIdAck() : eMsg(M_SERVICE_ID_REQ_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_SERVICE_ID_REQ_ACK"; }
  // A request id other than -1 and every result valid (none is valid).
  bool IsValid() const override;
  // ", requestId/%1%, clientServiceIds/%2%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void PrepareWrite() override;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int32_t requestId = -1;
  xBase::eClientServiceIdResolveResults clientServiceIds;
};

// The registry entries of the name-server messages.
using eMsgTypeEntry = xDer::eMsgEntry<eMsgType>;

// A new message of the type with one reference owned by the caller, or null
// for a type without a registry entry. Type 1 is the current answer form.
xDer::eMsg* MsgCreate(int32_t type);

}  // namespace xTransportClientNS
