// The locator messages: fields, validity, log texts and the registry.
#include "locator/internal/locator_msgs.h"

#include <new>

#include "ns/ns_fields.h"
#include "zvk_base/format.h"

ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientLocator, eSWAddressAckResult,
                         ZVK_LIST_LOCATOR_SW_ADDRESS_ACK_RESULT)

namespace xTransportClientLocator {

using xTransportClientNS::ReadBool;
using xTransportClientNS::ReadEnum;
using xTransportClientNS::ReadInt32;
using xTransportClientNS::ReadString;
using xTransportClientNS::WriteBool;
using xTransportClientNS::WriteEnum;
using xTransportClientNS::WriteInt32;
using xTransportClientNS::WriteString;

namespace {

eMsgTypeEntry s_entry_version_check(M_VERSION_CHECK, &eMsgVersionCheck::Create);
eMsgTypeEntry s_entry_version_check_ack(M_VERSION_CHECK_ACK, &eMsgVersionCheckAck::Create);
eMsgTypeEntry s_entry_sw_address_req(M_SW_ADDRESS_REQ, &eMsgSWAddressReq::Create);
eMsgTypeEntry s_entry_sw_address_ack(M_SW_ADDRESS_ACK, &eMsgSWAddressAck::Create);

}  // namespace

xDer::eMsg* MsgCreate(int32_t type) {
  if (type < 0) return nullptr;
  return eMsgTypeEntry::Create(static_cast<uint32_t>(type));
}

xDer::eMsg* eMsgVersionCheck::Create() { return new (std::nothrow) eMsgVersionCheck; }

bool eMsgVersionCheck::IsValid() const {
  return xBase::IsValidEnum(appType) && !appVersion.empty();
}

void eMsgVersionCheck::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", appType/%1%, appVersion/%2%") % appType % appVersion).str();
}

void eMsgVersionCheck::WriteFields(IO::eStream& stream) {
  WriteEnum(stream, 0, appType);
  WriteString(stream, 1, appVersion);
}

int eMsgVersionCheck::ReadField(const xDer::eValue& header, const uint8_t* data,
                                uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return ReadEnum(appType, data, available, consumed);
    case 1: return ReadString(appVersion, data, available, consumed);
  }
  return xDer::kError;
}

xDer::eMsg* eMsgVersionCheckAck::Create() { return new (std::nothrow) eMsgVersionCheckAck; }

bool eMsgVersionCheckAck::IsValid() const {
  return !appVersionRequired.empty() && !appVersionRecommended.empty();
}

void eMsgVersionCheckAck::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", isAllowed/%1%, appVersionRequired/%2%, appVersionRecommended/%3%") %
           (isAllowed ? 1 : 0) % appVersionRequired % appVersionRecommended)
              .str();
}

void eMsgVersionCheckAck::WriteFields(IO::eStream& stream) {
  WriteBool(stream, 0, isAllowed);
  WriteString(stream, 1, appVersionRequired);
  WriteString(stream, 2, appVersionRecommended);
}

int eMsgVersionCheckAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                                   uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return ReadBool(isAllowed, data, available, consumed);
    case 1: return ReadString(appVersionRequired, data, available, consumed);
    case 2: return ReadString(appVersionRecommended, data, available, consumed);
  }
  return xDer::kError;
}

xDer::eMsg* eMsgSWAddressReq::Create() { return new (std::nothrow) eMsgSWAddressReq; }

void eMsgSWAddressReq::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", serviceName/%1%") % serviceName).str();
}

void eMsgSWAddressReq::WriteFields(IO::eStream& stream) { WriteString(stream, 0, serviceName); }

int eMsgSWAddressReq::ReadField(const xDer::eValue& header, const uint8_t* data,
                                uint32_t available, uint32_t& consumed, uint32_t) {
  if (header.GetTag() == 0) return ReadString(serviceName, data, available, consumed);
  return xDer::kError;
}

xDer::eMsg* eMsgSWAddressAck::Create() { return new (std::nothrow) eMsgSWAddressAck; }

bool eMsgSWAddressAck::IsValid() const {
  if (!xBase::IsValidEnum(result)) return false;
  if (result != eSWAddressAckResult::SUCCESS) return true;
  return !swIpAddress.empty() && swSlotId != -1;
}

void eMsgSWAddressAck::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", result/%1%, swIpAddress/%2%, swSlotId/%3%") % result % swIpAddress %
           swSlotId)
              .str();
}

void eMsgSWAddressAck::WriteFields(IO::eStream& stream) {
  WriteEnum(stream, 0, result);
  WriteString(stream, 1, swIpAddress);
  WriteInt32(stream, 2, swSlotId);
}

int eMsgSWAddressAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                                uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return ReadEnum(result, data, available, consumed);
    case 1: return ReadString(swIpAddress, data, available, consumed);
    case 2: return ReadInt32(swSlotId, data, available, consumed);
  }
  return xDer::kError;
}

}  // namespace xTransportClientLocator
