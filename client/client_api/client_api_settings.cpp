// The settings and load-time globals of the service client library.
#include "client_api/client_api_settings.h"

#include "zvk_base/format.h"

ZVK_LOG_CHANNEL(g_log_main, "main", LOG_DST_FILE | LOG_DST_VIEW);

namespace xClientAPI {

namespace {

// The default host names: reserved names that never resolve, so that an
// installation without a settings file never reaches a host by accident.
// Deployments name their servers in "client_api_v1.set".
std::string DefaultAddress(const char* host_pattern, int port) {
  return format(host_pattern) % port;
}

}  // namespace

eSet<int> g_maxAvailablePathLength("client_api_core_maxAvailablePathLength", 186);
eSet<int> g_requestMaxCountAtOnce("client_api_core_requestMaxCountAtOnce", 10);
eSet<float> g_threadBouncePeriodBeforeSleep("client_api_core_threadBouncePeriodBeforeSleep",
                                                 1000.0f);
eSet<int> g_coreThreadPoolLimit("client_api_coreThreadPoolLimit", 50);
eSet<int> g_threadSleepPeriod("client_api_core_threadSleepPeriod", 20);
eSet<int> g_clientManagerMaxClients("client_api_clientManagerMaxClients", 20);
eSet<int> g_deviceIdLength("client_api_deviceIdLength", 64);
eSet<int> g_eventControlCutToCount("client_api_eventControlCutToCount", 100);
eSet<float> g_controlTransportNSCloseTimeout("service_id_resolver_controlTransportNSCloseTimeout",
                                             2.0f);
eSet<int> g_actionMaxChunkSize("client_api_crash_report_actionMaxChunkSize", 1048576);
eSet<float> g_controlTransportCGCloseTimeout(
    "client_api_crash_report_controlTransportCGCloseTimeout", 2.0f);
eSet<std::string> g_moduleVersion("client_api_crash_report_moduleVersion", "1.4.100.20");
eSet<int> g_clientRequestMaxCountAtOnce("client_api_clientRequestMaxCountAtOnce", 10);
eSet<int> g_clientResourceBufferSizeMax("client_api_clientResourceBufferSizeMax", 104857600);
eSet<float> g_clientThreadBouncePeriodBeforeSleep("client_api_clientThreadBouncePeriodBeforeSleep",
                                                  1000.0f);
eSet<int> g_clientThreadSleepPeriod("client_api_clientThreadSleepPeriod", 20);
eSet<std::string> g_controlAddressCG(
    "client_api_client_report_controlAddressCG",
    DefaultAddress("crash-collector.zvk.invalid:%1%", kCrashCollectorPort));
eSet<std::string> g_addressNS(
    "client_api_lobby_operation_obtain_address_locator_addressNS",
    DefaultAddress("name-server.zvk.invalid:%1%", kNameServerPort));
eSet<std::string> g_clientDescTmpCachePath("client_api_clientDescTmpCachePath", "cache");
eSet<float> g_controlTransportSWCloseTimeout("client_api_loby_controlTransportSWCloseTimeout",
                                                  2.0f);
eSet<std::string> g_fileExt("client_api_resource_impl_fileExt", ".res");
eSet<float> g_cryptoStorageStreamStartTimeout("client_api_cryptoStorageStreamStartTimeout", 2.0f);
eSet<float> g_cryptoStorageThreadBouncePeriod("client_api_cryptoStorageThreadBouncePeriod", 20.0f);
eSet<int> g_cryptoStorageThreadMaxSize("client_api_cryptoStorageThreadMaxSize", 5);
eSet<int> g_cryptoStorageThreadSleepPeriod("client_api_cryptoStorageThreadSleepPeriod", 300);
eSet<float> g_cryptoStorageThreadsLoadToStartNew("client_api_cryptoStorageThreadsLoadToStartNew",
                                                 0.7f);
eSet<int> g_cryptoStorageThreadsMaxCount("client_api_cryptoStorageThreadsMaxCount", 0);
eSet<int> g_waitForAuthSetTimeout(
    "client_api_lobby_action_auth_waitForAuthSetTimeout", 120);
eSet<int> g_waitConnectinTime(
    "client_api_control_operation_obtain_address_sw_waitConnectinTime", 120);
eSet<int> g_resourceOperationDownloadingCFSBuffersPoolAutoExpandStepSize(
    "client_api_resourceOperationDownloadingCFSBuffersPoolAutoExpandStepSize", 5);
eSet<int> g_resourceOperationDownloadingCFSBuffersPoolInitialSize(
    "client_api_resourceOperationDownloadingCFSBuffersPoolInitialSize", 0);
eSet<float> g_resourceProcessedSizeWritePeriod("client_api_resourceProcessedSizeWritePeriod",
                                               0.25f);
eSet<int> g_resourceDownloadWriteDepth("client_api_resourceDownloadWriteDepth", 8);
eSet<int> g_resourceUploadRefusalsMax("client_api_resourceUploadRefusalsMax", 3);

eCriticalSection& GetConsoleSinkLock() {
  // Never destroyed: console output may come while static objects go away.
  static eCriticalSection* lock = new eCriticalSection;
  return *lock;
}

eStrings eAddressList::Get() {
  eCriticalSectionScope guard(lock_);
  if (addresses_.empty()) Split(setting_.Value(), addresses_, ";");
  return addresses_;
}

void eAddressList::Reset() {
  eCriticalSectionScope guard(lock_);
  addresses_.clear();
}

eAddressList g_addressesNS(g_addressNS);
eAddressList g_addressesCG(g_controlAddressCG);

}  // namespace xClientAPI
