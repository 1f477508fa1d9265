// Messages of the data-gateway protocol (version 2): the chunked transfer
// of one resource's payload between a client and a data gateway.
//
// Each message is one APPLICATION-class DER element whose tag is its type;
// its fields are CONTEXT-class primitives tagged [0], [1], [2], written in
// that order, read in any order; a missing field keeps its default and an
// unknown field number fails the decode. The counters (size, processedSize,
// sequenceNumber) are unsigned 32-bit values carried as eInt64 with the
// upper half zero; reading keeps the low 32 bits.
//
//   xDer::eMsg* msg = xTransportClientDG::MsgCreate(xTransportClientDG::M_RESOURCE_PUT);
//   auto* put = static_cast<xTransportClientDG::eMsgResourcePut*>(msg);
//   put->sessionId = 5; put->sequenceNumber = 1; put->payload = chunk;
//   session->Send(msg);
//   msg->Release();
//
// Types 200 and up travel only inside the crypto channel (the session
// enforces that); the start messages and their answers may go in the clear.
#pragma once

#include <cstdint>
#include <string>

#include "base/enum_name_map.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_version_checker.h"

#define ZVK_LIST_DG_UPLOAD_START_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -3)              \
  ITEM(CONNECTION_BROKEN, -2)                        \
  ITEM(SESSION_NOT_FOUND, -1)                        \
  ITEM(SUCCESS, 0)
#define ZVK_LIST_DG_DOWNLOAD_START_RESULT(ITEM, ALIAS) ZVK_LIST_DG_UPLOAD_START_RESULT(ITEM, ALIAS)
#define ZVK_LIST_DG_PUT_ACK_RESULT(ITEM, ALIAS) \
  ITEM(SERVICE_TEMPORARY_NOT_VALID, -2)        \
  ITEM(CONNECTION_BROKEN, -1)                  \
  ITEM(SUCCESS, 0)

namespace xTransportClientDG {

ZVK_PROTOCOL_ENUM_DECLARE(eResourceUploadStartResult, ZVK_LIST_DG_UPLOAD_START_RESULT);
ZVK_PROTOCOL_ENUM_DECLARE(eResourceDownloadStartResult, ZVK_LIST_DG_DOWNLOAD_START_RESULT);
ZVK_PROTOCOL_ENUM_DECLARE(eResourcePutAckResult, ZVK_LIST_DG_PUT_ACK_RESULT);

}  // namespace xTransportClientDG

ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientDG, eResourceUploadStartResult);
ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientDG, eResourceDownloadStartResult);
ZVK_PROTOCOL_ENUM_FORMAT(xTransportClientDG, eResourcePutAckResult);

namespace xTransportClientDG {

enum eMsgType : int32_t {
  M_RESOURCE_UPLOAD_START = 0,
  M_RESOURCE_UPLOAD_START_ACK = 1,
  M_RESOURCE_DOWNLOAD_START = 100,
  M_RESOURCE_DOWNLOAD_START_ACK = 101,
  M_RESOURCE_PUT = 200,
  M_RESOURCE_PUT_ACK = 201,
  M_RESOURCE_PUT_COMPLETE = 202,
  M_RESOURCE_PUT_COMPLETE_ACK = 203,
};

// The protocol version both ends announce.
inline constexpr int32_t kProtocolVersion = 2;
// The first type that travels only inside the crypto channel.
inline constexpr int32_t kCryptedTypeFirst = 200;
// The "not set" value of a sequence number.
inline constexpr uint32_t kNoSequence = 0xFFFFFFFFu;

// Base of the eight messages: every one carries the gateway session id in
// field [0].
class eMsg : public xDer::eMsg {
 public:
  explicit eMsg(int32_t type) : xDer::eMsg(type) {}

  // "type/%1%" with the wire name, then ", sessionId/%1%" and the fields of
  // the message (AppendFields).
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;
  bool IsValid() const override { return sessionId != -1; }

  // The message's bytes without channel encryption.
  std::string Encode();

  int32_t sessionId = -1;

 protected:
  // Fields [1] and [2] of the message: written after [0], read by number
  // (kError for a number the message lacks), and their log text.
  virtual void WriteMore(IO::eStream&) {}
  virtual int ReadMore(uint32_t, const uint8_t*, uint32_t, uint32_t&) { return xDer::kError; }
  virtual void AppendFields(std::string&) const {}
};

// M_RESOURCE_UPLOAD_START (0): the client announces an upload and the bytes
// the gateway already holds as far as it knows.
class eMsgResourceUploadStart final : public eMsg {
 public:
  eMsgResourceUploadStart() : eMsg(M_RESOURCE_UPLOAD_START) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_UPLOAD_START"; }
  uint32_t size = 0;

 protected:
  void WriteMore(IO::eStream& stream) override;
  int ReadMore(uint32_t tag, const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  void AppendFields(std::string& text) const override;
};

// M_RESOURCE_UPLOAD_START_ACK (1): where the upload continues, and whether.
class eMsgResourceUploadStartAck final : public eMsg {
 public:
  eMsgResourceUploadStartAck() : eMsg(M_RESOURCE_UPLOAD_START_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_UPLOAD_START_ACK"; }
  bool IsValid() const override;
  uint32_t size = 0;
  eResourceUploadStartResult result = xBase::InvalidEnum<eResourceUploadStartResult>();

 protected:
  void WriteMore(IO::eStream& stream) override;
  int ReadMore(uint32_t tag, const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  void AppendFields(std::string& text) const override;
};

// M_RESOURCE_DOWNLOAD_START (100): the client asks for a payload and says
// how many bytes it already holds.
class eMsgResourceDownloadStart final : public eMsg {
 public:
  eMsgResourceDownloadStart() : eMsg(M_RESOURCE_DOWNLOAD_START) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_DOWNLOAD_START"; }
  uint32_t processedSize = 0;

 protected:
  void WriteMore(IO::eStream& stream) override;
  int ReadMore(uint32_t tag, const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  void AppendFields(std::string& text) const override;
};

// M_RESOURCE_DOWNLOAD_START_ACK (101).
class eMsgResourceDownloadStartAck final : public eMsg {
 public:
  eMsgResourceDownloadStartAck() : eMsg(M_RESOURCE_DOWNLOAD_START_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_DOWNLOAD_START_ACK"; }
  bool IsValid() const override;
  uint32_t size = 0;
  eResourceDownloadStartResult result = xBase::InvalidEnum<eResourceDownloadStartResult>();

 protected:
  void WriteMore(IO::eStream& stream) override;
  int ReadMore(uint32_t tag, const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  void AppendFields(std::string& text) const override;
};

// M_RESOURCE_PUT (200): one chunk. The log shows the payload's size only.
class eMsgResourcePut final : public eMsg {
 public:
  eMsgResourcePut() : eMsg(M_RESOURCE_PUT) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_PUT"; }
  bool IsValid() const override;
  uint32_t sequenceNumber = kNoSequence;
  std::string payload;

 protected:
  void WriteMore(IO::eStream& stream) override;
  int ReadMore(uint32_t tag, const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  void AppendFields(std::string& text) const override;
};

// M_RESOURCE_PUT_ACK (201): the chunk of that number is stored.
class eMsgResourcePutAck final : public eMsg {
 public:
  eMsgResourcePutAck() : eMsg(M_RESOURCE_PUT_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_PUT_ACK"; }
  bool IsValid() const override;
  uint32_t sequenceNumber = kNoSequence;
  eResourcePutAckResult result = xBase::InvalidEnum<eResourcePutAckResult>();

 protected:
  void WriteMore(IO::eStream& stream) override;
  int ReadMore(uint32_t tag, const uint8_t* data, uint32_t available, uint32_t& consumed) override;
  void AppendFields(std::string& text) const override;
};

// M_RESOURCE_PUT_COMPLETE (202): the sender of the chunks is done.
class eMsgResourcePutComplete final : public eMsg {
 public:
  eMsgResourcePutComplete() : eMsg(M_RESOURCE_PUT_COMPLETE) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_PUT_COMPLETE"; }
};

// M_RESOURCE_PUT_COMPLETE_ACK (203): the receiver holds the whole payload.
class eMsgResourcePutCompleteAck final : public eMsg {
 public:
  eMsgResourcePutCompleteAck() : eMsg(M_RESOURCE_PUT_COMPLETE_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_RESOURCE_PUT_COMPLETE_ACK"; }
};

// A new message of the type with its defaults and one reference for the
// caller, or null for a type without factory.
xDer::eMsg* MsgCreate(int32_t type);

// The chunk messages that both ends send, made ready to send (the caller owns
// the new reference); null when the message cannot be made. A chunk `length`
// beyond its `payload` is refused with a warning naming `sender`; a length of
// 0 sends the whole payload.
xDer::eMsg* NewResourcePut(const char* sender, int32_t sessionId, uint32_t sequenceNumber,
                           const std::string& payload, uint32_t length);
// The chunk message that takes over the whole `payload` without copying it.
xDer::eMsg* NewResourcePut(int32_t sessionId, uint32_t sequenceNumber, std::string&& payload);
xDer::eMsg* NewResourcePutAck(int32_t sessionId, uint32_t sequenceNumber,
                              eResourcePutAckResult result);
xDer::eMsg* NewResourcePutComplete(int32_t sessionId);
xDer::eMsg* NewResourcePutCompleteAck(int32_t sessionId);

// Announces version 2 and accepts only a peer that announces 2.
class eVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return kProtocolVersion; }
};

// Frames of the protocol: system messages and the eight types. A frame
// longer than "transport_client_dg_transportFrameSizeMax" can never be
// valid, so a peer cannot make the connection buffer more than that.
class eMsgEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override;
  int GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) override;
};

}  // namespace xTransportClientDG
