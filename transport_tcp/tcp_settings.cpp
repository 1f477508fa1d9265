// Registration of the transport's settings.
#include "transport_tcp/tcp_settings.h"

namespace xTCP {
namespace settings {

// The string is the key a setting is found and loaded by, while the transport's code uses the
// variable. Renaming the variable leaves stored settings working; changing the string does not.
// The defaults are repeated in the settings test, so both must change together.
eSet<int> g_threadSingleIdleTime("zvk_transport_tcp_threadSingleIdleTime", 100);
eSet<int> g_threadSingleSelectTimeout("zvk_transport_tcp_threadSingleSelectTimeout", 10);
eSet<int> g_threadSingleSelectTimeoutShort("zvk_transport_tcp_threadSingleSelectTimeoutShort", 1);
eSet<int> g_threadIdleTime("zvk_transport_tcp_threadIdleTime", 50);
eSet<int> g_threadSelectTimeout("zvk_transport_tcp_threadSelectTimeout", 10);
eSet<int> g_threadSelectTimeoutShort("zvk_transport_tcp_threadSelectTimeoutShort", 1);
eSet<int> g_serverConnectionsUpdateCountMax("zvk_transport_tcp_serverConnectionsUpdateCountMax",
                                          1000);
// In microseconds, unlike the thread times above: 10000 is 10 ms.
eSet<int> g_listenerAcceptPeriod("zvk_transport_tcp_listenerAcceptPeriod", 10000);
eSet<float> g_reconnectPeriod("zvk_transport_tcp_reconnectPeriod", 10.0f);
eSet<int> g_clientsManagerItemsUpdateCountMax("zvk_transport_tcp_clientsManagerItemsUpdateCountMax",
                                            100);
eSet<int> g_msgProcessorOneTimeLimit("zvk_transport_tcp_msgProcessorOneTimeLimit", 10);
eSet<bool> g_transportStateChangeLog("zvk_transport_tcp_transportStateChangeLog", true);
// A bit mask, not a rising level: 1 logs ordinary messages, 2 only pings, 3 both.
eSet<int> g_msgLogLevel("zvk_transport_tcp_msgLogLevel", 1);
eSet<float> g_socketBufferIncomeUpdateSizePeriod(
    "zvk_transport_tcp_socketBufferIncomeUpdateSizePeriod", 60.0f);
// With 1.25, a buffer whose largest recent fill was 800 bytes shrinks once its capacity is 1000 or
// more.
eSet<float> g_socketBufferIncomeUpdateSizeRatio("zvk_transport_tcp_socketBufferIncomeUpdateSizeRatio",
                                              1.25f);
eSet<float> g_socketBufferOutcomeUpdateSizePeriod(
    "zvk_transport_tcp_socketBufferOutcomeUpdateSizePeriod", 60.0f);
eSet<float> g_socketBufferOutcomeUpdateSizeRatio(
    "zvk_transport_tcp_socketBufferOutcomeUpdateSizeRatio", 1.25f);
// 16777216 bytes, counting the frame's identifier and length as well as its body.
eSet<int> g_msgFrameSizeMax("zvk_transport_tcp_msgFrameSizeMax", 16 * 1024 * 1024);
eSet<int> g_msgFrameSizeMaxBeforeChannel("zvk_transport_tcp_msgFrameSizeMaxBeforeChannel",
                                         64 * 1024);
eSet<float> g_handshakeTimeout("zvk_transport_tcp_handshakeTimeout", 30.0f);
// 67108864 bytes, room for four frames of the default largest size.
eSet<int> g_receiveBufferedMax("zvk_transport_tcp_receiveBufferedMax", 64 * 1024 * 1024);

}  // namespace settings
}  // namespace xTCP
