// WinZip AES decryption over OpenSSL's AES, HMAC and PBKDF2.
#include "zvk_archive/internal/zip_aes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace xArchive {

namespace {

// Fixed by the WinZip AES format. Another count derives other keys, and every password would look
// wrong.
constexpr int kIterations = 1000;
constexpr size_t kBlock = 16;

}  // namespace

// Belongs to one entry: counter, keystream and MAC run on from call to call and are never reset.
// The order is Start, then Decrypt over the data in sequence, then Verify.
struct eWinZipAesDecryptor::eState {
  EVP_CIPHER_CTX* cipher = nullptr;
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* mac_ctx = nullptr;
  uint8_t counter[kBlock] = {};
  uint8_t keystream[kBlock] = {};
  // Starting at kBlock means that no keystream is left, so the first Decrypt makes a new block.
  size_t used = kBlock;  // keystream bytes already used
  // Encryption key, MAC key and two check bytes in a row; for AES-256 that is 32 + 32 + 2 = 66
  // bytes.
  std::vector<uint8_t> keys;

  // Pointers are still null when Start failed early or never ran; the OpenSSL free functions
  // accept that.
  ~eState() {
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac_ctx);
    EVP_MAC_free(mac);
    OPENSSL_cleanse(keys.data(), keys.size());
    OPENSSL_cleanse(keystream, sizeof(keystream));
  }

  // Adds 1 to the little-endian counter.
  void Increment() {
    for (uint8_t& byte : counter) {
      // Carries on only when a byte wraps to 0: FF 00 becomes 00 01. OpenSSL's own CTR mode counts
      // big-endian, so the counter is kept here and encrypted with ECB.
      if (++byte != 0) break;
    }
  }
};

eWinZipAesDecryptor::eWinZipAesDecryptor(int key_bits)
    : key_bytes_(key_bits == 128 ? 16 : key_bits == 192 ? 24 : 32),
      state_(std::make_unique<eState>()) {}

eWinZipAesDecryptor::~eWinZipAesDecryptor() = default;

// Salt of half the key length plus the two check bytes: 10, 14 or 18 bytes.
size_t eWinZipAesDecryptor::HeaderSize() const { return static_cast<size_t>(key_bytes_) / 2 + 2; }

bool eWinZipAesDecryptor::Start(const std::string& password, const uint8_t* header,
                                std::string& reason) {
  const size_t salt_size = static_cast<size_t>(key_bytes_) / 2;
  eState& s = *state_;
  s.keys.assign(static_cast<size_t>(key_bytes_) * 2 + 2, 0);
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), header,
                             static_cast<int>(salt_size), kIterations,
                             static_cast<int>(s.keys.size()), s.keys.data()) != 1) {
    reason = "key derivation failed";
    return false;
  }
  // Two bytes let about one wrong password in 65536 through, so success here does not replace
  // Verify.
  if (CRYPTO_memcmp(s.keys.data() + 2 * key_bytes_, header + salt_size, 2) != 0) {
    reason = "wrong password";
    return false;
  }
  const EVP_CIPHER* cipher = key_bytes_ == 16   ? EVP_aes_128_ecb()
                             : key_bytes_ == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  s.cipher = EVP_CIPHER_CTX_new();
  s.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  s.mac_ctx = s.mac != nullptr ? EVP_MAC_CTX_new(s.mac) : nullptr;
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                               OSSL_PARAM_construct_end()};
  if (s.cipher == nullptr || s.mac_ctx == nullptr ||
      EVP_EncryptInit_ex(s.cipher, cipher, nullptr, s.keys.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(s.cipher, 0) != 1 ||
      EVP_MAC_init(s.mac_ctx, s.keys.data() + key_bytes_, static_cast<size_t>(key_bytes_),
                   params) != 1) {
    reason = "cannot set up AES";
    return false;
  }
  return true;
}

bool eWinZipAesDecryptor::Decrypt(uint8_t* data, size_t size) {
  eState& s = *state_;
  // The code covers the encrypted bytes, so they must be hashed before the XOR below overwrites
  // them in place.
  if (EVP_MAC_update(s.mac_ctx, data, size) != 1) return false;
  size_t i = 0;
  // The rest of the current keystream block.
  while (i < size && s.used < kBlock) data[i++] ^= s.keystream[s.used++];
  // Whole blocks: the counters of many blocks encrypted in one call.
  constexpr size_t kBatch = 256;
  uint8_t counters[kBatch * kBlock];
  uint8_t stream[kBatch * kBlock];
  // For 5000 bytes on a fresh state, the first pass takes 256 blocks (4096 bytes) and the second
  // 56 (896). The last 8 bytes fall to the partial block.
  while (size - i >= kBlock) {
    const size_t blocks = std::min(kBatch, (size - i) / kBlock);
    for (size_t b = 0; b < blocks; ++b) {
      s.Increment();
      memcpy(counters + b * kBlock, s.counter, kBlock);
    }
    int length = 0;
    if (EVP_EncryptUpdate(s.cipher, stream, &length, counters, static_cast<int>(blocks * kBlock)) !=
            1 ||
        length != static_cast<int>(blocks * kBlock)) {
      return false;
    }
    for (size_t k = 0; k < blocks * kBlock; ++k) data[i + k] ^= stream[k];
    i += blocks * kBlock;
  }
  // A last partial block keeps the rest of its keystream for the next call.
  if (i < size) {
    // Incremented before use, so the first block of an entry is made from counter 1, not 0.
    s.Increment();
    int length = 0;
    if (EVP_EncryptUpdate(s.cipher, s.keystream, &length, s.counter, kBlock) != 1 ||
        length != static_cast<int>(kBlock)) {
      return false;
    }
    s.used = 0;
    while (i < size) data[i++] ^= s.keystream[s.used++];
  }
  OPENSSL_cleanse(stream, sizeof(stream));
  return true;
}

bool eWinZipAesDecryptor::Verify(const uint8_t* code) {
  uint8_t mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // Ends the MAC, so this comes once, after the last Decrypt. SHA-1 yields 20 bytes, of which only
  // the first kCodeSize are compared.
  if (EVP_MAC_final(state_->mac_ctx, mac, &length, sizeof(mac)) != 1 || length < kCodeSize) {
    return false;
  }
  return CRYPTO_memcmp(mac, code, kCodeSize) == 0;
}

}  // namespace xArchive
