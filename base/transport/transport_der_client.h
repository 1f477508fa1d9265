// The client of one of the service's DER protocols (name server, locator,
// main service) on either client base: xTransport::eClient, whose owner runs
// Update, or xTransport::eClientWithThread, whose own thread runs it.
//
// The template supplies what the stand-alone and the self-threaded client of
// a protocol have in common, so that the two cannot drift apart: the
// protocol's message encoder, session (built on the registry with the
// client's id) and version checker, the DER crypto channel and ping sender,
// registration of the protocol's processors, and the service key pin.
//
//   class eTransportNotes
//       : public xTransport::eDerClient<xTransport::eClient, eProcessorNotes,
//                                       eSessionNotes, eMsgEncoder, eVersionChecker> {
//    public:
//     eTransportNotes(eThreadPool* pool, eThreadBreaker* breaker)
//         : eDerClient(kName, -1, pool, breaker, period, ping, false) {}
//     ~eTransportNotes() override { Close(); }   // while the factories exist
//     eSessionNotes* GetSessionNotes() const { return GetProtocolSession(); }
//   };
//
// `Session` is built as Session(registry, id, processor); `Encoder` and
// `VersionChecker` are default-constructible.
#pragma once

#include <string>

#include "transport/transport_client.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_ping_sender.h"

namespace xTransport {

template <class Base, class Processor, class Session, class Encoder, class VersionChecker>
class eDerClient : public Base {
 public:
  using Base::Base;

  // Attached to an open session, then enabled.
  void ProcessorRegister(Processor* processor) { this->Register(processor); }
  // Disabled, removed, reset.
  void ProcessorUnregister(Processor* processor) { this->Unregister(processor); }

  // Pins the service's public key for the next opening (empty: the
  // setting's pins, or none).
  void SetPinSha256(const std::string& pin) { this->MutableSSLSetup().pin_sha256 = pin; }

  // The session of the connection (not captured), or null before Open.
  Session* GetProtocolSession() const { return dynamic_cast<Session*>(this->GetSession()); }

  xTCP::eMsgEncoder* CreateEncoder() override { return new Encoder; }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new Session(this->GetRegistry(), this->GetId(), processor);
  }
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override {
    return new xDer::eCryptoChannel(processor);
  }
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor*) override {
    return new VersionChecker;
  }
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor*) override {
    return new xDer::ePingSender(this->GetPingPeriod());
  }
};

}  // namespace xTransport
