// Registration of the transport's settings.
#include "tcp_settings.h"

namespace xTCP {
namespace settings {

eSet<int> threadSingleIdleTime("zvk_transport_tcp_threadSingleIdleTime", 100);
eSet<int> threadSingleSelectTimeout("zvk_transport_tcp_threadSingleSelectTimeout", 10);
eSet<int> threadSingleSelectTimeoutShort("zvk_transport_tcp_threadSingleSelectTimeoutShort", 1);
eSet<int> threadIdleTime("zvk_transport_tcp_threadIdleTime", 50);
eSet<int> threadSelectTimeout("zvk_transport_tcp_threadSelectTimeout", 10);
eSet<int> threadSelectTimeoutShort("zvk_transport_tcp_threadSelectTimeoutShort", 1);
eSet<int> serverConnectionsUpdateCountMax("zvk_transport_tcp_serverConnectionsUpdateCountMax",
                                          1000);
eSet<int> listenerAcceptPeriod("zvk_transport_tcp_listenerAcceptPeriod", 10000);
eSet<float> reconnectPeriod("zvk_transport_tcp_reconnectPeriod", 10.0f);
eSet<int> clientsManagerItemsUpdateCountMax("zvk_transport_tcp_clientsManagerItemsUpdateCountMax",
                                            100);
eSet<int> msgProcessorOneTimeLimit("zvk_transport_tcp_msgProcessorOneTimeLimit", 10);
eSet<bool> transportStateChangeLog("zvk_transport_tcp_transportStateChangeLog", true);
eSet<int> msgLogLevel("zvk_transport_tcp_msgLogLevel", 1);
eSet<float> socketBufferIncomeUpdateSizePeriod(
    "zvk_transport_tcp_socketBufferIncomeUpdateSizePeriod", 60.0f);
eSet<float> socketBufferIncomeUpdateSizeRatio("zvk_transport_tcp_socketBufferIncomeUpdateSizeRatio",
                                              1.25f);
eSet<float> socketBufferOutcomeUpdateSizePeriod(
    "zvk_transport_tcp_socketBufferOutcomeUpdateSizePeriod", 60.0f);
eSet<float> socketBufferOutcomeUpdateSizeRatio(
    "zvk_transport_tcp_socketBufferOutcomeUpdateSizeRatio", 1.25f);
eSet<int> msgFrameSizeMax("zvk_transport_tcp_msgFrameSizeMax", 16 * 1024 * 1024);
eSet<float> handshakeTimeout("zvk_transport_tcp_handshakeTimeout", 30.0f);
eSet<int> receiveBufferedMax("zvk_transport_tcp_receiveBufferedMax", 64 * 1024 * 1024);

}  // namespace settings
}  // namespace xTCP
