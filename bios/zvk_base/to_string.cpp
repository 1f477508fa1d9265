/*
 * Converts numbers, flags and text into each other in narrow and wide form, and checks the
 * characters of a text. Conversions from numbers return a pointer into the scratch buffers of
 * ThreadScratch, so a later call of the same width overwrites an earlier result; copy it to keep
 * it. Conversions between std::string and std::wstring return owned strings instead. FromString
 * gives zero, false or an empty text for a null pointer and ignores what follows a decimal number.
 * The narrow and wide checks share templates that take the character type as a parameter.
 */
#include "zvk_base/to_string.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <cctype>

#include "platform/utf16.h"
#include "zvk_base/thread_scratch.h"

namespace {

constexpr size_t kSize = xBase::eThreadScratch::kTextSize;

char* Narrow() { return xBase::ThreadScratch().text; }
wchar_t* Wide() { return xBase::ThreadScratch().wide_text; }

// Copies an ASCII result into the wide buffer.
const wchar_t* Widen(const char* text) {
  wchar_t* out = Wide();
  size_t i = 0;
  // Leaves room for the terminator and cuts longer text. The cast keeps bytes from 128 up from
  // turning negative.
  for (; text[i] != '\0' && i + 1 < kSize; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = L'\0';
  return out;
}

const char* PrintSigned(long long value, bool hex, int bits) {
  char* out = Narrow();
  if (hex) {
    unsigned long long pattern = static_cast<unsigned long long>(value);
    // Widening a negative int fills the upper half with ones. Without the mask, -1 would print
    // sixteen f digits instead of 0xffffffff.
    if (bits == 32) pattern &= 0xFFFFFFFFull;
    std::snprintf(out, kSize, "0x%llx", pattern);
  } else {
    std::snprintf(out, kSize, "%lld", value);
  }
  return out;
}

const char* PrintUnsigned(unsigned long long value, bool hex) {
  char* out = Narrow();
  std::snprintf(out, kSize, hex ? "0x%llx" : "%llu", value);
  return out;
}

const char* PrintDouble(double value) {
  char* out = Narrow();
  // %g prints six significant digits, so 1234567 becomes 1.23457e+06.
  std::snprintf(out, kSize, "%g", value);
  return out;
}

float RoundTo(float value, unsigned decimals) {
  // Outside 1 to 6 decimals the value comes back unrounded, also for 0.
  if (decimals < 1 || decimals > 6) return value;
  float scale = 1.0f;
  for (unsigned i = 0; i < decimals; ++i) scale *= 10.0f;
  const float product = value * scale;
  // Rounds halves away from zero: 1.25 with one decimal gives floor(12.5 + 0.5) / 10 = 1.3, and
  // -1.25 gives -1.3.
  const float rounded = product >= 0.0f ? std::floor(product + 0.5f) : std::ceil(product - 0.5f);
  return rounded / scale;
}

int HexDigit(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  // Other characters count as the digit 0 and do not end the number, so "0x1g2" reads as 0x102.
  return 0;
}

template <class C>
bool HasHexPrefix(const C* text) {
  // The second character is read only after a '0', so an empty text is not read past its
  // terminator.
  return text[0] == C('0') && (text[1] == C('x') || text[1] == C('X'));
}

// Reads the digits after a "0x" prefix into an unsigned value of type T.
template <class T, class C>
T ReadHex(const C* digits) {
  T value = 0;
  for (; *digits != C('\0'); ++digits) {
    // The unsigned value wraps, so only the last digits that fit remain: "0x123456789" read into
    // 32 bits gives 0x23456789.
    value = static_cast<T>(value * 16u + static_cast<T>(HexDigit(static_cast<unsigned>(*digits))));
  }
  return value;
}

int ClampToInt(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// strtoul reads into 64 bits here; clamp to 32 bits as the 32-bit reader would.
unsigned int ClampToUnsigned(unsigned long long value, bool negative) {
  if (!negative) return value > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(value);
  // strtoull returns a negative number as its 64-bit wraparound, so negating it gives back the
  // magnitude. "-5" has magnitude 5 and becomes 4294967291; "-4294967296" no longer fits and
  // becomes UINT_MAX.
  const unsigned long long magnitude = 0ull - value;
  return magnitude > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(value);
}

template <class C>
bool StartsNegative(const C* text) {
  // Skips the blanks that strtoull skips, to find the sign it saw.
  while (*text == C(' ') || *text == C('\t') || *text == C('\n') || *text == C('\r') ||
         *text == C('\v') || *text == C('\f')) {
    ++text;
  }
  return *text == C('-');
}

// Letters and capitals follow the current locale, digits are only 0 to 9. The cast is needed
// because isalpha is undefined for negative values.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(wchar_t c) { return std::iswalpha(static_cast<wint_t>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsUpper(wchar_t c) { return std::iswupper(static_cast<wint_t>(c)) != 0; }

template <class C>
bool Contains(const C* set, C c) {
  if (set == nullptr) return false;
  for (; *set != C('\0'); ++set) {
    if (*set == c) return true;
  }
  return false;
}

template <class C>
bool IdentifierImpl(const C* text, const C* extra, C first_alternative) {
  if (text == nullptr || *text == C('\0')) return false;
  // The alternative counts for the first character only, and the extra set only for later ones.
  // With '_' as alternative and no extra set, "_a1" passes and "a_1" does not.
  if (!IsLetter(*text) && *text != first_alternative) return false;
  for (++text; *text != C('\0'); ++text) {
    if (!IsLetter(*text) && !IsDigit(*text) && !Contains(extra, *text)) return false;
  }
  return true;
}

template <class C, class Pred>
bool AllOf(const C* text, Pred pred) {
  // An empty text fails, although it holds no character that breaks the rule.
  if (text == nullptr || *text == C('\0')) return false;
  for (; *text != C('\0'); ++text) {
    if (!pred(*text)) return false;
  }
  return true;
}

template <class S>
S Join(const std::vector<S>& items, const S& separator) {
  S out;
  for (const S& item : items) {
    out += item;
    // The separator follows each item, the last one too: "a" and "b" with "," give "a,b,". An
    // empty list gives an empty text.
    out += separator;
  }
  return out;
}

}  // namespace

// ---- Number and flag to text ----

const char* ToString(char value) {
  char* out = Narrow();
  out[0] = value;
  out[1] = '\0';
  return out;
}

const char* ToString(int value, bool hex) { return PrintSigned(value, hex, 32); }
const char* ToString(long value, bool hex) {
  // long has 32 or 64 bits depending on the platform, and the mask must match.
  return PrintSigned(value, hex, static_cast<int>(sizeof(long) * 8));
}
const char* ToString(long long value, bool hex) { return PrintSigned(value, hex, 64); }
const char* ToString(unsigned int value, bool hex) { return PrintUnsigned(value, hex); }
const char* ToString(unsigned long value, bool hex) { return PrintUnsigned(value, hex); }
const char* ToString(unsigned long long value, bool hex) { return PrintUnsigned(value, hex); }
const char* ToString(float value) { return PrintDouble(value); }
const char* ToString(double value) { return PrintDouble(value); }
const char* ToString(float value, unsigned decimals) { return PrintDouble(RoundTo(value, decimals)); }

// The wide forms print narrow first: the narrow buffer is left untouched
// because the text is built on the stack.
namespace {
template <class F>
const wchar_t* WideOf(F print) {
  char local[kSize];
  print(local);
  return Widen(local);
}
}  // namespace

const wchar_t* ToStringW(int value, bool hex) {
  return WideOf([&](char* b) {
    // Goes through unsigned int so that a negative value prints eight hex digits.
    if (hex) std::snprintf(b, kSize, "0x%x", static_cast<unsigned int>(value));
    else std::snprintf(b, kSize, "%d", value);
  });
}
// Widened with its sign first, so a negative long prints sixteen hex digits whatever its size.
const wchar_t* ToStringW(long value, bool hex) { return ToStringW(static_cast<long long>(value), hex); }
const wchar_t* ToStringW(long long value, bool hex) {
  return WideOf([&](char* b) {
    if (hex) std::snprintf(b, kSize, "0x%llx", static_cast<unsigned long long>(value));
    else std::snprintf(b, kSize, "%lld", value);
  });
}
const wchar_t* ToStringW(unsigned int value, bool hex) {
  return ToStringW(static_cast<unsigned long long>(value), hex);
}
const wchar_t* ToStringW(unsigned long value, bool hex) {
  return ToStringW(static_cast<unsigned long long>(value), hex);
}
const wchar_t* ToStringW(unsigned long long value, bool hex) {
  return WideOf([&](char* b) { std::snprintf(b, kSize, hex ? "0x%llx" : "%llu", value); });
}
const wchar_t* ToStringW(float value) {
  return WideOf([&](char* b) { std::snprintf(b, kSize, "%g", static_cast<double>(value)); });
}
const wchar_t* ToStringW(double value) {
  return WideOf([&](char* b) { std::snprintf(b, kSize, "%g", value); });
}
const wchar_t* ToStringW(float value, unsigned decimals) { return ToStringW(RoundTo(value, decimals)); }

// This is the buffer the narrow ToString functions write to, so its content lasts only until the
// next of them runs.
char* GetThreadTextBuffer() { return Narrow(); }
wchar_t* GetThreadTextBufferW() { return Wide(); }
size_t GetThreadTextBufferSize() { return kSize; }
// Counted in characters, not bytes.
size_t GetThreadTextBufferSizeW() { return kSize; }

// ---- Narrow <-> wide ----

std::string ToString(const std::wstring& text) { return platform::WideToUtf8(text); }
std::wstring ToStringW(const std::string& text) { return platform::Utf8ToWide(text); }

// ---- Text to value ----

void FromString(bool& target, const char* text) {
  // Only the first character decides: "0", "00" and "0x1" are false, other text that is not empty
  // is true.
  target = text != nullptr && text[0] != '\0' && text[0] != '0';
}
void FromString(bool& target, const wchar_t* text) {
  target = text != nullptr && text[0] != L'\0' && text[0] != L'0';
}
void FromString(bool& target, const std::string& text) { FromString(target, text.c_str()); }

void FromString(int& target, const char* text) {
  target = 0;
  if (text == nullptr) return;
  if (HasHexPrefix(text)) {
    // Read unsigned and then cast, so "0xffffffff" gives -1. Decimal text is clamped instead:
    // "3000000000" gives 2147483647.
    target = static_cast<int>(ReadHex<unsigned int>(text + 2));
    return;
  }
  target = ClampToInt(std::strtoll(text, nullptr, 10));
}
void FromString(int& target, const wchar_t* text) {
  target = 0;
  if (text == nullptr) return;
  target = ClampToInt(std::wcstoll(text, nullptr, 10));
}
void FromString(int& target, const std::string& text) { FromString(target, text.c_str()); }

void FromString(unsigned int& target, const char* text) {
  target = 0;
  if (text == nullptr) return;
  if (HasHexPrefix(text)) {
    target = ReadHex<unsigned int>(text + 2);
    return;
  }
  target = ClampToUnsigned(std::strtoull(text, nullptr, 10), StartsNegative(text));
}
void FromString(unsigned int& target, const wchar_t* text) {
  target = 0;
  if (text == nullptr) return;
  target = ClampToUnsigned(std::wcstoull(text, nullptr, 10), StartsNegative(text));
}
void FromString(unsigned int& target, const std::string& text) { FromString(target, text.c_str()); }

void FromString(float& target, const char* text) {
  target = 0;
  if (text == nullptr) return;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  // An unmoved end means that no number was found, and target keeps the 0 set above.
  if (end != text) target = value;
}
void FromString(float& target, const wchar_t* text) {
  target = 0;
  if (text == nullptr) return;
  wchar_t* end = nullptr;
  const float value = std::wcstof(text, &end);
  if (end != text) target = value;
}
void FromString(float& target, const std::string& text) { FromString(target, text.c_str()); }

void FromString(long long& target, const char* text) {
  target = 0;
  if (text == nullptr) return;
  if (HasHexPrefix(text)) {
    target = static_cast<long long>(ReadHex<unsigned long long>(text + 2));
    return;
  }
  target = std::strtoll(text, nullptr, 10);
}
void FromString(long long& target, const wchar_t* text) {
  target = 0;
  if (text == nullptr) return;
  if (HasHexPrefix(text)) {
    target = static_cast<long long>(ReadHex<unsigned long long>(text + 2));
    return;
  }
  target = std::wcstoll(text, nullptr, 10);
}
void FromString(long long& target, const std::string& text) { FromString(target, text.c_str()); }

void FromString(unsigned long long& target, const char* text) {
  long long value = 0;
  // Reads through the signed version: hex text keeps all 64 bits, decimal text stops at
  // 9223372036854775807, and "-1" sets every bit.
  FromString(value, text);
  target = static_cast<unsigned long long>(value);
}
void FromString(unsigned long long& target, const wchar_t* text) {
  target = 0;
  if (text == nullptr) return;
  target = static_cast<unsigned long long>(std::wcstoll(text, nullptr, 10));
}
void FromString(unsigned long long& target, const std::string& text) {
  FromString(target, text.c_str());
}

void FromString(std::string& target, const char* text) {
  // Assigning a null pointer to a std::string is undefined, so null clears the target.
  if (text == nullptr) {
    target.clear();
    return;
  }
  target = text;
}
void FromString(std::string& target, const wchar_t* text) {
  target = text == nullptr ? std::string() : platform::WideToUtf8(text);
}
void FromString(std::string& target, const std::string& text) { target = text; }

void FromString(std::wstring& target, const char* text) {
  target = text == nullptr ? std::wstring() : platform::Utf8ToWide(text);
}
void FromString(std::wstring& target, const wchar_t* text) {
  if (text == nullptr) {
    target.clear();
    return;
  }
  target = text;
}
void FromString(std::wstring& target, const std::string& text) { target = platform::Utf8ToWide(text); }

bool HexAccumulate(unsigned int& target, const char* text) {
  if (text == nullptr) return false;
  // Continues from the value already in target: 0x12 and "34" give 0x1234. The caller sets it to
  // zero for a fresh number. A "0x" prefix is not skipped but counts as two zero digits.
  for (; *text != '\0'; ++text) target = target * 16u + HexDigit(static_cast<unsigned char>(*text));
  return false;
}
bool HexAccumulate(unsigned long long& target, const char* text) {
  if (text == nullptr) return false;
  for (; *text != '\0'; ++text) target = target * 16u + HexDigit(static_cast<unsigned char>(*text));
  return false;
}
int HexAccumulate(unsigned long long& target, const wchar_t* text) {
  if (text == nullptr) return 0;
  for (; *text != L'\0'; ++text) target = target * 16u + HexDigit(static_cast<unsigned>(*text));
  return 0;
}

// ---- Text checks ----

bool IsIdentifier(const char* text, const char* extra, char first_alternative) {
  return IdentifierImpl(text, extra, first_alternative);
}
bool IsIdentifier(const wchar_t* text, const wchar_t* extra, wchar_t first_alternative) {
  return IdentifierImpl(text, extra, first_alternative);
}
// IsDigit is overloaded, so its bare name could not be deduced as a template argument; the lambda
// picks the overload.
bool IsAllDigits(const char* text) { return AllOf(text, [](char c) { return IsDigit(c); }); }
bool IsAllDigits(const wchar_t* text) { return AllOf(text, [](wchar_t c) { return IsDigit(c); }); }
bool IsAllDigitsOr(const char* text, char other) {
  // A text made only of the other character passes as well.
  return AllOf(text, [other](char c) { return IsDigit(c) || c == other; });
}
bool IsAllDigitsOr(const wchar_t* text, wchar_t other) {
  return AllOf(text, [other](wchar_t c) { return IsDigit(c) || c == other; });
}
// Digits, blanks and punctuation fail too, so "AB1" is not all upper.
bool IsAllUpper(const char* text) { return AllOf(text, [](char c) { return IsUpper(c); }); }
bool IsAllUpper(const wchar_t* text) { return AllOf(text, [](wchar_t c) { return IsUpper(c); }); }

std::string JoinStrings(const std::vector<std::string>& items, const std::string& separator) {
  return Join(items, separator);
}
std::wstring JoinStrings(const std::vector<std::wstring>& items, const std::wstring& separator) {
  return Join(items, separator);
}
