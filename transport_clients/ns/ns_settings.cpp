// The settings of the name-server client and its server side.
#include "ns/internal/ns_settings.h"

namespace xTransportClientNS {

// Defines the tunable values of both ends with their defaults, to be looked up by name or read
// through these variables. The ping period is shared by client and server.
eSet<float> g_transportPingPeriod("transport_client_ns_transportPingPeriod", 15.0f);
eSet<float> g_transportClientThreadBouncePeriod(
    "transport_client_ns_transportClientThreadBouncePeriod", 100.0f);
eSet<int> g_transportClientThreadMaxSize("transport_client_ns_transportClientThreadMaxSize", 50);
eSet<int> g_transportClientThreadSleepPeriod(
    "transport_client_ns_transportClientThreadSleepPeriod", 20);
eSet<float> g_transportClientThreadsLoadToStartNew(
    "transport_client_ns_transportClientThreadsLoadToStartNew", 0.8f);
// The server's constructor replaces a value of 0 or less with 1.
eSet<int> g_transportClientThreadsMaxCount("transport_client_ns_transportClientThreadsMaxCount",
                                           20);
eSet<float> g_transportNSReconnectPeriod(
    "transport_client_ns_client_transportNSReconnectPeriod", 15.0f);
eSet<float> g_transportNSThreadBouncePeriod(
    "transport_client_ns_client_transportNSThreadBouncePeriod", 100.0f);
eSet<int> g_transportNSThreadSleepPeriod(
    "transport_client_ns_client_transportNSThreadSleepPeriod", 20);
// Read again for each request sent, so a change applies from the next request on.
eSet<float> g_transportNSAnswerTimeout(
    "transport_client_ns_client_transportNSAnswerTimeout", 30.0f);

}  // namespace xTransportClientNS
