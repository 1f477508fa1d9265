// The core of the service client library.
//
// One core exists per process while the library is in use (client_api_entry.h
// makes and ends it). It owns the library's settings start-up, its logging
// set-up, the crash-dump folder, the device identity, the library's thread
// pool and the "CORE" worker thread. The CORE thread finishes the start-up,
// runs the queued core requests, steps the service-id lookups and the crash
// reports, and tears the core down when LibraryDone asks for it. Work reaches
// it only through the locked request queue; results leave only through the
// locked event queue, fetched by the caller with EventsGet/EventsRelease.
//
// Core states: 0 INITIALIZING_START, 1 INITIALIZED, 2 (init failed: the crash
// folders could not be made), 3 CLOSING_START, 4 CLOSING_PROCESS, 5 CLOSED.
// Clients and crash reports are taken only in state 1.
//
// The client manager, the crash reporter and the service-id resolver are
// parts that other modules provide through SetCoreParts (from a static
// object); until they do, built-in parts keep the core whole: no client can
// be made, crash folders are made but reports not sent, and every service-id
// lookup ends at once with result -1.
//
//   xRD::iCore* core = nullptr;
//   if (xRD::LibraryInit(folder, 1, version, core) != 0) return;
//   ... each step: if (xRD::eEvents* batch = core->EventsGet()) { read; core->EventsRelease(); }
//   xRD::LibraryDone(core);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client_api/internal/client_event_queue.h"
#include "client_api/internal/client_events.h"
#include "zvk_io/system_w.h"
#include "zvk_base/container_template.h"
#include "zvk_base/error.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set_loader.h"
#include "zvk_base/strings.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xRD {

// A service client (one account at the service); built by the client manager.
class eClient;

enum eCoreState : int {
  CORE_STATE_INITIALIZING_START = 0,
  CORE_STATE_INITIALIZED = 1,
  CORE_STATE_INIT_FAILED = 2,
  CORE_STATE_CLOSING_START = 3,
  CORE_STATE_CLOSING_PROCESS = 4,
  CORE_STATE_CLOSED = 5,
};

// Results of ClientCreate (the manager's, and the core's -6 and -7).
enum eClientCreateResult : int {
  CLIENT_CREATE_SUCCESS = 0,
  CLIENT_CREATE_FOLDER_FAILED = -1,
  CLIENT_CREATE_ALREADY_OPEN = -2,
  CLIENT_CREATE_LOGIN_EMPTY = -3,
  CLIENT_CREATE_SERVICE_NAME_EMPTY = -4,
  CLIENT_CREATE_TOO_MANY_CLIENTS = -5,
  CLIENT_CREATE_CORE_NOT_INITIALIZED = -6,
  CLIENT_CREATE_SYSTEM_ERROR = -7,
  CLIENT_CREATE_APP_TYPE_INVALID = -8,
};

enum eReportCrashResult : int {
  REPORT_CRASH_QUEUED = 0,
  REPORT_CRASH_DUMP_UNREADABLE = -4,
  REPORT_CRASH_DUMP_MISSING = -5,
  REPORT_CRASH_CORE_NOT_INITIALIZED = -6,
};

// The library interface, called on the caller's thread.
class iCore {
 public:
  virtual int ClientCreate(const std::string& service_name, const std::string& login,
                           eClient*& client) = 0;
  // Clears the caller's pointer when it releases.
  virtual bool ClientRelease(eClient*& client) = 0;
  virtual bool ClientDelete(const std::string& service_name, const std::string& login) = 0;
  virtual int ReportCrash(const std::string& dump_path, const std::string& description) = 0;
  // 0 queued (the id is in `request_id`), -1 refused.
  virtual int ObtainServiceIds(int& request_id, const eStrings& email_logins) = 0;
  // The next batch, or null while the previous batch still holds events.
  virtual eEvents* EventsGet() = 0;
  // Deletes the handed-out events; returns null.
  virtual eEvents* EventsRelease() = 0;
  virtual int GetState() const = 0;
  virtual bool IsInitialized() const = 0;
  virtual bool IsClosed() const = 0;
  virtual ~iCore() = default;
};

}  // namespace xRD

namespace xBase {

// A unit of work handed from a caller's thread to a worker; its id comes
// from the queue it is added to (-1 until then).
class eRequestBase : public virtual eReferenced {
 public:
  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }

 private:
  int id_ = -1;
};

}  // namespace xBase

namespace xClientAPI {

class eCore;
class eDeviceInfo;

// A request that runs on the CORE thread.
class eRequestCore : public xBase::eRequestBase {
 public:
  virtual void Execute(eCore& core) = 0;
};

using eRequestsCore = eSTRefVector<eRequestCore, int, 1>;

// A service-id lookup request.
class eRequestNSObtainServiceIds : public eRequestCore {
 public:
  explicit eRequestNSObtainServiceIds(const eStrings& email_logins)
      : email_logins_(email_logins) {}
  // Starts the lookup, then posts its start result (type 47, result 0).
  void Execute(eCore& core) override;
  const eStrings& GetEmailLogins() const { return email_logins_; }

 private:
  eStrings email_logins_;
};

// ---- the parts other modules provide ---------------------------------------

// The registry of open clients (called on the caller's thread).
class eClientManagerBase {
 public:
  virtual ~eClientManagerBase() = default;
  virtual int ClientCreate(int app_type, const std::string& version,
                           const std::string& service_name, const std::string& login,
                           xRD::eClient*& client) = 0;
  virtual bool ClientRelease(xRD::eClient*& client) = 0;
  virtual bool ClientDelete(int app_type, const std::string& service_name,
                            const std::string& login) = 0;
};

// The crash-report folders and work. Init and Update run on the CORE thread,
// ReportCrash on the caller's.
class eCrashReporterBase {
 public:
  virtual ~eCrashReporterBase() = default;
  // 0, or -4 when the folders cannot be made.
  virtual int Init() = 0;
  virtual void Update() = 0;
  virtual void Stop() = 0;
  // 0 queued, -4 the dump cannot be read, -5 it does not exist.
  virtual int ReportCrash(const std::string& dump_path, const std::string& description) = 0;
  // True while it has work that wants quick steps.
  virtual bool IsBusy() const { return false; }
};

// The running service-id lookups (CORE thread only).
class eServiceIdResolverBase {
 public:
  virtual ~eServiceIdResolverBase() = default;
  // Starts a lookup; its result comes as event 48 with `request_id`.
  virtual bool Start(eCore& core, int request_id, const eStrings& email_logins) = 0;
  virtual void Update() = 0;
  // Drops every lookup without a result event.
  virtual void Stop() = 0;
  virtual bool IsBusy() const { return false; }
};

struct eCoreParts {
  std::function<std::unique_ptr<eClientManagerBase>(eCore&)> client_manager;
  std::function<std::unique_ptr<eCrashReporterBase>(eCore&)> crash_reporter;
  std::function<std::unique_ptr<eServiceIdResolverBase>(eCore&)> service_id_resolver;
};

// Installs the given parts for the next cores; an empty member leaves that
// part as it was. Call it before LibraryInit (a static object does).
void SetCoreParts(const eCoreParts& parts);
eCoreParts GetCoreParts();
// Back to the built-in parts (tests).
void ResetCoreParts();

// ---- the core ---------------------------------------------------------------

// The console sink of the process while a core lives: every console text goes
// into the log channel "main", one destination bit per slot.
class eOutputInterface : public xConsole::eOutputInterfaceBase {
 public:
  void WriteToFile(const std::string& text, int code) override;
  void WriteToView(const std::string& text, int code) override;
  void WriteToDatabase(const std::string& text, int code) override;

 private:
  void Write(const std::string& text, unsigned kind);
};

// The CORE thread. It sleeps at most "client_api_core_threadSleepPeriod" ms
// between steps; after a wake-up it keeps stepping every millisecond for at
// most "client_api_core_threadBouncePeriodBeforeSleep" ms, but only while the
// core has work in hand, so an idle library blocks on its breaker.
class eCoreUpdater : public eThreadRunnerWithBreaker {
 public:
  eCoreUpdater(eCore& core, eThreadPool* pool);
  bool MayExceedPoolLimit() override { return true; }
  bool Step() override;
  void Run() override;
  // Opens a bounce window and breaks the sleep.
  void Wake();

 private:
  eCore& core_;
  const int64_t bounce_ticks_;
  std::atomic<int64_t> bounce_until_{0};
};

class eCore : public xRD::iCore {
 public:
  eCore(const std::string& folder, int app_type, const std::string& version);
  ~eCore() override;
  eCore(const eCore&) = delete;
  eCore& operator=(const eCore&) = delete;

  // The start-up on the caller's thread: 0, -2, -3 or -5.
  [[nodiscard]] int Init();
  // Blocks until the CORE thread has torn the core down; then stops the
  // thread and the pool. Never call it on the CORE thread.
  void Close();

  // ---- xRD::iCore ----
  int ClientCreate(const std::string& service_name, const std::string& login,
                   xRD::eClient*& client) override;
  bool ClientRelease(xRD::eClient*& client) override;
  bool ClientDelete(const std::string& service_name, const std::string& login) override;
  int ReportCrash(const std::string& dump_path, const std::string& description) override;
  int ObtainServiceIds(int& request_id, const eStrings& email_logins) override;
  xRD::eEvents* EventsGet() override;
  xRD::eEvents* EventsRelease() override;
  int GetState() const override { return state_.load(std::memory_order_acquire); }
  bool IsInitialized() const override { return GetState() == xRD::CORE_STATE_INITIALIZED; }
  bool IsClosed() const override { return GetState() == xRD::CORE_STATE_CLOSED; }

  // ---- the CORE thread ----
  // One step.
  void Update();
  // Posts an event into the core's queue (the queue owns it).
  void EventPost(xRD::eClientEvent* event) { events_queue_.Add(event); }
  // True when the next steps should come quickly.
  bool IsBusy() const;

  // ---- for the parts ----
  const eFileName& GetFolder() const { return folder_; }
  int GetAppType() const { return app_type_; }
  const std::string& GetVersion() const { return version_; }
  eDeviceInfo* GetDeviceInfo() const { return device_info_.get(); }
  eThreadPool* GetThreadPool() const { return thread_pool_.get(); }
  // The CORE thread's breaker (null before Init started it).
  eThreadBreaker* GetBreaker() const;
  eServiceIdResolverBase* GetServiceIdResolver() const { return service_id_resolver_.get(); }
  // Wakes the CORE thread.
  void Wake();

  // ---- diagnostics ----
  // True while a caller waits in Close.
  bool IsCloseWaiting() const { return close_signal_.IsWaiting(); }
  int GetQueuedEventCount() const { return events_queue_.GetCount(); }
  // "INITIALIZING_START" ... "CLOSED"; "UNKNOWN(n)" for any other value.
  static std::string StateName(int state);

 private:
  void StateSet(int state);
  void ProcessRequests();
  void InitFinish();
  void CloseProcess();
  // Takes back what a failed Init had set up.
  void UndoInit();

  // What this start's settings file changed; taken back at the end of the
  // destructor, after every thread of the core has stopped, so the next
  // start on another folder reads its own file over the host's values.
  eSetsUndo settings_undo_;
  eRequestsCore requests_;
  eEventsQueue events_queue_;
  eEventsImpl events_;  // the caller's thread only
  eFileName folder_;
  int app_type_;
  std::string version_;
  std::unique_ptr<eCoreUpdater> updater_;
  std::unique_ptr<eOutputInterface> output_interface_;
  xConsole::eOutputInterfaceBase* previous_output_ = nullptr;
  std::unique_ptr<eThreadPool> thread_pool_;
  std::unique_ptr<eClientManagerBase> client_manager_;
  std::unique_ptr<eCrashReporterBase> crash_reporter_;
  std::unique_ptr<eDeviceInfo> device_info_;
  eThreadSignal close_signal_;
  std::unique_ptr<eServiceIdResolverBase> service_id_resolver_;
  std::atomic<int> state_{xRD::CORE_STATE_INITIALIZING_START};
  bool hooks_started_ = false;
};

}  // namespace xClientAPI
