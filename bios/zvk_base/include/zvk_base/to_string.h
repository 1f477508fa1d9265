// Text forms of numbers, flags and strings, and back.
//
// `ToString` / `ToStringW` of a number return a pointer into the calling
// thread's text buffer (128 characters), valid until the next conversion of
// the same width on the same thread: copy the text to keep it. Conversions
// between narrow and wide strings return new strings; narrow text is UTF-8.
//
// `FromString` sets its target to zero first and never fails: unreadable text
// gives 0 (or false, or the digits read so far). A text beginning with "0x" or
// "0X" is read as hexadecimal where noted; in it every character after the
// prefix is one digit, and a character that is not a hex digit counts as 0.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// ---- Number and flag to text (thread buffer) ----

// One-character text.
const char* ToString(char value);
// Signed decimal, or with `hex` "0x" and the lower-case digits of the 32-bit
// pattern without leading zeros (-12 gives 0xfffffff4).
const char* ToString(int value, bool hex = false);
const char* ToString(long value, bool hex = false);
const char* ToString(long long value, bool hex = false);
// Unsigned decimal, or "0x" and lower-case hex digits.
const char* ToString(unsigned int value, bool hex = false);
const char* ToString(unsigned long value, bool hex = false);
const char* ToString(unsigned long long value, bool hex = false);
// "%g": six significant digits, the shorter of fixed and exponent form.
const char* ToString(float value);
const char* ToString(double value);
// With `decimals` from 1 to 6 the value is first rounded half away from zero
// to that many places (in single precision), then printed with "%g"; any other
// count prints it unrounded.
const char* ToString(float value, unsigned decimals);

const wchar_t* ToStringW(int value, bool hex = false);
const wchar_t* ToStringW(long value, bool hex = false);
const wchar_t* ToStringW(long long value, bool hex = false);
const wchar_t* ToStringW(unsigned int value, bool hex = false);
const wchar_t* ToStringW(unsigned long value, bool hex = false);
const wchar_t* ToStringW(unsigned long long value, bool hex = false);
const wchar_t* ToStringW(float value);
const wchar_t* ToStringW(double value);
const wchar_t* ToStringW(float value, unsigned decimals);

// The calling thread's text buffers and their capacity in characters.
char* GetThreadTextBuffer();
wchar_t* GetThreadTextBufferW();
size_t GetThreadTextBufferSize();
size_t GetThreadTextBufferSizeW();

// ---- Narrow <-> wide strings ----

// UTF-8 encoding of wide text.
std::string ToString(const std::wstring& text);
// Wide text decoded from UTF-8 (invalid sequences become U+FFFD).
std::wstring ToStringW(const std::string& text);

// ---- Text to value ----

// True unless the text is null, empty or begins with "0".
void FromString(bool& target, const char* text);
void FromString(bool& target, const wchar_t* text);
void FromString(bool& target, const std::string& text);
// Narrow: "0x" form (32-bit wrap), else the leading decimal integer (blanks
// and a sign allowed; clamped to the int range). Wide: decimal only.
void FromString(int& target, const char* text);
void FromString(int& target, const wchar_t* text);
void FromString(int& target, const std::string& text);
// Narrow: "0x" form, else unsigned decimal. Wide: unsigned decimal only.
void FromString(unsigned int& target, const char* text);
void FromString(unsigned int& target, const wchar_t* text);
void FromString(unsigned int& target, const std::string& text);
// Read like scanf "%g"; text that does not start with a number gives 0.
void FromString(float& target, const char* text);
void FromString(float& target, const wchar_t* text);
void FromString(float& target, const std::string& text);
// "0x" form into 64 bits (both widths), else the leading signed decimal.
void FromString(long long& target, const char* text);
void FromString(long long& target, const wchar_t* text);
void FromString(long long& target, const std::string& text);
// As long long, stored unchanged; the wide form reads decimal only.
void FromString(unsigned long long& target, const char* text);
void FromString(unsigned long long& target, const wchar_t* text);
void FromString(unsigned long long& target, const std::string& text);
// Copies (narrow) or UTF-8 encodes (wide) the text.
void FromString(std::string& target, const char* text);
void FromString(std::string& target, const wchar_t* text);
void FromString(std::string& target, const std::string& text);
// Decodes UTF-8 (narrow) or copies (wide) the text.
void FromString(std::wstring& target, const char* text);
void FromString(std::wstring& target, const wchar_t* text);
void FromString(std::wstring& target, const std::string& text);

// Hexadecimal accumulators: for each character of the text (no prefix) the
// target is multiplied by 16 and the digit added (non-digits count as 0). The
// target is not reset first. They return false (the wide form 0).
bool HexAccumulate(unsigned int& target, const char* text);
bool HexAccumulate(unsigned long long& target, const char* text);
int HexAccumulate(unsigned long long& target, const wchar_t* text);

// ---- Text checks (false for a null or empty text) ----

// The first character is a letter or `first_alternative`; every further one a
// letter, a digit or one of `extra` (may be null).
bool IsIdentifier(const char* text, const char* extra, char first_alternative);
bool IsIdentifier(const wchar_t* text, const wchar_t* extra, wchar_t first_alternative);
// Every character is a decimal digit.
bool IsAllDigits(const char* text);
bool IsAllDigits(const wchar_t* text);
// Every character is a decimal digit or `other`.
bool IsAllDigitsOr(const char* text, char other);
bool IsAllDigitsOr(const wchar_t* text, wchar_t other);
// Every character is an upper-case letter.
bool IsAllUpper(const char* text);
bool IsAllUpper(const wchar_t* text);

// Every item followed by the separator (the last one too), as one string.
std::string JoinStrings(const std::vector<std::string>& items, const std::string& separator);
std::wstring JoinStrings(const std::vector<std::wstring>& items, const std::wstring& separator);
