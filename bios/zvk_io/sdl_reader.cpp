// The SDL pull reader: a stack of lexers with string unescaping, commented-out
// blocks and control blocks on top.
#include "zvk_io/sdl_reader.h"

#include <exception>
#include <utility>

#include "zvk_io/stream.h"
#include "zvk_io/stream_file.h"
#include "zvk_io/system_w.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace {

// Bounds the recursion through NextToken, SkipBlock and ReadControlBlock, whose depth the input
// text decides.
eSet<int> s_sdlNestingLimit("zvk_io_sdlNestingLimit", 64);

// Whether a name arrives as identifier or keyword depends on the active table, so code that wants
// just a name must accept both kinds.
bool IsName(int kind) { return kind == LEX_IDENTIFIER || kind == LEX_KEYWORD; }
bool IsNumber(int kind) { return kind == LEX_FLOAT || kind == LEX_INT32 || kind == LEX_INT64; }

// Restores the calling thread's error mode when it goes out of scope.
class eModeScope {
 public:
  // The mode is popped in the destructor, so an error thrown while the scope is open still leaves
  // the thread's mode stack balanced.
  explicit eModeScope(int mode) { xError::PushMode(mode); }
  ~eModeScope() { xError::PopMode(); }
  eModeScope(const eModeScope&) = delete;
  eModeScope& operator=(const eModeScope&) = delete;
};

// Counts a SkipBlock in progress.
class eSkipScope {
 public:
  // A count and not a flag, because a commented-out block inside a skipped one starts a second
  // skip; the outer one must still be in force when the inner one ends. The destructor takes the
  // count back when the skip raises, too.
  explicit eSkipScope(int& depth) : depth_(depth) { ++depth_; }
  ~eSkipScope() { --depth_; }
  eSkipScope(const eSkipScope&) = delete;
  eSkipScope& operator=(const eSkipScope&) = delete;

 private:
  int& depth_;
};

}  // namespace

// One level of commented-out or control-block nesting; raises past the limit.
class eSDLReader::eNesting {
 public:
  explicit eNesting(eSDLReader* reader) : reader_(reader) {
    if (++reader_->nesting_ > NestingLimit()) {
      // A constructor that throws never gets its destructor run, so the level is given back by
      // hand before raising.
      --reader_->nesting_;
      reader_->Raise(__FILE__, __LINE__, "SDL blocks nested too deeply!");
    }
  }
  ~eNesting() { --reader_->nesting_; }
  eNesting(const eNesting&) = delete;
  eNesting& operator=(const eNesting&) = delete;

 private:
  eSDLReader* reader_;
};

int eSDLReader::NestingLimit() {
  const int limit = s_sdlNestingLimit.Value();
  // A zero or negative setting counts as 1, so a single level of commented-out or control block
  // can still be read.
  return limit > 0 ? limit : 1;
}

// ---- construction ----------------------------------------------------------

eSDLReader::eSDLReader(const eFileName& file, const eSDLKeyword* keywords,
                       std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  keywords_.push_back(keywords);
  OpenFileStream(file);
}

eSDLReader::eSDLReader(const eFileName& file, const char* signature,
                       std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  OpenFileStream(file);
  CheckSignature(signature);
}

eSDLReader::eSDLReader(const eFileName& file, std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  OpenFileStream(file);
}

eSDLReader::eSDLReader(const eFileNameW& file, const char* signature,
                       std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  OpenFile(file);
  CheckSignature(signature);
}

eSDLReader::eSDLReader(const eFileNameW& file, std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  OpenFile(file);
}

eSDLReader::eSDLReader(IO::eStream& stream, std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  OpenNamed(std::string(), &stream);
}

eSDLReader::~eSDLReader() {
  // Checks the closing brace for a reader that was never closed explicitly. Only a reader with a
  // checked signature knows that it stands inside an outer block, and during unwinding the reader
  // may have stopped anywhere, so a missing brace would say nothing then. Problems end as
  // warnings, because a destructor must not throw.
  if (signature_tested_ && !closed_ && std::uncaught_exceptions() == 0) {
    closed_ = true;
    try {
      eModeScope mode(xError::MODE_CUSTOM);
      NextToken();
      if (Kind() != LEX_BLOCK_END) {
        Warn(__FILE__, __LINE__, "Block terminator expected!");
      }
    } catch (const xError::eCustom& error) {
      xConsole::WarningS(__FILE__, __LINE__, error.Message());
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
  while (!parsers_.empty()) PopParser();
}

void eSDLReader::OpenNamed(const std::string& name, IO::eStream* stream) {
  auto parser = std::make_unique<eSDLParser>(name, *stream, keywords_,
                                             eSDLParser::eDefinitions(), cipher_);
  PushParser(parser.release());
}

void eSDLReader::OpenFileStream(const eFileName& file) {
  // The stream can be a local: the lexer reads it to the end while being constructed and does not
  // need it afterwards.
  IO::eFileStream stream(file, IO::eStream::SF_READ);
  OpenNamed(file.GetText(), &stream);
}

void eSDLReader::OpenFile(const eFileName& file) { OpenFileStream(file); }

void eSDLReader::OpenFile(const eFileNameW& file) {
  IO::eFileStreamW stream(file, IO::eStream::SF_READ);
  OpenNamed(ToString(file.GetText()), &stream);
}

void eSDLReader::PushParser(eSDLParser* parser) {
  if (parser == nullptr) return;
  // `parsers_` and `serials_` run in parallel and must grow and shrink together. A serial is not
  // used again after its lexer is gone, so ReadArithmetic can tell whether the lexer on top is
  // still the one it started with.
  parsers_.emplace_back(parser);
  serials_.push_back(next_serial_++);
}

void eSDLReader::PopParser() {
  if (parsers_.empty()) return;
  parsers_.pop_back();
  serials_.pop_back();
}

// Reads the opening brace and the file's name, leaving the reader at the first item inside the
// block. The name is lowered in the token itself, and a null signature is treated as an empty one.
// The flags are set last, so a file that fails here is not checked for its closing brace later.
void eSDLReader::CheckSignature(const char* signature) {
  const std::string expected = signature != nullptr ? signature : "";
  NextToken();
  if (Kind() != LEX_BLOCK_START) Raise(__FILE__, __LINE__, "Not SDL file!");
  NextToken();
  if (!IsName(Kind())) Raise(__FILE__, __LINE__, "Identifier expected!");
  std::string& text = Active().Token().text;
  text = xStringsUtils::ToLower(text);
  if (!xStringsUtils::IsEqualNonSensitive(text, expected)) {
    Raise(__FILE__, __LINE__,
          format("File signature mismatch (read '%s' instead of '%s')") % text % expected);
  }
  signature_tested_ = true;
  closed_ = false;
}

void eSDLReader::Close() {
  if (closed_) return;
  // Set before reading, so that if the brace is missing and this raises, the destructor does not
  // look for it a second time.
  closed_ = true;
  if (!signature_tested_) return;
  NextToken();
  if (Kind() != LEX_BLOCK_END) Raise(__FILE__, __LINE__, "Block terminator expected!");
  // Text after the outer block is not part of the file; say so rather than
  // drop it silently (a lexer-level look, which raises nothing).
  if (parsers_.size() == 1) {
    eSDLParser& parser = Active();
    parser.NextToken();
    const bool trailing = parser.Token().kind != LEX_END;
    parser.UngetToken();
    if (trailing) Warn(__FILE__, __LINE__, "Text after the end of the SDL file is ignored");
  }
}

// ---- messages --------------------------------------------------------------

const eSDLToken& eSDLReader::Token() const { return Active().Token(); }

std::string eSDLReader::Where() const { return Active().Where(); }

int32_t eSDLReader::Line() const { return Active().Line(); }

void eSDLReader::Raise(const char* file, int line, const std::string& message) const {
  // Makes the active lexer a call-context entry while the error is raised, so a report can show
  // the source lines around the position as well as the message.
  eCallContextScope context(&Active());
  xError::RaiseS(file, line, message + " (" + Where() + ")", false);
}

void eSDLReader::Warn(const char* file, int line, const std::string& message) const {
  xConsole::WarningS(file, line, message + " (" + Where() + ")");
}

// ---- the token loop ----------------------------------------------------------

int eSDLReader::NextToken() {
  // Loops until there is a token the caller should see; ended inner sources, commented-out blocks
  // and control blocks without a value are passed over here. LEX_INVALID is handed on like any
  // other kind.
  while (true) {
    eSDLParser& parser = Active();
    parser.NextToken();
    eSDLToken& token = parser.Token();
    switch (token.kind) {
      case LEX_END:
        // The outermost lexer is never popped, so there is always an active one and reading on at
        // the end gives LEX_END again.
        if (parsers_.size() > 1) {
          PopParser();  // the including source continues
          continue;
        }
        return LEX_END;
      case LEX_STRING:
        // The lexer leaves escapes as written, and they are converted here in the token. A string
        // that is put back is lexed again from the source, so it is not converted twice.
        ConvertEscapes(token.text, false);
        return LEX_STRING;
      case LEX_BLOCK_START:
        tags_.Set(token.text);
        // The lexer has already removed the first `#` of a tag. `{#x a}` thus has the tag `x` and
        // is an ordinary block, while `{##x a}` has the tag `#x` and is skipped.
        if (token.text.find('#') != std::string::npos) {
          eNesting nesting(this);
          SkipBlock(false);  // a commented-out block skips itself whole
          continue;
        }
        return LEX_BLOCK_START;
      case LEX_CONTROL_START:
        // SkipBlock has to count parentheses itself, so during a skip they are passed through
        // instead of being evaluated or swallowed.
        if (skip_depth_ != 0) return LEX_CONTROL_START;
        if (ReadControlBlock()) continue;
        return Kind();
      case LEX_CONTROL_END:
        if (skip_depth_ != 0) return LEX_CONTROL_END;
        continue;  // a stray ")" is swallowed
      default:
        return token.kind;
    }
  }
}

// Handles the block whose "(" is the current token. True means that it gave no value and the
// caller should read on; false means that an arithmetic result is now the current token.
bool eSDLReader::ReadControlBlock() {
  // Putting back an arithmetic result puts back the whole block: remember
  // the token before the "(" and where the "(" began, in the lexer that
  // holds it (copies, since the lexer moves on).
  const eSDLToken before = Active().SavedToken();
  const size_t before_position = Active().SavedPosition();
  const uint64_t serial = ActiveSerial();

  eNesting nesting(this);
  // One read decides the kind of block (a look-ahead would lex nested
  // blocks again at every level).
  const int kind = NextToken();
  if (kind == LEX_STRING) {
    // Leaves the ")" unread. By the time NextToken meets it the skip is over, so it is dropped
    // there as a stray one.
    SkipBlock(true);  // a comment; its ")" is swallowed by NextToken
    return true;
  }
  if (kind == LEX_OPERATOR) {
    ReadArithmetic(before, before_position, serial);
    return false;
  }
  if (!IsName(kind)) Raise(__FILE__, __LINE__, "Identifier expected!");
  const std::string name = xStringsUtils::ToLower(Text());
  if (name != "include" && name != "define" && name != "mod") {
    Raise(__FILE__, __LINE__, "Invalid control block!");
  }
  SkipBlock(true);
  return true;
}

// Applies one operator from left to right over a list of numbers: `(- 10 3 2)` gives 10 - 3 = 7,
// then 7 - 2 = 5. A blank must follow a "+" or "-", since `+5` is lexed as a number. Operands are
// read through NextToken, so they may be arithmetic blocks themselves: `(+ (* 2 3) 4)` gives 10.
void eSDLReader::ReadArithmetic(const eSDLToken& before, size_t before_position,
                                uint64_t parser_serial) {
  // Taken before the first operand is read, because that replaces the token's text.
  const char op = Text().empty() ? '+' : Text()[0];
  eSDLValue value;
  ReadNumber(value);
  float accumulator = value.float_value;
  while (true) {
    // Look at the next token with the active lexer alone.
    eSDLParser& parser = Active();
    // The reader's own NextToken would swallow the ")" as a stray one, and the end of the list
    // would go unnoticed.
    parser.NextToken();
    const int kind = parser.Token().kind;
    if (kind == LEX_CONTROL_END) break;
    if (kind == LEX_END || kind == LEX_INVALID) {
      Raise(__FILE__, __LINE__, "Control Block terminator expected!");
    }
    parser.UngetToken();
    ReadNumber(value);
    switch (op) {
      case '+': accumulator = accumulator + value.float_value; break;
      case '-': accumulator = accumulator - value.float_value; break;
      case '*': accumulator = accumulator * value.float_value; break;
      case '/': accumulator = accumulator / value.float_value; break;
      default: break;
    }
  }
  eSDLParser& parser = Active();
  // Reading the operands has overwritten the lexer's saved token. With the earlier one restored,
  // UngetToken goes back to before the "(" and the whole block is evaluated again on the next
  // read. If the "(" was in a lexer that has ended, the old offset means nothing in this one, and
  // putting back is switched off.
  if (ActiveSerial() == parser_serial) {
    parser.SetSaved(before, before_position);
  } else {
    parser.SetSaved(before, eSDLParser::kNoPosition);  // the "(" is in a lexer that ended
  }
  // The last token read was the ")"; it is rewritten into the result. Only the float field and the
  // text carry the value.
  eSDLToken& token = parser.Token();
  token.kind = LEX_FLOAT;
  token.text = ToString(accumulator);
  token.float_value = accumulator;
  token.int32_value = 0;
  token.int64_value = 0;
  token.line = parser.Line();
}

// ---- reading operations ------------------------------------------------------

std::string eSDLReader::ReadIdentifier(bool lower_case) {
  NextToken();
  if (!IsName(Kind())) Raise(__FILE__, __LINE__, "Identifier expected!");
  std::string& text = Active().Token().text;
  // Lowered in the token itself, so a later look at the current token shows the same spelling as
  // the returned name.
  if (lower_case) text = xStringsUtils::ToLower(text);
  return text;
}

int eSDLReader::ReadKeyword() {
  NextToken();
  if (Kind() != LEX_KEYWORD) Raise(__FILE__, __LINE__, "unexpected token");
  return Token().int32_value;
}

// Reads "{" and the keyword that names the block; an `expected_id` of 0 accepts any keyword.
int eSDLReader::ReadBlockStart(int expected_id) {
  NextToken();
  if (Kind() != LEX_BLOCK_START) Raise(__FILE__, __LINE__, "Block start expected!");
  NextToken();
  if (Kind() != LEX_KEYWORD || (expected_id != 0 && Token().int32_value != expected_id)) {
    Raise(__FILE__, __LINE__, "Invalid block identifier!");
  }
  eSDLToken& token = Active().Token();
  // The separate kind lets UngetToken tell a block's name from an ordinary keyword and restore the
  // tag with it.
  token.kind = LEX_BLOCK_OPENED;
  return token.int32_value;
}

// Unlike CheckSignature, this accepts any name and does not mark the signature as tested, so
// neither Close nor the destructor will look for the closing brace.
std::string eSDLReader::ReadHeader() {
  NextToken();
  if (Kind() != LEX_BLOCK_START) Raise(__FILE__, __LINE__, "Not SDL file!");
  return ReadIdentifier(true);
}

std::string eSDLReader::ReadString() {
  NextToken();
  if (Kind() != LEX_STRING) Raise(__FILE__, __LINE__, "String expected!");
  return Text();
}

std::wstring eSDLReader::ReadStringW() { return ToStringW(ReadString()); }

// A wrong kind only warns, and the int32 field is returned as it stands: 3.9 gives 3, and
// 2147483648 gives 2147483647. After a token that is no number the field still holds what an
// earlier token left there.
int32_t eSDLReader::ReadInt32() {
  NextToken();
  if (Kind() != LEX_INT32) Warn(__FILE__, __LINE__, "Integer expected!");
  return Token().int32_value;
}

int64_t eSDLReader::ReadInt64() {
  NextToken();
  if (Kind() != LEX_INT32 && Kind() != LEX_INT64) Warn(__FILE__, __LINE__, "Integer64 expected!");
  return Token().int64_value;
}

float eSDLReader::ReadFloat() {
  NextToken();
  if (!IsNumber(Kind())) Warn(__FILE__, __LINE__, "Number expected!");
  return Token().float_value;
}

// The kind is set to LEX_FLOAT whatever was read, with the text and all three numeric fields
// copied from the token.
void eSDLReader::ReadNumber(eSDLValue& value) {
  NextToken();
  if (!IsNumber(Kind())) Warn(__FILE__, __LINE__, "Number expected!");
  const eSDLToken& token = Token();
  value.kind = LEX_FLOAT;
  value.text = token.text;
  value.float_value = token.float_value;
  value.int32_value = token.int32_value;
  value.int64_value = token.int64_value;
}

bool eSDLReader::ReadBool() {
  // In `{visible}` the "}" follows, which is no number, so it stays unread and the answer is true;
  // `{visible 0}` consumes the 0 and gives false.
  if (!PeekIs(LEX_NUMBER)) return true;  // a flag: its presence means true
  NextToken();
  if (Kind() != LEX_INT32) Warn(__FILE__, __LINE__, "Integer expected!");
  return Token().int32_value != 0;
}

int eSDLReader::ExpectToken(int kind) {
  NextToken();
  if (kind != 0 && Kind() != kind) Raise(__FILE__, __LINE__, "unexpected token");
  return Kind();
}

eSDLReader& eSDLReader::ExpectBlockStart() {
  NextToken();
  if (Kind() != LEX_BLOCK_START) Raise(__FILE__, __LINE__, "Block start expected!");
  return *this;
}

eSDLReader& eSDLReader::ExpectBlockEnd() {
  NextToken();
  if (Kind() != LEX_BLOCK_END) Raise(__FILE__, __LINE__, "Block terminator expected!");
  return *this;
}

eSDLReader& eSDLReader::ExpectControlBlockStart() {
  NextToken();
  if (Kind() != LEX_CONTROL_START) Raise(__FILE__, __LINE__, "Control Block start expected!");
  return *this;
}

eSDLReader& eSDLReader::ExpectControlBlockEnd() {
  NextToken();
  if (Kind() != LEX_CONTROL_END) Raise(__FILE__, __LINE__, "Control Block terminator expected!");
  return *this;
}

eSDLReader& eSDLReader::operator>>(int32_t& value) {
  value = ReadInt32();
  return *this;
}

// ---- look-ahead and skipping -------------------------------------------------

bool eSDLReader::IsNextKind(int kind, int id) {
  // The token is consumed whether it matches or not; PeekIs is the variant that puts it back. A
  // keyword also passes as LEX_IDENTIFIER, and `id` matters only for LEX_KEYWORD, where 0 accepts
  // any.
  const int got = NextToken();
  switch (kind) {
    case LEX_IDENTIFIER:
      return IsName(got);
    case LEX_KEYWORD:
      return got == LEX_KEYWORD && (id == 0 || Token().int32_value == id);
    case LEX_NUMBER:
      return IsNumber(got);
    default:
      return got == kind;
  }
}

bool eSDLReader::PeekIs(int kind, int id) {
  const bool result = IsNextKind(kind, id);
  // Goes through the reader's UngetToken and not the lexer's, so that peeking at a "{" does not
  // leave its tag behind.
  UngetToken();
  return result;
}

void eSDLReader::UngetToken() {
  // Must be read first: the lexer's put-back replaces the current token and its kind.
  const int kind = Kind();
  if (kind == LEX_BLOCK_START || kind == LEX_BLOCK_OPENED) tags_.Restore();
  Active().UngetToken();
}

// Skips to the end of a block whose opening is already consumed. Braces and parentheses share one
// count: after `(include`, the text `{b} c)` goes to 1 at "{", back to 0 at "}" and stops at ")".
// Braces inside quoted strings are part of a string token and do not count. With `put_back` the
// closing token is left for the next read.
int eSDLReader::SkipBlock(bool put_back) {
  eSkipScope skipping(skip_depth_);
  int nesting = 0;
  int kind = LEX_END;
  while (true) {
    kind = NextToken();
    // An invalid byte is not consumed, so without this test the loop would never end.
    if (kind == LEX_END || kind == LEX_INVALID) {
      Raise(__FILE__, __LINE__, "Block terminator expected!");
    }
    if (kind == LEX_BLOCK_END || kind == LEX_CONTROL_END) {
      if (nesting == 0) break;
      --nesting;
    } else if (kind == LEX_BLOCK_START || kind == LEX_CONTROL_START) {
      ++nesting;
    }
  }
  if (put_back) Active().UngetToken();
  return kind;
}

// Collects definitions in one of two forms and consumes the closing ")". After `args`, values are
// numbered from 0; otherwise each name has its body in parentheses, so `w(10) h(20))` gives w = 10
// and h = 20, and a repeated name keeps the last body. It drives the lexer directly, because the
// reader's NextToken would swallow the ")" and convert the escapes in strings.
void eSDLReader::ReadDefinitions(std::map<std::string, std::string>& target) {
  eSDLParser& parser = Active();
  parser.NextToken();
  if (parser.Token().kind == LEX_IDENTIFIER && parser.Token().text == "args") {
    for (int n = 0;; ++n) {
      parser.NextToken();
      const eSDLToken& token = parser.Token();
      if (token.kind == LEX_CONTROL_END) return;
      if (token.kind == LEX_END || token.kind == LEX_INVALID) {
        Raise(__FILE__, __LINE__, "Control Block terminator expected!");
      }
      // Strings get their quotes back, so that the value lexes as one string again once it is
      // substituted into a text.
      target[ToString(n)] = token.kind == LEX_STRING ? "\"" + token.text + "\"" : token.text;
    }
  }
  while (IsName(parser.Token().kind)) {
    // Copied before the body is read, and no blank may stand between the name and its "(".
    const std::string name = parser.Token().text;
    target[name] = parser.ReadParenthesized();
    parser.NextToken();
  }
  if (parser.Token().kind != LEX_CONTROL_END) Raise(__FILE__, __LINE__, "')' required");
}

// ---- paths and guarded reading ---------------------------------------------------

eSDLReader& operator>>(eSDLReader& reader, eFileName& path) {
  path = eFileName(reader.ReadString());
  return reader;
}

// Runs `body` with errors raised as exceptions and turns a failure into a warning and false.
// `error` may be null and is left untouched on success.
bool SDLTryRead(const std::function<void()>& body, std::string* error) {
  std::string message;
  {
    eModeScope mode(xError::MODE_CUSTOM);
    try {
      body();
      return true;
    } catch (const xError::eCustom& failure) {
      message = failure.Message();
    } catch (const xError::eError&) {
      message = "SDL text could not be read";
    }
  }
  // Issued after the inner scope has closed, so the caller's own error mode is back in force by
  // then.
  xConsole::WarningS(__FILE__, __LINE__, format("SDL text not read: %1%") % message);
  if (error != nullptr) *error = message;
  return false;
}
