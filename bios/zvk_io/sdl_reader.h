// The SDL pull reader.
//
// Callers ask `eSDLReader` for the next item of the kind they expect (a block
// start, a name, a string, a number, a block end) and it answers with the
// value or complains. Below it works a stack of lexers (sdl_parser.h): the
// bottom one lexes the file or stream the reader was opened on, further ones
// may be pushed for included sources. On top of plain tokens the reader
// handles string unescaping, commented-out blocks ({##old ...}) and control
// blocks in parentheses: comments ("text" ...), arithmetic (+ 1 (* 2 3)) and
// the directives include, define and mod, which are accepted and skipped.
//
// An SDL file is one outer block: "{", a signature name, the content, "}".
// Record readers loop over field blocks:
//
//   eSDLReader reader(path, "settings");      // checks the signature
//   while (reader.PeekIs(LEX_BLOCK_START)) {
//     reader.ExpectBlockStart();
//     const std::string name = reader.ReadIdentifier(true);
//     if (name == "port" && reader.PeekIs(LEX_INT32)) port = reader.ReadInt32();
//     else reader.SkipBlock(true);
//     reader.ExpectBlockEnd();
//   }
//   reader.Close();                           // expects the final "}"
//
// Structural errors raise through xError::Raise with the message followed by
// the source and line ("String expected! (\"a.sdl\", line 3)"), and the
// error report also shows the lines around the position. Text from outside is read
// inside SDLTryRead, which turns those errors into a warning and false.
// Nesting of commented-out and control blocks is limited by the setting
// "zvk_io_sdlNestingLimit", so a crafted text cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_io/sdl_parser.h"

class eFileName;
class eFileNameW;

namespace IO {
class eStream;
}

// The result of ReadNumber and of arithmetic blocks.
struct eSDLValue {
  eSDLParserLexType kind = LEX_END;
  std::string text;
  float float_value = 0;
  int32_t int32_value = 0;
  int64_t int64_value = 0;
};

class eSDLReader {
 public:
  // The current and the previous block tag.
  struct eGrate {
    std::string tag;
    std::string previous;
    // The current tag becomes the previous one.
    void Set(const std::string& value) {
      previous = tag;
      tag = value;
    }
    // The previous tag comes back and is emptied.
    void Restore() {
      tag = previous;
      previous.clear();
    }
  };

  // The nesting limit of commented-out and control blocks.
  static int NestingLimit();

  // A file read with `keywords` as the active keyword table.
  eSDLReader(const eFileName& file, const eSDLKeyword* keywords,
             std::shared_ptr<eSDLCipher> cipher = nullptr);
  // A file whose signature must be `signature` (compared ignoring case).
  eSDLReader(const eFileName& file, const char* signature,
             std::shared_ptr<eSDLCipher> cipher = nullptr);
  explicit eSDLReader(const eFileName& file, std::shared_ptr<eSDLCipher> cipher = nullptr);
  eSDLReader(const eFileNameW& file, const char* signature,
             std::shared_ptr<eSDLCipher> cipher = nullptr);
  explicit eSDLReader(const eFileNameW& file, std::shared_ptr<eSDLCipher> cipher = nullptr);
  // A stream read from its current position (the lexer has no name).
  explicit eSDLReader(IO::eStream& stream, std::shared_ptr<eSDLCipher> cipher = nullptr);
  // When the signature was tested and Close was not called, checks the final
  // "}" and warns "Block terminator expected!" when it is missing (nothing
  // is raised from the destructor; no check while an exception unwinds).
  virtual ~eSDLReader();

  eSDLReader(const eSDLReader&) = delete;
  eSDLReader& operator=(const eSDLReader&) = delete;

  // The signature check of the signature constructors: "{" and a name equal
  // to `signature` ignoring case. Raises "Not SDL file!", "Identifier
  // expected!" or "File signature mismatch (read '...' instead of '...')".
  void CheckSignature(const char* signature);
  // Ends reading a file whose signature was tested: the next token must be
  // the final "}" (raises "Block terminator expected!"). Later calls do
  // nothing.
  void Close();

  // ---- reading (each begins with NextToken) ----

  // A name (identifier or keyword), lower-cased in place with the flag.
  // Raises "Identifier expected!".
  std::string ReadIdentifier(bool lower_case);
  // A keyword's id. Raises "unexpected token".
  int ReadKeyword();
  // "{" and a keyword with `expected_id` (0: any); the keyword token becomes
  // LEX_BLOCK_OPENED. Raises "Block start expected!" or "Invalid block
  // identifier!".
  int ReadBlockStart(int expected_id);
  // "{" and a name; the name lower-cased. Raises "Not SDL file!" or
  // "Identifier expected!".
  std::string ReadHeader();
  // A string, unescaped. Raises "String expected!".
  std::string ReadString();
  // A string as wide text (UTF-8 decoded).
  std::wstring ReadStringW();
  // A 32-bit integer; warns "Integer expected!" for another kind and returns
  // the int32 value the token carries.
  int32_t ReadInt32();
  // A 32- or 64-bit integer; warns "Integer64 expected!".
  int64_t ReadInt64();
  // Any number as a float; warns "Number expected!".
  float ReadFloat();
  // Any number: kind LEX_FLOAT, its text and values. Warns "Number expected!".
  void ReadNumber(eSDLValue& value);
  // A flag: true when no number follows (nothing consumed), else the
  // integer is not 0 (warns "Integer expected!" for another kind).
  bool ReadBool();
  // The next token, which must be of `kind` (0: any); its kind. Raises
  // "unexpected token".
  int ExpectToken(int kind);
  // Raise "Block start expected!", "Block terminator expected!", "Control
  // Block start expected!" and "Control Block terminator expected!".
  eSDLReader& ExpectBlockStart();
  eSDLReader& ExpectBlockEnd();
  eSDLReader& ExpectControlBlockStart();
  eSDLReader& ExpectControlBlockEnd();
  // ReadInt32 into `value`.
  eSDLReader& operator>>(int32_t& value);

  // ---- look-ahead and skipping ----

  // Reads the next token and tests it: kind 1 takes identifiers and
  // keywords, kind 2 a keyword with `id` (0: any), kind 9 any number, other
  // kinds exactly that kind. The token stays consumed.
  bool IsNextKind(int kind, int id = 0);
  // IsNextKind, then the token is put back.
  bool PeekIs(int kind, int id = 0);
  // Skips to the end of the current block or control block and returns the
  // kind of the terminating "}" or ")" (put back with `put_back`). Raises
  // "Block terminator expected!" at the end of the input.
  int SkipBlock(bool put_back);
  // Puts the current token back on the active lexer.
  void UngetToken();
  // The next token with string unescaping, commented-out blocks and control
  // blocks handled; returns its kind.
  int NextToken();
  // Handles the control block whose "(" was just read; true when it was
  // consumed, false when it left a value (an arithmetic result) as the
  // current token.
  bool ReadControlBlock();
  // Reads a definitions list from the active lexer, for a control block
  // whose "(" was just read: "args" and tokens up to ")", or name(value)
  // pairs up to ")". Raises "')' required" or "Control Block terminator
  // expected!".
  void ReadDefinitions(std::map<std::string, std::string>& target);

  // ---- state ----

  const eSDLToken& Token() const;
  eSDLParserLexType Kind() const { return Token().kind; }
  const std::string& Text() const { return Token().text; }
  // The tag of the last "{" read.
  const std::string& BlockTag() const { return tags_.tag; }
  const eGrate& Tags() const { return tags_; }
  // Where the active lexer stands: "\"name\", line N" or "line N".
  std::string Where() const;
  int32_t Line() const;

  // ---- the lexer stack ----

  // Pushes a lexer for the named file (an unreadable file is an empty
  // source).
  void OpenFile(const eFileName& file);
  void OpenFile(const eFileNameW& file);
  // Pushes a lexer; the reader owns it from now on.
  void PushParser(eSDLParser* parser);
  // Deletes the active lexer when the stack holds one.
  void PopParser();
  size_t ParserCount() const { return parsers_.size(); }
  eSDLParser& Active() { return *parsers_.back(); }
  const eSDLParser& Active() const { return *parsers_.back(); }
  // The keyword stack shared by every lexer of this reader.
  std::vector<const eSDLKeyword*>& Keywords() { return keywords_; }

 private:
  class eNesting;

  void OpenNamed(const std::string& name, IO::eStream* stream);
  void OpenFileStream(const eFileName& file);
  [[noreturn]] void Raise(const char* file, int line, const std::string& message) const;
  void Warn(const char* file, int line, const std::string& message) const;
  // The arithmetic block after its "(" and operator check.
  void ReadArithmetic(const eSDLToken& before, size_t before_position, uint64_t parser_serial);
  uint64_t ActiveSerial() const { return serials_.back(); }

  std::vector<std::unique_ptr<eSDLParser>> parsers_;
  std::vector<uint64_t> serials_;  // one per lexer: tells lexers apart
  uint64_t next_serial_ = 1;
  std::vector<const eSDLKeyword*> keywords_;
  bool signature_tested_ = false;
  bool closed_ = false;
  int skip_depth_ = 0;
  int nesting_ = 0;
  eGrate tags_;
  std::shared_ptr<eSDLCipher> cipher_;
};

// A path read as one quoted string, unchanged (neither normalised nor
// validated).
eSDLReader& operator>>(eSDLReader& reader, eFileName& path);

// Runs `body` (which constructs and uses readers) with the calling thread in
// the custom error mode, so that text that does not parse ends it with a
// warning and false instead of a fatal error. `error`, when given, receives
// the message with its line.
bool SDLTryRead(const std::function<void()>& body, std::string* error = nullptr);
