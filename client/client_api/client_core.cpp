// The core of the service client library: start-up, the CORE thread's step,
// the request and event queues, and the shut-down hand-shake.
#include "client_api/client_core.h"

#include <algorithm>
#include <mutex>

#include "client_api/client_api_settings.h"
#include "client_api/device_info.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_net/mp_sockettcp.h"
#include "zvk_io/system_info.h"
#include "zvk_base/format.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"
#include "zvk_base/set_loader.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/timer.h"
#include "zvk_base/to_string.h"

namespace xClientAPI {

namespace {

void Log(const char* file, int line, const std::string& text) {
  xConsole::WarningS(file, line, text);
}

// ---- the parts until other modules provide theirs ----

// No service clients can be made.
class eClientManagerNone : public eClientManagerBase {
 public:
  int ClientCreate(int, const std::string&, const std::string&, const std::string&,
                   xRD::eClient*&) override {
    Log(__FILE__, __LINE__, "[eClientManager] service clients are not available");
    return xRD::CLIENT_CREATE_SYSTEM_ERROR;
  }
  bool ClientRelease(xRD::eClient*&) override { return false; }
  bool ClientDelete(int, const std::string&, const std::string&) override { return false; }
};

// Makes the crash-report folders; reports are checked but not sent.
class eCrashReporterFolders : public eCrashReporterBase {
 public:
  explicit eCrashReporterFolders(const eFileName& folder) : folder_(folder) {}

  int Init() override {
    const eFileName crashes = folder_ + "crashes/";
    const eFileName folders[] = {crashes, crashes + "prepare/", crashes + "ready/"};
    for (const eFileName& path : folders) {
      // The reports copy the logs, which may name accounts: owner only.
      if (!eFileName::CreateDirectories(path, 0700)) return xRD::REPORT_CRASH_DUMP_UNREADABLE;
    }
    return 0;
  }
  void Update() override {}
  void Stop() override {}
  int ReportCrash(const std::string& dump_path, const std::string&) override {
    if (!eFileName::Exists(dump_path, 0)) return xRD::REPORT_CRASH_DUMP_MISSING;
    if (!eFileName::Exists(dump_path, 4)) return xRD::REPORT_CRASH_DUMP_UNREADABLE;
    Log(__FILE__, __LINE__,
        format("[eCrashReporter] crash reports cannot be sent; the dump stays at %1%") %
            dump_path);
    return xRD::REPORT_CRASH_DUMP_UNREADABLE;
  }

 private:
  eFileName folder_;
};

// Every lookup ends at once without an answer (result -1, no items), as a
// lookup whose name-server transport cannot be opened.
class eServiceIdResolverNone : public eServiceIdResolverBase {
 public:
  bool Start(eCore& core, int request_id, const eStrings&) override {
    core.EventPost(new xRD::eEventResultServiceIds(request_id, -1, {}));
    return true;
  }
  void Update() override {}
  void Stop() override {}
};

std::mutex& PartsLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

eCoreParts& Parts() {
  static eCoreParts* parts = new eCoreParts;
  return *parts;
}

// Characters of a UTF-8 text (bytes that do not continue a sequence).
size_t CountCharacters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

void SetCoreParts(const eCoreParts& parts) {
  std::lock_guard<std::mutex> guard(PartsLock());
  eCoreParts& stored = Parts();
  if (parts.client_manager) stored.client_manager = parts.client_manager;
  if (parts.crash_reporter) stored.crash_reporter = parts.crash_reporter;
  if (parts.service_id_resolver) stored.service_id_resolver = parts.service_id_resolver;
}

void ResetCoreParts() {
  std::lock_guard<std::mutex> guard(PartsLock());
  Parts() = eCoreParts();
}

eCoreParts GetCoreParts() {
  std::lock_guard<std::mutex> guard(PartsLock());
  return Parts();
}

// ---------------------------------------------------------------------------
// Requests

void eRequestNSObtainServiceIds::Execute(eCore& core) {
  if (eServiceIdResolverBase* resolver = core.GetServiceIdResolver()) {
    static_cast<void>(resolver->Start(core, GetId(), email_logins_));  // always true
  }
  core.EventPost(new xRD::eEventRequestStartResultServiceIds(GetId(), 0));
}

// ---------------------------------------------------------------------------
// Console sink

void eOutputInterface::WriteToFile(const std::string& text, int) { Write(text, LOG_DST_FILE); }
void eOutputInterface::WriteToView(const std::string& text, int) { Write(text, LOG_DST_VIEW); }
void eOutputInterface::WriteToDatabase(const std::string& text, int) { Write(text, LOG_DST_DB); }

void eOutputInterface::Write(const std::string& text, unsigned kind) {
  if (text.empty()) return;
  if (eLogContext::Get()->IsSettingsLoaded()) {
    if (!xLog::IsLogsOn() || !g_log_main.IsLevelOn(1)) return;
    if ((g_log_main.GetOptions().GetTypes() & kind) == 0) return;
  }
  eCriticalSectionScope lock(GetConsoleSinkLock());
  g_log_main.Write(1, text, kind);
}

// ---------------------------------------------------------------------------
// CORE thread

eCoreUpdater::eCoreUpdater(eCore& core, eThreadPool* pool)
    // The breaker itself never bounces: Run() decides when to nap.
    : eThreadRunnerWithBreaker("CORE", std::max(0, g_threadSleepPeriod.Value()), 0.0f,
                               pool),
      core_(core),
      bounce_ticks_(static_cast<int64_t>(
          static_cast<double>(std::max(0.0f, g_threadBouncePeriodBeforeSleep.Value())) *
          static_cast<double>(GetPerformanceFrequency()) / 1000.0)) {}

bool eCoreUpdater::Step() {
  core_.Update();
  return true;
}

void eCoreUpdater::Run() {
  if (OnStart()) {
    while (!IsStopped()) {
      if (!Step()) break;
      // Quick steps only while there is work in hand and the window of the
      // last wake-up is open; otherwise block until woken or the period ends.
      const bool bounce =
          GetPerformanceCounter() < bounce_until_.load(std::memory_order_acquire) &&
          core_.IsBusy();
      GetBreaker().Sleep(bounce ? 1 : -1);
    }
  }
  OnStop();
}

void eCoreUpdater::Wake() {
  bounce_until_.store(GetPerformanceCounter() + bounce_ticks_, std::memory_order_release);
  GetBreaker().Break();
}

// ---------------------------------------------------------------------------
// eCore

eCore::eCore(const std::string& folder, int app_type, const std::string& version)
    : folder_(folder.empty() ? eFileName() : eFileName(folder).AsDirectory()),
      app_type_(app_type),
      version_(version),
      service_id_resolver_([this] {
        const eCoreParts parts = GetCoreParts();
        return parts.service_id_resolver ? parts.service_id_resolver(*this)
                                         : std::unique_ptr<eServiceIdResolverBase>(
                                               new eServiceIdResolverNone);
      }()) {}

eCore::~eCore() {
  // After a Close the threads are gone; after a failed Init there were none
  // left running. Queued work and events are dropped undelivered.
  if (updater_) updater_->Stop();
  if (thread_pool_) thread_pool_->StopAll();
  requests_.Clear();
  events_queue_.Clear();
  events_.Clear();
  if (output_interface_ && xConsole::GetOutputInterface() == output_interface_.get()) {
    xConsole::SetOutputInterface(previous_output_);
  }
  // The settings go back to the host's values (settings_undo_, destroyed
  // last); the address lists split from them are split again by the next
  // start.
  settings_undo_.Restore();
  g_addressesNS.Reset();
  g_addressesCG.Reset();
}

std::string eCore::StateName(int state) {
  switch (state) {
    case xRD::CORE_STATE_INITIALIZING_START: return "INITIALIZING_START";
    case xRD::CORE_STATE_INITIALIZED: return "INITIALIZED";
    case xRD::CORE_STATE_CLOSING_START: return "CLOSING_START";
    case xRD::CORE_STATE_CLOSING_PROCESS: return "CLOSING_PROCESS";
    case xRD::CORE_STATE_CLOSED: return "CLOSED";
    default: return format("UNKNOWN(%1%)") % state;
  }
}

void eCore::StateSet(int state) {
  const int old = GetState();
  if (old == state) return;
  Log(__FILE__, __LINE__,
      format("[eCore] State changed (%1%->%2%)") % StateName(old) % StateName(state));
  state_.store(state, std::memory_order_release);
  if (updater_) Wake();
}

eThreadBreaker* eCore::GetBreaker() const { return updater_ ? &updater_->GetBreaker() : nullptr; }

void eCore::Wake() {
  if (updater_) updater_->Wake();
}

int eCore::Init() {
  // The length check comes before the settings file is read: the file cannot
  // widen the limit for this start.
  if (CountCharacters(folder_.GetText()) >
      static_cast<size_t>(std::max(0, g_maxAvailablePathLength.Value()))) {
    StateSet(xRD::CORE_STATE_CLOSED);
    return -3;
  }
  if (folder_.IsEmpty() || !eFileName::Exists(folder_, 6)) {
    StateSet(xRD::CORE_STATE_CLOSED);
    return -2;
  }

  output_interface_ = std::make_unique<eOutputInterface>();
  previous_output_ = xConsole::GetOutputInterface();
  xConsole::SetOutputInterface(output_interface_.get());

  ApplicationStart();
  hooks_started_ = true;
  xNet::StartupWinsock();

  // Defaults of this library; the settings file may change them.
  static_cast<void>(SetupSetValue("logs_on", true, false));  // registered by the log layer
  static_cast<void>(SetupSetValue("log_transport_tcp_dst", eBinary(LOG_DST_FILE), false));
  static_cast<void>(SetupSetValue("log_transport_tcp_lvl", 7, false));
  static_cast<void>(SetupSetValue("zvk_transport_tcp_msgLogLevel", 1, false));

  // A core closed earlier in this process ended the log context: this start
  // takes its own folder's settings, log folder and files afresh.
  eLogContext::Get()->Reopen();
  eSetsLoader(false, &settings_undo_).Load((folder_ + "client_api_v1.set").GetText());
  // The peers' addresses are this folder's: lists split by an earlier start
  // are split again from the values now loaded.
  g_addressesNS.Reset();
  g_addressesCG.Reset();
  cmLog_SetsLoaded().Post();

  const eFileName log_folder = folder_ + "log/";
  static_cast<void>(eFileName::CreateDirectories(log_folder, 0700));  // the file log retries
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_FILE));
  eReferencedHolder<eLogSubContextFile> files = MakeReferenced<eLogSubContextFile>(log_folder);
  eLogContext::Get()->SetSubContext(files.get());

  const eFileName dump_folder = folder_ + "dump/";
  if (eFileName::CreateDirectories(dump_folder, 0700)) {
    SetDumpDirectory(ToStringW(dump_folder.GetText()));
  } else {
    Log(__FILE__, __LINE__, "[eCore] Init: dump directory not created");
  }

  // A machine without a machine id keeps its generated one in this folder.
  if (IO::System::GetDataFolder().empty()) IO::System::SetDataFolder(folder_.GetText());
  device_info_ = std::make_unique<eDeviceInfo>(folder_.GetText());

  const int pool_limit = std::max(1, g_coreThreadPoolLimit.Value());
  thread_pool_ = std::make_unique<eThreadPool>(static_cast<unsigned>(pool_limit));
  updater_ = std::make_unique<eCoreUpdater>(*this, thread_pool_.get());
  if (!updater_->Start()) {
    UndoInit();
    StateSet(xRD::CORE_STATE_CLOSED);
    return -5;
  }
  return 0;
}

void eCore::UndoInit() {
  updater_.reset();
  if (thread_pool_) thread_pool_->StopAll();
  thread_pool_.reset();
  device_info_.reset();
  if (hooks_started_) {
    ApplicationStop();
    hooks_started_ = false;
  }
  if (xConsole::GetOutputInterface() == output_interface_.get()) {
    xConsole::SetOutputInterface(previous_output_);
  }
}

bool eCore::IsBusy() const {
  const int state = GetState();
  if (state == xRD::CORE_STATE_INITIALIZING_START || state == xRD::CORE_STATE_CLOSING_START) {
    return true;
  }
  {
    eCriticalSectionScope lock(requests_.GetLock());
    if (!requests_.empty()) return true;
  }
  if (service_id_resolver_ && service_id_resolver_->IsBusy()) return true;
  return crash_reporter_ && crash_reporter_->IsBusy();
}

void eCore::Update() {
  // The waiter stays flagged until it has woken, so the state test makes the
  // closing run once.
  if (IsCloseWaiting() && GetState() <= xRD::CORE_STATE_INIT_FAILED) {
    StateSet(xRD::CORE_STATE_CLOSING_START);
  }
  if (crash_reporter_) crash_reporter_->Update();
  if (service_id_resolver_) service_id_resolver_->Update();
  ProcessRequests();
  const int state = GetState();
  if (state == xRD::CORE_STATE_INITIALIZING_START) {
    InitFinish();
    return;
  }
  if (state == xRD::CORE_STATE_CLOSING_START) CloseProcess();
}

void eCore::ProcessRequests() {
  eRefVectorGeneric<eRequestCore> taken;
  const int count = std::max(1, g_requestMaxCountAtOnce.Value());
  requests_.LockedMoveTo(0, static_cast<size_t>(count), taken);
  for (eRequestCore* request : taken) request->Execute(*this);
  taken.Clear();
}

void eCore::InitFinish() {
  const eCoreParts parts = GetCoreParts();
  client_manager_ = parts.client_manager ? parts.client_manager(*this)
                                         : std::make_unique<eClientManagerNone>();
  crash_reporter_ = parts.crash_reporter ? parts.crash_reporter(*this)
                                         : std::make_unique<eCrashReporterFolders>(folder_);
  StateSet(crash_reporter_->Init() == 0 ? xRD::CORE_STATE_INITIALIZED
                                        : xRD::CORE_STATE_INIT_FAILED);
}

void eCore::CloseProcess() {
  StateSet(xRD::CORE_STATE_CLOSING_PROCESS);
  if (crash_reporter_) crash_reporter_->Stop();
  if (service_id_resolver_) service_id_resolver_->Stop();
  crash_reporter_.reset();
  client_manager_.reset();
  service_id_resolver_.reset();
  if (hooks_started_) {
    ApplicationStop();
    hooks_started_ = false;
  }
  // The sink is taken out here but destroyed with the core: another thread
  // may be inside a write through it right now.
  if (xConsole::GetOutputInterface() == output_interface_.get()) {
    xConsole::SetOutputInterface(previous_output_);
  }
  close_signal_.Signal();
}

void eCore::Close() {
  if (GetState() > xRD::CORE_STATE_INIT_FAILED) return;
  Wake();
  close_signal_.Wait();
  updater_->Stop();
  thread_pool_->StopAll();
  device_info_.reset();
  updater_.reset();
  thread_pool_.reset();
  eLogContext::Get()->Done();
  StateSet(xRD::CORE_STATE_CLOSED);
}

// ---- xRD::iCore ----

int eCore::ClientCreate(const std::string& service_name, const std::string& login,
                        xRD::eClient*& client) {
  if (!IsInitialized()) {
    Log(__FILE__, __LINE__, "[eCore] ClientCreate fail: core not initialized");
    return xRD::CLIENT_CREATE_CORE_NOT_INITIALIZED;
  }
  if (!device_info_ || !device_info_->IsValid()) {
    Log(__FILE__, __LINE__, "[eCore] ClientCreate fail: system error (device info not valid)");
    return xRD::CLIENT_CREATE_SYSTEM_ERROR;
  }
  const int result =
      client_manager_->ClientCreate(app_type_, version_, service_name, std::string(login), client);
  if (result != 0) {
    Log(__FILE__, __LINE__, format("[eCore] ClientCreate fail: result/%1%") % result);
  }
  return result;
}

bool eCore::ClientRelease(xRD::eClient*& client) {
  if (!IsInitialized()) {
    Log(__FILE__, __LINE__, "[eCore] ClientRelease fail: core not initialized");
    return false;
  }
  return client_manager_->ClientRelease(client);
}

bool eCore::ClientDelete(const std::string& service_name, const std::string& login) {
  if (!IsInitialized()) {
    Log(__FILE__, __LINE__, "[eCore] ClientDelete fail: core not initialized");
    return false;
  }
  return client_manager_->ClientDelete(app_type_, service_name, login);
}

int eCore::ReportCrash(const std::string& dump_path, const std::string& description) {
  if (!IsInitialized()) {
    Log(__FILE__, __LINE__, "[eCore] ReportCrash fail: core not initialized");
    return xRD::REPORT_CRASH_CORE_NOT_INITIALIZED;
  }
  return crash_reporter_->ReportCrash(dump_path, description);
}

int eCore::ObtainServiceIds(int& request_id, const eStrings& email_logins) {
  if (email_logins.empty()) {
    Log(__FILE__, __LINE__, "[eCore] ObtainServiceIds fail: email logins list is empty");
    return -1;
  }
  for (const std::string& login : email_logins) {
    if (login.empty()) {
      Log(__FILE__, __LINE__,
          "[eCore] ObtainServiceIds fail: one or more email logins is empty");
      return -1;
    }
  }
  eReferencedHolder<eRequestNSObtainServiceIds> request =
      MakeReferenced<eRequestNSObtainServiceIds>(email_logins);
  requests_.Add(request.get());
  request_id = request->GetId();
  Wake();
  return 0;
}

xRD::eEvents* eCore::EventsGet() {
  if (!events_.IsEmpty()) return nullptr;
  events_queue_.MoveTo(events_);
  return &events_;
}

xRD::eEvents* eCore::EventsRelease() {
  events_.Clear();
  return nullptr;
}

}  // namespace xClientAPI
