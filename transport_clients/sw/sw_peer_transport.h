// The service's end of the main service protocol: a TLS server
// ("TRANSPORT_CLIENT") that accepts main-service clients, one peer session
// per connection (sw_peer_session.h), on its own worker thread.
//
// It owns the RSA key pool and the storage of the pairs of ended sessions
// (sw_rsa_keys.h): the pool runs while the server is open and is served in
// every update step of the server's thread.
//
//   xTransportClientSW::eTransportClient server(&pool);
//   server.ProcessorRegister(service);      // the service's behaviour
//   server.Open("127.0.0.1:0", 0, 0);
//   ... server.GetBoundAddress() ...
//   server.Close();                         // threads stopped and joined
//
// A derived server may add work to each update step by overriding Update
// (calling this one first).
#pragma once

#include <string>

#include "sw/internal/sw_rsa_keys.h"
#include "transport/transport_server.h"

class eThreadPool;

namespace xTransportClientSW {

class eTransportClient : public xTransport::eServerWithThread {
 public:
  explicit eTransportClient(eThreadPool* threadPool);
  ~eTransportClient() override;

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }

  // The key pool starts, then the server opens (the pool is stopped again
  // when the opening fails).
  bool Open(const std::string& address, int sendSize, int recvSize) override;
  using xTransport::eServerWithThread::Open;
  // The server's step, then the pool's.
  void Update() override;
  // The worker loop's step: Update (as overridden).
  bool Step() override;
  // The server closes (its thread stopped first), then the pool's workers
  // are stopped and joined and the stored pairs released.
  void Close() override;
  // The server is idle and the pool is not running.
  bool IsIdle() override;

  // SHA-256 of the server certificate's public key, lower-case hex: the pin
  // a client sets to accept only this server. Empty when there is none.
  std::string GetPinSha256() const;

  eRsaKeyGen& GetKeyGen() { return key_gen_; }
  eRsaKeyStorage& GetKeyStorage() { return key_storage_; }

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;

 private:
  eRsaKeyGen key_gen_;
  eRsaKeyStorage key_storage_;
};

}  // namespace xTransportClientSW
