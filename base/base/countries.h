// The country table: ISO 3166-1 alpha-2 country codes and their
// international calling codes (ITU-T E.164).
//
// The table is a fixed array of 248 rows ordered by calling code as text;
// countries that share a calling code (the 25 members of the North American
// numbering plan under "1", Russia and Kazakhstan under "7", ...) sit side by
// side. Calling codes are written as digits without "+". The service client
// library builds its list of country phone codes from it, and phone numbers
// (phone_number.h) find their calling code in it:
//
//   xBase::eCountries::GetPhoneCodeByIso("UA");         // "+380"
//   int row = xBase::eCountries::FindByCodePrefix("4420...");  // row of GB
//
// The table is constant data: every lookup may run on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zvk_base/strings.h"

namespace xBase {

// One row of the country table.
struct eCountryRow {
  const char* code;  // calling code, digits only ("380")
  const char* iso;   // ISO 3166-1 alpha-2 code ("UA")
};

// The ISO codes of the countries that share one calling code, plus the
// lookups of the country table.
class eCountries : public eStrings {
 public:
  using eStrings::eStrings;

  // "+" and the calling code of the first row whose ISO code equals `iso`
  // exactly (case-sensitive: "ua" finds nothing); empty when `iso` is empty
  // or unknown.
  static std::string GetPhoneCodeByIso(const std::string& iso);
  // Index of the first row, in table order, whose calling code is a prefix
  // of `digits`; -1 when none is.
  static int FindByCodePrefix(std::string_view digits);
  // Appends to `list` the ISO code of every row whose calling code equals
  // `code`, in table order.
  static void CollectIsoCodes(std::string_view code, eStrings& list);

  // Number of rows (248) and one row by index (0 .. count - 1).
  static size_t GetRowCount();
  static const eCountryRow& GetRow(size_t index);
};

}  // namespace xBase
