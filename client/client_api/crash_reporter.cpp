// The crash reporter: queues, folders and the order of the report steps.
#include "client_api/internal/crash_reporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/string_parser.h"
#include "zvk_io/stream_file.h"

namespace xClientAPI {

namespace {

// The set-aside list is small text; anything larger is not ours.
constexpr int64_t kSetAsideFileMax = 1 << 20;

std::string ReadSmallFile(const eFileName& path) {
  const int64_t size = eFileName::GetSize(path);
  if (size <= 0 || size > kSetAsideFileMax) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got <= 0) return std::string();
  text.resize(static_cast<size_t>(got));
  return text;
}

bool AppendLine(const eFileName& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

eCrashReporter::eCrashReporter(eCore& core, const eFileName& folder, const eFileName& log_folder)
    : core_(core),
      crashesFolder_(folder.AsDirectory() + "crashes/"),
      prepareFolder_(crashesFolder_ + "prepare/"),
      readyFolder_(crashesFolder_ + "ready/"),
      logFolder_(log_folder.AsDirectory()) {}

eCrashReporter::~eCrashReporter() { Stop(); }

int eCrashReporter::Init() {
  for (const eFileName* path : {&crashesFolder_, &prepareFolder_, &readyFolder_}) {
    // The reports copy the logs: owner only.
    if (!eFileName::CreateDirectories(*path, 0700)) return xRD::REPORT_CRASH_DUMP_UNREADABLE;
  }
  eFileFinder finder;
  for (bool more = finder.Open(prepareFolder_, "*.*"); more; more = finder.Next()) {
    if (finder.IsSubdirectory()) archiveQueue_.push_back(finder.GetName());
  }
  finder.Close();
  eStrings names;
  Split(ReadSmallFile(crashesFolder_ + kSetAsideFile), names, "\n");
  for (const std::string& name : names) {
    if (!name.empty()) setAside_.insert(name);
  }
  return 0;
}

int eCrashReporter::ReportCrash(const std::string& dump_path, const std::string& description) {
  if (dump_path.empty() || !eFileName::Exists(dump_path, 0)) return xRD::REPORT_CRASH_DUMP_MISSING;
  // A folder or a device is no dump that can be read into a report.
  struct stat st {};
  if (!eFileName::Exists(dump_path, 4) || ::stat(dump_path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return xRD::REPORT_CRASH_DUMP_UNREADABLE;
  }
  {
    eCriticalSectionScope guard(lock_);
    pendingDumps_.emplace_back(dump_path, description);
  }
  core_.Wake();
  return xRD::REPORT_CRASH_QUEUED;
}

bool eCrashReporter::IsBusy() const {
  {
    eCriticalSectionScope guard(lock_);
    if (!pendingDumps_.empty()) return true;
  }
  return !actions_.empty() || current_ || !archiveQueue_.empty();
}

void eCrashReporter::OnPrepared(const eFileName& folder) {
  std::string text = folder.GetText();
  if (!text.empty() && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  archiveQueue_.push_back(name);
}

void eCrashReporter::OnConfirmed(const eFileName& archive, bool deleted) {
  if (deleted) return;
  std::string name;
  archive.GetPart(4, name);
  setAside_.insert(name);
  if (!AppendLine(crashesFolder_ + kSetAsideFile, name)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[eCrashReporter] can't keep the sent crash report %1% aside; it "
                              "may be sent again after a restart") %
                           name);
  }
}

std::string eCrashReporter::NextArchive() const {
  eFileFinder finder;
  for (bool more = finder.Open(readyFolder_, "*.zip"); more; more = finder.Next()) {
    if (finder.IsFile() && setAside_.count(finder.GetName()) == 0) return finder.GetName();
  }
  return std::string();
}

void eCrashReporter::Update() {
  actions_.Update();
  std::pair<std::string, std::string> dump;
  bool have_dump = false;
  {
    eCriticalSectionScope guard(lock_);
    if (!pendingDumps_.empty()) {
      dump = std::move(pendingDumps_.front());
      pendingDumps_.pop_front();
      have_dump = true;
    }
  }
  if (have_dump) {
    eReferencedHolder<eControlActionBase> prepare = MakeReferenced<eCrashReportActionPrepareMove>(
        core_, dump.first, logFolder_, prepareFolder_, dump.second,
        [this](const eFileName& folder) { OnPrepared(folder); });
    actions_.Add(prepare.get());
    prepare->Start();
  }

  if (current_) {
    current_->Update();
    if (current_->IsFinal()) {
      if (current_->GetKind() == eCrashReportAction::kArchive &&
          current_->GetState() == eControlActionBase::COMPLETED) {
        sendPending_ = true;
      }
      // A send that could not even start (the archive or the transport
      // would not open) waits before the next try instead of spinning.
      if (current_->GetKind() == eCrashReportAction::kSend &&
          current_->GetState() == eControlActionBase::FAILED) {
        sendRetryAt_ = DeadlineAfter(kSendRetrySeconds);
      }
      current_->Stop();
      current_ = nullptr;
    }
    return;
  }
  if (!archiveQueue_.empty()) {
    const std::string name = archiveQueue_.front();
    archiveQueue_.pop_front();
    current_ = MakeReferenced<eCrashReportActionPrepareArchive>(core_, name, prepareFolder_,
                                                                readyFolder_);
    current_->Start();
    return;
  }
  if (!sendPending_ || (sendRetryAt_ != 0 && !DeadlineReached(sendRetryAt_))) return;
  sendRetryAt_ = 0;
  const std::string archive = NextArchive();
  if (archive.empty()) {
    sendPending_ = false;
    return;
  }
  ++sendCounter_;
  current_ = MakeReferenced<eCrashReportActionSend>(
      core_, readyFolder_ + archive, sendCounter_,
      [this](const eFileName& path, bool deleted) { OnConfirmed(path, deleted); });
  current_->Start();
}

void eCrashReporter::Stop() {
  actions_.StopAll();
  actions_.Clear();
  if (current_) {
    current_->Stop();
    current_ = nullptr;
  }
  eCriticalSectionScope guard(lock_);
  pendingDumps_.clear();
}

namespace {

// Installs the reporter as the core's part when the library loads.
const bool s_installed = [] {
  eCoreParts parts;
  parts.crash_reporter = [](eCore& core) -> std::unique_ptr<eCrashReporterBase> {
    const eFileName folder = core.GetFolder();
    return std::make_unique<eCrashReporter>(core, folder, folder + "log/");
  };
  SetCoreParts(parts);
  return true;
}();

}  // namespace

}  // namespace xClientAPI
