// Keyed message authentication (HMAC, RFC 2104) over a hash chosen by a
// type code.
//
// eHMAC is keyed once at construction; every call authenticates one whole
// message. Verify compares in constant time. The ECIES channel authenticates
// every message with HMAC-SHA3-512 (the default type).
//
//   xCrypt::eHMAC mac(key.data(), key.size());
//   unsigned n = mac.Calculate(tag, sizeof tag, data, length);  // 64
//   bool ok = mac.Verify(data, length, tag, n);
#pragma once

#include "zvk_crypto/crypt.h"

namespace xCrypt {

class eHMAC : public eGeneric {
 public:
  // Type codes and their tag sizes in bytes.
  enum eType : int {
    kSHA1 = 0,      // 20
    kSHA256 = 1,    // 32
    kSHA512 = 2,    // 64
    kSHA3_256 = 3,  // 32
    kSHA3_512 = 4,  // 64
  };

  // HMAC-SHA3-512 with the key. A null or empty key, a code outside 0 to 4
  // or a key the library refuses give an invalid object.
  eHMAC(const void* key, unsigned keyLength);
  eHMAC(int type, const void* key, unsigned keyLength);
  ~eHMAC() override;

  int GetType() const { return type_; }
  // The tag size, 0 when invalid.
  unsigned GetDigestSize() const;

  // Writes the tag of `length` bytes at `source`; the tag size, or 0 when
  // invalid, a pointer is null, `length` is 0 or `capacity` is too small.
  [[nodiscard]] unsigned Calculate(void* destination, unsigned capacity, const void* source,
                                   unsigned length);
  // True when `tag` (exactly the tag size long) is the tag of the source.
  [[nodiscard]] bool Verify(const void* source, unsigned length, const void* tag,
                            unsigned tagLength);

 private:
  void Init(const void* key, unsigned keyLength);

  int type_;
};

}  // namespace xCrypt
