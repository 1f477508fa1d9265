// System messages: the five messages every connection carries besides those
// of its own protocol.
//
//   65000 M_SYSTEM_PROTOCOL_VERSION        field 0: version (int32, -1 = none)
//   65001 M_SYSTEM_PING                    no fields
//   65002 M_SYSTEM_CRYPTO_CHANNEL_SIN      field 0: secret (text)
//   65003 M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK  field 0: secret (text)
//   65004 M_SYSTEM_CRYPTO_CHANNEL_ACK      no fields
//
// Their type numbers lie above every protocol's range; 65000 to 66000 is
// reserved for them, and a type of that range that is not one of the five
// fails the decode. They are created only through the system registry:
//
//   xDer::eMsg* ping = xDer::CreateSystemMsg(xDer::M_SYSTEM_PING);
//
// The secret of the channel messages is the lower-case hexadecimal output of
// the crypto-channel producer; logs only say whether one is present.
#pragma once

#include <cstdint>
#include <string>

#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_registry.h"
#include "zvk_base/enum_names.h"

namespace xDer {

enum eMsgSystemType : int32_t {
  M_SYSTEM_PROTOCOL_VERSION = 65000,
  M_SYSTEM_PING = 65001,
  M_SYSTEM_CRYPTO_CHANNEL_SIN = 65002,
  M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK = 65003,
  M_SYSTEM_CRYPTO_CHANNEL_ACK = 65004,
};

// The range of types that go to the system registry.
inline constexpr uint32_t kSystemMsgTypeFirst = 65000;
inline constexpr uint32_t kSystemMsgTypeLast = 66000;

// The registry of the system messages.
using eMsgSystemEntry = eMsgEntry<eMsgSystemType>;

// A new system message of that type, or null when the type is not one of
// the five.
eMsg* CreateSystemMsg(uint32_t type);

// The protocol version announcement.
class eMsgSystemProtocolVersion : public eMsg {
 public:
  eMsgSystemProtocolVersion() : eMsg(M_SYSTEM_PROTOCOL_VERSION) {}
  static eMsg* Create();

  const char* GetName() const override { return "M_SYSTEM_PROTOCOL_VERSION"; }
  // ", version/%1%" after the type.
  void GetLogText(std::string& text) const override;
  using eMsg::GetLogText;
  bool IsValid() const override { return version != -1; }
  void WriteFields(IO::eStream& stream) override;
  // Field 0 only.
  int ReadField(const eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
                uint32_t total) override;

  int32_t version = -1;
};

// The keep-alive ping. Its log bits are 2, so pings stay out of the
// transport log unless "zvk_transport_tcp_msgLogLevel" has bit 2 set.
class eMsgSystemPing : public eMsg {
 public:
  eMsgSystemPing() : eMsg(M_SYSTEM_PING) {}
  static eMsg* Create();

  const char* GetName() const override { return "M_SYSTEM_PING"; }
  int GetLogLevel() const override { return 2; }
};

// Base of the two channel messages that carry a secret.
class eMsgSystemSecret : public eMsg {
 public:
  explicit eMsgSystemSecret(int32_t type) : eMsg(type) {}
  ~eMsgSystemSecret() override;

  // ", secret/1" when a secret is present, ", secret/0" when not.
  void GetLogText(std::string& text) const override;
  using eMsg::GetLogText;
  bool IsValid() const override { return !secret.empty(); }
  void WriteFields(IO::eStream& stream) override;
  // Field 0 only.
  int ReadField(const eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
                uint32_t total) override;

  std::string secret;
};

// The initiator's opening of the crypto channel.
class eMsgSystemCryptoChannelSin : public eMsgSystemSecret {
 public:
  eMsgSystemCryptoChannelSin() : eMsgSystemSecret(M_SYSTEM_CRYPTO_CHANNEL_SIN) {}
  static eMsg* Create();
  const char* GetName() const override { return "M_SYSTEM_CRYPTO_CHANNEL_SIN"; }
};

// The responder's answer.
class eMsgSystemCryptoChannelSinAck : public eMsgSystemSecret {
 public:
  eMsgSystemCryptoChannelSinAck() : eMsgSystemSecret(M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK) {}
  static eMsg* Create();
  const char* GetName() const override { return "M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK"; }
};

// The initiator's confirmation; the channel is up on both ends after it.
class eMsgSystemCryptoChannelAck : public eMsg {
 public:
  eMsgSystemCryptoChannelAck() : eMsg(M_SYSTEM_CRYPTO_CHANNEL_ACK) {}
  static eMsg* Create();
  const char* GetName() const override { return "M_SYSTEM_CRYPTO_CHANNEL_ACK"; }
};

}  // namespace xDer

ZVK_ENUM_WITH_NAMES(xDer::eMsgSystemType);
