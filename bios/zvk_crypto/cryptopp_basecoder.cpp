// The coder template and the free text-coder functions.
#include "zvk_crypto/cryptopp_basecoder.h"

#include <cstring>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

template <class T>
eBaseCoder<T>::eBaseCoder(const void* input, size_t length) {
  SetUpBaseFilter(filter_);
  (void)ZVK_CRYPTO_GUARD(false, [&] {
    if (length != 0) {
      filter_.Put(static_cast<const CryptoPP::byte*>(input), length);
    }
    filter_.MessageEnd();
    return true;
  });
}

template <class T>
std::string eBaseCoder<T>::GetOutput() {
  std::string out;
  (void)ZVK_CRYPTO_GUARD(false, [&] {
    out.resize(static_cast<size_t>(filter_.MaxRetrievable()));
    if (!out.empty()) {
      size_t got = filter_.Get(reinterpret_cast<CryptoPP::byte*>(&out[0]), out.size());
      out.resize(got);
    }
    return true;
  });
  return out;
}

template <class T>
unsigned eBaseCoder<T>::GetOutput(void* buffer, unsigned capacity) {
  return ZVK_CRYPTO_GUARD(0u, [&]() -> unsigned {
    CryptoPP::lword waiting = filter_.MaxRetrievable();
    if (waiting > 0xFFFFFFFFu) return 0;
    unsigned n = static_cast<unsigned>(waiting);
    if (n == 0 || n > capacity || buffer == nullptr) return n;
    return static_cast<unsigned>(filter_.Get(static_cast<CryptoPP::byte*>(buffer), n));
  });
}

template class eBaseCoder<CryptoPP::Base64Encoder>;
template class eBaseCoder<CryptoPP::Base64Decoder>;
template class eBaseCoder<CryptoPP::Base64URLEncoder>;
template class eBaseCoder<CryptoPP::Base64URLDecoder>;
template class eBaseCoder<CryptoPP::Base32Encoder>;
template class eBaseCoder<CryptoPP::Base32Decoder>;

namespace {

// An empty input gives an empty output for every coder (the line-break
// encoder alone would otherwise write a lone "\n").
template <class T>
std::string RunString(const std::string& in) {
  if (in.empty()) return std::string();
  eBaseCoder<T> coder(in.data(), in.size());
  return coder.GetOutput();
}

template <class T>
unsigned RunBuffer(void* out, unsigned capacity, const void* in, unsigned length) {
  if (in == nullptr || length == 0) return 0;
  eBaseCoder<T> coder(in, length);
  return coder.GetOutput(out, capacity);
}

// The base64 encoder with line breaks: Crypto++'s own default (72
// characters per line, "\n" between lines and after the last).
class LineBase64Encoder : public CryptoPP::Base64Encoder {
 public:
  LineBase64Encoder() : CryptoPP::Base64Encoder(nullptr, true, 72) {}
};

// Base64url without padding: the Crypto++ filter's constructor defaults.
class UnpaddedBase64UrlEncoder : public CryptoPP::Base64URLEncoder {};

// The extra encoders keep their constructors' set-up (found by argument
// lookup, so they win over the base classes' set-up).
void SetUpBaseFilter(LineBase64Encoder&) {}
void SetUpBaseFilter(UnpaddedBase64UrlEncoder&) {}

}  // namespace

template class eBaseCoder<LineBase64Encoder>;
template class eBaseCoder<UnpaddedBase64UrlEncoder>;

std::string Base64Encode(const std::string& bytes) {
  return RunString<CryptoPP::Base64Encoder>(bytes);
}
unsigned Base64Encode(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<CryptoPP::Base64Encoder>(out, capacity, in, length);
}
std::string Base64Decode(const std::string& text) {
  return RunString<CryptoPP::Base64Decoder>(text);
}
unsigned Base64Decode(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<CryptoPP::Base64Decoder>(out, capacity, in, length);
}

std::string Base64UrlEncode(const std::string& bytes) {
  return RunString<CryptoPP::Base64URLEncoder>(bytes);
}
unsigned Base64UrlEncode(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<CryptoPP::Base64URLEncoder>(out, capacity, in, length);
}
std::string Base64UrlDecode(const std::string& text) {
  return RunString<CryptoPP::Base64URLDecoder>(text);
}
unsigned Base64UrlDecode(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<CryptoPP::Base64URLDecoder>(out, capacity, in, length);
}

std::string Base32Encode(const std::string& bytes) {
  return RunString<CryptoPP::Base32Encoder>(bytes);
}
unsigned Base32Encode(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<CryptoPP::Base32Encoder>(out, capacity, in, length);
}
std::string Base32Decode(const std::string& text) {
  return RunString<CryptoPP::Base32Decoder>(text);
}
unsigned Base32Decode(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<CryptoPP::Base32Decoder>(out, capacity, in, length);
}

std::string Base64EncodeLines(const std::string& bytes) {
  return RunString<LineBase64Encoder>(bytes);
}
unsigned Base64EncodeLines(void* out, unsigned capacity, const void* in, unsigned length) {
  return RunBuffer<LineBase64Encoder>(out, capacity, in, length);
}

std::string Base64UrlEncodeNoPadding(const std::string& bytes) {
  return RunString<UnpaddedBase64UrlEncoder>(bytes);
}
unsigned Base64UrlEncodeNoPadding(void* out, unsigned capacity, const void* in,
                                  unsigned length) {
  return RunBuffer<UnpaddedBase64UrlEncoder>(out, capacity, in, length);
}

}  // namespace xCrypt
