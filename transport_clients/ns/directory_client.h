// The directory clients of the service (name server, locator): DER clients
// whose session keeps an answer deadline (answer_deadline.h), stand-alone
// (eDirectoryClient, its owner runs Update) or on a thread of its own
// (eDirectoryClientWithThread, its thread runs the steps).
//
// Both wait the protocol's answer timeout for the connection after opening
// and for each answer after its request; when the wait is over the
// processors hear OnSessionTimeout and the connection is closed without
// reconnection. The stand-alone client arms the wait when it opens; the
// self-threaded one when it builds the session, before its thread can see it.
//
//   class eTransportNS
//       : public eDirectoryClient<eProcessorNS, eSessionNS, eMsgEncoder, eVersionChecker> {
//    public:
//     eTransportNS(eThreadPool* pool, eThreadBreaker* breaker)
//         : eDirectoryClient("TRANSPORT_NS", pool, breaker, period, ping,
//                            g_transportNSAnswerTimeout,
//                            "[eTransportNS] no answer in time (address/%1%)") {}
//     ~eTransportNS() override { Close(); }
//   };
//
// `Session` has GetDeadline() (an eAnswerDeadline) and `Processor` has
// OnSessionTimeout(Session*).
#pragma once

#include <string>

#include "ns/answer_deadline.h"
#include "transport/transport_der_client.h"
#include "transport/transport_processor.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/strings.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientNS {

using xTransport::ForEachProcessorOf;

// Called from a directory client's Update (or its thread's step): when the
// session's deadline has passed, logs `warning` (a format with the peer's
// address as %1%), tells every enabled I of the client's registry
// (OnSessionTimeout) and closes the connection. Nothing happens without a
// session or before the deadline. `C` is an xTransport::eClient or
// xTransport::eClientWithThread.
template <class I, class S, class C>
void EndSessionIfDue(C& client, S* session, const char* warning) {
  if (session == nullptr || !session->GetDeadline().TakeIfDue()) return;
  xConsole::WarningS(__FILE__, __LINE__,
                     format(warning) % session->GetRemoteAddress().ToString(true));
  const eReferencedHolder<S> keep(session);  // alive through the callbacks and the close
  ForEachProcessorOf<I>(client.GetRegistry(), [&](I* p) { p->OnSessionTimeout(session); });
  client.Disconnect();
}

template <class Processor, class Session, class Encoder, class VersionChecker>
class eDirectoryClient : public xTransport::eDerClient<xTransport::eClient, Processor, Session,
                                                       Encoder, VersionChecker> {
  using Base = xTransport::eDerClient<xTransport::eClient, Processor, Session, Encoder,
                                      VersionChecker>;

 public:
  // Client id -1. `answer_timeout` (seconds, read at each arming) and
  // `warning` (the timeout's log line, the peer's address as %1%) outlive
  // the client.
  eDirectoryClient(const std::string& name, eThreadPool* pool, eThreadBreaker* breaker,
                   const xTCP::eReconnectPeriod& period, float ping_period,
                   const eSet<float>& answer_timeout, const char* warning)
      : Base(name, -1, pool, breaker, period, ping_period, false),
        answer_timeout_(answer_timeout),
        warning_(warning) {}

  using xTransport::eClient::Open;
  using xTransport::eClient::OpenAddresses;
  // Opens and starts the wait for the connection.
  bool OpenAddresses(const eStrings& addresses, const std::string& local_address,
                     const xNet::eSSLSetupInfo& setup, int send_size, int recv_size) override {
    if (!xTransport::eClient::OpenAddresses(addresses, local_address, setup, send_size,
                                            recv_size)) {
      return false;
    }
    if (Session* session = this->GetProtocolSession()) {
      session->GetDeadline().Arm(answer_timeout_.Value());
    }
    return true;
  }
  // The client's step, then the deadline.
  void Update() override {
    xTransport::eClient::Update();
    EndSessionIfDue<Processor>(*this, this->GetProtocolSession(), warning_);
  }

 private:
  const eSet<float>& answer_timeout_;
  const char* warning_;
};

template <class Processor, class Session, class Encoder, class VersionChecker>
class eDirectoryClientWithThread
    : public xTransport::eDerClient<xTransport::eClientWithThread, Processor, Session, Encoder,
                                    VersionChecker> {
  using Base = xTransport::eDerClient<xTransport::eClientWithThread, Processor, Session, Encoder,
                                      VersionChecker>;

 public:
  // Client id -1; the thread's sleep and bounce periods, then as
  // eDirectoryClient.
  eDirectoryClientWithThread(const std::string& name, int sleep_period_ms,
                             float bounce_period_ms, eThreadPool* pool, float reconnect_period,
                             float ping_period, const eSet<float>& answer_timeout,
                             const char* warning)
      : Base(name, -1, sleep_period_ms, bounce_period_ms, pool, reconnect_period, ping_period),
        answer_timeout_(answer_timeout),
        warning_(warning) {}

  // The client's step, then the deadline (on the transport's thread).
  bool Step() override {
    const bool go_on = xTransport::eClientWithThread::Step();
    EndSessionIfDue<Processor>(*this, this->GetProtocolSession(), warning_);
    return go_on;
  }

  // The session, its wait for the connection armed before the thread can
  // see it.
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    auto* session = static_cast<Session*>(Base::CreateSession(processor));
    session->GetDeadline().Arm(answer_timeout_.Value());
    return session;
  }

 private:
  const eSet<float>& answer_timeout_;
  const char* warning_;
};

}  // namespace xTransportClientNS
