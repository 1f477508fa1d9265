// The server's end of the name-server protocol: a TLS server
// ("TRANSPORT_CLIENT") on a worker thread of its own, one session per
// accepted client, the processor interface through which the server's
// behaviour hears the requests, and the answer senders.
//
//   xTransportClientNS::eTransportClient server(&pool);
//   server.ProcessorRegister(nameServer);          // an eProcessorClient
//   server.Open("127.0.0.1:0", 0, 0);
//   // nameServer->OnInfoReq: session->SendInfoReqAckForVersion(appVersion, ...)
//   server.Close();                                // threads stopped and joined
//
// A client whose version has "1.3" as its first two parts reads the older
// answer form (xV1_3::eMsgInfoReqAck); SendInfoReqAckForVersion picks the
// form by the client's version.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ns/internal/ns_msgs.h"
#include "base/protocol_enums.h"
#include "base/service_id.h"
#include "transport/transport_server.h"
#include "transport/transport_session.h"
#include "zvk_base/strings.h"

class eThreadPool;

namespace xTransportClientNS {

class eSessionClient;

// What the server's behaviour hears. Every operation is empty here.
class eProcessorClient : public xTransport::eProcessorMultiple {
 public:
  virtual void OnSessionConnected(eSessionClient* session) {}
  virtual void OnSessionDisconnected(eSessionClient* session) {}
  virtual void OnInfoReq(eSessionClient* session, const std::string& serviceName,
                         xBase::eAppType appType, const std::string& appVersion) {}
  virtual void OnServiceIdReq(eSessionClient* session, int32_t requestId,
                              const eStrings& emailLogins) {}
};

// The result and service state as the "1.3" form carries them.
xV1_3::eInfoReqAckResult ToV1_3Result(eInfoReqAckResult result);
xV1_3::eInfoReqAckServiceState ToV1_3ServiceState(xBase::eServiceState state);
// True when the version text's first two parts are those of "1.3.0.0".
bool IsV1_3Client(const std::string& appVersion);

class eSessionClient : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;

  void OnConnected() override;
  void OnDisconnected() override;
  // Types 0 and 2 go to the processors; every other type is dropped.
  void DispatchMessage(xTCP::eMsg* msg) override;

  // The current answer form.
  [[nodiscard]] bool SendInfoReqAck(eInfoReqAckResult result, const std::string& locatorAddress,
                                    const std::string& appVersionRequired,
                                    const std::string& appVersionRecommended);
  // The "1.3" form, with the result and the state translated.
  [[nodiscard]] bool SendInfoReqAckV1_3(eInfoReqAckResult result, xBase::eServiceState state,
                                        const std::string& locatorAddress,
                                        const std::string& appVersionRequired,
                                        const std::string& appVersionRecommended);
  // The form that the client's version reads.
  [[nodiscard]] bool SendInfoReqAckForVersion(const std::string& appVersion,
                                              eInfoReqAckResult result,
                                              xBase::eServiceState state,
                                              const std::string& locatorAddress,
                                              const std::string& appVersionRequired,
                                              const std::string& appVersionRecommended);
  // One record per result, in list order.
  [[nodiscard]] bool SendServiceIdAck(int32_t requestId,
                                      const xBase::eServiceIdResolveResults& results);

 private:
  void ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call);
};

class eTransportClient : public xTransport::eServerWithThread {
 public:
  explicit eTransportClient(eThreadPool* threadPool);
  ~eTransportClient() override;

  void ProcessorRegister(eProcessorClient* processor) { Register(processor); }
  void ProcessorUnregister(eProcessorClient* processor) { Unregister(processor); }

  // SHA-256 of the server certificate's public key, lower-case hex; empty
  // when there is none.
  std::string GetPinSha256() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

// `msg` as a message of class M, or null; a message of another class is
// released.
template <class M>
M* MsgAs(xDer::eMsg* msg) {
  eReferencedHolder<xDer::eMsg> created = AdoptRef(msg);
  if (dynamic_cast<M*>(msg) == nullptr) return nullptr;
  return static_cast<M*>(created.release());  // the caller's reference
}


}  // namespace xTransportClientNS
