// The SDL lexer.
//
// SDL is the system's own text format for structured data: nested blocks in
// braces, each opened by a name, holding numbers, quoted strings, names and
// further blocks ({settings {port 5} {name "a b"}}). Settings records, TLS
// set-ups, database environments and the crash reports' system descriptions
// read and write themselves in it.
//
// `eSDLParser` owns the whole text of one source (a stream read to its end,
// optionally decoded by an `eSDLCipher`), turns it into tokens on demand,
// keeps the line number, can put back one token and can describe its current
// position for error reports. It knows nothing of blocks or of the file's
// structure: that is the reader's (sdl_reader.h), which keeps a stack of
// parsers. Lexical errors are never raised: a byte that starts no token gives
// LEX_INVALID without being consumed, and the caller decides.
//
//   std::vector<const eSDLKeyword*> keywords;
//   IO::eBufferStream in(text);
//   eSDLParser parser("", in, keywords, {}, nullptr);
//   while (parser.NextToken()) Use(parser.Token());
//
// Also here: the token kinds `eSDLParserLexType`, the keyword tables
// (`eSDLKeyword`) and the cipher interface (`eSDLCipher`) shared by the
// lexer, the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_base/hooks.h"

namespace IO {
class eStream;
}

// Token kinds. The numbers are part of the interface: callers pass them to
// the reader's look-ahead and expectation operations.
enum eSDLParserLexType {
  LEX_INVALID = -1,       // a byte that starts no token; it is not consumed
  LEX_END = 0,            // end of the source
  LEX_IDENTIFIER = 1,     // a name that is not a keyword
  LEX_KEYWORD = 2,        // a name of the active keyword table; id in int32
  LEX_STRING = 3,         // a quoted string
  LEX_BLOCK_START = 4,    // "{", possibly with a tag
  LEX_BLOCK_END = 5,      // "}"
  LEX_BLOCK_OPENED = 6,   // a keyword consumed as a block's name (reader only)
  LEX_CONTROL_START = 7,  // "("
  LEX_CONTROL_END = 8,    // ")"
  LEX_NUMBER = 9,         // query kind of the reader: any of 10, 11, 12
  LEX_FLOAT = 10,         // a number with a fraction or an exponent
  LEX_INT32 = 11,         // an integer that fits in 32 bits
  LEX_INT64 = 12,         // an integer that needs 64 bits
  LEX_HEX = 13,           // transient: a "0x" number before classification
  LEX_OPERATOR = 14,      // "+", "-", "*" or "/" standing alone
};

// One entry of a keyword table; a table is a singly linked list of entries.
// Tables are built once, shared read-only, and owned by nobody that uses them.
//
//   static eSDLKeyword* s_table = nullptr;
//   static eSDLKeyword s_name(s_table, "name", 1), s_port(s_table, "port", 2);
struct eSDLKeyword {
  // Appends the entry at the end of the list whose head is `head` (it becomes
  // the head of an empty list). `id` must not be 0.
  eSDLKeyword(eSDLKeyword*& head, const char* name, int id);

  // The id of the first entry whose name equals `text` ignoring ASCII case;
  // 0 when there is none.
  static int Find(const eSDLKeyword* table, const std::string& text);
  // The name of the first entry with `id`; null when there is none.
  static const char* FindName(const eSDLKeyword* table, int id);

  const char* name;
  int id;
  eSDLKeyword* next = nullptr;
};

// A transform of the whole text: the reader decodes a source with it, the
// writer encodes what it wrote.
class eSDLCipher {
 public:
  virtual ~eSDLCipher() = default;
  // Size of the output buffer needed for `input_size` bytes.
  virtual size_t OutputSize(size_t input_size) = 0;
  // Transforms `input` into `output`; returns the number of bytes produced
  // (0 on failure).
  virtual size_t Transform(void* output, size_t output_size, const void* input,
                           size_t input_size) = 0;
};

// The current token of a parser. The numeric fields are set for numbers (the
// int32 field holds a keyword's id); other kinds leave them as the token
// before had them.
struct eSDLToken {
  eSDLParserLexType kind = LEX_END;
  std::string text;
  float float_value = 0;
  int32_t int32_value = 0;
  int64_t int64_value = 0;
  int32_t line = 1;  // the line counter after the token
};

class eSDLParser : public eCallContextItem {
 public:
  // The reader's keyword stack: its last element is the active table.
  using eKeywordStack = std::vector<const eSDLKeyword*>;
  // Definitions substituted into the text ("%name" becomes the value).
  using eDefinitions = std::map<std::string, std::string>;

  // The largest source a parser takes in (bytes); a longer one is refused
  // with a warning and lexes as empty. The setting "zvk_io_sdlMaxSourceSize".
  static size_t MaxSourceSize();

  // Reads every byte from the stream's position to its end (decoded by the
  // cipher when one is given) and substitutes the definitions. `keywords`
  // must outlive the parser. The stream is only read.
  eSDLParser(const std::string& name, IO::eStream& stream, const eKeywordStack& keywords,
             const eDefinitions& definitions, std::shared_ptr<eSDLCipher> cipher);
  // A parser over the body of a named definition; its source name is
  // "define '<name>'".
  eSDLParser(const std::string& definition_name, const std::string& body,
             const eKeywordStack& keywords, const eDefinitions& definitions);
  // The keyword stack is kept by reference: a temporary one would dangle.
  eSDLParser(const std::string&, IO::eStream&, eKeywordStack&&, const eDefinitions&,
             std::shared_ptr<eSDLCipher>) = delete;
  eSDLParser(const std::string&, const std::string&, eKeywordStack&&, const eDefinitions&) = delete;
  ~eSDLParser() override;

  eSDLParser(const eSDLParser&) = delete;
  eSDLParser& operator=(const eSDLParser&) = delete;

  // Reads and classifies the next token, keeping the current one as the saved
  // token. False at the end of the text (the kind is then LEX_END).
  bool NextToken();
  // Makes the saved token current again and returns to where it ended; false
  // when there is nothing to put back (only one token can be put back).
  bool UngetToken();
  // Raw read at the position: the next byte must be "(" and the result is
  // everything up to the next ")" (no nesting, no escapes). Raises "'('
  // required" or "')' required".
  std::string ReadParenthesized();

  // The current token; the reader reads and rewrites it.
  eSDLToken& Token() { return token_; }
  const eSDLToken& Token() const { return token_; }
  // The token that was current before the last NextToken.
  const eSDLToken& SavedToken() const { return saved_token_; }
  // True when a token can be put back.
  bool CanUnget() const { return saved_position_ != kNoPosition; }
  // Sets the saved token and the position UngetToken returns to.
  void SetSaved(const eSDLToken& token, size_t position);
  // The position at which the last NextToken started (kNoPosition when
  // nothing can be put back).
  size_t SavedPosition() const { return saved_position_; }
  // Offset of the next token in the text.
  size_t Position() const { return position_; }
  const std::string& Name() const { return name_; }
  // The source text (without the NUL terminator that lexing stops at).
  std::string Text() const { return text_.substr(0, text_.size() - 1); }
  int32_t Line() const { return line_; }

  // "\"name\", line N" (or "line N" for an anonymous source): where the
  // parser stands, for messages.
  std::string Where() const;
  // Up to five lines of the source from the line that holds the position,
  // each preceded by "N: ", with the byte 0xAB before the position.
  std::string ErrorContext() const;

  // The call-context entry: title and location.
  std::string GetCallContextLabel() const override;
  std::string GetCallContextDetails() const override { return ErrorContext(); }
  bool HasCallContextDetails() const override { return true; }

  // The name in double quotes, or empty for an anonymous source.
  std::string Title() const;
  // ", N" with the current line number.
  std::string Location() const;

  static constexpr size_t kNoPosition = static_cast<size_t>(-1);

 private:
  void Substitute(const eDefinitions& definitions);
  void Lex();
  void ClassifyToken();

  eSDLToken token_;
  eSDLToken saved_token_;
  size_t saved_position_ = kNoPosition;
  std::string text_;  // the source followed by one NUL byte
  size_t position_ = 0;
  int32_t line_ = 1;
  const eKeywordStack& keywords_;
  std::string name_;
};

namespace xStringsUtils {

// The "%g" scan of a text into a 32-bit float (0 when it holds no number).
float ToFloat(const std::string& text);
// "0x"/"0X" and hexadecimal digits (wrapping in 64 bits; a non-digit counts
// as 0), or else a signed decimal up to the first non-digit.
int64_t ToInt64(const std::string& text);

}  // namespace xStringsUtils
