// Message digests chosen by a type code.
//
// eHash digests one whole message per call (no running state): MD5, CRC-32,
// SHA-1, SHA-256, SHA-512, SHA3-256 and SHA3-512. An empty message gives no
// digest (0 or an empty string), not the digest of the empty message.
//
//   xCrypt::eHash sha256(xCrypt::eHash::kSHA256);
//   std::string digest = sha256.Calculate(text);  // 32 bytes
#pragma once

#include <string>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

class eHash : public eGeneric {
 public:
  // Type codes and their digest sizes in bytes.
  enum eType : int {
    kMD5 = 0,       // 16
    kCRC32 = 1,     // 4 (Crypto++'s CRC32 byte order)
    kSHA1 = 2,      // 20
    kSHA256 = 3,    // 32
    kSHA512 = 4,    // 64
    kSHA3_256 = 5,  // 32
    kSHA3_512 = 6,  // 64
  };

  // A code outside 0 to 6 gives an invalid object.
  explicit eHash(int type);
  ~eHash() override;

  int GetType() const { return type_; }
  // The digest size, 0 when invalid.
  unsigned GetDigestSize() const;

  // Writes the digest of `length` bytes at `source`; the digest size, or 0
  // when invalid, a pointer is null, `length` is 0 or `capacity` is too small.
  [[nodiscard]] unsigned Calculate(void* destination, unsigned capacity, const void* source,
                                   unsigned length);
  // The digest of `text`; empty on failure or for an empty text.
  [[nodiscard]] std::string Calculate(const std::string& text);

 private:
  int type_;
};

}  // namespace xCrypt
