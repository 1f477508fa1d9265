// The gateway's end of the data-gateway protocol: listeners on consecutive
// ports that share one processor registry (eTransportClients), each a TLS
// server with a self-signed certificate and a slice of the session-id range
// (eTransportClient), the session of one accepted connection with the
// gateway's send operations (eSessionClient), and the processor interface
// through which a gateway's behaviour hears of connections and messages.
//
//   xTransportClientDG::eTransportClients gateway(&pool);
//   gateway.ProcessorRegister(behaviour);        // an eProcessorClient
//   gateway.Open("127.0.0.1", 0, 1);             // port 0: any free port
//   // behaviour->OnResourceUploadStart: SetKeyText, SendResourceUploadStartAck,
//   //   StartCryptoChannel (the gateway is the channel's initiator)
//   gateway.Stop();                              // threads stopped and joined
//
// As on the client side, types 200 and up travel only inside the channel: a
// chunk that arrives before it is up fails the channel and the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dg/dg_msgs.h"
#include "transport/transport_server.h"
#include "transport/transport_session.h"
#include "transport_tcp/tcp_msg_processor.h"

class eThreadPool;

namespace xTransportClientDG {

class eSessionClient;

// The gateway's behaviour; every operation has an empty default.
class eProcessorClient : public xTransport::eProcessorMultiple {
 public:
  virtual void OnSessionConnected(eSessionClient*) {}
  virtual void OnSessionDisconnected(eSessionClient*) {}
  virtual void OnSessionCryptoEstablished(eSessionClient*) {}
  virtual void OnResourceUploadStart(eSessionClient*, int32_t /*sessionId*/, uint32_t /*size*/) {}
  virtual void OnResourcePut(eSessionClient*, int32_t /*sessionId*/, uint32_t /*sequenceNumber*/,
                             const std::string& /*payload*/) {}
  virtual void OnResourcePutComplete(eSessionClient*, int32_t /*sessionId*/) {}
  virtual void OnResourceDownloadStart(eSessionClient*, int32_t /*sessionId*/,
                                       uint32_t /*processedSize*/) {}
  virtual void OnResourcePutAck(eSessionClient*, int32_t /*sessionId*/,
                                uint32_t /*sequenceNumber*/, eResourcePutAckResult) {}
  virtual void OnResourcePutCompleteAck(eSessionClient*, int32_t /*sessionId*/) {}
};

class eSessionClient : public xTransport::eSession {
 public:
  eSessionClient(xTransport::eProcessors* registry, int id, xTCP::eMsgProcessor* msgProcessor);

  int GetCryptedTypeFirst() const override { return kCryptedTypeFirst; }
  void OnConnected() override;
  void OnDisconnected() override;
  void OnChannelUp() override;
  void DispatchMessage(xTCP::eMsg* msg) override;

  [[nodiscard]] bool SendResourceUploadStartAck(int32_t sessionId, uint32_t size,
                                                eResourceUploadStartResult result);
  [[nodiscard]] bool SendResourceDownloadStartAck(int32_t sessionId, uint32_t size,
                                                  eResourceDownloadStartResult result);
  // The first `length` bytes of `payload` (0: all); a length beyond the
  // payload is refused.
  [[nodiscard]] bool SendResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                     const std::string& payload, uint32_t length);
  // The whole `payload`, taken over without a copy.
  [[nodiscard]] bool SendResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                     std::string&& payload);
  // The same chunk made ready ahead of its sending, into `prepared`; it
  // leaves with SendPrepared (xTCP::eSession).
  [[nodiscard]] bool PrepareResourcePut(int32_t sessionId, uint32_t sequenceNumber,
                                        std::string&& payload, xTCP::ePreparedMsg& prepared);
  [[nodiscard]] bool SendResourcePutAck(int32_t sessionId, uint32_t sequenceNumber,
                                        eResourcePutAckResult result);
  [[nodiscard]] bool SendResourcePutComplete(int32_t sessionId);
  [[nodiscard]] bool SendResourcePutCompleteAck(int32_t sessionId);

  void ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call);

 private:
  bool SendNew(xDer::eMsg* msg);
};

// One listener with its slice [firstId, idBound) of session ids.
class eTransportClient : public xTransport::eServerWithThread {
 public:
  // `registry` (captured) is shared by all listeners of a set.
  eTransportClient(eThreadPool* threadPool, int firstId, int idBound,
                   xTransport::eProcessors* registry);
  ~eTransportClient() override;

  // The server opens on "host:port" with the protocol's buffer sizes.
  [[nodiscard]] bool Open(const std::string& address);
  using xTransport::eServerWithThread::Open;

  // SHA-256 of the certificate's public key, lower-case hex; empty when
  // there is none.
  std::string GetPinSha256() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;

  int GetFirstId() const { return first_id_; }

 private:
  eReferencedHolder<xTransport::eProcessors> shared_;
  int first_id_;
};

// Listeners on consecutive ports with one registry.
class eTransportClients : public xTransport::eProcessorsRegistrator {
 public:
  explicit eTransportClients(eThreadPool* threadPool);
  ~eTransportClients();
  eTransportClients(const eTransportClients&) = delete;
  eTransportClients& operator=(const eTransportClients&) = delete;

  // `count` listeners on `address` at ports firstPort, firstPort + 1, ...
  // (port 0: each takes any free port); listener i owns the session ids
  // from i * (2147483647 / count). False when one could not open (those
  // opened before it stay).
  [[nodiscard]] bool Open(const std::string& address, uint16_t firstPort, int count);
  void CloseAll();
  bool AreAllOpen() const;
  // Every listener's thread and server stopped, then all removed.
  void Stop();

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }

  size_t GetCount() const { return listeners_.size(); }
  eTransportClient* GetListener(size_t i) const { return listeners_[i].get(); }

 private:
  eThreadPool* pool_;
  std::vector<std::unique_ptr<eTransportClient>> listeners_;
};

}  // namespace xTransportClientDG
