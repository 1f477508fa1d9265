// The two XML documents by which mail servers publish their settings, as
// mail-server discovery reads them:
//
//  - Exchange Autodiscover ("POX"): the request document that discovery posts,
//    the two start tags by which an answer is recognised, and the reader of
//    the answer's `Protocol` entries (`Type`, `Server`, `Port`, `SSL`);
//  - ISP mail autoconfiguration (`clientConfig`): the reader of its
//    `incomingServer` / `outgoingServer` entries (`hostname`, `port`,
//    `socketType`).
//
// Both readers lower-case the whole text first, so names and values match in
// any case; the settings they fill keep the lower-cased host name.
//
//   xClientWithEmail::eEmailConnectionSettings imap;   // empty, port 0, encryption 1
//   if (xClientWithEmail::eEmailServerThunderbirdConfigParser::ParseIMAP(body, imap)) ...
//
// A document is outside input: it is refused, with a warning, when it is
// larger than "client_with_email_serverConfigDocumentMaxBytes" or nests deeper
// than "client_with_email_serverConfigDocumentMaxDepth", and any XML error
// only makes the reading fail. A reading that finds nothing leaves `out` as it
// was; each answers whether `out` is valid afterwards.
#pragma once

#include <string>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "zvk_base/set.h"

namespace xClientWithEmail {

// "client_with_email_serverConfigDocumentMaxBytes" (1048576).
extern eSet<int> g_serverConfigDocumentMaxBytes;
// "client_with_email_serverConfigDocumentMaxDepth" (64).
extern eSet<int> g_serverConfigDocumentMaxDepth;

// The Autodiscover request document for one address (CR LF line ends, none
// after the last line). Characters of the address that XML reserves are
// written as references, so an address can never change the document.
std::string AutodiscoverRequestDocument(const std::string& email_address);
// The request's header lines: "Content-type: text/xml\r\nContent-length: N".
std::string AutodiscoverRequestHeaders(size_t body_size);
// True when the raw answer holds both the Autodiscover response root tag and
// the Outlook response tag, exactly as written (case-sensitive).
bool IsAutodiscoverAnswer(const std::string& text);

// Reads an accepted Autodiscover answer.
class eEmailServerAutodiscoverConfigParser {
 public:
  [[nodiscard]] static bool ParseIMAP(const std::string& text, eEmailConnectionSettings& out);
  [[nodiscard]] static bool ParseSMTP(const std::string& text, eEmailConnectionSettings& out);
};

// Reads an ISP mail-autoconfiguration document.
class eEmailServerThunderbirdConfigParser {
 public:
  [[nodiscard]] static bool ParseIMAP(const std::string& text, eEmailConnectionSettings& out);
  [[nodiscard]] static bool ParseSMTP(const std::string& text, eEmailConnectionSettings& out);
};

// The port reading of both documents: decimal as strtoul reads it, or
// hexadecimal after "0x"; values above 65535 become 65535, no digits give 0.
uint16_t ConfigDocumentPort(const char* text);

}  // namespace xClientWithEmail
