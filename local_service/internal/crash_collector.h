// The crash-report collector of the local service: the collector end of the
// crash-report protocol, storing every uploaded report on disk.
//
// A start gets a new upload id (one more than any the folder holds, so ids
// stay unique across restarts of the service). Each chunk is kept as a file
// of its own until the finish joins them into the report, so an upload
// survives a restart of the service: the client reconnects and sends again
// the chunk whose acknowledgement it waited for; a chunk that is already
// stored is acknowledged again and not stored twice. Chunks must come in
// order (0, 1, ...); a chunk that skips one, an unknown upload id, or a
// report that would grow past the size cap gets no acknowledgement (the
// protocol has no refusal) and is logged.
//
// Layout under the collector's folder (0700; files 0600):
//   <uploadId>.part/start     the start message's fields (see ReadReportInfo)
//   <uploadId>.part/<chunk>   the chunks not yet joined
//   <uploadId>.report         the whole report, after the finish
//   <uploadId>.info           the start message's fields of a finished report
//
//   auto* collector = new xLocalService::eCrashCollector(folder, 64 << 20);
//   collector->Open();
//   eCrashCollectorEndpoint endpoint(&pool, collector, "127.0.0.1:0");
//   ...
//   std::string report;
//   collector->ReadReport(uploadId, report);
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "crash_gatherer/crash_gatherer.h"
#include "local_service/internal/local_endpoint.h"
#include "zvk_base/referenced.h"

namespace xLocalService {

// The start message's fields of one report.
struct eCrashReportInfo {
  int32_t moduleType = 0;
  std::string moduleVersion;
  std::string moduleInfo;
  std::string systemInfo;
};

class eCrashCollector : public xTransportCrashGatherer::eProcessorClient {
 public:
  using eSessionClient = xTransportCrashGatherer::eSessionClient;

  // `maxReportSize`: the largest report it keeps (0: no cap).
  eCrashCollector(std::string folder, uint64_t maxReportSize);

  // Makes the folder (0700) and finds the next upload id; false (logged)
  // when the folder cannot be made.
  [[nodiscard]] bool Open();
  const std::string& GetFolder() const { return folder_; }

  // A finished report's bytes and fields; false when there is none.
  [[nodiscard]] bool ReadReport(int64_t uploadId, std::string& bytes) const;
  [[nodiscard]] bool ReadReportInfo(int64_t uploadId, eCrashReportInfo& info) const;
  // Chunks received (stored for the first time, and again for a resend).
  int GetChunksStored() const;
  int GetChunksResent() const;

  void OnCrashUploadStart(eSessionClient* s, int32_t requestId, xBase::eModuleType moduleType,
                          const std::string& moduleVersion, const std::string& moduleInfo,
                          const std::string& systemInfo) override;
  void OnCrashUploadChunk(eSessionClient* s, int64_t uploadId, int32_t chunkId,
                          const std::string& chunkData) override;
  void OnCrashUploadFinish(eSessionClient* s, int64_t uploadId) override;

 private:
  // One upload that is not finished: the chunks stored and their bytes.
  struct eUpload {
    uint32_t chunks = 0;
    uint64_t bytes = 0;
  };
  std::string PartFolder(int64_t uploadId) const;
  std::string ReportPath(int64_t uploadId) const;
  // The upload's progress, read from its folder on first use; null when the
  // upload is not open.
  eUpload* FindLocked(int64_t uploadId) REQUIRES(lock_);
  // Joins the chunks into the report; false on an I/O error.
  bool FinishLocked(int64_t uploadId, const eUpload& upload) REQUIRES(lock_);

  const std::string folder_;
  const uint64_t max_report_size_;
  mutable eCriticalSection lock_;
  int64_t next_id_ GUARDED_BY(lock_) = 1;
  std::map<int64_t, eUpload> uploads_ GUARDED_BY(lock_);
  int chunks_stored_ GUARDED_BY(lock_) = 0;
  int chunks_resent_ GUARDED_BY(lock_) = 0;
};

// The collector's listener with its processor, registered while it is open.
class eCrashCollectorEndpoint : public eLocalEndpoint {
 public:
  eCrashCollectorEndpoint(eThreadPool* pool, eCrashCollector* collector,
                          const std::string& address);
  ~eCrashCollectorEndpoint() override;

  std::string GetName() const override { return "crash collector"; }
  bool Open() override;
  void Close() override;
  std::string GetAddress() const override;
  std::string GetPin() const override { return listener_.GetPinSha256(); }
  std::string GetListenAddress() const override { return address_; }

  xTransportCrashGatherer::eTransportClient& GetTransport() { return listener_; }

 private:
  xTransportCrashGatherer::eTransportClient listener_;
  eReferencedHolder<eCrashCollector> collector_;
  std::string address_;
  bool open_ = false;
};

}  // namespace xLocalService
