// The locator client: its version checker, message encoder, session,
// processor interface and transport ("TRANSPORT_LOCATOR"), built like the
// name-server client (ns_transport.h).
//
//   xTransportClientLocator::eTransportLocator transport(&pool, &breaker);
//   transport.ProcessorRegister(operation);        // an eProcessorLocator
//   transport.Open(locatorAddress, "", 0, 0);
//   // OnSessionConnected: session->SendVersionCheck(kApp, "1.4.0.0")
//   // OnVersionCheckAck (allowed): session->SendSWAddressReq("demo")
//   // OnSWAddressAck: the main service's address and slot
//   transport.ProcessorUnregister(operation);
//   transport.Close();
//
// eTransportLocatorWithThread is the same client run by a thread of its own
// ("TRANSPORT_LOCATOR", sleep and bounce periods from
// "transport_client_locator_transportLocatorThreadSleepPeriod" and
// "..._transportLocatorThreadBouncePeriod"): Open starts the thread, which
// runs the updates, so the processors hear everything on it; Close stops and
// joins it before the connection closes.
//
// The client does not enforce that order. An answer that does not come:
// after "transport_client_locator_transportLocatorAnswerTimeout" seconds the
// processors hear OnSessionTimeout and the connection is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "ns/answer_deadline.h"
#include "ns/directory_client.h"
#include "locator/internal/locator_msgs.h"
#include "ns/ns_transport.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_version_checker.h"
#include "transport/transport_client.h"
#include "transport/transport_session.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientLocator {

class eSessionLocator;

// Announces version 2 and accepts only a peer that announces 2.
class eVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return kProtocolVersion; }
};

// Frames of the locator protocol: the system messages and the four locator
// types (MsgCreate).
class eMsgEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override;
};

// What the users of the locator hear. Every operation is empty here.
class eProcessorLocator : public xTransport::eProcessorSingle {
 public:
  virtual void OnSessionConnected(eSessionLocator* session) {}
  virtual void OnSessionDisconnected(eSessionLocator* session) {}
  virtual void OnVersionCheckAck(eSessionLocator* session, bool isAllowed,
                                 const std::string& appVersionRequired,
                                 const std::string& appVersionRecommended) {}
  virtual void OnSWAddressAck(eSessionLocator* session, eSWAddressAckResult result,
                              const std::string& swIpAddress, int32_t swSlotId) {}
  // The connection did not come up, or an answer did not come, in time; the
  // connection is closed next.
  virtual void OnSessionTimeout(eSessionLocator* session) {}

  // The held session as a locator session, captured for the caller, or null.
  eSessionLocator* GetSessionLocator();
};

class eSessionLocator : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;

  void OnConnected() override;
  void OnDisconnected() override;
  // Types 1 and 3 go to the processors; every other type is dropped.
  void DispatchMessage(xTCP::eMsg* msg) override;

  // The result of Send: false for an invalid request (unnamed application
  // kind, empty version, empty service name) or a connection not open.
  [[nodiscard]] bool SendVersionCheck(xBase::eAppType appType, const std::string& appVersion);
  [[nodiscard]] bool SendSWAddressReq(const std::string& serviceName);

  xTransportClientNS::eAnswerDeadline& GetDeadline() { return deadline_; }

 private:
  void ForEachLocatorProcessor(const std::function<void(eProcessorLocator*)>& call) {
    xTransportClientNS::ForEachProcessorOf<eProcessorLocator>(GetRegistry(), call);
  }
  bool SendRequest(xDer::eMsg* msg);

  xTransportClientNS::eAnswerDeadline deadline_;
  std::atomic<bool> was_up_{false};
};

// The stand-alone client: its owner runs Update (OpenAddresses starts the
// wait for the connection; Update checks the deadline after the client's
// step).
class eTransportLocator
    : public xTransportClientNS::eDirectoryClient<eProcessorLocator, eSessionLocator, eMsgEncoder,
                                                  eVersionChecker> {
 public:
  eTransportLocator(eThreadPool* threadPool, eThreadBreaker* threadBreaker);
  ~eTransportLocator() override;

  // The session of the connection (not captured), or null before Open.
  eSessionLocator* GetSessionLocator() const { return GetProtocolSession(); }
};

// The locator client on a thread of its own: the same connection parts,
// session and deadline as eTransportLocator; its thread runs the updates.
class eTransportLocatorWithThread
    : public xTransportClientNS::eDirectoryClientWithThread<eProcessorLocator, eSessionLocator,
                                                            eMsgEncoder, eVersionChecker> {
 public:
  explicit eTransportLocatorWithThread(eThreadPool* threadPool);
  ~eTransportLocatorWithThread() override;

  eSessionLocator* GetSessionLocator() const { return GetProtocolSession(); }
};

}  // namespace xTransportClientLocator
