// PBKDF2 key derivation and the masked-text helpers.
#include "zvk_crypto/cryptopp_kdf.h"

#include <cryptopp/hmac.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

namespace {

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
  static const CryptoPP::byte kEmpty[1] = {0};
  const auto* saltBytes =
      (salt != nullptr && saltLength != 0) ? static_cast<const CryptoPP::byte*>(salt) : kEmpty;
  if (saltBytes == kEmpty) saltLength = 0;
  return ZVK_CRYPTO_GUARD(false, [&] {
    auto* out = static_cast<CryptoPP::byte*>(output);
    const auto* password = static_cast<const CryptoPP::byte*>(secret);
    if (mode == kDeriveFast) {
      CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
      kdf.DeriveKey(out, outputLength, 0, password, secretLength, saltBytes, saltLength,
                    static_cast<unsigned>(mode), 0);
    } else {
      CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA3_512> kdf;
      kdf.DeriveKey(out, outputLength, 0, password, secretLength, saltBytes, saltLength,
                    static_cast<unsigned>(mode), 0);
    }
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
