// The settings of the data-gateway protocol.
#include "dg/internal/dg_settings.h"

namespace xTransportClientDG {

// Defines the protocol's tunable values, each a global with a text name, by which it can be
// overridden, and a default. The transportDG group shapes the client manager's thread, while the
// transportClient group goes to the gateway's listeners when they are constructed.
eSet<float> g_transportPingPeriod("transport_client_dg_transportPingPeriod", 15.0f);
eSet<float> g_transportDGServerReconnectPeriod(
    "transport_client_dg_transportDGServerReconnectPeriod", 15.0f);
eSet<int> g_transportDGThreadsMaxCount("transport_client_dg_transportDGThreadsMaxCount", 1);
eSet<float> g_transportDGThreadsLoadToStartNew(
    "transport_client_dg_transportDGThreadsLoadToStartNew", 0.0f);
eSet<int> g_transportDGThreadMaxSize("transport_client_dg_transportDGThreadMaxSize", 0);
eSet<int> g_transportDGThreadSleepPeriod("transport_client_dg_transportDGThreadSleepPeriod", 20);
eSet<float> g_transportDGThreadBouncePeriod("transport_client_dg_transportDGThreadBouncePeriod",
                                            100.0f);
// Twice the default frame limit of 262144, so a longest frame fits whole. Keep it above that
// limit.
eSet<int> g_transportBufferSizeMax("transport_client_dg_transportBufferSizeMax", 524288);
// A value of 0 or less makes the listener use 1 thread.
eSet<int> g_transportClientThreadsMaxCount("transport_client_dg_transportClientThreadsMaxCount",
                                           20);
eSet<float> g_transportClientThreadsLoadToStartNew(
    "transport_client_dg_transportClientThreadsLoadToStartNew", 0.8f);
eSet<int> g_transportClientThreadMaxSize("transport_client_dg_transportClientThreadMaxSize", 50);
eSet<int> g_transportClientThreadSleepPeriod(
    "transport_client_dg_transportClientThreadSleepPeriod", 20);
eSet<float> g_transportClientThreadBouncePeriod(
    "transport_client_dg_transportClientThreadBouncePeriod", 100.0f);
// Bounds the whole frame, so a chunk's payload must stay somewhat smaller.
eSet<int> g_transportFrameSizeMax("transport_client_dg_transportFrameSizeMax", 262144);

}  // namespace xTransportClientDG
