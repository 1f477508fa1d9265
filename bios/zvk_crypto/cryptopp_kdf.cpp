// PBKDF2 key derivation and the masked-text helpers.
#include "zvk_crypto/cryptopp_kdf.h"

#include <openssl/evp.h>

#include <climits>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/internal/openssl_support.h"

namespace xCrypt {

namespace {

// The longest secret, salt or output OpenSSL's interface takes.
constexpr unsigned kMaxLength = static_cast<unsigned>(INT_MAX);

// The mask applied to byte i of the unmasked text.
uint8_t MaskByte(uint8_t key, size_t index) {
  uint32_t mask = key;
  if (index >= 32) return 0;
  return static_cast<uint8_t>((mask << (kMaskShift * index)) & 0xFFu);
}

}  // namespace

bool DeriveKey(void* output, unsigned outputLength, const void* secret, unsigned secretLength,
               const void* salt, unsigned saltLength, int mode) {
  if (mode != kDeriveFast && mode != kDeriveStrong) return false;
  if (output == nullptr || outputLength == 0 || secret == nullptr || secretLength == 0) {
    return false;
  }
  static const unsigned char kEmpty[1] = {0};
  const auto* saltBytes =
      (salt != nullptr && saltLength != 0) ? static_cast<const unsigned char*>(salt) : kEmpty;
  if (saltBytes == kEmpty) saltLength = 0;
  if (outputLength > kMaxLength || secretLength > kMaxLength || saltLength > kMaxLength) {
    return false;
  }
  // OpenSSL's PBKDF2 keys the HMAC once and copies the keyed state for every
  // iteration (and its SHA-3 is faster than Crypto++'s): the same bytes in
  // less time; every content key's derivation is waited for.
  return ZVK_CRYPTO_GUARD(false, [&] {
    const EVP_MD* md = mode == kDeriveFast ? EVP_sha256() : Sha3_512Md();
    OpensslCheck(md != nullptr &&
                     PKCS5_PBKDF2_HMAC(static_cast<const char*>(secret),
                                       static_cast<int>(secretLength), saltBytes,
                                       static_cast<int>(saltLength), mode, md,
                                       static_cast<int>(outputLength),
                                       static_cast<unsigned char*>(output)) == 1,
                 "PBKDF2");
    return true;
  });
}

std::string DeriveKey(unsigned outputLength, const std::string& secret,
                      const std::string& salt, int mode) {
  if (outputLength == 0 || secret.empty() || secret.size() > 0xFFFFFFFFu ||
      salt.size() > 0xFFFFFFFFu) {
    return std::string();
  }
  std::string out(outputLength, '\0');
  if (!DeriveKey(&out[0], outputLength, secret.data(), static_cast<unsigned>(secret.size()),
                 salt.data(), static_cast<unsigned>(salt.size()), mode)) {
    SecureWipe(out);
  }
  return out;
}

std::string DeriveKeyMasked(unsigned outputLength, const std::string& maskedSecret,
                            const std::string& maskedSalt, uint8_t key, int mode) {
  std::string salt = UnmaskString(maskedSalt, key);
  std::string secret = UnmaskString(maskedSecret, key);
  std::string out = DeriveKey(outputLength, secret, salt, mode);
  SecureWipe(secret);
  SecureWipe(salt);
  return out;
}

std::string UnmaskString(const std::string& text, uint8_t key) {
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(static_cast<uint8_t>(text[n - 1 - i]) ^ MaskByte(key, i)));
  }
  return out;
}

std::string MaskString(const std::string& text, uint8_t key) {
  const size_t n = text.size();
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[n - 1 - i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ MaskByte(key, i));
  }
  return out;
}

}  // namespace xCrypt
