// Elliptic-curve keys on secp521r1 (NIST P-521): ECDSA signatures over
// SHA-512 and ECDH key agreement.
//
// Raw forms, used on the wire and in storage:
//   private key  66 bytes, the private exponent big-endian, zero-padded;
//   public key   67 bytes, the SEC 1 compressed point (0x02/0x03 || x);
//   signature    132 bytes, r || s, each 66 bytes big-endian.
// Text forms are PEM: the private key as an RFC 5915 "EC PRIVATE KEY"
// (optionally encrypted with AES-256-CBC, see pem.h), the public key as an
// X.509 subject-public-key-info "PUBLIC KEY". Reading also takes PKCS #8
// "PRIVATE KEY", encrypted PKCS #8 "ENCRYPTED PRIVATE KEY" (see pem_pkcs8.h)
// and "EC PUBLIC KEY" texts. Keys on other curves are refused, and so is a
// private key given with a public key that is not its own.
//
// The arithmetic runs on OpenSSL 3 (ec_p521.h); the byte forms are the same
// as those of any other secp521r1 implementation.
//
// The agreed ECDH value (the 66-byte x-coordinate of the shared point) is
// never used directly: it passes through DeriveKey (mode 952, optional salt)
// to the length the caller asks for.
//
//   xCrypt::eECC a, b;
//   unsigned char pub[67], key[32];
//   b.GetPublicKey(pub, sizeof pub);
//   a.Agree(key, sizeof key, pub, sizeof pub, nullptr, 0);
#pragma once

#include <string>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

constexpr unsigned kECPrivateKeySize = 66;
constexpr unsigned kECPublicKeySize = 67;
constexpr unsigned kECSignatureSize = 132;
constexpr unsigned kECSharedValueSize = 66;

class eECCKeysGeneratorContext;

// One EC key pair that signs, verifies and agrees.
class eECC : public eGeneric {
 public:
  // Generates a new key pair.
  eECC();
  // Loads both keys from PEM when both texts are non-empty (the password
  // decrypts an encrypted private key); otherwise loads nothing.
  eECC(const std::string& privatePEM, const std::string& publicPEM,
       const std::string& password);
  // Loads the private key from PEM and computes the public key from it.
  eECC(const std::string& privatePEM, const std::string& password);
  // Builds the keys from their raw forms; all four arguments must be set.
  // The public key may be compressed (67 bytes) or uncompressed (133 bytes)
  // and must be the private key's (otherwise the object is invalid).
  eECC(const void* privateKey, unsigned privateLength, const void* publicKey,
       unsigned publicLength);
  ~eECC() override;

  // 66 when valid, else 0.
  unsigned GetPrivateKeySize() const;
  // Writes the raw private key; 66, or 0 when not valid or too small.
  [[nodiscard]] unsigned GetPrivateKey(void* buffer, unsigned capacity) const;
  [[nodiscard]] bool GetPrivateKey(std::string& out) const;
  [[nodiscard]] bool GetPrivateKeyPEM(std::string& out, const std::string& password) const;

  // 67 when valid, else 0.
  unsigned GetPublicKeySize() const;
  // Writes the compressed public point; 67, or 0.
  [[nodiscard]] unsigned GetPublicKey(void* buffer, unsigned capacity) const;
  [[nodiscard]] bool GetPublicKey(std::string& out) const;
  [[nodiscard]] bool GetPublicKeyPEM(std::string& out) const;

  // Both keys are held and checked: the private scalar in 1 .. n-1, the
  // public point on the curve and equal to the scalar times the generator.
  [[nodiscard]] bool IsKeyValid() const;

  // Signs the message (ECDSA, SHA-512) into `signature`: 132, or 0.
  [[nodiscard]] unsigned Sign(void* signature, unsigned capacity, const void* message,
                              unsigned length);

  // Checks an ECDSA (SHA-512) signature of the message with a raw public key.
  // The first 132 bytes of `signature` are read; a shorter one is refused.
  [[nodiscard]] static bool Verify(const void* message, unsigned length, const void* signature,
                                   unsigned signatureLength, const void* publicKey,
                                   unsigned publicLength);

  // ECDH with the peer's compressed public key (its first 67 bytes are read;
  // a shorter key is refused), the shared value derived to `outputLength`
  // bytes with the optional salt. The output length, or 0.
  [[nodiscard]] unsigned Agree(void* output, unsigned outputLength, const void* peerPublicKey,
                               unsigned peerLength, const void* salt, unsigned saltLength) const;

 private:
  eECCKeysGeneratorContext* Ctx() const;
};

// The EC key-pair generator: holds no key until Generate.
class eECCKeysGenerator : public eAsyncKeysGenerator {
 public:
  eECCKeysGenerator();
  ~eECCKeysGenerator() override;

  [[nodiscard]] bool Generate() override;
  unsigned GetPrivateKeySize() const override;
  [[nodiscard]] unsigned GetPrivateKey(void* buffer, unsigned capacity) const override;
  using eAsyncKeysGenerator::GetPrivateKey;
  [[nodiscard]] bool GetPrivateKeyPEM(std::string& out, const std::string& password) const override;
  unsigned GetPublicKeySize() const override;
  [[nodiscard]] unsigned GetPublicKey(void* buffer, unsigned capacity) const override;
  using eAsyncKeysGenerator::GetPublicKey;
  [[nodiscard]] bool GetPublicKeyPEM(std::string& out) const override;

 private:
  eECCKeysGeneratorContext* Ctx() const;
};

// ECDH from raw keys: a 66-byte private key and the peer's 67-byte compressed
// public key (only its first 67 bytes are read; a shorter key is refused).
// The shared value goes through DeriveKey mode 952 with the optional salt.
// The output length, or 0.
[[nodiscard]] unsigned ECDHAgree(void* output, unsigned outputLength, const void* privateKey,
                                 unsigned privateLength, const void* peerPublicKey,
                                 unsigned peerLength, const void* salt, unsigned saltLength);

// `length` bytes agreed from raw keys without salt; empty when a key is
// empty or the agreement fails.
std::string ECDHSharedSecret(unsigned length, const std::string& privateKey,
                             const std::string& peerPublicKey);

}  // namespace xCrypt
