// The crypto channel of the service connections: key agreement
// (eECIESAdvancedProducer) and the channel cipher (eECIES).
//
// Both peers hold the same secret text. Each builds a producer from it and
// from its role (1 for the peer that starts the channel, 0 for the one that
// answers). A producer makes seven EC key pairs (secp521r1) and picks four
// of them in an order derived from its half of the secret text (PBKDF2 of
// that half, read as a number 0..839, decoded as an ordered choice of 4 out
// of 7). Its output for the peer (601 bytes) is the seven compressed public
// keys followed by an ECDSA signature of them made with pair order[3], with
// every pair of bytes swapped. Since each side can derive the other's order
// from the same secret, the receiver knows which key must have signed, and
// both sides agree three ECDH keys from the pairs order[0..2]:
//   AES-256 key (32 bytes), CBC IV (16 bytes), HMAC-SHA3-512 key (64 bytes).
//
// Channel messages are encrypt-then-MAC: the framed AES-256-CBC ciphertext
// of cryptopp_cipher.h (17 bytes per started 16-byte block) followed by the
// 64-byte HMAC-SHA3-512 of that ciphertext. The same keys serve both
// directions; each peer's encoder and decoder keep their own CBC chain, so
// the messages of one direction are decrypted in the order they were sent.
//
//   xCrypt::eECIESAdvancedProducer mine(secret, 1);
//   unsigned char out[601];
//   mine.GetOutput(out, sizeof out);      // sent to the peer
//   std::unique_ptr<xCrypt::eECIES> channel;
//   mine.ProcessPeerData(channel, peerOutput, 601);  // the peer's answer
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_ec.h"

namespace xCrypt {

constexpr unsigned kECIESKeyCount = 7;
constexpr unsigned kECIESPublicBlockSize = kECIESKeyCount * kECPublicKeySize;           // 469
constexpr unsigned kECIESProducerOutputSize = kECIESPublicBlockSize + kECSignatureSize;  // 601
constexpr unsigned kECIESAesKeySize = 32;
constexpr unsigned kECIESIVSize = 16;
constexpr unsigned kECIESHmacKeySize = 64;
constexpr unsigned kECIESTagSize = 64;

// Where the sending direction of a channel cipher stands: its CBC chain
// value (the last ciphertext block sent, the IV at first) and the number of
// messages it encrypted.
struct eECIESSendPoint {
  uint8_t chain[16] = {};
  uint64_t count = 0;

  bool operator==(const eECIESSendPoint& other) const;
};

// The channel cipher: AES-256-CBC (framed) then HMAC-SHA3-512. The CBC chain
// runs on from one message to the next in each direction, so messages are
// decrypted in the order they were encrypted.
class eECIES : public eGeneric {
 public:
  // Agrees the AES key with (ownA, peerA), the IV with (ownB, peerB) and the
  // HMAC key with (ownC, peerC); invalid when any agreement fails.
  eECIES(const eECC& ownA, const void* peerA, unsigned peerALength, const eECC& ownB,
         const void* peerB, unsigned peerBLength, const eECC& ownC, const void* peerC,
         unsigned peerCLength);
  // A channel from keys that are already known (32-byte AES key, 16-byte IV,
  // 64-byte HMAC key), for tools and tests.
  eECIES(const void* aesKey, const void* iv, const void* hmacKey);
  ~eECIES() override;

  // Size of the encrypted form of `length` bytes; 0 when not valid or 0.
  unsigned GetEncryptedSize(unsigned length) const;
  // Upper bound of the plaintext of `length` encrypted bytes (length - 64);
  // 0 when not valid or length <= 64.
  unsigned GetDecryptedSize(unsigned length) const;
  // Encrypts and appends the tag; the encrypted length, or 0.
  [[nodiscard]] unsigned Encrypt(void* destination, unsigned capacity, const void* source,
                                 unsigned length);
  // Checks the tag, then decrypts; the plaintext length, or 0 (a wrong tag
  // is refused before anything is decrypted).
  [[nodiscard]] unsigned Decrypt(void* destination, unsigned capacity, const void* source,
                                 unsigned length);

  // The sending direction's point, and a move back or on to one taken from
  // this cipher (a message encrypted ahead of its turn: take the point,
  // encrypt, move back; when its turn comes and the point is still the one
  // it was encrypted at, move on to the point after it and send its bytes).
  // SetSendPoint is false when the cipher is not valid.
  eECIESSendPoint GetSendPoint() const;
  [[nodiscard]] bool SetSendPoint(const eECIESSendPoint& point);
};

// The key-agreement side of one channel set-up.
class eECIESAdvancedProducer {
 public:
  // `initiator` is 1 for the peer that starts the channel, 0 for the one
  // that answers. The seven key pairs are generated here.
  eECIESAdvancedProducer(const std::string& secret, uint8_t initiator);
  virtual ~eECIESAdvancedProducer();

  eECIESAdvancedProducer(const eECIESAdvancedProducer&) = delete;
  eECIESAdvancedProducer& operator=(const eECIESAdvancedProducer&) = delete;

  // All seven key pairs valid and the key order derived.
  bool IsValid() const;
  // 601 when valid, else 0.
  unsigned GetOutputSize() const;
  // Writes the 601-byte output for the peer; 601, or 0.
  [[nodiscard]] unsigned GetOutput(void* destination, unsigned capacity);
  // Builds the channel from the peer's 601-byte output into `slot` (which is
  // emptied first). The output's byte pairs are swapped back in place. True
  // when the slot holds a valid channel afterwards.
  [[nodiscard]] bool ProcessPeerData(std::unique_ptr<eECIES>& slot, void* peerOutput,
                                     unsigned length);

  // The own key order (four distinct indices 0..6 when derived).
  const uint8_t* GetKeyOrder() const { return order_; }

  // Derives the order of a peer with `initiator` from the secret text;
  // false when the secret half is empty, the derivation fails, or the value
  // falls on 840, which names no ordered choice (refused, so that both sides
  // fail alike rather than pick a key that does not exist).
  [[nodiscard]] static bool DeriveKeyOrder(const std::string& secret, uint8_t initiator,
                                           uint8_t order[4]);

  // Exchanges bytes 2k and 2k + 1 for every whole pair of the buffer.
  static void SwapBytePairs(void* data, unsigned length);

 private:
  std::string secret_;
  uint8_t initiator_;
  std::unique_ptr<eECC> pairs_[kECIESKeyCount];
  uint8_t order_[4] = {0, 0, 0, 0};
};

}  // namespace xCrypt
