// IPv4 endpoints of the network layer.
//
// xNet::eAddress is an IPv4 address with a port, both kept in network byte
// order as the socket calls want them. It is parsed from "host:port" text
// (a dotted quad, or a host name resolved to its first IPv4 address) and
// printed as "a.b.c.d:port", the form every transport log line uses.
//
// The all-ones address 255.255.255.255 is also the "no address" value, so an
// address remembers in isBroadcast that it really is the broadcast address.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_base/format.h"

namespace xNet {

class eAddress {
 public:
  // The empty address: no ip (INADDR_NONE), port 0, not broadcast.
  eAddress() = default;
  // Parses "host:port" (see Parse); host names are resolved.
  explicit eAddress(const std::string& text) { Parse(text); }
  // From numbers; when `networkOrder` is false they are converted from host
  // order first.
  eAddress(uint32_t ipValue, uint16_t portValue, bool networkOrder);
  // From a system socket address (as FromSockAddr).
  explicit eAddress(const sockaddr_in& addr) { *this = FromSockAddr(addr); }
  // A copy of `other` with the port replaced (`hostPort` in host order).
  eAddress(const eAddress& other, uint16_t hostPort);

  eAddress(const eAddress&) = default;
  eAddress& operator=(const eAddress&) = default;

  // Resets this address and fills it from "host:port". The port is optional
  // (0 when absent; 65536 and above become 65535); the host is a dotted quad
  // or, when `resolveNames` is set, a name looked up with the system resolver
  // (blocking, IPv4 only). An unresolvable host leaves no ip. Returns IsValid().
  bool Parse(const std::string& text, bool resolveNames = true);

  // Copy of this address with another port (host order).
  eAddress WithPort(uint16_t hostPort) const { return eAddress(*this, hostPort); }

  // Address and port of a system socket address; isBroadcast is set when the
  // ip is all ones.
  static eAddress FromSockAddr(const sockaddr_in& addr);
  // Fills a system socket address (AF_INET) with ip and port.
  void ToSockAddr(sockaddr_in& addr) const;

  // True when there is an ip, or the address is the explicit broadcast one.
  bool IsValid() const { return ip != INADDR_NONE || isBroadcast; }

  // The dotted quad; with `withPort` followed by ":" and the port in host
  // order, or `portOverride` when that is not 0.
  std::string ToString(bool withPort = true, uint16_t portOverride = 0) const;

  // Port in host order.
  uint16_t HostPort() const { return ntohs(port); }
  // Ip in host order.
  uint32_t HostIp() const { return ntohl(ip); }

  // Addresses are equal when ip and port are (isBroadcast is not compared).
  bool operator==(const eAddress& other) const { return ip == other.ip && port == other.port; }
  bool operator!=(const eAddress& other) const { return !(*this == other); }

  uint32_t ip = INADDR_NONE;  // network byte order; INADDR_NONE = no address
  uint16_t port = 0;          // network byte order; 0 = no port
  bool isBroadcast = false;   // really 255.255.255.255
};

// Splits `text` at the first `ch` into `first` and `second`. When `ch` does not
// occur, `first` gets the whole text, `second` is emptied and false returned.
bool SplitAt(const std::string& text, std::string& first, std::string& second, char ch);

// Unsigned decimal (or "0x" hexadecimal) value of `text`, stopping at the first
// character that is not a digit; values of 65536 and above give 65535.
uint16_t ParsePort(const std::string& text);

// The IPv4 address of `name`: a dotted quad, else the first address the system
// resolver gives (blocking). INADDR_NONE when neither works. The result is in
// network order when `networkOrder` is true, else in host order.
uint32_t ResolveHost(const std::string& name, bool networkOrder);

// True when `host` is a host name as a connection may use it: dot-separated
// labels of ASCII letters, digits, inner hyphens and underscores, 1 to 63
// characters each, 253 at most, with one final dot allowed
// ("imap.example.com."), the last label not all digits (RFC 1123); or an
// internationalised name whose A-label form is such a name
// ("bücher.example"). Nothing else passes: no "#", "/", "?", "@", ":", "%",
// space or control character, which a URL or a protocol line would read as
// something else than the host, and no text the system's address parser
// reads as an address ("0x7f000001", "127.0.0.0x1", "127.1"), which is
// neither a name nor a strict IP literal.
bool IsHostNameSyntax(std::string_view host);
// The form of a host name that name servers, URLs and TLS certificates use:
// an internationalised name's labels become A-labels ("bücher.example" ->
// "xn--bcher-kva.example"), an ASCII name stays as it is. Empty when `host`
// is not a host name (IsHostNameSyntax).
std::string AsciiHostName(std::string_view host);
// What a connection to `host` names: the A-label form of a host name
// without a final dot (as TLS and the host table name it), any other text
// (an IP literal) unchanged.
std::string HostForConnection(std::string_view host);
// True when `host` is an IP literal: a dotted quad in its strict form
// ("127.0.0.1", not "127.1" or "0x7f.0.0.1"), or an IPv6 address in
// brackets ("[::1]").
bool IsIpLiteral(std::string_view host);
// The check of every host name that comes from outside (a server
// configuration document, a setting, the host program) before any rule or
// connection uses it: a host name or an IP literal as above.
bool IsHostNameOrIpLiteral(std::string_view host);

// Appends `address` to `list` unless an equal one (same ip and port) is there.
// True when it was appended.
bool AddUniqueAddress(std::vector<eAddress>& list, const eAddress& address);

// The formatter prints an address as its dotted quad, ":", port:
//   format("connect to %1%") % address   // "connect to 10.0.0.1:3001"
inline format& operator%(format& f, const eAddress& address) { return f % address.ToString(true); }
inline format& operator%(format&& f, const eAddress& address) { return f % address.ToString(true); }

}  // namespace xNet
