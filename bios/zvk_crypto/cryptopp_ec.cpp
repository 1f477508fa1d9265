// EC key pairs on secp521r1: generation, raw forms, ECDSA and ECDH. The
// arithmetic runs on OpenSSL (ec_p521.h); this file keeps the raw forms and
// the checks the public interface promises.
#include "zvk_crypto/cryptopp_ec.h"

#include <cstring>

#include "zvk_crypto/internal/cryptopp_ec_context.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "zvk_base/error.h"

namespace xCrypt {

// Buffers sized with the public constants are filled by functions that use the internal ones, for
// example in GetPrivateKey, so a difference would mean copying past the end of an array.
static_assert(kECPrivateKeySize == kP521ScalarSize && kECPublicKeySize == kP521CompressedSize &&
              kECSignatureSize == kP521SignatureSize && kECSharedValueSize == kP521ScalarSize);

// ---------------------------------------------------------------------------
// Context.

eECCKeysGeneratorContext::eECCKeysGeneratorContext() = default;

eECCKeysGeneratorContext::~eECCKeysGeneratorContext() = default;

// Both halves are required; a private key without its public key does not count as a pair.
bool eECCKeysGeneratorContext::IsValid() const { return has_private_ && has_public_; }

// Generate and SetRaw call this first and again on failure, so a failed call never leaves the
// earlier pair in place. The scalar is secret and is wiped; the point is public and is merely
// overwritten.
void eECCKeysGeneratorContext::Clear() {
  has_private_ = false;
  has_public_ = false;
  compressed_ = false;
  SecureWipe(scalar_.data(), scalar_.size());
  point_.fill(0);
  key_.reset();
}

// Returns a borrowed pointer: key_ keeps ownership, and the next Clear ends its life. Sign and
// Agree call this inside their guards, so the check here is covered by them.
EVP_PKEY* eECCKeysGeneratorContext::Key() const {
  OpensslCheck(key_ != nullptr, "EC key pair");
  return key_.get();
}

// Replaces the held pair. The old one is gone even when generation fails, so a false result means
// there is no pair at all.
bool eECCKeysGeneratorContext::Generate() {
  Clear();
  const bool ok = ZVK_CRYPTO_GUARD(false, [&] {
    P521Generate(scalar_.data(), point_.data(), key_);
    return true;
  });
  if (!ok) {
    // Drops anything the failed call had already written to scalar_ or point_.
    Clear();
    return false;
  }
  // The flags are set after the data is complete. No CheckPair is needed, as both halves and key_
  // come from the same call.
  has_private_ = true;
  has_public_ = true;
  return true;
}

// Takes a pair from its raw forms. The point is decoded only when the scalar was accepted, and
// key_ is not made here but in CheckPair, once the two halves are known to match.
bool eECCKeysGeneratorContext::SetRaw(const void* privateKey, unsigned privateLength,
                                      const void* publicKey, unsigned publicLength) {
  Clear();
  const bool ok = ZVK_CRYPTO_GUARD(false, [&] {
    return P521ReadScalar(privateKey, privateLength, scalar_.data()) &&
           P521DecodePoint(publicKey, publicLength, point_.data());
  });
  if (!ok) {
    Clear();
    return false;
  }
  // The flags must be set before CheckPair, which starts with IsValid and would return false at
  // once without them.
  has_private_ = true;
  has_public_ = true;
  compressed_ = true;
  return CheckPair();
}

// Computes the public point from the private scalar and compares it with the held one; on a match
// it also builds key_, which Sign and Agree need. On any failure the context is cleared, so
// callers need no cleanup of their own.
bool eECCKeysGeneratorContext::CheckPair() {
  if (!IsValid()) return false;
  // Kept apart from `checked` so that a real mismatch, which gets the warning, differs from a
  // calculation that failed, which does not.
  bool matches = false;
  const bool checked = ZVK_CRYPTO_GUARD(false, [&] {
    std::array<uint8_t, kP521PointSize> own{};
    P521PublicPoint(scalar_.data(), own.data());
    matches = own == point_;
    if (matches) key_ = P521Key(scalar_.data(), point_.data());
    return true;
  });
  // Both flags count: `matches` can already be true when making key_ fails, and the pair would
  // then be unusable.
  if (checked && matches) return true;
  if (checked) {
    xConsole::Warning(__FILE__, __LINE__,
                      "EC key pair refused: the public key does not belong to the private key");
  }
  Clear();
  return false;
}

// Writes the full fixed size or nothing and returns the number of bytes written. A larger buffer
// is fine; its remaining bytes are not touched.
unsigned eECCKeysGeneratorContext::GetPrivateKey(void* buffer, unsigned capacity) const {
  if (!IsValid() || buffer == nullptr || capacity < kECPrivateKeySize) return 0;
  std::memcpy(buffer, scalar_.data(), kECPrivateKeySize);
  return kECPrivateKeySize;
}

unsigned eECCKeysGeneratorContext::GetPublicKey(void* buffer, unsigned capacity) const {
  if (!IsValid() || buffer == nullptr || capacity < kECPublicKeySize) return 0;
  // point_ is held uncompressed, so the compressed form is made anew on each call.
  P521Compress(point_.data(), static_cast<uint8_t*>(buffer));
  return kECPublicKeySize;
}

unsigned eECCKeysGeneratorContext::Sign(void* signature, unsigned capacity,
                                        const void* message, unsigned length) {
  // An empty message is refused just like a null pointer, so 0 covers all these cases as well as a
  // failure while signing.
  if (!IsValid() || signature == nullptr || message == nullptr || length == 0 ||
      capacity < kECSignatureSize) {
    return 0;
  }
  return ZVK_CRYPTO_GUARD(0u, [&] {
    P521Sign(Key(), message, length, static_cast<uint8_t*>(signature));
    return kECSignatureSize;
  });
}

// Writes the raw shared value, which eECC::Agree then passes through the key derivation.
// `peerPoint` must already be decoded; PeerPoint does that for the caller.
bool eECCKeysGeneratorContext::Agree(const uint8_t peerPoint[kP521PointSize],
                                     uint8_t shared[kP521ScalarSize]) const {
  if (!IsValid()) return false;
  return ZVK_CRYPTO_GUARD(false, [&] {
    P521Derive(Key(), peerPoint, shared);
    return true;
  });
}

// ---------------------------------------------------------------------------
// eECC.

eECC::eECC() : eGeneric(new eECCKeysGeneratorContext()) { (void)Ctx()->Generate(); }

// Needs both PEM texts. A constructor cannot return a result, so a failure shows as an object
// without a pair, whether a text did not load or the halves do not match.
eECC::eECC(const std::string& privatePEM, const std::string& publicPEM,
           const std::string& password)
    : eGeneric(new eECCKeysGeneratorContext()) {
  if (privatePEM.empty() || publicPEM.empty()) return;
  if (!Ctx()->LoadPrivatePEM(privatePEM, password, false) || !Ctx()->LoadPublicPEM(publicPEM)) {
    // The private key may already be loaded when the public one fails, so it is cleared rather
    // than left as half a pair.
    Ctx()->Clear();
    return;
  }
  (void)Ctx()->CheckPair();
}

eECC::eECC(const std::string& privatePEM, const std::string& password)
    : eGeneric(new eECCKeysGeneratorContext()) {
  if (privatePEM.empty()) return;
  (void)Ctx()->LoadPrivatePEM(privatePEM, password, true);
}

// The result of SetRaw is dropped here because SetRaw has already cleared the context when it
// returns false.
eECC::eECC(const void* privateKey, unsigned privateLength, const void* publicKey,
           unsigned publicLength)
    : eGeneric(new eECCKeysGeneratorContext()) {
  if (privateKey == nullptr || privateLength == 0 || publicKey == nullptr || publicLength == 0) {
    return;
  }
  (void)Ctx()->SetRaw(privateKey, privateLength, publicKey, publicLength);
}

eECC::~eECC() = default;

// The cast holds because each constructor above hands eGeneric an eECCKeysGeneratorContext.
eECCKeysGeneratorContext* eECC::Ctx() const { return ContextAs<eECCKeysGeneratorContext>(); }

unsigned eECC::GetPrivateKeySize() const { return IsValid() ? kECPrivateKeySize : 0; }

unsigned eECC::GetPrivateKey(void* buffer, unsigned capacity) const {
  return Ctx()->GetPrivateKey(buffer, capacity);
}

// Without a pair this returns true and leaves `out` empty, so callers must look at the string as
// well as at the result.
bool eECC::GetPrivateKey(std::string& out) const {
  // Wiped before the resize, which could otherwise move the string and leave an old key behind in
  // the released memory.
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

// Follows the same contract as the private form, with true and an empty string when there is no
// pair, but clears without wiping because the key is public.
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

// Every held key was checked when it was set (scalar range, point on the
// curve, pair match); the curve is a fixed named one, so nothing is left for
// a fuller validation to find.
bool eECC::IsKeyValid() const { return IsValid(); }

unsigned eECC::Sign(void* signature, unsigned capacity, const void* message, unsigned length) {
  return Ctx()->Sign(signature, capacity, message, length);
}

// Uses the public key passed in and not the pair of this object, so it does not depend on IsValid.
bool eECC::Verify(const void* message, unsigned length, const void* signature,
                  unsigned signatureLength, const void* publicKey, unsigned publicLength) {
  if (message == nullptr || length == 0 || signature == nullptr || signatureLength == 0 ||
      publicKey == nullptr || publicLength == 0) {
    return false;
  }
  // P521Verify gets the signature without a length, so at least this many bytes must be present
  // before it is called.
  if (signatureLength < kECSignatureSize) return false;
  return ZVK_CRYPTO_GUARD(false, [&] {
    uint8_t point[kP521PointSize];
    // The order matters: `point` is uninitialised until the decoding has succeeded.
    return P521DecodePoint(publicKey, publicLength, point) &&
           P521Verify(point, message, length, static_cast<const uint8_t*>(signature));
  });
}

namespace {

// The peer's compressed key (its first 67 bytes) as a point; false when it
// does not decode.
bool PeerPoint(const void* peerPublicKey, unsigned peerLength, uint8_t point[kP521PointSize]) {
  if (peerPublicKey == nullptr || peerLength < kECPublicKeySize) return false;
  return ZVK_CRYPTO_GUARD(false,
                          [&] { return P521DecodePoint(peerPublicKey, kECPublicKeySize, point); });
}

// The shared value through the key derivation to the caller's length.
unsigned Derived(void* output, unsigned outputLength, const uint8_t* shared, const void* salt,
                 unsigned saltLength) {
  // Gives the full requested length or 0, never a shorter result.
  if (!DeriveKey(output, outputLength, shared, kECSharedValueSize, salt, saltLength,
                 kDeriveFast)) {
    return 0;
  }
  return outputLength;
}

}  // namespace

unsigned eECC::Agree(void* output, unsigned outputLength, const void* peerPublicKey,
                     unsigned peerLength, const void* salt, unsigned saltLength) const {
  if (!IsValid() || output == nullptr || outputLength == 0 || peerPublicKey == nullptr ||
      peerLength == 0) {
    return 0;
  }
  uint8_t point[kP521PointSize];
  // A Crypto++ secure block clears its memory when destroyed, so the shared value is wiped on all
  // return paths. The peer's point is public and needs no such care.
  CryptoPP::FixedSizeSecBlock<uint8_t, kECSharedValueSize> shared;
  // Agreement runs only after the point was decoded, since Agree itself does not check it.
  if (!PeerPoint(peerPublicKey, peerLength, point) || !Ctx()->Agree(point, shared.data())) {
    return 0;
  }
  return Derived(output, outputLength, shared.data(), salt, saltLength);
}

// ---------------------------------------------------------------------------
// eECCKeysGenerator.

eECCKeysGenerator::eECCKeysGenerator() : eAsyncKeysGenerator(kEC, new eECCKeysGeneratorContext()) {}

eECCKeysGenerator::~eECCKeysGenerator() = default;

eECCKeysGeneratorContext* eECCKeysGenerator::Ctx() const {
  return ContextAs<eECCKeysGeneratorContext>();
}

// Unlike the default eECC constructor, the constructor of this class makes no pair, so this must
// succeed before the getters return anything. A further call replaces the pair.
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
  // The private key must have exactly its fixed size, while the peer key may be longer, as
  // PeerPoint reads just its first part.
  if (privateLength != kECPrivateKeySize || peerLength < kECPublicKeySize) return 0;
  uint8_t point[kP521PointSize];
  if (!PeerPoint(peerPublicKey, peerLength, point)) return 0;
  CryptoPP::FixedSizeSecBlock<uint8_t, kECSharedValueSize> scalar, shared;
  const bool agreed = ZVK_CRYPTO_GUARD(false, [&] {
    // A scalar that is refused ends in the same false as a failed calculation, so the caller gets
    // 0 for both.
    if (!P521ReadScalar(privateKey, privateLength, scalar.data())) return false;
    // Built from the scalar alone: the caller supplies no public key of its own, so there is no
    // pair to compare. The key object is freed when the lambda ends.
    const EvpPkeyPtr own = P521Key(scalar.data(), nullptr);
    P521Derive(own.get(), point, shared.data());
    return true;
  });
  if (!agreed) return 0;
  return Derived(output, outputLength, shared.data(), salt, saltLength);
}

std::string ECDHSharedSecret(unsigned length, const std::string& privateKey,
                             const std::string& peerPublicKey) {
  // The upper limits protect the casts below: a string of 4 GiB + 66 bytes would be cut to 66 and
  // pass for a key of the right size.
  if (privateKey.empty() || peerPublicKey.empty() || length == 0 ||
      privateKey.size() > 0xFFFFFFFFu || peerPublicKey.size() > 0xFFFFFFFFu) {
    return std::string();
  }
  std::string out(length, '\0');
  unsigned n = ECDHAgree(&out[0], length, privateKey.data(),
                         static_cast<unsigned>(privateKey.size()), peerPublicKey.data(),
                         static_cast<unsigned>(peerPublicKey.size()), nullptr, 0);
  // ECDHAgree returns either the full length or 0, so any difference here means failure and the
  // buffer holds no usable secret.
  if (n != length) SecureWipe(out);
  return out;
}

}  // namespace xCrypt
