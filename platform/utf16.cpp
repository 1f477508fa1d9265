/*
 * Converts between UTF-8, UTF-16 and wide text by handing one code point at a time from a decoder
 * to an encoder. The decoders need a position inside the text and move it on by at least one
 * element, which is what ends the callers' loops. DecodeUtf16 and AppendUtf16 let lone surrogates
 * through, while DecodeUtf8 rejects their encoded form and AppendUtf8 replaces them. The byte
 * functions go through the UTF-16 ones and add only the little-endian split.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace platform {
namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes the UTF-8 sequence at `text[*pos]` and advances `*pos`. An invalid
// sequence yields U+FFFD and advances past its maximal invalid subpart (at
// least one byte), following the Unicode recommended practice.
char32_t DecodeUtf8(std::string_view text, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const size_t n = text.size();
  size_t i = *pos;
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    *pos = i + 1;
    return b0;
  }
  int extra;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // valid range of the second byte
  // C0 and C1 could only begin overlong forms and F5 to FF lie past U+10FFFF, so they reach the
  // last branch together with stray continuation bytes, each costing one byte and giving one
  // U+FFFD.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    *pos = i + 1;
    return kReplacementChar;
  }
  ++i;
  for (int k = 0; k < extra; ++k, ++i) {
    // A sequence cut off by the end of the text gives a single U+FFFD for all its bytes: E2 82 at
    // the end yields one, not two.
    if (i >= n) {
      *pos = i;
      return kReplacementChar;
    }
    const uint8_t b = byte(i);
    // Only the second byte has a narrowed range; with that byte checked, the finished value needs
    // no further test for overlong forms, surrogates or the upper limit.
    const uint8_t min = k == 0 ? lo : 0x80;
    const uint8_t max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) {
      *pos = i;  // the offending byte starts the next sequence
      return kReplacementChar;
    }
    // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  *pos = i;
  return cp;
}

void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp > 0x10FFFF) cp = kReplacementChar;
  if (cp >= 0x10000) {
    // With the offset removed 20 bits remain, ten for each unit: U+1F600 leaves 0xF600, whose
    // halves 0x3D and 0x200 give D83D DE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(cp));
  }
}

// Reads one code point from UTF-16 units at `text[*pos]`; a lone surrogate
// is returned as its own value.
char32_t DecodeUtf16(std::u16string_view text, size_t* pos) {
  const char32_t u = text[*pos];
  // A high surrogate followed by anything but a low one consumes just itself, so the next unit is
  // decoded afresh.
  if (u >= 0xD800 && u <= 0xDBFF && *pos + 1 < text.size()) {
    const char32_t v = text[*pos + 1];
    if (v >= 0xDC00 && v <= 0xDFFF) {
      *pos += 2;
      return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
    }
  }
  *pos += 1;
  return u;
}

}  // namespace

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp > 0x10FFFF || IsSurrogate(cp)) cp = kReplacementChar;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no UTF-8 sequence yields more units than it has bytes.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) AppendUtf16(DecodeUtf8(text, &pos), &out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // A starting size only: one unit can need three bytes, so the string may still grow.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) AppendUtf8(DecodeUtf16(text, &pos), &out);
  return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  // A negative wchar_t turns into a value far above U+10FFFF in the cast and so ends up as U+FFFD.
  for (wchar_t c : text) AppendUtf16(static_cast<char32_t>(c), &out);
  return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<wchar_t>(DecodeUtf16(text, &pos)));
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<wchar_t>(DecodeUtf8(text, &pos)));
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf8(static_cast<char32_t>(c), &out);
  return out;
}

std::string WideToUtf16LeBytes(std::wstring_view text) {
  const std::u16string units = WideToUtf16(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::wstring Utf16LeBytesToWide(std::string_view bytes) {
  std::u16string units;
  units.reserve((bytes.size() + 1) / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const uint8_t lo = static_cast<uint8_t>(bytes[i]);
    const uint8_t hi = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return Utf16ToWide(units);
}

}  // namespace platform
