/*
 * Checks the SDL lexer end to end by running real parsers over in-memory text, from splitting and
 * number classification to keywords, definitions, line counting, put-back and error positions.
 * Table tests pass each input through `LexAll`, which collects kinds and texts until the end, and
 * compare the result with the expected list after `Describe` has turned both into strings. Tests
 * that need numeric fields, lines or put-back build a parser of their own and step it by hand.
 * There the keyword stack is a named local that outlives the parser, because the parser keeps only
 * a reference to it. Expected errors are turned into plain strings by `RaisedMessage`.
 */
#include "zvk_io/sdl_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zvk_io/stream.h"
#include "zvk_base/error.h"

namespace {

// What the sequence tests compare of a token. Numeric fields are left out, so a wrong value behind
// a right text shows up only in the classification test.
struct Lexed {
  eSDLParserLexType kind;
  std::string text;
};

// Lexes the whole text and returns the kinds and texts, end included.
// Stops after a few LEX_INVALID tokens (which are never consumed).
std::vector<Lexed> LexAll(const std::string& text, const eSDLParser::eKeywordStack& keywords = {},
                          const eSDLParser::eDefinitions& definitions = {}) {
  IO::eBufferStream in(text);
  eSDLParser parser("", in, keywords, definitions, nullptr);
  std::vector<Lexed> out;
  // An invalid byte stays unread and would come back forever, so the loop needs its own stop. It
  // allows one and ends at the second, because a string broken by a line end gives LEX_INVALID
  // once and lexing then goes on.
  int invalid = 0;
  while (true) {
    parser.NextToken();
    out.push_back({parser.Token().kind, parser.Token().text});
    if (parser.Token().kind == LEX_END) break;
    if (parser.Token().kind == LEX_INVALID && ++invalid == 2) break;
  }
  return out;
}

// Flattens a token list so that a failed comparison prints both sequences readably. `{a` becomes
// `4: 1:a `: kind 4 with an empty text, then kind 1 with the text `a`.
std::string Describe(const std::vector<Lexed>& tokens) {
  std::string out;
  for (const Lexed& t : tokens) out += std::to_string(t.kind) + ":" + t.text + " ";
  return out;
}

// Runs `body` with errors raised as exceptions and returns the message. An empty result means that
// nothing was raised, so comparing with a message also proves that the error occurred.
std::string RaisedMessage(const std::function<void()>& body) {
  xError::PushMode(xError::MODE_CUSTOM);
  std::string message;
  try {
    body();
  } catch (const xError::eCustom& error) {
    message = error.Message();
  }
  xError::PopMode();
  return message;
}

// One input with the tokens it must give. The loop appends the closing LEX_END, so each case also
// checks that nothing follows the listed tokens.
struct TokenCase {
  const char* input;
  std::vector<Lexed> tokens;  // without the final LEX_END
};

TEST(SDLParserTest, TokenSequences) {
  // Cases worth knowing before touching number lexing: only a lower-case `0x` without a sign
  // starts a hex number, so `0X1F` and `-0x10` split after the zero. A lone leading zero takes no
  // exponent (`0e5` is two tokens, `5e3` one), while `1e5-3` stays a single float. A hex token's
  // text is rewritten in decimal, `0x10` giving `16`, but `010` keeps its zero. Strings keep their
  // backslashes, and one that meets the end of the text gives no token at all.
  const std::vector<TokenCase> cases = {
      {"{port=5}", {{LEX_BLOCK_START, ""}, {LEX_IDENTIFIER, "port"}, {LEX_INT32, "5"}, {LEX_BLOCK_END, ""}}},
      {"; note\n{a 1}", {{LEX_BLOCK_START, ""}, {LEX_IDENTIFIER, "a"}, {LEX_INT32, "1"}, {LEX_BLOCK_END, ""}}},
      {"{a\r\n\t1}\r\n", {{LEX_BLOCK_START, ""}, {LEX_IDENTIFIER, "a"}, {LEX_INT32, "1"}, {LEX_BLOCK_END, ""}}},
      {"\"a\\\"b\"", {{LEX_STRING, "a\\\"b"}}},
      {"\"a\\tb\"", {{LEX_STRING, "a\\tb"}}},
      {"\"\"", {{LEX_STRING, ""}}},
      {"\"abc", {}},
      {"; only a comment", {}},
      {"{#x a}", {{LEX_BLOCK_START, "x"}, {LEX_IDENTIFIER, "a"}, {LEX_BLOCK_END, ""}}},
      {"{##x", {{LEX_BLOCK_START, "#x"}}},
      {"{#", {{LEX_BLOCK_START, ""}}},
      {"{#a-b+c1 x", {{LEX_BLOCK_START, "a-b+c1"}, {LEX_IDENTIFIER, "x"}}},
      {"%v", {{LEX_IDENTIFIER, "%v"}}},
      {"a%b", {{LEX_IDENTIFIER, "a"}, {LEX_IDENTIFIER, "%b"}}},
      {"_x9 y", {{LEX_IDENTIFIER, "_x9"}, {LEX_IDENTIFIER, "y"}}},
      {"( + 1 )", {{LEX_CONTROL_START, ""}, {LEX_OPERATOR, "+"}, {LEX_INT32, "1"}, {LEX_CONTROL_END, ""}}},
      {"* / - +", {{LEX_OPERATOR, "*"}, {LEX_OPERATOR, "/"}, {LEX_OPERATOR, "-"}, {LEX_OPERATOR, "+"}}},
      {"+5 -5 + 5", {{LEX_INT32, "+5"}, {LEX_INT32, "-5"}, {LEX_OPERATOR, "+"}, {LEX_INT32, "5"}}},
      {"010", {{LEX_INT32, "010"}}},
      {"0x10", {{LEX_INT32, "16"}}},
      {"0x", {{LEX_INT32, "0"}}},
      {"0X1F", {{LEX_INT32, "0"}, {LEX_IDENTIFIER, "X1F"}}},
      {"0e5", {{LEX_INT32, "0"}, {LEX_IDENTIFIER, "e5"}}},
      {"5e3", {{LEX_FLOAT, "5e3"}}},
      {"-0x10", {{LEX_INT32, "-0"}, {LEX_IDENTIFIER, "x10"}}},
      {"1.", {{LEX_FLOAT, "1."}}},
      {"1e5-3", {{LEX_FLOAT, "1e5-3"}}},
      {"0.5 0", {{LEX_FLOAT, "0.5"}, {LEX_INT32, "0"}}},
      {"12ab", {{LEX_INT32, "12"}, {LEX_IDENTIFIER, "ab"}}},
      {"a=b", {{LEX_IDENTIFIER, "a"}, {LEX_IDENTIFIER, "b"}}},
      {"{a}{b}", {{LEX_BLOCK_START, ""}, {LEX_IDENTIFIER, "a"}, {LEX_BLOCK_END, ""},
                  {LEX_BLOCK_START, ""}, {LEX_IDENTIFIER, "b"}, {LEX_BLOCK_END, ""}}},
  };
  for (const TokenCase& c : cases) {
    std::vector<Lexed> expected = c.tokens;
    expected.push_back({LEX_END, ""});
    const std::vector<Lexed> got = LexAll(c.input);
    EXPECT_EQ(Describe(got), Describe(expected)) << "input: " << c.input;
  }
}

TEST(SDLParserTest, InvalidBytesAreNotConsumed) {
  // Two LEX_INVALID entries in a row mean that the lexer is stuck on the byte, and that is where
  // `LexAll` gives up. The inputs holding a NUL are built with an explicit length (3 and 5 bytes),
  // since a plain literal would be cut at the NUL before the lexer saw it.
  const std::vector<std::pair<std::string, std::vector<Lexed>>> cases = {
      {".5", {{LEX_INVALID, ""}, {LEX_INVALID, ""}}},
      {"\xE9", {{LEX_INVALID, ""}, {LEX_INVALID, ""}}},
      {"a #", {{LEX_IDENTIFIER, "a"}, {LEX_INVALID, ""}, {LEX_INVALID, ""}}},
      // A line end inside a string: LEX_INVALID, and the lexer goes on from
      // the line end.
      {"\"ab\ncd", {{LEX_INVALID, ""}, {LEX_IDENTIFIER, "cd"}, {LEX_END, ""}}},
      // Lexing stops at the first NUL byte, also inside a string.
      {std::string("a\0b", 3), {{LEX_IDENTIFIER, "a"}, {LEX_END, ""}}},
      {std::string("\"a\0b\"", 5), {{LEX_END, ""}}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Describe(LexAll(input)), Describe(expected)) << input;
  }
}

// Expected kind, text and all three numeric fields: the lexer fills every one of them for a
// number, whatever its kind.
struct NumberCase {
  const char* input;
  eSDLParserLexType kind;
  float float_value;
  int32_t int32_value;
  int64_t int64_value;
  const char* text;
};

TEST(SDLParserTest, NumberClassification) {
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  // The kind follows the value, and a field too narrow for it saturates: 2147483648 is one past
  // the 32-bit maximum, so it is LEX_INT64 with int32 held at 2147483647. Fractions are cut
  // towards zero (-3.9 gives -3). Decimal digits beyond 64 bits saturate too, but hex digits wrap:
  // sixteen F digits become -1, which fits in 32 bits and so counts as LEX_INT32. 2147483647
  // expects the float 2147483648 because a float cannot hold all its digits.
  const std::vector<NumberCase> cases = {
      {"5", LEX_INT32, 5.0f, 5, 5, "5"},
      {"2147483647", LEX_INT32, 2147483648.0f, 2147483647, 2147483647, "2147483647"},
      {"2147483648", LEX_INT64, 2147483648.0f, 2147483647, 2147483648LL, "2147483648"},
      {"-2147483648", LEX_INT32, -2147483648.0f, INT32_MIN, -2147483648LL, "-2147483648"},
      {"-2147483649", LEX_INT64, -2147483649.0f, INT32_MIN, -2147483649LL, "-2147483649"},
      {"3.9", LEX_FLOAT, 3.9f, 3, 3, "3.9"},
      {"-3.9", LEX_FLOAT, -3.9f, -3, -3, "-3.9"},
      {"1e30", LEX_FLOAT, 1e30f, INT32_MAX, kMax64, "1e30"},
      {"-1e30", LEX_FLOAT, -1e30f, INT32_MIN, kMin64, "-1e30"},
      {"1e999", LEX_FLOAT, std::numeric_limits<float>::infinity(), INT32_MAX, kMax64, "1e999"},
      {"0x10", LEX_INT32, 16.0f, 16, 16, "16"},
      {"0xFFFFFFFF", LEX_INT64, 4294967295.0f, INT32_MAX, 4294967295LL, "4294967295"},
      {"0xFFFFFFFFFFFFFFFF", LEX_INT32, -1.0f, -1, -1, "-1"},
      {"0x1ffffffffffffffff", LEX_INT32, -1.0f, -1, -1, "-1"},  // 64-bit wrap
      {"0xabcdef", LEX_INT32, 11259375.0f, 11259375, 11259375, "11259375"},
      {"99999999999999999999", LEX_INT64, 9.22337204e18f, INT32_MAX, kMax64, "99999999999999999999"},
  };
  for (const NumberCase& c : cases) {
    const std::string source(c.input);
    IO::eBufferStream in(source);
    eSDLParser::eKeywordStack keywords;
    eSDLParser parser("", in, keywords, {}, nullptr);
    ASSERT_TRUE(parser.NextToken()) << c.input;
    const eSDLToken& t = parser.Token();
    EXPECT_EQ(t.kind, c.kind) << c.input;
    EXPECT_EQ(t.float_value, c.float_value) << c.input;
    EXPECT_EQ(t.int32_value, c.int32_value) << c.input;
    EXPECT_EQ(t.int64_value, c.int64_value) << c.input;
    EXPECT_EQ(t.text, c.text) << c.input;
  }
}

TEST(SDLParserTest, NonNumbersKeepTheNumericFieldsOfTheTokenBefore) {
  // With an empty keyword stack `name` is a plain identifier. As a keyword it would put its id in
  // the int32 field, and the 42 would be gone.
  const std::string source("42 name \"s\"");
    IO::eBufferStream in(source);
  eSDLParser::eKeywordStack keywords;
  eSDLParser parser("", in, keywords, {}, nullptr);
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.Token().kind, LEX_IDENTIFIER);
  EXPECT_EQ(parser.Token().int32_value, 42);
  parser.NextToken();
  EXPECT_EQ(parser.Token().kind, LEX_STRING);
  EXPECT_EQ(parser.Token().int64_value, 42);
}

TEST(SDLParserTest, KeywordsAreFoundIgnoringCaseInTheLastTable) {
  // The constructor takes the head by reference: the first entry becomes the head and later ones
  // are linked behind it in order of construction. Lookup runs from the head, which is why id 7
  // wins over 9 for the same name.
  eSDLKeyword* first = nullptr;
  eSDLKeyword name(first, "Name", 7);
  eSDLKeyword port(first, "port", 8);
  eSDLKeyword again(first, "NAME", 9);  // a later duplicate never wins
  eSDLKeyword* second = nullptr;
  eSDLKeyword other(second, "other", 3);
  ASSERT_EQ(first, &name);
  EXPECT_EQ(name.next, &port);
  EXPECT_EQ(port.next, &again);
  EXPECT_EQ(again.next, nullptr);
  EXPECT_EQ(eSDLKeyword::Find(first, "nAmE"), 7);
  EXPECT_EQ(eSDLKeyword::Find(first, "nam"), 0);
  EXPECT_STREQ(eSDLKeyword::FindName(first, 8), "port");
  EXPECT_EQ(eSDLKeyword::FindName(first, 5), nullptr);

  // The last element of the stack is the active table, here `first`. `other` exists only in
  // `second`, so it comes out as an identifier.
  const std::vector<Lexed> with_table = LexAll("NAME port other", {second, first});
  ASSERT_EQ(with_table.size(), 4u);
  EXPECT_EQ(with_table[0].kind, LEX_KEYWORD);
  EXPECT_EQ(with_table[0].text, "NAME");
  EXPECT_EQ(with_table[1].kind, LEX_KEYWORD);
  EXPECT_EQ(with_table[2].kind, LEX_IDENTIFIER);  // only the last table is active

  const std::string source("NAME");
    IO::eBufferStream in(source);
  eSDLParser::eKeywordStack stack{first};
  eSDLParser parser("", in, stack, {}, nullptr);
  parser.NextToken();
  EXPECT_EQ(parser.Token().int32_value, 7);

  // An empty stack and a stack whose last table is null both mean that there are no keywords.
  EXPECT_EQ(LexAll("NAME")[0].kind, LEX_IDENTIFIER);
  EXPECT_EQ(LexAll("NAME", {nullptr})[0].kind, LEX_IDENTIFIER);
}

TEST(SDLParserTest, Definitions) {
  // Values are put into the text before lexing starts, so `%v` is never seen as a name here and
  // the inserted 12 lexes as an ordinary integer.
  EXPECT_EQ(Describe(LexAll("%v", {}, {{"v", "12"}})), Describe({{LEX_INT32, "12"}, {LEX_END, ""}}));
  // Names in ascending order: "a" comes before "ab" and wins for "%ab".
  EXPECT_EQ(Describe(LexAll("%ab", {}, {{"a", "1"}, {"ab", "2"}})),
            Describe({{LEX_INT32, "1"}, {LEX_IDENTIFIER, "b"}, {LEX_END, ""}}));
  // A value is not rescanned for its own name.
  EXPECT_EQ(Describe(LexAll("%x", {}, {{"x", "%x"}})), Describe({{LEX_IDENTIFIER, "%x"}, {LEX_END, ""}}));
  // A later name can match inside an inserted value.
  EXPECT_EQ(Describe(LexAll("%a", {}, {{"a", "%b"}, {"b", "7"}})),
            Describe({{LEX_INT32, "7"}, {LEX_END, ""}}));

  eSDLParser::eKeywordStack keywords;
  // `Text()` returns the source after substitution: `%k` has already become `port`.
  eSDLParser define("pair", "{%k 5}", keywords, {{"k", "port"}});
  EXPECT_EQ(define.Name(), "define 'pair'");
  EXPECT_EQ(define.Text(), "{port 5}");
}

TEST(SDLParserTest, LineCounting) {
  const std::string source("{a\r\n\t1\n\n} ; x\r\n\"s\"\rb");
    IO::eBufferStream in(source);
  eSDLParser::eKeywordStack keywords;
  eSDLParser parser("", in, keywords, {}, nullptr);
  std::vector<int> lines;
  while (parser.NextToken()) lines.push_back(parser.Token().line);
  // {, a, 1, }, "s", b: a carriage return alone does not count.
  EXPECT_EQ(lines, (std::vector<int>{1, 1, 2, 4, 5, 5}));
}

TEST(SDLParserTest, UngetPutsBackOneToken) {
  const std::string source("a\nb c");
    IO::eBufferStream in(source);
  eSDLParser::eKeywordStack keywords;
  eSDLParser parser("", in, keywords, {}, nullptr);
  EXPECT_FALSE(parser.CanUnget());
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.Token().text, "b");
  EXPECT_EQ(parser.Line(), 2);
  // Putting back `b` restores the token `a` together with the position and the line where it
  // ended, so the counter falls from 2 to 1.
  EXPECT_TRUE(parser.UngetToken());
  EXPECT_EQ(parser.Token().text, "a");
  EXPECT_EQ(parser.Line(), 1);
  // There is a single saved token, and the first call used it up. A refused call leaves the
  // current token alone, and the next read gives `b` again.
  EXPECT_FALSE(parser.UngetToken());
  EXPECT_EQ(parser.Token().text, "a");
  parser.NextToken();
  EXPECT_EQ(parser.Token().text, "b");
  parser.NextToken();
  EXPECT_EQ(parser.Token().text, "c");
  // Reading on at the end is allowed and keeps returning false.
  EXPECT_FALSE(parser.NextToken());
  EXPECT_FALSE(parser.NextToken());
}

TEST(SDLParserTest, ReadParenthesized) {
  eSDLParser::eKeywordStack keywords;
  {
    const std::string source("name(a {b}\n c) x");
    IO::eBufferStream in(source);
    eSDLParser parser("", in, keywords, {}, nullptr);
    parser.NextToken();
    // The read is raw: braces and line ends come back as they stand, and the closing parenthesis
    // is consumed, so the next token is `x`.
    EXPECT_EQ(parser.ReadParenthesized(), "a {b}\n c");
    parser.NextToken();
    EXPECT_EQ(parser.Token().text, "x");
  }
  {
    const std::string source("name (a)");
    IO::eBufferStream in(source);
    eSDLParser parser("", in, keywords, {}, nullptr);
    parser.NextToken();
    // The parenthesis must be the very next byte. Blanks are not skipped, so the space after
    // `name` is enough to raise.
    EXPECT_EQ(RaisedMessage([&] { parser.ReadParenthesized(); }), "'(' required (line 1)");
  }
  {
    const std::string source("name(abc");
    IO::eBufferStream in(source);
    eSDLParser parser("conf", in, keywords, {}, nullptr);
    parser.NextToken();
    // A named source puts its quoted name before the line in the message; the anonymous one above
    // shows the line alone.
    EXPECT_EQ(RaisedMessage([&] { parser.ReadParenthesized(); }), "')' required (\"conf\", line 1)");
  }
}

TEST(SDLParserTest, ErrorContextAndCallContextLabel) {
  eSDLParser::eKeywordStack keywords;
  {
    const std::string source;
    IO::eBufferStream in(source);
    eSDLParser parser("", in, keywords, {}, nullptr);
    EXPECT_FALSE(parser.NextToken());
    EXPECT_EQ(parser.ErrorContext(), "");
    EXPECT_EQ(parser.Title(), "");
    // Without a name the title is empty, and the label is just the location, with its comma.
    EXPECT_EQ(parser.GetCallContextLabel(), ", 1");
  }
  const std::string source("one\r\ntwo three\n4\n5\n6\n7\n8\n");
    IO::eBufferStream in(source);
  eSDLParser parser("cfg.sdl", in, keywords, {}, nullptr);
  parser.NextToken();
  parser.NextToken();  // "two": the position is at " three"
  // Five lines from the current one are shown, numbers 2 to 6, so the last line, `8`, is left out.
  // The marker byte stands right after `two`, where the next token will be read from.
  EXPECT_EQ(parser.ErrorContext(), "2: two\xAB three\n3: 4\n4: 5\n5: 6\n6: 7\n");
  EXPECT_EQ(parser.GetCallContextLabel(), "\"cfg.sdl\", 2");
  EXPECT_EQ(parser.Where(), "\"cfg.sdl\", line 2");
  EXPECT_TRUE(parser.HasCallContextDetails());
}

// A cipher that adds 1 to every byte (its inverse subtracts).
class ShiftCipher : public eSDLCipher {
 public:
  explicit ShiftCipher(int delta) : delta_(delta) {}
  size_t OutputSize(size_t n) override { return n; }
  // Working on unsigned bytes makes the shift wrap modulo 256, so shifting by 1 and then by -1
  // gives back any byte.
  size_t Transform(void* out, size_t out_size, const void* in, size_t in_size) override {
    const size_t n = std::min(out_size, in_size);
    for (size_t i = 0; i < n; ++i) {
      static_cast<unsigned char*>(out)[i] =
          static_cast<unsigned char>(static_cast<const unsigned char*>(in)[i] + delta_);
    }
    return n;
  }

 private:
  int delta_;
};

TEST(SDLParserTest, CipherDecodesTheWholeSource) {
  std::string encoded = "{a 1}";
  // Encodes `{a 1}` as `|b!2~`. The text holds no readable block until the parser's cipher shifts
  // it back.
  for (char& c : encoded) c = static_cast<char>(c + 1);
  IO::eBufferStream in(encoded);
  eSDLParser::eKeywordStack keywords;
  eSDLParser parser("", in, keywords, {}, std::make_shared<ShiftCipher>(-1));
  EXPECT_EQ(parser.Text(), "{a 1}");
}

TEST(SDLParserTest, ConversionHelpers) {
  EXPECT_EQ(xStringsUtils::ToInt64("0x10"), 16);
  // The helper accepts a capital `X`, unlike the lexer, which splits `0X1F` after the zero.
  EXPECT_EQ(xStringsUtils::ToInt64("0XfF"), 255);
  // Digit by digit: 1, then 1 * 16 + 0 for the `g`, which makes 16.
  EXPECT_EQ(xStringsUtils::ToInt64("0x1g"), 16);  // a non-digit counts as 0
  EXPECT_EQ(xStringsUtils::ToInt64("-42abc"), -42);
  EXPECT_EQ(xStringsUtils::ToInt64("junk"), 0);
  EXPECT_FLOAT_EQ(xStringsUtils::ToFloat("2.5e1"), 25.0f);
  EXPECT_EQ(xStringsUtils::ToFloat("x"), 0.0f);
}

}  // namespace
