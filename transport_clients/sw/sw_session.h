// The session of the main service client, its protocol-version checker and
// its message encoder.
//
// A connection to the main service is protected three times: TLS; the
// crypto channel, which the service starts with the key text the client
// library set on the session, and through which alone types 400 and up
// travel (both ways: refused on sending, a protocol error on receipt); and
// RSA sealing of sensitive fields. For the last the session makes a fresh
// 2048-bit RSA key pair on every connection (OnConnected), whose public key
// goes out in M_CONNECT; the service's public key arrives in M_CONNECT_ACK
// (SetServerPublicKey). From then on sensitive request fields are sealed
// with the service's key and sensitive answer fields opened with the
// connection's private key (sw_field_crypto.h). The coders live exactly as
// long as their connection.
//
//   // inside a sender (sw_jobs.h):
//   if (!session->SealOutgoing(*msg)) return false;   // nothing is sent
//   // inside a job:
//   if (!session->OpenIncoming(*msg)) { /* protocol error, closed */ }
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sw/sw_field_crypto.h"
#include "sw/sw_fields.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_version_checker.h"
#include "transport/transport_session.h"
#include "zvk_base/thread.h"

namespace xTransportClientSW {

class eProcessorSW;

// The protocol version of the main service.
inline constexpr int32_t kProtocolVersion = 2;
// Bits of the RSA key pair each connection makes.
inline constexpr int kSessionRSAKeyBits = 2048;

// Announces version 2 and accepts only a peer that announces 2.
class eVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return kProtocolVersion; }
};

// Frames of the main service protocol: the system messages and the 49
// main-service types (MsgCreate); any other type is a decode error.
class eMsgEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override;
};

class eSessionSW : public xTransport::eSession {
 public:
  eSessionSW(xTransport::eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor);
  ~eSessionSW() override;

  // Types 400 and up travel only through the crypto channel.
  int GetCryptedTypeFirst() const override { return 400; }
  // Makes this connection's key pair, then tells the processors.
  void OnConnected() override;
  // Drops the coders, tells the processors, then the base.
  void OnDisconnected() override;
  void DispatchMessage(xTCP::eMsg* msg) override;
  // Tells the processors that types 400 and up pass now.
  void OnChannelUp() override;
  // The seven jobs in dispatch order: connect, register, login,
  // authorization, user, resource, service.
  void CreateJobs() override;

  // One RSA key pair of kSessionRSAKeyBits as PEM texts (the private key
  // unencrypted); false, with nothing written, when generation fails.
  virtual bool GenerateSessionKeys(std::string& publicKey, std::string& privateKey);

  // This connection's public key (PEM); empty until the first connection.
  std::string GetPublicKey() const;
  // The service's public key of this connection as received; empty before
  // M_CONNECT_ACK and after the disconnection.
  std::string GetServerPublicKey() const;
  // Builds the sealing coder from the service's key (M_CONNECT_ACK).
  void SetServerPublicKey(const std::string& text);
  // Whether a coder for sealing exists.
  bool HasServerKey() const;

  // The field forms: lower-case hex of the sealed text; empty for an empty
  // text, and empty when it cannot be sealed (no key, unusable key).
  std::string EncryptField(const std::string& plain) const;
  // The opened text of a hex field; empty for an empty text and for text
  // that does not open.
  std::string DecryptField(const std::string& hex) const;

  // The strict forms the senders and jobs use: every sealed field of the
  // message at once. SealOutgoing false: a non-empty field could not be
  // sealed and the message must not be sent. OpenIncoming false: a
  // non-empty field did not open; that is a protocol error.
  bool SealOutgoing(iFieldList& list) const;
  bool OpenIncoming(iFieldList& list) const;

  // Ends the connection after a protocol error in a received message.
  void OnProtocolError(const char* what);

  // Calls `call` on every enabled eProcessorSW of the registry, in
  // registration order, on a copy of the list and without a lock held.
  void ForEachSWProcessor(const std::function<void(eProcessorSW*)>& call);

 private:
  mutable eCriticalSection key_lock_;
  std::string public_key_ GUARDED_BY(key_lock_);
  // The service's key for sealing, this connection's private key for opening.
  eFieldKeys field_keys_;
};

// A copy of `text` with its ASCII letters in lower case.
std::string LowerAscii(const std::string& text);

}  // namespace xTransportClientSW
