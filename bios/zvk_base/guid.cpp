// 128-bit unique identifiers: creation, text form and order.
#include "zvk_base/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <tuple>

#include "zvk_base/format.h"
#include "zvk_base/string_parser.h"
#include "zvk_base/to_string.h"

namespace {

// Fills `buffer` from the kernel's random source.
bool RandomBytes(uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(buffer + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// A group read as hexadecimal ("0x" put in front unless it is there).
unsigned long long HexGroup(const std::string& token) {
  const bool prefixed =
      token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  unsigned long long value = 0;
  FromString(value, prefixed ? token : "0x" + token);
  return value;
}

}  // namespace

bool eGUID::Create() {
  uint8_t bytes[16];
  if (!RandomBytes(bytes, sizeof(bytes))) return false;
  eWindowsGuid guid;
  guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 (random) and the RFC 4122 variant, as the system service makes.
  guid.Data3 = static_cast<uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  FromWindowsGuid(guid);
  return true;
}

void eGUID::FromWindowsGuid(const eWindowsGuid& guid) {
  Data1 = guid.Data1;
  Data2 = guid.Data2;
  Data3 = guid.Data3;
  tail = 0;
  for (int i = 0; i < 8; ++i) tail = tail << 8 | guid.Data4[i];
}

eWindowsGuid eGUID::ToWindowsGuid() const {
  eWindowsGuid guid;
  guid.Data1 = Data1;
  guid.Data2 = Data2;
  guid.Data3 = Data3;
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(tail >> (56 - 8 * i));
  return guid;
}

std::string eGUID::ToString() const {
  return format("%08X-%04X-%04X-%04X-%012llX") % Data1 % static_cast<unsigned>(Data2) %
         static_cast<unsigned>(Data3) % static_cast<unsigned>(tail >> 48) %
         static_cast<unsigned long long>(tail & 0xFFFFFFFFFFFFull);
}

eGUID eGUID::FromString(const std::string& text) {
  eGUID guid(0xFFFFFFFFu, 0xFFFF, 0xFFFF, ~0ull);
  eStringParser parser(text, "-");
  for (int index = 0; index < 5; ++index, parser.Parse()) {
    const char* token = parser.GetToken();
    if (token == nullptr) break;
    const unsigned long long value = HexGroup(token);
    switch (index) {
      case 0:
        guid.Data1 = static_cast<uint32_t>(value);
        break;
      case 1:
        guid.Data2 = value >= 65536 ? 0xFFFF : static_cast<uint16_t>(value);
        break;
      case 2:
        guid.Data3 = value >= 65536 ? 0xFFFF : static_cast<uint16_t>(value);
        break;
      case 3:
        guid.tail = (value & 0xFFFF) << 48;
        break;
      case 4:
        guid.tail |= value;
        break;
    }
  }
  return guid;
}

bool eGUID::operator<(const eGUID& other) const {
  return std::tie(Data1, Data2, Data3, tail) <
         std::tie(other.Data1, other.Data2, other.Data3, other.tail);
}
