// links: zvk_io
// Feeds arbitrary bytes to the SDL lexer and reader. The lexer runs alone
// over the text; then the reader walks it as a tree of blocks (values read
// by kind, look-aheads, flags, skips, definitions lists), the way record
// readers use it, with a console sink that takes every warning. Every
// string the reader returns is written by the writer and read back, and
// must come back equal. Errors must arrive as raised errors, never as a
// crash, an endless loop or a stack overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "zvk_io/sdl_parser.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"
#include "zvk_base/guid.h"

namespace {

fuzz_support::QuietConsole g_sink;

// The writer writes `text` as a string and the reader must read it back.
void CheckStringRoundTrip(const std::string& text) {
  if (text.find('\0') != std::string::npos) return;  // lexing stops at NUL
  IO::eMemoryStream out(64);
  {
    eSDLWriter writer(out);
    writer.Stream().WriteString(text);
  }
  const std::string written = out.ToStdString();
  IO::eBufferStream in(written);
  eSDLReader reader(in);
  if (reader.ReadString() != text) abort();
}

// Walks one block's content after its "{" (and name) up to its "}", which
// it consumes unless `leave_end` (the final "}" of a file, for Close).
void WalkBlock(eSDLReader& reader, int depth, int& budget, bool leave_end = false) {
  while (--budget > 0) {
    if (reader.PeekIs(LEX_BLOCK_END)) {
      if (!leave_end) reader.ExpectBlockEnd();
      return;
    }
    if (reader.PeekIs(LEX_BLOCK_START)) {
      reader.ExpectBlockStart();
      if (reader.PeekIs(LEX_IDENTIFIER)) {
        const std::string name = reader.ReadIdentifier(true);
        if (name.size() > 1 && name[0] == 's') {  // some blocks are skipped whole
          reader.SkipBlock(true);
          reader.ExpectBlockEnd();
          continue;
        }
        if (name.size() > 1 && name[0] == 'f') {  // and some are flags
          reader.ReadBool();
        }
      }
      if (depth < 64) {
        WalkBlock(reader, depth + 1, budget);
      } else {
        reader.SkipBlock(false);
      }
      continue;
    }
    if (reader.PeekIs(LEX_STRING)) {
      const std::string text = reader.ReadString();
      CheckStringRoundTrip(text);
      eGUID::FromString(text).ToString();
      continue;
    }
    if (reader.PeekIs(LEX_NUMBER)) {
      eSDLValue value;
      reader.ReadNumber(value);
      continue;
    }
    const int kind = reader.NextToken();
    if (kind == LEX_END || kind == LEX_INVALID) return;  // an invalid byte is never consumed
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The lexer alone, with a keyword table and definitions.
  {
    static eSDLKeyword* table = nullptr;
    static eSDLKeyword name(table, "name", 1);
    static eSDLKeyword port(table, "PORT", 2);
    eSDLParser::eKeywordStack keywords{table};
    IO::eBufferStream in(text);
    eSDLParser parser("fuzz", in, keywords, {{"a", "1"}, {"ab", "{x}"}}, nullptr);
    int invalid = 0;
    for (int i = 0; i < 100000; ++i) {
      const bool more = parser.NextToken();
      if ((i & 7) == 3) parser.UngetToken();
      if (!more) break;
      if (parser.Token().kind == LEX_INVALID && ++invalid > 3) break;
    }
    parser.ErrorContext();
  }

  // The reader as record readers use it.
  SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in);
    int budget = 20000;
    if (!text.empty() && text[0] == '(') {
      reader.Active().NextToken();  // the "(" itself, without control-block handling
      std::map<std::string, std::string> definitions;
      reader.ReadDefinitions(definitions);
    }
    WalkBlock(reader, 0, budget);
  });

  // A file with a signature, closed explicitly.
  SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in);
    reader.CheckSignature("settings");
    int budget = 20000;
    WalkBlock(reader, 0, budget, true);
    reader.Close();
  });

  xConsole::SetOutputInterface(nullptr);
  return 0;
}
