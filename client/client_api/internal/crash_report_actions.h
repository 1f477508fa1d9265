// The three steps of a crash report, as actions of the CORE thread:
//
//  - eCrashReportActionPrepareMove: a new folder under "crashes/prepare/"
//    named by the performance counter, holding a copy of the log folder, the
//    dump (moved; across file systems it is copied, then deleted) and
//    "desc.txt" with the user's description. All of it runs in Start.
//  - eCrashReportActionPrepareArchive: the prepared folder zipped (level 9,
//    no password) into "crashes/ready/<name>.zip" on a thread of its own,
//    then the folder removed; the CORE thread only polls the result.
//  - eCrashReportActionSend: the archive uploaded to the crash collector over
//    the crash-report protocol, one chunk in flight, each chunk sent after
//    the previous one was acknowledged; a lost connection resumes with the
//    message whose answer it waited for (start, the same chunk, finish).
//    Once the collector confirmed the upload the archive is deleted; one that
//    cannot be deleted is set aside (see eCrashReporter) so that it is never
//    sent again.
//
//   auto send = MakeReferenced<eCrashReportActionSend>(core, archive, request_id, on_sent);
//   send->Start();
//   ... every CORE step: send->Update();   until send->IsFinal()
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "client_api/internal/control_actions.h"
#include "crash_gatherer/crash_gatherer.h"
#include "zvk_io/stream_file.h"
#include "zvk_io/system_w.h"

namespace xClientAPI {

// The base of the crash-report actions.
class eCrashReportAction : public eControlActionCore {
 public:
  enum eKind : int { kPrepare = 0, kArchive = 1, kSend = 2 };
  using eControlActionCore::eControlActionCore;
  virtual int GetKind() const = 0;
};

// Moves `from` to `to` (a file): a rename, or across file systems a copy
// that is then deleted. A failed copy leaves no partial target. A copy whose
// source cannot be deleted afterwards still counts as moved (the report has
// the dump); it is logged.
[[nodiscard]] bool MoveFileAcross(const eFileName& from, const eFileName& to);

class eCrashReportActionPrepareMove : public eCrashReportAction {
 public:
  // Gets the prepared folder (with its trailing separator).
  using ePrepared = std::function<void(const eFileName& folder)>;

  eCrashReportActionPrepareMove(eCore& core, const eFileName& dump, const eFileName& log_folder,
                                const eFileName& prepare_folder, const std::string& description,
                                ePrepared on_prepared);

  int GetKind() const override { return kPrepare; }
  // On RUNNING the whole preparation, then COMPLETED or FAILED.
  void OnStateChanged(int previous_state) override;

 private:
  void PrepareMove();

  const eFileName dump_;
  const eFileName logFolder_;
  const eFileName prepareFolder_;
  const std::string description_;
  const ePrepared onPrepared_;
};

class eCrashReportActionPrepareArchive : public eCrashReportAction {
 public:
  static constexpr int kStateZipping = 4;

  eCrashReportActionPrepareArchive(eCore& core, const std::string& name,
                                   const eFileName& prepare_folder, const eFileName& ready_folder);
  // Waits for the worker when it still runs.
  ~eCrashReportActionPrepareArchive() override;

  int GetKind() const override { return kArchive; }
  // Starts the worker; state 4. A worker that cannot start fails the action.
  void Start() override;
  // Polls the worker without waiting; COMPLETED or FAILED once it is done.
  void Update() override;

  // The work itself (any thread): 0 or the zip layer's result.
  static int Archive(const eFileName& source, const eFileName& archive);

 private:
  const std::string name_;
  const eFileName prepareFolder_;
  const eFileName readyFolder_;
  std::thread worker_;
  std::future<bool> result_;
};

class eCrashReportActionSend : public eCrashReportAction,
                               public xTransportCrashGatherer::eProcessorServer {
 public:
  enum eStep : int {
    kStateOpenTransport = 4,
    kStateWaitConnection = 5,
    kStateSendStart = 6,
    kStateWaitStartAck = 7,
    kStateReadChunk = 8,
    kStateSendChunk = 9,
    kStateWaitChunkAck = 10,
    kStateSendFinish = 11,
    kStateWaitFinishAck = 12,
    kStateClose = 13,
    kStateFinished = 14,
    kStateCloseFile = 15,
    kStateDelete = 16,
  };
  // The module type sent with every report.
  static constexpr int32_t kModuleTypeClient = 301;

  // The module version sent with a report: the version the library was
  // started with (LibraryInit), or "client_api_crash_report_moduleVersion"
  // when that was empty.
  static std::string ModuleVersion(const std::string& library_version);

  // Called once the collector confirmed the upload, with true when the
  // archive is gone and false when it could not be deleted.
  using eConfirmed = std::function<void(const eFileName& archive, bool deleted)>;

  eCrashReportActionSend(eCore& core, const eFileName& archive, int request_id,
                         eConfirmed on_confirmed);
  ~eCrashReportActionSend() override;

  int GetKind() const override { return kSend; }
  void OnStateChanged(int previous_state) override;
  // Updates the transport; a confirmed upload moves on to closing.
  void Update() override;
  // Unregisters, closes the transport and the file.
  void Stop() override;

  void OnSessionConnected(xTransportCrashGatherer::eSessionServer* session) override;
  void OnSessionDisconnected(xTransportCrashGatherer::eSessionServer* session) override;
  void OnCrashUploadStartAck(xTransportCrashGatherer::eSessionServer* session, int32_t requestId,
                             int64_t uploadId) override;
  void OnCrashUploadChunkAck(xTransportCrashGatherer::eSessionServer* session, int64_t uploadId,
                             int32_t chunkId) override;
  void OnCrashUploadFinishAck(xTransportCrashGatherer::eSessionServer* session,
                              int64_t uploadId) override;

  int GetRequestId() const { return requestId_; }
  int64_t GetUploadId() const { return uploadId_; }
  int GetChunkId() const { return chunkId_; }
  int GetResumeState() const { return resumeState_; }

 private:
  // The connected collector session, captured, or null.
  eReferencedHolder<xTransportCrashGatherer::eSessionServer> ConnectedSession();
  void Step();
  void Unregister();

  const eFileName archive_;
  const int requestId_;
  const eConfirmed onConfirmed_;
  int resumeState_ = CREATED;
  xTransportCrashGatherer::eTransportServer transport_;
  IO::eFileStream file_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int64_t uploadId_ = -1;
  std::string chunk_;
  int chunkId_ = -1;
  bool registered_ = false;
};

}  // namespace xClientAPI
