// UTF-16 conversions shared by every module.
//
// On Linux `wchar_t` is 32 bits wide and a `std::wstring` holds Unicode code
// points, while files and wire formats carry text as UTF-16 (as they do on
// Windows). These helpers convert between UTF-8, UTF-16 units and wide text.
//
// Invalid input never fails: an ill-formed UTF-8 sequence becomes one U+FFFD
// per maximal invalid subpart (the Unicode recommended practice, which is also
// what Windows does), and a lone surrogate becomes U+FFFD when encoded as
// UTF-8. Between UTF-16 and wide text a lone surrogate is kept as it is, so
// that any UTF-16 unit sequence survives the trip UTF-16 -> wide -> UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The replacement character used for text that cannot be decoded.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes UTF-8 into UTF-16 units; characters past U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);
// Encodes UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Wide text (code points) to UTF-16 units. Values past U+10FFFF become U+FFFD;
// surrogate values are copied as single units.
std::u16string WideToUtf16(std::wstring_view text);
// UTF-16 units to wide text; a valid surrogate pair becomes one code point, a
// lone surrogate is kept as its own value.
std::wstring Utf16ToWide(std::u16string_view text);

// Decodes UTF-8 into wide text.
std::wstring Utf8ToWide(std::string_view text);
// Encodes wide text as UTF-8; surrogate values and values past U+10FFFF
// become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Wide text as UTF-16 little-endian bytes (the memory image of the text on
// Windows), and back. An odd final byte is paired with a zero high byte.
std::string WideToUtf16LeBytes(std::wstring_view text);
std::wstring Utf16LeBytesToWide(std::string_view bytes);

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values
// past U+10FFFF) to `out`.
void AppendUtf8(char32_t code_point, std::string* out);

}  // namespace platform
