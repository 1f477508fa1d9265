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

#include "sw/sw_session.h"
#include "transport/transport_client.h"
#include "transport/transport_der_client.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientSW {

// The stand-alone client: its owner runs Update. Processors register as
// xTransport::eProcessorBase (ProcessorRegister: attached to an open
// session, then enabled; ProcessorUnregister: disabled, removed, reset).
class eTransportSW
    : public xTransport::eDerClient<xTransport::eClient, xTransport::eProcessorBase, eSessionSW,
                                    eMsgEncoder, eVersionChecker> {
 public:
  eTransportSW(eThreadPool* threadPool, eThreadBreaker* threadBreaker, int id);
  ~eTransportSW() override;

  // The session of the connection (not captured), or null before Open.
  eSessionSW* GetSessionSW() const { return GetProtocolSession(); }
};

class eTransportSwWithThread
    : public xTransport::eDerClient<xTransport::eClientWithThread, xTransport::eProcessorBase,
                                    eSessionSW, eMsgEncoder, eVersionChecker> {
 public:
  explicit eTransportSwWithThread(eThreadPool* threadPool);
  ~eTransportSwWithThread() override;

  eSessionSW* GetSessionSW() const { return GetProtocolSession(); }
};

}  // namespace xTransportClientSW
