// System messages and the system registry.
#include "transport_tcp/tcp_system_msgs.h"

#include "zvk_advanced/der.h"
#include "zvk_base/format.h"

// The numbers repeat the enum values from the header by hand, so a new type needs a row here as
// well.
ZVK_ENUM_NAMES_DEFINE(xDer::eMsgSystemType, {65000, "M_SYSTEM_PROTOCOL_VERSION"},
                      {65001, "M_SYSTEM_PING"}, {65002, "M_SYSTEM_CRYPTO_CHANNEL_SIN"},
                      {65003, "M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK"},
                      {65004, "M_SYSTEM_CRYPTO_CHANNEL_ACK"});

namespace xDer {

namespace {

// Constructing these objects registers the factories, so CreateSystemMsg finds the five types only
// once static initialisation has run here.
eMsgSystemEntry s_protocol_version(M_SYSTEM_PROTOCOL_VERSION, &eMsgSystemProtocolVersion::Create);
eMsgSystemEntry s_ping(M_SYSTEM_PING, &eMsgSystemPing::Create);
eMsgSystemEntry s_sin(M_SYSTEM_CRYPTO_CHANNEL_SIN, &eMsgSystemCryptoChannelSin::Create);
eMsgSystemEntry s_sin_ack(M_SYSTEM_CRYPTO_CHANNEL_SIN_ACK, &eMsgSystemCryptoChannelSinAck::Create);
eMsgSystemEntry s_ack(M_SYSTEM_CRYPTO_CHANNEL_ACK, &eMsgSystemCryptoChannelAck::Create);

// Overwrites a text before its memory goes back to the heap.
void Wipe(std::string& text) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead stores
  // to memory about to be freed.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace

eMsg* CreateSystemMsg(uint32_t type) { return eMsgSystemEntry::Create(type); }

// ---- M_SYSTEM_PROTOCOL_VERSION -----------------------------------------------

eMsg* eMsgSystemProtocolVersion::Create() { return new eMsgSystemProtocolVersion; }

void eMsgSystemProtocolVersion::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", version/%1%") % version).str();
}

void eMsgSystemProtocolVersion::WriteFields(IO::eStream& stream) {
  eInt32(version, 0).Encode(stream);
}

int eMsgSystemProtocolVersion::ReadField(const eValue& header, const uint8_t* data,
                                         uint32_t available, uint32_t& consumed, uint32_t total) {
  // Any tag but 0 fails the field instead of being skipped.
  if (header.GetTag() != 0) return kError;
  return DecodeInto<eInt32>(version, data, available, consumed);
}

// ---- M_SYSTEM_PING, M_SYSTEM_CRYPTO_CHANNEL_ACK --------------------------------

eMsg* eMsgSystemPing::Create() { return new eMsgSystemPing; }

// Like the ping, this message has no fields and leaves WriteFields and ReadField to eMsg.
eMsg* eMsgSystemCryptoChannelAck::Create() { return new eMsgSystemCryptoChannelAck; }

// ---- the two messages with a secret -------------------------------------------

eMsgSystemSecret::~eMsgSystemSecret() { Wipe(secret); }

void eMsgSystemSecret::GetLogText(std::string& text) const {
  eMsg::GetLogText(text);
  text += (format(", secret/%1%") % !secret.empty()).str();
}

void eMsgSystemSecret::WriteFields(IO::eStream& stream) { eString(secret, 0).Encode(stream); }

// Decodes into a local text, so secret changes only when the whole field has arrived. If field 0
// comes twice, the second text replaces the first, which is zeroed before the swap.
int eMsgSystemSecret::ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                                uint32_t& consumed, uint32_t total) {
  if (header.GetTag() != 0) return kError;
  eString value;
  const int result = value.Decode(data, available, consumed);
  if (result == kDone) {
    Wipe(secret);
    secret.swap(value.value);
  }
  // Reached on success and failure alike: a decode that stopped early may have left part of a
  // secret in value, while after a swap it holds the old, already zeroed text.
  Wipe(value.value);
  return result;
}

// The two secret messages differ only in type number and name; encoding, decoding and wiping come
// from eMsgSystemSecret.
eMsg* eMsgSystemCryptoChannelSin::Create() { return new eMsgSystemCryptoChannelSin; }

eMsg* eMsgSystemCryptoChannelSinAck::Create() { return new eMsgSystemCryptoChannelSinAck; }

}  // namespace xDer
