// The crash reporter of the service client library: the host hands in a
// crash dump with the user's description (iCore::ReportCrash); the reporter
// turns it into a report and sends it to the crash collector of the service.
//
// A report moves through folders under the library folder that survive a
// restart:
//   "crashes/prepare/<n>/"   the log folder's copy, the dump, "desc.txt"
//   "crashes/ready/<n>.zip"  the prepared folder zipped (then removed)
// and the archive is deleted once the collector confirmed its upload. At
// start, prepared folders are archived before anything is sent, and every
// archive of the ready folder is sent, one at a time, archives before sends.
//
// A send that cannot start (the archive or the transport does not open) is
// tried again after kSendRetrySeconds. A confirmed archive that cannot be
// deleted is set aside: its name goes into "crashes/sent.txt" (0600), and an
// archive named there is never offered again, in this run or a later one.
//
// ReportCrash runs on the caller's thread and only queues; Init, Update and
// Stop and every action run on the CORE thread. The reporter is installed
// as the core's crash-reporter part when the library loads.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "client_api/client_core.h"
#include "client_api/internal/control_actions.h"
#include "client_api/internal/crash_report_actions.h"
#include "zvk_base/thread_annotations.h"

namespace xClientAPI {

class eCrashReporter : public eCrashReporterBase {
 public:
  // The list of confirmed archives that could not be deleted.
  static constexpr const char* kSetAsideFile = "sent.txt";
  // Seconds between the tries of a send that could not start.
  static constexpr double kSendRetrySeconds = 5.0;

  eCrashReporter(eCore& core, const eFileName& folder, const eFileName& log_folder);
  ~eCrashReporter() override;

  // The three folders (0700), the names of the prepared folders queued for
  // archiving, the set-aside list read; 0, or -4 when a folder cannot be made.
  int Init() override;
  void Update() override;
  // Running work stopped and dropped; what is on disk stays for the next start.
  void Stop() override;
  // 0 queued, -5 no such dump, -4 it cannot be read.
  int ReportCrash(const std::string& dump_path, const std::string& description) override;
  bool IsBusy() const override;

  const eFileName& GetPrepareFolder() const { return prepareFolder_; }
  const eFileName& GetReadyFolder() const { return readyFolder_; }
  // The request id of the last send (-1 before the first).
  int GetSendCounter() const { return sendCounter_; }
  // The running archive or send action, or null.
  eCrashReportAction* GetCurrent() const { return current_.get(); }

 private:
  // Queues the prepared folder's name (the last part up to its first dot).
  void OnPrepared(const eFileName& folder);
  void OnConfirmed(const eFileName& archive, bool deleted);
  // The first archive of the ready folder that is not set aside; empty when
  // there is none.
  std::string NextArchive() const;

  eCore& core_;
  eControlActions actions_;
  eReferencedHolder<eCrashReportAction> current_;
  int sendCounter_ = -1;
  const eFileName crashesFolder_;
  const eFileName prepareFolder_;
  const eFileName readyFolder_;
  const eFileName logFolder_;
  mutable eCriticalSection lock_;
  std::deque<std::pair<std::string, std::string>> pendingDumps_ GUARDED_BY(lock_);
  std::deque<std::string> archiveQueue_;
  bool sendPending_ = true;
  int64_t sendRetryAt_ = 0;
  std::set<std::string> setAside_;
};

}  // namespace xClientAPI
