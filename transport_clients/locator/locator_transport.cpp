// The locator client: session dispatch, senders and the transport.
#include "locator/locator_transport.h"

#include "zvk_net/address.h"
#include "locator/internal/locator_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xTransportClientLocator {

// Types above 0x7FFFFFFF do not fit the signed parameter of MsgCreate: 0x80000000 would turn into
// a negative number. They get null, the same answer as an unknown type.
xDer::eMsg* eMsgEncoder::CreateProtocolMsg(uint32_t type) {
  if (type > 0x7FFFFFFFu) return nullptr;
  return MsgCreate(static_cast<int32_t>(type));
}

// GetSession gives a reference that the holder owns. If the session is of another kind, the holder
// releases it; otherwise release() passes it on, so the caller must adopt or release the result.
eSessionLocator* eProcessorLocator::GetSessionLocator() {
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  if (dynamic_cast<eSessionLocator*>(session.get()) == nullptr) return nullptr;
  return static_cast<eSessionLocator*>(session.release());  // the caller's reference
}

void eSessionLocator::OnConnected() {
  was_up_.store(true);
  // Comes before the processors, which may send from the callback. With 30 seconds and a
  // connection up after 10, a request sent first would keep the old deadline and have 20 seconds
  // left instead of 30.
  deadline_.Connected();
  ForEachLocatorProcessor([this](eProcessorLocator* p) { p->OnSessionConnected(this); });
}

void eSessionLocator::OnDisconnected() {
  // A connection that was up and drops keeps what was awaited awaited (or
  // starts a wait for the next connection); a failed attempt keeps the wait
  // for the connection running.
  if (was_up_.exchange(false)) deadline_.Dropped(g_transportLocatorAnswerTimeout);
  ForEachLocatorProcessor([this](eProcessorLocator* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

void eSessionLocator::DispatchMessage(xTCP::eMsg* msg) {
  if (msg == nullptr) return;
  if (msg->GetType() == M_VERSION_CHECK_ACK) {
    auto* ack = dynamic_cast<eMsgVersionCheckAck*>(msg);
    if (ack == nullptr) return;
    // With nothing else outstanding this clears the deadline, so a processor that sends its next
    // request from the callback starts a full new wait.
    deadline_.AnswerReceived();
    const std::string required = ack->appVersionRequired;
    const std::string recommended = ack->appVersionRecommended;
    const bool allowed = ack->isAllowed;
    ForEachLocatorProcessor([&](eProcessorLocator* p) {
      p->OnVersionCheckAck(this, allowed, required, recommended);
    });
    return;
  }
  if (msg->GetType() == M_SW_ADDRESS_ACK) {
    auto* ack = dynamic_cast<eMsgSWAddressAck*>(msg);
    if (ack == nullptr) return;
    deadline_.AnswerReceived();
    const std::string address = ack->swIpAddress;
    const eSWAddressAckResult result = ack->result;
    const int32_t slot = ack->swSlotId;
    ForEachLocatorProcessor(
        [&](eProcessorLocator* p) { p->OnSWAddressAck(this, result, address, slot); });
    return;
  }
  xTransport::eSession::DispatchMessage(msg);
}

bool eSessionLocator::SendRequest(xDer::eMsg* msg) {
  const bool sent = Send(msg);
  // Only a request that went out is awaited; counting a refused one would time out a working
  // connection. With 30 seconds, requests at 0 and 5 share the deadline 30, and an answer at 10
  // moves it to 40 for the other.
  if (sent) deadline_.RequestSent(g_transportLocatorAnswerTimeout);
  return sent;
}

// The fields are not checked here: an invalid request is refused by Send, and its false comes back
// to the caller.
bool eSessionLocator::SendVersionCheck(xBase::eAppType appType, const std::string& appVersion) {
  const eReferencedHolder<xDer::eMsg> msg = AdoptRef(MsgCreate(M_VERSION_CHECK));
  auto* req = dynamic_cast<eMsgVersionCheck*>(msg.get());
  if (req == nullptr) return false;
  req->appType = appType;
  req->appVersion = appVersion;
  return SendRequest(req);
}

bool eSessionLocator::SendSWAddressReq(const std::string& serviceName) {
  const eReferencedHolder<xDer::eMsg> msg = AdoptRef(MsgCreate(M_SW_ADDRESS_REQ));
  auto* req = dynamic_cast<eMsgSWAddressReq*>(msg.get());
  if (req == nullptr) return false;
  req->serviceName = serviceName;
  return SendRequest(req);
}

namespace {

// The same value serves as first and longest pause, so attempts keep an even pace.
xTCP::eReconnectPeriod ReconnectPeriod() {
  const float period = g_transportLocatorReconnectPeriod;
  return xTCP::eReconnectPeriod(period, period, 0);
}

}  // namespace

eTransportLocator::eTransportLocator(eThreadPool* threadPool, eThreadBreaker* threadBreaker)
    : eDirectoryClient("TRANSPORT_LOCATOR", threadPool, threadBreaker, ReconnectPeriod(),
                       g_transportPingPeriod, g_transportLocatorAnswerTimeout,
                       "[eTransportLocator] no answer in time (address/%1%)") {}

eTransportLocator::~eTransportLocator() { Close(); }

// ---- transport with a thread of its own ---------------------------------------

eTransportLocatorWithThread::eTransportLocatorWithThread(eThreadPool* threadPool)
    : eDirectoryClientWithThread(
          "TRANSPORT_LOCATOR", g_transportLocatorThreadSleepPeriod,
          g_transportLocatorThreadBouncePeriod, threadPool, g_transportLocatorReconnectPeriod,
          g_transportPingPeriod, g_transportLocatorAnswerTimeout,
          "[eTransportLocatorWithThread] no answer in time (address/%1%)") {}

// The thread runs updates on this object, so it has to be stopped and joined before the members
// are destroyed.
eTransportLocatorWithThread::~eTransportLocatorWithThread() { Close(); }

}  // namespace xTransportClientLocator
