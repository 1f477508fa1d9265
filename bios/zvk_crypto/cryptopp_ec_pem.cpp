// DER and PEM forms of EC keys: RFC 5915 ECPrivateKey, PKCS #8
// PrivateKeyInfo (plain, or encrypted as RFC 5958 EncryptedPrivateKeyInfo
// through the same PKCS #8 code as RSA keys) and X.509 SubjectPublicKeyInfo,
// for secp521r1 only.
//
// The structures are written and parsed here with Crypto++'s DER/BER coders
// (not through Crypto++'s key classes) so that the output matches what
// OpenSSL writes and reads: the private key carries the curve's identifier in
// [0] and the public point in [1].
#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/queue.h>

#include <cstring>

#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/internal/cryptopp_ec_context.h"
#include "zvk_crypto/pem.h"
#include "zvk_crypto/pem_pkcs8.h"
#include "zvk_base/error.h"

namespace xCrypt {

namespace {

using CryptoPP::byte;

const char kPrivateLabel[] = "EC PRIVATE KEY";
const char kPkcs8Label[] = "PRIVATE KEY";
const char kPublicLabel[] = "PUBLIC KEY";
const char kECPublicLabel[] = "EC PUBLIC KEY";
const char kEncryptedPkcs8Label[] = "ENCRYPTED PRIVATE KEY";

constexpr byte kTagParameters = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 0;
constexpr byte kTagPublicKey = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 1;

CryptoPP::SecByteBlock TakeAll(CryptoPP::ByteQueue& queue) {
  CryptoPP::SecByteBlock out(static_cast<size_t>(queue.MaxRetrievable()));
  queue.Get(out.data(), out.size());
  return out;
}

// The point's bytes in the form asked for (into `buffer`); their length.
size_t PointBytes(const uint8_t point[kP521PointSize], bool compressed,
                  uint8_t buffer[kP521PointSize]) {
  if (!compressed) {
    std::memcpy(buffer, point, kP521PointSize);
    return kP521PointSize;
  }
  P521Compress(point, buffer);
  return kP521CompressedSize;
}

// Reads the optional [0] curve identifier of an ECPrivateKey; false when it
// names another curve.
bool CheckParameters(CryptoPP::BERSequenceDecoder& seq) {
  byte tag = 0;
  if (seq.EndReached() || seq.Peek(tag) == 0 || tag != kTagParameters) return true;
  CryptoPP::BERGeneralDecoder parameters(seq, kTagParameters);
  CryptoPP::OID curve;
  curve.BERDecode(parameters);
  parameters.MessageEnd();
  return curve == CryptoPP::ASN1::secp521r1();
}

}  // namespace

CryptoPP::SecByteBlock EncodeECPrivateKeyDER(const uint8_t scalar[kP521ScalarSize],
                                             const uint8_t point[kP521PointSize],
                                             bool compressed) {
  CryptoPP::ByteQueue queue;
  CryptoPP::DERSequenceEncoder seq(queue);
  CryptoPP::DEREncodeUnsigned<CryptoPP::word32>(seq, 1);
  CryptoPP::DEREncodeOctetString(seq, scalar, kP521ScalarSize);
  {
    CryptoPP::DERGeneralEncoder parameters(seq, kTagParameters);
    CryptoPP::ASN1::secp521r1().DEREncode(parameters);
    parameters.MessageEnd();
  }
  {
    CryptoPP::DERGeneralEncoder publicKey(seq, kTagPublicKey);
    uint8_t bytes[kP521PointSize];
    CryptoPP::DEREncodeBitString(publicKey, bytes, PointBytes(point, compressed, bytes));
    publicKey.MessageEnd();
  }
  seq.MessageEnd();
  return TakeAll(queue);
}

CryptoPP::SecByteBlock EncodeECPublicKeyDER(const uint8_t point[kP521PointSize],
                                            bool compressed) {
  CryptoPP::ByteQueue queue;
  CryptoPP::DERSequenceEncoder spki(queue);
  {
    CryptoPP::DERSequenceEncoder algorithm(spki);
    CryptoPP::ASN1::id_ecPublicKey().DEREncode(algorithm);
    CryptoPP::ASN1::secp521r1().DEREncode(algorithm);
    algorithm.MessageEnd();
  }
  uint8_t bytes[kP521PointSize];
  CryptoPP::DEREncodeBitString(spki, bytes, PointBytes(point, compressed, bytes));
  spki.MessageEnd();
  return TakeAll(queue);
}

bool DecodeECPrivateKeyDER(const byte* der, size_t length, bool pkcs8,
                           uint8_t scalar[kP521ScalarSize]) {
  CryptoPP::ArraySource source(der, length, true);
  if (pkcs8) {
    CryptoPP::SecByteBlock inner;
    {
      CryptoPP::BERSequenceDecoder info(source);
      CryptoPP::word32 version = 0;
      CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(info, version, CryptoPP::INTEGER, 0, 1);
      {
        CryptoPP::BERSequenceDecoder algorithm(info);
        CryptoPP::OID kind(algorithm);
        if (kind != CryptoPP::ASN1::id_ecPublicKey()) return false;
        CryptoPP::OID curve(algorithm);
        if (curve != CryptoPP::ASN1::secp521r1()) return false;
        algorithm.MessageEnd();
      }
      CryptoPP::BERDecodeOctetString(info, inner);
      info.SkipAll();  // attributes, public key of version 2
      info.MessageEnd();
    }
    if (source.MaxRetrievable() != 0) return false;
    return DecodeECPrivateKeyDER(inner.data(), inner.size(), false, scalar);
  }
  CryptoPP::BERSequenceDecoder seq(source);
  CryptoPP::word32 version = 0;
  CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(seq, version, CryptoPP::INTEGER, 1, 1);
  CryptoPP::SecByteBlock octets;
  CryptoPP::BERDecodeOctetString(seq, octets);
  if (octets.size() == 0 || octets.size() > kECPrivateKeySize) return false;
  if (!CheckParameters(seq)) return false;
  seq.SkipAll();  // the public key: recomputed or read from its own text
  seq.MessageEnd();
  if (source.MaxRetrievable() != 0) return false;
  return P521ReadScalar(octets.data(), octets.size(), scalar);
}

bool DecodeECPublicKeyDER(const byte* der, size_t length, uint8_t point[kP521PointSize],
                          bool& compressed) {
  CryptoPP::ArraySource source(der, length, true);
  CryptoPP::BERSequenceDecoder spki(source);
  {
    CryptoPP::BERSequenceDecoder algorithm(spki);
    CryptoPP::OID kind(algorithm);
    if (kind != CryptoPP::ASN1::id_ecPublicKey()) return false;
    CryptoPP::OID curve(algorithm);
    if (curve != CryptoPP::ASN1::secp521r1()) return false;
    algorithm.MessageEnd();
  }
  CryptoPP::SecByteBlock bits;
  unsigned unused = 0;
  CryptoPP::BERDecodeBitString(spki, bits, unused);
  spki.MessageEnd();
  if (unused != 0 || source.MaxRetrievable() != 0 || bits.size() == 0) return false;
  compressed = bits[0] == 0x02 || bits[0] == 0x03;
  return P521DecodePoint(bits.data(), bits.size(), point);
}

bool eECCKeysGeneratorContext::LoadPrivatePEM(const std::string& text,
                                              const std::string& password, bool computePublic) {
  Clear();
  ePemBlock block;
  if (!PemRead(text, password, {kPrivateLabel, kPkcs8Label, kEncryptedPkcs8Label}, block)) {
    xConsole::Warning(__FILE__, __LINE__, "EC private key: no readable PEM block");
    return false;
  }
  const bool encryptedPkcs8 = block.label == kEncryptedPkcs8Label;
  if (encryptedPkcs8 && password.empty()) {
    xConsole::Warning(__FILE__, __LINE__, "EC private key: encrypted; no password given");
    return false;
  }
  const bool ok = ZVK_CRYPTO_GUARD(false, [&] {
    CryptoPP::SecByteBlock info;
    // An encrypted PKCS #8 block decrypts to the DER of a plain one.
    if (encryptedPkcs8) Pkcs8Decrypt(block.der.data(), block.der.size(), password, info);
    const CryptoPP::SecByteBlock& der = encryptedPkcs8 ? info : block.der;
    if (!DecodeECPrivateKeyDER(der.data(), der.size(), block.label != kPrivateLabel,
                               scalar_.data())) {
      xConsole::Warning(__FILE__, __LINE__, "EC private key: not a secp521r1 key");
      return false;
    }
    if (computePublic) {
      P521PublicPoint(scalar_.data(), point_.data());
      key_ = P521Key(scalar_.data(), point_.data());
    }
    return true;
  });
  if (!ok) {
    Clear();
    return false;
  }
  has_private_ = true;
  has_public_ = computePublic;
  return true;
}

bool eECCKeysGeneratorContext::LoadPublicPEM(const std::string& text) {
  has_public_ = false;
  ePemBlock block;
  if (!PemRead(text, std::string(), {kPublicLabel, kECPublicLabel}, block)) {
    xConsole::Warning(__FILE__, __LINE__, "EC public key: no readable PEM block");
    return false;
  }
  bool compressed = false;
  const bool ok = ZVK_CRYPTO_GUARD(false, [&] {
    return DecodeECPublicKeyDER(block.der.data(), block.der.size(), point_.data(), compressed);
  });
  if (!ok) {
    xConsole::Warning(__FILE__, __LINE__, "EC public key: not a secp521r1 key");
    return false;
  }
  compressed_ = compressed;
  has_public_ = true;
  return true;
}

bool eECCKeysGeneratorContext::GetPrivateKeyPEM(std::string& out,
                                                const std::string& password) const {
  if (!IsValid()) return false;
  return ZVK_CRYPTO_GUARD(false, [&] {
    CryptoPP::SecByteBlock der = EncodeECPrivateKeyDER(scalar_.data(), point_.data(), compressed_);
    std::string text;
    if (!PemWrite(kPrivateLabel, der.data(), der.size(), password, text)) return false;
    SecureWipe(out);
    out.swap(text);
    return true;
  });
}

bool eECCKeysGeneratorContext::GetPublicKeyPEM(std::string& out) const {
  if (!IsValid()) return false;
  return ZVK_CRYPTO_GUARD(false, [&] {
    CryptoPP::SecByteBlock der = EncodeECPublicKeyDER(point_.data(), compressed_);
    out = PemArmor(kPublicLabel, der.data(), der.size());
    return !out.empty();
  });
}

}  // namespace xCrypt
