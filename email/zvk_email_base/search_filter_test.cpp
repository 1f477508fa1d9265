/*
 * Checks, as exact text, the IMAP SEARCH command built from an eSearchRange and an eSearchFilter.
 * The tests go from the parts to the whole: validity and log text, the range part, the filter
 * part, refused values, then BuildImapSearch joining the parts, and last the helpers for dates,
 * strings and percent signs. Builders that take filter values return an optional, which is empty
 * when a value is refused. Most cases sit in tables whose failure messages print the input.
 */
#include "zvk_email_base/search_filter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using xEmail::eSearchFilter;
using xEmail::eSearchRange;

// 2020-05-19 12:00:00 UTC
constexpr int64_t kMay19 = 1589889600;
constexpr int64_t kDay = 86400;

// The cast lets a test pass a number outside the usual choices, such as -3. The tables below
// expect 0 to join body and header with OR, and both 1 and -3 to place the two keys side by side,
// which IMAP reads as AND.
eSearchFilter Filter(std::string header_name, std::string header_value, std::string body,
                     int logic = 0) {
  eSearchFilter filter;
  filter.header = xEmail::eHeaderProperty(std::move(header_name), std::move(header_value));
  filter.body = std::move(body);
  filter.logic_operator = static_cast<xEmail::eSearchLogicOperator>(logic);
  return filter;
}

// An index of -1 is allowed and -2 is not. A date of 0 leaves that side open, so the two dates are
// compared only when both are set, and then from_date must be strictly earlier: equal dates fail,
// one second apart passes.
TEST(SearchFilterTest, RangeValidityAndText) {
  const struct {
    eSearchRange range;
    bool valid;
  } cases[] = {
      {{-1, 0, 0, 0}, true},
      {{0, 0, 0, 0}, true},
      {{-2, 0, 0, 0}, false},
      {{-1, kMay19, kMay19, 0}, false},
      {{-1, kMay19 + 1, kMay19, 0}, false},
      {{-1, kMay19, kMay19 + 1, 0}, true},
      {{-1, kMay19, 0, 0}, true},
      {{-1, 0, kMay19, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.range.IsValid(), c.valid) << c.range.ToString();
  EXPECT_EQ(eSearchRange(-1, 5, 6, 7).ToString(), "from_index/-1, from_date/5, to_date/6, max_count/7");
}

// A header name or a body makes a filter count as set; a header value alone does not.
TEST(SearchFilterTest, FilterIsSetAndText) {
  EXPECT_FALSE(Filter("", "", "").IsSet());
  EXPECT_FALSE(Filter("", "value only", "").IsSet());
  EXPECT_TRUE(Filter("x-h", "", "").IsSet());
  EXPECT_TRUE(Filter("", "", "body").IsSet());
  EXPECT_EQ(Filter("n", "v", "b", 1).ToString(),
            "header_name/n, header_value/v, body/b, logic_operator/1");
}

// Index -1 selects ALL; otherwise the window ends at count - from_index and reaches back max_count
// messages, stopping at 1. For {2, 0, 0, 3} of 10 the end is 10 - 2 = 8 and the start 8 - 3 + 1 =
// 6, giving 6:8. A max_count of 0 sets no limit, and an index at or past the count gives NOT ALL.
TEST(SearchFilterTest, RangePart) {
  const struct {
    eSearchRange range;
    // Unsigned 32-bit, as the largest case needs: 4294967295 - 2147483647 = 2147483648, one more
    // than a signed 32-bit number holds.
    uint32_t count;
    const char* expected;
  } cases[] = {
      {{-1, 0, 0, 0}, 10, "ALL (SENTSINCE 31-Dec-2017)"},
      {{-1, 0, kMay19, 0}, 10, "ALL (SENTSINCE 31-Dec-2017) (SENTBEFORE 19-May-2020)"},
      {{-1, kMay19 - kDay, kMay19 + kDay, 0}, 10,
       "ALL (SENTSINCE 18-May-2020) (SENTBEFORE 20-May-2020)"},
      {{-1, 1, 0, 0}, 1, "ALL (SENTSINCE 01-Jan-1970)"},
      // Position windows: c messages ending i before the newest of N.
      {{0, 0, 0, 1}, 10, "10:10 (SENTSINCE 31-Dec-2017)"},
      {{0, 0, 0, 3}, 10, "8:10 (SENTSINCE 31-Dec-2017)"},
      {{2, 0, 0, 3}, 10, "6:8 (SENTSINCE 31-Dec-2017)"},
      {{2, 0, 0, 0}, 10, "1:8 (SENTSINCE 31-Dec-2017)"},
      {{2, 0, 0, 50}, 10, "1:8 (SENTSINCE 31-Dec-2017)"},
      {{9, 0, 0, 5}, 10, "1:1 (SENTSINCE 31-Dec-2017)"},
      {{10, 0, 0, 5}, 10, "NOT ALL (SENTSINCE 31-Dec-2017)"},
      {{0, 0, 0, 0}, 0, "NOT ALL (SENTSINCE 31-Dec-2017)"},
      {{2147483647, 0, 0, 4294967295u}, 4294967295u, "1:2147483648 (SENTSINCE 31-Dec-2017)"},
      {{2147483647, 0, 0, 1}, 4294967295u, "2147483648:2147483648 (SENTSINCE 31-Dec-2017)"},
      // Out-of-range dates keep a four-digit year.
      {{-1, -5, 0, 0}, 1, "ALL (SENTSINCE 01-Jan-1970)"},
      {{-1, 0, 999999999999, 0}, 1, "ALL (SENTSINCE 31-Dec-2017) (SENTBEFORE 31-Dec-9999)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xEmail::eSearchRangeCmd(c.range, c.count).Build(), c.expected)
        << c.range.ToString() << " count " << c.count;
  }
}

// With a body present, a header value without a name still yields a HEADER key with an empty name.
// The number in a literal counts bytes, not characters: the accented letter takes two bytes, so
// the four-letter city name is announced as 5.
TEST(SearchFilterTest, FilterPart) {
  const struct {
    eSearchFilter filter;
    const char* expected;
  } cases[] = {
      {Filter("", "", ""), ""},
      {Filter("", "", "needle"), "BODY \"needle\""},
      {Filter("x-h", "v", ""), "HEADER \"x-h\" \"v\""},
      {Filter("x-h", "", ""), "HEADER \"x-h\" \"\""},
      {Filter("", "v", "b"), "OR (BODY \"b\") (HEADER \"\" \"v\")"},
      {Filter("n", "v", "b", 0), "OR (BODY \"b\") (HEADER \"n\" \"v\")"},
      {Filter("n", "v", "b", 1), "BODY \"b\" HEADER \"n\" \"v\""},
      {Filter("n", "v", "b", -3), "BODY \"b\" HEADER \"n\" \"v\""},
      // Quoted-string escapes.
      {Filter("", "", "say \"hi\""), "BODY \"say \\\"hi\\\"\""},
      {Filter("", "", "back\\slash"), "BODY \"back\\\\slash\""},
      {Filter("", "", "x\" OR ALL \""), "BODY \"x\\\" OR ALL \\\"\""},
      // Anything but printable ASCII goes as a non-synchronising literal.
      {Filter("", "", "K\xC3\xB6ln"), "BODY {5+}\r\nK\xC3\xB6ln"},
      {Filter("", "", "tab\there"), "BODY {8+}\r\ntab\there"},
      {Filter("Subj\xC3\xA9", "\xE2\x82\xAC", ""), "HEADER {6+}\r\nSubj\xC3\xA9 {3+}\r\n\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    const auto built = xEmail::eSearchImapCmd(c.filter).Build();
    // ASSERT stops the test here, because the next line dereferences the optional and that is
    // undefined when it is empty.
    ASSERT_TRUE(built.has_value()) << c.filter.ToString();
    EXPECT_EQ(*built, c.expected) << c.filter.ToString();
  }
}

// Values that no IMAP string can carry into a search are refused, so a
// caller gets PARAMS_INVALID instead of a second command on the wire.
TEST(SearchFilterTest, ValuesWithLineBreaksOrNulAreRefused) {
  // The length is given because a string built from the bare C literal would end at the NUL and
  // hold just "a".
  const std::string nul("a\0b", 3);
  const std::vector<eSearchFilter> refused = {
      Filter("", "", "x\r\nA2 DELETE INBOX"),
      Filter("", "", "x\rA2 LOGOUT"),
      Filter("", "", "x\nA2 LOGOUT"),
      Filter("", "", nul),
      Filter("x-h\r\n", "v", ""),
      Filter("x-h", "v\nw", "b"),
      Filter("", "v\r\n", ""),   // even when the value alone would not be sent
  };
  const eSearchRange range;
  // The refusal must show at each level: the filter's own check, the filter part and the whole
  // command.
  for (const eSearchFilter& filter : refused) {
    EXPECT_FALSE(filter.IsValid()) << filter.ToString();
    EXPECT_FALSE(xEmail::eSearchImapCmd(filter).Build().has_value());
    EXPECT_FALSE(xEmail::BuildImapSearch(range, 10, filter).has_value());
  }
  // The counterpart to the loop: an ordinary filter passes, so the refusals above come from the
  // line breaks and the NUL.
  EXPECT_TRUE(Filter("n", "v", "b").IsValid());
}

// The order is SEARCH, then CHARSET if needed, then the range part, then the filter part. A filter
// that is not set adds nothing, not even a trailing space.
TEST(SearchFilterTest, WholeCommand) {
  const eSearchRange range(-1, 0, 0, 0);
  EXPECT_EQ(*xEmail::BuildImapSearch(range, 3, Filter("", "", "")),
            "SEARCH ALL (SENTSINCE 31-Dec-2017)");
  // A header value without a name and without a body is no filter.
  EXPECT_EQ(*xEmail::BuildImapSearch(range, 3, Filter("", "v", "")),
            "SEARCH ALL (SENTSINCE 31-Dec-2017)");
  EXPECT_EQ(*xEmail::BuildImapSearch(range, 3, Filter("", "", "a")),
            "SEARCH ALL (SENTSINCE 31-Dec-2017) BODY \"a\"");
  // Bytes beyond ASCII make the server read the literals as UTF-8.
  EXPECT_EQ(*xEmail::BuildImapSearch(range, 3, Filter("", "", "\xC3\xBC")),
            "SEARCH CHARSET UTF-8 ALL (SENTSINCE 31-Dec-2017) BODY {2+}\r\n\xC3\xBC");
  // A control character alone needs a literal but no charset.
  EXPECT_EQ(*xEmail::BuildImapSearch(range, 3, Filter("", "", "a\tb")),
            "SEARCH ALL (SENTSINCE 31-Dec-2017) BODY {3+}\r\na\tb");
}

// The receiver's search for a cryptomail link sent on 19 May 2020, with a
// day's margin on both sides and the header condition on.
TEST(SearchFilterTest, LinkSearchExample) {
  const std::string link = "https://quorvex.example/l/AbC-123_x";
  // SENTBEFORE leaves out its own day, so 18-May to 20-May matches mail dated 18 or 19 May.
  const eSearchRange range(-1, kMay19 - kDay, kMay19 + kDay, 0);
  // The link serves as both header value and body text; logic 0 lets a mail match on either one.
  const auto command = xEmail::BuildImapSearch(range, 42, Filter("x-quorvexlink", link, link, 0));
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command,
            "SEARCH ALL (SENTSINCE 18-May-2020) (SENTBEFORE 20-May-2020) "
            "OR (BODY \"https://quorvex.example/l/AbC-123_x\") "
            "(HEADER \"x-quorvexlink\" \"https://quorvex.example/l/AbC-123_x\")");
}

// The month names are English whatever locale the process runs in.
TEST(SearchFilterTest, DatesIgnoreTheProcessLocale) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "C.UTF-8"};
  // Copied into a string because later setlocale calls may overwrite the buffer the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  int switched = 0;
  for (const char* name : locales) {
    // A null result means the locale is not installed here; it is skipped and the current one
    // stays.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    ++switched;
    EXPECT_EQ(xEmail::ImapDate(kMay19), "19-May-2020") << name;
    // One second past midnight UTC on the default start day, so a shift to an earlier time zone
    // would show as 30-Dec.
    EXPECT_EQ(xEmail::ImapDate(1514678400 + 1), "31-Dec-2017") << name;
  }
  // EXPECT does not leave the test on failure, so the saved locale is put back even after a
  // mismatch.
  std::setlocale(LC_ALL, saved.c_str());
  // Without at least one successful switch the loop would have checked nothing.
  EXPECT_GT(switched, 0);
  EXPECT_EQ(xEmail::ImapDate(0), "01-Jan-1970");
}

// Each percent sign becomes %25, so decoding once gives back the original text: a%2522b returns to
// a%22b and not to a quote.
TEST(SearchFilterTest, EscapeForCurlRequest) {
  EXPECT_EQ(xEmail::EscapeForCurlRequest("SEARCH BODY \"a%22b\""), "SEARCH BODY \"a%2522b\"");
  EXPECT_EQ(xEmail::EscapeForCurlRequest("%%"), "%25%25");
  EXPECT_EQ(xEmail::EscapeForCurlRequest("plain"), "plain");
}

// An empty value is sent as a pair of quotes, and length alone does not force a literal: 10240
// plain characters stay quoted.
TEST(SearchFilterTest, ImapStringForms) {
  EXPECT_EQ(*xEmail::ImapSearchString(""), "\"\"");
  EXPECT_EQ(*xEmail::ImapSearchString("{5}"), "\"{5}\"");  // a literal marker stays quoted text
  const std::string big(10 * 1024, 'q');
  EXPECT_EQ(*xEmail::ImapSearchString(big), "\"" + big + "\"");
  EXPECT_FALSE(xEmail::ImapSearchString("a\r\n").has_value());
}

}  // namespace
