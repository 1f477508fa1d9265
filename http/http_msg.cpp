/*
 * Writes HTTP requests and decodes their responses step by step from a receive buffer that grows
 * between calls. The encoder queues a request in its window after writing it, and received bytes
 * are decoded into the message at the window's front, so answers are matched to requests by order
 * alone. A message therefore carries both request and response: the response's status, fields and
 * body replace what the request held. Until an answer is complete nothing is consumed, and the
 * caller passes the same text again with more at its end; the message's decode state remembers how
 * far it was read. The header phase chooses the form of the body from the status, the request's
 * method and the fields.
 */
#include "http/http_msg.h"

#include <strings.h>

#include <algorithm>
#include <limits>

#include "zvk_crypto/crypt_tools.h"
#include "transport_tcp/tcp_transport.h"
#include "zvk_io/stream.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xHTTP {

// Caps the header, a single chunk-size line and the trailer block. A setting of zero or below
// becomes a cap of zero through Cap, not an absence of limits.
eSet<int> g_headerSizeMax("zvk_http_headerSizeMax", 65536);
// Caps the body in all its forms: a declared Content-Length, the sum of the chunks, and a body
// that runs to the close. The default is 67108864 bytes.
eSet<int> g_contentSizeMax("zvk_http_contentSizeMax", 64 * 1024 * 1024);

const std::string g_chunkedTerminator = "0\r\n\r\n";
const std::string g_headerEnd = "\r\n\r\n";
const std::string g_lineEnd = "\r\n";
const std::string g_versionPrefix = "HTTP/";

namespace {

struct eNameEntry {
  int value;
  const char* name;
};

// The lookups stop at the entry with a null name, not at a value of 0, because 0 is a real value
// here (DELETE, and "1.0" among the versions). A new table needs that last entry too.
constexpr eNameEntry kMethods[] = {{0, "DELETE"}, {1, "GET"}, {2, "HEAD"},  {3, "MERGE"},
                                   {4, "POST"},   {5, "PUT"}, {6, "PATCH"}, {0, nullptr}};
constexpr eNameEntry kVersions[] = {{0, "1.0"}, {1, "1.1"}, {0, nullptr}};
constexpr eNameEntry kStatuses[] = {
    {200, "HS_OK"},
    {202, "HS_ACCEPTED"},
    {400, "HS_CLIENT_BAD_REQUEST"},
    {401, "HS_CLIENT_UNAUTHORIZED"},
    {403, "HS_CLIENT_FORBIDDEN"},
    {404, "HS_CLIENT_FILEDIR_NOT_FOUND"},
    {405, "HS_CLIENT_VERB_NOT_ALLOWED"},
    {406, "HS_CLIENT_MIMETYPE_NOT_ACCEPTED"},
    {407, "HS_CLIENT_PROXY_AUTHENTICATION_REQUIRED"},
    {412, "HS_CLIENT_PRECONDITION_SET_FAILED"},
    {413, "HS_CLIENT_REQUEST_ENTITY_TOO_LARGE"},
    {414, "HS_CLIENT_REQUEST_URL_TOO_LARGE"},
    {415, "HS_CLIENT_MEDIATYPE_UNSUPPORTED"},
    {416, "HS_CLIENT_REQUESTED_RANGE_NOT_SATISFIABLE"},
    {417, "HS_CLIENT_EXPECTATION_FAILED"},
    {423, "HS_CLIENT_LOCKED_ERROR"},
    {500, "HS_SERVER_INTERNAL_SERVER_ERROR"},
    {501, "HS_SERVER_HEADER_VALUES_NOT_IMPLEMENTED"},
    {502, "HS_SERVER_GATEWAY_BAD"},
    {503, "HS_SERVER_SERVICE_UNAVAILABLE"},
    {504, "HS_SERVER_GATEWAY_TIMEOUT"},
    {505, "HS_SERVER_HTTP_VERSION_NOT_SUPPORTED"},
    {0, nullptr}};

// Gives null for an unknown value, so a caller that formats the result passes it through OrEmpty
// first.
const char* NameIn(const eNameEntry* table, int value) {
  for (; table->name != nullptr; ++table) {
    if (table->value == value) return table->name;
  }
  return nullptr;
}

// The comparison is exact, including case; -1 stands for an unknown name.
int ValueIn(const eNameEntry* table, const std::string& name) {
  for (; table->name != nullptr; ++table) {
    if (name == table->name) return table->value;
  }
  return -1;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Only the space character is trimmed.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Splits at the first `ch` only: "a:b:c" at ':' gives "a" and "b:c". Without the separator
// `second` is not written, so it keeps whatever the caller had in it.
bool SplitAtChar(const std::string& text, std::string& first, std::string& second, char ch) {
  const size_t at = text.find(ch);
  if (at == std::string::npos) {
    first = text;
    return false;
  }
  first = text.substr(0, at);
  second = text.substr(at + 1);
  return true;
}

// Decimal, or hexadecimal after "0x"; false for anything else or a value past
// `limit`.
bool ReadLength(std::string_view text, uint64_t limit, uint64_t& value) {
  value = 0;
  int base = 10;
  // A bare "0x" is too short to count as a prefix; it is read as decimal and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    // The limit is tested after each digit, so `value` is at most `limit` before the next
    // multiplication. The limits used here fit in an int, which keeps the 64-bit product from
    // overflowing however many digits follow.
    value = value * base + static_cast<uint64_t>(digit);
    if (value > limit) return false;
  }
  return true;
}

uint64_t Cap(const eSet<int>& setting) {
  const int v = setting.Value();
  return v <= 0 ? 0 : static_cast<uint64_t>(v);
}

}  // namespace

const char* MethodName(int value) { return NameIn(kMethods, value); }
int MethodValue(const std::string& name) { return ValueIn(kMethods, name); }
const char* VersionName(int value) { return NameIn(kVersions, value); }
int VersionValue(const std::string& name) { return ValueIn(kVersions, name); }
const char* StatusName(int value) { return NameIn(kStatuses, value); }
int StatusValue(const std::string& name) { return ValueIn(kStatuses, name); }

// ---------------------------------------------------------------- pairs

void ePairs::Add(ePair* pair) {
  // Takes ownership at once, so the pair is freed on each way out. A null pair is ignored.
  std::unique_ptr<ePair> owned(pair);
  if (!owned) return;
  // An earlier field of the same name, in any case, gives way to the new one, which goes to the
  // end. Names thus stay unique, and of repeated response fields the last one counts.
  RemoveByKey(owned->name);
  items_.push_back(std::move(owned));
}

// The list still owns the result. The pointer goes stale once the field is removed or another of
// the same name is added.
ePair* ePairs::Find(const std::string& name) const {
  for (const auto& item : items_) {
    if (strcasecmp(item->name.c_str(), name.c_str()) == 0) return item.get();
  }
  return nullptr;
}

bool ePairs::RemoveByKey(const std::string& name) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (strcasecmp((*it)->name.c_str(), name.c_str()) == 0) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

// An empty block is valid and gives no fields. On a bad line the fields before it stay in the
// list, so the contents mean nothing after a false return.
bool ePairs::Parse(std::string_view block) {
  Clear();
  while (!block.empty()) {
    const size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    // The last line has no line end of its own; the rest then becomes empty and the loop stops
    // after this line.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    // Only the first colon divides the line, so "Host: a:80" gives the value "a:80".
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = TrimSpaces(line.substr(0, colon));
    const std::string_view value = TrimSpaces(line.substr(colon + 1));
    if (name.empty() || value.empty()) return false;
    Add(std::string(name), std::string(value));
  }
  return true;
}

std::string ePairs::ParamText() const {
  std::string text;
  for (const auto& item : items_) {
    if (!text.empty()) text += '&';
    // Name and value are encoded separately and the '=' and '&' are added outside the encoding, so
    // that they remain separators.
    text += xCrypt::UrlEncode(item->name);
    text += '=';
    text += xCrypt::UrlEncode(item->value);
  }
  return text;
}

std::string ePairs::LogText() const {
  std::string text;
  for (const auto& item : items_) {
    if (!text.empty()) text += ',';
    text += '(' + item->name + ':' + item->value + ')';
  }
  return text;
}

// ---------------------------------------------------------------- header

std::string eHeaderInfoBase::LogText() const {
  return (format("[operation/%1%, uri/%2%, uriParams/%3%, status/%4%, description/%5%, "
                 "version/%6%]") %
          OrEmpty(MethodName(operation)) % uri % uriParams.ParamText() %
          OrEmpty(StatusName(status)) % description % OrEmpty(VersionName(version)))
      .str();
}

std::string eHeaderInfoClient::FirstLine() const {
  std::string query;
  const std::string params = uriParams.ParamText();
  // A POST leaves its parameters out of the request line; eMsgClient::Text sends them as the body
  // when there is no other content. For a GET with uri "a/b", parameter x=1 and version 1 the line
  // is "GET /a/b?x=1 HTTP/1.1", so `uri` is held without its leading slash.
  if (operation != POST && !params.empty()) query = "?" + params;
  return (format("%1% /%2%%3% %4%%5%") % OrEmpty(MethodName(operation)) % uri % query %
          g_versionPrefix % OrEmpty(VersionName(version)))
      .str();
}

// "HTTP/1.1 404 Not Found" gives version 1, status 404 and description "Not Found". The space
// after the code is required even when the description is empty. An unknown version does not fail
// the line; it is stored as -1.
bool eHeaderInfoClient::ParseFirstLine(const std::string& line) {
  const size_t at = line.find(g_versionPrefix);
  if (at == std::string::npos) return false;
  std::string version_text, rest, code_text, reason;
  if (!SplitAtChar(line.substr(at + g_versionPrefix.size()), version_text, rest, ' ')) {
    return false;
  }
  if (!SplitAtChar(rest, code_text, reason, ' ')) return false;
  uint64_t code = 0;
  // The digits are checked before ReadLength because that function would take a code such as "0x1"
  // for hexadecimal.
  if (code_text.empty() || code_text.size() > 3 ||
      !std::all_of(code_text.begin(), code_text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !ReadLength(code_text, 999, code)) {
    return false;
  }
  status = static_cast<int>(code);
  description = reason;
  version = VersionValue(version_text);
  return true;
}

std::string eHeaderBase::Text(size_t content_length) const {
  // Works on a copy, so that Host and Content-Length replace fields of the same name in the output
  // without changing the message's own list.
  ePairs fields;
  for (size_t i = 0; i < pairs.Count(); ++i) fields.Add(pairs.At(i).name, pairs.At(i).value);
  fields.Add("Host", host);
  if (content_length != 0) fields.Add("Content-Length", std::to_string(content_length));
  // The text ends without a line end after its last field; eMsgBase::Text adds the line end and
  // the empty line together.
  std::string text = info->FirstLine();
  for (size_t i = 0; i < fields.Count(); ++i) {
    text += g_lineEnd;
    text += fields.At(i).name + ':' + fields.At(i).value;
  }
  return text;
}

std::string eHeaderBase::LogText() const {
  return (format("[host/%1%, info/%2%, pairs/%3%]") % host % info->LogText() % pairs.LogText())
      .str();
}

// ---------------------------------------------------------------- message

// Progress of an unfinished decode, so that a text that grew is not parsed
// again from its start.
struct eMsgBase::eDecodeState {
  // HEADER may repeat for interim answers and then leads to one body form or straight to DONE.
  // CHUNK_SIZE and CHUNK_DATA alternate until a chunk of size 0 leads to TRAILER.
  enum ePhase { HEADER, BODY_LENGTH, BODY_TO_CLOSE, CHUNK_SIZE, CHUNK_DATA, TRAILER, DONE };
  ePhase phase = HEADER;
  size_t seen = 0;        // length of the text of the previous call
  size_t header_start = 0;  // start of the status line after any interim answers
  bool input_ended = false;  // the peer closed the stream after the text
  size_t search_from = 0;  // where the next search for a line end starts
  // Offset of the first byte after the header's empty line. Like the other offsets it counts from
  // the start of the text, so it holds only while the caller keeps passing text that begins at the
  // same byte.
  size_t body_start = 0;
  uint64_t length = 0;     // Content-Length, or the size of the current chunk
  size_t pos = 0;          // start of the next chunk-size or trailer line
  size_t trailer_start = 0;  // where the trailer fields after the last chunk begin
};

eMsgBase::eMsgBase(int32_t type, eHeaderBase* created_header)
    : xTCP::eMsg(type), header(created_header), state_(std::make_unique<eDecodeState>()) {}

eMsgBase::~eMsgBase() = default;

std::string eMsgBase::LogText() const {
  return (format("[header/%1%, content/[%2%]]") % header->LogText() % content).str();
}

std::string eMsgBase::ToString() const {
  return (format("type/%1%, http/%2%") % OrEmpty(GetName()) % LogText()).str();
}

void eMsgBase::GetLogText(std::string& text) const { text += ToString(); }

std::string eMsgBase::Text() { return header->Text(content.size()) + g_headerEnd + content; }

void eMsgBase::EncodeTo(IO::eStream& stream) {
  const std::string text = Text();
  // Writes from the start of the stream and rewinds it, leaving the position at the first byte of
  // the request.
  stream.Seek(0);
  stream.Write(text.data(), text.size());
  stream.Seek(0);
}

// Clears the input-ended mark as well, but leaves header and content alone.
void eMsgBase::ResetDecode() { *state_ = eDecodeState(); }

void eMsgBase::SetInputEnded() { state_->input_ended = true; }

// False before the first byte, after a complete answer, and after a refused one, since Invalid
// resets the state.
bool eMsgBase::HasPartialAnswer() const {
  return state_->seen > 0 && state_->phase != eDecodeState::DONE;
}

// Returns the result code so that a failing step can log, reset and return in one statement.
int eMsgBase::Invalid(const std::string& why) {
  xConsole::WarningS(__FILE__, __LINE__, "[HTTP] response not valid: " + why);
  ResetDecode();
  return DECODE_INVALID;
}

int eMsgBase::DecodeFrom(const uint8_t* data, uint32_t length, uint32_t& consumed) {
  return Decode(std::string_view(reinterpret_cast<const char*>(data), length), consumed);
}

// `text` must be everything received and not yet consumed, from the first byte of this answer, on
// each call. `consumed` stays 0 unless the result is DECODE_DONE.
int eMsgBase::Decode(std::string_view text, uint32_t& consumed) {
  consumed = 0;
  eDecodeState& s = *state_;
  // A text shorter than last time, or a call after completion, means a new answer, for which the
  // old offsets would be wrong. The input-ended mark is carried over because it is set just before
  // the decode that needs it.
  if (text.size() < s.seen || s.phase == eDecodeState::DONE) {
    const bool ended = s.input_ended;
    ResetDecode();
    s.input_ended = ended;
  }
  s.seen = text.size();
  // The consumed count is 32 bits wide; with this bound the narrowing casts further down lose
  // nothing.
  if (text.size() > std::numeric_limits<uint32_t>::max()) return Invalid("more than 4 GiB");
  // DecodeHeader returns DECODE_DONE with the phase still HEADER after an interim answer. With
  // "100 Continue" and a "200 OK" block in one buffer, both are read within the same call.
  while (s.phase == eDecodeState::HEADER) {
    const int result = DecodeHeader(text);
    if (result != DECODE_DONE) return result;
  }
  return DecodeBody(text, consumed);
}

namespace {

// True when the comma-separated field value names `token` (any case).
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view item = TrimSpaces(value.substr(0, comma));
    // The sizes are compared first, so "closed" does not match "close". The views have no ending
    // NUL, which is why the comparison is given a length.
    if (item.size() == token.size() && strncasecmp(item.data(), token.data(), token.size()) == 0) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// One header block. An interim answer (1xx but 101) is read past: the phase
// stays HEADER and the next block starts after it; the header cap counts
// the interim blocks too.
int eMsgBase::DecodeHeader(std::string_view text) {
  eDecodeState& s = *state_;
  const uint64_t header_max = Cap(g_headerSizeMax);
  const size_t end = text.find(g_headerEnd, std::max(s.search_from, s.header_start));
  if (end == std::string_view::npos) {
    // Up to three bytes at the end may be the start of the empty line's four. With a cap of 65536,
    // 65539 bytes without an end still wait and 65540 are refused.
    if (text.size() > header_max + 3) {
      return Invalid(format("header longer than %1% bytes") % header_max);
    }
    // Steps back three bytes so that a terminator split between two reads is found. After 100
    // bytes the next search starts at 97.
    s.search_from = text.size() < 3 ? 0 : text.size() - 3;
    return DECODE_MORE;
  }
  if (end > header_max) return Invalid(format("header longer than %1% bytes") % header_max);
  const std::string_view block = text.substr(s.header_start, end - s.header_start);
  const size_t line_end = block.find(g_lineEnd);
  const std::string first_line(block.substr(0, line_end));
  // A header may consist of the status line alone, in which case the block holds no line end and
  // there are no fields to parse.
  if (line_end == std::string_view::npos && block.find(g_versionPrefix) == std::string_view::npos) {
    return Invalid("no line end in the header");
  }
  if (!header->info->ParseFirstLine(first_line)) return Invalid("bad status line");
  const std::string_view fields =
      line_end == std::string_view::npos ? std::string_view() : block.substr(line_end + 2);
  // This list held the request's fields until now; Parse empties it before it adds those of the
  // response.
  if (!header->pairs.Parse(fields)) return Invalid("bad header field");
  s.body_start = end + g_headerEnd.size();
  const int status = header->info->status;
  if (status >= 100 && status < 200) {
    // A switch of protocols is never asked for; any other 1xx answer only
    // precedes the final one.
    if (status == 101) return Invalid("unasked protocol switch");
    s.header_start = s.body_start;
    s.search_from = s.body_start;
    header->pairs.Clear();
    return DECODE_DONE;
  }
  // The operation is still that of the request, as the status line does not change it. A HEAD
  // answer may declare a length, but no body follows, and waiting for one would stall the
  // connection.
  if (header->info->operation == HEAD) {
    s.phase = eDecodeState::DONE;
    return DECODE_DONE;
  }
  const uint64_t content_max = Cap(g_contentSizeMax);
  // These statuses have no body by the HTTP standard, so this test comes before the length fields
  // are looked at.
  if (status == 204 || status == 304) {
    s.phase = eDecodeState::DONE;
  } else if (const ePair* length = header->pairs.Find("Content-Length")) {
    if (!ReadLength(length->value, content_max, s.length)) {
      return Invalid(format("Content-Length \"%1%\" unreadable or above %2%") % length->value %
                     content_max);
    }
    s.phase = eDecodeState::BODY_LENGTH;
  } else if (const ePair* coding = header->pairs.Find("Transfer-Encoding");
             coding != nullptr && coding->value == "chunked") {
    // `content` may still hold the request's body, and chunks are appended, so it has to be
    // emptied first.
    content.clear();
    s.phase = eDecodeState::CHUNK_SIZE;
    s.pos = s.body_start;
    s.search_from = s.pos;
  } else if (const ePair* connection = header->pairs.Find("Connection");
             connection != nullptr && HasToken(connection->value, "close")) {
    // Neither a length nor chunks, and the server closes: the body runs to
    // the end of the stream.
    s.phase = eDecodeState::BODY_TO_CLOSE;
  } else {
    s.phase = eDecodeState::DONE;
  }
  return DECODE_DONE;
}

int eMsgBase::DecodeBody(std::string_view text, uint32_t& consumed) {
  eDecodeState& s = *state_;
  switch (s.phase) {
    case eDecodeState::DONE:
      // Without a body, the request's own content must not be mistaken for the answer's.
      if (header->info->operation != HEAD) content.clear();
      consumed = static_cast<uint32_t>(s.body_start);
      return DECODE_DONE;
    case eDecodeState::BODY_LENGTH:
      // The text never shrinks within one decode, so it reaches at least to `body_start` and the
      // subtraction cannot wrap. With the body at 40, a length of 10 and 45 bytes received, 5 are
      // there and the decode waits.
      if (text.size() - s.body_start < s.length) return DECODE_MORE;
      content.assign(text.substr(s.body_start, s.length));
      consumed = static_cast<uint32_t>(s.body_start + s.length);
      s.phase = eDecodeState::DONE;
      return DECODE_DONE;
    case eDecodeState::BODY_TO_CLOSE: {
      const uint64_t content_max = Cap(g_contentSizeMax);
      // Tested before the end is known, so that a body without end is refused as soon as it passes
      // the cap.
      if (text.size() - s.body_start > content_max) {
        return Invalid(format("body up to the close above %1% bytes") % content_max);
      }
      if (!s.input_ended) return DECODE_MORE;
      content.assign(text.substr(s.body_start));
      // The whole text belongs to this answer, since the close is what ends it.
      consumed = static_cast<uint32_t>(text.size());
      s.phase = eDecodeState::DONE;
      return DECODE_DONE;
    }
    // Just the chunk phases arrive here; Decode does not leave its header loop while the phase is
    // HEADER.
    default:
      return DecodeChunks(text, consumed);
  }
}

// Each round finishes one piece and moves `pos` past it, or returns DECODE_MORE with the state
// ready to go on from there. For "5\r\nhello\r\n0\r\n\r\n" `pos` moves from the body's start by 3,
// then to 10, 13 and 15; the empty line at 13 ends the answer.
int eMsgBase::DecodeChunks(std::string_view text, uint32_t& consumed) {
  eDecodeState& s = *state_;
  const uint64_t line_max = Cap(g_headerSizeMax);
  const uint64_t content_max = Cap(g_contentSizeMax);
  for (;;) {
    if (s.phase == eDecodeState::CHUNK_DATA) {
      // The data and the line end after it.
      if (text.size() - s.pos < s.length + 2) return DECODE_MORE;
      if (text.substr(s.pos + s.length, 2) != g_lineEnd) return Invalid("chunk data not ended by a line end");
      if (content.capacity() - content.size() < s.length) {
        // Room for all the body bytes received so far, so that a response
        // that arrived whole is copied once (the string still grows at least
        // twofold when it grows, so slices stay linear).
        content.reserve(std::min<uint64_t>(content.size() + (text.size() - s.pos), Cap(g_contentSizeMax)));
      }
      content.append(text.substr(s.pos, s.length));
      s.pos += s.length + 2;
      // The search has to move along with `pos`; chunk data may itself contain line ends, which
      // must not be taken for the end of a size line.
      s.search_from = s.pos;
      s.phase = eDecodeState::CHUNK_SIZE;
      continue;
    }
    // A chunk-size line or a trailer line. A size line, and the trailer
    // block as a whole, may be at most `line_max` bytes long. The same
    // limit holds before the line end has arrived: a text that ends in the
    // line end's "\r" is judged without it, so that a line of exactly the
    // cap decodes the same whole as in slices.
    const size_t limited_from = s.phase == eDecodeState::TRAILER ? s.trailer_start : s.pos;
    const size_t end = text.find(g_lineEnd, s.search_from);
    if (end == std::string_view::npos) {
      const size_t partial_cr = text.size() > s.pos && text.back() == '\r' ? 1 : 0;
      if (text.size() - partial_cr - limited_from > line_max) {
        return Invalid(s.phase == eDecodeState::TRAILER ? "trailer too long" : "chunk line too long");
      }
      // The last byte may be the "\r" of a line end still to be completed, so it is searched
      // again. The search never starts before `pos`.
      s.search_from = text.size() == s.pos ? s.pos : text.size() - 1;
      return DECODE_MORE;
    }
    if (end - limited_from > line_max) {
      return Invalid(s.phase == eDecodeState::TRAILER ? "trailer too long" : "chunk line too long");
    }
    const std::string_view line = text.substr(s.pos, end - s.pos);
    s.pos = end + 2;
    s.search_from = s.pos;
    if (s.phase == eDecodeState::TRAILER) {
      // Trailer fields are read past, up to the empty line.
      if (!line.empty()) continue;
      consumed = static_cast<uint32_t>(s.pos);
      s.phase = eDecodeState::DONE;
      s.body_start = s.pos;  // a repeated call reports the same consumed count
      return DECODE_DONE;
    }
    // The size in hexadecimal; extensions after ";" are ignored.
    std::string_view size_text = TrimSpaces(line.substr(0, line.find(';')));
    uint64_t size = 0;
    if (size_text.size() > 2 && size_text[0] == '0' && (size_text[1] == 'x' || size_text[1] == 'X')) {
      return Invalid("bad chunk size");
    }
    // The added "0x" makes ReadLength read hexadecimal: "1a" becomes 26. The emptiness test guards
    // against a line that is blank or holds just an extension.
    if (size_text.empty() || !ReadLength("0x" + std::string(size_text), content_max, size)) {
      return Invalid(format("bad chunk size \"%1%\"") % std::string(size_text.substr(0, 32)));
    }
    // Checked when the size is announced, before the data is waited for. Both terms are at most
    // the cap, so the sum cannot overflow.
    if (content.size() + size > content_max) {
      return Invalid(format("chunked body above %1% bytes") % content_max);
    }
    // The last chunk has no data and no line end after it, so the next line already belongs to the
    // trailer.
    if (size == 0) {
      s.phase = eDecodeState::TRAILER;
      s.trailer_start = s.pos;
      continue;
    }
    s.length = size;
    s.phase = eDecodeState::CHUNK_DATA;
  }
}

eMsgClient::eMsgClient(int32_t type) : eMsgBase(type, new eHeaderClient) {}

void eMsgClient::AddHeader(const std::string& name, const std::string& value) {
  // A CR, LF or NUL would end the header line and let the rest of the text
  // (a token from outside, say) become header lines of its own: such a field
  // is refused, and the request goes without it.
  if (name.find_first_of(std::string_view("\r\n\0:", 4)) != std::string::npos ||
      value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    // Logs the name up to its first CR, LF or NUL, so that it cannot break the log line; the value
    // is left out.
    xConsole::WarningS(__FILE__, __LINE__,
                       "[HTTP] header refused, its name or value would end the line: " +
                           name.substr(0, name.find_first_of(std::string_view("\r\n\0", 3))));
    return;
  }
  // An empty value adds nothing and leaves an earlier field of the same name in place.
  if (!value.empty()) header->pairs.Add(name, value);
}

std::string eMsgClient::Text() {
  // Has to come before the base call, which measures `content` for Content-Length. Parameters a=1
  // and b=2 give the body "a=1&b=2" and a length of 7.
  if (content.empty() && header->info->operation == POST) content = header->info->uriParams.ParamText();
  return eMsgBase::Text();
}

// ---------------------------------------------------------------- encoder

eMsgEncoderClient::eMsgEncoderClient() = default;
eMsgEncoderClient::~eMsgEncoderClient() = default;

void eMsgEncoderClient::Reset() {
  window_.Clear();
  // Declared before the lock and so destroyed after it: the old refused message is let go only
  // once the lock is free.
  eReferencedHolder<eMsgClient> gone;
  eCriticalSectionScope lock(refused_lock_);
  gone = std::move(refused_);
}

bool eMsgEncoderClient::Encode(xTCP::eMsg* msg, IO::eStream& stream) {
  // The cast gives null for a null message as well as for one of another type; both are refused
  // below.
  eMsgClient* request = dynamic_cast<eMsgClient*>(msg);
  if (request == nullptr) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[HTTP] message of type %1% is not an HTTP request: not encoded") %
                           (msg != nullptr ? msg->GetType() : -1));
    return false;
  }
  // The same message may be sent again, and progress left from an earlier answer would spoil the
  // decoding of the new one.
  request->ResetDecode();
  request->EncodeTo(stream);
  // The order of the pushes must be the order in which requests go out, because DecodeFront has
  // nothing else to match answers by.
  window_.Push(request);
  return true;
}

// True with a null `msg` means that more bytes are needed; false means that the stream can't be
// decoded further.
bool eMsgEncoderClient::Decode(const uint8_t* data, uint32_t available, uint32_t& consumed,
                               xTCP::eMsg*& msg) {
  return DecodeFront(data, available, false, consumed, msg);
}

bool eMsgEncoderClient::DecodeAtEnd(const uint8_t* data, uint32_t available, uint32_t& consumed,
                                    xTCP::eMsg*& msg) {
  return DecodeFront(data, available, true, consumed, msg);
}

bool eMsgEncoderClient::DecodeFront(const uint8_t* data, uint32_t available, bool at_end,
                                    uint32_t& consumed, xTCP::eMsg*& msg) {
  consumed = 0;
  msg = nullptr;
  // The message keeps its place in the window until RemoveFront, so an unfinished answer finds the
  // same request, with its decode state, on the next call.
  eReferencedHolder<xTCP::eMsg> front = AdoptRef(window_.Pop());
  if (!front) {
    if (at_end) return true;  // nothing waits for the bytes; they go with the stream
    xConsole::Warning(__FILE__, __LINE__, "[HTTP] bytes received while no request waits");
    return false;
  }
  eMsgClient* request = static_cast<eMsgClient*>(front.get());
  // Must precede the decode: a body that runs to the close is complete only when this mark is set.
  if (at_end) request->SetInputEnded();
  uint32_t used = 0;
  int result = request->DecodeFrom(data, available, used);
  if (result == DECODE_MORE) {
    if (at_end) return true;  // cut short: the caller drops the rest
    // The transport stops reading once it holds this much: an answer that
    // has not ended by then never will.
    if (available < xTCP::eTransport::GetReceiveBufferedMax()) return true;
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[HTTP] response not valid: longer than the receive buffer (%1% bytes)") %
                           available);
    result = DECODE_INVALID;
  }
  // Reached for complete and refused answers alike; in both cases the request no longer waits.
  window_.RemoveFront();
  if (result != DECODE_DONE) {
    request->OnAnswerRefused();
    eCriticalSectionScope lock(refused_lock_);
    // Kept for TakeRefused. A newer refused request takes the place of one that nobody has
    // fetched.
    refused_ = eReferencedHolder<eMsgClient>(request);
    return false;
  }
  consumed = used;
  // The caller receives the reference that `front` held.
  msg = front.release();
  return true;
}

eMsgClient* eMsgEncoderClient::TakeCutShort() {
  eReferencedHolder<xTCP::eMsg> front = AdoptRef(window_.Pop());
  // A request whose answer has not begun stays in the window; just one that has received part of
  // its answer is handed out.
  if (!front || !static_cast<eMsgClient*>(front.get())->HasPartialAnswer()) return nullptr;
  window_.RemoveFront();
  return static_cast<eMsgClient*>(front.release());
}

eMsgClient* eMsgEncoderClient::TakeRefused() {
  eCriticalSectionScope lock(refused_lock_);
  // Hands the reference to the caller and leaves the holder empty, so a refused request is
  // delivered once.
  return refused_.release();
}

int eMsgEncoderClient::GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) {
  // Reports 0 for any input; where an answer ends is found by decoding it.
  total = 0;
  return 0;
}

// ---------------------------------------------------------------- address

eAddress::eAddress(const std::string& url) : port(0) {
  std::string rest = url;
  // A search limited to position 0 is a test for a prefix. The scheme sets the default port, which
  // stays 0 for a text without a scheme.
  if (rest.rfind("https://", 0) == 0) {
    port = 443;
    rest = rest.substr(8);
  } else if (rest.rfind("http://", 0) == 0) {
    port = 80;
    rest = rest.substr(7);
  }
  std::string host_part, port_text;
  SplitAtChar(rest, host_part, port_text, ':');
  // `path` is stored without its leading slash and is not written when `host_part` has none.
  SplitAtChar(host_part, host, path, '/');
  if (!port_text.empty()) {
    uint64_t value = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') break;
      // Held at 65535 at each digit, so "70000" gives 65535 instead of wrapping in the 16-bit
      // cast. Reading stops at the first character that is not a digit.
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), 65535);
    }
    port = static_cast<uint16_t>(value);
  }
}

std::string eAddress::ToString() const { return (format("%1%:%2%") % host % port).str(); }

}  // namespace xHTTP
