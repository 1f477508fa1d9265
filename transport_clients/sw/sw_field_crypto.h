// Sealing and opening the sensitive fields of main-service messages.
//
// On every connection each end makes an RSA key pair and the two exchange
// their public keys in M_CONNECT / M_CONNECT_ACK. A sensitive field (the
// kFieldSealed fields of the lists: logins, device texts, hashes, key parts,
// session keys) then travels as the lower-case hex of its RSA-OAEP (SHA-1)
// ciphertext under the peer's public key.
//
// The rules are strict both ways, so that nothing goes out or comes in
// silently empty:
//  - an empty value stays empty;
//  - a non-empty value that cannot be sealed (no peer key yet, an unusable
//    key, a failed encryption) fails, and the message must not be sent;
//  - a non-empty field that is not hex or does not decrypt fails: the
//    received message is a protocol error, not an empty value;
//  - a session key opens to at least kSessionKeySize bytes or fails.
//
//   std::string hex;
//   if (!xTransportClientSW::SealField(serverEncoder, hash, hex)) return false;  // not sent
//   ...
//   if (!xTransportClientSW::OpenFields(*ack, decoder)) close();  // protocol error
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sw/sw_fields.h"
#include "zvk_base/thread.h"

namespace xCrypt {
class eRSAEncoder;
class eRSADecoder;
}  // namespace xCrypt

namespace xTransportClientSW {

class eMsg;

// Bytes of the data-gateway transfer key that a session key must hold.
inline constexpr size_t kSessionKeySize = 32;

// Seals `plain` into `hex`. True for an empty `plain` (`hex` empty) and for
// a sealed one; false, with `hex` empty, when it cannot be sealed.
bool SealField(xCrypt::eRSAEncoder* encoder, const std::string& plain, std::string& hex);
// Opens `hex` into `plain`. True for an empty `hex` (`plain` empty) and for
// an opened one; false, with `plain` empty, for text that is not an even
// run of hex digits (either case), a missing or unusable decoder, or a
// ciphertext that does not decrypt to at least one byte.
bool OpenField(xCrypt::eRSADecoder* decoder, const std::string& hex, std::string& plain);
// OpenField for a session key: also false when the opened key is shorter
// than kSessionKeySize (an empty `hex` is false too: no key).
bool OpenSessionKey(xCrypt::eRSADecoder* decoder, const std::string& hex, std::string& key);

// Seals every sealed field of the list in place. False when one cannot be
// sealed; the message must then not be sent (fields already sealed stay so).
bool SealFields(iFieldList& list, xCrypt::eRSAEncoder* encoder);
// Opens every sealed field of the list in place (session keys with the
// length rule). False when one cannot be opened: a protocol error.
bool OpenFields(iFieldList& list, xCrypt::eRSADecoder* decoder);

// True for a success answer (a result field of 0 or more, and not the unset
// value) that lacks a field it needs to be used (kFieldRequiredOnSuccess):
// its consumer treats it as a failure even where the validity rule lets it
// pass (M_AUTH_SET_ACK without serverECPublicKey).
bool LacksRequiredField(const iFieldList& list);

// The coders one connection seals and opens its fields with: the peer's
// public key for sealing, this end's private key for opening. Both ends of
// the protocol keep one per session. Every call takes the coders' own lock,
// so a caller may hold its own key lock around them.
class eFieldKeys {
 public:
  eFieldKeys();
  ~eFieldKeys();
  eFieldKeys(const eFieldKeys&) = delete;
  eFieldKeys& operator=(const eFieldKeys&) = delete;

  // Builds the opening coder from this end's private key (PEM).
  void SetPrivateKey(const std::string& privateKey);
  // Keeps the peer's public key (PEM) as received and builds the sealing
  // coder from it.
  void SetPeerPublicKey(const std::string& text);
  // The peer's key as received; empty before SetPeerPublicKey and after
  // ForgetPeer.
  std::string GetPeerPublicKey() const;
  // Whether a usable coder for sealing exists.
  bool HasPeerKey() const;
  // Drops both coders; the peer's key text stays.
  void DropCoders();
  // Drops the sealing coder and the peer's key text.
  void ForgetPeer();

  // The field forms: lower-case hex of the sealed text; empty for an empty
  // text, and empty when it cannot be sealed (no key, unusable key).
  std::string EncryptField(const std::string& plain) const;
  // The opened text of a hex field; empty for an empty text and for text
  // that does not open.
  std::string DecryptField(const std::string& hex) const;
  // SealFields / OpenFields with these coders.
  bool SealOutgoing(iFieldList& list) const;
  bool OpenIncoming(iFieldList& list) const;

 private:
  mutable eCriticalSection lock_;
  std::string peer_public_key_ GUARDED_BY(lock_);
  std::unique_ptr<xCrypt::eRSAEncoder> encoder_ GUARDED_BY(lock_);
  std::unique_ptr<xCrypt::eRSADecoder> decoder_ GUARDED_BY(lock_);
};

}  // namespace xTransportClientSW
