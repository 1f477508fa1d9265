// The first step of a crash report: the prepared folder with the logs, the
// dump and the description.
#include "client_api/internal/crash_report_actions.h"

#include <errno.h>
#include <stdio.h>

#include <utility>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_io/stream_file.h"

namespace xClientAPI {

bool MoveFileAcross(const eFileName& from, const eFileName& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: the copy is written beside the target and renamed
  // over it when complete, so a failed copy leaves nothing under its name.
  if (!eFileName::CopyFile(from, to)) return false;
  if (!eFileName::Delete(from)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xClientAPI::eCrashReportActionPrepareMove::PrepareMove] WARNING "
                              "Dump copied, but the original (%1%) can't be deleted.") %
                           from.GetText());
  }
  return true;
}

eCrashReportActionPrepareMove::eCrashReportActionPrepareMove(
    eCore& core, const eFileName& dump, const eFileName& log_folder,
    const eFileName& prepare_folder, const std::string& description, ePrepared on_prepared)
    : eCrashReportAction(core),
      dump_(dump),
      logFolder_(log_folder),
      prepareFolder_(prepare_folder),
      description_(description),
      onPrepared_(std::move(on_prepared)) {}

void eCrashReportActionPrepareMove::OnStateChanged(int previous_state) {
  eCrashReportAction::OnStateChanged(previous_state);
  if (GetState() == RUNNING) PrepareMove();
}

void eCrashReportActionPrepareMove::PrepareMove() {
  const eFileName folder = (prepareFolder_ + eFileName::MakeUnique()).AsDirectory();
  // The report holds the logs: owner only.
  if (!eFileName::CreateDirectories(folder, 0700)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xClientAPI::eCrashReportActionPrepareMove::PrepareMove] ERROR "
                              "Can't create folder (%1%) to move crash reports.") %
                           folder.GetText());
    SetState(FAILED);
    return;
  }
  // A log that cannot be copied leaves the report without it, not without
  // the dump.
  static_cast<void>(eFileName::CopyDirectory(logFolder_, folder));
  std::string dump_name;
  dump_.GetPart(4, dump_name);
  // Neither the description nor a copied log may take the dump's place.
  if (!dump_name.empty() &&
      (dump_name == "desc.txt" || eFileName::Exists(folder + dump_name, 0))) {
    dump_name = "dump_" + dump_name;
  }
  if (dump_name.empty() || !MoveFileAcross(dump_, folder + dump_name)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       "[xClientAPI::eCrashReportActionPrepareMove::PrepareMove] ERROR Can't "
                       "move dump");
    static_cast<void>(eFileName::RemoveDirectory(folder, true));
    SetState(FAILED);
    return;
  }
  const eFileName desc = folder + "desc.txt";
  if (!IO::WriteBufferToFile(desc, description_.data(), description_.size())) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[xClientAPI::eCrashReportActionPrepareMove::PrepareMove] WARNING "
                              "Can't create file (%1%) with user description information.") %
                           desc.GetText());
  }
  if (onPrepared_) onPrepared_(folder);
  SetState(COMPLETED);
}

}  // namespace xClientAPI
