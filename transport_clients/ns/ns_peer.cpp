// The server's end of the name-server protocol.
#include "ns/ns_peer.h"

#include "ns/internal/ns_settings.h"
#include "ns/ns_transport.h"
#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "base/version.h"
#include "zvk_base/text_functions.h"

namespace xTransportClientNS {

// Unpacks the two request types that a session receives, hands them to the registered processors,
// and builds the answers those processors send back through the same session. Clients of version
// 1.3 get an older message class, so their results and service states are translated by the
// functions here. Other clients get the current class, which carries no service state. The
// transport's Create methods supply the parts of a connection, and a new session receives the
// registry through which it later finds the processors.
xV1_3::eInfoReqAckResult ToV1_3Result(eInfoReqAckResult result) {
  switch (result) {
    case eInfoReqAckResult::SUCCESS: return xV1_3::eInfoReqAckResult::SUCCESS;
    case eInfoReqAckResult::UPDATE_REQUIRED: return xV1_3::eInfoReqAckResult::UPDATE_REQUIRED;
    default: return xV1_3::eInfoReqAckResult::SERVICE_UNAVAILABLE;
  }
}

// Several states share one older value: BLOCKED and OBSOLETE both become BLOCKED, and a state
// without a case of its own becomes NOT_FOUND. A state added to the enum therefore reads as
// NOT_FOUND to these clients until it gets a case.
xV1_3::eInfoReqAckServiceState ToV1_3ServiceState(xBase::eServiceState state) {
  switch (state) {
    case xBase::eServiceState::OK: return xV1_3::eInfoReqAckServiceState::OK;
    case xBase::eServiceState::READ_ONLY: return xV1_3::eInfoReqAckServiceState::READ_ONLY;
    case xBase::eServiceState::BLOCKED:
    case xBase::eServiceState::OBSOLETE: return xV1_3::eInfoReqAckServiceState::BLOCKED;
    default: return xV1_3::eInfoReqAckServiceState::NOT_FOUND;
  }
}

bool IsV1_3Client(const std::string& appVersion) {
  // Built once, on first use, even with several threads calling; leaving it allocated keeps it
  // usable while other statics are destroyed at exit.
  static const xBase::eVersion& kV1_3 = *new xBase::eVersion("1.3.0.0");  // never destroyed
  xBase::eVersion version;
  (void)version.Parse(appVersion);  // a partial version keeps the parts it read
  return version.IsEqualMajorMinor(kV1_3);
}


// ---- session -------------------------------------------------------------------

void eSessionClient::ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call) {
  ForEachProcessorOf<eProcessorClient>(GetRegistry(), call);
}

void eSessionClient::OnConnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionConnected(this); });
}

void eSessionClient::OnDisconnected() {
  // The processors are told first, so they hear of the loss before the base class has done its own
  // part.
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionClient::DispatchMessage(xTCP::eMsg* msg) {
  if (msg == nullptr) return;
  if (msg->GetType() == M_INFO_REQ) {
    // The type number alone does not prove the class, so the cast is checked; a mismatch ends here
    // and does not reach the base.
    auto* req = dynamic_cast<eMsgInfoReq*>(msg);
    if (req == nullptr) return;
    // The fields are copied out first, so what the processors are given does not depend on the
    // message object during the calls.
    const std::string service = req->serviceName;
    const std::string version = req->appVersion;
    const xBase::eAppType app = req->appType;
    ForEachClientProcessor(
        [&](eProcessorClient* p) { p->OnInfoReq(this, service, app, version); });
    return;
  }
  if (msg->GetType() == M_SERVICE_ID_REQ) {
    auto* req = dynamic_cast<eMsgServiceIdReq*>(msg);
    if (req == nullptr) return;
    // This list lives in this call's frame, so a processor that needs the logins after its
    // callback has to copy them.
    eStrings logins;
    req->emailLogins.ToStrings(logins);
    const int32_t request_id = req->requestId;
    ForEachClientProcessor(
        [&](eProcessorClient* p) { p->OnServiceIdReq(this, request_id, logins); });
    return;
  }
  xTransport::eSession::DispatchMessage(msg);
}

bool eSessionClient::SendInfoReqAck(eInfoReqAckResult result, const std::string& locatorAddress,
                                    const std::string& appVersionRequired,
                                    const std::string& appVersionRecommended) {
  auto* ack = MsgAs<eMsgInfoReqAck>(MsgCreate(M_INFO_REQ_ACK));
  if (ack == nullptr) return false;
  ack->result = result;
  ack->locatorAddress = locatorAddress;
  ack->appVersionRequired = appVersionRequired;
  ack->appVersionRecommended = appVersionRecommended;
  return xTCP::SendCreated(*this, ack);
}

// The older form splits the outcome in two: a result of SERVICE_NOT_FOUND with the state OBSOLETE
// goes out as SERVICE_UNAVAILABLE with BLOCKED.
bool eSessionClient::SendInfoReqAckV1_3(eInfoReqAckResult result, xBase::eServiceState state,
                                        const std::string& locatorAddress,
                                        const std::string& appVersionRequired,
                                        const std::string& appVersionRecommended) {
  // Made directly, because MsgCreate yields the current class for this message type; nothrow turns
  // a failed allocation into the null tested next.
  auto* ack = new (std::nothrow) xV1_3::eMsgInfoReqAck;
  if (ack == nullptr) return false;
  ack->result = ToV1_3Result(result);
  ack->serviceState = ToV1_3ServiceState(state);
  ack->locatorAddress = locatorAddress;
  ack->appVersionRequired = appVersionRequired;
  ack->appVersionRecommended = appVersionRecommended;
  return xTCP::SendCreated(*this, ack);
}

bool eSessionClient::SendInfoReqAckForVersion(const std::string& appVersion,
                                              eInfoReqAckResult result,
                                              xBase::eServiceState state,
                                              const std::string& locatorAddress,
                                              const std::string& appVersionRequired,
                                              const std::string& appVersionRecommended) {
  if (IsV1_3Client(appVersion)) {
    return SendInfoReqAckV1_3(result, state, locatorAddress, appVersionRequired,
                              appVersionRecommended);
  }
  return SendInfoReqAck(result, locatorAddress, appVersionRequired, appVersionRecommended);
}

bool eSessionClient::SendServiceIdAck(int32_t requestId,
                                      const xBase::eServiceIdResolveResults& results) {
  auto* ack = MsgAs<eMsgServiceIdAck>(MsgCreate(M_SERVICE_ID_REQ_ACK));
  if (ack == nullptr) return false;
  // The request's own id goes back with the answer, which lets the client tell which request it
  // belongs to.
  ack->requestId = requestId;
  ack->clientServiceIds.Encode(results);
  return xTCP::SendCreated(*this, ack);
}

// ---- transport -----------------------------------------------------------------

eTransportClient::eTransportClient(eThreadPool* threadPool)
    : xTransport::eServerWithThread(
          "TRANSPORT_CLIENT", -1,
          static_cast<unsigned>(g_transportClientThreadsMaxCount > 0
                                    ? g_transportClientThreadsMaxCount.Value()
                                    : 1),
          g_transportClientThreadsLoadToStartNew, g_transportClientThreadMaxSize,
          g_transportClientThreadSleepPeriod, g_transportClientThreadBouncePeriod, threadPool,
          g_transportPingPeriod, false, 0, 2147483647) {}

// Closing here stops the server while this class's overrides still apply; in a base destructor,
// virtual calls would no longer reach them.
eTransportClient::~eTransportClient() { Close(); }

std::string eTransportClient::GetPinSha256() const { return xNet::ServerPinSha256(GetSSLSetup()); }

xTCP::eMsgEncoder* eTransportClient::CreateEncoder() { return new eMsgEncoder; }

xTCP::eSession* eTransportClient::CreateSession(int connectionId, xTCP::eMsgProcessor* processor) {
  return new eSessionClient(GetRegistry(), connectionId, processor);
}

xTCP::eCryptoChannel* eTransportClient::CreateCryptoChannel(xTCP::eMsgProcessor* processor) {
  return new xDer::eCryptoChannel(processor);
}

// The checker and the encoder are the classes the client uses too, so a change to either affects
// both ends of the protocol.
xTCP::eVersionChecker* eTransportClient::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}

xTCP::ePingSender* eTransportClient::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

}  // namespace xTransportClientNS
