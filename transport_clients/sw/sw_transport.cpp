// The main service client transports: construction values and factories.
#include "sw/sw_transport.h"

#include "sw/sw_settings.h"

namespace xTransportClientSW {

namespace {

// Both transports are built here from the settings as they stand at construction. ReconnectPeriod
// passes one value as the first and the longest wait, with no growth, so at 15.0 each wait is 15
// seconds.
xTCP::eReconnectPeriod ReconnectPeriod() {
  const float period = g_transportSWServerReconnectPeriod;
  return xTCP::eReconnectPeriod(period, period, 0);
}

}  // namespace

eTransportSW::eTransportSW(eThreadPool* threadPool, eThreadBreaker* threadBreaker, int id)
    : eDerClient("TRANSPORT_SW", id, threadPool, threadBreaker, ReconnectPeriod(),
                 g_transportPingPeriod, false) {}

// Closes here and not only in a base destructor: virtual calls made during Close still reach this
// class, whose parts all exist until this body ends.
eTransportSW::~eTransportSW() { Close(); }

eTransportSwWithThread::eTransportSwWithThread(eThreadPool* threadPool)
    : eDerClient("TRANSPORT_SW", -1, g_transportSWServerThreadSleepPeriod,
                 g_transportSWServerThreadBouncePeriod, threadPool,
                 g_transportSWServerReconnectPeriod, g_transportPingPeriod) {}

eTransportSwWithThread::~eTransportSwWithThread() { Close(); }

}  // namespace xTransportClientSW
