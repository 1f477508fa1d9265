// EC key pairs on secp521r1: generation, raw forms, ECDSA and ECDH.
#include "cryptopp_ec.h"

#include <cryptopp/asn.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/oids.h>
#include <cryptopp/sha.h>

#include <cstring>

#include "cryptopp_ec_context.h"
#include "cryptopp_kdf.h"

namespace xCrypt {

using CryptoPP::byte;

// One copy per thread: Crypto++'s curve and field objects keep scratch values
// in mutable members, so even their const operations must not be shared
// between threads.
const eECGroup& Secp521r1() {
  thread_local const eECGroup group = [] {
    eECGroup g(CryptoPP::ASN1::secp521r1());
    g.SetPointCompression(false);
    g.SetEncodeAsOID(true);
    return g;
  }();
  return group;
}

eECGroup Secp521r1Compressed() {
  eECGroup group(Secp521r1());
  group.SetPointCompression(true);
  return group;
}

bool DecodeECPoint(const void* bytes, size_t length, eECPoint& point) {
  point = eECPoint();
  if (bytes == nullptr || length == 0) return false;
  if (!Secp521r1().GetCurve().DecodePoint(point, static_cast<const byte*>(bytes), length)) {
    point = eECPoint();
    return false;
  }
  return true;
}

// Crypto++ creates the algorithm objects behind ECDSA and ECDH as lazy
// singletons on first use. Their creation is guarded correctly, but with
// stand-alone fences that ThreadSanitizer cannot follow; creating them once
// during static initialisation, before any thread runs, keeps threaded runs
// free of false reports.
namespace {

const bool s_singletonsReady = [] {
  try {
    const eECGroup group = Secp521r1Compressed();
    eECPrivateKey priv;
    priv.Initialize(group, CryptoPP::Integer::One());
    eECPublicKey pub;
    pub.Initialize(group, group.GetSubgroupGenerator());
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA512>::Signer signer(priv);
    signer.SignatureLength();
    signer.MaxRecoverableLength();
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA512>::Verifier verifier(pub);
    verifier.SignatureLength();
    verifier.MaxRecoverableLength();
    // An agreement with exponent 1 and the generator, unvalidated: cheap.
    CryptoPP::ECDH<CryptoPP::ECP>::Domain domain(group);
    CryptoPP::SecByteBlock one(domain.PrivateKeyLength()), point(domain.PublicKeyLength()),
        shared(domain.AgreedValueLength());
    one[one.size() - 1] = 1;
    group.EncodeElement(true, group.GetSubgroupGenerator(), point.data());
    domain.Agree(shared.data(), one.data(), point.data(), false);
  } catch (...) {
  }
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// Context.

eECCKeysGeneratorContext::eECCKeysGeneratorContext() : m_random(false, 32) {}

eECCKeysGeneratorContext::~eECCKeysGeneratorContext() = default;

bool eECCKeysGeneratorContext::IsValid() const {
  if (!m_hasPrivate || !m_hasPublic) return false;
  try {
    return m_private.Validate(m_random, 0) && m_public.Validate(m_random, 0);
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return false;
}

bool eECCKeysGeneratorContext::IsKeyValid() const {
  if (!m_hasPrivate || !m_hasPublic) return false;
  try {
    return m_private.Validate(m_random, 3) && m_public.Validate(m_random, 3);
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return false;
}

void eECCKeysGeneratorContext::Clear() {
  m_hasPrivate = false;
  m_hasPublic = false;
  m_private = eECPrivateKey();
  m_public = eECPublicKey();
}

bool eECCKeysGeneratorContext::Generate() {
  Clear();
  try {
    m_private.Initialize(m_random, Secp521r1());
    m_private.MakePublicKey(m_public);
    m_hasPrivate = true;
    m_hasPublic = true;
    return true;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  Clear();
  return false;
}

void eECCKeysGeneratorContext::SetRaw(const void* privateKey, unsigned privateLength,
                                      const void* publicKey, unsigned publicLength) {
  Clear();
  try {
    m_private.Initialize(Secp521r1(),
                         CryptoPP::Integer(static_cast<const byte*>(privateKey), privateLength));
    m_hasPrivate = true;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  try {
    eECPoint point;
    DecodeECPoint(publicKey, publicLength, point);  // failure leaves infinity: invalid
    m_public.Initialize(Secp521r1Compressed(), point);
    m_hasPublic = true;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
}

unsigned eECCKeysGeneratorContext::GetPrivateKey(void* buffer, unsigned capacity) const {
  if (!IsValid() || buffer == nullptr || capacity < kECPrivateKeySize) return 0;
  try {
    m_private.GetPrivateExponent().Encode(static_cast<byte*>(buffer), kECPrivateKeySize);
    return kECPrivateKeySize;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return 0;
}

unsigned eECCKeysGeneratorContext::GetPublicKey(void* buffer, unsigned capacity) const {
  if (!IsValid() || buffer == nullptr || capacity < kECPublicKeySize) return 0;
  try {
    Secp521r1().GetCurve().EncodePoint(static_cast<byte*>(buffer),
                                       m_public.GetPublicElement(), true);
    return kECPublicKeySize;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return 0;
}

unsigned eECCKeysGeneratorContext::Sign(void* signature, unsigned capacity,
                                        const void* message, unsigned length) {
  if (!IsValid() || signature == nullptr || message == nullptr || length == 0 ||
      capacity < kECSignatureSize) {
    return 0;
  }
  try {
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA512>::Signer signer(m_private);
    if (signer.SignatureLength() != kECSignatureSize) return 0;
    size_t n = signer.SignMessage(m_random, static_cast<const byte*>(message), length,
                                  static_cast<byte*>(signature));
    return n == kECSignatureSize ? kECSignatureSize : 0;
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// eECC.

eECC::eECC() : eGeneric(new eECCKeysGeneratorContext()) { Ctx()->Generate(); }

eECC::eECC(const std::string& privatePEM, const std::string& publicPEM,
           const std::string& password)
    : eGeneric(new eECCKeysGeneratorContext()) {
  if (privatePEM.empty() || publicPEM.empty()) return;
  if (Ctx()->LoadPrivatePEM(privatePEM, password, false)) Ctx()->LoadPublicPEM(publicPEM);
  if (!Ctx()->m_hasPrivate || !Ctx()->m_hasPublic) Ctx()->Clear();
}

eECC::eECC(const std::string& privatePEM, const std::string& password)
    : eGeneric(new eECCKeysGeneratorContext()) {
  if (privatePEM.empty()) return;
  Ctx()->LoadPrivatePEM(privatePEM, password, true);
}

eECC::eECC(const void* privateKey, unsigned privateLength, const void* publicKey,
           unsigned publicLength)
    : eGeneric(new eECCKeysGeneratorContext()) {
  if (privateKey == nullptr || privateLength == 0 || publicKey == nullptr || publicLength == 0) {
    return;
  }
  Ctx()->SetRaw(privateKey, privateLength, publicKey, publicLength);
}

eECC::~eECC() = default;

eECCKeysGeneratorContext* eECC::Ctx() const { return ContextAs<eECCKeysGeneratorContext>(); }

unsigned eECC::GetPrivateKeySize() const { return IsValid() ? kECPrivateKeySize : 0; }

unsigned eECC::GetPrivateKey(void* buffer, unsigned capacity) const {
  return Ctx()->GetPrivateKey(buffer, capacity);
}

bool eECC::GetPrivateKey(std::string& out) const {
  SecureWipe(out);
  out.resize(GetPrivateKeySize());
  if (out.empty()) return true;
  if (GetPrivateKey(&out[0], static_cast<unsigned>(out.size())) != out.size()) {
    SecureWipe(out);
    return false;
  }
  return true;
}

bool eECC::GetPrivateKeyPEM(std::string& out, const std::string& password) const {
  return Ctx()->GetPrivateKeyPEM(out, password);
}

unsigned eECC::GetPublicKeySize() const { return IsValid() ? kECPublicKeySize : 0; }

unsigned eECC::GetPublicKey(void* buffer, unsigned capacity) const {
  return Ctx()->GetPublicKey(buffer, capacity);
}

bool eECC::GetPublicKey(std::string& out) const {
  out.resize(GetPublicKeySize());
  if (out.empty()) return true;
  if (GetPublicKey(&out[0], static_cast<unsigned>(out.size())) != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

bool eECC::GetPublicKeyPEM(std::string& out) const { return Ctx()->GetPublicKeyPEM(out); }

bool eECC::IsKeyValid() const { return Ctx()->IsKeyValid(); }

unsigned eECC::Sign(void* signature, unsigned capacity, const void* message, unsigned length) {
  return Ctx()->Sign(signature, capacity, message, length);
}

bool eECC::Verify(const void* message, unsigned length, const void* signature,
                  unsigned signatureLength, const void* publicKey, unsigned publicLength) {
  if (message == nullptr || length == 0 || signature == nullptr || signatureLength == 0 ||
      publicKey == nullptr || publicLength == 0) {
    return false;
  }
  if (signatureLength < kECSignatureSize) return false;
  try {
    eECPoint point;
    if (!DecodeECPoint(publicKey, publicLength, point)) return false;
    const eECGroup group = Secp521r1Compressed();
    if (!group.ValidateElement(0, point, nullptr)) return false;
    eECPublicKey key;
    key.Initialize(group, point);
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA512>::Verifier verifier(key);
    return verifier.VerifyMessage(static_cast<const byte*>(message), length,
                                  static_cast<const byte*>(signature), kECSignatureSize);
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
  return false;
}

unsigned eECC::Agree(void* output, unsigned outputLength, const void* peerPublicKey,
                     unsigned peerLength, const void* salt, unsigned saltLength) const {
  if (!IsValid() || output == nullptr || peerPublicKey == nullptr || peerLength == 0) return 0;
  CryptoPP::SecByteBlock own(kECPrivateKeySize);
  if (GetPrivateKey(own.data(), static_cast<unsigned>(own.size())) != kECPrivateKeySize) {
    return 0;
  }
  return ECDHAgree(output, outputLength, own.data(), kECPrivateKeySize, peerPublicKey,
                   peerLength, salt, saltLength);
}

// ---------------------------------------------------------------------------
// eECCKeysGenerator.

eECCKeysGenerator::eECCKeysGenerator() : eAsyncKeysGenerator(kEC, new eECCKeysGeneratorContext()) {}

eECCKeysGenerator::~eECCKeysGenerator() = default;

eECCKeysGeneratorContext* eECCKeysGenerator::Ctx() const {
  return ContextAs<eECCKeysGeneratorContext>();
}

bool eECCKeysGenerator::Generate() { return Ctx()->Generate(); }

unsigned eECCKeysGenerator::GetPrivateKeySize() const { return IsValid() ? kECPrivateKeySize : 0; }

unsigned eECCKeysGenerator::GetPrivateKey(void* buffer, unsigned capacity) const {
  return Ctx()->GetPrivateKey(buffer, capacity);
}

bool eECCKeysGenerator::GetPrivateKeyPEM(std::string& out, const std::string& password) const {
  return Ctx()->GetPrivateKeyPEM(out, password);
}

unsigned eECCKeysGenerator::GetPublicKeySize() const { return IsValid() ? kECPublicKeySize : 0; }

unsigned eECCKeysGenerator::GetPublicKey(void* buffer, unsigned capacity) const {
  return Ctx()->GetPublicKey(buffer, capacity);
}

bool eECCKeysGenerator::GetPublicKeyPEM(std::string& out) const {
  return Ctx()->GetPublicKeyPEM(out);
}

// ---------------------------------------------------------------------------
// Agreement from raw keys.

unsigned ECDHAgree(void* output, unsigned outputLength, const void* privateKey,
                   unsigned privateLength, const void* peerPublicKey, unsigned peerLength,
                   const void* salt, unsigned saltLength) {
  if (output == nullptr || privateKey == nullptr || peerPublicKey == nullptr ||
      outputLength == 0 || privateLength == 0 || peerLength == 0) {
    return 0;
  }
  if (privateLength != kECPrivateKeySize || peerLength < kECPublicKeySize) return 0;
  CryptoPP::SecByteBlock shared(kECSharedValueSize);
  try {
    CryptoPP::ECDH<CryptoPP::ECP>::Domain domain(Secp521r1Compressed());
    if (domain.PrivateKeyLength() != kECPrivateKeySize ||
        domain.PublicKeyLength() != kECPublicKeySize ||
        domain.AgreedValueLength() != kECSharedValueSize) {
      return 0;
    }
    if (!domain.Agree(shared.data(), static_cast<const byte*>(privateKey),
                      static_cast<const byte*>(peerPublicKey), true)) {
      return 0;
    }
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
    return 0;
  }
  if (!DeriveKey(output, outputLength, shared.data(), static_cast<unsigned>(shared.size()), salt,
                 saltLength, kDeriveFast)) {
    return 0;
  }
  return outputLength;
}

std::string ECDHSharedSecret(unsigned length, const std::string& privateKey,
                             const std::string& peerPublicKey) {
  if (privateKey.empty() || peerPublicKey.empty() || length == 0 ||
      privateKey.size() > 0xFFFFFFFFu || peerPublicKey.size() > 0xFFFFFFFFu) {
    return std::string();
  }
  std::string out(length, '\0');
  unsigned n = ECDHAgree(&out[0], length, privateKey.data(),
                         static_cast<unsigned>(privateKey.size()), peerPublicKey.data(),
                         static_cast<unsigned>(peerPublicKey.size()), nullptr, 0);
  if (n != length) SecureWipe(out);
  return out;
}

}  // namespace xCrypt
