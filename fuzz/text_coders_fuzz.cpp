// links: zvk_crypto
//
// Feeds arbitrary text to every base64, base64url and base32 decoder.
// Checks that nothing crashes, that the buffer forms agree with the string
// forms, and that whatever a strict decoder accepts re-encodes to the same
// text (so it accepts exactly the canonical encodings).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_basecoder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Upper(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string StripPadding(std::string s) {
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

using BufferFn = unsigned (*)(void*, unsigned, const void*, unsigned);
using StringFn = std::string (*)(const std::string&);

void CheckBufferForm(BufferFn buffer_fn, StringFn string_fn, const std::string& in) {
  const std::string want = string_fn(in);
  const unsigned n = buffer_fn(nullptr, 0, in.data(), static_cast<unsigned>(in.size()));
  Check(n == want.size());
  std::vector<char> out(n + 1, '#');
  Check(buffer_fn(out.data(), n, in.data(), static_cast<unsigned>(in.size())) == n);
  Check(std::string(out.data(), n) == want);
  Check(out[n] == '#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  CheckBufferForm(xCrypt::Base64Decode, xCrypt::Base64Decode, text);
  CheckBufferForm(xCrypt::Base64UrlDecode, xCrypt::Base64UrlDecode, text);
  CheckBufferForm(xCrypt::Base32Decode, xCrypt::Base32Decode, text);

  std::string out;
  if (xCrypt::Base64DecodeStrict(text, out)) {
    Check(xCrypt::Base64Encode(out) == text);
  }
  if (xCrypt::Base64DecodeStrict(text, out, true)) {
    Check(xCrypt::Base64Decode(text) == out);
  }
  if (xCrypt::Base64UrlDecodeStrict(text, out)) {
    const bool padded = !text.empty() && text.back() == '=';
    Check((padded ? xCrypt::Base64UrlEncode(out) : xCrypt::Base64UrlEncodeNoPadding(out)) ==
          text);
  }
  if (xCrypt::Base32DecodeStrict(text, out)) {
    Check(xCrypt::Base32Encode(out) == StripPadding(Upper(text)));
  }

  // The input as bytes: every encoder round-trips through its decoder.
  Check(xCrypt::Base64Decode(xCrypt::Base64Encode(text)) == text);
  Check(xCrypt::Base64Decode(xCrypt::Base64EncodeLines(text)) == text);
  Check(xCrypt::Base64UrlDecode(xCrypt::Base64UrlEncodeNoPadding(text)) == text);
  Check(xCrypt::Base32Decode(xCrypt::Base32Encode(text)) == text);
  return 0;
}
