/*
 * Checks the country calling-code table, the text helpers, the single phone number type and the
 * list type built on it. Most tests run a local array of cases through one function and name the
 * failing case with a trace or message. The table tests come first because number parsing depends
 * on the table: it finds a code by prefix and collects the countries sharing it. Later tests
 * follow a number through parsing, its stored text form and back, then through lists whose items
 * are reference counted. Tests that look at log output hold a console capture that is alive while
 * the parsing runs.
 */
#include "base/phone_number.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/console_capture.h"

namespace {

using xBase::eCountries;
using xBase::ePhoneNumber;
using xBase::ePhoneNumbers;

// The published table (ISO code and calling code, in table order), kept here
// as text so that the compiled table is checked against a second copy.
constexpr const char* kPublishedTable =
    "US 1, AS 1, AI 1, AG 1, BS 1, BB 1, BM 1, VG 1, CA 1, KY 1, DM 1, DO 1, GD 1, GU 1, JM 1, "
    "MS 1, MP 1, PR 1, KN 1, LC 1, VC 1, SX 1, TT 1, TC 1, VI 1, EG 20, SS 211, MA 212, EH 212, "
    "DZ 213, TN 216, LY 218, GM 220, SN 221, MR 222, ML 223, GN 224, CI 225, BF 226, NE 227, "
    "TG 228, BJ 229, MU 230, LR 231, SL 232, GH 233, NG 234, TD 235, CF 236, CM 237, CV 238, "
    "ST 239, GQ 240, GA 241, CG 242, CD 243, AO 244, GW 245, IO 246, SC 248, SD 249, RW 250, "
    "ET 251, SO 252, DJ 253, KE 254, TZ 255, UG 256, BI 257, MZ 258, ZM 260, MG 261, RE 262, "
    "YT 262, ZW 263, NA 264, MW 265, LS 266, BW 267, SZ 268, KM 269, ZA 27, SH 290, ER 291, "
    "AW 297, FO 298, GL 299, GR 30, NL 31, BE 32, FR 33, ES 34, GI 350, PT 351, LU 352, IE 353, "
    "IS 354, AL 355, MT 356, CY 357, FI 358, BG 359, HU 36, LT 370, LV 371, EE 372, MD 373, "
    "AM 374, BY 375, AD 376, MC 377, SM 378, VA 379, UA 380, RS 381, ME 382, HR 385, SI 386, "
    "BA 387, MK 389, IT 39, RO 40, CH 41, CZ 420, SK 421, LI 423, AT 43, GB 44, GG 44, IM 44, "
    "JE 44, DK 45, SE 46, NO 47, SJ 47, BV 47, PL 48, DE 49, FK 500, GS 500, BZ 501, GT 502, "
    "SV 503, HN 504, NI 505, CR 506, PA 507, PM 508, HT 509, PE 51, MX 52, CU 53, AR 54, BR 55, "
    "CL 56, CO 57, VE 58, GP 590, BL 590, MF 590, BO 591, GY 592, EC 593, GF 594, PY 595, "
    "MQ 596, TF 596, SR 597, UY 598, CW 599, BQ 599, MY 60, AU 61, CX 61, CC 61, ID 62, PH 63, "
    "NZ 64, SG 65, TH 66, TL 670, AQ 672, NF 672, HM 672, BN 673, NR 674, PG 675, TO 676, "
    "SB 677, VU 678, FJ 679, PW 680, WF 681, CK 682, NU 683, WS 685, KI 686, NC 687, TV 688, "
    "PF 689, TK 690, FM 691, MH 692, UM 699, KZ 7, RU 7, JP 81, KR 82, VN 84, KP 850, HK 852, "
    "MO 853, KH 855, LA 856, CN 86, PN 872, BD 880, TW 886, TR 90, IN 91, PK 92, AF 93, LK 94, "
    "MM 95, MV 960, LB 961, JO 962, SY 963, IQ 964, KW 965, SA 966, YE 967, OM 968, PS 970, "
    "AE 971, IL 972, BH 973, QA 974, BT 975, MN 976, NP 977, IR 98, TJ 992, TM 993, AZ 994, "
    "GE 995, KG 996, UZ 998";

// One row of the text copy. The code is held as bare digits, without "+" or "00", the same form
// the compiled table uses.
struct PublishedRow {
  std::string iso;
  std::string code;
};

// Turns the text into alternating words, code after country, and reads them in pairs. Commas must
// go first, because stream extraction stops at white space and would read "1," as the code of "US
// 1,".
std::vector<PublishedRow> ReadPublishedTable() {
  std::vector<PublishedRow> rows;
  std::string text = kPublishedTable;
  for (char& c : text) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(text);
  // The same row object is refilled on each pass and copied into the vector. The loop ends as soon
  // as either extraction fails, so an unpaired last word adds no row.
  PublishedRow row;
  while (in >> row.iso >> row.code) rows.push_back(row);
  return rows;
}

// The fixed count guards the text copy itself, so a row lost from both tables still fails. Both
// size checks are fatal because the loop uses one index for the two tables.
TEST(CountryTableTest, MatchesThePublishedTableRowByRow) {
  const std::vector<PublishedRow> published = ReadPublishedTable();
  ASSERT_EQ(published.size(), 248u);
  ASSERT_EQ(eCountries::GetRowCount(), published.size());
  for (size_t i = 0; i < published.size(); ++i) {
    SCOPED_TRACE(published[i].iso);
    EXPECT_EQ(eCountries::GetRow(i).iso, published[i].iso);
    EXPECT_EQ(eCountries::GetRow(i).code, published[i].code);
  }
}

// Every row maps ISO -> calling code and calling code -> its countries, and
// a number beginning with the code finds the first row of that code.
TEST(CountryTableTest, EveryRowMapsBothWays) {
  // Holds the countries seen so far. The insertion reports false for a repeat, which shows a
  // country given two rows.
  std::set<std::string> isos;
  std::string previous_code;
  for (size_t i = 0; i < eCountries::GetRowCount(); ++i) {
    const xBase::eCountryRow& row = eCountries::GetRow(i);
    const std::string code = row.code;
    SCOPED_TRACE(row.iso);
    EXPECT_TRUE(isos.insert(row.iso).second) << "ISO code listed twice";
    // Strings are compared character by character, so "269" comes before "27" and "27" before
    // "290", although 27 is the smallest as a number. A new row has to be placed by this text
    // order.
    EXPECT_GE(code, previous_code) << "rows are ordered by code as text";
    previous_code = code;

    EXPECT_EQ(eCountries::GetPhoneCodeByIso(row.iso), "+" + code);

    // The seven added digits make the input look like a real number: for 380 the search text is
    // "3805550123". The result must be the first row with that code, so its index can equal the
    // current one but not pass it.
    const int found = eCountries::FindByCodePrefix(code + "5550123");
    ASSERT_GE(found, 0);
    EXPECT_EQ(eCountries::GetRow(static_cast<size_t>(found)).code, code);
    EXPECT_LE(static_cast<size_t>(found), i);
    // If the current row is not the first with its code, the row just before it must have the same
    // code. Checked at each row, this proves that shared codes form one unbroken run: RU at code 7
    // is preceded by KZ.
    if (static_cast<size_t>(found) < i) {
      EXPECT_EQ(std::string(eCountries::GetRow(i - 1).code), code) << "shared codes sit together";
    }

    eStrings countries;
    eCountries::CollectIsoCodes(code, countries);
    EXPECT_TRUE(countries.Has(row.iso));
    // The reverse check: each collected country must map back to the same code, so a country of
    // another code in the list would fail.
    for (const std::string& iso : countries) {
      EXPECT_EQ(eCountries::GetPhoneCodeByIso(iso), "+" + code);
    }
  }
}

// A failed country lookup gives an empty string. Matching is exact in case and length, so "ua",
// "U" and "UAA" miss although "UA" is present. A failed prefix search gives -1.
TEST(CountryTableTest, LookupCases) {
  struct Case {
    const char* iso;
    const char* code;
  } cases[] = {
      {"KZ", "+7"}, {"RU", "+7"}, {"GB", "+44"}, {"UA", "+380"}, {"US", "+1"}, {"VI", "+1"},
      {"ua", ""},   {"", ""},     {"XX", ""},    {"U", ""},      {"UAA", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eCountries::GetPhoneCodeByIso(c.iso), c.code) << c.iso;
  }

  // The prefix search expects bare digits, so "+44" and "0044" find no row. The input must contain
  // a whole code: "21" is too short for 211 or 212, while "2125" finds 212 and returns MA, the
  // first of its two rows.
  struct Prefix {
    const char* digits;
    const char* iso;  // null: no row
  } prefixes[] = {
      {"4420", "GB"}, {"7", "KZ"},     {"79", "KZ"},   {"1", "US"},    {"380", "UA"},
      {"3", nullptr}, {"", nullptr},   {"+44", nullptr}, {"0044", nullptr}, {"21", nullptr},
      {"2125", "MA"}, {"8", nullptr},  {"999", nullptr},
  };
  for (const Prefix& p : prefixes) {
    const int row = eCountries::FindByCodePrefix(p.digits);
    if (p.iso == nullptr) {
      EXPECT_EQ(row, -1) << p.digits;
    } else {
      ASSERT_GE(row, 0) << p.digits;
      // Both sides are char pointers, so the text comparison is needed; a plain equality check
      // would compare addresses.
      EXPECT_STREQ(eCountries::GetRow(static_cast<size_t>(row)).iso, p.iso) << p.digits;
    }
  }

  eStrings list;
  eCountries::CollectIsoCodes("7", list);
  EXPECT_EQ(list, (eStrings{"KZ", "RU"}));
  eCountries::CollectIsoCodes("44", list);  // appends
  EXPECT_EQ(list, (eStrings{"KZ", "RU", "GB", "GG", "IM", "JE"}));
  // Clearing matters because the collector appends. The next two calls must then leave the list
  // empty, although codes such as 40 and 44 begin with "4".
  list.Clear();
  eCountries::CollectIsoCodes("4", list);  // exact codes only
  eCountries::CollectIsoCodes("", list);
  EXPECT_TRUE(list.empty());
}

// The cut falls at the earliest position in the source holding one of the delimiters, whatever
// their order in the delimiter text. In "a_b/c" with "/_" that is the underscore, and the slash
// stays in the second part.
TEST(SplitAtAnyTest, Cases) {
  struct Case {
    const char* source;
    const char* delimiters;
    bool result;
    const char* before;
    const char* after;  // "<kept>" when left as it was
  } cases[] = {
      {"a/b/c", "/", true, "a", "b/c"},
      {"abc", "/", false, "abc", "<kept>"},
      {"/abc", "/", true, "", "abc"},
      {"abc/", "/", true, "abc", ""},
      {"a_b/c", "/_", true, "a", "b/c"},  // the first delimiter found, and only it, is cut
      {"a/", "/xyz", true, "a", ""},
      {"", "/", false, "", "<kept>"},
      {"abc", "", false, "abc", "<kept>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Both outputs start with marker texts, so the test can tell a written empty string from an
    // untouched one. Without a delimiter the first output receives the whole source and the second
    // keeps its marker.
    std::string before = "?";
    std::string after = "<kept>";
    EXPECT_EQ(xBase::SplitAtAny(c.source, before, after, c.delimiters), c.result);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
  }
}

// Passing one string as source and remainder lets a caller peel fields off in a loop. When no
// delimiter is left, the last field is delivered but the remainder keeps its text, so such a loop
// must stop on the false result and not wait for an empty remainder.
TEST(SplitAtAnyTest, SourceMayBeThePartAfter) {
  std::string rest = "name/5/6";
  std::string part;
  EXPECT_TRUE(xBase::SplitAtAny(rest, part, rest, "/"));
  EXPECT_EQ(part, "name");
  EXPECT_EQ(rest, "5/6");
  EXPECT_TRUE(xBase::SplitAtAny(rest, part, rest, "/"));
  EXPECT_EQ(part, "5");
  EXPECT_EQ(rest, "6");
  EXPECT_FALSE(xBase::SplitAtAny(rest, part, rest, "/"));
  EXPECT_EQ(part, "6");
  EXPECT_EQ(rest, "6");

  // The source may also be the first output. The remainder has to be taken before the source is
  // overwritten, or "y" would be lost.
  std::string same = "x/y";
  EXPECT_TRUE(xBase::SplitAtAny(same, same, part, "/"));
  EXPECT_EQ(same, "x");
  EXPECT_EQ(part, "y");
}

// With the flag off, the first "+" is removed and then a leading "00". The order shows in
// "0+0123": dropping the "+" gives "00123", whose "00" then goes, leaving "123". With the flag on,
// both stay in the text.
TEST(PhoneTextTest, Sanitize) {
  struct Case {
    const char* text;
    bool keep_plus;
    const char* result;
  } cases[] = {
      {"+1 (555) 123-4567", true, "+15551234567"},
      {"+1 (555) 123-4567", false, "15551234567"},
      {"+00380 44.123/45", false, "3804412345"},    // the "+", then the leading "00"
      {"00380441234567", false, "380441234567"},
      {"00380441234567", true, "00380441234567"},
      {"1+2+3", false, "12+3"},                      // only the first "+"
      {"0+0123", false, "123"},                      // "00" once the "+" is gone
      {"\"#'*+,;<>[]", true, "\"#'*+,;<>[]"},        // every kept symbol
      {"1-800-FLOWERS", true, "1800FLOWERS"},        // letters stay
      {"(){}.-/ \t\n_%&=?!:@", true, ""},            // none of these
      {"\xD0\x9F 12", true, "12"},                   // bytes outside ASCII go
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ePhoneNumber::Sanitize(c.text, c.keep_plus), c.result) << c.text;
  }
}

// Reduces the written forms of a calling code to bare digits. Other characters are dropped before
// the leading "00" is looked for, so "ab00380" gives "380". A single "0" stays, while "00" becomes
// empty, which the parsers treat as no code.
TEST(PhoneTextTest, NormalizeCode) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"00380", "380"}, {"+380", "380"}, {"380", "380"}, {"+00380", "380"}, {"001", "1"},
      {"1007", "1007"},  // the first "00" does not start at the first digit
      {"ab00380", "380"}, {"abc", ""}, {"+", ""}, {"", ""}, {"0", "0"}, {"00", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ePhoneNumber::NormalizeCode(c.text), c.result) << c.text;
  }
}

// The expected texts keep the leading half, rounded up, then have stars for a third of the length
// but at least two, then the rest. Ten characters give five shown, three stars and two shown. The
// result has the length of the input, which is checked separately for each case.
TEST(PhoneTextTest, Mask) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"0123456789", "01234***89"},
      {"0123", "01**"},
      {"01234", "012**"},
      {"012345", "012**5"},
      {"0123456", "0123**6"},
      {"012345678901", "012345****01"},
      // Shorter than the mask: the stars stop at the end of the text.
      {"012", "01*"},
      {"01", "0*"},
      {"0", "0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string masked = ePhoneNumber::Mask(c.text);
    EXPECT_EQ(masked, c.result) << c.text;
    EXPECT_EQ(masked.size(), std::string(c.text).size());
  }
}

// The prefix is "00" plus the code found in the table, and the full number is that prefix plus the
// cleaned national number. The text field joins the two arguments exactly as given, so "+1" and
// "(555) 123-4567" meet without a space.
TEST(PhoneNumberTest, InitWithCodeAndNumber) {
  ePhoneNumber phone("+1", "(555) 123-4567");
  ASSERT_TRUE(phone.valid);
  EXPECT_EQ(phone.number, "5551234567");
  EXPECT_EQ(phone.countryPrefix, "001");
  EXPECT_EQ(phone.fullNumber, "0015551234567");
  EXPECT_EQ(phone.text, "+1(555) 123-4567");
  EXPECT_EQ(phone.GetNumberWithCode(), "15551234567");
  EXPECT_TRUE(phone.IsNorthAmerican());
  EXPECT_EQ(phone.countries,
            (eStrings{"US", "AS", "AI", "AG", "BS", "BB", "BM", "VG", "CA", "KY", "DM", "DO", "GD",
                      "GU", "JM", "MS", "MP", "PR", "KN", "LC", "VC", "SX", "TT", "TC", "VI"}));

  // The length limit of 4 to 12 applies to the national number. The code is matched by prefix, so
  // "4420" becomes 44 and its "20" is not moved to the national number: "4420" with "71234567"
  // gives the full number "004471234567".
  struct Case {
    const char* code;
    const char* number;
    const char* prefix;  // null: invalid
    const char* national;
  } cases[] = {
      {"380", "441234567", "00380", "441234567"},
      {"00380", "44 123 45 67", "00380", "441234567"},
      {"+7", "9161234567", "007", "9161234567"},
      {"+44", "2071", "0044", "2071"},                 // 4 characters: the shortest
      {"44", "207123456789", "0044", "207123456789"},  // 12: the longest
      {"4420", "71234567", "0044", "71234567"},        // digits past the code are dropped
      {"+380", "123", nullptr, nullptr},
      {"+44", "2071234567890", nullptr, nullptr},
      {"3", "441234567", nullptr, nullptr},
      {"", "441234567", nullptr, nullptr},
      {"+", "441234567", nullptr, nullptr},
      {"999", "441234567", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.number);
    // The capture is created before the number, so a log line written during initialization lands
    // in it. A new one for each case keeps one case's output out of the next.
    zvk_testing::ConsoleCapture console;
    ePhoneNumber p;
    const bool ok = p.Init(c.code, c.number);
    EXPECT_EQ(ok, c.prefix != nullptr);
    EXPECT_EQ(p.valid, ok);
    if (ok) {
      EXPECT_EQ(p.countryPrefix, c.prefix);
      EXPECT_EQ(p.number, c.national);
      EXPECT_EQ(p.fullNumber, std::string(c.prefix) + c.national);
      // The text is built from the raw arguments even where the code was shortened: for "4420" it
      // still begins with "4420" while the prefix is "0044".
      EXPECT_EQ(p.text, std::string(c.code) + c.number);
      EXPECT_FALSE(p.countries.empty());
      EXPECT_TRUE(console.file().empty());
    } else {
      // A refused pair must leave the derived fields empty, so a caller that overlooks the false
      // result finds no half-built number. The log line repeats the raw arguments, not their
      // cleaned forms.
      EXPECT_TRUE(p.countryPrefix.empty());
      EXPECT_TRUE(p.fullNumber.empty());
      EXPECT_TRUE(p.countries.empty());
      EXPECT_TRUE(console.FileHas(std::string("[ePhoneNumber] attempt to create with invalid code/") +
                                  c.code + " or phoneNumber/" + c.number));
    }
  }
}

// Here the limit is 5 to 15 digits for code and national number together, counted after a leading
// "00" is removed: "0012345" leaves five digits and passes, "001234" leaves four and fails. The
// national part may thus exceed the 12 allowed by the two-argument form; "+123456789012345" keeps
// 14.
TEST(PhoneNumberTest, InitWithText) {
  struct Case {
    const char* text;
    const char* prefix;  // null: invalid
    const char* national;
    const char* shown;
  } cases[] = {
      {"00380441234567", "00380", "441234567", "+380441234567"},
      {"380441234567", "00380", "441234567", "+380441234567"},
      {"+380441234567", "00380", "441234567", "+380441234567"},
      {"+380 44 123-45-67", "00380", "441234567", "+380 44 123-45-67"},
      {"+1 555 123 4567", "001", "5551234567", "+1 555 123 4567"},
      {"+74951234567", "007", "4951234567", "+74951234567"},
      {"+12345", "001", "2345", "+12345"},                        // 5 after the "+"
      {"+123456789012345", "001", "23456789012345", "+123456789012345"},  // 15
      {"+1234", nullptr, nullptr, nullptr},
      {"+1234567890123456", nullptr, nullptr, nullptr},
      {"0012345", "001", "2345", "+12345"},
      {"001234", nullptr, nullptr, nullptr},
      {"281234567", nullptr, nullptr, nullptr},  // no calling code in front
      {"+801234567", nullptr, nullptr, nullptr},
      {"++380441234567", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zvk_testing::ConsoleCapture console;
    ePhoneNumber p(c.text);
    EXPECT_EQ(p.valid, c.prefix != nullptr);
    if (c.prefix != nullptr) {
      EXPECT_EQ(p.countryPrefix, c.prefix);
      EXPECT_EQ(p.number, c.national);
      EXPECT_EQ(p.fullNumber, std::string(c.prefix) + c.national);
      // Input starting with "+" is kept as typed, spaces and dashes included. Input without it is
      // shown as "+" and the bare digits, so "00380441234567" and "380441234567" end with the same
      // text.
      EXPECT_EQ(p.text, c.shown);
    } else {
      EXPECT_TRUE(p.text.empty());
      EXPECT_TRUE(p.fullNumber.empty());
    }
    EXPECT_TRUE(console.file().empty()) << "a failed text parse writes no log line";
  }

  // Countries are chosen by calling code alone. A number starting with 7 therefore lists both KZ
  // and RU, and the digits after the code do not narrow the choice.
  ePhoneNumber kz("+77011234567");
  EXPECT_EQ(kz.countries, (eStrings{"KZ", "RU"}));
  EXPECT_FALSE(kz.IsNorthAmerican());
}

TEST(PhoneNumberTest, TextFormsRoundTrip) {
  ePhoneNumber phone("00380441234567");
  ASSERT_TRUE(phone.valid);
  // The stored form is flag, prefix, number and text, separated by colons. The full number and the
  // countries are not in it; parsing has to rebuild them, which the comparisons below confirm. An
  // invalid number still writes its three separators.
  EXPECT_EQ(phone.ToText(), "1:00380:441234567:+380441234567");
  EXPECT_EQ(phone.ToShortText(), "00380:441234567");

  ePhoneNumber back;
  ASSERT_TRUE(back.FromText(phone.ToText()));
  EXPECT_TRUE(back.valid);
  EXPECT_EQ(back.countryPrefix, phone.countryPrefix);
  EXPECT_EQ(back.number, phone.number);
  EXPECT_EQ(back.text, phone.text);
  EXPECT_EQ(back.fullNumber, phone.fullNumber);
  EXPECT_EQ(back.countries, phone.countries);
  EXPECT_TRUE(back.IsEqual(phone));

  ePhoneNumber invalid;
  EXPECT_EQ(invalid.ToText(), "0:::");
  EXPECT_EQ(invalid.ToShortText(), ":");
}

// Validity is worked out again from the prefix: it needs at least one digit, but no matching table
// row and no national number. So "1:00380" is valid with an empty number, and "abc" is refused.
// The short and long length limits of the other parsers do not apply.
TEST(PhoneNumberTest, FromTextCases) {
  struct Case {
    const char* stored;
    bool result;
    const char* prefix;
    const char* number;
    const char* text;
    size_t countries;
  } cases[] = {
      {"0:001:5551234567:+1 555", true, "001", "5551234567", "+1 555", 25},  // the flag is ignored
      {"1:007:9161234567:a:b", true, "007", "9161234567", "a:b", 2},        // the text keeps ":"
      {"1:00999:12345:x", true, "00999", "12345", "x", 0},                  // no row: still valid
      {"1:+44:2071", true, "+44", "2071", "", 4},
      {"1:00380", true, "00380", "", "", 1},
      {"1::5551234567:x", false, "", "5551234567", "x", 0},  // no code: the cut fields stay
      {"1:abc:5551234567:x", false, "abc", "5551234567", "x", 0},
      {"no separators", false, "", "", "", 0},
      {"", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The object starts as a valid number, so a field that parsing failed to clear would show up
    // as a leftover 380 value.
    ePhoneNumber p("+380441234567");
    EXPECT_EQ(p.FromText(c.stored), c.result);
    EXPECT_EQ(p.valid, c.result);
    EXPECT_EQ(p.countryPrefix, c.prefix);
    EXPECT_EQ(p.number, c.number);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.countries.size(), c.countries);
    // The full number joins the stored prefix and number without rewriting either, so "+44" and
    // "2071" give "+442071". After a failure it is empty even when the cut fields were kept.
    EXPECT_EQ(p.fullNumber, c.result ? std::string(c.prefix) + c.number : std::string());
  }
}

// Found by fuzzing: a field holding "%3%" took in the next field when the
// stored form was built with the formatter.
TEST(PhoneNumberTest, StoredFormKeepsPlaceholderTexts) {
  // The prefix, number and text each contain a marker such as "%3%". If a field were inserted and
  // then scanned for markers again, it would pull in a neighbour; the stored form must come back
  // character for character.
  const std::string stored = "1:'070%3%:x~50%3%:x%1%";
  ePhoneNumber p;
  ASSERT_TRUE(p.FromText(stored));
  EXPECT_EQ(p.countryPrefix, "'070%3%");
  EXPECT_EQ(p.number, "x~50%3%");
  EXPECT_EQ(p.text, "x%1%");
  EXPECT_EQ(p.ToText(), stored);
  EXPECT_EQ(p.ToShortText(), "'070%3%:x~50%3%");

  ePhoneNumbers list;
  // The second piece has flag 0 and prefix "44". Because the flag is worked out again, it is
  // written back as "1:44::". The "!" after the last item must not create another item when the
  // text is read again.
  list.FromText(stored + "!0:44");
  const std::string text = list.ToText();
  EXPECT_EQ(text, stored + "!1:44::!");
  ePhoneNumbers again;
  again.FromText(text);
  EXPECT_EQ(again.ToText(), text);

  zvk_testing::ConsoleCapture console;
  // "%2%" cleans down to "2", which contains no whole calling code, so initialization fails and
  // logs its arguments. The log must show "%2%" itself and not the second argument in its place.
  ePhoneNumber bad("%2%", "1");
  EXPECT_TRUE(console.FileHas("invalid code/%2% or phoneNumber/1"));
}

// Each call receives a field of the object it is about to rewrite. The input has to be used or
// copied before that field is reset, or parsing would see emptied text.
TEST(PhoneNumberTest, ParsingItsOwnFieldsIsSafe) {
  ePhoneNumber p("+380441234567");
  p.Init(p.text);
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.fullNumber, "00380441234567");
  p.Init(p.countryPrefix, p.number);
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.fullNumber, "00380441234567");
  const std::string stored = p.ToText();
  p.text = stored;
  EXPECT_TRUE(p.FromText(p.text));
  // The earlier two-argument call set the text to prefix plus number, without "+". That value
  // became the last stored field, so it is the text that returns here.
  EXPECT_EQ(p.text, "00380441234567");
  EXPECT_EQ(p.fullNumber, "00380441234567");
}

TEST(PhoneNumberTest, CopyKeepsTheFields) {
  ePhoneNumber phone("+1", "5551234567");
  ePhoneNumber copy(phone);
  EXPECT_TRUE(copy.valid);
  EXPECT_EQ(copy.fullNumber, phone.fullNumber);
  EXPECT_EQ(copy.countries, phone.countries);
  EXPECT_EQ(copy.GetRefCount(), 0);  // a copy on the stack is not heap-owned
  // Resetting the original after the copy shows that the copy has its own validity and fields.
  phone.Reset();
  EXPECT_FALSE(phone.valid);
  EXPECT_TRUE(phone.countries.empty());
  EXPECT_TRUE(copy.valid);
}

TEST(PhoneNumbersTest, ListOperations) {
  ePhoneNumbers list;
  // Parsing appends each piece between "!" signs. The second piece carries flag 0 but comes back
  // as 1, and the double "!!" produces an empty piece that stays in the list as "0:::".
  list.FromText("1:00380:441234567:+380441234567!0:001:5551234567:+15551234567!!1:007:1234567:x");
  ASSERT_EQ(list.size(), 4u);  // the empty piece is an invalid number, kept
  EXPECT_FALSE(list[2]->valid);
  EXPECT_EQ(list.ToText(),
            "1:00380:441234567:+380441234567!1:001:5551234567:+15551234567!0:::!"
            "1:007:1234567:x!");

  // This number is a separate object, so a match has to come from comparing values and not
  // addresses.
  ePhoneNumber us("+15551234567");
  EXPECT_TRUE(list.Contains(us));
  EXPECT_FALSE(list.Contains(ePhoneNumber("+447012345678")));

  list.RemoveInvalid();
  ASSERT_EQ(list.size(), 3u);

  // The text differs ("again") yet the item counts as equal, so equality does not depend on the
  // text. Removal takes out both matching items, which brings the count from four to two.
  list.FromText("1:001:5551234567:again");  // a second copy of the same number
  ASSERT_EQ(list.size(), 4u);
  list.RemoveEqual(us);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list.Contains(us));

  // The list hands out its end items with a reference that the caller must release. Adopting it
  // takes over that reference without adding another, which is why the count below is 2 and not 3.
  auto first = AdoptRef(list.First());
  auto last = AdoptRef(list.Last());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(first->countryPrefix, "00380");
  EXPECT_EQ(last->countryPrefix, "007");
  EXPECT_EQ(last->GetRefCount(), 2);  // the list's and ours

  list.RemoveLast();
  EXPECT_EQ(last->GetRefCount(), 1);  // still ours
  last = nullptr;
  // Removing by an item of the list itself is safe.
  list.RemoveEqual(*first);
  EXPECT_TRUE(list.empty());
  // The item outlives its removal from the list because our reference remains. Clearing the
  // pointer releases it.
  EXPECT_EQ(first->GetRefCount(), 1);
  first = nullptr;

  // On an empty list both ends are null, and removing the last item does nothing.
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  list.RemoveLast();
  EXPECT_EQ(list.ToText(), "");

  list.FromText("1:007:1234567:x");  // the last piece needs no "!"
  EXPECT_EQ(list.size(), 1u);
  // Empty text adds no item, unlike an empty piece between two "!" signs, which adds an invalid
  // number.
  list.FromText("");
  EXPECT_EQ(list.size(), 1u);
}

// Conversion reads leading digits with an optional sign and stops at the first other character.
// Null and "x" both give 0, so the result cannot tell bad input from a real zero.
TEST(PhoneHelpersTest, CountryEntryAndConverters) {
  xBase::eCountryEntry entry{"Ukraine", 380};
  EXPECT_EQ(entry.ToString(), "name/Ukraine, code/380");
  EXPECT_EQ(xBase::TextToInt("380"), 380);
  EXPECT_EQ(xBase::TextToInt(std::string("-12abc")), -12);
  // The cast gives the null a char pointer type, so the call goes to the pointer form and does not
  // try to build a string from null.
  EXPECT_EQ(xBase::TextToInt(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(xBase::TextToInt("x"), 0);
}

}  // namespace
