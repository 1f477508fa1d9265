// The MIME encoder: one outgoing message of the mail model turned into the
// complete text of an Internet message (RFC 5322 header block with the MIME
// fields of RFC 2045, the subject as RFC 2047 encoded-words, and either a
// single text part or a multipart/related tree of an HTML part and inline
// images, RFC 2046 / RFC 2387). The SMTP transport uploads the text as it is;
// the Gmail service sends it base64url-encoded.
//
//   xEmail::eMimeEncoder encoder;              // Bcc left out: SMTP text
//   encoder.Encode(message);
//   Upload(encoder.text);
//
// Contents are not transfer-encoded here: the producer of the message hands
// the HTML already in quoted-printable form when it has inline images, and
// every image already as base64 text. The Gmail service base64-encodes the
// text itself and then replaces the first "quoted-printable" of the output
// with "base64", so that label is written exactly so.
//
// Every line of the text ends with CRLF: bare CR and bare LF in the message
// text and in the attachments' text become CRLF (RFC 5321 2.3.8), so that a
// "." line can only be the end of data that the SMTP client writes itself.
//
// Header values never carry a line break from their inputs: display names
// with line breaks or other control characters have them turned into blanks,
// a non-ASCII display name is written as encoded-words, one holding specials
// is quoted; an extra header line whose name is no field name or whose value
// holds CR, LF or NUL is left out with a warning; line breaks are removed from
// addresses and part parameters. Long address lists are folded between
// addresses. The "Bcc:" line is written only when the options ask for it (a
// provider interface that reads the recipients from the text); text for an
// SMTP server keeps Bcc recipients in the envelope alone.
//
// Besides the message, the text depends on two fresh unique identifiers (the
// boundary and the Message-ID) and the current local time; both sources can
// be replaced through eMimeEncodeOptions, which makes the output repeatable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_model.h"
#include "zvk_base/guid.h"

namespace xEmail {

// A moment as the Date field writes it: the UTC time and the local offset.
struct eMimeClock {
  int64_t utc_seconds = 0;         // seconds since 1970-01-01 UTC
  int32_t utc_offset_seconds = 0;  // local time minus UTC (east positive)
};

struct eMimeEncodeOptions {
  // Writes the "Bcc:" line. Off for text handed to an SMTP server.
  bool write_bcc = false;
  // Source of the fresh identifiers; empty means eGUID::Create, with every
  // bit set when that fails.
  std::function<eGUID()> new_id;
  // Source of the current time; empty means the system clock and the local
  // time zone.
  std::function<eMimeClock()> now;
};

class eMimeEncoder {
 public:
  eMimeEncoder() = default;
  explicit eMimeEncoder(eMimeEncodeOptions options) : options_(std::move(options)) {}
  virtual ~eMimeEncoder() = default;

  // Builds the text of `message` (MimeMessageText) into `text`, replacing an
  // earlier one. Encoding never fails.
  void Encode(const eEmailMessage& message);

  // The text of the last encoded message.
  std::string text;

 private:
  eMimeEncodeOptions options_;
};

// The whole message: header block, empty line, body.
std::string MimeMessageText(const eEmailMessage& message, const eMimeEncodeOptions& options = {});

// The top Content-Type line without its CRLF.
std::string MimeContentType(const eEmailMessage& message, const std::string& boundary_id);

// An address list: each box as "name <address>" (an empty name leaves the
// leading blank), joined by ", ". When `first_line_used` characters of the
// line are already taken (the field name), the list is folded between two
// addresses so that a line stays within 78 characters where it can.
std::string MimeAddress(const std::vector<eEmailBox>& boxes, size_t first_line_used = 0);

// A display name as an RFC 5322 phrase: as it is when it is plain ASCII
// without specials, quoted when it holds specials, encoded-words when it holds
// non-ASCII bytes. Control characters (line breaks included) become blanks.
std::string MimeDisplayName(const std::string& name);

// The subject as "=?UTF-8?B?...?=" words of at most 50 bytes of the subject
// each (never cut inside a UTF-8 sequence), joined by CRLF and a blank; empty
// for an empty subject. Also plain ASCII subjects are encoded.
std::string MimeEncodedWord(const std::string& subject);

// "<id>@<domain>": the identifier and the part of the sender's address after
// its first "@" (the whole address when it has none).
std::string MimeMessageId(const std::string& sender_address, const eGUID& id);

// The Date field's text of `clock`, e.g. "Tue, 19 May 2020 14:05:09 +0300 (UTC)",
// always with English names.
std::string MimeDateText(const eMimeClock& clock);

// The current time and local offset of this machine.
eMimeClock MimeClockNow();

// `text` with every bare CR and every bare LF turned into CRLF; CRLF pairs
// stay as they are.
std::string MimeCrLf(std::string_view text);

// The body: the text alone, or the multipart/related tree when the message
// has inline attachments.
std::string MimeBody(const eEmailMessage& message, const std::string& boundary_id);

}  // namespace xEmail
