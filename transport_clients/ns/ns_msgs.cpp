// The name-server messages: fields, validity, log texts and the registry.
#include "ns/internal/ns_msgs.h"

#include <new>

#include "ns/ns_fields.h"
#include "zvk_base/format.h"

// Defines the name tables of the protocol's enumerations and the bodies of its messages. A message
// written out goes through WriteFields, one element per field in number order; one read in goes
// through MsgCreate and then ReadField once per element, in whatever order they come. Neither
// direction checks meaning: IsValid is a separate step, which also catches fields that never
// arrived, since they keep their invalid defaults. The two answer forms share type 1 but not their
// numbers: -1 is SERVICE_UNAVAILABLE in the current form and UPDATE_REQUIRED in the "1.3" form.
ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientNS, eInfoReqAckResult, ZVK_LIST_NS_INFO_REQ_ACK_RESULT)
ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientNS::xV1_3, eInfoReqAckResult,
                         ZVK_LIST_NS_V1_3_INFO_REQ_ACK_RESULT)
ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientNS::xV1_3, eInfoReqAckServiceState,
                         ZVK_LIST_NS_V1_3_INFO_REQ_ACK_SERVICE_STATE)

namespace xTransportClientNS {

namespace {

// Constructing these objects at start-up is what makes the types known to MsgCreate, so a new
// message type needs an entry here. They stand in the same file as MsgCreate, so a program that
// links one has the other.
eMsgTypeEntry s_entry_info_req(M_INFO_REQ, &eMsgInfoReq::Create);
// Only the current form is entered for type 1; the "1.3" form has the same id and has to be
// constructed directly.
eMsgTypeEntry s_entry_info_req_ack(M_INFO_REQ_ACK, &eMsgInfoReqAck::Create);
eMsgTypeEntry s_entry_service_id_req(M_SERVICE_ID_REQ, &eMsgServiceIdReq::Create);
eMsgTypeEntry s_entry_service_id_ack(M_SERVICE_ID_REQ_ACK, &eMsgServiceIdAck::Create);

}  // namespace

xDer::eMsg* MsgCreate(int32_t type) {
  // Must come before the cast: -1 would otherwise be looked up as 4294967295.
  if (type < 0) return nullptr;
  return eMsgTypeEntry::Create(static_cast<uint32_t>(type));
}

// ---- M_INFO_REQ ----------------------------------------------------------------

xDer::eMsg* eMsgInfoReq::Create() { return new (std::nothrow) eMsgInfoReq; }

bool eMsgInfoReq::IsValid() const {
  // An appType that was never received still holds the invalid default and fails here, as does a
  // received number without a name.
  return !serviceName.empty() && xBase::IsValidEnum(appType) && !appVersion.empty();
}

void eMsgInfoReq::GetLogText(std::string& text) const {
  // The base part goes in first because the fields below are appended to it.
  eMsg::GetLogText(text);
  text += (format(", serviceName/%1%, appType/%2%, appVersion/%3%") % serviceName % appType %
           appVersion)
              .str();
}

void eMsgInfoReq::WriteFields(IO::eStream& stream) {
  WriteString(stream, 0, serviceName);
  WriteEnum(stream, 1, appType);
  WriteString(stream, 2, appVersion);
}

int eMsgInfoReq::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                           uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return ReadString(serviceName, data, available, consumed);
    // ReadEnum accepts any 32-bit number, so an unnamed kind decodes and is refused only by
    // IsValid.
    case 1: return ReadEnum(appType, data, available, consumed);
    case 2: return ReadString(appVersion, data, available, consumed);
  }
  return xDer::kError;
}

// ---- M_INFO_REQ_ACK ------------------------------------------------------------

xDer::eMsg* eMsgInfoReqAck::Create() { return new (std::nothrow) eMsgInfoReqAck; }

bool eMsgInfoReqAck::IsValid() const {
  if (!xBase::IsValidEnum(result)) return false;
  // A refusal carries no texts: SERVICE_BLOCKED (-3) is valid with all three empty, while SUCCESS
  // (0) and UPDATE_REQUIRED (1) need them. A new result's sign therefore decides whether it must
  // bring an address and versions.
  if (static_cast<int>(result) < 0) return true;
  return !locatorAddress.empty() && !appVersionRequired.empty() && !appVersionRecommended.empty();
}

void eMsgInfoReqAck::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", result/%1%, locatorAddress/%2%, appVersionRequired/%3%, "
                  "appVersionRecommended/%4%") %
           result % locatorAddress % appVersionRequired % appVersionRecommended)
              .str();
}

void eMsgInfoReqAck::WriteFields(IO::eStream& stream) {
  WriteEnum(stream, 0, result);
  // Number 1 is skipped so that the texts keep the numbers 2 to 4 they have in the "1.3" form. All
  // fields are written whatever the result, even when the texts are empty.
  WriteString(stream, 2, locatorAddress);
  WriteString(stream, 3, appVersionRequired);
  WriteString(stream, 4, appVersionRecommended);
}

int eMsgInfoReqAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                              uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return ReadEnum(result, data, available, consumed);
    case 2: return ReadString(locatorAddress, data, available, consumed);
    case 3: return ReadString(appVersionRequired, data, available, consumed);
    case 4: return ReadString(appVersionRecommended, data, available, consumed);
  }
  // Field 1 ends here too, so an answer in the "1.3" form does not decode as the current one.
  return xDer::kError;
}

// ---- M_INFO_REQ_ACK, "1.3" form ------------------------------------------------

namespace xV1_3 {

bool eMsgInfoReqAck::IsValid() const {
  if (!xBase::IsValidEnum(result) || !xBase::IsValidEnum(serviceState)) return false;
  // Compared by name and not by sign as in the current form: UPDATE_REQUIRED is -1 here, yet it
  // still needs the address and both versions.
  if (result == eInfoReqAckResult::SERVICE_UNAVAILABLE) return true;
  return !locatorAddress.empty() && !appVersionRequired.empty() && !appVersionRecommended.empty();
}

void eMsgInfoReqAck::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", result/%1%, serviceState/%2%, locatorAddress/%3%, appVersionRequired/%4%, "
                  "appVersionRecommended/%5%") %
           result % serviceState % locatorAddress % appVersionRequired % appVersionRecommended)
              .str();
}

void eMsgInfoReqAck::WriteFields(IO::eStream& stream) {
  WriteEnum(stream, 0, result);
  WriteEnum(stream, 1, serviceState);
  WriteString(stream, 2, locatorAddress);
  WriteString(stream, 3, appVersionRequired);
  WriteString(stream, 4, appVersionRecommended);
}

int eMsgInfoReqAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                              uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return ReadEnum(result, data, available, consumed);
    // An answer without this field leaves serviceState at its invalid default, which IsValid then
    // refuses.
    case 1: return ReadEnum(serviceState, data, available, consumed);
    case 2: return ReadString(locatorAddress, data, available, consumed);
    case 3: return ReadString(appVersionRequired, data, available, consumed);
    case 4: return ReadString(appVersionRecommended, data, available, consumed);
  }
  return xDer::kError;
}

}  // namespace xV1_3

// ---- M_SERVICE_ID_REQ ----------------------------------------------------------

xDer::eMsg* eMsgServiceIdReq::Create() { return new (std::nothrow) eMsgServiceIdReq; }

// -1 is the default of requestId, so a request whose field 0 never arrived is refused as well.
bool eMsgServiceIdReq::IsValid() const { return requestId != -1 && emailLogins.GetSize() > 0; }

void eMsgServiceIdReq::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", requestId/%1%, emailLogins/(%2%)") % requestId % emailLogins.ToString()).str();
}

// The list writes its own tag, unlike the plain fields, which are given their number at each call.
void eMsgServiceIdReq::PrepareWrite() { emailLogins.SetClassId(1); }

void eMsgServiceIdReq::WriteFields(IO::eStream& stream) {
  WriteInt32(stream, 0, requestId);
  emailLogins.SetClassId(1);
  emailLogins.Write(stream);
}

int eMsgServiceIdReq::ReadField(const xDer::eValue& header, const uint8_t* data,
                                uint32_t available, uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0: return ReadInt32(requestId, data, available, consumed);
    // The number is set again before reading, so that decoding does not rely on PrepareWrite
    // having run. The list also takes the total, which the plain fields do not need.
    case 1: emailLogins.SetClassId(1); return emailLogins.Read(data, available, consumed, total);
  }
  return xDer::kError;
}

// ---- M_SERVICE_ID_REQ_ACK ------------------------------------------------------

xDer::eMsg* eMsgServiceIdAck::Create() { return new (std::nothrow) eMsgServiceIdAck; }

// The number of results is not compared with the number of logins asked for; that needs the
// request, which this message does not hold.
bool eMsgServiceIdAck::IsValid() const { return requestId != -1 && clientServiceIds.IsValid(); }

void eMsgServiceIdAck::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", requestId/%1%, clientServiceIds/%2%") % requestId %
           clientServiceIds.ToString())
              .str();
}

void eMsgServiceIdAck::PrepareWrite() { clientServiceIds.SetClassId(1); }

void eMsgServiceIdAck::WriteFields(IO::eStream& stream) {
  WriteInt32(stream, 0, requestId);
  // Same number as in PrepareWrite and ReadField; the three must agree, or the list would be
  // written under one field and looked for under another.
  clientServiceIds.SetClassId(1);
  clientServiceIds.Write(stream);
}

int eMsgServiceIdAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                                uint32_t available, uint32_t& consumed, uint32_t total) {
  switch (header.GetTag()) {
    case 0: return ReadInt32(requestId, data, available, consumed);
    case 1:
      clientServiceIds.SetClassId(1);
      return clientServiceIds.Read(data, available, consumed, total);
  }
  return xDer::kError;
}

}  // namespace xTransportClientNS
