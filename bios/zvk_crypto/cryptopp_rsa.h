// RSA encryption with OAEP, and RSA key-pair generation.
//
// The scheme is RSAES-OAEP of PKCS #1 v2 with SHA-1, MGF1 over SHA-1 and an
// empty label (Crypto++'s RSAES<OAEP<SHA1>>, what `openssl pkeyutl -pkeyopt
// rsa_padding_mode:oaep` speaks). For a modulus of k bytes one ciphertext
// block is k bytes and carries at most k - 42 plaintext bytes; longer inputs
// are cut into blocks of k - 42 bytes, each encrypted on its own with a fresh
// random seed, and the ciphertext blocks are concatenated.
//
// Key forms:
//   raw private key   DER of PKCS #1 RSAPrivateKey
//   raw public key    DER of PKCS #1 RSAPublicKey (modulus, exponent)
//   private key PEM   "RSA PRIVATE KEY" (PKCS #1), in the clear or encrypted
//                     in OpenSSL's traditional form with AES-256-CBC
//   public key PEM    "PUBLIC KEY" (X.509 SubjectPublicKeyInfo)
// Reading also takes "PRIVATE KEY" (PKCS #8), "ENCRYPTED PRIVATE KEY"
// (PKCS #8 with PBES2) and "RSA PUBLIC KEY" (PKCS #1), so keys written by
// `openssl genrsa`, `openssl genpkey` and `openssl pkey` load as they are.
//
//   xCrypt::eRSAEncoder encoder(serverPublicKeyPem);
//   if (!encoder.IsValid()) ...;               // missing or bad key
//   std::string sealed = encoder.ProcessString(secret);
//   xCrypt::eRSADecoder decoder(privateKeyPem, "");
//   std::string opened = decoder.ProcessString(sealed);
#pragma once

#include <cstdint>
#include <string>

#include "zvk_crypto/crypt.h"

namespace xCrypt {

class eRSACoderContext;

// Common base of the encoder and the decoder: every operation goes to the
// context. A coder whose key failed to load is invalid.
class eRSACoder : public eCoder {
 public:
  ~eRSACoder() override;

  // The key passes Crypto++'s full validation (level 3).
  bool IsKeyValid() const override;
  // Length of the raw key (PKCS #1 DER); 0 when not valid.
  unsigned GetKeySize() const override;
  // Copies the raw key; 0 when not valid, `buffer` is null or `capacity` is
  // below GetKeySize().
  [[nodiscard]] unsigned GetKey(void* buffer, unsigned capacity) const override;
  // The key's PEM text: the public key as "PUBLIC KEY", the private key as
  // "RSA PRIVATE KEY" in the clear. Empty on failure.
  std::string GetKey() const override;
  // Encoder: k * ceil(n / (k - 42)); decoder: (k - 42) * ceil(n / k), the
  // most decryption can give. 0 when not valid, n is 0 or the size does not
  // fit in 32 bits.
  unsigned GetOutputSize(unsigned length) const override;
  // Encrypts or decrypts block by block. 0 when not valid, a pointer is null,
  // `length` is 0 or `capacity` is below GetOutputSize(length). The decoder
  // also returns 0 when `length` is not a whole number of k-byte blocks or a
  // block is not a valid OAEP encoding under this key; it returns the number
  // of plaintext bytes otherwise.
  [[nodiscard]] unsigned Process(void* destination, unsigned capacity, const void* source,
                                 unsigned length) override;
  using eCoder::Process;

  // The modulus length k in bytes; 0 when not valid.
  unsigned GetModulusSize() const;

 protected:
  explicit eRSACoder(eRSACoderContext* context);

 private:
  eRSACoderContext* RSAContext() const;
};

// Encrypts with a public key.
class eRSAEncoder : public eRSACoder {
 public:
  // From PEM text ("PUBLIC KEY" or "RSA PUBLIC KEY"). A private key's PEM
  // text is refused.
  explicit eRSAEncoder(const std::string& publicKeyPem);
  // From the raw public key (PKCS #1 RSAPublicKey DER).
  eRSAEncoder(const void* rawKey, unsigned length);
  ~eRSAEncoder() override;
};

// Decrypts with a private key.
class eRSADecoder : public eRSACoder {
 public:
  // From PEM text ("RSA PRIVATE KEY", plain or encrypted, "PRIVATE KEY" or
  // "ENCRYPTED PRIVATE KEY"). An encrypted key needs its password; with an
  // empty password it is refused.
  eRSADecoder(const std::string& privateKeyPem, const std::string& password);
  // From the raw private key (PKCS #1 RSAPrivateKey DER).
  eRSADecoder(const void* rawKey, unsigned length);
  ~eRSADecoder() override;
};

// Generates RSA key pairs with the public exponent 17.
class eRSAKeysGenerator : public eAsyncKeysGenerator {
 public:
  // `bits` is kept as given; 0 makes a generator that is never valid.
  explicit eRSAKeysGenerator(int32_t bits);
  ~eRSAKeysGenerator() override;

  int32_t GetKeyBits() const;

  // A key is held and both halves pass Crypto++'s full validation (level 3).
  // The validation runs once per generated pair and is then remembered.
  bool IsValid() const override;
  // Replaces the held pair by a new one; false (after a report) on failure,
  // which leaves no pair.
  [[nodiscard]] bool Generate() override;

  unsigned GetPrivateKeySize() const override;
  [[nodiscard]] unsigned GetPrivateKey(void* buffer, unsigned capacity) const override;
  using eAsyncKeysGenerator::GetPrivateKey;
  // "RSA PRIVATE KEY" PEM, encrypted with AES-256-CBC when `password` is set.
  [[nodiscard]] bool GetPrivateKeyPEM(std::string& out, const std::string& password) const override;

  unsigned GetPublicKeySize() const override;
  [[nodiscard]] unsigned GetPublicKey(void* buffer, unsigned capacity) const override;
  using eAsyncKeysGenerator::GetPublicKey;
  // "PUBLIC KEY" PEM.
  [[nodiscard]] bool GetPublicKeyPEM(std::string& out) const override;
};

}  // namespace xCrypt
