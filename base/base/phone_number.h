// Phone numbers checked against the country table.
//
// `xBase::ePhoneNumber` takes a number as a user typed it, either as one
// text ("+380 44 123 45 67", "00380441234567", "380441234567") or as a
// calling code and a national number ("+1", "(555) 123-4567"), and splits it
// into the international prefix ("00" and the calling code), the national
// number and the full number. A number is valid only when it begins with a
// calling code of the country table (countries.h) and has a plausible length.
//
//   xBase::ePhoneNumber phone("+1", "(555) 123-4567");
//   if (phone.valid) use(phone.fullNumber);   // "0015551234567"
//
// Numbers are stored in a text form "valid:prefix:number:text" (ToText /
// FromText); lists of them join those texts with "!". `xBase::ePhoneNumbers`
// is such a list, locked around every operation. An `ePhoneNumber` itself has
// no lock.
//
// This header also holds `xBase::SplitAtAny`, the text splitter that resource
// links and the service accounts use.
#pragma once

#include <string>
#include <string_view>

#include "base/countries.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

namespace xBase {

// The characters a phone-number text may keep: the decimal digits, then ten
// symbols and the double quote, then the 52 ASCII letters.
inline constexpr std::string_view kPhoneDigits = "0123456789";
inline constexpr std::string_view kPhoneSymbols =
    "\"#'*+,;<>[]qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
// The international prefix of the North American numbering plan.
inline constexpr std::string_view kNorthAmericanPrefix = "001";

// Splits `source` at its first character that occurs in `delimiters`:
// `before` gets the text in front of it, `after` the text behind it, and the
// result is true. When `source` or `delimiters` is empty or no delimiter
// occurs, `before` gets all of `source`, `after` is left as it was, and the
// result is false. `after` (or `before`) may be the same object as `source`.
bool SplitAtAny(const std::string& source, std::string& before, std::string& after,
                const std::string& delimiters);

class ePhoneNumber : public eReferenced {
 public:
  ePhoneNumber() = default;
  ePhoneNumber(const ePhoneNumber& other) = default;
  ePhoneNumber& operator=(const ePhoneNumber& other) = default;
  // Init(code, number).
  ePhoneNumber(const std::string& code, const std::string& number);
  // Init(text).
  explicit ePhoneNumber(const std::string& text);

  // Drops every character that is neither a digit nor a kept symbol
  // (spaces, hyphens, brackets, dots and slashes go; "+", letters and the
  // symbols stay). Without `keepPlus` the first "+" goes too, and then a
  // leading "00".
  static std::string Sanitize(const std::string& text, bool keepPlus);
  // The calling code of a stored prefix: the text without any "+", and
  // without the "00" that starts at its first digit; empty when the text has
  // no digit.
  static std::string NormalizeCode(const std::string& text);
  // The text with its second half mostly hidden: from position ceil(n / 2),
  // max(2, n - ceil(n / 2) - 2) characters become "*", never past the end
  // ("0123456789" -> "01234***89", "0123" -> "01**", "012" -> "01*").
  static std::string Mask(const std::string& text);

  // Parses a calling code ("+380", "00380", "380") and a national number.
  // The number must have 4 to 12 characters once sanitised and the code must
  // begin with a calling code of the table; otherwise a console warning names
  // both texts and the result is false.
  bool Init(const std::string& code, const std::string& number);
  // Parses a whole number: "+" or "00" and the digits, or the digits alone
  // when they begin with a calling code; 5 to 15 characters after the
  // prefix. `text` keeps the typed form with a leading "+". False (no log)
  // when the text is not such a number.
  bool Init(const std::string& text);
  // Empties every field and the country list; clears `valid`.
  void Reset();

  // "valid:countryPrefix:number:text", valid as "1" or "0".
  std::string ToText() const;
  // "countryPrefix:number".
  std::string ToShortText() const;
  // Reads the ToText form back. The stored valid flag is ignored: the number
  // becomes valid whenever the prefix holds a digit, and the countries are
  // filled when the prefix names a calling code of the table. False for an
  // empty text or a prefix without a digit.
  bool FromText(const std::string& text);

  // The calling code followed by the national number (fullNumber without
  // its "00").
  std::string GetNumberWithCode() const;
  // True when both full numbers are equal.
  bool IsEqual(const ePhoneNumber& other) const;
  // True when the prefix is the North American "001".
  bool IsNorthAmerican() const;

  bool valid = false;
  std::string text;           // the number as typed, for display
  std::string countryPrefix;  // "00" and the calling code
  std::string number;         // the national number
  std::string fullNumber;     // countryPrefix + number
  eCountries countries;       // ISO codes of the countries of the calling code
};

// A list of counted references to phone numbers, with its own lock held
// around every operation.
class ePhoneNumbers : public eSTRefVectorGeneric<ePhoneNumber> {
 public:
  ePhoneNumbers() = default;
  // Releases every number.
  ~ePhoneNumbers() override;

  // Adds one number per piece of `text` cut at each "!", read with
  // ePhoneNumber::FromText and added whatever its validity.
  void FromText(const std::string& text);
  // Each number's ToText followed by "!", in list order.
  std::string ToText() const;
  // Releases every number whose full number equals that of `phone`.
  void RemoveEqual(const ePhoneNumber& phone);
  // Releases every number that is not valid.
  void RemoveInvalid();
  // Releases the last number (nothing when the list is empty).
  void RemoveLast();
  // True when a number with the same full number is in the list.
  bool Contains(const ePhoneNumber& phone) const;
  // The first or last number, captured for the caller (who releases it);
  // null when the list is empty.
  ePhoneNumber* First() const;
  ePhoneNumber* Last() const;
};

// A named country entry with a calling code, for logs.
struct eCountryEntry {
  std::string name;
  int code = 0;
  // "name/%1%, code/%2%" with the name and the calling code.
  std::string ToString() const;
};

// The leading decimal integer of a text by the base library's int parsing
// (0 for a null or unreadable text).
int TextToInt(const char* text);
int TextToInt(const std::string& text);

}  // namespace xBase
