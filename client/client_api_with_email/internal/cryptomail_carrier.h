// The carrier e-mail of a cryptomail: the ordinary message, sent through the
// user's own mail account, that holds only the link to the cryptomail's
// stored content. The link travels in the header "x-quorvexlink" and in an
// HTML body that invites the addressee to open the content in the product's
// web viewer ("https://<web host>/viewer?resource=<link>"), with the product
// logo as an inline image.
//
// There are two body templates with the same page: a plain one for the mail
// services that encode the message themselves (Gmail, Microsoft Graph, EWS)
// and one sent quoted-printable for SMTP, whose MIME encoder writes the HTML
// part unchanged under "Content-Transfer-Encoding: quoted-printable". The
// product name and the web host are settings; the templates, logo and
// placeholders are built in (cryptomail_resources.h).
//
//   xClientWithEmail::eCarrierInputs in;
//   in.link = link.ToString(); in.subject = subject; in.to = to; ...
//   xEmail::eEmailMessage message;
//   if (!xClientWithEmail::CarrierMessageBuild(in, message)) Refuse();
//   account.SendEmail(message, done);
#pragma once

#include <string>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_model.h"
#include "base/protocol_enums.h"
#include "zvk_base/set.h"
#include "zvk_base/strings.h"

namespace xClientWithEmail {

// "client_with_email_carrierWebHost" ("www.example.com"): the host of the
// product's web site, its viewer and its information page.
extern eSet<std::string> g_carrierWebHost;
// "client_with_email_carrierProductName" ("Quorvex"): the product name shown
// in the carrier's page and edition names.
extern eSet<std::string> g_carrierProductName;

// The name of the extra header that carries the link.
inline constexpr char kCarrierLinkHeader[] = "x-quorvexlink";

// The edition shown for an application kind: the product name with
// " Add-In" (0), " Desktop" (1, 2), " Mobile" (3, 4), or alone.
std::string CarrierEditionName(int app_type);
// "0" to "4" for those application kinds, else "*Microsoft Windows".
std::string CarrierAppTypeCode(int app_type);

// True for the service types whose carrier body goes out quoted-printable:
// SMTP_IMAP and any unknown type; Gmail, Graph and EWS get the plain body.
bool CarrierBodyIsQuotedPrintable(int service_type);

// The body template of a service type with its placeholders: %1% link, %2%
// logo content id, %3% edition, %4% version, %5% application kind code, %6%
// product name, %7% web host. The quoted-printable one is already encoded,
// with every placeholder kept on one line.
std::string CarrierBodyTemplate(int service_type);

// The body for a service type: the template filled with the values, each
// HTML-escaped; for the quoted-printable template the filled page is encoded
// as a whole, so that values are escaped there too and lines stay within 76
// characters.
std::string CarrierBodyBuild(int service_type, const std::string& link,
                             const std::string& logo_content_id, int app_type,
                             const std::string& version);

// Quoted-printable encoding (RFC 2045) of a text with "\n" or "\r\n" line
// ends: CRLF line breaks, soft breaks before a line passes 76 characters,
// "=" and bytes outside printable ASCII escaped, blanks at a line end escaped.
// A placeholder "%<digits>%" is never split by a soft break.
std::string QuotedPrintableEncode(const std::string& text);

// The inline logo, one record for every carrier.
const xEmail::eInlineAttach& CarrierLogo();

// What the carrier is built from.
struct eCarrierInputs {
  std::string link;            // the text of the body resource's link
  std::string subject;         // UTF-8
  eStrings to;
  eStrings cc;
  eStrings bcc;
  std::string account_email;   // the sending account's address
  int service_type = xEmail::SMTP_IMAP;
  int app_type = 0;            // the client's application kind
  std::string version;         // the client's version text
};

// Builds the carrier message. False, with `message` untouched, when the link
// is empty or the link or the subject holds CR or LF (they would break the
// header lines).
[[nodiscard]] bool CarrierMessageBuild(const eCarrierInputs& inputs, xEmail::eEmailMessage& message);

}  // namespace xClientWithEmail
