// The server's end of the locator protocol: a TLS server
// ("TRANSPORT_CLIENT") on a worker thread of its own, one session per
// accepted client, the processor interface through which the locator's
// behaviour hears the requests, and the answer senders.
//
//   xTransportClientLocator::eTransportClient server(&pool);
//   server.ProcessorRegister(locator);             // an eProcessorClient
//   server.Open("127.0.0.1:0", 0, 0);
//   // locator->OnVersionCheck: session->SendVersionCheckAck(true, "1.0", "1.4")
//   // locator->OnSWAddressReq: session->SendSWAddressAck(SUCCESS, "10.0.0.5:4002", 1)
//   server.Close();
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "locator/internal/locator_msgs.h"
#include "base/protocol_enums.h"
#include "transport/transport_server.h"
#include "transport/transport_session.h"

class eThreadPool;

namespace xTransportClientLocator {

class eSessionClient;

// What the locator's behaviour hears. Every operation is empty here.
class eProcessorClient : public xTransport::eProcessorMultiple {
 public:
  virtual void OnSessionConnected(eSessionClient* session) {}
  virtual void OnSessionDisconnected(eSessionClient* session) {}
  virtual void OnVersionCheck(eSessionClient* session, xBase::eAppType appType,
                              const std::string& appVersion) {}
  virtual void OnSWAddressReq(eSessionClient* session, const std::string& serviceName) {}
};

class eSessionClient : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;

  void OnConnected() override;
  void OnDisconnected() override;
  // Types 0 and 2 go to the processors; every other type is dropped.
  void DispatchMessage(xTCP::eMsg* msg) override;
  // A locator's clients never log in and send only two small requests: a
  // frame above the limit before login closes the connection as soon as
  // its header is read, as on the listeners whose peers log in.
  bool KeepsPreLoginFrameLimit() const override { return true; }

  [[nodiscard]] bool SendVersionCheckAck(bool isAllowed, const std::string& appVersionRequired,
                                         const std::string& appVersionRecommended);
  [[nodiscard]] bool SendSWAddressAck(eSWAddressAckResult result, const std::string& swIpAddress,
                                      int32_t swSlotId);

 private:
  void ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call);
};

class eTransportClient : public xTransport::eServerWithThread {
 public:
  explicit eTransportClient(eThreadPool* threadPool);
  ~eTransportClient() override;

  void ProcessorRegister(eProcessorClient* processor) { Register(processor); }
  void ProcessorUnregister(eProcessorClient* processor) { Unregister(processor); }

  // SHA-256 of the server certificate's public key, lower-case hex.
  std::string GetPinSha256() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override;
  xTCP::eCryptoChannel* CreateCryptoChannel(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

}  // namespace xTransportClientLocator
