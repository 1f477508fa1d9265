// The data-gateway messages: fields, validity, log texts and the registry.
#include "dg/dg_msgs.h"

#include <new>
#include <utility>

#include "zvk_advanced/der.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "dg/internal/dg_settings.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_msg_registry.h"

// Turns the data-gateway messages into tagged DER fields and back, checks their values and creates
// them by type number. The base message handles sessionId as tag 0 and passes the other tags to
// the WriteMore and ReadMore of the concrete class, so the two must agree on tag numbers and value
// kinds. Static registry entries tie each type to a Create function; MsgCreate looks them up both
// for the encoder, when a frame arrives, and for the New... builders, when one is to be sent. A
// builder returns a message whose reference the caller must pass on or adopt, or null.
ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientDG, eResourceUploadStartResult,
                         ZVK_LIST_DG_UPLOAD_START_RESULT);
ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientDG, eResourceDownloadStartResult,
                         ZVK_LIST_DG_DOWNLOAD_START_RESULT);
ZVK_PROTOCOL_ENUM_DEFINE(xTransportClientDG, eResourcePutAckResult, ZVK_LIST_DG_PUT_ACK_RESULT);

namespace xTransportClientDG {

namespace {

// A counter travels as a signed 64-bit integer, so the full unsigned 32-bit range stays positive:
// 4294967295 is written as that number and not as -1.
void WriteCounter(IO::eStream& stream, uint32_t value, uint32_t tag) {
  xDer::eInt64(static_cast<int64_t>(uint64_t{value}), tag).Encode(stream);
}

int ReadCounter(uint32_t& target, const uint8_t* data, uint32_t available, uint32_t& consumed) {
  xDer::eInt64 value;
  const int result = value.Decode(data, available, consumed);
  // The target changes only when decoding is done, so a partial or failed read leaves the old
  // value. Only the low 32 bits are kept: what WriteCounter wrote comes back unchanged, and -1 on
  // the wire reads as 4294967295.
  if (result == xDer::kDone) target = static_cast<uint32_t>(static_cast<uint64_t>(value.value));
  return result;
}

// Does not test the number against the enum's list. An unknown value decodes without error and is
// refused later by IsValid of the message.
template <class E>
int ReadEnum(E& target, const uint8_t* data, uint32_t available, uint32_t& consumed) {
  xDer::eInt32 value;
  const int result = value.Decode(data, available, consumed);
  if (result == xDer::kDone) target = static_cast<E>(value.value);
  return result;
}

template <class E>
void WriteEnum(IO::eStream& stream, E value, uint32_t tag) {
  xDer::eInt32(static_cast<int32_t>(value), tag).Encode(stream);
}

// Adds one field in the form ", size/1024". The leading comma means some text must already be
// there.
void Append(std::string& text, const char* name, const std::string& value) {
  text += ", ";
  text += name;
  text += '/';
  text += value;
}

using eEntryOf = xDer::eMsgEntry<eMsgType>;
// These objects work by being constructed: each registers its type and Create function during
// static initialization, and no other code names them. Without its entry a type cannot be created,
// for sending or for receiving. The class must match the type, as builders and DispatchMessage
// cast on the strength of it.
eEntryOf s_upload_start(M_RESOURCE_UPLOAD_START, &eMsgResourceUploadStart::Create);
eEntryOf s_upload_start_ack(M_RESOURCE_UPLOAD_START_ACK, &eMsgResourceUploadStartAck::Create);
eEntryOf s_download_start(M_RESOURCE_DOWNLOAD_START, &eMsgResourceDownloadStart::Create);
eEntryOf s_download_start_ack(M_RESOURCE_DOWNLOAD_START_ACK,
                              &eMsgResourceDownloadStartAck::Create);
eEntryOf s_put(M_RESOURCE_PUT, &eMsgResourcePut::Create);
eEntryOf s_put_ack(M_RESOURCE_PUT_ACK, &eMsgResourcePutAck::Create);
eEntryOf s_put_complete(M_RESOURCE_PUT_COMPLETE, &eMsgResourcePutComplete::Create);
eEntryOf s_put_complete_ack(M_RESOURCE_PUT_COMPLETE_ACK, &eMsgResourcePutCompleteAck::Create);

}  // namespace

// ---- base

void eMsg::GetLogText(std::string& text) const {
  // The base text goes first, since the appended fields begin with a comma. An upload start for
  // session 7 then ends in ", sessionId/7, size/1024".
  xDer::eMsg::GetLogText(text);
  Append(text, "sessionId", std::to_string(sessionId));
  AppendFields(text);
}

void eMsg::WriteFields(IO::eStream& stream) {
  xDer::eInt32(sessionId, 0).Encode(stream);
  WriteMore(stream);
}

// Chooses by tag and not by position, and ignores the last argument. Tag 0 is taken here, so
// ReadMore never sees it and concrete messages number their own fields from 1.
int eMsg::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                    uint32_t& consumed, uint32_t) {
  if (header.GetTag() == 0) return xDer::DecodeInto<xDer::eInt32>(sessionId, data, available, consumed);
  return ReadMore(header.GetTag(), data, available, consumed);
}

// Returns the message in plain form even when a cipher is set: the cipher is taken off for the
// write and put back after it. A return added between the two SetCipher calls would leave the
// message without its cipher.
std::string eMsg::Encode() {
  xCrypt::eECIES* cipher = GetCipher();
  SetCipher(nullptr);
  std::string bytes = WriteToString();
  SetCipher(cipher);
  return bytes;
}

// ---- upload start

xDer::eMsg* eMsgResourceUploadStart::Create() { return new (std::nothrow) eMsgResourceUploadStart; }
void eMsgResourceUploadStart::WriteMore(IO::eStream& stream) { WriteCounter(stream, size, 1); }
int eMsgResourceUploadStart::ReadMore(uint32_t tag, const uint8_t* data, uint32_t available,
                                      uint32_t& consumed) {
  // An unknown tag is an error and is not skipped, here and in the other ReadMore methods. A field
  // added at one end therefore breaks decoding at an end that does not know it.
  return tag == 1 ? ReadCounter(size, data, available, consumed) : xDer::kError;
}
void eMsgResourceUploadStart::AppendFields(std::string& text) const {
  Append(text, "size", std::to_string(size));
}

xDer::eMsg* eMsgResourceUploadStartAck::Create() {
  return new (std::nothrow) eMsgResourceUploadStartAck;
}
// Refuses a result number that ReadEnum let through, and the session id -1. The size is not
// judged.
bool eMsgResourceUploadStartAck::IsValid() const {
  return xBase::IsValidEnum(result) && sessionId != -1;
}
void eMsgResourceUploadStartAck::WriteMore(IO::eStream& stream) {
  WriteCounter(stream, size, 1);
  WriteEnum(stream, result, 2);
}
int eMsgResourceUploadStartAck::ReadMore(uint32_t tag, const uint8_t* data, uint32_t available,
                                         uint32_t& consumed) {
  if (tag == 1) return ReadCounter(size, data, available, consumed);
  if (tag == 2) return ReadEnum(result, data, available, consumed);
  return xDer::kError;
}
void eMsgResourceUploadStartAck::AppendFields(std::string& text) const {
  Append(text, "size", std::to_string(size));
  Append(text, "result", xBase::EnumName(result));
}

// ---- download start

xDer::eMsg* eMsgResourceDownloadStart::Create() {
  return new (std::nothrow) eMsgResourceDownloadStart;
}
void eMsgResourceDownloadStart::WriteMore(IO::eStream& stream) {
  WriteCounter(stream, processedSize, 1);
}
int eMsgResourceDownloadStart::ReadMore(uint32_t tag, const uint8_t* data, uint32_t available,
                                        uint32_t& consumed) {
  return tag == 1 ? ReadCounter(processedSize, data, available, consumed) : xDer::kError;
}
void eMsgResourceDownloadStart::AppendFields(std::string& text) const {
  Append(text, "processedSize", std::to_string(processedSize));
}

xDer::eMsg* eMsgResourceDownloadStartAck::Create() {
  return new (std::nothrow) eMsgResourceDownloadStartAck;
}
bool eMsgResourceDownloadStartAck::IsValid() const {
  return xBase::IsValidEnum(result) && sessionId != -1;
}
// The layout equals that of the upload start's answer, but tag 2 holds a different enum, so the
// two results are not interchangeable.
void eMsgResourceDownloadStartAck::WriteMore(IO::eStream& stream) {
  WriteCounter(stream, size, 1);
  WriteEnum(stream, result, 2);
}
int eMsgResourceDownloadStartAck::ReadMore(uint32_t tag, const uint8_t* data, uint32_t available,
                                           uint32_t& consumed) {
  if (tag == 1) return ReadCounter(size, data, available, consumed);
  if (tag == 2) return ReadEnum(result, data, available, consumed);
  return xDer::kError;
}
void eMsgResourceDownloadStartAck::AppendFields(std::string& text) const {
  Append(text, "size", std::to_string(size));
  Append(text, "result", xBase::EnumName(result));
}

// ---- chunks

xDer::eMsg* eMsgResourcePut::Create() { return new (std::nothrow) eMsgResourcePut; }
// A chunk must carry bytes. NewResourcePut does not enforce this: an empty payload with length 0
// passes its length check and gives a message that fails here.
bool eMsgResourcePut::IsValid() const {
  return sessionId != -1 && sequenceNumber != kNoSequence && !payload.empty();
}
void eMsgResourcePut::WriteMore(IO::eStream& stream) {
  WriteCounter(stream, sequenceNumber, 1);
  xDer::eString(payload, 2).Encode(stream);
}
int eMsgResourcePut::ReadMore(uint32_t tag, const uint8_t* data, uint32_t available,
                              uint32_t& consumed) {
  if (tag == 1) return ReadCounter(sequenceNumber, data, available, consumed);
  if (tag == 2) {
    xDer::eString value;
    const int result = value.Decode(data, available, consumed);
    // Swapping moves the decoded bytes in without copying them; the old payload goes away with the
    // local value. Unless decoding is done, the payload stays as it was.
    if (result == xDer::kDone) payload.swap(value.value);
    return result;
  }
  return xDer::kError;
}
// Logs the size of the payload and never its bytes.
void eMsgResourcePut::AppendFields(std::string& text) const {
  Append(text, "sequenceNumber", std::to_string(sequenceNumber));
  Append(text, "payloadSize", std::to_string(payload.size()));
}

xDer::eMsg* eMsgResourcePutAck::Create() { return new (std::nothrow) eMsgResourcePutAck; }
// The acknowledgement names the chunk it answers, so it needs a real sequence number as well as a
// known result and a session id.
bool eMsgResourcePutAck::IsValid() const {
  return xBase::IsValidEnum(result) && sessionId != -1 && sequenceNumber != kNoSequence;
}
void eMsgResourcePutAck::WriteMore(IO::eStream& stream) {
  WriteCounter(stream, sequenceNumber, 1);
  WriteEnum(stream, result, 2);
}
int eMsgResourcePutAck::ReadMore(uint32_t tag, const uint8_t* data, uint32_t available,
                                 uint32_t& consumed) {
  if (tag == 1) return ReadCounter(sequenceNumber, data, available, consumed);
  if (tag == 2) return ReadEnum(result, data, available, consumed);
  return xDer::kError;
}
void eMsgResourcePutAck::AppendFields(std::string& text) const {
  Append(text, "sequenceNumber", std::to_string(sequenceNumber));
  Append(text, "result", xBase::EnumName(result));
}

xDer::eMsg* eMsgResourcePutComplete::Create() { return new (std::nothrow) eMsgResourcePutComplete; }
xDer::eMsg* eMsgResourcePutCompleteAck::Create() {
  return new (std::nothrow) eMsgResourcePutCompleteAck;
}

// ---- registry and framing

xDer::eMsg* MsgCreate(int32_t type) {
  // The registry is keyed by unsigned numbers. Without this test -1 would be looked up as type
  // 4294967295.
  if (type < 0) return nullptr;
  return eEntryOf::Create(static_cast<uint32_t>(type));
}

xDer::eMsg* eMsgEncoder::CreateProtocolMsg(uint32_t type) {
  // The mirror of the test in MsgCreate: a number such as 0x80000000 does not fit the signed type,
  // so it is refused before the cast.
  if (type > 0x7FFFFFFFu) return nullptr;
  return MsgCreate(static_cast<int32_t>(type));
}

int eMsgEncoder::GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) {
  const int result = xDer::eMsgEncoder::GetFrameSize(data, available, total);
  const int cap = g_transportFrameSizeMax;
  // Applies the configured cap on top of the base class's answer, once the total is known. With a
  // cap of 1000, a frame of 1000 bytes passes and one of 1001 gives -1. A cap of 0 or less means
  // no limit, and testing that first keeps a negative setting from turning into a huge unsigned
  // number.
  if (result == 1 && cap > 0 && total > static_cast<uint32_t>(cap)) return -1;
  return result;
}

xDer::eMsg* NewResourcePut(const char* sender, int32_t sessionId, uint32_t sequenceNumber,
                           const std::string& payload, uint32_t length) {
  // The refusal has to be explicit, because std::string::assign shortens a count that runs past
  // the end: length 11 on a 10-byte payload would quietly send 10 bytes.
  if (length > payload.size()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("DG / %1% / chunk length %2% exceeds its buffer of %3% bytes") %
                           sender % length % payload.size());
    return nullptr;
  }
  // The cast is unchecked and relies on the registry entry for this type creating this class.
  auto* msg = static_cast<eMsgResourcePut*>(MsgCreate(M_RESOURCE_PUT));
  if (msg == nullptr) return nullptr;
  msg->sessionId = sessionId;
  msg->sequenceNumber = sequenceNumber;
  // Length 0 stands for the whole payload. Of 10 bytes, length 4 copies the first 4 and length 0
  // copies all 10. The message has its own copy, so the caller may reuse its buffer at once.
  msg->payload.assign(payload, 0, length == 0 ? payload.size() : length);
  return msg;
}

// Takes the whole string without copying it, so there is no length to check and nothing to log.
xDer::eMsg* NewResourcePut(int32_t sessionId, uint32_t sequenceNumber, std::string&& payload) {
  auto* msg = static_cast<eMsgResourcePut*>(MsgCreate(M_RESOURCE_PUT));
  if (msg == nullptr) return nullptr;
  msg->sessionId = sessionId;
  msg->sequenceNumber = sequenceNumber;
  // The move comes after the null test, so when no message could be created the caller's string
  // still holds its bytes.
  msg->payload = std::move(payload);
  return msg;
}

xDer::eMsg* NewResourcePutAck(int32_t sessionId, uint32_t sequenceNumber,
                              eResourcePutAckResult result) {
  auto* msg = static_cast<eMsgResourcePutAck*>(MsgCreate(M_RESOURCE_PUT_ACK));
  if (msg == nullptr) return nullptr;
  msg->sessionId = sessionId;
  msg->sequenceNumber = sequenceNumber;
  // Stored as given; a value outside the enum's list shows only when IsValid is asked.
  msg->result = result;
  return msg;
}

xDer::eMsg* NewResourcePutComplete(int32_t sessionId) {
  auto* msg = static_cast<eMsgResourcePutComplete*>(MsgCreate(M_RESOURCE_PUT_COMPLETE));
  if (msg == nullptr) return nullptr;
  msg->sessionId = sessionId;
  return msg;
}

// Null when the message could not be created, which SendResourcePutCompleteAck turns into false.
xDer::eMsg* NewResourcePutCompleteAck(int32_t sessionId) {
  auto* msg = static_cast<eMsgResourcePutCompleteAck*>(MsgCreate(M_RESOURCE_PUT_COMPLETE_ACK));
  if (msg == nullptr) return nullptr;
  msg->sessionId = sessionId;
  return msg;
}

}  // namespace xTransportClientDG
