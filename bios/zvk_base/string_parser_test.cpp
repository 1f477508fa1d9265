#include "zvk_base/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Tokens(eStringParser& parser) {
  std::vector<std::string> out;
  while (const char* token = parser.GetToken()) {
    out.emplace_back(token);
    parser.Parse();
  }
  return out;
}

using eList = std::vector<std::string>;

TEST(StringParserTest, DelimiterCharacters) {
  struct Case {
    std::string text;
    const char* delimiters;
    eList expected;
  };
  const Case cases[] = {
      {"  key   value ", " ", {"key", "value"}},
      {"", " ", {}},
      {"    ", " ", {}},
      {"a;b,c", ",;", {"a", "b", "c"}},
      {";;a;;", ";", {"a"}},
      {"whole text", "", {"whole text"}},
      {"whole text", nullptr, {"whole text"}},
      {"x", " ", {"x"}},
  };
  for (const Case& c : cases) {
    eStringParser parser(c.text, c.delimiters);
    EXPECT_EQ(Tokens(parser), c.expected) << c.text;
  }
}

TEST(StringParserTest, DelimiterStringsInListOrder) {
  eStringParser by_list("a;b,c", eStrings{",", ";"});
  // "," occurs in the text, so it decides first even though ";" comes earlier.
  EXPECT_EQ(Tokens(by_list), eList({"a;b", "c"}));

  eStringParser multi("k1 => v1 => v2", eStrings{" => "});
  EXPECT_EQ(Tokens(multi), eList({"k1", "v1", "v2"}));

  eStringParser repeated("--a----b--", eStrings{"--"});
  EXPECT_EQ(Tokens(repeated), eList({"a", "b"}));

  // Delimiter strings are compared exactly whatever the list's flag.
  eStrings insensitive{"X"};
  insensitive.SetCaseSensitive(false);
  eStringParser exact("axbXc", insensitive);
  EXPECT_EQ(Tokens(exact), eList({"axb", "c"}));

  // With neither characters nor strings the whole text is one token.
  eStringParser none("a b", eStrings{});
  EXPECT_EQ(Tokens(none), eList({"a b"}));
}

TEST(StringParserTest, NoTokenRightAfterConstructionForEmptyInput) {
  eStringParser empty("", " ");
  EXPECT_EQ(empty.GetToken(), nullptr);
  EXPECT_EQ(empty.GetTokenLength(), 0u);
  empty.Parse();  // parsing past the end stays harmless
  EXPECT_EQ(empty.GetToken(), nullptr);
}

TEST(StringParserTest, LongTokensAreAccepted) {
  for (size_t length : {16383u, 16384u, 100000u}) {
    const std::string token(length, 'x');
    eStringParser parser(" " + token + " tail", " ");
    ASSERT_NE(parser.GetToken(), nullptr);
    EXPECT_EQ(parser.GetTokenLength(), length);
    EXPECT_EQ(std::string(parser.GetToken()), token);
    parser.Parse();
    EXPECT_STREQ(parser.GetToken(), "tail");
  }
}

TEST(StringParserTest, TokenBufferIsPerThreadAndSharedOnAThread) {
  eStringParser outer("one two", " ");
  const char* outer_token = outer.GetToken();
  EXPECT_STREQ(outer_token, "one");
  {
    eStringParser nested("inner", " ");  // same thread: overwrites the token
    EXPECT_STREQ(outer_token, "inner");
  }
  std::string other_token;
  std::thread other([&] {
    eStringParser parser("elsewhere", " ");
    other_token = parser.GetToken();
  });
  other.join();
  EXPECT_EQ(other_token, "elsewhere");
  outer.Parse();
  EXPECT_STREQ(outer.GetToken(), "two");
}

TEST(StringParserTest, CopiesItsText) {
  std::string text = "a b";
  eStringParser parser(text, " ");
  text = "changed";
  EXPECT_EQ(Tokens(parser), eList({"a", "b"}));
}

TEST(StringParserTest, WideParserAndSplit) {
  eStringParserW parser(L" \u00e9t\u00e9 \U0001F600 ", L" ");
  std::vector<std::wstring> tokens;
  while (const wchar_t* t = parser.GetToken()) {
    tokens.emplace_back(t);
    parser.Parse();
  }
  EXPECT_EQ(tokens, std::vector<std::wstring>({L"\u00e9t\u00e9", L"\U0001F600"}));

  eStrings list;
  Split("x,y,,z", list, ",");
  EXPECT_EQ(static_cast<const eList&>(list), eList({"x", "y", "z"}));
  Split("p::q", list, eStrings{"::"});
  EXPECT_EQ(static_cast<const eList&>(list), eList({"x", "y", "z", "p", "q"}));
  eStringsW wide;
  Split(L"1;2", wide, L";");
  Split(L"3<>4", wide, eStringsW{L"<>"});
  EXPECT_EQ(static_cast<const std::vector<std::wstring>&>(wide),
            std::vector<std::wstring>({L"1", L"2", L"3", L"4"}));
  // A token holding a zero character keeps its full length in Split.
  eStrings with_zero;
  Split(std::string("a\0b c", 5), with_zero, " ");
  ASSERT_EQ(with_zero.Size(), 2u);
  EXPECT_EQ(with_zero[0], std::string("a\0b", 3));
}

TEST(StringsTest, CaseSensitivityOfSearches) {
  eStrings list{"abc"};
  EXPECT_TRUE(list.AddUniq("ABC"));  // sensitive by default
  EXPECT_EQ(list.Size(), 2u);

  eStrings folded{"abc"};
  folded.SetCaseSensitive(false);
  EXPECT_FALSE(folded.AddUniq(std::string("ABC")));
  EXPECT_TRUE(folded.Has("aBc"));
  EXPECT_TRUE(folded.Find("ABC") == folded.begin());
  EXPECT_TRUE(folded.Delete("ABC"));
  EXPECT_TRUE(folded.Empty());
  EXPECT_FALSE(folded.Delete("abc"));

  eStrings sensitive{"abc"};
  EXPECT_FALSE(sensitive.Has("ABC"));
  EXPECT_FALSE(sensitive.Delete("ABC"));
  EXPECT_TRUE(sensitive.Find("ABC") == sensitive.end());
  const eStrings& constant = sensitive;
  EXPECT_TRUE(constant.Find("abc") == constant.begin());

  // The copy keeps the flag.
  const eStrings copy(folded);
  EXPECT_FALSE(copy.IsCaseSensitive());
}

TEST(StringsTest, ListOperations) {
  eStrings list{"b", "a", "b", "a"};
  list.SortAndUniq();
  EXPECT_EQ(static_cast<const eList&>(list), eList({"a", "b"}));

  eStrings mixed{"A", "B", "a"};
  mixed.SetCaseSensitive(false);
  mixed.SortAndUniq();  // byte order keeps A and a apart
  EXPECT_EQ(static_cast<const eList&>(mixed), eList({"A", "B", "a"}));
  eStrings adjacent{"a", "A", "b"};
  adjacent.SetCaseSensitive(false);
  adjacent.SortAndUniq();
  EXPECT_EQ(static_cast<const eList&>(adjacent), eList({"A", "b"}));

  eStrings front{"x", "y"};
  front.AddFront("w");
  front.AddFront(std::string("v"));
  EXPECT_EQ(static_cast<const eList&>(front), eList({"v", "w", "x", "y"}));

  eStrings multiple{"1"};
  multiple.AddMultiple(eStrings{"2", "3"});
  const eStrings more{"4"};
  multiple.AddMultiple(more);
  multiple.AddMultiple(multiple);  // itself
  EXPECT_EQ(static_cast<const eList&>(multiple), eList({"1", "2", "3", "4", "1", "2", "3", "4"}));

  EXPECT_TRUE(multiple.HasAtLeastOne(eStrings{"9", "3"}));
  EXPECT_FALSE(multiple.HasAtLeastOne(eStrings{"9"}));
  EXPECT_FALSE(multiple.HasAtLeastOne(eStrings{}));

  eStrings reserve;
  reserve.Reserve(10);
  EXPECT_EQ(reserve.capacity(), 10u);
  reserve.Reserve(5);
  EXPECT_EQ(reserve.capacity(), 10u);

  multiple.Clear();
  EXPECT_TRUE(multiple.Empty());
  EXPECT_EQ(multiple.Size(), 0u);
}

TEST(StringsTest, DumpAndToString) {
  EXPECT_EQ(eStrings().Dump(), "size/0");
  EXPECT_EQ((eStrings{"a", "b"}).Dump(), "size/2, items/(\"a\", \"b\")");
  EXPECT_EQ((eStringsW{L"\u00e9"}).Dump(), "size/1, items/(\"\xc3\xa9\")");
  EXPECT_EQ((eStrings{"", "x", "", "y"}).ToString(","), "x,,y");
  EXPECT_EQ(eStrings().ToString(","), "");
  EXPECT_EQ((eStringsW{L"a", L"b"}).ToString(L"; "), L"a; b");
}

}  // namespace
