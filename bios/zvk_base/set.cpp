// Settings registry: lookups by name, value texts and the warnings of
// set/get by name.
#include "zvk_base/set.h"

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/to_string.h"

namespace {

// Source location that the setting messages carry.
constexpr const char* kSetSource = "set.cpp";
constexpr int kCriticalLine = 80;
constexpr int kGetLine = 116;
constexpr int kSetupLine = 132;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Settings of the base library that no single module owns.
eSet<int> s_debug_exceptions("base_debug_exceptions", 0);

}  // namespace

bool IsEqualEntryName(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

eSetBase* eSetBase::FindSet(const char* name) {
  return dynamic_cast<eSetBase*>(eEntry::Find(name));
}

void eSetBase::SetCritical(bool critical) {
  if (critical && secret_) {
    xConsole::WarningS(kSetSource, kCriticalLine,
                       format("[eSet] *WARNING*: Secret set \"%1%\" can't be critical.") % GetName());
    critical_ = false;
    return;
  }
  critical_ = critical;
}

void eSetBase::WarnIfCritical(const std::string& old_text, const std::string& new_text) const {
  if (!critical_) return;
  xConsole::WarningS(
      kSetSource, kCriticalLine,
      format("[eSet] *WARNING*: Critical value of \"%1%\" set was changed from \"%2%\" to \"%3%\"") %
          GetName() % old_text % new_text);
}

namespace xSet {

std::string ValueText(bool value) { return value ? "1" : "0"; }
std::string ValueText(int value) { return ToString(value); }
std::string ValueText(float value) { return ToString(value); }
std::string ValueText(const std::string& value) { return value; }
std::string ValueText(const std::wstring& value) { return ToString(value); }
std::string ValueText(eBinary value) { return ToString(value.value); }

void ReadValue(const std::string& text, bool& value) { FromString(value, text); }
void ReadValue(const std::string& text, int& value) { FromString(value, text); }
void ReadValue(const std::string& text, float& value) { FromString(value, text); }
void ReadValue(const std::string& text, std::string& value) { value = text; }
void ReadValue(const std::string& text, std::wstring& value) { FromString(value, text); }
void ReadValue(const std::string& text, eBinary& value) { value = eBinary(ReadBinary(text)); }

unsigned int ReadBinary(const std::string& text) {
  size_t i = text.compare(0, 2, "0b") == 0 ? 2 : 0;
  // The standard unsigned base-2 conversion of a 32-bit unsigned long:
  // blanks skipped, an optional sign, digits up to the first other
  // character; too many digits saturate, a minus negates modulo 2^32.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long value = 0;
  bool overflow = false;
  for (; i < text.size() && (text[i] == '0' || text[i] == '1'); ++i) {
    value = value * 2 + static_cast<unsigned>(text[i] - '0');
    if (value > 0xFFFFFFFFull) overflow = true;
    if (overflow) value = 0xFFFFFFFFull;
  }
  if (overflow) return 0xFFFFFFFFu;
  unsigned int result = static_cast<unsigned int>(value);
  return negative ? 0u - result : result;
}

void RaiseNotFound(const char* name) {
  xError::RaiseS(kSetSource, kGetLine,
                 format("[_set] Can't get value of \"%1%\" set. Set not found!") % (name ? name : ""),
                 true);
}

void WarnNotFound(const char* name) {
  xConsole::WarningS(kSetSource, kSetupLine,
                     format("[_set] *ERROR*: Can't setup value of \"%1%\" set. Set not found!") %
                         (name ? name : ""));
}

}  // namespace xSet
