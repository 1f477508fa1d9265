// The ECIES channel cipher and its key-agreement producer.
#include "zvk_crypto/cryptopp_ecies.h"

#include <cryptopp/secblock.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/cryptopp_hmac.h"
#include "zvk_crypto/cryptopp_kdf.h"

namespace xCrypt {

namespace {

using CryptoPP::byte;

// Number of ordered choices of 4 key pairs out of 7 (7 * 6 * 5 * 4).
constexpr uint32_t kOrderChoices = 840;

}  // namespace

// The cipher and the HMAC of one channel.
class eECIESContext : public eCryptoContext {
 public:
  // Copying the IV into send_.chain makes a send point taken before the first message restore the
  // cipher's own starting state.
  eECIESContext(const byte* aesKey, const byte* iv, const byte* hmacKey)
      : cipher_(kAES, kCBC, aesKey, kECIESAesKeySize, iv, 0),
        hmac_(eHMAC::kSHA3_512, hmacKey, kECIESHmacKeySize) {
    std::memcpy(send_.chain, iv, sizeof send_.chain);
  }

  bool IsValid() const override { return cipher_.IsValid() && hmac_.IsValid(); }

  eCipher cipher_;
  eHMAC hmac_;
  eECIESSendPoint send_;  // follows every encryption
};

// ---------------------------------------------------------------------------
// eECIES.

eECIES::eECIES(const eECC& ownA, const void* peerA, unsigned peerALength, const eECC& ownB,
               const void* peerB, unsigned peerBLength, const eECC& ownC, const void* peerC,
               unsigned peerCLength) {
  // SecByteBlock wipes its memory when destroyed, so these key copies are gone once the
  // constructor ends.
  CryptoPP::SecByteBlock aesKey(kECIESAesKeySize);
  CryptoPP::SecByteBlock iv(kECIESIVSize);
  CryptoPP::SecByteBlock hmacKey(kECIESHmacKeySize);
  // The && chain stops at the first agreement that does not give its full length, and then no
  // context is set.
  const bool agreed =
      ownA.Agree(aesKey.data(), kECIESAesKeySize, peerA, peerALength, nullptr, 0) ==
          kECIESAesKeySize &&
      ownB.Agree(iv.data(), kECIESIVSize, peerB, peerBLength, nullptr, 0) == kECIESIVSize &&
      ownC.Agree(hmacKey.data(), kECIESHmacKeySize, peerC, peerCLength, nullptr, 0) ==
          kECIESHmacKeySize;
  if (agreed) SetContext(new eECIESContext(aesKey.data(), iv.data(), hmacKey.data()));
}

eECIES::eECIES(const void* aesKey, const void* iv, const void* hmacKey) {
  if (aesKey == nullptr || iv == nullptr || hmacKey == nullptr) return;
  SetContext(new eECIESContext(static_cast<const byte*>(aesKey), static_cast<const byte*>(iv),
                               static_cast<const byte*>(hmacKey)));
}

eECIES::~eECIES() = default;

unsigned eECIES::GetEncryptedSize(unsigned length) const {
  if (!IsValid() || length == 0) return 0;
  // For 20 bytes the body is two 17-byte units, 34 bytes, and the tag makes it 98.
  const unsigned body = ContextAs<eECIESContext>()->cipher_.GetEncryptedSize(length);
  // Adding the tag to a larger body would wrap around in 32 bits and report a tiny size.
  if (body == 0 || body > 0xFFFFFFFFu - kECIESTagSize) return 0;
  return body + kECIESTagSize;
}

unsigned eECIES::GetDecryptedSize(unsigned length) const {
  if (!IsValid() || length <= kECIESTagSize) return 0;
  // Trailer bytes and padding still count here: 98 gives 34, although the plaintext may be only 20
  // bytes.
  return length - kECIESTagSize;
}

unsigned eECIES::Encrypt(void* destination, unsigned capacity, const void* source,
                         unsigned length) {
  if (!IsValid() || length == 0) return 0;
  const unsigned need = GetEncryptedSize(length);
  // Checked before the cipher runs, so a refused call leaves the CBC chain and the count where
  // they were.
  if (need == 0 || source == nullptr || destination == nullptr || capacity < need) return 0;
  eECIESContext* ctx = ContextAs<eECIESContext>();
  const unsigned sealed = ctx->cipher_.Encrypt(destination, capacity, source, length);
  if (sealed == 0) return 0;
  // With sealed at 34 the copy below starts at offset 17 and takes bytes 17 to 32, leaving out the
  // trailer at 33.
  auto* out = static_cast<byte*>(destination);
  // The chain goes on from the last ciphertext block (each 17-byte unit is
  // the block and its trailer byte).
  std::memcpy(ctx->send_.chain, out + sealed - (kECIESIVSize + 1), kECIESIVSize);
  ++ctx->send_.count;
  // The tag covers the trailer bytes as well as the blocks, and is written directly behind them.
  if (ctx->hmac_.Calculate(out + sealed, capacity - sealed, out, sealed) != kECIESTagSize) {
    return 0;
  }
  return sealed + kECIESTagSize;
}

eECIESSendPoint eECIES::GetSendPoint() const {
  return IsValid() ? ContextAs<eECIESContext>()->send_ : eECIESSendPoint();
}

bool eECIES::SetSendPoint(const eECIESSendPoint& point) {
  if (!IsValid()) return false;
  eECIESContext* ctx = ContextAs<eECIESContext>();
  // Only the encoder moves; the receiving direction keeps its chain. send_ is updated after SetIV
  // succeeds, so a failure leaves the old point on record.
  if (!ctx->cipher_.Encoder().SetIV(point.chain, 0)) return false;
  ctx->send_ = point;
  return true;
}

bool eECIESSendPoint::operator==(const eECIESSendPoint& other) const {
  return count == other.count && std::memcmp(chain, other.chain, sizeof chain) == 0;
}

unsigned eECIES::Decrypt(void* destination, unsigned capacity, const void* source,
                         unsigned length) {
  // The capacity must hold the upper bound, not the real plaintext: a 98-byte message needs 34
  // bytes of room even if it opens to 20.
  if (!IsValid() || length <= kECIESTagSize || destination == nullptr || source == nullptr ||
      capacity < length - kECIESTagSize) {
    return 0;
  }
  eECIESContext* ctx = ContextAs<eECIESContext>();
  const auto* in = static_cast<const byte*>(source);
  const unsigned body = length - kECIESTagSize;
  // Verifying first also keeps the decoder's chain in step, because a refused message never
  // reaches the decoder and the next genuine one still opens.
  if (!ctx->hmac_.Verify(in, body, in + body, kECIESTagSize)) return 0;
  return ctx->cipher_.Decrypt(destination, capacity, in, body);
}

// ---------------------------------------------------------------------------
// eECIESAdvancedProducer.

eECIESAdvancedProducer::eECIESAdvancedProducer(const std::string& secret, uint8_t initiator)
    : secret_(secret), initiator_(initiator) {
  for (auto& pair : pairs_) pair = std::make_unique<eECC>();
  std::memset(order_, 0, sizeof order_);
  uint8_t order[4];
  // On failure order_ stays all zero, which IsValid reads as "not derived".
  if (DeriveKeyOrder(secret_, initiator_, order)) std::memcpy(order_, order, sizeof order_);
}

eECIESAdvancedProducer::~eECIESAdvancedProducer() { SecureWipe(secret_); }

bool eECIESAdvancedProducer::DeriveKeyOrder(const std::string& secret, uint8_t initiator,
                                            uint8_t order[4]) {
  // A 47-byte secret gives half = 23: role 1 uses bytes 0 to 22, any other role bytes 23 to 45,
  // and byte 46 is unused.
  const size_t half = secret.size() / 2;
  if (half == 0 || half > 0xFFFFFFFFu) return false;
  const char* part = secret.data() + (initiator == 1 ? 0 : half);
  byte derived[4];
  if (!DeriveKey(derived, sizeof derived, part, static_cast<unsigned>(half), nullptr, 0,
                 kDeriveFast)) {
    return false;
  }
  // Assembled little endian by shifts, so the result does not depend on the host's byte order.
  const uint32_t v = static_cast<uint32_t>(derived[0]) | static_cast<uint32_t>(derived[1]) << 8 |
                     static_cast<uint32_t>(derived[2]) << 16 |
                     static_cast<uint32_t>(derived[3]) << 24;
  SecureWipe(derived, sizeof derived);
  // The peers compute this step in single precision; so must we, to the bit.
  // 840 / 2^32 is exact in single precision.
  const float scale = static_cast<float>(kOrderChoices) / 4294967296.0f;
  // volatile forces each step to be stored as a real float, dropping any extra precision the
  // compiler might keep. Values of v from 4294967168 up round to 2^32 and give exactly 840.
  volatile float x = static_cast<float>(v);
  volatile float y = x * scale;
  uint32_t m = static_cast<uint32_t>(std::floor(static_cast<double>(y)));
  if (m >= kOrderChoices) return false;  // v rounded up to 2^32: no such choice
  // Each place value counts the ways to fill the positions after it: 6 * 5 * 4, 5 * 4, 4 and 1.
  // For m = 500 the digits are 4, 1, 0, 0, which pick the indices 4, 1, 0, 2.
  static const uint32_t kPlaces[4] = {120, 20, 4, 1};
  bool taken[kECIESKeyCount] = {};
  for (int i = 0; i < 4; ++i) {
    uint32_t d = m / kPlaces[i];
    m -= d * kPlaces[i];
    // The (d + 1)-th index not taken yet, counting upward from 0.
    unsigned index = 0;
    // The digits are at most 6, 5, 4 and 3 while 7, 6, 5 and 4 indices are free, so the search
    // finds one before running out.
    for (;; ++index) {
      if (index >= kECIESKeyCount) return false;
      if (taken[index]) continue;
      if (d == 0) break;
      --d;
    }
    taken[index] = true;
    order[i] = static_cast<uint8_t>(index);
  }
  return true;
}

void eECIESAdvancedProducer::SwapBytePairs(void* data, unsigned length) {
  auto* bytes = static_cast<byte*>(data);
  // An odd last byte stays in place. Running the swap twice restores the buffer, so sender and
  // receiver share this function.
  for (unsigned k = 0; k + 1 < length; k += 2) std::swap(bytes[k], bytes[k + 1]);
}

bool eECIESAdvancedProducer::IsValid() const {
  for (const auto& pair : pairs_) {
    if (!pair || !pair->IsValid()) return false;
  }
  // A derived order has four distinct indices, so two leading zeros can only mean that derivation
  // failed.
  return !(order_[0] == 0 && order_[1] == 0);
}

unsigned eECIESAdvancedProducer::GetOutputSize() const {
  return IsValid() ? kECIESProducerOutputSize : 0;
}

unsigned eECIESAdvancedProducer::GetOutput(void* destination, unsigned capacity) {
  if (!IsValid() || destination == nullptr || capacity < kECIESProducerOutputSize) return 0;
  auto* out = static_cast<byte*>(destination);
  for (unsigned i = 0; i < kECIESKeyCount; ++i) {
    // Keys are laid out by pair index, not by order_, so the peer finds key i at offset 67 * i.
    if (pairs_[i]->GetPublicKey(out + i * kECPublicKeySize, kECPublicKeySize) != kECPublicKeySize) {
      return 0;
    }
  }
  if (pairs_[order_[3]]->Sign(out + kECIESPublicBlockSize, kECSignatureSize, out,
                              kECIESPublicBlockSize) != kECSignatureSize) {
    return 0;
  }
  // Must come after signing, since the signature covers the unswapped keys.
  SwapBytePairs(out, kECIESProducerOutputSize);
  return kECIESProducerOutputSize;
}

bool eECIESAdvancedProducer::ProcessPeerData(std::unique_ptr<eECIES>& slot, void* peerOutput,
                                             unsigned length) {
  // These refusals leave the slot untouched; any later failure leaves it empty.
  if (!IsValid() || peerOutput == nullptr || length != kECIESProducerOutputSize) return false;
  slot.reset();
  auto* in = static_cast<byte*>(peerOutput);
  // The whole output is swapped back before it is split, because bytes 468 and 469 form one pair
  // across the border of keys and signature. The caller's buffer changes, so passing it in again
  // would swap it back and fail.
  SwapBytePairs(in, kECIESProducerOutputSize);
  uint8_t peer[4];
  // The peer has the opposite role, so its order comes from the other half of the secret.
  if (!DeriveKeyOrder(secret_, initiator_ == 1 ? 0 : 1, peer)) return false;
  const byte* keys = in;
  if (!eECC::Verify(keys, kECIESPublicBlockSize, in + kECIESPublicBlockSize, kECSignatureSize,
                    keys + kECPublicKeySize * peer[3], kECPublicKeySize)) {
    return false;
  }
  // Own pair order_[i] meets peer key peer[i]. The peer does the mirror image, so both ends reach
  // the same three keys.
  auto channel = std::make_unique<eECIES>(
      *pairs_[order_[0]], keys + kECPublicKeySize * peer[0], kECPublicKeySize, *pairs_[order_[1]],
      keys + kECPublicKeySize * peer[1], kECPublicKeySize, *pairs_[order_[2]],
      keys + kECPublicKeySize * peer[2], kECPublicKeySize);
  if (channel->IsValid()) slot = std::move(channel);
  return slot != nullptr;
}

}  // namespace xCrypt
