/*
 * Checks the scanners on short fixed texts: FindNoCase by exact offsets, the element and attribute
 * scanners by tables of cases. The table loops cut substrings out of the text with the returned
 * positions, so a wrong offset shows up as wrong text, printed with the row that failed. The
 * attribute loop runs the search and the removal on the same row, which ties the range found to
 * the edit it leads to.
 */
#include "client_api_with_email/cryptomail_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xClientWithEmail {
namespace {

TEST(CryptomailScanner, FindNoCase) {
  const std::string text = "xx<IMG a><img b><iMg c>";
  EXPECT_EQ(FindNoCase(text, "<img"), 2u);
  EXPECT_EQ(FindNoCase(text, "<img", 3), 9u);
  EXPECT_EQ(FindNoCase(text, "<img", 10), 16u);
  EXPECT_EQ(FindNoCase(text, "<img", 17), std::string::npos);
  EXPECT_EQ(FindNoCase(text, "c>"), 21u);
  EXPECT_EQ(FindNoCase(text, "c>", 22), std::string::npos);
  // Four letters match the pattern's "s" but are not followed by "="; the scan must move on one
  // character at a time to reach offset 4.
  EXPECT_EQ(FindNoCase("SSSSs=", "s="), 4u);
  EXPECT_EQ(FindNoCase("", "a"), std::string::npos);
  EXPECT_EQ(FindNoCase("a", "ab"), std::string::npos);
  EXPECT_EQ(FindNoCase("ab", "", 1), 1u);
}

struct eElementCase {
  std::string text;
  std::string name;
  // When false, `content` and `rest` are not read.
  bool found;
  std::string content;
  std::string rest;  // the text after the element
};

TEST(CryptomailScanner, ElementFind) {
  // In the last row the "</a>" stands before the start tag and does not count. The ">" at 6 is
  // then the terminator, and the content, which would begin at 7, is empty.
  const std::vector<eElementCase> cases = {
      {"<a>x</a>y", "a", true, "x", "y"},
      {"<ab>x</ab><a>z</a>", "a", true, "z", ""},         // "<ab" is another element
      {"<a x='1'>v</a>", "a", true, "v", ""},
      {"<a/><a>w</a>", "a", true, "", "<a>w</a>"},       // a self-closing tag is whole
      {"<a>one<a>two</a>three</a>", "a", true, "one<a>two", "three</a>"},  // no nesting
      {"<a>open<b/>", "a", true, "open<b", ""},          // no "</a>": the first "/>"
      {"<a>open", "a", true, "", "open"},                 // none of both: the first ">"
      {"<a", "a", false, "", ""},
      {"<a", "", false, "", ""},
      {"<a:b>q</a:b>", "a", true, "", "q</a:b>"},  // ":" may follow; no "</a>" nor "/>"
      {"</a><a>", "a", true, "", ""},
  };
  for (const eElementCase& c : cases) {
    eElementRange element;
    const bool found = ElementFind(c.text, c.name, 0, element);
    // ASSERT stops the test at the first wrong outcome, so the positions below are read only after
    // a successful find.
    ASSERT_EQ(found, c.found) << c.text;
    if (!found) continue;
    EXPECT_EQ(c.text.substr(element.content_begin, element.content_end - element.content_begin),
              c.content)
        << c.text;
    // `end` may equal the text's length, where substr gives an empty string; one further would
    // throw.
    EXPECT_EQ(c.text.substr(element.end), c.rest) << c.text;
  }
  eElementRange element;
  // The text has 8 characters, so 9 lies beyond even the end position.
  EXPECT_FALSE(ElementFind("<a>x</a>", "a", 9, element));  // from past the end
}

struct eAttributeCase {
  std::string text;
  std::string name;
  bool found;
  std::string value;
  std::string removed;
};

TEST(CryptomailScanner, AttributeFindAndRemove) {
  // In the first row the name starts at 5, the value is 10 to 13 and `end` is 15, past the quote
  // and one space; cutting 5 to 15 leaves one space before alt.
  const std::vector<eAttributeCase> cases = {
      {"<img src=\"a b\" alt='x'>", "src", true, "a b", "<img alt='x'>"},
      {"<img alt='x' src=v>", "src", true, "v", "<img alt='x' >"},
      {"<img datasrc='x' src='y'>", "src", true, "y", "<img datasrc='x' >"},
      {"<img data-src='x'>", "src", false, "", ""},
      {"<img src='open>", "src", false, "", ""},
      {"<img src=", "src", false, "", ""},
      {"width:10px; max-width:5px; border:0", "width", true, "10px", "max-width:5px; border:0"},
      {"border:0; height:auto;", "height", true, "auto", "border:0; "},
      {"<img style='width:1' width=2>", "width", true, "2", "<img style='width:1' >"},
      {"<img style='width:1'>", "width", true, "1", "<img style=''>"},  // a style property
      {"src=''", "src", true, "", ""},
  };
  for (const eAttributeCase& c : cases) {
    eAttributeRange attribute;
    const bool found = AttributeFind(c.text, c.name, attribute);
    ASSERT_EQ(found, c.found) << c.text;
    // The removal edits in place, so it works on a copy and the row stays intact for the checks
    // below.
    std::string text = c.text;
    EXPECT_EQ(AttributeRemove(text, c.name), c.found) << c.text;
    if (!found) {
      EXPECT_EQ(text, c.text);
      continue;
    }
    EXPECT_EQ(c.text.substr(attribute.value_begin, attribute.value_end - attribute.value_begin),
              c.value)
        << c.text;
    EXPECT_EQ(text, c.removed) << c.text;
  }
}

}  // namespace
}  // namespace xClientWithEmail
