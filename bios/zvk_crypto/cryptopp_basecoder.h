// Text coders: base64, base64url and base32 over the Crypto++ filters.
//
// Every function runs one Crypto++ filter over the whole input at once and
// hands back the complete output. The default forms are the ones the rest of
// the system stores and sends:
//   - base64 and base64url: one line, no line breaks, "=" padding;
//   - base32: the RFC 4648 alphabet (not Crypto++'s own), upper case, no
//     padding; decoding accepts either case.
// The decoders follow the library and skip characters outside their alphabet,
// so they never fail on bad text; the *Strict forms below check the text and
// refuse anything that is not a canonical encoding.
//
// Two further forms are used by the mail code: base64 with a line break after
// every 72 characters (and one at the end), and base64url without padding.
//
// Buffer forms return the full output length; when the capacity is smaller
// nothing is written, so a first call with capacity 0 sizes the buffer:
//   unsigned n = xCrypt::Base64Decode(nullptr, 0, text, len);
//   std::vector<unsigned char> out(n);
//   xCrypt::Base64Decode(out.data(), n, text, len);
#pragma once

#include <cryptopp/base32.h>
#include <cryptopp/base64.h>

#include <string>

namespace xCrypt {

// Runs the filter T over one whole input; the output waits in the filter's
// own queue until GetOutput takes it. T is one of the six Crypto++ base64,
// base64url and base32 encoder and decoder filters.
template <class T>
class eBaseCoder {
 public:
  eBaseCoder(const void* input, size_t length);
  eBaseCoder(const eBaseCoder&) = delete;
  eBaseCoder& operator=(const eBaseCoder&) = delete;

  // All waiting output as a new string.
  std::string GetOutput();
  // The number of waiting bytes; they are copied only when that number is
  // not 0 and fits into `capacity`.
  unsigned GetOutput(void* buffer, unsigned capacity);

 private:
  T filter_;
};

// Set-up of each filter kind, applied right after the filter's construction.
void SetUpBaseFilter(CryptoPP::Base64Encoder& filter);
void SetUpBaseFilter(CryptoPP::Base64URLEncoder& filter);
void SetUpBaseFilter(CryptoPP::Base32Encoder& filter);
void SetUpBaseFilter(CryptoPP::Base32Decoder& filter);
inline void SetUpBaseFilter(CryptoPP::Base64Decoder&) {}
inline void SetUpBaseFilter(CryptoPP::Base64URLDecoder&) {}

// Standard base64 (A-Z a-z 0-9 + /), "=" padding, one line.
std::string Base64Encode(const std::string& bytes);
unsigned Base64Encode(void* out, unsigned capacity, const void* in, unsigned length);
// Bytes of a base64 text; characters outside the alphabet are skipped.
std::string Base64Decode(const std::string& text);
unsigned Base64Decode(void* out, unsigned capacity, const void* in, unsigned length);

// Base64url (A-Z a-z 0-9 - _), "=" padding, one line.
std::string Base64UrlEncode(const std::string& bytes);
unsigned Base64UrlEncode(void* out, unsigned capacity, const void* in, unsigned length);
// Bytes of a base64url text, padded or not; other characters are skipped.
std::string Base64UrlDecode(const std::string& text);
unsigned Base64UrlDecode(void* out, unsigned capacity, const void* in, unsigned length);

// RFC 4648 base32, upper case, without padding.
std::string Base32Encode(const std::string& bytes);
unsigned Base32Encode(void* out, unsigned capacity, const void* in, unsigned length);
// Bytes of an RFC 4648 base32 text in either case; other characters
// (padding included) are skipped.
std::string Base32Decode(const std::string& text);
unsigned Base32Decode(void* out, unsigned capacity, const void* in, unsigned length);

// Standard base64 with "=" padding and a "\n" after every 72 characters and
// at the end of the text (the MIME and data-URI form).
std::string Base64EncodeLines(const std::string& bytes);
unsigned Base64EncodeLines(void* out, unsigned capacity, const void* in, unsigned length);

// Base64url without "=" padding and without line breaks. Base64UrlDecode
// reads it back.
std::string Base64UrlEncodeNoPadding(const std::string& bytes);
unsigned Base64UrlEncodeNoPadding(void* out, unsigned capacity, const void* in,
                                  unsigned length);

// Checked decoders for text from outside: true and the bytes in `out` only
// when the whole text is a canonical encoding (alphabet characters only,
// padding only at the end and of the right length, unused trailing bits
// zero). On false `out` is empty.
//   Base64DecodeStrict: padding required; with `allow_line_breaks` every "\r"
//     and "\n" is ignored (MIME bodies, PEM).
//   Base64UrlDecodeStrict: padding optional (all or none).
//   Base32DecodeStrict: either case, padding optional (all or none).
bool Base64DecodeStrict(const std::string& text, std::string& out,
                        bool allow_line_breaks = false);
bool Base64UrlDecodeStrict(const std::string& text, std::string& out);
bool Base32DecodeStrict(const std::string& text, std::string& out);

}  // namespace xCrypt
