// Checked decoders: refuse any text that is not a canonical base64,
// base64url or base32 encoding, then decode it with the library's filter.
#include <cstdint>

#include "zvk_crypto/cryptopp_basecoder.h"

namespace xCrypt {
namespace {

enum class Padding { kRequired, kOptional };

struct Alphabet {
  int8_t value[256];
  unsigned bits_per_char;  // 6 for base64, 5 for base32
  unsigned group_chars;    // characters per padded group: 4 or 8

  Alphabet(const char* chars, unsigned bits, unsigned group, bool fold_case)
      : bits_per_char(bits), group_chars(group) {
    for (auto& v : value) v = -1;
    for (int i = 0; chars[i] != 0; ++i) {
      unsigned char c = static_cast<unsigned char>(chars[i]);
      value[c] = static_cast<int8_t>(i);
      if (fold_case && c >= 'A' && c <= 'Z') value[c - 'A' + 'a'] = static_cast<int8_t>(i);
    }
  }
};

const Alphabet& Base64Chars() {
  static const Alphabet a(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 6, 4, false);
  return a;
}
const Alphabet& Base64UrlChars() {
  static const Alphabet a(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 6, 4, false);
  return a;
}
const Alphabet& Base32Chars() {
  static const Alphabet a("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 5, 8, true);
  return a;
}

// True when `text` is a canonical encoding in `alphabet`.
bool IsCanonical(const std::string& text, const Alphabet& alphabet, Padding padding) {
  size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const size_t data = text.size() - pad;
  const unsigned g = alphabet.group_chars;
  const unsigned b = alphabet.bits_per_char;
  const size_t r = data % g;

  if (pad > 0 || padding == Padding::kRequired) {
    if (text.size() % g != 0) return false;
    if (pad != (r == 0 ? 0 : g - r)) return false;
  }
  // A final partial group must carry at least one whole byte and fewer
  // leftover bits than one character holds.
  const size_t bits = r * b;
  if (r != 0 && (bits / 8 == 0 || bits % 8 >= b)) return false;

  for (size_t i = 0; i < data; ++i) {
    if (alphabet.value[static_cast<unsigned char>(text[i])] < 0) return false;
  }
  if (r != 0) {
    const unsigned leftover = static_cast<unsigned>(bits % 8);
    const int last = alphabet.value[static_cast<unsigned char>(text[data - 1])];
    if ((last & ((1 << leftover) - 1)) != 0) return false;
  }
  return true;
}

}  // namespace

bool Base64DecodeStrict(const std::string& text, std::string& out, bool allow_line_breaks) {
  out.clear();
  std::string flat;
  const std::string* input = &text;
  if (allow_line_breaks) {
    flat.reserve(text.size());
    for (char c : text) {
      if (c != '\r' && c != '\n') flat.push_back(c);
    }
    input = &flat;
  }
  if (!IsCanonical(*input, Base64Chars(), Padding::kRequired)) return false;
  out = Base64Decode(*input);
  return true;
}

bool Base64UrlDecodeStrict(const std::string& text, std::string& out) {
  out.clear();
  if (!IsCanonical(text, Base64UrlChars(), Padding::kOptional)) return false;
  out = Base64UrlDecode(text);
  return true;
}

bool Base32DecodeStrict(const std::string& text, std::string& out) {
  out.clear();
  if (!IsCanonical(text, Base32Chars(), Padding::kOptional)) return false;
  out = Base32Decode(text);
  return true;
}

}  // namespace xCrypt
