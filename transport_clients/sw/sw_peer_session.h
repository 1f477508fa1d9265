// The session of the service's end of the main service protocol.
//
// When a client connects, the session takes an RSA key pair for the
// connection: the pair this client's address used last (eRsaKeyStorage),
// or a new one from the pool (eRsaKeyGen), which arrives through SetKeyPair.
// M_CONNECT brings the client's public key (SetClientPublicKey); answers
// are then sealed with it and the client's sealed requests opened with the
// pair's private key. On disconnection the pair goes back to the storage
// under the client's address.
//
// The session starts the crypto channel itself, once the service has set
// the channel's key text (StartCryptoChannel of the base, called by the
// service's processors). A client must bring the channel up within
// "transport_client_sw_sessionClientConnectingPeriod" seconds of
// connecting, and a session ends
// "transport_client_sw_sessionClientAlivePeriod" seconds after its channel
// came up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "sw/sw_field_crypto.h"
#include "sw/sw_fields.h"
#include "transport/transport_session.h"
#include "zvk_base/thread.h"

namespace xTransportClientSW {

class eProcessorClient;
class eRsaKeyGen;
class eRsaKeyPair;
class eRsaKeyStorage;

class eSessionClient : public xTransport::eSession {
 public:
  // `keyGen` and `keyStorage` belong to the server and outlive the session's
  // connection.
  eSessionClient(xTransport::eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor,
                 eRsaKeyGen* keyGen, eRsaKeyStorage* keyStorage);
  ~eSessionClient() override;

  int GetCryptedTypeFirst() const override { return 400; }
  // The processors attach the session; the connecting deadline starts; a
  // key pair is taken from the storage or asked from the pool.
  void OnConnecting() override;
  void OnConnected() override;
  // The pool request is cancelled, the pair goes back to the storage, the
  // coders go; the processors hear of it, then the base.
  void OnDisconnected() override;
  // The alive deadline starts; the processors hear of it.
  void OnChannelUp() override;
  // The seven peer jobs: connect, register, login, authorization, user,
  // resource, service.
  void CreateJobs() override;
  // Ends the session when its deadline has passed.
  void OnUpdate() override;

  // The pool's delivery: the pair of this connection.
  void SetKeyPair(const std::string& publicKey, const std::string& privateKey);
  // The pair's public key (PEM), or empty without a pair.
  std::string GetPublicKey() const;
  bool HasKeyPair() const;
  // The client's key of this connection (M_CONNECT).
  void SetClientPublicKey(const std::string& text);
  std::string GetClientPublicKey() const;

  // As on the client side (sw_session.h), with the client's key for sealing
  // and the pair's private key for opening.
  std::string EncryptField(const std::string& plain) const;
  std::string DecryptField(const std::string& hex) const;
  bool SealOutgoing(iFieldList& list) const;
  bool OpenIncoming(iFieldList& list) const;
  void OnProtocolError(const char* what);

  // The client's IPv4 address as the storage key.
  uint64_t GetStorageKey() const;

  // Every enabled eProcessorClient of the registry, on a copy of the list.
  void ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call);

 private:
  void SetDeadlineAfter(float seconds);

  eRsaKeyGen* key_gen_;
  eRsaKeyStorage* key_storage_;
  mutable eCriticalSection key_lock_;
  eReferencedHolder<eRsaKeyPair> key_pair_ GUARDED_BY(key_lock_);
  // The client's key for sealing, the pair's private key for opening.
  eFieldKeys field_keys_;
  std::atomic<int64_t> deadline_{0};
};

}  // namespace xTransportClientSW
