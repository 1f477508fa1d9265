// Encrypted PKCS #8 private keys ("ENCRYPTED PRIVATE KEY", RFC 5958 / 8018).
//
// OpenSSL 3 writes encrypted private keys in this form by default
// (`openssl genrsa -aes256`, `openssl genpkey -aes256`, `openssl pkey
// -aes256`): an EncryptedPrivateKeyInfo whose algorithm is PBES2 with PBKDF2
// (HMAC-SHA1, -SHA224, -SHA256, -SHA384 or -SHA512) and AES-128/192/256-CBC
// or DES-EDE3-CBC. Decryption yields the DER of the PKCS #8 PrivateKeyInfo,
// which the key code then reads like an unencrypted "PRIVATE KEY".
//
// The input is outside data: every length comes from the text itself, the
// iteration count is capped (kPkcs8MaxIterations), and anything else is
// refused.
#pragma once

#include <cryptopp/secblock.h>

#include <cstddef>
#include <string>

namespace xCrypt {

// The largest PBKDF2 iteration count accepted when reading.
constexpr unsigned kPkcs8MaxIterations = 1'000'000;

// Decrypts the DER of an EncryptedPrivateKeyInfo with `password` into the
// DER of the PrivateKeyInfo. Throws a Crypto++ exception for a malformed or
// unsupported structure and for a wrong password; call it inside the
// exception barrier.
void Pkcs8Decrypt(const unsigned char* der, size_t length, const std::string& password,
                  CryptoPP::SecByteBlock& out);

}  // namespace xCrypt
