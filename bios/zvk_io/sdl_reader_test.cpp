/*
 * Runs eSDLReader over short texts, held in memory or written to temporary files, and checks the
 * tokens, values, errors and warnings that come back. Errors arrive as exceptions, which Raised
 * turns into plain message strings, while warnings are looked up in the captured console output.
 * Both channels matter, because the reader raises on broken structure but only warns on a value of
 * the wrong kind and then reads on. The tests use the public interface step by step, and since
 * reads consume tokens, the order of calls within a test is part of what it checks.
 */
#include "zvk_io/sdl_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_io/stream.h"
#include "zvk_io/system_w.h"
#include "zvk_base/error.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"
#include "zvk_base/to_string.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every test runs in the custom error mode: a raise becomes an eCustom.
class SDLReaderTest : public ::testing::Test {
 protected:
  // The pop in TearDown has to match this push: SDLTryReadTest runs outside the fixture and
  // expects to find MODE_SHOW_AND_STOP, which a mode left on the stack would hide.
  void SetUp() override { xError::PushMode(xError::MODE_CUSTOM); }
  void TearDown() override { xError::PopMode(); }

  // A lexer over `text` for `reader`'s keyword stack.
  static eSDLParser* LexerOver(eSDLReader& reader, const std::string& text,
                               const std::string& name = "") {
    // The stream dies when this function returns, so the lexer must have taken its text by then.
    // The result is a raw owning pointer: hand it to PushParser of the same reader, which deletes
    // it later.
    IO::eBufferStream in(text);
    return new eSDLParser(name, in, reader.Keywords(), {}, nullptr);
  }

  // A reader over `text` (the reader copies the text at once).
  static std::unique_ptr<eSDLReader> Over(const std::string& text) {
    IO::eBufferStream in(text);
    return std::make_unique<eSDLReader>(in);
  }

  // The message of the error `body` raises; empty when it raises nothing.
  static std::string Raised(const std::function<void()>& body) {
    // Only eCustom is caught; another exception type escapes and fails the test. Since no raise
    // gives an empty string, a StartsWith check on a message also fails when the expected error
    // never came.
    try {
      body();
    } catch (const xError::eCustom& error) {
      return error.Message();
    }
    return std::string();
  }

  // Collects output from the start of each test. Tests that provoke several warnings call Clear in
  // between, so that an earlier message cannot satisfy a later FileHas.
  zvk_testing::ConsoleCapture console_;
};

TEST_F(SDLReaderTest, SignatureCheck) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("s.sdl");
  ASSERT_TRUE(zvk_testing::WriteFile(path, "{Settings {a 1}}"));
  {
    eSDLReader reader(eFileName(path), "settings");
    EXPECT_EQ(reader.Text(), "settings");  // lower-cased in place
    reader.ExpectBlockStart();
    EXPECT_EQ(reader.ReadIdentifier(true), "a");
    EXPECT_EQ(reader.ReadInt32(), 1);
    reader.ExpectBlockEnd();
    reader.Close();
  }
  // The file spells the name "Settings", but the message shows it lower-cased, because the name is
  // folded before it is compared.
  EXPECT_THAT(Raised([&] { eSDLReader reader(eFileName(path), "other"); }),
              StartsWith("File signature mismatch (read 'settings' instead of 'other')"));
  {
    eSDLReader reader(eFileNameW(ToStringW(path)), "SETTINGS");
    EXPECT_EQ(reader.Active().Name(), path);
    reader.ExpectBlockStart();
    // Consumes "a 1}" including the brace, so the next token is the final "}" that Close needs.
    reader.SkipBlock(false);
    reader.Close();
  }

  struct Case {
    const char* text;
    const char* message;
  };
  // The first two texts fail on the opening brace, the second because the input ends at once. The
  // last two have the brace but no name after it: a number and a quoted string do not count as
  // names, even when the string spells the right signature.
  const Case cases[] = {
      {"settings {a 1}", "Not SDL file!"},
      {"", "Not SDL file!"},
      {"{5 {a 1}}", "Identifier expected!"},
      {"{\"settings\"}", "Identifier expected!"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(zvk_testing::WriteFile(path, c.text));
    EXPECT_THAT(Raised([&] { eSDLReader reader(eFileName(path), "settings"); }),
                StartsWith(c.message))
        << c.text;
  }
  // A file that cannot be read acts as an empty source, so the message is the same as for the
  // empty text above.
  EXPECT_THAT(Raised([&] { eSDLReader reader(eFileName(dir.Path("missing.sdl")), "settings"); }),
              StartsWith("Not SDL file!"));
}

TEST_F(SDLReaderTest, ErrorsNameTheSourceAndLine) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("bad.sdl");
  ASSERT_TRUE(zvk_testing::WriteFile(path, "{settings\r\n\t{a \"x\"}\r\n\t{b (foo)}\r\n}\r\n"));
  eSDLReader reader(eFileName(path), "settings");
  reader.ExpectBlockStart();
  reader.ReadIdentifier(true);
  reader.ReadString();
  reader.ExpectBlockEnd();
  reader.ExpectBlockStart();
  reader.ReadIdentifier(true);
  // The control block is handled while the next token is fetched, so the error comes out of
  // ReadInt32 before the kind of the token is looked at.
  EXPECT_EQ(Raised([&] { reader.ReadInt32(); }),
            "Invalid control block! (\"" + path + "\", line 3)");
}

TEST_F(SDLReaderTest, ErrorReportsShowTheLinesAroundThePosition) {
  std::string dump;
  auto reader = Over("{a 1}\n{b 2 3}\n{c 3}");
  // The hook runs while the error is being raised, when the reader's context entry still exists.
  // It refers to the local dump, so it must be removed before this test returns.
  xError::SetErrorHook([&] { dump = eCallContextStack::Dump(); });
  reader->ExpectBlockStart();
  reader->SkipBlock(false);
  reader->ExpectBlockStart();
  reader->ReadIdentifier(false);
  reader->ReadInt32();
  EXPECT_EQ(Raised([&] { reader->ExpectBlockEnd(); }), "Block terminator expected! (line 2)");
  xError::SetErrorHook(nullptr);
  // The byte \xAB marks the position. ExpectBlockEnd had just read the 3 where it wanted "}", so
  // the mark stands right after the 3.
  EXPECT_THAT(dump, HasSubstr("2: {b 2 3\xAB}\n3: {c 3}"));
  EXPECT_EQ(eCallContextStack::Size(), 0u);  // the entry is gone after the raise
}

TEST_F(SDLReaderTest, ArithmeticBlocks) {
  struct Case {
    const char* text;
    float value;
    const char* value_text;
  };
  // Operands are folded from left to right: (- 10 1 2) is 10 - 1 - 2 = 7, and a single operand is
  // returned as it is. The sum 2147483649 does not fit a float exactly and becomes 2147483648,
  // whose text keeps six significant digits.
  const Case cases[] = {
      {"(+ 1 2 3)", 6, "6"},
      {"(* 2 (- 5 1))", 8, "8"},
      {"(- 10 1 2)", 7, "7"},
      {"(+ 1 (* 2 3))", 7, "7"},
      {"(/ 1 4)", 0.25f, "0.25"},
      {"(+ 1.5)", 1.5f, "1.5"},
      {"(* 3 0x10)", 48, "48"},
      {"(+ 2147483648 1)", 2147483648.0f, "2.14748e+09"},
      {"(+ 1 (\"comment\" 9) 2)", 3, "3"},  // a comment block among the operands
  };
  for (const Case& c : cases) {
    auto reader = Over(std::string("{x ") + c.text + "}");
    reader->ExpectBlockStart();
    reader->ReadIdentifier(false);
    eSDLValue value;
    reader->ReadNumber(value);
    EXPECT_EQ(value.kind, LEX_FLOAT) << c.text;
    EXPECT_EQ(value.float_value, c.value) << c.text;
    EXPECT_EQ(value.text, c.value_text) << c.text;
    // Succeeds only if the arithmetic block was consumed up to its own ")" and nothing beyond.
    reader->ExpectBlockEnd();
  }
  {
    auto reader = Over("(/ 1 0)");
    // Division follows float rules: a zero divisor gives infinity and raises nothing.
    EXPECT_TRUE(std::isinf(reader->ReadFloat()));
  }
  {
    // The result is a float: an integer read warns and gives 0.
    auto reader = Over("(+ 1 2)");
    EXPECT_EQ(reader->ReadInt32(), 0);
    EXPECT_TRUE(console_.FileHas("Integer expected!"));
  }
  {
    // Putting back an arithmetic result puts back the whole block, nested
    // blocks included.
    auto reader = Over("{x (+ 1 (* 2 3))}");
    reader->ExpectBlockStart();
    reader->ReadIdentifier(false);
    EXPECT_TRUE(reader->PeekIs(LEX_NUMBER));
    EXPECT_EQ(reader->ReadFloat(), 7.0f);
    EXPECT_TRUE(reader->PeekIs(LEX_BLOCK_END));
  }
  {
    // An operand that is not a number warns and contributes the float value
    // its token carries (that of the last number read).
    console_.Clear();
    auto reader = Over("(+ 2 x)");
    // The token x still carries the 2 read before it, so the sum is 2 + 2 = 4.
    EXPECT_EQ(reader->ReadFloat(), 4.0f);
    EXPECT_TRUE(console_.FileHas("Number expected!"));
  }
  {
    // (-5 3) starts with the number -5, not with an operator.
    auto reader = Over("(-5 3)");
    EXPECT_THAT(Raised([&] { reader->ReadFloat(); }), StartsWith("Identifier expected!"));
  }
  // These end without the closing ")", or hold a byte that leads to the same error. In the last
  // one the inner block is closed, but its ")" does not count for the outer block.
  const char* unterminated[] = {"(+ 1 2", "(+ 1 \xE9 2)", "(+", "(* 2 (- 5 1)"};
  for (const char* text : unterminated) {
    auto reader = Over(text);
    EXPECT_THAT(Raised([&] { reader->ReadFloat(); }),
                StartsWith("Control Block terminator expected!"))
        << text;
  }
}

TEST_F(SDLReaderTest, ControlBlocksThatAreSkipped) {
  // In each text the part to be skipped stands between the name and the 5, so a token left over
  // from it would reach ReadInt32 instead of the 5. DEFINE in capitals shows that directive names
  // are matched ignoring case.
  const char* cases[] = {
      "{x (\"note\" any tokens {a} 1 2) 5}",
      "{x (include \"a.sdl\") 5}",
      "{x (DEFINE a(1) b(2)) 5}",
      "{x (mod 1 2 (nested)) 5}",
      "{x (\"a\" (\"b\")) 5}",
      "{x ) 5}",  // a stray ")" is swallowed
  };
  for (const char* text : cases) {
    auto reader = Over(text);
    reader->ExpectBlockStart();
    EXPECT_EQ(reader->ReadIdentifier(false), "x") << text;
    EXPECT_EQ(reader->ReadInt32(), 5) << text;
    reader->ExpectBlockEnd();
    EXPECT_EQ(reader->NextToken(), LEX_END) << text;
  }
  struct Failure {
    const char* text;
    const char* message;
  };
  // An unterminated comment or include block reports "Block terminator expected!", the message of
  // SkipBlock, whereas an unterminated arithmetic block reports "Control Block terminator
  // expected!".
  const Failure failures[] = {
      {"{x (foo)}", "Invalid control block!"},
      {"{x (5)}", "Identifier expected!"},
      {"{x (\"c\" 1 2", "Block terminator expected!"},
      {"{x (include \xE9)}", "Block terminator expected!"},
  };
  for (const Failure& f : failures) {
    auto reader = Over(f.text);
    reader->ExpectBlockStart();
    reader->ReadIdentifier(false);
    EXPECT_THAT(Raised([&] { reader->ReadInt32(); }), StartsWith(f.message)) << f.text;
  }
}

TEST_F(SDLReaderTest, CommentedOutBlocks) {
  // The (x) would raise "Invalid control block!" in a block that is read; inside the commented-out
  // one it is passed over. NextToken then returns the brace of {b 2}, not that of the skipped
  // block.
  auto reader = Over("{##old {a 1} (x)} {b 2}");
  EXPECT_EQ(reader->NextToken(), LEX_BLOCK_START);
  EXPECT_EQ(reader->ReadIdentifier(false), "b");

  // A tag with a second "#" comments out as well; nested commented blocks
  // skip themselves.
  reader = Over("{#a#b {##c {d}} 1} {e}");
  EXPECT_EQ(reader->NextToken(), LEX_BLOCK_START);
  // The tag of the skipped block does not stay behind: the current brace is that of {e}, which has
  // no tag.
  EXPECT_EQ(reader->BlockTag(), "");
  EXPECT_EQ(reader->ReadIdentifier(false), "e");

  // A block with a plain tag is read, and the tag is kept.
  reader = Over("{#tag name 1}");
  // The tag is read together with the brace, so it is known before the name is asked for.
  EXPECT_EQ(reader->NextToken(), LEX_BLOCK_START);
  EXPECT_EQ(reader->BlockTag(), "tag");

  // The only "}" closes the inner block, so the commented-out block runs into the end of the
  // input.
  reader = Over("{##old {a 1}");
  EXPECT_THAT(Raised([&] { reader->NextToken(); }), StartsWith("Block terminator expected!"));
}

TEST_F(SDLReaderTest, SkipBlock) {
  // The "}" in quotes is part of a string token and does not close a block, while the braces of y
  // are counted as a nested pair.
  auto reader = Over("{x 1 {y (2 3) \"}\"} z} {next}");
  reader->ExpectBlockStart();
  reader->ReadIdentifier(false);
  // "(" inside a skipped block does not start a control block.
  EXPECT_EQ(reader->SkipBlock(true), LEX_BLOCK_END);
  reader->ExpectBlockEnd();
  reader->ExpectBlockStart();
  EXPECT_EQ(reader->ReadIdentifier(false), "next");

  reader = Over("{x {y}");
  reader->ExpectBlockStart();
  EXPECT_THAT(Raised([&] { reader->SkipBlock(false); }), StartsWith("Block terminator expected!"));
}

TEST_F(SDLReaderTest, StringsAreUnescaped) {
  struct Case {
    const char* text;
    std::string value;
  };
  // The texts are escaped twice, once for C++ and once for SDL: the third row is the SDL text
  // "b\\s" and reads as b, one backslash, s.
  const Case cases[] = {
      {"\"a\\tb\"", "a\tb"},
      {"\"q\\\"q\"", "q\"q"},
      {"\"b\\\\s\"", "b\\s"},
      {"\"l\\nr\\r\"", "l\nr\r"},
      {"\"x\\qy\"", "x\\qy"},  // an unknown escape stays as written
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Over(c.text)->ReadString(), c.value) << c.text;
  }
  EXPECT_EQ(Over("\"caf\xC3\xA9\"")->ReadStringW(), L"caf\u00e9");
  EXPECT_THAT(Raised([&] { Over("5")->ReadString(); }), StartsWith("String expected!"));
}

TEST_F(SDLReaderTest, NumbersAndWarnings) {
  // 2147483648 is one more than the largest int32 value, so it is read as a 64-bit number.
  auto reader = Over("5 2147483648 1.5 name 7 0");
  EXPECT_EQ(reader->ReadInt32(), 5);
  EXPECT_EQ(reader->ReadInt64(), 2147483648LL);
  EXPECT_EQ(reader->ReadFloat(), 1.5f);
  console_.Clear();
  // The number 1.5 also set the integer values, cut to 1, and the name leaves them as they were.
  EXPECT_EQ(reader->ReadInt64(), 1);  // a name: the numbers of the token before
  EXPECT_TRUE(console_.FileHas("Integer64 expected! (line 1)"));
  // The start values differ from the expected 7 and 0, so a read that stored nothing would be
  // noticed.
  int32_t a = 0, b = 1;
  *reader >> a >> b;
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0);

  console_.Clear();
  reader = Over("2147483648");
  // The 32-bit value of a larger number is held at the int32 maximum and does not wrap to a
  // negative one.
  EXPECT_EQ(reader->ReadInt32(), 2147483647);
  EXPECT_TRUE(console_.FileHas("Integer expected!"));
  reader = Over("\"s\"");
  reader->ReadFloat();
  EXPECT_TRUE(console_.FileHas("Number expected!"));
}

TEST_F(SDLReaderTest, ReadBool) {
  auto reader = Over("{flag} {flag 0} {flag 3} {flag 1.5}");
  reader->ExpectBlockStart();
  reader->ReadIdentifier(false);
  // The next token is "}", so the flag counts as set and the brace stays unread, as the following
  // look-ahead confirms.
  EXPECT_TRUE(reader->ReadBool());
  EXPECT_TRUE(reader->PeekIs(LEX_BLOCK_END));
  reader->ExpectBlockEnd();
  reader->ExpectBlockStart();
  reader->ReadIdentifier(false);
  EXPECT_FALSE(reader->ReadBool());
  reader->ExpectBlockEnd().ExpectBlockStart();
  reader->ReadIdentifier(false);
  EXPECT_TRUE(reader->ReadBool());
  reader->ExpectBlockEnd().ExpectBlockStart();
  reader->ReadIdentifier(false);
  console_.Clear();
  // 1.5 is a number but not an integer: it warns, and its integer value 1 still makes the flag
  // true.
  EXPECT_TRUE(reader->ReadBool());
  EXPECT_TRUE(console_.FileHas("Integer expected!"));
}

TEST_F(SDLReaderTest, LookAheadRestoresTheBlockTag) {
  auto reader = Over("{#first a} {#second Name}");
  reader->ExpectBlockStart();
  EXPECT_EQ(reader->BlockTag(), "first");
  reader->ReadIdentifier(false);
  reader->ExpectBlockEnd();
  // Looking at the second brace makes "second" the current tag; putting it back must bring "first"
  // back. Otherwise code that only peeks would lose the tag of the block it has read.
  EXPECT_TRUE(reader->PeekIs(LEX_BLOCK_START));
  EXPECT_EQ(reader->BlockTag(), "first");
  EXPECT_EQ(reader->ReadHeader(), "name");
  EXPECT_EQ(reader->BlockTag(), "second");
  EXPECT_EQ(reader->Tags().previous, "first");

  struct Case {
    int kind;
    int id;
    bool expected;
  };
  eSDLKeyword* table = nullptr;
  eSDLKeyword port(table, "port", 4);
  reader = Over("port");
  // The pointer is copied here, so the keyword has to be constructed first; pushed earlier, the
  // stack would hold a null pointer.
  reader->Keywords().push_back(table);
  // Each look puts the token back, so all rows test the same "port". A keyword also passes as an
  // identifier, id 0 accepts whatever id it has, and 5 fails against its id 4.
  const Case cases[] = {{LEX_IDENTIFIER, 0, true}, {LEX_KEYWORD, 0, true}, {LEX_KEYWORD, 4, true},
                        {LEX_KEYWORD, 5, false},   {LEX_STRING, 0, false},  {LEX_NUMBER, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(reader->PeekIs(c.kind, c.id), c.expected) << c.kind;
  reader = Over("1.5 7 8000000000");
  // IsNextKind consumes, so the three calls pass over a float, a 32-bit and a 64-bit number, and
  // the fourth reaches the end.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(reader->IsNextKind(LEX_NUMBER));
  }
  EXPECT_FALSE(reader->IsNextKind(LEX_NUMBER));
  EXPECT_EQ(reader->Kind(), LEX_END);
}

TEST_F(SDLReaderTest, KeywordBlocksAndExpectations) {
  static eSDLKeyword* table = nullptr;
  static eSDLKeyword server(table, "server", 1);
  static eSDLKeyword port(table, "port", 2);
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("k.sdl");
  // "Server" and "PORT" match their lower-case keywords, while "other" is in no table. The five
  // numbers feed the failing calls below, because a failed expectation still consumes the token it
  // looked at.
  ASSERT_TRUE(zvk_testing::WriteFile(path, "{Server {PORT 80} {other}} 5 6 7 8 9"));
  // This constructor tests no signature, so the destructor does not look for a final "}" and the
  // reader may stop anywhere.
  eSDLReader reader(eFileName(path), table);
  EXPECT_EQ(reader.ReadBlockStart(1), 1);
  EXPECT_EQ(reader.Kind(), LEX_BLOCK_OPENED);
  EXPECT_EQ(reader.ReadBlockStart(0), 2);
  EXPECT_EQ(reader.ReadInt32(), 80);
  reader.ExpectBlockEnd();
  EXPECT_THAT(Raised([&] { reader.ReadBlockStart(0); }), StartsWith("Invalid block identifier!"));
  // The failed call had already consumed "{" and "other". With the brace put back, ReadKeyword
  // then fails on the "}" of other, ExpectBlockStart on the "}" of Server, and the next four calls
  // on 5, 6, 7 and 8. That leaves 9 for ExpectToken(0).
  reader.SkipBlock(true);
  EXPECT_THAT(Raised([&] { reader.ReadKeyword(); }), StartsWith("unexpected token"));
  EXPECT_THAT(Raised([&] { reader.ExpectBlockStart(); }), StartsWith("Block start expected!"));
  EXPECT_THAT(Raised([&] { reader.ReadBlockStart(0); }), StartsWith("Block start expected!"));
  EXPECT_THAT(Raised([&] { reader.ExpectToken(LEX_STRING); }), StartsWith("unexpected token"));
  EXPECT_THAT(Raised([&] { reader.ExpectControlBlockStart(); }),
              StartsWith("Control Block start expected!"));
  EXPECT_THAT(Raised([&] { reader.ExpectControlBlockEnd(); }),
              StartsWith("Control Block terminator expected!"));
  EXPECT_EQ(reader.ExpectToken(0), LEX_INT32);
  EXPECT_EQ(reader.ExpectToken(0), LEX_END);
}

TEST_F(SDLReaderTest, CloseExpectsTheFinalBrace) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("c.sdl");
  // The one "}" closes the block a, so the outer block stays open.
  ASSERT_TRUE(zvk_testing::WriteFile(path, "{settings {a 1}"));
  {
    eSDLReader reader(eFileName(path), "settings");
    reader.ExpectBlockStart();
    reader.SkipBlock(false);
    EXPECT_THAT(Raised([&] { reader.Close(); }), StartsWith("Block terminator expected!"));
  }
  // Drops what the first reader may have logged, so the warning found below comes from the
  // destructor of the second.
  console_.Clear();
  {
    eSDLReader reader(eFileName(path), "settings");
    reader.ExpectBlockStart();
    reader.SkipBlock(false);
  }  // the destructor warns instead of raising
  EXPECT_TRUE(console_.FileHas("Block terminator expected!"));

  // The outer block is complete here, so Close succeeds, and the text behind it leads to a warning
  // and not to an error.
  ASSERT_TRUE(zvk_testing::WriteFile(path, "{settings {a 1}} trailing"));
  console_.Clear();
  {
    eSDLReader reader(eFileName(path), "settings");
    reader.ExpectBlockStart();
    reader.SkipBlock(true);
    reader.ExpectBlockEnd();
    reader.Close();
  }
  EXPECT_TRUE(console_.FileHas("Text after the end of the SDL file is ignored"));
}

TEST_F(SDLReaderTest, NestingIsLimited) {
  // Far beyond the limit, so that the check has to stop the recursion long before the text ends.
  const int deep = eSDLReader::NestingLimit() * 100;
  // The last text alternates comment blocks with commented-out ones: both kinds must count towards
  // the same limit, or mixing them would get past it.
  const std::string cases[] = {
      std::string(deep, '('),
      [&] {
        std::string s;
        for (int i = 0; i < deep; ++i) s += "(+ 1 ";
        return s;
      }(),
      [&] {
        std::string s;
        for (int i = 0; i < deep; ++i) s += "{##a ";
        return s;
      }(),
      [&] {
        std::string s;
        for (int i = 0; i < deep; ++i) s += "(\"c\" {##a ";
        return s;
      }(),
  };
  for (const std::string& text : cases) {
    auto reader = Over(text);
    EXPECT_THAT(Raised([&] { reader->NextToken(); }), StartsWith("SDL blocks nested too deeply!"));
  }
  // Within the limit nesting works.
  std::string text;
  // Each level adds 1 to an innermost 0, so the result equals the number of levels: three levels
  // give (+ 1 (+ 1 (+ 1 0))) = 3. A lost level would show in the sum.
  const int levels = eSDLReader::NestingLimit() - 1;
  for (int i = 0; i < levels; ++i) text += "(+ 1 ";
  text += "0";
  for (int i = 0; i < levels; ++i) text += ")";
  EXPECT_EQ(Over(text)->ReadFloat(), static_cast<float>(levels));
}

TEST_F(SDLReaderTest, ReadDefinitions) {
  eSDLParser::eKeywordStack none;
  auto reader = Over("");
  const std::string args = "args 5 \"s\" name 0x10) rest";
  reader->PushParser(LexerOver(*reader, args));
  std::map<std::string, std::string> definitions;
  reader->ReadDefinitions(definitions);
  // After "args" the tokens are keyed by position, starting at "0". Strings keep their quotes, so
  // they can be put into a text as strings again, and 0x10 is stored in decimal as 16.
  EXPECT_EQ(definitions, (std::map<std::string, std::string>{
                             {"0", "5"}, {"1", "\"s\""}, {"2", "name"}, {"3", "16"}}));
  // The closing ")" was consumed with the list, and reading goes on right behind it in the same
  // lexer.
  EXPECT_EQ(reader->ReadIdentifier(false), "rest");

  const std::string pairs = "a(1) b({x} 2)) after";
  reader->PushParser(LexerOver(*reader, pairs));
  definitions.clear();
  reader->ReadDefinitions(definitions);
  // A value reaches up to the ")" that closes its pair and may hold several tokens, braces
  // included.
  EXPECT_EQ(definitions, (std::map<std::string, std::string>{{"a", "1"}, {"b", "{x} 2"}}));

  // The definitions serve a new lexer.
  const std::string body = "{%b %a}";
  IO::eBufferStream body_stream(body);
  eSDLParser parser("", body_stream, none, definitions, nullptr);
  // The names are replaced in the text itself: %b becomes "{x} 2" and %a becomes "1", so braces
  // from a value turn into real blocks.
  EXPECT_EQ(parser.Text(), "{{x} 2 1}");

  // After a complete pair only another name or ")" may follow, hence the first message. The third
  // text fails because of the blank: "(" must stand directly behind the name.
  const struct {
    std::string text;
    const char* message;
  } failures[] = {{"a(1) 5)", "')' required"}, {"args 1 2", "Control Block terminator expected!"},
                  {"a (1))", "'(' required"}, {"a(1", "')' required"}};
  for (const auto& f : failures) {
    auto r = Over("");
    r->PushParser(LexerOver(*r, f.text));
    definitions.clear();
    EXPECT_THAT(Raised([&] { r->ReadDefinitions(definitions); }), StartsWith(f.message)) << f.text;
  }
}

TEST_F(SDLReaderTest, IncludedSourcesContinueTheIncludingOne) {
  auto reader = Over("{outer 1}");
  const std::string inner = "{inner 2}";
  IO::eBufferStream in(inner);
  reader->PushParser(new eSDLParser("inner", in, reader->Keywords(), {}, nullptr));
  EXPECT_EQ(reader->ParserCount(), 2u);
  // The lexer pushed last is read first, so this is the brace of inner although the reader was
  // opened on the outer text.
  reader->ExpectBlockStart();
  EXPECT_EQ(reader->ReadIdentifier(false), "inner");
  EXPECT_EQ(reader->Where(), "\"inner\", line 1");
  reader->ReadInt32();
  reader->ExpectBlockEnd();
  reader->ExpectBlockStart();  // the inner source ended: back to the outer one
  EXPECT_EQ(reader->ParserCount(), 1u);
  EXPECT_EQ(reader->ReadIdentifier(false), "outer");

  zvk_testing::TempDir dir;
  ASSERT_TRUE(zvk_testing::WriteFile(dir.Path("inc.sdl"), "{from_file}"));
  reader->OpenFile(eFileName(dir.Path("inc.sdl")));
  reader->ExpectBlockStart();
  EXPECT_EQ(reader->ReadIdentifier(false), "from_file");
  // The "}" of the included file was not read yet and goes away with its lexer; the outer text
  // continues with the 1 after "outer".
  reader->PopParser();
  EXPECT_EQ(reader->ReadInt32(), 1);
}

TEST_F(SDLReaderTest, PathsAreReadAsStrings) {
  // In SDL the first string is "C:\\data\\x.db" with doubled backslashes, so it is unescaped to
  // single ones before the path value turns them into "/".
  auto reader = Over("\"C:\\\\data\\\\x.db\" \"a/b\"");
  eFileName path;
  *reader >> path;
  EXPECT_EQ(path.GetText(), "C:/data/x.db");  // the path value keeps "/" as separator
  *reader >> path;
  EXPECT_EQ(path.GetText(), "a/b");
}

TEST_F(SDLReaderTest, SourcesLargerThanTheCapAreRefused) {
  eSet<int>* cap = FindSetOf<int>("zvk_io_sdlMaxSourceSize");
  ASSERT_NE(cap, nullptr);
  const int saved = cap->Value();
  // The setting is shared by the whole process and must be put back at the end, or later tests
  // with longer texts would read nothing. The checks in between are EXPECTs, since a failing
  // ASSERT would return before that.
  cap->Set(8);
  console_.Clear();
  // The text has 11 bytes against a cap of 8 and is refused as a whole, so the reader sees an
  // empty source. The 5 bytes of {a 1} pass.
  EXPECT_EQ(Over("{a 1234567}")->NextToken(), LEX_END);
  EXPECT_TRUE(console_.FileHas("is larger than 8 bytes"));
  EXPECT_EQ(Over("{a 1}")->NextToken(), LEX_BLOCK_START);
  cap->Set(saved);
}

// Uses no fixture on purpose of the mode check: SDLTryRead itself has to switch to the custom mode
// and back.
TEST(SDLTryReadTest, TurnsParseErrorsIntoFalse) {
  zvk_testing::ConsoleCapture console;
  std::string error;
  const std::string text = "{settings\n{a (foo)}}";
  EXPECT_FALSE(SDLTryRead(
      [&] {
        IO::eBufferStream in(text);
        eSDLReader reader(in);
        reader.CheckSignature("settings");
        reader.ExpectBlockStart();
        reader.ReadIdentifier(true);
        reader.ReadInt32();
      },
      &error));
  // A reader opened on a stream has no source name, so the position is the line alone.
  EXPECT_EQ(error, "Invalid control block! (line 2)");
  EXPECT_TRUE(console.FileHas("SDL text not read: Invalid control block! (line 2)"));
  EXPECT_EQ(xError::GetMode(), xError::MODE_SHOW_AND_STOP);  // the mode is restored

  // A body that raises nothing counts as success, even if it reads nothing.
  EXPECT_TRUE(SDLTryRead([] {}, &error));
}

}  // namespace
