// Hex text of bytes for tests that compare encodings: lower-case digit pairs
// separated by single spaces ("30 03 02 01 05"), and the bytes back from such
// text (spaces ignored).
#pragma once

#include <string>

namespace zvk_testing {

// The bytes as lower-case hex pairs separated by spaces.
inline std::string SpacedHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The bytes of hex text; spaces are skipped and a lone last digit is dropped.
inline std::string FromSpacedHex(const std::string& hex) {
  std::string out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace zvk_testing
