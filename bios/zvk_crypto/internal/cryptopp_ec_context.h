// Internal to the EC unit: the key-pair context shared by eECC and
// eECCKeysGenerator, and the DER forms of EC keys.
//
// The context keeps the keys in their raw forms (the 66-byte scalar and the
// uncompressed point) and the OpenSSL key built from them; the arithmetic is
// in ec_p521.h. Every key stored here has been checked: the scalar lies in
// 1 .. n-1, the point is on the curve, and a pair's point is its scalar's.
#pragma once

#include <cryptopp/secblock.h>

#include <array>
#include <cstdint>
#include <string>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/internal/ec_p521.h"

namespace xCrypt {

// One key pair (or a public key alone, while loading).
class eECCKeysGeneratorContext : public eCryptoContext {
 public:
  eECCKeysGeneratorContext();
  ~eECCKeysGeneratorContext() override;

  // Both keys present (and therefore checked).
  bool IsValid() const override;

  [[nodiscard]] bool Generate();
  void Clear();
  // Raw keys; public bytes may be compressed or uncompressed. False (and
  // nothing held) unless both decode and the point belongs to the scalar.
  [[nodiscard]] bool SetRaw(const void* privateKey, unsigned privateLength,
                            const void* publicKey, unsigned publicLength);
  // PEM forms (cryptopp_ec_pem.cpp). LoadPrivatePEM computes the public key
  // when `computePublic` is set.
  [[nodiscard]] bool LoadPrivatePEM(const std::string& text, const std::string& password,
                                    bool computePublic);
  [[nodiscard]] bool LoadPublicPEM(const std::string& text);
  [[nodiscard]] bool GetPrivateKeyPEM(std::string& out, const std::string& password) const;
  [[nodiscard]] bool GetPublicKeyPEM(std::string& out) const;
  // After loading both keys separately: true when the public key is the
  // private key's; otherwise both are dropped (with a warning).
  [[nodiscard]] bool CheckPair();

  [[nodiscard]] unsigned GetPrivateKey(void* buffer, unsigned capacity) const;
  [[nodiscard]] unsigned GetPublicKey(void* buffer, unsigned capacity) const;
  [[nodiscard]] unsigned Sign(void* signature, unsigned capacity, const void* message,
                              unsigned length);
  // The 66-byte ECDH value with the peer's point (decoded, uncompressed).
  [[nodiscard]] bool Agree(const uint8_t peerPoint[kP521PointSize],
                           uint8_t shared[kP521ScalarSize]) const;

  bool has_private_ = false;
  bool has_public_ = false;
  // The form the public key is written in (PEM): as it was read, compressed
  // for raw keys, uncompressed for generated ones.
  bool compressed_ = false;
  CryptoPP::FixedSizeSecBlock<uint8_t, kP521ScalarSize> scalar_;
  std::array<uint8_t, kP521PointSize> point_{};

 private:
  // The OpenSSL form of the pair (throws eOpensslError when there is none).
  EVP_PKEY* Key() const;

  // Made as soon as a pair is complete, so that the const operations only
  // read it.
  EvpPkeyPtr key_;
};

// DER of the RFC 5915 ECPrivateKey with the curve's identifier and the
// public point (compressed when `compressed`).
CryptoPP::SecByteBlock EncodeECPrivateKeyDER(const uint8_t scalar[kP521ScalarSize],
                                             const uint8_t point[kP521PointSize],
                                             bool compressed);
// DER of the subject-public-key-info of a secp521r1 point.
CryptoPP::SecByteBlock EncodeECPublicKeyDER(const uint8_t point[kP521PointSize],
                                            bool compressed);
// Parses an RFC 5915 ECPrivateKey (the curve, when named, must be
// secp521r1) or a PKCS #8 PrivateKeyInfo holding one, into the 66-byte
// scalar. Throws Crypto++ exceptions on malformed input; false for another
// curve or algorithm or a scalar out of range.
[[nodiscard]] bool DecodeECPrivateKeyDER(const CryptoPP::byte* der, size_t length, bool pkcs8,
                                         uint8_t scalar[kP521ScalarSize]);
// Parses a subject-public-key-info of a secp521r1 key into the uncompressed
// point. Throws on malformed input; false for another curve or algorithm or
// a point that does not decode. `compressed` tells the form of the point.
[[nodiscard]] bool DecodeECPublicKeyDER(const CryptoPP::byte* der, size_t length,
                                        uint8_t point[kP521PointSize], bool& compressed);

}  // namespace xCrypt
