// The transports of the main service client.
//
// eTransportSW is the client of the main service endpoint ("TRANSPORT_SW"):
// a TLS service client whose socket is polled by its own transport thread
// ("TRANSPORT_SW_THREAD") and whose protocol work runs in Update on the
// owner's thread (the service client library's client thread). It builds one
// connection when opened, with the session of sw_session.h, the version
// checker (version 2), the crypto channel and a ping sender, and keeps it
// through every reconnection, waiting the same period before each attempt.
//
//   xTransportClientSW::eTransportSW transport(&pool, &breaker, clientId);
//   transport.ProcessorRegister(lobby);
//   transport.Open("10.0.0.5:6301", "", 0, 0);
//   while (running) { transport.Update(); breaker.Sleep(); }
//
// eTransportSwWithThread is the same client on a worker thread of its own.
//
// TLS: the service's self-signed certificate is accepted; a pin (SHA-256 of
// the server's public key, hex) set here or in "zvk_net_sslServicePinSha256"
// is enforced during the handshake.
#pragma once

#include <string>

#include "transport/transport_client.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientSW {

class eSessionSW;

class eTransportSW : public xTransport::eClient {
 public:
  eTransportSW(eThreadPool* threadPool, eThreadBreaker* threadBreaker, int id);
  ~eTransportSW() override;

  // Registers a processor: attached to an open session, then enabled.
  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  // Disabled, removed, reset.
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }

  // Pins the service's public key for the next opening (empty: the
  // setting's pins, or none).
  void SetPinSha256(const std::string& pin) { MutableSSLSetup().pin_sha256 = pin; }

  // The session of the connection (not captured), or null before Open.
  eSessionSW* GetSessionSW() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

class eTransportSwWithThread : public xTransport::eClientWithThread {
 public:
  explicit eTransportSwWithThread(eThreadPool* threadPool);
  ~eTransportSwWithThread() override;

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }
  void SetPinSha256(const std::string& pin) { MutableSSLSetup().pin_sha256 = pin; }
  eSessionSW* GetSessionSW() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

}  // namespace xTransportClientSW
