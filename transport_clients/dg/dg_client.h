// The client end of the data-gateway protocol: the transports manager
// ("TRANSPORT_DG") that opens one TLS connection per transfer, the session
// of such a connection with its six send operations, and the processor
// interfaces through which a transfer hears of its connection and of the
// gateway's messages.
//
//   xTransportClientDG::eTransportsManagerDG manager(&pool, &breaker);
//   manager.Start();
//   eTransportDG* transport = manager.TransportGet(dgAddress, "", -1);
//   transport->ProcessorRegister(upload);        // an eProcessorDG
//   // upload->OnSessionConnected: SendResourceUploadStart, then
//   //   session->SetKeyText(xBase::MakeHash64(approveCodeHash, dgSessionKey));
//   // the gateway opens the crypto channel; chunks move one at a time
//   while (...) { manager.Update(); breaker.Sleep(); }   // dispatch happens here
//   transport->Disconnect(); ... transport->IsClosed() ...
//   transport->ProcessorUnregister(upload);
//   manager.TransportRelease(transport);         // true; transport is null now
//   manager.CloseAll();
//
// eTransportsManagerDGWithThread is the same manager updated by a thread of
// its own ("TRANSPORT_DG", sleep and bounce periods from
// "transport_client_dg_transportDGThreadSleepPeriod" and
// "..._transportDGThreadBouncePeriod"): Start starts the thread, the
// processors hear everything on it, and CloseAll stops and joins it before
// the transports close. A transport connects as soon as TransportGet made
// it, so a processor registered afterwards may find its session connected
// already (it is attached, but hears no OnSessionConnected for it).
//
// The client never starts the crypto channel: the gateway opens it after the
// start message, with the key material both ends derive; the client answers.
// Types 200 to 203 travel only inside the established channel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dg/dg_msgs.h"
#include "transport/transport_client.h"
#include "transport/transport_session.h"
#include "transport_tcp/tcp_msg_processor.h"
#include "transport_tcp/tcp_run_gate.h"
#include "zvk_base/thread.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportClientDG {

class eSessionDG;

// Connection events of a data-gateway transport; empty defaults.
class iProcessorDgConnection {
 public:
  virtual ~iProcessorDgConnection() = default;
  virtual void OnSessionConnected(eSessionDG*) {}
  virtual void OnSessionDisconnected(eSessionDG*) {}
  virtual void OnSessionCryptoEstablished(eSessionDG*) {}
};

// The gateway's messages; empty defaults. A payload belongs to the session
// and is freed when the call returns.
class iProcessorDgSessions {
 public:
  virtual ~iProcessorDgSessions() = default;
  virtual void OnResourceUploadStartAck(eSessionDG*, int32_t /*sessionId*/, uint32_t /*size*/,
                                        eResourceUploadStartResult) {}
  virtual void OnResourcePutAck(eSessionDG*, int32_t /*sessionId*/, uint32_t /*sequenceNumber*/,
                                eResourcePutAckResult) {}
  virtual void OnResourcePutCompleteAck(eSessionDG*, int32_t /*sessionId*/) {}
  virtual void OnResourceDownloadStartAck(eSessionDG*, int32_t /*sessionId*/, uint32_t /*size*/,
                                          eResourceDownloadStartResult) {}
  virtual void OnResourcePut(eSessionDG*, int32_t /*sessionId*/, uint32_t /*sequenceNumber*/,
                             const std::string& /*payload*/) {}
  virtual void OnResourcePutComplete(eSessionDG*, int32_t /*sessionId*/) {}
};

// What a transfer implements: one session at a time, both interfaces.
class eProcessorDG : public xTransport::eProcessorSingle,
                     public iProcessorDgConnection,
                     public iProcessorDgSessions {};

// The session of one data-gateway transport, kept across reconnections.
class eSessionDG : public xTransport::eSession {
 public:
  eSessionDG(xTransport::eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor);

  int GetCryptedTypeFirst() const override { return kCryptedTypeFirst; }
  void OnConnected() override;
  void OnDisconnected() override;
  void OnChannelUp() override;
  void DispatchMessage(xTCP::eMsg* msg) override;

  // Send operations: true when the connection took the message (sent, or
  // held in the channel's window until the channel is up).
  [[nodiscard]] bool SendResourceUploadStart(int32_t sessionId, uint32_t size);
  [[nodiscard]] bool SendResourceDownloadStart(int32_t sessionId, uint32_t processedSize);
  // The message gets its own copy of the first `length` bytes of `payload`
  // (0: all of it). A length beyond the payload is refused (false, logged).
  [[nodiscard]] bool SendResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                     const std::string& payload, uint32_t length);
  // The same chunk made ready ahead of its sending, into `prepared`; it
  // leaves with SendPrepared (xTCP::eSession). False as SendResourcePut
  // refuses.
  [[nodiscard]] bool PrepareResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                        const std::string& payload, uint32_t length,
                                        xTCP::ePreparedMsg& prepared);
  [[nodiscard]] bool SendResourcePutAck(int32_t sessionId, uint32_t sequenceNumber,
                                        eResourcePutAckResult result);
  [[nodiscard]] bool SendResourcePutComplete(int32_t sessionId);
  [[nodiscard]] bool SendResourcePutCompleteAck(int32_t sessionId);

  // Every enabled eProcessorDG of the transport, in registration order, on
  // a snapshot of the registry.
  void ForEachDGProcessor(const std::function<void(eProcessorDG*)>& call);

 private:
  bool SendNew(xDer::eMsg* msg);
};

// One connection to one gateway address; made only by the manager.
class eTransportDG : public xTransport::eClientMulti {
 public:
  eTransportDG(const std::string& name, int id, xTCP::eClientsManager* manager,
               eThreadBreaker* breaker, const xTCP::eReconnectPeriod& period, float pingPeriod);
  ~eTransportDG() override;

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }
  // The session (not captured), or null before the transport opened.
  eSessionDG* GetSessionDG() const;
  // True when there is no connection or it is not connected (closing,
  // closed, or between attempts).
  bool IsClosed() const { return !HasConnection() || !IsConnected(); }

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

// The data-gateway transports of one service client, keyed by id.
class eTransportsManagerDG : public xTransport::eClientsManager {
 public:
  eTransportsManagerDG(eThreadPool* threadPool, eThreadBreaker* threadBreaker);
  ~eTransportsManagerDG() override;

  // The transport with `id`, or (id -1) a new one with a fresh id, already
  // connecting to `address`; captured for the caller. Null when the TLS
  // set-up is unusable or the transport cannot open.
  [[nodiscard]] eTransportDG* TransportGet(const std::string& address,
                                           const std::string& secondaryAddress, int id);
  // Removes the transport from the manager (its connection closes on the
  // next Update); on success the caller's reference is released and the
  // pointer emptied. False for an empty pointer or a transport this manager
  // does not hold.
  [[nodiscard]] bool TransportRelease(eTransportDG*& transport);

  // Pins the gateway's public key for later transports (empty: the
  // setting's pins, or none).
  void SetPinSha256(const std::string& pin) { MutableSSLSetup().pin_sha256 = pin; }

  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float pingPeriod) override;
};

// The manager updated by a thread of its own, built on the thread's breaker.
class eTransportsManagerDGWithThread : public eThreadRunnerWithBreaker,
                                       public eTransportsManagerDG {
 public:
  explicit eTransportsManagerDGWithThread(eThreadPool* threadPool);
  // Stops the thread, then closes every transport.
  ~eTransportsManagerDGWithThread() override;

  bool MayExceedPoolLimit() override { return true; }
  // Starts the thread (the manager's Start and the thread's are one).
  [[nodiscard]] bool Start() override;
  // The thread stops and is joined, then every transport closes.
  void CloseAll() override;

  // The thread's loop: steps until stopped, sleeping at most until the next
  // timer of a transport.
  void Run() override;
  // Wakes the loop and waits for it to return (its steps start and stop
  // pooled transport threads), then joins.
  void Finish() override;
  // The manager's Update; the loop goes on.
  bool Step() override;

 private:
  xTCP::eRunGate gate_;
};

}  // namespace xTransportClientDG
