// The second step of a crash report: the prepared folder zipped into the
// ready folder on a thread of its own.
#include "client_api/internal/crash_report_actions.h"

#include <chrono>
#include <utility>

#include "zvk_archive/zip.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientAPI {

eCrashReportActionPrepareArchive::eCrashReportActionPrepareArchive(eCore& core,
                                                                   const std::string& name,
                                                                   const eFileName& prepare_folder,
                                                                   const eFileName& ready_folder)
    : eCrashReportAction(core),
      name_(name),
      prepareFolder_(prepare_folder),
      readyFolder_(ready_folder) {}

eCrashReportActionPrepareArchive::~eCrashReportActionPrepareArchive() {
  // The worker uses only its own copies, but it must not outlive the action
  // that joins it.
  if (worker_.joinable()) worker_.join();
}

int eCrashReportActionPrepareArchive::Archive(const eFileName& source, const eFileName& archive) {
  const int result = xArchive::ZipFiles(source, archive, 9, std::string());
  if (result != 0) {
    xConsole::WarningS(
        __FILE__, __LINE__,
        format("[xClientAPI::eCrashReportActionPrepareArchive] ERROR Can't create archive (%1%)") %
            result);
    return result;
  }
  static_cast<void>(eFileName::RemoveDirectory(source, true));
  return 0;
}

void eCrashReportActionPrepareArchive::Start() {
  if (GetState() != CREATED) return;
  const eFileName source = (prepareFolder_ + name_).AsDirectory();
  const eFileName archive = readyFolder_ + (name_ + ".zip");
  std::packaged_task<bool()> task([source, archive] { return Archive(source, archive) == 0; });
  result_ = task.get_future();
  try {
    worker_ = std::thread(std::move(task));
  } catch (const std::system_error&) {
    xConsole::WarningS(__FILE__, __LINE__,
                       "[xClientAPI::eCrashReportActionPrepareArchive] ERROR Can't start the "
                       "archive thread");
    SetState(FAILED);
    return;
  }
  SetState(kStateZipping);
}

void eCrashReportActionPrepareArchive::Update() {
  if (GetState() != kStateZipping || !result_.valid()) return;
  if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  worker_.join();
  SetState(result_.get() ? COMPLETED : FAILED);
}

}  // namespace xClientAPI
