// The name-server client: session dispatch, senders and the transport.
#include "ns/ns_transport.h"

#include "zvk_net/address.h"
#include "ns/internal/ns_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientNS {

// Implements the client's half of the protocol: a session sends the two requests, starts a
// deadline for each one that went out, settles it when an answer arrives and passes the answer's
// fields to the registered processors. Losing an established connection also informs the deadline,
// so a wait survives reconnection. The two transports share this session and differ in who runs
// the updates. The encoder refuses types above 0x7FFFFFFF, because they would turn negative in the
// int32_t that MsgCreate takes.
xDer::eMsg* eMsgEncoder::CreateProtocolMsg(uint32_t type) {
  if (type > 0x7FFFFFFFu) return nullptr;
  return MsgCreate(static_cast<int32_t>(type));
}

eSessionNS* eProcessorNS::GetSessionNS() {
  // The holder gives the reference back if the session has another class; on success release()
  // passes it on, and the caller must release it.
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  if (dynamic_cast<eSessionNS*>(session.get()) == nullptr) return nullptr;
  return static_cast<eSessionNS*>(session.release());  // the caller's reference
}

// ---- session -------------------------------------------------------------------

void eSessionNS::OnConnected() {
  was_up_.store(true);
  // The deadline learns of the connection before the processors do, because a processor may send a
  // request from its callback, and that request's wait has to start after the wait for the
  // connection has been settled.
  deadline_.Connected();
  const std::string address = GetRemoteAddress().ToString(true);
  ForEachNSProcessor([&](eProcessorNS* p) { p->OnSessionConnected(this, address); });
}

void eSessionNS::OnDisconnected() {
  // A connection that was up and drops keeps what was awaited awaited (or
  // starts a wait for the next connection); a failed attempt keeps the wait
  // for the connection running.
  if (was_up_.exchange(false)) deadline_.Dropped(g_transportNSAnswerTimeout);
  ForEachNSProcessor([this](eProcessorNS* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionNS::DispatchMessage(xTCP::eMsg* msg) {
  if (msg == nullptr) return;
  if (msg->GetType() == M_INFO_REQ_ACK) {
    auto* ack = dynamic_cast<eMsgInfoReqAck*>(msg);
    if (ack == nullptr) return;
    // Settled before the callbacks, so that a processor sending its next request from one of them
    // starts a wait which this answer does not end.
    deadline_.AnswerReceived();
    const std::string locator = ack->locatorAddress;
    const std::string required = ack->appVersionRequired;
    const std::string recommended = ack->appVersionRecommended;
    const eInfoReqAckResult result = ack->result;
    ForEachNSProcessor([&](eProcessorNS* p) {
      p->OnInfoReqAck(this, result, locator, required, recommended);
    });
    return;
  }
  if (msg->GetType() == M_SERVICE_ID_REQ_ACK) {
    auto* ack = dynamic_cast<eMsgServiceIdAck*>(msg);
    if (ack == nullptr) return;
    deadline_.AnswerReceived();
    xBase::eServiceIdResolveResults results;
    ack->clientServiceIds.Decode(results);
    const xBase::eServiceIdResolveResults copy(results);
    // The id is handed on as received; matching it to a request is left to the processors.
    const int32_t request_id = ack->requestId;
    ForEachNSProcessor([&](eProcessorNS* p) { p->OnServiceIdAck(this, request_id, copy); });
    return;
  }
  xTransport::eSession::DispatchMessage(msg);
}

bool eSessionNS::SendInfoReq(const std::string& serviceName, xBase::eAppType appType,
                             const std::string& appVersion) {
  // The holder keeps the message alive until the function returns, so req stays valid through
  // Send, and the early return releases it too.
  const eReferencedHolder<xDer::eMsg> msg = AdoptRef(MsgCreate(M_INFO_REQ));
  auto* req = dynamic_cast<eMsgInfoReq*>(msg.get());
  if (req == nullptr) return false;
  req->serviceName = serviceName;
  req->appType = appType;
  req->appVersion = appVersion;
  const bool sent = Send(req);
  // A request that was refused will get no answer, so starting a wait for it would end in a false
  // time-out.
  if (sent) deadline_.RequestSent(g_transportNSAnswerTimeout);
  return sent;
}

bool eSessionNS::SendServiceIdReq(int32_t requestId, const eStrings& emailLogins) {
  if (emailLogins.empty()) return false;
  const eReferencedHolder<xDer::eMsg> msg = AdoptRef(MsgCreate(M_SERVICE_ID_REQ));
  auto* req = dynamic_cast<eMsgServiceIdReq*>(msg.get());
  if (req == nullptr) return false;
  req->requestId = requestId;
  req->emailLogins.FromStrings(emailLogins);
  const bool sent = Send(req);
  if (sent) deadline_.RequestSent(g_transportNSAnswerTimeout);
  return sent;
}

// ---- transport -----------------------------------------------------------------

namespace {

xTCP::eReconnectPeriod ReconnectPeriod() {
  // Read once into a local, so both arguments get the same value; a later change of the setting
  // does not alter the object returned.
  const float period = g_transportNSReconnectPeriod;
  return xTCP::eReconnectPeriod(period, period, 0);
}

}  // namespace

eTransportNS::eTransportNS(eThreadPool* threadPool, eThreadBreaker* threadBreaker)
    : eDirectoryClient("TRANSPORT_NS", threadPool, threadBreaker, ReconnectPeriod(),
                       g_transportPingPeriod, g_transportNSAnswerTimeout,
                       "[eTransportNS] no answer in time (address/%1%)") {}

eTransportNS::~eTransportNS() { Close(); }

// ---- transport with a thread of its own ---------------------------------------

eTransportNSWithThread::eTransportNSWithThread(eThreadPool* threadPool)
    : eDirectoryClientWithThread("TRANSPORT_NS", g_transportNSThreadSleepPeriod,
                                 g_transportNSThreadBouncePeriod, threadPool,
                                 g_transportNSReconnectPeriod, g_transportPingPeriod,
                                 g_transportNSAnswerTimeout,
                                 "[eTransportNSWithThread] no answer in time (address/%1%)") {}

// The thread has to be stopped while the object is still whole; otherwise it could run an update
// on parts already destroyed.
eTransportNSWithThread::~eTransportNSWithThread() { Close(); }

}  // namespace xTransportClientNS
