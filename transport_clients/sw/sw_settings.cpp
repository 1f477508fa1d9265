// The twenty settings of the main service client.
#include "sw/sw_settings.h"

namespace xTransportClientSW {

// Defines the global settings, each tying a key text to a default and a value type. Lines of a
// settings file are matched by that key text and not by the variable's name, so a changed key no
// longer picks up existing lines. The table in the settings test repeats each key, type and
// default and has to change with them.
eSet<float> g_transportPingPeriod("transport_client_sw_transportPingPeriod", 15.0f);
// eTransportSW reads this once, while it is constructed, and uses it as both the first and the
// longest wait.
eSet<float> g_transportSWServerReconnectPeriod(
    "transport_client_sw_transportSWServerReconnectPeriod", 15.0f);
eSet<float> g_transportSWServerThreadBouncePeriod(
    "transport_client_sw_transportSWServerThreadBouncePeriod", 100.0f);
eSet<int> g_transportSWServerThreadSleepPeriod(
    "transport_client_sw_transportSWServerThreadSleepPeriod", 20);
// In seconds: 86400 is 24 hours.
eSet<int> g_rsaKeyStorageKeyExpirationPeriod(
    "transport_client_sw_rsaKeyStorageKeyExpirationPeriod", 86400);
eSet<int> g_rsaKeyStorageReserveKeysCount("transport_client_sw_rsaKeyStorageReserveKeysCount",
                                          1000);
eSet<float> g_transportClientThreadBouncePeriod(
    "transport_client_sw_transportClientThreadBouncePeriod", 100.0f);
eSet<int> g_transportClientThreadMaxSize("transport_client_sw_transportClientThreadMaxSize", 50);
eSet<int> g_transportClientThreadSleepPeriod(
    "transport_client_sw_transportClientThreadSleepPeriod", 20);
eSet<float> g_transportClientThreadsLoadToStartNew(
    "transport_client_sw_transportClientThreadsLoadToStartNew", 0.8f);
eSet<int> g_transportClientThreadsMaxCount("transport_client_sw_transportClientThreadsMaxCount",
                                           20);
eSet<float> g_sessionClientAlivePeriod("transport_client_sw_sessionClientAlivePeriod", 86400.0f);
eSet<float> g_sessionClientConnectingPeriod("transport_client_sw_sessionClientConnectingPeriod",
                                            180.0f);
eSet<int> g_rsaKeyGenCountForRequestsProcess(
    "transport_client_sw_rsaKeyGenCountForRequestsProcess", 100);
eSet<int> g_rsaKeyGenCountMax("transport_client_sw_rsaKeyGenCountMax", 100);
eSet<int> g_rsaKeyGenCountMin("transport_client_sw_rsaKeyGenCountMin", 30);
// Counted in milliseconds, unlike the check period below, which is in seconds.
eSet<float> g_rsaKeyGenThreadSuspendedLifeTimeMS(
    "transport_client_sw_rsaKeyGenThreadSuspendedLifeTimeMS", 1000.0f);
eSet<float> g_rsaKeyGenThreadsCheckPeriodSec("transport_client_sw_rsaKeyGenThreadsCheckPeriodSec",
                                             5.0f);
// Not the only limit: the generator also keeps to half the hardware threads, so on a machine with
// 4 of them a value of 1000 still gives at most 2.
eSet<int> g_rsaKeyGenThreadsCountMax("transport_client_sw_rsaKeyGenThreadsCountMax", 2);
eSet<int> g_rsaKeyGenThreadsCountMin("transport_client_sw_rsaKeyGenThreadsCountMin", 1);

}  // namespace xTransportClientSW
