// DER and PEM forms of EC keys: RFC 5915 ECPrivateKey, PKCS #8
// PrivateKeyInfo and X.509 SubjectPublicKeyInfo, for secp521r1 only.
//
// The structures are written and parsed here with Crypto++'s DER/BER coders
// (not through Crypto++'s key classes) so that the output matches what
// OpenSSL writes and reads: the private key carries the curve's identifier in
// [0] and the public point in [1].
#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/queue.h>

#include "cryptopp_ec.h"
#include "cryptopp_ec_context.h"
#include "pem.h"
#include "zvk_base/error.h"

namespace xCrypt {

namespace {

using CryptoPP::byte;

const char kPrivateLabel[] = "EC PRIVATE KEY";
const char kPkcs8Label[] = "PRIVATE KEY";
const char kPublicLabel[] = "PUBLIC KEY";
const char kECPublicLabel[] = "EC PUBLIC KEY";

constexpr byte kTagParameters = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 0;
constexpr byte kTagPublicKey = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 1;

CryptoPP::SecByteBlock TakeAll(CryptoPP::ByteQueue& queue) {
  CryptoPP::SecByteBlock out(static_cast<size_t>(queue.MaxRetrievable()));
  queue.Get(out.data(), out.size());
  return out;
}

CryptoPP::SecByteBlock EncodePoint(const eECPoint& point, bool compressed) {
  const CryptoPP::ECP& curve = Secp521r1().GetCurve();
  CryptoPP::SecByteBlock bytes(curve.EncodedPointSize(compressed));
  curve.EncodePoint(bytes.data(), point, compressed);
  return bytes;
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

// The point of a loaded key in the form it should be written in.
bool IsCompressed(const eECPublicKey& key) {
  return key.GetGroupParameters().GetPointCompression();
}

}  // namespace

CryptoPP::SecByteBlock EncodeECPrivateKeyDER(const CryptoPP::Integer& exponent,
                                             const eECPoint& point, bool compressed) {
  CryptoPP::ByteQueue queue;
  CryptoPP::DERSequenceEncoder seq(queue);
  CryptoPP::DEREncodeUnsigned<CryptoPP::word32>(seq, 1);
  exponent.DEREncodeAsOctetString(seq, kECPrivateKeySize);
  {
    CryptoPP::DERGeneralEncoder parameters(seq, kTagParameters);
    CryptoPP::ASN1::secp521r1().DEREncode(parameters);
    parameters.MessageEnd();
  }
  {
    CryptoPP::DERGeneralEncoder publicKey(seq, kTagPublicKey);
    CryptoPP::SecByteBlock bytes = EncodePoint(point, compressed);
    CryptoPP::DEREncodeBitString(publicKey, bytes.data(), bytes.size());
    publicKey.MessageEnd();
  }
  seq.MessageEnd();
  return TakeAll(queue);
}

CryptoPP::SecByteBlock EncodeECPublicKeyDER(const eECPoint& point, bool compressed) {
  CryptoPP::ByteQueue queue;
  CryptoPP::DERSequenceEncoder spki(queue);
  {
    CryptoPP::DERSequenceEncoder algorithm(spki);
    CryptoPP::ASN1::id_ecPublicKey().DEREncode(algorithm);
    CryptoPP::ASN1::secp521r1().DEREncode(algorithm);
    algorithm.MessageEnd();
  }
  CryptoPP::SecByteBlock bytes = EncodePoint(point, compressed);
  CryptoPP::DEREncodeBitString(spki, bytes.data(), bytes.size());
  spki.MessageEnd();
  return TakeAll(queue);
}

bool DecodeECPrivateKeyDER(const byte* der, size_t length, bool pkcs8,
                           CryptoPP::Integer& exponent) {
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
    return DecodeECPrivateKeyDER(inner.data(), inner.size(), false, exponent);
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
  exponent.Decode(octets.data(), octets.size());
  return true;
}

bool DecodeECPublicKeyDER(const byte* der, size_t length, eECPoint& point, bool& compressed) {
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
  return DecodeECPoint(bits.data(), bits.size(), point);
}

bool eECCKeysGeneratorContext::LoadPrivatePEM(const std::string& text,
                                              const std::string& password, bool computePublic) {
  Clear();
  ePemBlock block;
  if (!PemRead(text, password, {kPrivateLabel, kPkcs8Label}, block)) {
    xConsole::Warning(__FILE__, __LINE__, "EC private key: no readable PEM block");
    return false;
  }
  try {
    CryptoPP::Integer exponent;
    if (!DecodeECPrivateKeyDER(block.der.data(), block.der.size(), block.label == kPkcs8Label,
                               exponent)) {
      xConsole::Warning(__FILE__, __LINE__, "EC private key: not a secp521r1 key");
      return false;
    }
    m_private.Initialize(Secp521r1(), exponent);
    m_hasPrivate = true;
    if (computePublic) {
      m_private.MakePublicKey(m_public);
      m_hasPublic = true;
    }
    return true;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  Clear();
  return false;
}

bool eECCKeysGeneratorContext::LoadPublicPEM(const std::string& text) {
  m_hasPublic = false;
  ePemBlock block;
  if (!PemRead(text, std::string(), {kPublicLabel, kECPublicLabel}, block)) {
    xConsole::Warning(__FILE__, __LINE__, "EC public key: no readable PEM block");
    return false;
  }
  try {
    eECPoint point;
    bool compressed = false;
    if (!DecodeECPublicKeyDER(block.der.data(), block.der.size(), point, compressed)) {
      xConsole::Warning(__FILE__, __LINE__, "EC public key: not a secp521r1 key");
      return false;
    }
    m_public.Initialize(compressed ? Secp521r1Compressed() : Secp521r1(), point);
    m_hasPublic = true;
    return true;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return false;
}

bool eECCKeysGeneratorContext::GetPrivateKeyPEM(std::string& out,
                                                const std::string& password) const {
  if (!IsValid()) return false;
  try {
    CryptoPP::SecByteBlock der = EncodeECPrivateKeyDER(
        m_private.GetPrivateExponent(), m_public.GetPublicElement(), IsCompressed(m_public));
    std::string text;
    if (!PemWrite(kPrivateLabel, der.data(), der.size(), password, text)) return false;
    SecureWipe(out);
    out.swap(text);
    return true;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return false;
}

bool eECCKeysGeneratorContext::GetPublicKeyPEM(std::string& out) const {
  if (!IsValid()) return false;
  try {
    CryptoPP::SecByteBlock der =
        EncodeECPublicKeyDER(m_public.GetPublicElement(), IsCompressed(m_public));
    out = PemArmor(kPublicLabel, der.data(), der.size());
    return !out.empty();
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return false;
}

}  // namespace xCrypt
