// Settings and load-time globals of the service client library.
//
// Every tunable of the library is a global eSet registered once in the
// process-wide registry while the library loads, so "client_api_v1.set" (read
// by LibraryInit) and any later settings file of the process reach the code
// that reads it. Values read once (thread periods, pool limit, device-id
// length) take effect at the next start; the others at their next read.
//
// Also here: the log channel "main" that receives the library's console
// output, the lock that serialises the console sink's writes into it, and the
// address lists of the name servers and the crash collector (the file names
// of the per-client database are in client_db.h):
//
//   eStrings servers = xClientAPI::g_addressesNS.Get();   // split once at ";"
#pragma once

#include <string>

#include "zvk_log/log.h"
#include "zvk_io/system_w.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/strings.h"
#include "zvk_base/thread_annotations.h"

// The log channel "main" (default destinations: file and view).
extern eLog g_log_main;

namespace xClientAPI {

// ---- core ----
extern eSet<int> g_maxAvailablePathLength;        // 186 characters, with the final "/"
extern eSet<int> g_requestMaxCountAtOnce;         // 10 core requests per CORE step
extern eSet<float> g_threadBouncePeriodBeforeSleep;  // 1000.0 ms
extern eSet<int> g_coreThreadPoolLimit;                // 50 threads
extern eSet<int> g_threadSleepPeriod;             // 20 ms
extern eSet<int> g_clientManagerMaxClients;            // 20 open clients
extern eSet<int> g_deviceIdLength;                     // 64 bytes (128 hex characters)
extern eSet<int> g_eventControlCutToCount;             // 100 events per EventsGet
extern eSet<float> g_controlTransportNSCloseTimeout;   // 2.0 s, service-id lookup
// ---- crash reports ----
extern eSet<int> g_actionMaxChunkSize;    // 1048576 bytes
extern eSet<float> g_controlTransportCGCloseTimeout;  // 2.0 s
extern eSet<std::string> g_moduleVersion;  // "1.4.100.20", sent when LibraryInit got no version
// ---- clients ----
extern eSet<int> g_clientRequestMaxCountAtOnce;        // 10 client requests per CLIENT step
extern eSet<int> g_clientResourceBufferSizeMax;        // 104857600 bytes
extern eSet<float> g_clientThreadBouncePeriodBeforeSleep;  // 1000.0 ms
extern eSet<int> g_clientThreadSleepPeriod;            // 20 ms
extern eSet<std::string> g_controlAddressCG;  // crash collector, port 3004
extern eSet<std::string> g_addressNS;  // port 3001
extern eSet<std::string> g_clientDescTmpCachePath;     // "cache"
extern eSet<float> g_controlTransportSWCloseTimeout;  // 2.0 s
extern eSet<std::string> g_fileExt;      // ".res"
// ---- crypto storage ----
extern eSet<float> g_cryptoStorageStreamStartTimeout;  // 2.0 s
extern eSet<float> g_cryptoStorageThreadBouncePeriod;  // 20.0 ms
extern eSet<int> g_cryptoStorageThreadMaxSize;         // 5 streams per thread
extern eSet<int> g_cryptoStorageThreadSleepPeriod;     // 300 ms
extern eSet<float> g_cryptoStorageThreadsLoadToStartNew;  // 0.7
extern eSet<int> g_cryptoStorageThreadsMaxCount;       // 0
// ---- lobby and transfers ----
extern eSet<int> g_waitForAuthSetTimeout;  // 120 s
extern eSet<int> g_waitConnectinTime;  // 120 s
extern eSet<int> g_resourceOperationDownloadingCFSBuffersPoolAutoExpandStepSize;  // 5
extern eSet<int> g_resourceOperationDownloadingCFSBuffersPoolInitialSize;         // 0
extern eSet<float> g_resourceProcessedSizeWritePeriod;  // 0.25 s between processed-size writes
extern eSet<int> g_resourceDownloadWriteDepth;  // 8 chunk writes a download queues before it waits
extern eSet<int> g_resourceUploadRefusalsMax;  // 3 refused transfers of an upload before it fails

// Ports of the default addresses.
inline constexpr int kNameServerPort = 3001;
inline constexpr int kCrashCollectorPort = 3004;

// The serialisation of the console sink's writes into "main".
eCriticalSection& GetConsoleSinkLock();

// An address list kept for the life of the process: the first Get() that
// finds it empty splits the setting's value at ";"; once it holds addresses,
// later changes of the setting do not reach it. A value that gives no
// address is split again at the next Get().
class eAddressList {
 public:
  explicit eAddressList(eSet<std::string>& setting) : setting_(setting) {}
  eAddressList(const eAddressList&) = delete;
  eAddressList& operator=(const eAddressList&) = delete;

  eStrings Get();
  // Forgets the addresses (tests; a restart does the same).
  void Reset();

 private:
  eSet<std::string>& setting_;
  eCriticalSection lock_;
  eStrings addresses_ GUARDED_BY(lock_);
};

// The name servers and the crash collector.
extern eAddressList g_addressesNS;
extern eAddressList g_addressesCG;

}  // namespace xClientAPI
