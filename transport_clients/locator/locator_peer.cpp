// The server's end of the locator protocol.
#include "locator/locator_peer.h"

#include <new>

#include "locator/internal/locator_settings.h"
#include "locator/locator_transport.h"
#include "ns/ns_peer.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_ping_sender.h"

namespace xTransportClientLocator {

void eSessionClient::ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call) {
  xTransportClientNS::ForEachProcessorOf<eProcessorClient>(GetRegistry(), call);
}

void eSessionClient::OnConnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionConnected(this); });
}

void eSessionClient::OnDisconnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionClient::DispatchMessage(xTCP::eMsg* msg) {
  if (msg == nullptr) return;
  if (msg->GetType() == M_VERSION_CHECK) {
    auto* req = dynamic_cast<eMsgVersionCheck*>(msg);
    if (req == nullptr) return;
    const std::string version = req->appVersion;
    const xBase::eAppType app = req->appType;
    ForEachClientProcessor([&](eProcessorClient* p) { p->OnVersionCheck(this, app, version); });
    return;
  }
  if (msg->GetType() == M_SW_ADDRESS_REQ) {
    auto* req = dynamic_cast<eMsgSWAddressReq*>(msg);
    if (req == nullptr) return;
    const std::string service = req->serviceName;
    ForEachClientProcessor([&](eProcessorClient* p) { p->OnSWAddressReq(this, service); });
    return;
  }
  xTransport::eSession::DispatchMessage(msg);
}

bool eSessionClient::SendVersionCheckAck(bool isAllowed, const std::string& appVersionRequired,
                                         const std::string& appVersionRecommended) {
  auto* ack = xTransportClientNS::MsgAs<eMsgVersionCheckAck>(MsgCreate(M_VERSION_CHECK_ACK));
  if (ack == nullptr) return false;
  ack->isAllowed = isAllowed;
  ack->appVersionRequired = appVersionRequired;
  ack->appVersionRecommended = appVersionRecommended;
  return xTCP::SendCreated(*this, ack);
}

bool eSessionClient::SendSWAddressAck(eSWAddressAckResult result, const std::string& swIpAddress,
                                      int32_t swSlotId) {
  auto* ack = xTransportClientNS::MsgAs<eMsgSWAddressAck>(MsgCreate(M_SW_ADDRESS_ACK));
  if (ack == nullptr) return false;
  ack->result = result;
  ack->swIpAddress = swIpAddress;
  ack->swSlotId = swSlotId;
  return xTCP::SendCreated(*this, ack);
}

eTransportClient::eTransportClient(eThreadPool* threadPool)
    : xTransport::eServerWithThread(
          "TRANSPORT_CLIENT", -1,
          static_cast<unsigned>(g_transportClientThreadsMaxCount > 0
                                    ? g_transportClientThreadsMaxCount.Value()
                                    : 1),
          g_transportClientThreadsLoadToStartNew, g_transportClientThreadMaxSize,
          g_transportClientThreadSleepPeriod, g_transportClientThreadBouncePeriod, threadPool,
          g_transportPingPeriod, false, 0, 2147483647) {}

eTransportClient::~eTransportClient() { Close(); }

std::string eTransportClient::GetPinSha256() const {
  return xNet::ServerPinSha256(GetSSLSetup());
}

xTCP::eMsgEncoder* eTransportClient::CreateEncoder() { return new eMsgEncoder; }

xTCP::eSession* eTransportClient::CreateSession(int connectionId, xTCP::eMsgProcessor* processor) {
  return new eSessionClient(GetRegistry(), connectionId, processor);
}

xTCP::eCryptoChannel* eTransportClient::CreateCryptoChannel(xTCP::eMsgProcessor* processor) {
  return new xDer::eCryptoChannel(processor);
}

xTCP::eVersionChecker* eTransportClient::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}

xTCP::ePingSender* eTransportClient::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

}  // namespace xTransportClientLocator
