// The main-service message base and the type-name table.
#include "sw/internal/sw_msg.h"

#include <cctype>

#include "zvk_net/address.h"
#include "zvk_io/stream_memory.h"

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
  SetCipher(nullptr);
  std::string bytes = WriteToString();
  SetCipher(cipher);
  return bytes;
}

namespace {

// RFC 1123 host-name syntax: dot-separated labels of letters, digits and
// hyphens, 1 to 63 characters each, not beginning or ending with a hyphen,
// 253 characters at most; the last label is not all digits (that would be a
// malformed dotted quad).
bool IsHostNameSyntax(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  bool last_all_digits = true;
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    const size_t length = end - start;
    if (length == 0 || length > 63) return false;
    if (host[start] == '-' || host[end - 1] == '-') return false;
    last_all_digits = true;
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(host[i]);
      if (!std::isalnum(c) && c != '-') return false;
      if (!std::isdigit(c)) last_all_digits = false;
    }
    start = end + 1;
  }
  return !last_all_digits;
}

}  // namespace

bool IsAddressTextValid(const std::string& text) {
  xNet::eAddress address;
  if (address.Parse(text, false)) return true;
  std::string host;
  std::string port;
  xNet::SplitAt(text, host, port, ':');
  return IsHostNameSyntax(host);
}

}  // namespace xTransportClientSW
