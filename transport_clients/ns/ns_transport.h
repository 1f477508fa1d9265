// The name-server client: its version checker, message encoder, session,
// processor interface and transport ("TRANSPORT_NS").
//
// The transport is a TLS service client whose socket is polled by its own
// transport thread; everything the processors hear runs inside Update, on the
// owner's thread. No crypto channel is started inside the TLS connection.
//
//   xTransportClientNS::eTransportNS transport(&pool, &breaker);
//   transport.ProcessorRegister(lookup);           // an eProcessorNS
//   transport.OpenAddresses(addresses, "", 0, 0);
//   // lookup->OnSessionConnected: session->SendInfoReq("demo", kApp, "1.4.0.0")
//   // lookup->OnInfoReqAck: the locator's address
//   while (waiting) { transport.Update(); breaker.Sleep(); }
//   transport.ProcessorUnregister(lookup);
//   transport.Close();
//
// eTransportNSWithThread is the same client run by a thread of its own
// ("TRANSPORT_NS", sleep and bounce periods from
// "transport_client_ns_client_transportNSThreadSleepPeriod" and
// "..._transportNSThreadBouncePeriod"): Open starts the thread, which runs
// the updates, so the processors hear everything on that thread; Close stops
// and joins it (and the transport thread) before the connection closes.
//
//   xTransportClientNS::eTransportNSWithThread transport(&pool);
//   transport.ProcessorRegister(lookup);
//   transport.OpenAddresses(addresses, 0, 0);      // the thread starts
//   ... lookup hears its answers on the transport's thread ...
//   transport.Close();                             // every thread joined
//   transport.ProcessorUnregister(lookup);
//
// An answer that does not come: the transport waits
// "transport_client_ns_client_transportNSAnswerTimeout" seconds for the
// connection after opening and for each answer after its request; then the
// processors hear OnSessionTimeout and the connection is closed without
// reconnection.
//
// TLS: the service's self-signed certificate is accepted; a pin (SHA-256 of
// the server's public key, hex) set here or in "zvk_net_sslServicePinSha256"
// is enforced during the handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "ns/answer_deadline.h"
#include "ns/directory_client.h"
#include "ns/internal/ns_msgs.h"
#include "base/service_id.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_version_checker.h"
#include "transport/transport_client.h"
#include "transport/transport_session.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/strings.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientNS {

class eSessionNS;

using xTransport::ForEachProcessorOf;

// Announces version 1 and accepts only a peer that announces 1.
class eVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return kProtocolVersion; }
};

// Frames of the name-server protocol: the system messages and the four
// name-server types (MsgCreate); any other type is a decode error.
class eMsgEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override;
};

// What the users of the name server hear. Every operation is empty here.
class eProcessorNS : public xTransport::eProcessorSingle {
 public:
  // The connection is up; `address` is the peer's "a.b.c.d:port".
  virtual void OnSessionConnected(eSessionNS* session, const std::string& address) {}
  virtual void OnSessionDisconnected(eSessionNS* session) {}
  virtual void OnInfoReqAck(eSessionNS* session, eInfoReqAckResult result,
                            const std::string& locatorAddress,
                            const std::string& appVersionRequired,
                            const std::string& appVersionRecommended) {}
  // `results` belongs to the session and lives only for the call.
  virtual void OnServiceIdAck(eSessionNS* session, int32_t requestId,
                              const xBase::eServiceIdResolveResults& results) {}
  // The connection did not come up, or an answer did not come, in time; the
  // connection is closed next.
  virtual void OnSessionTimeout(eSessionNS* session) {}

  // The held session as a name-server session, captured for the caller, or
  // null.
  eSessionNS* GetSessionNS();
};

class eSessionNS : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;

  // Tells the processors, with the peer's address.
  void OnConnected() override;
  // Tells the processors, then the base.
  void OnDisconnected() override;
  // Types 1 and 3 go to the processors; every other type is dropped.
  void DispatchMessage(xTCP::eMsg* msg) override;

  // Sends M_INFO_REQ; the result of Send (false for an invalid request or a
  // connection that is not open; nothing is queued).
  [[nodiscard]] bool SendInfoReq(const std::string& serviceName, xBase::eAppType appType,
                                 const std::string& appVersion);
  // Sends M_SERVICE_ID_REQ with the logins in list order; false at once for
  // an empty list.
  [[nodiscard]] bool SendServiceIdReq(int32_t requestId, const eStrings& emailLogins);

  eAnswerDeadline& GetDeadline() { return deadline_; }

 private:
  void ForEachNSProcessor(const std::function<void(eProcessorNS*)>& call) {
    ForEachProcessorOf<eProcessorNS>(GetRegistry(), call);
  }

  eAnswerDeadline deadline_;
  std::atomic<bool> was_up_{false};
};

// The stand-alone client: its owner runs Update (OpenAddresses starts the
// wait for the connection; Update checks the deadline after the client's
// step).
class eTransportNS
    : public eDirectoryClient<eProcessorNS, eSessionNS, eMsgEncoder, eVersionChecker> {
 public:
  eTransportNS(eThreadPool* threadPool, eThreadBreaker* threadBreaker);
  ~eTransportNS() override;

  // The session of the connection (not captured), or null before Open.
  eSessionNS* GetSessionNS() const { return GetProtocolSession(); }
};

// The name-server client on a thread of its own: the same connection parts,
// session and deadline as eTransportNS; its thread runs the updates.
class eTransportNSWithThread
    : public eDirectoryClientWithThread<eProcessorNS, eSessionNS, eMsgEncoder, eVersionChecker> {
 public:
  explicit eTransportNSWithThread(eThreadPool* threadPool);
  ~eTransportNSWithThread() override;

  eSessionNS* GetSessionNS() const { return GetProtocolSession(); }
};

}  // namespace xTransportClientNS
