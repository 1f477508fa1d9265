// IPv4 endpoint parsing, printing and name lookup.
#include "zvk_net/address.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace xNet {

namespace {

constexpr char kBroadcastText[] = "255.255.255.255";

// First IPv4 address of `name` from the system resolver, or INADDR_NONE.
uint32_t LookupName(const std::string& text) {
  // A name goes to the resolver in its A-label form.
  const std::string name = HostForConnection(text);
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return INADDR_NONE;
  }
  uint32_t ip = INADDR_NONE;
  for (addrinfo* it = result; it != nullptr; it = it->ai_next) {
    if (it->ai_family == AF_INET && it->ai_addr != nullptr) {
      ip = reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(result);
  return ip;
}

// True when `host` is an ASCII host name: dot-separated labels of letters,
// digits, hyphens (not first or last) and underscores (names such as
// "mail_1.corp.example" exist in private zones), 1 to 63 characters each,
// 253 at most, one final dot allowed (the fully qualified form), the last
// label not all digits, and no text that the system's address parser takes
// for an address.
bool IsAsciiHostName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  bool last_all_digits = true;
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const size_t length = end - start;
    if (length == 0 || length > 63) return false;
    if (host[start] == '-' || host[end - 1] == '-') return false;
    last_all_digits = true;
    for (size_t i = start; i < end; ++i) {
      const char c = host[i];
      const bool digit = c >= '0' && c <= '9';
      if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-' && c != '_') {
        return false;
      }
      if (!digit) last_all_digits = false;
    }
    start = end + 1;
  }
  if (last_all_digits) return false;
  // inet_aton, under getaddrinfo and every resolver of this system, reads
  // hexadecimal, octal and short forms as an address ("0x7f000001",
  // "127.0.0.0x1", "0x7f.0.0.0x1"): such a text is neither a name nor the
  // strict dotted quad that IsIpLiteral accepts.
  in_addr address{};
  return inet_aton(std::string(host).c_str(), &address) == 0;
}

// Network-order ip of a numeric host text (the forms inet_addr accepts), or
// INADDR_NONE.
uint32_t NumericHost(const std::string& host) {
  if (host.empty() || host.find('\0') != std::string::npos) return INADDR_NONE;
  return inet_addr(host.c_str());
}

}  // namespace

eAddress::eAddress(uint32_t ipValue, uint16_t portValue, bool networkOrder)
    : ip(networkOrder ? ipValue : htonl(ipValue)), port(networkOrder ? portValue : htons(portValue)) {}

eAddress::eAddress(const eAddress& other, uint16_t hostPort)
    : ip(other.ip), port(htons(hostPort)), isBroadcast(other.isBroadcast) {}

bool eAddress::Parse(const std::string& text, bool resolveNames) {
  *this = eAddress();
  std::string host;
  std::string portText;
  if (SplitAt(text, host, portText, ':')) port = htons(ParsePort(portText));
  if (host == kBroadcastText) {
    isBroadcast = true;
    return true;  // ip stays all ones, which is the broadcast address itself
  }
  if (!host.empty()) {
    ip = NumericHost(host);
    if (ip == INADDR_NONE && resolveNames && host.find('\0') == std::string::npos) ip = LookupName(host);
  }
  return IsValid();
}

eAddress eAddress::FromSockAddr(const sockaddr_in& addr) {
  eAddress result;
  result.ip = addr.sin_addr.s_addr;
  result.port = addr.sin_port;
  result.isBroadcast = result.ip == INADDR_NONE;
  return result;
}

void eAddress::ToSockAddr(sockaddr_in& addr) const {
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ip;
  addr.sin_port = port;
}

std::string eAddress::ToString(bool withPort, uint16_t portOverride) const {
  in_addr in;
  in.s_addr = ip;
  char buffer[INET_ADDRSTRLEN] = {0};
  if (inet_ntop(AF_INET, &in, buffer, sizeof(buffer)) == nullptr) buffer[0] = '\0';
  std::string result(buffer);
  if (withPort) {
    result += ':';
    result += std::to_string(portOverride != 0 ? portOverride : HostPort());
  }
  return result;
}

bool SplitAt(const std::string& text, std::string& first, std::string& second, char ch) {
  const std::size_t at = text.find(ch);
  if (at == std::string::npos) {
    first = text;
    second.clear();
    return false;
  }
  first = text.substr(0, at);
  second = text.substr(at + 1);
  return true;
}

uint16_t ParsePort(const std::string& text) {
  constexpr uint32_t kMax = 65535;
  uint32_t value = 0;
  std::size_t i = 0;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    for (i = 2; i < text.size(); ++i) {
      const char c = text[i];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        break;
      }
      value = std::min<uint32_t>(value * 16 + digit, kMax + 1);
    }
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - '0'), kMax + 1);
    }
  }
  return static_cast<uint16_t>(std::min(value, kMax));
}

uint32_t ResolveHost(const std::string& name, bool networkOrder) {
  uint32_t ip = NumericHost(name);
  if (ip == INADDR_NONE && !name.empty() && name.find('\0') == std::string::npos) ip = LookupName(name);
  return networkOrder ? ip : ntohl(ip);
}

std::string AsciiHostName(std::string_view host) {
  if (host.empty() || host.size() > 1024 || host.find('\0') != std::string_view::npos) {
    return std::string();
  }
  std::string text(host);
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    // IDNA2008 with the mapping of UTS #46 (upper case, full-width forms):
    // what browsers and resolvers turn such a name into.
    char* converted = nullptr;
    const int rc =
        idn2_to_ascii_8z(text.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK || converted == nullptr) {
      idn2_free(converted);
      return std::string();
    }
    text = converted;
    idn2_free(converted);
  }
  return IsAsciiHostName(text) ? text : std::string();
}

std::string HostForConnection(std::string_view host) {
  std::string ascii = AsciiHostName(host);
  if (ascii.empty()) return std::string(host);
  // The final dot of a fully qualified name is dropped: TLS names (the SNI
  // and the certificate's) never carry it, and the system's host table
  // knows "localhost", not "localhost.". A name with a dot inside is looked
  // up as it stands either way.
  if (ascii.back() == '.') ascii.pop_back();
  return ascii;
}

bool IsHostNameSyntax(std::string_view host) { return !AsciiHostName(host).empty(); }

bool IsIpLiteral(std::string_view host) {
  if (host.empty() || host.size() > 64) return false;
  const std::string text(host);
  if (text.find('\0') != std::string::npos) return false;
  unsigned char bytes[16];
  if (text.front() == '[' && text.back() == ']') {
    return inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), bytes) == 1;
  }
  // inet_pton takes only the four decimal parts (no octal, hex or short forms).
  return inet_pton(AF_INET, text.c_str(), bytes) == 1;
}

bool IsHostNameOrIpLiteral(std::string_view host) {
  return IsHostNameSyntax(host) || IsIpLiteral(host);
}

bool AddUniqueAddress(std::vector<eAddress>& list, const eAddress& address) {
  if (std::find(list.begin(), list.end(), address) != list.end()) return false;
  list.push_back(address);
  return true;
}

}  // namespace xNet
