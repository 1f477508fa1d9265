#include "zvk_email_base/mime_encoder.h"

#include <time.h>

#include <cstdio>
#include <string_view>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xEmail {
namespace {

constexpr char kCrLf[] = "\r\n";
// Bytes of the subject per encoded-word.
constexpr size_t kSubjectPiece = 50;
// Bytes of a display name per encoded-word: 45 bytes give 60 base64
// characters, so a word stays within the 75 characters RFC 2047 allows.
constexpr size_t kNamePiece = 45;
// The line length RFC 5322 recommends; address lists fold to keep it.
constexpr size_t kFoldWidth = 78;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Splits `text` into pieces of at most `limit` bytes, each ending on a UTF-8
// character boundary. A piece that holds no boundary at all (bytes that are
// no UTF-8) is cut at the limit, so every step makes progress.
std::vector<std::string_view> Pieces(std::string_view text, size_t limit) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = std::min(limit, text.size() - pos);
    if (pos + len < text.size()) {
      size_t cut = len;
      while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[pos + cut]))) --cut;
      if (cut > 0) len = cut;
    }
    pieces.push_back(text.substr(pos, len));
    pos += len;
  }
  return pieces;
}

std::string EncodedWords(std::string_view text, size_t limit, const char* joint) {
  std::string out;
  for (std::string_view piece : Pieces(text, limit)) {
    if (!out.empty()) out += joint;
    out += "=?UTF-8?B?";
    out += xCrypt::Base64Encode(std::string(piece));
    out += "?=";
  }
  return out;
}

// `text` without CR, LF and NUL: for values that go inside a header line.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  }
  return out;
}

// A quoted-string parameter value: one line, with '"' and '\' escaped.
std::string QuotedValue(std::string_view text) {
  std::string out;
  for (char c : OneLine(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string CleanAddress(const std::string& address) {
  std::string clean = OneLine(address);
  if (clean.size() != address.size()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[EMAIL][MIME] line break removed from address %1%") % clean);
  }
  return clean;
}

// RFC 5322 field name: printable ASCII except the colon.
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126 || c == ':') return false;
  }
  return true;
}

bool IsHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const char* PriorityText(ePriority priority) {
  switch (static_cast<int>(priority)) {
    case 0:
      return "1 (High)";
    case 2:
      return "5 (Low)";
    default:
      return "3 (Normal)";
  }
}

// Days since 1970-01-01 to year, month (1-12) and day (1-31), proleptic
// Gregorian calendar.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

eGUID FreshId(const eMimeEncodeOptions& options) {
  if (options.new_id) return options.new_id();
  eGUID id(0xFFFFFFFFu, 0xFFFF, 0xFFFF, ~0ull);
  static_cast<void>(id.Create());  // a failure keeps every bit set, as documented
  return id;
}

}  // namespace

void eMimeEncoder::Encode(const eEmailMessage& message) {
  text = MimeMessageText(message, options_);
}

std::string MimeDisplayName(const std::string& name) {
  std::string clean = name;
  bool non_ascii = false;
  bool specials = false;
  for (char& c : clean) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
    if (u >= 0x80) non_ascii = true;
    if (std::string_view("()<>[]:;@\\,.\"").find(c) != std::string_view::npos) specials = true;
  }
  // A name that looks like an encoded-word would be decoded by readers.
  if (clean.find("=?") != std::string::npos) specials = true;
  if (non_ascii) return EncodedWords(clean, kNamePiece, " ");
  if (!specials) return clean;
  std::string quoted = "\"";
  for (char c : clean) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string MimeAddress(const std::vector<eEmailBox>& boxes, size_t first_line_used) {
  std::string out;
  size_t line = first_line_used;
  bool first = true;
  for (const eEmailBox& box : boxes) {
    const std::string one = MimeDisplayName(box.name) + " <" + CleanAddress(box.address) + ">";
    if (!first) {
      if (line + 2 + one.size() > kFoldWidth) {
        out += ",\r\n ";
        line = 1;
      } else {
        out += ", ";
        line += 2;
      }
    }
    first = false;
    out += one;
    line += one.size();
  }
  return out;
}

std::string MimeEncodedWord(const std::string& subject) {
  return EncodedWords(subject, kSubjectPiece, "\r\n ");
}

std::string MimeMessageId(const std::string& sender_address, const eGUID& id) {
  const std::string address = OneLine(sender_address);
  const size_t at = address.find('@');
  const std::string domain = at == std::string::npos ? address : address.substr(at + 1);
  return id.ToString() + "@" + domain;
}

eMimeClock MimeClockNow() {
  eMimeClock clock;
  const time_t now = time(nullptr);
  clock.utc_seconds = static_cast<int64_t>(now);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) {
    clock.utc_offset_seconds = static_cast<int32_t>(local.tm_gmtoff);
  }
  return clock;
}

std::string MimeDateText(const eMimeClock& clock) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int64_t local = clock.utc_seconds + clock.utc_offset_seconds;
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 1, day = 1;
  CivilFromDays(days, year, month, day);
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);  // 1970-01-01 was a Thursday
  const int32_t offset = clock.utc_offset_seconds;
  const int32_t magnitude = (offset < 0 ? -offset : offset) / 60;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04lld %02d:%02d:%02d %c%02d%02d (UTC)",
                kDays[weekday], day, kMonths[month - 1], static_cast<long long>(year),
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return buffer;
}

std::string MimeContentType(const eEmailMessage& message, const std::string& boundary_id) {
  if (!message.attaches.empty()) {
    return format(
               "Content-Type: multipart/related; boundary=\"header_%1%\"; "
               "type=\"multipart/alternative\"") %
           boundary_id;
  }
  const std::string charset = QuotedValue(message.char_set);
  if (message.is_html) return format("Content-Type: text/html; charset=\"%1%\"") % charset;
  return format("Content-Type: text/plain; charset=\"%1%\"") % charset;
}

std::string MimeCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += kCrLf;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string MimeBody(const eEmailMessage& message, const std::string& boundary_id) {
  // Every line of the body ends with CRLF: a bare LF or CR would let a
  // server that reads either as a line end see a "." line of the text as the
  // end of the SMTP data (and the rest as commands or a second message).
  if (message.attaches.empty()) return MimeCrLf(message.text) + kCrLf + kCrLf;
  const std::string& id = boundary_id;
  std::string body;
  body.reserve(message.text.size() + 512);
  body += kCrLf;
  body += "--header_" + id + kCrLf;
  body += "Content-Type: multipart/alternative; boundary=\"inline_" + id + "\"\r\n\r\n";
  body += "--inline_" + id + kCrLf;
  body += "Content-Type: text/html; charset=\"" + QuotedValue(message.char_set) + "\"\r\n";
  // The Gmail service finds this label to name its own encoding instead.
  body += "Content-Transfer-Encoding: " + g_quotedPrintable + "\r\n\r\n";
  body += MimeCrLf(message.text);
  body += kCrLf;
  body += "--inline_" + id + "--\r\n\r\n";
  for (const eInlineAttach& attach : message.attaches) {
    body.reserve(body.size() + attach.attach.size() + 512);
    const std::string name = QuotedValue(attach.name);
    const std::string content_id = OneLine(attach.contentId);
    body += "--header_" + id + kCrLf;
    body += "Content-Type: image/png; name=\"" + name + "\"\r\n";
    body += "Content-Description: " + content_id + kCrLf;
    body += "Content-Disposition: inline; filename=\"" + name +
            "\"; size=" + std::to_string(attach.size) + kCrLf;
    body += "Content-ID: <" + content_id + ">\r\n";
    body += "Content-Transfer-Encoding: base64\r\n\r\n";
    body += MimeCrLf(attach.attach);
    body += kCrLf;
  }
  body += "--header_" + id + "--\r\n";
  return body;
}

std::string MimeMessageText(const eEmailMessage& message, const eMimeEncodeOptions& options) {
  const std::string boundary_id = FreshId(options).ToString();
  std::string text;
  text.reserve(message.text.size() + 1024);
  text += MimeContentType(message, boundary_id) + kCrLf;
  text += "MIME-Version: 1.0\r\n";
  if (!message.to.empty()) text += "To: " + MimeAddress(message.to, 4) + kCrLf;
  if (!message.cc.empty()) text += "Cc: " + MimeAddress(message.cc, 4) + kCrLf;
  if (options.write_bcc && !message.bcc.empty()) {
    text += "Bcc: " + MimeAddress(message.bcc, 5) + kCrLf;
  }
  text += "From: " + MimeAddress({message.from}, 6) + kCrLf;
  text += "Message-ID: <" + MimeMessageId(message.from.address, FreshId(options)) + ">\r\n";
  text += "Content-Transfer-Encoding: 7bit\r\n";
  text += std::string("X-Priority: ") + PriorityText(message.priority) + kCrLf;
  text += "Subject: " + MimeEncodedWord(message.subject) + kCrLf;
  text += "Date: " + MimeDateText(options.now ? options.now() : MimeClockNow()) + kCrLf;
  for (const eHeaderProperty& property : message.header_properties) {
    if (!IsFieldName(property.name) || !IsHeaderValue(property.value)) {
      xConsole::WarningS(
          __FILE__, __LINE__,
          format("[EMAIL][MIME] header line left out: name/%1%") % OneLine(property.name));
      continue;
    }
    text += property.name + ": " + property.value + kCrLf;
  }
  text += kCrLf;
  text += MimeBody(message, boundary_id);
  return text;
}

}  // namespace xEmail
