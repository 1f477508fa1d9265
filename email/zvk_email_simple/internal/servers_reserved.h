// The built-in table of well-known mail servers, which the mail-server
// discovery consults when an address's provider publishes no configuration:
// for a mail domain (the part after the at sign) the IMAP server of
// `incoming` or the SMTP server of `outgoing`, with port and encryption.
//
//   xEmailSimple::eServersReservedHolder table;
//   if (const xEmailSimple::eServerReserved* row = table.Find("gmail.com", xEmailSimple::kOutgoing))
//     use(row->host, row->port, row->encryption);
//
// A domain may stand in several rows of one list (a TLS port and a STARTTLS
// port); the first row wins. Domains are compared byte for byte, so callers
// lower-case the address first. No row sends a password in the clear: the
// servers on ports 143, 25 and the plain 587 are used with STARTTLS.
// The table never changes after construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_email_simple/mail_transport.h"

namespace xEmailSimple {

constexpr int32_t kIncoming = 0;  // IMAP
constexpr int32_t kOutgoing = 1;  // SMTP

class eServerReserved {
 public:
  eServerReserved(std::string row_name, std::string row_host, std::string row_domain,
                  uint16_t row_port, int32_t row_kind, xEmail::eEncryption row_encryption);
  virtual ~eServerReserved() = default;
  eServerReserved(const eServerReserved&) = default;
  eServerReserved& operator=(const eServerReserved&) = default;

  std::string name;
  std::string host;
  std::string domain;
  uint16_t port = 0;
  int32_t kind = kIncoming;
  xEmail::eEncryption encryption = xEmail::ENCRYPTION_TLS;
};

class eServersReservedHolder {
 public:
  eServersReservedHolder();
  virtual ~eServersReservedHolder() = default;

  // The first row of `incoming` (kind kIncoming) or `outgoing` (kOutgoing)
  // whose domain equals `domain`; null when none does.
  [[nodiscard]] const eServerReserved* Find(const std::string& domain, int32_t kind) const;

  std::vector<eServerReserved> incoming;
  std::vector<eServerReserved> outgoing;
};

}  // namespace xEmailSimple
