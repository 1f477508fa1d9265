// Text toolbox of the base library.
//
// Conversion between 8-bit text in a code page and wide text, UTF-8 <-> UTF-16
// units, lower-casing and case-insensitive comparison (ASCII rules), hex text
// of bytes (lower case, two digits per byte), trimming of spaces,
// character-class tests, a simple wildcard match, the backslash escapes of the
// SDL text format, UTF-16 big-endian byte strings and GSM 7-bit packing.
//
// Wide text (`std::wstring`) holds Unicode code points. Every byte form of wide
// text here (hex of wide text, UTF-16BE) is UTF-16, so the bytes are the same
// as those of the Windows form of the product: `ToHex(L"A")` is "4100".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---- UTF-8 / UTF-16 ----

namespace xText {

// UTF-8 to UTF-16 units; an invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Wide text to UTF-16 units (surrogate pairs past U+FFFF).
std::u16string WideToUtf16(std::wstring_view text);
// UTF-16 units to wide text (a lone surrogate keeps its value).
std::wstring Utf16ToWide(std::u16string_view text);

}  // namespace xText

// ---- Code pages ----

inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePage1252 = 1252;

// Narrow text in `code_page` to wide text. 65001 (UTF-8) and 1252 (Western)
// are built in; other code pages go through iconv ("CP<n>"). Invalid UTF-8
// becomes U+FFFD; text that another code page cannot convert, or an unknown
// code page, gives an empty result.
std::wstring StringToWideChar(const std::string& text, unsigned code_page);
// Wide text to narrow text in `code_page`. For UTF-8 a lone surrogate becomes
// U+FFFD; in 1252 a character the code page lacks becomes "?". An unknown code
// page gives an empty result.
std::string WideCharToString(const std::wstring& text, unsigned code_page);

// ---- Case ----

namespace xStringsUtils {

// A copy with A-Z turned into a-z; every other character stays.
std::string ToLower(const std::string& text);
std::wstring ToLower(const std::wstring& text);
// Equal lengths and equal characters after ASCII case folding.
bool IsEqualNonSensitive(std::string_view a, std::string_view b);
bool IsEqualNonSensitive(std::wstring_view a, std::wstring_view b);

}  // namespace xStringsUtils

// ---- Hexadecimal ----

// Two lower-case hex digits per byte, high nibble first.
std::string ToHex(const void* bytes, size_t count);
std::string ToHex(const std::string& bytes);
// Hex of the UTF-16LE bytes of wide text: four digits per unit ("A" -> 4100).
std::string ToHex(const std::wstring& text);
// Fills buffer[i] = 16*digit(2i) + digit(2i+1) while 2i is below the text's
// length and i below `length`; a non-hex character (or a missing final digit)
// counts as 0. Returns the number of bytes written.
size_t HexToBuffer(std::string_view hex, void* buffer, size_t length);
// length/2 bytes (rounded down) from hex text; an odd final digit is ignored.
std::string HexToString(std::string_view hex);
// The inverse of the wide ToHex: length/4 UTF-16LE units.
std::wstring HexToWString(std::string_view hex);

// ---- Trimming (spaces only; tabs and line ends stay) ----

std::string& TrimLeft(std::string& text);
std::wstring& TrimLeft(std::wstring& text);
std::string& TrimRight(std::string& text);
std::wstring& TrimRight(std::wstring& text);
// TrimLeft, then TrimRight; in place, returns the same string.
std::string& Trim(std::string& text);
std::wstring& Trim(std::wstring& text);
// A trimmed copy.
std::string Trimmed(const std::string& text);
std::wstring Trimmed(const std::wstring& text);

// ---- Character classes (a null or empty text gives false unless noted) ----

// Every character is a decimal digit.
bool IsNumber(const char* text);
bool IsNumber(const wchar_t* text);
// Every character is a decimal digit or ".".
bool IsDigitsAndDots(const char* text);
bool IsDigitsAndDots(const wchar_t* text);
// Every character is an upper-case letter.
bool IsUpperCase(const char* text);
bool IsUpperCase(const wchar_t* text);
// Starts with a letter or "_"; continues with letters, digits or "_-.".
bool IsIdentifier(const char* text);
bool IsIdentifier(const wchar_t* text);
// An ASCII letter or digit or one of "[](){}@$%^-+._ !".
bool IsNameChar(char c);
// Not starting or ending with a space, not ".", every character IsNameChar;
// an empty text passes.
bool IsValidName(const char* text);
// The character occurs in the text.
bool ContainsChar(const char* text, char c);
bool ContainsChar(const wchar_t* text, wchar_t c);

// ---- Wildcards ----

// "*" matches any run of characters (also none); every other pattern
// character matches itself, case-sensitively. Greedy, without backtracking.
bool MatchWildcard(std::string_view text, std::string_view pattern);

// ---- SDL escapes ----

// Escapes (escape = true) backslash, double quote, line feed, carriage return
// and tab as \\ \" \n \r \t, or turns those escapes back (escape = false).
void ConvertEscapes(std::string& text, bool escape);

// ---- UTF-16 big-endian ----

// Each UTF-16 unit of the text as two bytes, high byte first.
std::string ToUtf16BE(const std::wstring& text);
// Each pair of bytes as one UTF-16 unit, first byte high; an odd final byte
// is paired with a zero.
std::wstring FromUtf16BE(const std::string& bytes);

// ---- GSM 7-bit packing (3GPP TS 23.038) ----

// Packs septets into octets; when the count leaves seven spare bits in the
// last octet, `fill` shifted left by one is put there.
std::string Pack7Bit(const std::string& septets, unsigned char fill);
// Unpacks octets into septets: every 7 octets give 8 septets.
std::string Unpack7Bit(const std::string& octets);
