// Hex text of bytes for tests that compare encodings, written here rather
// than taken from the library under test: digit pairs in lower or upper case,
// with an optional separator ("30 03 02 01 05", "300302"), and the bytes back
// from such text.
//
//   EXPECT_EQ(zvk_testing::SpacedHex(encoded), "30 03 02 01 05");
//   EXPECT_EQ(zvk_testing::HexText(digest, true), "9F86D081...");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvk_testing {

// The bytes as hex digit pairs, upper case when `upper`, with `separator`
// between pairs.
inline std::string HexText(std::string_view bytes, bool upper = false,
                           std::string_view separator = {}) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * (2 + separator.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (i != 0) s += separator;
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}
inline std::string HexText(const std::vector<uint8_t>& bytes, bool upper = false,
                           std::string_view separator = {}) {
  return HexText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 upper, separator);
}

// Lower-case pairs separated by single spaces.
inline std::string SpacedHex(std::string_view bytes) { return HexText(bytes, false, " "); }
inline std::string SpacedHex(const std::vector<uint8_t>& bytes) {
  return HexText(bytes, false, " ");
}
// Upper-case pairs separated by single spaces.
inline std::string SpacedHexUpper(std::string_view bytes) { return HexText(bytes, true, " "); }

// The bytes of hex text in either case; every other character (spaces,
// separators) is skipped and a lone last digit is dropped.
inline std::string FromHexText(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return out;
}
inline std::string FromSpacedHex(std::string_view text) { return FromHexText(text); }

}  // namespace zvk_testing
