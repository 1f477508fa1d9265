// Internal to the EC unit: the key-pair context shared by eECC and
// eECCKeysGenerator, and the DER forms of EC keys.
#pragma once

#include <cryptopp/eccrypto.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

#include <string>

#include "crypt.h"

namespace xCrypt {

using eECGroup = CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP>;
using eECPrivateKey = CryptoPP::DL_PrivateKey_EC<CryptoPP::ECP>;
using eECPublicKey = CryptoPP::DL_PublicKey_EC<CryptoPP::ECP>;
using eECPoint = CryptoPP::ECP::Point;

// The group parameters of secp521r1, named by object identifier, with
// uncompressed point encoding. Built once per thread (the library's curve
// objects are not safe to share between threads); copy it to change it.
const eECGroup& Secp521r1();
// A copy of Secp521r1() with point compression switched on.
eECGroup Secp521r1Compressed();

// Decodes a SEC 1 point (compressed, uncompressed) of secp521r1; false, with
// `point` at infinity, when the bytes do not decode.
bool DecodeECPoint(const void* bytes, size_t length, eECPoint& point);

// One key pair with its random pool.
class eECCKeysGeneratorContext : public eCryptoContext {
 public:
  eECCKeysGeneratorContext();
  ~eECCKeysGeneratorContext() override;

  // Both keys present and passing validation at level 0.
  bool IsValid() const override;
  // Both keys passing validation at level 3.
  bool IsKeyValid() const;

  bool Generate();
  void Clear();
  // Raw keys; public bytes may be compressed or uncompressed.
  void SetRaw(const void* privateKey, unsigned privateLength, const void* publicKey,
              unsigned publicLength);
  // PEM forms (cryptopp_ec_pem.cpp). LoadPrivatePEM computes the public key
  // when `computePublic` is set.
  bool LoadPrivatePEM(const std::string& text, const std::string& password,
                      bool computePublic);
  bool LoadPublicPEM(const std::string& text);
  bool GetPrivateKeyPEM(std::string& out, const std::string& password) const;
  bool GetPublicKeyPEM(std::string& out) const;

  unsigned GetPrivateKey(void* buffer, unsigned capacity) const;
  unsigned GetPublicKey(void* buffer, unsigned capacity) const;
  unsigned Sign(void* signature, unsigned capacity, const void* message, unsigned length);

  bool m_hasPrivate = false;
  bool m_hasPublic = false;
  eECPrivateKey m_private;
  eECPublicKey m_public;
  mutable CryptoPP::AutoSeededRandomPool m_random;
};

// DER of the RFC 5915 ECPrivateKey with the curve's identifier and the
// public point (compressed when `compressed`).
CryptoPP::SecByteBlock EncodeECPrivateKeyDER(const CryptoPP::Integer& exponent,
                                             const eECPoint& point, bool compressed);
// DER of the subject-public-key-info of a secp521r1 point.
CryptoPP::SecByteBlock EncodeECPublicKeyDER(const eECPoint& point, bool compressed);
// Parses an RFC 5915 ECPrivateKey (the curve, when named, must be
// secp521r1) or a PKCS #8 PrivateKeyInfo holding one. Throws Crypto++
// exceptions on malformed input; false for another curve or algorithm.
bool DecodeECPrivateKeyDER(const CryptoPP::byte* der, size_t length, bool pkcs8,
                           CryptoPP::Integer& exponent);
// Parses a subject-public-key-info of a secp521r1 key. Throws on malformed
// input; false for another curve or algorithm or a point that does not
// decode. `compressed` tells the form of the point.
bool DecodeECPublicKeyDER(const CryptoPP::byte* der, size_t length, eECPoint& point,
                          bool& compressed);

}  // namespace xCrypt
