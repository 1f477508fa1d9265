// The main-service message base and the type-name table.
#include "sw/internal/sw_msg.h"

#include <cctype>

#include "zvk_net/address.h"
#include "zvk_io/stream_memory.h"

// Hands the message base's logging, writing and reading to the xFields walk over each message's
// field list, and turns the shared type list into the table of ids and names.
#define ZVK_SW_TYPE_NAME(name, id, cls) {id, #name},
ZVK_ENUM_NAMES_DEFINE(xTransportClientSW::eMsgType, ZVK_SW_MESSAGE_TYPES(ZVK_SW_TYPE_NAME));
#undef ZVK_SW_TYPE_NAME

namespace xTransportClientSW {

void eMsg::GetLogText(std::string& text) const {
  xDer::eMsg::GetLogText(text);
  xFields::AppendText(*this, text);
}

void eMsg::PrepareWrite() { xFields::PrepareWrite(*this); }

void eMsg::WriteFields(IO::eStream& stream) { xFields::Write(*this, stream); }

int eMsg::ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                    uint32_t& consumed, uint32_t total) {
  return xFields::ReadField(*this, header, data, available, consumed, total);
}

std::string eMsg::Encode() {
  xCrypt::eECIES* cipher = GetCipher();
  // Encoding runs with no cipher set, so the result is the plain message; the caller's cipher goes
  // back afterwards.
  SetCipher(nullptr);
  std::string bytes = WriteToString();
  SetCipher(cipher);
  return bytes;
}

bool IsAddressTextValid(const std::string& text) {
  xNet::eAddress address;
  if (address.Parse(text, false)) return true;
  std::string host;
  std::string port;
  // Text that doesn't parse as an address is split at a colon, and the verdict then rests on the
  // host part alone.
  xNet::SplitAt(text, host, port, ':');
  return xNet::IsHostNameSyntax(host);
}

}  // namespace xTransportClientSW
