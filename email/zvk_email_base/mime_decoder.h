// The MIME decoder: a received message (or a fetched header block) parsed
// with libetpan into the header of the mail model and a content text.
//
//   xEmail::eMimeDecoder decoder;
//   if (!decoder.Decode(fetched)) return false;   // logged; nothing taken
//   Show(decoder.header.subject, decoder.content);
//
// The header takes the subject and display names decoded to UTF-8 (RFC 2047
// words in any charset that iconv knows), From as boxes, To/Cc/Bcc as groups
// (a plain mailbox becomes a group without a name), Message-ID, In-Reply-To,
// References and the Date in UTC seconds. `content` is the input from where
// the first body starts to its end (or to a zero byte), unchanged: no
// transfer decoding, no charset conversion; a multipart body keeps its
// boundary lines and parts.
//
// Outside input never fails hard. The parser descends one level of its own
// stack per nested container and per nested comment, so a text larger than
// the setting "zvk_email_mimeDecoderMaxSize" (bytes), one with more multipart or
// message/rfc822 containers than "zvk_email_mimeDecoderMaxContainers", one whose
// header fields nest comments deeper than "zvk_email_mimeDecoderMaxCommentDepth",
// and one libetpan rejects give false with a warning, and the decoder's
// members stay as they were.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_email_base/email_model.h"

struct mailimf_field;

namespace xEmail {

class eMimeDecoder {
 public:
  eMimeDecoder() = default;
  virtual ~eMimeDecoder() = default;

  // Parses `text`; true when it was parsed and the fields were taken over.
  [[nodiscard]] bool Decode(const std::string& text);

  std::string content;
  eEmailHeader header;
};

// Takes over one parsed header field into `header` (a later field of the same
// kind replaces an earlier one; kinds the header has no place for are
// ignored).
void MimeDecodeField(const mailimf_field& field, eEmailHeader& header);

// `text` (a subject or display name) with its RFC 2047 words decoded to
// UTF-8; the raw text when decoding fails or gives nothing; empty for null.
std::string MimeDecodeText(const char* text);

// Seconds since 1970 UTC of a date-time read in its own zone (zone as signed
// hhmm, -0130 meaning one and a half hours west).
int64_t MimeDateToUtc(int year, int month, int day, int hour, int minute, int second, int zone);

}  // namespace xEmail
