#include "zvk_base/text_functions.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/utf16.h"

// ---- UTF-8 / UTF-16 ----

namespace xText {

std::u16string Utf8ToUtf16(std::string_view text) { return platform::Utf8ToUtf16(text); }
std::string Utf16ToUtf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }
std::u16string WideToUtf16(std::wstring_view text) { return platform::WideToUtf16(text); }
std::wstring Utf16ToWide(std::u16string_view text) { return platform::Utf16ToWide(text); }

}  // namespace xText

// ---- Code pages ----

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes that the code page leaves
// undefined map to the C1 control of the same value, as Windows does.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

wchar_t From1252(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return static_cast<wchar_t>(k1252High[b - 0x80]);
  return static_cast<wchar_t>(b);
}

char To1252(wchar_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    if (static_cast<wchar_t>(k1252High[i]) == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// The iconv name of a Windows code page.
std::string IconvName(unsigned code_page) {
  if (code_page == 20127) return "ASCII";
  if (code_page >= 28591 && code_page <= 28606) return "ISO-8859-" + std::to_string(code_page - 28590);
  if (code_page == 20866) return "KOI8-R";
  if (code_page == 21866) return "KOI8-U";
  return "CP" + std::to_string(code_page);
}

// Length of the UTF-8 sequence that begins with byte `b` (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

class eIconv {
 public:
  eIconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~eIconv() {
    if (ok()) iconv_close(cd_);
  }
  eIconv(const eIconv&) = delete;
  eIconv& operator=(const eIconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`. When `replace` is set, an unconvertible UTF-8
  // character becomes "?"; otherwise the conversion fails. Returns false on
  // failure.
  bool Convert(const std::string& in, std::string* out, bool replace) {
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char chunk[4096];
    while (left > 0) {
      char* dst = chunk;
      size_t room = sizeof(chunk);
      const size_t r = iconv(cd_, &src, &left, &dst, &room);
      out->append(chunk, dst - chunk);
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (!replace) return false;
      // EILSEQ or EINVAL: skip one input character.
      out->push_back('?');
      const size_t skip = std::min(left, Utf8SequenceLength(static_cast<unsigned char>(*src)));
      src += skip;
      left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = chunk;
    size_t room = sizeof(chunk);
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out->append(chunk, dst - chunk);
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::wstring StringToWideChar(const std::string& text, unsigned code_page) {
  if (text.empty()) return {};
  if (code_page == kCodePageUtf8) return platform::Utf8ToWide(text);
  if (code_page == kCodePage1252) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) out.push_back(From1252(static_cast<unsigned char>(c)));
    return out;
  }
  eIconv cd("UTF-8", IconvName(code_page));
  std::string utf8;
  if (!cd.ok() || !cd.Convert(text, &utf8, false)) return {};
  return platform::Utf8ToWide(utf8);
}

std::string WideCharToString(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return {};
  if (code_page == kCodePageUtf8) return platform::WideToUtf8(text);
  if (code_page == kCodePage1252) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) out.push_back(To1252(c));
    return out;
  }
  eIconv cd(IconvName(code_page), "UTF-8");
  std::string out;
  if (!cd.ok() || !cd.Convert(platform::WideToUtf8(text), &out, true)) return {};
  return out;
}

// ---- Case ----

namespace xStringsUtils {
namespace {

template <class C>
C AsciiLower(C c) {
  return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c - C('A') + C('a')) : c;
}

template <class S>
S LowerCopy(const S& text) {
  S out = text;
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

template <class V>
bool EqualNoCase(V a, V b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ToLower(const std::string& text) { return LowerCopy(text); }
std::wstring ToLower(const std::wstring& text) { return LowerCopy(text); }
bool IsEqualNonSensitive(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }
bool IsEqualNonSensitive(std::wstring_view a, std::wstring_view b) { return EqualNoCase(a, b); }

}  // namespace xStringsUtils

// ---- Hexadecimal ----

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string ToHex(const void* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 0x0F];
  }
  return out;
}

std::string ToHex(const std::string& bytes) { return ToHex(bytes.data(), bytes.size()); }

std::string ToHex(const std::wstring& text) { return ToHex(platform::WideToUtf16LeBytes(text)); }

size_t HexToBuffer(std::string_view hex, void* buffer, size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t i = 0;
  for (; 2 * i < hex.size() && i < length; ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = 2 * i + 1 < hex.size() ? HexValue(hex[2 * i + 1]) : 0;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return i;
}

std::string HexToString(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  HexToBuffer(hex, out.data(), out.size());
  return out;
}

std::wstring HexToWString(std::string_view hex) {
  std::string bytes((hex.size() / 4) * 2, '\0');
  HexToBuffer(hex, bytes.data(), bytes.size());
  return platform::Utf16LeBytesToWide(bytes);
}

// ---- Trimming ----

namespace {

template <class S>
S& TrimLeftImpl(S& text) {
  const size_t first = text.find_first_not_of(typename S::value_type(' '));
  if (first == S::npos) {
    text.clear();
  } else {
    text.erase(0, first);
  }
  return text;
}

template <class S>
S& TrimRightImpl(S& text) {
  const size_t last = text.find_last_not_of(typename S::value_type(' '));
  if (last == S::npos) {
    text.clear();
  } else {
    text.erase(last + 1);
  }
  return text;
}

template <class S>
S& TrimImpl(S& text) {
  TrimLeftImpl(text);
  if (!text.empty()) TrimRightImpl(text);
  return text;
}

}  // namespace

std::string& TrimLeft(std::string& text) { return TrimLeftImpl(text); }
std::wstring& TrimLeft(std::wstring& text) { return TrimLeftImpl(text); }
std::string& TrimRight(std::string& text) { return TrimRightImpl(text); }
std::wstring& TrimRight(std::wstring& text) { return TrimRightImpl(text); }
std::string& Trim(std::string& text) { return TrimImpl(text); }
std::wstring& Trim(std::wstring& text) { return TrimImpl(text); }
std::string Trimmed(const std::string& text) {
  std::string copy = text;
  return TrimImpl(copy);
}
std::wstring Trimmed(const std::wstring& text) {
  std::wstring copy = text;
  return TrimImpl(copy);
}

// ---- Character classes ----

namespace {

template <class C>
bool IsDigitC(C c) {
  return c >= C('0') && c <= C('9');
}
template <class C>
bool IsAsciiLetter(C c) {
  return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
}
bool IsLetterC(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsLetterC(wchar_t c) { return std::iswalpha(static_cast<wint_t>(c)) != 0; }
bool IsUpperC(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsUpperC(wchar_t c) { return std::iswupper(static_cast<wint_t>(c)) != 0; }

template <class C, class Pred>
bool All(const C* text, Pred pred) {
  if (text == nullptr || *text == C('\0')) return false;
  for (; *text != C('\0'); ++text) {
    if (!pred(*text)) return false;
  }
  return true;
}

template <class C>
bool IdentifierText(const C* text) {
  if (text == nullptr || *text == C('\0')) return false;
  if (!IsLetterC(*text) && *text != C('_')) return false;
  for (++text; *text != C('\0'); ++text) {
    const C c = *text;
    if (!IsLetterC(c) && !IsDigitC(c) && c != C('_') && c != C('-') && c != C('.')) return false;
  }
  return true;
}

}  // namespace

bool IsNumber(const char* text) { return All(text, [](char c) { return IsDigitC(c); }); }
bool IsNumber(const wchar_t* text) { return All(text, [](wchar_t c) { return IsDigitC(c); }); }
bool IsDigitsAndDots(const char* text) {
  return All(text, [](char c) { return IsDigitC(c) || c == '.'; });
}
bool IsDigitsAndDots(const wchar_t* text) {
  return All(text, [](wchar_t c) { return IsDigitC(c) || c == L'.'; });
}
bool IsUpperCase(const char* text) { return All(text, [](char c) { return IsUpperC(c); }); }
bool IsUpperCase(const wchar_t* text) { return All(text, [](wchar_t c) { return IsUpperC(c); }); }
bool IsIdentifier(const char* text) { return IdentifierText(text); }
bool IsIdentifier(const wchar_t* text) { return IdentifierText(text); }

bool IsNameChar(char c) {
  return IsAsciiLetter(c) || IsDigitC(c) || (c != '\0' && std::strchr("[](){}@$%^-+._ !", c) != nullptr);
}

bool IsValidName(const char* text) {
  if (text == nullptr) return false;
  const size_t n = std::strlen(text);
  if (n == 0) return true;
  if (text[0] == ' ' || text[n - 1] == ' ') return false;
  if (n == 1 && text[0] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    if (!IsNameChar(text[i])) return false;
  }
  return true;
}

bool ContainsChar(const char* text, char c) {
  return text != nullptr && c != '\0' && std::strchr(text, c) != nullptr;
}
bool ContainsChar(const wchar_t* text, wchar_t c) {
  return text != nullptr && c != L'\0' && std::wcschr(text, c) != nullptr;
}

// ---- Wildcards ----

bool MatchWildcard(std::string_view text, std::string_view pattern) {
  size_t t = 0;
  bool star = false;
  for (size_t p = 0; p < pattern.size(); ++p) {
    const char pc = pattern[p];
    if (t >= text.size() && pc != '*') return false;
    if (pc == '*') {
      if (p + 1 == pattern.size()) return true;
      star = true;
      continue;
    }
    if (!star) {
      if (text[t] != pc) return false;
      ++t;
      continue;
    }
    // After a star: the segment up to the next star (or the end).
    const size_t next_star = pattern.find('*', p);
    if (next_star == std::string_view::npos) {
      const std::string_view segment = pattern.substr(p);
      if (segment.size() > text.size() - t) return false;
      return text.substr(text.size() - segment.size()) == segment;
    }
    const std::string_view segment = pattern.substr(p, next_star - p);
    const size_t found = text.find(segment, t);
    if (found == std::string_view::npos) return false;
    star = false;
    t = found + 1;
  }
  return t >= text.size();
}

// ---- SDL escapes ----

void ConvertEscapes(std::string& text, bool escape) {
  static constexpr struct {
    const char* escaped;
    char plain;
  } kTable[] = {{"\\\\", '\\'}, {"\\\"", '"'}, {"\\n", '\n'}, {"\\r", '\r'}, {"\\t", '\t'}};
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& row : kTable) {
      if (escape) {
        if (text[i] == row.plain) {
          text.replace(i, 1, row.escaped);
          i += 2;
          replaced = true;
          break;
        }
      } else if (text.compare(i, 2, row.escaped) == 0) {
        text.replace(i, 2, 1, row.plain);
        i += 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) ++i;
  }
}

// ---- UTF-16 big-endian ----

std::string ToUtf16BE(const std::wstring& text) {
  const std::u16string units = platform::WideToUtf16(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

std::wstring FromUtf16BE(const std::string& bytes) {
  std::u16string units;
  units.reserve((bytes.size() + 1) / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(bytes[i]);
    const auto lo = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    units.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return platform::Utf16ToWide(units);
}

// ---- GSM 7-bit packing ----

std::string Pack7Bit(const std::string& septets, unsigned char fill) {
  const size_t n = septets.size();
  std::string out;
  out.reserve(n - n / 8);
  for (size_t i = 0; i < n; ++i) {
    const unsigned b = i % 8;
    if (b == 7) continue;
    unsigned octet = static_cast<unsigned char>(septets[i]) >> b;
    if (i + 1 < n) {
      const unsigned next = static_cast<unsigned char>(septets[i + 1]) & ((1u << (b + 1)) - 1);
      octet |= next << (7 - b);
    }
    out.push_back(static_cast<char>(octet & 0xFF));
  }
  if (n % 8 == 7 && !out.empty()) {
    out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) | ((fill << 1) & 0xFF));
  }
  return out;
}

std::string Unpack7Bit(const std::string& octets) {
  std::string out;
  const size_t n = octets.size();
  out.reserve(n + n / 7);
  const auto at = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(octets[i])); };
  for (size_t group = 0; group < n; group += 7) {
    const size_t count = std::min<size_t>(7, n - group);
    for (size_t j = 0; j < count; ++j) {
      unsigned septet = (at(group + j) & ((1u << (7 - j)) - 1)) << j;
      if (j > 0) septet |= at(group + j - 1) >> (8 - j);
      out.push_back(static_cast<char>(septet & 0x7F));
    }
    if (count == 7) out.push_back(static_cast<char>(at(group + 6) >> 1));
  }
  return out;
}
