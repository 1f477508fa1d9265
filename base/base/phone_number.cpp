#include "base/phone_number.h"

#include <algorithm>

#include "zvk_net/address.h"
#include "zvk_base/error.h"
#include "zvk_base/to_string.h"

namespace xBase {
namespace {

// Bounds of the national number given apart from its code.
constexpr size_t kMinNumberLength = 4;
constexpr size_t kMaxNumberLength = 12;
// Bounds of a whole number after its "+" or "00".
constexpr size_t kMinTextLength = 5;
constexpr size_t kMaxTextLength = 15;

bool IsKeptChar(char c) {
  return kPhoneDigits.find(c) != std::string_view::npos ||
         kPhoneSymbols.find(c) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(const std::string& text, std::string_view prefix) {
  return std::string_view(text).starts_with(prefix);
}

}  // namespace

bool SplitAtAny(const std::string& source, std::string& before, std::string& after,
                const std::string& delimiters) {
  if (!source.empty() && !delimiters.empty()) {
    const size_t at = source.find_first_of(delimiters);
    if (at != std::string::npos) {
      // Copies first: `after` or `before` may be `source` itself.
      std::string head = source.substr(0, at);
      std::string tail = source.substr(at + 1);
      before = std::move(head);
      after = std::move(tail);
      return true;
    }
  }
  if (&before != &source) before = source;
  return false;
}

// ---- ePhoneNumber ----

ePhoneNumber::ePhoneNumber(const std::string& code, const std::string& nationalNumber) {
  Init(code, nationalNumber);
}

ePhoneNumber::ePhoneNumber(const std::string& whole) { Init(whole); }

std::string ePhoneNumber::Sanitize(const std::string& text, bool keepPlus) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (IsKeptChar(c)) result.push_back(c);
  }
  if (!keepPlus) {
    const size_t plus = result.find('+');
    if (plus != std::string::npos) result.erase(plus, 1);
    if (StartsWith(result, "00")) result.erase(0, 2);
  }
  return result;
}

std::string ePhoneNumber::NormalizeCode(const std::string& text) {
  std::string code;
  code.reserve(text.size());
  for (char c : text) {
    if (c != '+') code.push_back(c);
  }
  const auto digit = std::find_if(code.begin(), code.end(), IsDigit);
  if (digit == code.end()) return std::string();
  const size_t first_digit = static_cast<size_t>(digit - code.begin());
  if (code.find("00") == first_digit) return code.substr(first_digit + 2);
  return code;
}

std::string ePhoneNumber::Mask(const std::string& text) {
  const size_t n = text.size();
  const size_t start = (n + 1) / 2;
  // n - start - 2 is negative below four characters; the count never runs
  // past the end of the text.
  size_t count = n >= start + 4 ? n - start - 2 : 2;
  count = std::min(count, n - start);
  std::string result = text;
  result.replace(start, count, count, '*');
  return result;
}

bool ePhoneNumber::Init(const std::string& code_in, const std::string& national_in) {
  // Copies: the arguments may be fields of this number, which Reset clears.
  const std::string code = code_in;
  const std::string national = national_in;
  Reset();
  number = Sanitize(national, false);

  std::string c = Sanitize(code, false);
  if (StartsWith(c, "00")) {
    c.erase(0, 2);
  } else if (StartsWith(c, "+")) {
    c.erase(0, 1);
  }
  const int row = c.empty() ? -1 : eCountries::FindByCodePrefix(c);

  if (number.size() >= kMinNumberLength && number.size() <= kMaxNumberLength && row >= 0) {
    const eCountryRow& country = eCountries::GetRow(static_cast<size_t>(row));
    text = code + national;
    countryPrefix = std::string("00") + country.code;
    eCountries::CollectIsoCodes(country.code, countries);
    fullNumber = countryPrefix + number;
    valid = true;
    return true;
  }
  // Joined rather than formatted: a typed "%2%" must not take in the number.
  xConsole::WarningS(__FILE__, __LINE__,
                     "[ePhoneNumber] attempt to create with invalid code/" + code +
                         " or phoneNumber/" + national);
  return false;
}

bool ePhoneNumber::Init(const std::string& typed_in) {
  const std::string typed = typed_in;  // may be a field of this number
  Reset();
  std::string s = Sanitize(typed, true);
  size_t k = StartsWith(s, "00") ? 2 : (StartsWith(s, "+") ? 1 : 0);
  if (s.size() < k + kMinTextLength || s.size() > k + kMaxTextLength) return false;
  if (k == 0) {
    if (eCountries::FindByCodePrefix(s) < 0) return false;
    s.insert(0, "+");
    k = 1;
  }
  const std::string digits = s.substr(k);
  const int row = eCountries::FindByCodePrefix(digits);
  if (row < 0) return false;

  const eCountryRow& country = eCountries::GetRow(static_cast<size_t>(row));
  const std::string code = country.code;
  countryPrefix = "00" + code;
  number = digits.substr(code.size());
  eCountries::CollectIsoCodes(code, countries);
  fullNumber = countryPrefix + number;
  if (StartsWith(typed, "00")) {
    text = "+" + typed.substr(2);
  } else if (!StartsWith(typed, "+")) {
    text = "+" + typed;
  } else {
    text = typed;
  }
  valid = true;
  return true;
}

void ePhoneNumber::Reset() {
  valid = false;
  text.clear();
  countryPrefix.clear();
  number.clear();
  fullNumber.clear();
  countries.Clear();
}

// The stored forms are joined, not formatted, so that a field holding a
// placeholder such as "%3%" is stored as it is.
std::string ePhoneNumber::ToText() const {
  return std::string(valid ? "1" : "0") + ":" + countryPrefix + ":" + number + ":" + text;
}

std::string ePhoneNumber::ToShortText() const { return countryPrefix + ":" + number; }

bool ePhoneNumber::FromText(const std::string& stored_in) {
  const std::string stored = stored_in;  // may be a field of this number
  Reset();
  if (stored.empty()) return false;
  std::string flag;
  std::string rest;
  std::string tail;
  xNet::SplitAt(stored, flag, rest, ':');
  xNet::SplitAt(rest, countryPrefix, tail, ':');
  xNet::SplitAt(tail, number, text, ':');

  const std::string code = NormalizeCode(countryPrefix);
  if (code.empty()) return false;
  const int row = eCountries::FindByCodePrefix(code);
  if (row >= 0) eCountries::CollectIsoCodes(eCountries::GetRow(static_cast<size_t>(row)).code, countries);
  fullNumber = countryPrefix + number;
  valid = true;
  return true;
}

std::string ePhoneNumber::GetNumberWithCode() const {
  return fullNumber.size() > 2 ? fullNumber.substr(2) : std::string();
}

bool ePhoneNumber::IsEqual(const ePhoneNumber& other) const {
  return fullNumber == other.fullNumber;
}

bool ePhoneNumber::IsNorthAmerican() const { return countryPrefix == kNorthAmericanPrefix; }

// ---- ePhoneNumbers ----

ePhoneNumbers::~ePhoneNumbers() { Clear(); }

void ePhoneNumbers::FromText(const std::string& text) {
  eCriticalSectionScope lock(GetLock());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('!', start);
    if (end == std::string::npos) end = text.size();
    const auto phone = MakeReferenced<ePhoneNumber>();
    phone->FromText(text.substr(start, end - start));
    Add(phone.get());  // the list captures its own reference
    start = end + 1;
  }
}

std::string ePhoneNumbers::ToText() const {
  eCriticalSectionScope lock(GetLock());
  std::string result;
  for (const ePhoneNumber* phone : *this) {
    result += phone->ToText();
    result += '!';
  }
  return result;
}

void ePhoneNumbers::RemoveEqual(const ePhoneNumber& phone) {
  // Copied first: `phone` may be one of the numbers about to be released.
  const std::string full = phone.fullNumber;
  eCriticalSectionScope lock(GetLock());
  for (size_t i = size(); i-- > 0;) {
    if ((*this)[i]->fullNumber == full) {
      // Takes over the slot's reference; released once erased.
      const eReferencedHolder<ePhoneNumber> held = AdoptRef((*this)[i]);
      erase(begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void ePhoneNumbers::RemoveInvalid() {
  eCriticalSectionScope lock(GetLock());
  for (size_t i = size(); i-- > 0;) {
    if (!(*this)[i]->valid) {
      // Takes over the slot's reference; released once erased.
      const eReferencedHolder<ePhoneNumber> held = AdoptRef((*this)[i]);
      erase(begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void ePhoneNumbers::RemoveLast() {
  eCriticalSectionScope lock(GetLock());
  if (empty()) return;
  const eReferencedHolder<ePhoneNumber> held = AdoptRef(back());
  erase(end() - 1);
}

bool ePhoneNumbers::Contains(const ePhoneNumber& phone) const {
  eCriticalSectionScope lock(GetLock());
  for (const ePhoneNumber* item : *this) {
    if (item->fullNumber == phone.fullNumber) return true;
  }
  return false;
}

ePhoneNumber* ePhoneNumbers::First() const {
  eCriticalSectionScope lock(GetLock());
  if (empty()) return nullptr;
  ePhoneNumber* phone = front();
  phone->Capture();
  return phone;
}

ePhoneNumber* ePhoneNumbers::Last() const {
  eCriticalSectionScope lock(GetLock());
  if (empty()) return nullptr;
  ePhoneNumber* phone = back();
  phone->Capture();
  return phone;
}

// ---- small helpers ----

std::string eCountryEntry::ToString() const {
  return "name/" + name + ", code/" + std::to_string(code);
}

int TextToInt(const char* text) {
  int value = 0;
  FromString(value, text);
  return value;
}

int TextToInt(const std::string& text) { return TextToInt(text.c_str()); }

}  // namespace xBase
