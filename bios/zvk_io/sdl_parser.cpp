// The SDL lexer: a table-driven scanner over one whole source text.
#include "zvk_io/sdl_parser.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "zvk_io/stream.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/to_string.h"

namespace {

// The default is 67108864 bytes. The value is read again for each source through MaxSourceSize, so
// a change applies to parsers created afterwards.
eSet<int> s_sdlMaxSourceSize("zvk_io_sdlMaxSourceSize", 64 * 1024 * 1024);

// ---- the lexer table --------------------------------------------------

enum eClass : uint8_t { kBlank, kLineEnd, kLetter, kDigit, kHexLetter, kExact, kAny };
// kLook leaves the byte for the next token, kSkip consumes it, and kTake consumes it and stretches
// the token text to include it.
enum eAction : uint8_t { kLook, kSkip, kTake };

// One transition: when the current byte matches `cls` (or equals `exact` for kExact), Lex performs
// `action` and moves to state `next`.
struct eRow {
  eClass cls;
  char exact;
  uint8_t next;  // 13 accepts
  eAction action;
  eSDLParserLexType kind;  // the kind of an accepting row
};

// One past the last working state, 12, so it can never be an index into kStates. Adding a state
// means moving this value.
constexpr uint8_t kAccept = 13;
// Fills the kind of rows that do not accept; Lex does not read it from them.
constexpr eSDLParserLexType kNone = LEX_INVALID;

// The rows of each working state, in order; the first matching row wins.
// Every list ends with an "any" row, so a byte always matches.
constexpr eRow kState0[] = {
    {kLetter, 0, 8, kTake, kNone},
    {kExact, '%', 8, kTake, kNone},
    {kExact, '(', kAccept, kSkip, LEX_CONTROL_START},
    {kExact, ')', kAccept, kSkip, LEX_CONTROL_END},
    {kBlank, 0, 0, kSkip, kNone},
    {kExact, '0', 9, kTake, kNone},
    {kDigit, 0, 5, kTake, kNone},
    {kExact, '-', 4, kTake, kNone},
    {kExact, '+', 4, kTake, kNone},
    {kExact, '*', kAccept, kTake, LEX_OPERATOR},
    {kExact, '/', kAccept, kTake, LEX_OPERATOR},
    {kExact, '"', 2, kSkip, kNone},
    {kExact, ';', 1, kSkip, kNone},
    {kExact, '{', 11, kSkip, kNone},
    {kExact, '}', kAccept, kSkip, LEX_BLOCK_END},
    {kAny, 0, kAccept, kLook, LEX_INVALID},
};
// Comment state, entered by ';'. The line end leads back to the start state, and nothing is taken,
// so a comment leaves no trace in the token.
constexpr eRow kState1[] = {
    {kLineEnd, 0, 0, kSkip, kNone},
    {kAny, 0, 1, kSkip, kNone},
};
// String state. The quotes are skipped and the content is taken, with backslash sequences kept as
// written. A bare line end makes the token LEX_INVALID.
constexpr eRow kState2[] = {
    {kExact, '"', kAccept, kSkip, LEX_STRING},
    {kExact, '\\', 3, kTake, kNone},
    {kLineEnd, 0, kAccept, kLook, LEX_INVALID},
    {kAny, 0, 2, kTake, kNone},
};
// Whatever follows a backslash is taken unseen, so an escaped quote does not close the string.
constexpr eRow kState3[] = {
    {kAny, 0, 2, kTake, kNone},
};
// A sign counts as part of a number only when a digit follows directly: "-5" is one number, "- 5"
// is an operator and then a number.
constexpr eRow kState4[] = {
    {kDigit, 0, 5, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_OPERATOR},
};
// Digits alone accept as LEX_INT32 whatever their size; ClassifyToken later turns the kind into
// LEX_INT64 if the value needs it.
constexpr eRow kState5[] = {
    {kDigit, 0, 5, kTake, kNone},
    {kExact, '.', 6, kTake, kNone},
    {kExact, 'e', 7, kTake, kNone},
    {kExact, 'E', 7, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_INT32},
};
constexpr eRow kState6[] = {
    {kDigit, 0, 6, kTake, kNone},
    {kExact, 'e', 7, kTake, kNone},
    {kExact, 'E', 7, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_FLOAT},
};
constexpr eRow kState7[] = {
    {kExact, '-', 7, kTake, kNone},
    {kExact, '+', 7, kTake, kNone},
    {kDigit, 0, 7, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_FLOAT},
};
constexpr eRow kState8[] = {
    {kLetter, 0, 8, kTake, kNone},
    {kDigit, 0, 8, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_IDENTIFIER},
};
// After a leading zero. The 'x' is skipped, yet it stays in the text once a hex digit follows,
// because Lex copies the whole span from the first to the last taken byte: "0x1F" keeps all four
// characters.
constexpr eRow kState9[] = {
    {kExact, 'x', 10, kSkip, kNone},
    {kDigit, 0, 5, kTake, kNone},
    {kExact, '.', 6, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_INT32},
};
constexpr eRow kState10[] = {
    {kDigit, 0, 10, kTake, kNone},
    {kHexLetter, 0, 10, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_HEX},
};
// After '{'. A '#' starts a tag that belongs to the same token, so "{#tag" is a single
// LEX_BLOCK_START, whereas "{name" accepts at once and leaves the name as a separate identifier.
constexpr eRow kState11[] = {
    {kExact, '#', 12, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_BLOCK_START},
};
constexpr eRow kState12[] = {
    {kExact, '#', 12, kTake, kNone},
    {kExact, '-', 12, kTake, kNone},
    {kExact, '+', 12, kTake, kNone},
    {kLetter, 0, 12, kTake, kNone},
    {kDigit, 0, 12, kTake, kNone},
    {kAny, 0, kAccept, kLook, LEX_BLOCK_START},
};

struct eStateRows {
  const eRow* rows;
  size_t count;
};

template <size_t N>
constexpr eStateRows Rows(const eRow (&rows)[N]) {
  return eStateRows{rows, N};
}

// The position in this array is the state number used in the `next` column, so the order must
// follow the names kState0 to kState12.
constexpr eStateRows kStates[] = {
    Rows(kState0), Rows(kState1), Rows(kState2),  Rows(kState3),  Rows(kState4),
    Rows(kState5), Rows(kState6), Rows(kState7),  Rows(kState8),  Rows(kState9),
    Rows(kState10), Rows(kState11), Rows(kState12),
};

// Letters and digits are plain ASCII ranges, independent of the locale. A byte of 0x80 or above
// matches only kAny, so UTF-8 text is accepted in strings and comments but gives LEX_INVALID where
// a token should start.
bool Matches(const eRow& row, unsigned char c) {
  switch (row.cls) {
    case kBlank:
      // '=' counts as blank, so "port = 25" and "port 25" give the same tokens.
      return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=';
    case kLineEnd:
      return c == '\r' || c == '\n';
    case kLetter:
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    case kDigit:
      return c >= '0' && c <= '9';
    case kHexLetter:
      return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    case kExact:
      return c == static_cast<unsigned char>(row.exact);
    case kAny:
      return true;
  }
  return false;
}

// Truncates toward zero, saturating at the limits of T (compared as floats).
template <class T>
T SaturatedTruncate(float value) {
  // NaN compares false with both limits and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr float kLow = static_cast<float>(std::numeric_limits<T>::min());
  // For int32_t this rounds up to 2147483648.0. The >= test below therefore catches each float
  // that does not fit, as the next smaller float is 2147483520. For example 3e9 gives 2147483647
  // and -2.7 gives -2.
  constexpr float kHigh = static_cast<float>(std::numeric_limits<T>::max());
  if (value <= kLow) return std::numeric_limits<T>::min();
  if (value >= kHigh) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Reads everything from the stream's position to the end of its data, up to
// the cap (asking only for what the stream holds: memory streams raise on a
// read past their end). False when the source is longer than the cap.
bool ReadAll(IO::eStream& stream, std::string& out) {
  const uint64_t remaining = stream.GetRemaining();
  // Returning before the resize leaves `out` as it was, which for the constructor below means
  // empty.
  if (remaining > eSDLParser::MaxSourceSize()) return false;
  out.resize(static_cast<size_t>(remaining));
  size_t done = 0;
  while (done < out.size()) {
    const size_t got = stream.Read(out.data() + done, out.size() - done);
    // A read of 0 bytes ends the loop, and the resize below then drops the part that was never
    // filled.
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  return true;
}

}  // namespace

// ---- keywords ------------------------------------------------------------

eSDLKeyword::eSDLKeyword(eSDLKeyword*& head, const char* name_, int id_) : name(name_), id(id_) {
  // Keywords form a linked list through their own objects: the first one becomes the head and
  // later ones are appended, so the list keeps construction order. The list holds plain pointers
  // and must not be used after an entry is destroyed.
  if (head == nullptr) {
    head = this;
    return;
  }
  eSDLKeyword* last = head;
  while (last->next != nullptr) last = last->next;
  last->next = this;
}

int eSDLKeyword::Find(const eSDLKeyword* table, const std::string& text) {
  for (const eSDLKeyword* entry = table; entry != nullptr; entry = entry->next) {
    // Case is ignored. The length test is needed because strcasecmp stops at the first NUL, so a
    // longer text with a NUL inside could otherwise match. With duplicate names the first entry
    // wins.
    if (entry->name != nullptr && strcasecmp(entry->name, text.c_str()) == 0 &&
        std::strlen(entry->name) == text.size()) {
      return entry->id;
    }
  }
  // 0 means "not found", so a keyword with the id 0 is never recognized by ClassifyToken.
  return 0;
}

const char* eSDLKeyword::FindName(const eSDLKeyword* table, int id) {
  for (const eSDLKeyword* entry = table; entry != nullptr; entry = entry->next) {
    if (entry->id == id) return entry->name;
  }
  return nullptr;
}

// ---- conversions ---------------------------------------------------------

namespace xStringsUtils {

float ToFloat(const std::string& text) {
  float value = 0;
  FromString(value, text);
  return value;
}

int64_t ToInt64(const std::string& text) {
  long long value = 0;
  FromString(value, text);
  return value;
}

}  // namespace xStringsUtils

// ---- the parser ------------------------------------------------------------

size_t eSDLParser::MaxSourceSize() {
  const int cap = s_sdlMaxSourceSize.Value();
  // A zero or negative setting gives a cap of 0, and ReadAll then refuses any source that is not
  // empty.
  return cap > 0 ? static_cast<size_t>(cap) : 0;
}

eSDLParser::eSDLParser(const std::string& name, IO::eStream& stream, const eKeywordStack& keywords,
                       const eDefinitions& definitions, std::shared_ptr<eSDLCipher> cipher)
    : keywords_(keywords), name_(name) {
  std::string raw;
  // An oversized source only warns. `raw` stays empty, the cipher is bypassed, and the parser goes
  // on with an empty text whose first token is LEX_END.
  if (!ReadAll(stream, raw)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("SDL source %1% is larger than %2% bytes; it is not read") %
                           (name.empty() ? std::string("(stream)") : name) % MaxSourceSize());
  }
  if (cipher && !raw.empty()) {
    // The buffer is at least as large as the input, which also covers a cipher that reports an
    // output size of 0.
    const size_t capacity = std::max(raw.size(), cipher->OutputSize(raw.size()));
    std::string decoded(capacity, '\0');
    size_t produced = cipher->Transform(decoded.data(), decoded.size(), raw.data(), raw.size());
    if (produced > decoded.size()) produced = 0;  // a transform that overran: trust nothing
    decoded.resize(produced);
    text_ = std::move(decoded);
  } else {
    text_ = std::move(raw);
  }
  // The scanner has no length check and relies on this NUL to stop, so the text always ends in one
  // and is never empty.
  text_.push_back('\0');
  Substitute(definitions);
}

eSDLParser::eSDLParser(const std::string& definition_name, const std::string& body,
                       const eKeywordStack& keywords, const eDefinitions& definitions)
    : text_(body), keywords_(keywords) {
  name_ = format("define '%1%'") % definition_name;
  text_.push_back('\0');
  Substitute(definitions);
}

eSDLParser::~eSDLParser() = default;

void eSDLParser::Substitute(const eDefinitions& definitions) {
  if (definitions.empty()) return;
  // Work on the text without its terminator; lexing stops at the first NUL
  // anyway, so a NUL inside a value simply ends the source there.
  text_.pop_back();
  for (const auto& [name, value] : definitions) {
    // The match is on plain text before any lexing, so it also reaches into strings and comments.
    const std::string pattern = "%" + name;
    size_t at = 0;
    while ((at = text_.find(pattern, at)) != std::string::npos) {
      text_.replace(at, pattern.size(), value);
      // Jumping over the inserted value keeps a definition whose value contains its own pattern
      // from being replaced endlessly. Definitions visited later still see the inserted text.
      at += value.size();
    }
  }
  text_.push_back('\0');
}

void eSDLParser::SetSaved(const eSDLToken& token, size_t position) {
  saved_token_ = token;
  // The largest valid position is that of the terminating NUL. Anything beyond it is stored as
  // kNoPosition, which makes the next UngetToken fail instead of reading outside the text.
  saved_position_ = position <= text_.size() - 1 ? position : kNoPosition;
}

bool eSDLParser::NextToken() {
  // The state is saved before scanning, so UngetToken can step back over exactly this token. At
  // the end of the text Lex does not move, and further calls keep returning false.
  saved_token_ = token_;
  saved_position_ = position_;
  Lex();
  ClassifyToken();
  return token_.kind != LEX_END;
}

bool eSDLParser::UngetToken() {
  if (saved_position_ == kNoPosition) return false;
  token_ = saved_token_;
  // The line counter goes back with the position; otherwise line ends crossed by the returned
  // token would be counted twice.
  line_ = token_.line;
  position_ = saved_position_;
  // There is one level of undo: a second call returns false until NextToken or SetSaved stores a
  // position again.
  saved_position_ = kNoPosition;
  return true;
}

void eSDLParser::Lex() {
  // Runs the table from state 0 until a row accepts. `first` and `last` mark the taken bytes, and
  // `first` stays kNoPosition while none has been taken.
  int state = 0;
  size_t first = kNoPosition;
  size_t last = 0;
  eSDLParserLexType kind = LEX_END;
  while (true) {
    const unsigned char c = static_cast<unsigned char>(text_[position_]);
    if (c == '\0') {
      // End of the text: the start, comment and string states end the
      // source; the others accept by their "any" row.
      if (state <= 3) {
        // An unterminated string or comment therefore reads as the end of the source, not as
        // LEX_INVALID.
        kind = LEX_END;
        first = kNoPosition;
      } else {
        const eStateRows& rows = kStates[state];
        // In states 4 to 12 the last row is the accepting "any" row, so a text ending in "25"
        // still yields its number.
        kind = rows.rows[rows.count - 1].kind;
      }
      break;
    }
    const eStateRows& rows = kStates[state];
    const eRow* row = rows.rows;
    for (size_t i = 0; i < rows.count; ++i) {
      if (Matches(rows.rows[i], c)) {
        row = &rows.rows[i];
        break;
      }
    }
    if (row->action != kLook) {
      if (row->action == kTake) {
        if (first == kNoPosition) first = position_;
        last = position_;
      }
      // Lines are counted as bytes are consumed. A '\n' that is only looked at is counted when the
      // next token skips it.
      if (c == '\n') ++line_;
      ++position_;
    }
    if (row->next == kAccept) {
      kind = row->kind;
      break;
    }
    state = row->next;
  }
  token_.kind = kind;
  // No byte may have been taken even for a valid token, as with the empty string "", which keeps
  // its kind and gets an empty text.
  if (first == kNoPosition || kind == LEX_END || kind == LEX_INVALID || kind == LEX_BLOCK_END ||
      kind == LEX_CONTROL_START || kind == LEX_CONTROL_END) {
    token_.text.clear();
  } else {
    token_.text.assign(text_, first, last - first + 1);
  }
  token_.line = line_;
}

void eSDLParser::ClassifyToken() {
  switch (token_.kind) {
    case LEX_IDENTIFIER: {
      if (!keywords_.empty() && keywords_.back() != nullptr) {
        // Only the table on top of the stack is consulted, so the same word can be a keyword in
        // one context and an identifier in another.
        const int id = eSDLKeyword::Find(keywords_.back(), token_.text);
        if (id != 0) {
          token_.kind = LEX_KEYWORD;
          token_.int32_value = id;
        }
      }
      break;
    }
    case LEX_BLOCK_START:
      // Removes the leading '#', so "{#tag" carries the text "tag". The text is empty when no '#'
      // followed the brace.
      if (!token_.text.empty()) token_.text.erase(0, 1);
      break;
    case LEX_FLOAT: {
      float value = 0;
      FromString(value, token_.text);
      token_.float_value = value;
      // The integer fields are filled for floats too: 2.5 gives 2 in both, and 1e20 saturates each
      // at its own maximum.
      token_.int32_value = SaturatedTruncate<int32_t>(value);
      token_.int64_value = SaturatedTruncate<int64_t>(value);
      break;
    }
    case LEX_INT32:
    case LEX_HEX: {
      const bool hex = token_.kind == LEX_HEX;
      long long value = 0;
      FromString(value, token_.text);
      token_.int64_value = value;
      // The 32-bit field saturates instead of wrapping: 4294967296 gives 2147483647 rather than 0.
      if (value > std::numeric_limits<int32_t>::max()) {
        token_.int32_value = std::numeric_limits<int32_t>::max();
      } else if (value < std::numeric_limits<int32_t>::min()) {
        token_.int32_value = std::numeric_limits<int32_t>::min();
      } else {
        token_.int32_value = static_cast<int32_t>(value);
      }
      token_.float_value = static_cast<float>(static_cast<double>(value));
      // The two fields differ exactly when the 32-bit one was clipped, so 2147483647 stays
      // LEX_INT32 and 2147483648 becomes LEX_INT64. LEX_HEX does not survive this step.
      token_.kind = token_.int32_value == token_.int64_value ? LEX_INT32 : LEX_INT64;
      if (hex) token_.text = ToString(value);
      break;
    }
    default:
      break;
  }
}

std::string eSDLParser::ReadParenthesized() {
  // Works on the raw text at the current position and skips no blanks, so the parenthesis must be
  // the very next character.
  if (text_[position_] != '(') {
    xError::RaiseS(__FILE__, __LINE__, "'(' required (" + Where() + ")", false);
  }
  const size_t start = position_ + 1;
  // Lexing stops at the first NUL, so the raw read does too.
  const size_t end = text_.find_first_of(std::string(")\0", 2), start);
  if (end == std::string::npos || text_[end] != ')') {
    xError::RaiseS(__FILE__, __LINE__, "')' required (" + Where() + ")", false);
  }
  position_ = end + 1;
  return text_.substr(start, end - start);
}

std::string eSDLParser::Title() const {
  if (name_.empty()) return std::string();
  return "\"" + name_ + "\"";
}

std::string eSDLParser::Location() const { return format(", %1%") % line_; }

std::string eSDLParser::Where() const {
  if (name_.empty()) return format("line %1%") % line_;
  return format("\"%1%\", line %2%") % name_ % line_;
}

std::string eSDLParser::GetCallContextLabel() const { return Title() + Location(); }

std::string eSDLParser::ErrorContext() const {
  std::string out;
  const size_t length = text_.size() - 1;
  if (length == 0) return out;
  // Starts from the current position and walks back to the beginning of its line, so the excerpt
  // opens with a whole line.
  size_t p = position_ > length ? length : position_;
  while (p > 0 && text_[p - 1] != '\n') --p;
  int line = line_;
  int lines = 0;
  bool at_line_start = true;
  while (lines < 5) {
    const char c = text_[p];
    if (c == '\0') {
      // The byte 0xAB marks the current position. It is also needed here because a position at the
      // end of the text never reaches the test further down.
      if (p == position_) out.push_back(static_cast<char>(0xAB));
      break;
    }
    if (at_line_start) {
      out += format("%d: ") % line;
      at_line_start = false;
    }
    if (p == position_) out.push_back(static_cast<char>(0xAB));
    // Carriage returns are dropped, so sources with CR LF and LF line ends give the same excerpt.
    if (c != '\r') out.push_back(c);
    if (c == '\n') {
      ++lines;
      ++line;
      at_line_start = true;
    }
    ++p;
  }
  return out;
}
