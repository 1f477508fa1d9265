// Messages of the locator protocol (version 2): the type ids, the address
// answer's result, the four message classes and the message registry.
//
// The wire form is that of the name-server messages (ns_msgs.h): one
// APPLICATION-class element per message, CONTEXT primitive fields tagged by
// field number, written in number order, read in any order, an undefined
// field number failing the message. A boolean is one octet, FF or 00 written;
// any non-zero octet reads as true.
//
//   xDer::eMsg* msg = xTransportClientLocator::MsgCreate(xTransportClientLocator::M_SW_ADDRESS_REQ);
//   static_cast<xTransportClientLocator::eMsgSWAddressReq*>(msg)->serviceName = "demo";
//   ...
//   msg->Release();
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der_record.h"
#include "base/enum_name_map.h"
#include "base/protocol_enums.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_registry.h"

namespace xTransportClientLocator {

// The protocol version, exchanged when a connection comes up.
inline constexpr int32_t kProtocolVersion = 2;

enum eMsgType : int32_t {
  M_VERSION_CHECK = 0,
  M_VERSION_CHECK_ACK = 1,
  M_SW_ADDRESS_REQ = 2,
  M_SW_ADDRESS_ACK = 3,
};

// The name of -1 is spelled as the service spells it.
#define ZVK_LIST_LOCATOR_SW_ADDRESS_ACK_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_OBSOLETE, -5)                                \
  ITEM(SERVICE_BLOCKED, -4)                                 \
  ITEM(SERVICE_NAME_INVALID, -3)                            \
  ITEM(NO_SW_AVAILABLE, -2)                                 \
  ITEM(COMMUTATOR_UNVAILABLE, -1)                           \
  ITEM(SUCCESS, 0)

ZVK_PROTOCOL_ENUM_DECLARE(eSWAddressAckResult, ZVK_LIST_LOCATOR_SW_ADDRESS_ACK_RESULT);

}  // namespace xTransportClientLocator

ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientLocator, eSWAddressAckResult);

namespace xTransportClientLocator {

// Base of every locator message.
class eMsg : public xDer::eMsg {
 public:
  explicit eMsg(int32_t type) : xDer::eMsg(type) {}
};

// M_VERSION_CHECK (0): may this application version use the service?
class eMsgVersionCheck final : public eMsg {
 public:
  eMsgVersionCheck() : eMsg(M_VERSION_CHECK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_VERSION_CHECK"; }
  // A named application kind and a version.
  bool IsValid() const override;
  // ", appType/%1%, appVersion/%2%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  xBase::eAppType appType = xBase::InvalidEnum<xBase::eAppType>();
  std::string appVersion;
};

// M_VERSION_CHECK_ACK (1): the verdict and the versions the service wants.
class eMsgVersionCheckAck final : public eMsg {
 public:
  eMsgVersionCheckAck() : eMsg(M_VERSION_CHECK_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_VERSION_CHECK_ACK"; }
  // Both version texts are set, whatever the verdict.
  bool IsValid() const override;
  // ", isAllowed/%1%, appVersionRequired/%2%, appVersionRecommended/%3%" (1 or 0)
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  bool isAllowed = false;
  std::string appVersionRequired;
  std::string appVersionRecommended;
};

// M_SW_ADDRESS_REQ (2): where is the main service of this service?
class eMsgSWAddressReq final : public eMsg {
 public:
  eMsgSWAddressReq() : eMsg(M_SW_ADDRESS_REQ) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_SW_ADDRESS_REQ"; }
  bool IsValid() const override { return !serviceName.empty(); }
  // ", serviceName/%1%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  std::string serviceName;
};

// M_SW_ADDRESS_ACK (3): the main service's endpoint and slot.
class eMsgSWAddressAck final : public eMsg {
 public:
  eMsgSWAddressAck() : eMsg(M_SW_ADDRESS_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_SW_ADDRESS_ACK"; }
  // A named result; SUCCESS carries an address and a slot other than -1.
  bool IsValid() const override;
  // ", result/%1%, swIpAddress/%2%, swSlotId/%3%"
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  eSWAddressAckResult result = xBase::InvalidEnum<eSWAddressAckResult>();
  std::string swIpAddress;
  int32_t swSlotId = -1;
};

using eMsgTypeEntry = xDer::eMsgEntry<eMsgType>;

// A new message of the type with one reference owned by the caller, or null
// for a type without a registry entry.
xDer::eMsg* MsgCreate(int32_t type);

}  // namespace xTransportClientLocator
