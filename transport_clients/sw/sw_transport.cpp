// The main service client transports: construction values and factories.
#include "sw/sw_transport.h"

#include "sw/sw_session.h"
#include "sw/sw_settings.h"
#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_ping_sender.h"

namespace xTransportClientSW {

namespace {

xTCP::eReconnectPeriod ReconnectPeriod() {
  const float period = g_transportSWServerReconnectPeriod;
  return xTCP::eReconnectPeriod(period, period, 0);
}

}  // namespace

eTransportSW::eTransportSW(eThreadPool* threadPool, eThreadBreaker* threadBreaker, int id)
    : xTransport::eClient("TRANSPORT_SW", id, threadPool, threadBreaker, ReconnectPeriod(),
                          g_transportPingPeriod, false) {}

eTransportSW::~eTransportSW() { Close(); }

eSessionSW* eTransportSW::GetSessionSW() const {
  return dynamic_cast<eSessionSW*>(GetSession());
}

xTCP::eMsgEncoder* eTransportSW::CreateEncoder() { return new eMsgEncoder; }

xTCP::eSession* eTransportSW::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSessionSW(GetRegistry(), GetId(), processor);
}

xTCP::eCryptoChannel* eTransportSW::CreateCryptoChannel(xTCP::eMsgProcessor* processor) {
  return new xDer::eCryptoChannel(processor);
}

xTCP::eVersionChecker* eTransportSW::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}

xTCP::ePingSender* eTransportSW::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

eTransportSwWithThread::eTransportSwWithThread(eThreadPool* threadPool)
    : xTransport::eClientWithThread("TRANSPORT_SW", -1, g_transportSWServerThreadSleepPeriod,
                                    g_transportSWServerThreadBouncePeriod, threadPool,
                                    g_transportSWServerReconnectPeriod, g_transportPingPeriod) {}

eTransportSwWithThread::~eTransportSwWithThread() { Close(); }

eSessionSW* eTransportSwWithThread::GetSessionSW() const {
  return dynamic_cast<eSessionSW*>(GetSession());
}

xTCP::eMsgEncoder* eTransportSwWithThread::CreateEncoder() { return new eMsgEncoder; }

xTCP::eSession* eTransportSwWithThread::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSessionSW(GetRegistry(), GetId(), processor);
}

xTCP::eCryptoChannel* eTransportSwWithThread::CreateCryptoChannel(
    xTCP::eMsgProcessor* processor) {
  return new xDer::eCryptoChannel(processor);
}

xTCP::eVersionChecker* eTransportSwWithThread::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}

xTCP::ePingSender* eTransportSwWithThread::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

}  // namespace xTransportClientSW
