// links: zvk_service_base
//
// Phone-number parsing over arbitrary text. The first byte picks the mode:
//  0 a whole number (Init(text));
//  1 a calling code and a national number (split at the first zero byte);
//  2 a stored text form (FromText);
//  3 a stored list of numbers ("!"-separated).
// Every mode also runs the text helpers. Checks: a valid number's full number
// is its prefix and national number, its prefix names a calling code of the
// table with its countries, and its text form reads back to the same fields;
// a list's text form is stable when read again; Mask keeps the length and
// stays inside the text; Sanitize keeps only digits and the phone symbols.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "base/phone_number.h"

namespace {

void CheckValid(const xBase::ePhoneNumber& phone) {
  if (!phone.valid) return;
  FUZZ_CHECK(phone.fullNumber == phone.countryPrefix + phone.number);
  FUZZ_CHECK(phone.countryPrefix.compare(0, 2, "00") == 0);
  const std::string code = phone.countryPrefix.substr(2);
  FUZZ_CHECK(!phone.countries.empty());
  for (const std::string& iso : phone.countries) {
    FUZZ_CHECK(xBase::eCountries::GetPhoneCodeByIso(iso) == "+" + code);
  }
  FUZZ_CHECK(phone.GetNumberWithCode() == code + phone.number);

  xBase::ePhoneNumber back;
  FUZZ_CHECK(back.FromText(phone.ToText()));
  FUZZ_CHECK(back.valid);
  FUZZ_CHECK(back.countryPrefix == phone.countryPrefix);
  FUZZ_CHECK(back.number == phone.number);
  FUZZ_CHECK(back.text == phone.text);
  FUZZ_CHECK(back.IsEqual(phone));
  FUZZ_CHECK(back.countries == phone.countries);
}

void CheckHelpers(const std::string& text) {
  const std::string masked = xBase::ePhoneNumber::Mask(text);
  FUZZ_CHECK(masked.size() == text.size());
  for (bool keep_plus : {false, true}) {
    const std::string clean = xBase::ePhoneNumber::Sanitize(text, keep_plus);
    FUZZ_CHECK(clean.size() <= text.size());
    for (char c : clean) {
      FUZZ_CHECK(xBase::kPhoneDigits.find(c) != std::string_view::npos ||
            xBase::kPhoneSymbols.find(c) != std::string_view::npos);
    }
  }
  const std::string kept = xBase::ePhoneNumber::Sanitize(text, true);
  FUZZ_CHECK(xBase::ePhoneNumber::Sanitize(kept, true) == kept);
  const std::string code = xBase::ePhoneNumber::NormalizeCode(text);
  FUZZ_CHECK(code.find('+') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckHelpers(text);

  switch (mode) {
    case 0: {
      xBase::ePhoneNumber phone(text);
      CheckValid(phone);
      if (phone.valid) FUZZ_CHECK(phone.text.compare(0, 1, "+") == 0);
      break;
    }
    case 1: {
      const size_t cut = text.find('\0');
      const std::string code = text.substr(0, cut);
      const std::string number = cut == std::string::npos ? std::string() : text.substr(cut + 1);
      xBase::ePhoneNumber phone(code, number);
      CheckValid(phone);
      if (phone.valid) FUZZ_CHECK(phone.text == code + number);
      break;
    }
    case 2: {
      xBase::ePhoneNumber phone;
      const bool read = phone.FromText(text);
      FUZZ_CHECK(read == phone.valid);
      if (read) FUZZ_CHECK(phone.fullNumber == phone.countryPrefix + phone.number);
      break;
    }
    case 3: {
      xBase::ePhoneNumbers list;
      list.FromText(text);
      const std::string stored = list.ToText();
      xBase::ePhoneNumbers again;
      again.FromText(stored);
      FUZZ_CHECK(again.size() == list.size());
      FUZZ_CHECK(again.ToText() == stored);
      list.RemoveInvalid();
      if (xBase::ePhoneNumber* first = list.First()) {
        FUZZ_CHECK(list.Contains(*first));
        list.RemoveEqual(*first);
        FUZZ_CHECK(!list.Contains(*first));
        first->Release();
      }
      break;
    }
  }
  return 0;
}
