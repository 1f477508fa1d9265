// Symmetric ciphers: AES and Twofish in ECB, CBC and CTR mode.
//
// eCipherCoder is one direction (encrypt or decrypt) of one cipher with one
// key; eCipher pairs an encrypting and a decrypting coder made from the same
// key and IV.
//
// The block modes (ECB, CBC) use this system's own framing, which every peer
// and every stored file expects: each 16-byte block of ciphertext is followed
// by one trailer byte. The trailer is random except for bit 0x10, which is set
// only on a block that carries padding; only the last block of an input whose
// length is not a multiple of 16 is padded (with the byte 16 - r, r being the
// number of real bytes in the block). So n plaintext bytes become
// 17 * ceil(n / 16) bytes, and an input that is a multiple of 16 gets no
// padding block at all. CTR is the plain NIST SP 800-38A counter mode (the
// counter is the IV, incremented as one big-endian 128-bit number) and keeps
// the length.
//
// A coder keeps its mode state between calls: successive Process calls of a
// CBC or CTR coder continue one chain or one key stream; SetIV starts over.
//
//   xCrypt::eCipher cipher(xCrypt::kAES, xCrypt::kCBC, key32, iv16, 0);
//   std::string sealed = cipher.Encrypt(data.data(), data.size());
#pragma once

#include <cstdint>
#include <string>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

// Algorithm numbers.
constexpr int kAES = 0;      // Rijndael, 16-byte block
constexpr int kTwofish = 1;  // 16-byte block
// Mode numbers.
constexpr int kECB = 0;
constexpr int kCBC = 1;
constexpr int kCTR = 2;

class eCipherCoderContext;

// One direction of a block cipher in one mode.
class eCipherCoder : public eCoder {
 public:
  // Checks the sizes: a key other than 16 or 32 bytes raises "[eCipherCoder]
  // key size is invalid", an IV other than empty or 16 bytes "[eCipherCoder]
  // initial vector size is invalid" (xError::Raise). An empty IV means 16
  // zero bytes for CBC and CTR. `position` is the key-stream offset at which
  // a CTR coder starts.
  eCipherCoder(bool encrypt, int algorithm, int mode, const std::string& key,
               const std::string& iv, uint32_t position);
  // The same key sizes (16 or 32 bytes); another size gives an invalid coder
  // and the warning "[eCipherCoder] key size is invalid" instead of raising.
  // `iv` may be null (16 zero bytes).
  eCipherCoder(bool encrypt, int algorithm, int mode, const void* key, unsigned keyLength,
               const void* iv, uint32_t position);
  // A random key of `keyLength` bytes (16 or 32, as above).
  eCipherCoder(bool encrypt, int algorithm, int mode, unsigned keyLength, const void* iv,
               uint32_t position);
  ~eCipherCoder() override;

  bool IsKeyValid() const override;
  unsigned GetKeySize() const override;
  [[nodiscard]] unsigned GetKey(void* buffer, unsigned capacity) const override;
  // A copy of the raw key bytes.
  std::string GetKey() const override;
  // ECB/CBC: 17 * ceil(n / 16) to encrypt, 16 * ceil(n / 17) to decrypt;
  // CTR: n. 0 when the result does not fit in 32 bits.
  unsigned GetOutputSize(unsigned length) const override;
  // 0 when not valid, a pointer is null, `length` or `capacity` is 0, or
  // `capacity` is below GetOutputSize(length). Decryption returns 0 for a
  // length that is not a whole number of 17-byte units and for bad padding
  // (the bytes written are then zeroed). Source and destination may be the
  // same buffer.
  [[nodiscard]] unsigned Process(void* destination, unsigned capacity, const void* source,
                                 unsigned length) override;
  using eCoder::Process;

  // Restarts CBC and CTR with `iv` (16 bytes, or 16 zero bytes when null) and
  // moves CTR to `position`; ECB ignores both. False when not valid.
  [[nodiscard]] bool SetIV(const void* iv, uint32_t position);
  // As above; an IV that is neither empty nor 16 bytes raises "[eCipherCoder]
  // initial vector size is invalid".
  [[nodiscard]] bool SetIV(const std::string& iv, uint32_t position);

  int GetAlgorithm() const { return algorithm_; }
  int GetMode() const { return mode_; }

 private:
  void Init(bool encrypt, const void* key, unsigned keyLength, const void* iv,
            uint32_t position);
  eCipherCoderContext* Ctx() const;

  int algorithm_;
  int mode_;
};

// An encrypting and a decrypting coder from the same algorithm, mode, key,
// IV and position.
class eCipher {
 public:
  eCipher(int algorithm, int mode, const std::string& key, const std::string& iv,
          uint32_t position);
  eCipher(int algorithm, int mode, const void* key, unsigned keyLength, const void* iv,
          uint32_t position);
  virtual ~eCipher();

  // Both coders valid.
  bool IsValid() const;
  // Size of the encrypted form of `length` bytes.
  unsigned GetEncryptedSize(unsigned length) const;

  std::string Encrypt(const void* source, unsigned length);
  [[nodiscard]] unsigned Encrypt(void* destination, unsigned capacity, const void* source,
                                 unsigned length);
  std::string Decrypt(const void* source, unsigned length);
  [[nodiscard]] unsigned Decrypt(void* destination, unsigned capacity, const void* source,
                                 unsigned length);

  // SetIV on the encoder and then, when that succeeded, on the decoder.
  [[nodiscard]] bool SetIV(const void* iv, uint32_t position);
  [[nodiscard]] bool SetIV(const std::string& iv, uint32_t position);

  eCipherCoder& Encoder() { return encoder_; }
  eCipherCoder& Decoder() { return decoder_; }

 private:
  eCipherCoder encoder_;
  eCipherCoder decoder_;
};

}  // namespace xCrypt
