// The settings of the locator client and its server side.
#include "locator/internal/locator_settings.h"

namespace xTransportClientLocator {

eSet<float> g_transportPingPeriod("transport_client_locator_transportPingPeriod", 15.0f);
eSet<float> g_transportLocatorReconnectPeriod(
    "transport_client_locator_transportLocatorReconnectPeriod", 15.0f);
eSet<float> g_transportLocatorThreadBouncePeriod(
    "transport_client_locator_transportLocatorThreadBouncePeriod", 100.0f);
eSet<int> g_transportLocatorThreadSleepPeriod(
    "transport_client_locator_transportLocatorThreadSleepPeriod", 20);
eSet<float> g_transportClientThreadBouncePeriod(
    "transport_client_locator_transportClientThreadBouncePeriod", 100.0f);
eSet<int> g_transportClientThreadMaxSize("transport_client_locator_transportClientThreadMaxSize",
                                         50);
eSet<int> g_transportClientThreadSleepPeriod(
    "transport_client_locator_transportClientThreadSleepPeriod", 20);
eSet<float> g_transportClientThreadsLoadToStartNew(
    "transport_client_locator_transportClientThreadsLoadToStartNew", 0.8f);
eSet<int> g_transportClientThreadsMaxCount(
    "transport_client_locator_transportClientThreadsMaxCount", 20);
eSet<float> g_transportLocatorAnswerTimeout(
    "transport_client_locator_transportLocatorAnswerTimeout", 30.0f);

}  // namespace xTransportClientLocator
