// WinZip AES decryption of zip entry data.
//
// libzip 1.7 decrypts WinZip AES entries, but then checks the CRC of AE-2
// entries, which by design carry none (their authentication code stands in
// for it), and fails them. 7-Zip and WinZip write AE-2, so such entries are
// read raw (libzip's ZIP_FL_ENCRYPTED) and decrypted here:
//   salt (8, 12 or 16 bytes) | password verifier (2) | data | code (10)
// keys from PBKDF2-HMAC-SHA1 (1000 rounds), AES in CTR mode with a
// little-endian counter from 1, HMAC-SHA1 over the encrypted data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace xArchive {

class eWinZipAesDecryptor {
 public:
  // `key_bits` 128, 192 or 256.
  explicit eWinZipAesDecryptor(int key_bits);
  ~eWinZipAesDecryptor();
  eWinZipAesDecryptor(const eWinZipAesDecryptor&) = delete;
  eWinZipAesDecryptor& operator=(const eWinZipAesDecryptor&) = delete;

  // Bytes of the salt and the verifier that precede the data.
  size_t HeaderSize() const;
  static constexpr size_t kCodeSize = 10;

  // Derives the keys from the password and the header; false (with
  // `reason`) when the password's verifier does not match.
  bool Start(const std::string& password, const uint8_t* header, std::string& reason);
  // Decrypts `size` bytes in place (and adds them to the authentication).
  bool Decrypt(uint8_t* data, size_t size);
  // True when the code that follows the data matches.
  bool Verify(const uint8_t* code);

 private:
  struct eState;
  const int key_bytes_;
  std::unique_ptr<eState> state_;
};

}  // namespace xArchive
