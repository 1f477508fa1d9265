// The client object of the e-mail core and its start-up table builder.
//
// `eClient` owns everything of the e-mail core: its thread pool, the SQL
// wrapper of "client_with_mail.db", the cipher of the database's secret
// values, the e-mail accounts and the cryptomail facade. It runs on the
// host's thread only and holds no lock: the database worker and the other
// workers hand their results back when the host calls Update. Its state goes
//
//   INITIALIZING_START -> INITIALIZED            (Update, once loaded)
//   INITIALIZING_START -> INIT_FAILED            (the database failed)
//   any -> CLOSING_START -> CLOSING_PROCESS -> CLOSED   (Done)
//
// and every change is reported to the host's handler. A new database file
// gets its eight tables from `eDBBuilder`; a file of this schema is loaded;
// a file of another schema goes to the converter. A file without a version
// row that holds no e-mail account (a first build that was interrupted) is
// built again; one with stored accounts is never dropped. Start-up that fails (a
// table that cannot be created, a load that fails, a file that cannot be
// opened, start-up that takes longer than
// "client_with_email_api_startUpTimeoutSeconds") ends in INIT_FAILED with
// the reason logged, and the file is never reported as ready half-built.
//
// The client is made and destroyed by ClientCreate and ClientDestroy
// (client_with_mail_api.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client_api/client_core.h"
#include "client_api_with_email/internal/client_with_mail_seams.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_db/sqlite_wrap.h"
#include "zvk_base/events.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"

namespace xClientWithEmail {

class iClient {
 public:
  enum eState : int {
    INITIALIZING_START = 0,
    INITIALIZED = 1,
    INIT_FAILED = 2,
    SUSPENDING = 3,
    SUSPENDED = 4,
    CLOSING_START = 5,
    CLOSING_PROCESS = 6,
    CLOSED = 7,
  };
  // The log name of a state; "UNKNOWN" for any other value.
  static const char* StateName(int state);

  virtual void Update() = 0;
  virtual void Resume() = 0;
  virtual void Suspend() = 0;
  virtual void Background(bool on) = 0;
  virtual void UpdateUIActive() = 0;
  virtual void SetupSettings(const eSettings& settings) = 0;
  virtual void SetupCrashReportSettings(const eCrashReportSettings& settings) = 0;
  virtual iEmailAccounts* EmailAccounts() = 0;
  virtual iCryptomail* Cryptomail() = 0;
  virtual const eSettings* Settings() const = 0;
  virtual const eCrashReportSettings* CrashReportSettings() const = 0;
  virtual eState State() const = 0;
  virtual bool IsInitialized() const = 0;
  virtual bool IsSuspended() const = 0;
  virtual bool IsClosed() const = 0;
  virtual bool IsInitializedOrSuspended() const = 0;
  virtual bool ReportCrash(const std::string& dump_path) = 0;
  virtual ~iClient() = default;
};

// The host's handler of state changes (called on the host's thread).
class iClienHandler_State {
 public:
  virtual void OnStateChange(iClient::eState current, iClient::eState previous) = 0;
  virtual ~iClienHandler_State() = default;
};

// Drops and creates the eight tables of a new database file and stores the
// schema version and the default settings. Completes once every command
// succeeded; reports failure at the first command that failed.
class eDBBuilder : public eEventable {
 public:
  // Progress bits of a complete build.
  static constexpr uint16_t kComplete = 0x7FF;

  explicit eDBBuilder(eClient& client) : client_(client) {}

  // `callback` runs once: true when every table and row is in place, false
  // at the first command that failed.
  void Start(std::function<void(bool)> callback);
  // Drops the callback; completions still to come reach nobody.
  void Stop();

  void HandleEvent(const eEvent& event) override;

 private:
  void Finish(bool success);

  eClient& client_;
  std::function<void(bool)> callback_;
  uint16_t progress_ = 0;
};

class eClient : public iClient, public eEventable, public std::enable_shared_from_this<eClient> {
 public:
  // Start-up flags.
  static constexpr uint8_t kSettingsLoaded = 1;
  static constexpr uint8_t kAccountsLoaded = 2;
  static constexpr uint8_t kImapPathCountsLoaded = 4;
  static constexpr uint8_t kCrashReportSettingsLoaded = 8;
  static constexpr uint8_t kStartUpComplete = 15;

  // `device_key` is the device-bound key text (lower-case hex); the client
  // keeps only the database key derived from it.
  eClient(xRD::iCore* core, const std::string& folder, const std::string& device_key, int app_type,
          const std::string& version, std::shared_ptr<iClienHandler_State> handler);
  ~eClient() override;
  eClient(const eClient&) = delete;
  eClient& operator=(const eClient&) = delete;

  // Starts the database: true when start-up is under way (its outcome comes
  // through Update), false when it failed at once (state INIT_FAILED).
  [[nodiscard]] bool Init();
  // Shuts everything down: CLOSING_START, CLOSING_PROCESS, CLOSED.
  void Done();
  // Undoes a failed start without state reports: stops the workers and
  // closes the service library.
  void Abandon();
  // The process is ending with the client open (the exit hook): from now on
  // no handler of the host is called and Update() returns at once. Waits at
  // most `bound` for an Update() running on another host thread to return,
  // and keeps it out from then on (the gate is never given back); an Update()
  // of the calling thread (exit() from inside a handler) never returns, so it
  // does not count. False when another thread stays inside Update() longer.
  [[nodiscard]] bool BeginExit(std::chrono::milliseconds bound);
  bool ExitBegan() const { return exit_began_.load(); }

  // iClient
  void Update() override;
  void Resume() override {}
  void Suspend() override {}
  void Background(bool on) override;
  void UpdateUIActive() override;
  void SetupSettings(const eSettings& settings) override;
  void SetupCrashReportSettings(const eCrashReportSettings& settings) override;
  iEmailAccounts* EmailAccounts() override { return accounts_.get(); }
  iCryptomail* Cryptomail() override { return cryptomail_.get(); }
  const eSettings* Settings() const override { return &settings_; }
  const eCrashReportSettings* CrashReportSettings() const override { return &crash_settings_; }
  eState State() const override { return state_; }
  bool IsInitialized() const override { return state_ == INITIALIZED; }
  bool IsSuspended() const override { return state_ == SUSPENDED; }
  bool IsClosed() const override { return state_ == CLOSED; }
  bool IsInitializedOrSuspended() const override {
    return state_ == INITIALIZED || state_ == SUSPENDED || state_ == SUSPENDING;
  }
  bool ReportCrash(const std::string& dump_path) override;

  // eEventable
  void HandleEvent(const eEvent& event) override;

  // What the other parts of the core use.
  eSQLiteWrap& DB() { return *db_; }
  // The stored form of a secret: lower-case hex of its cipher text.
  std::string EncipherToHex(const std::string& plain);
  // The plain form of a stored secret; empty when `hex` is not one.
  std::string DecipherFromHex(const std::string& hex);
  bool IsBackground() const { return background_; }
  xRD::iCore* Core() const { return core_; }
  const std::string& Folder() const { return folder_; }
  // The host application's kind and version, as given to ClientCreate.
  int AppType() const { return app_type_; }
  const std::string& Version() const { return version_; }

 private:
  void SetState(eState state);
  // Ends start-up with INIT_FAILED, logging the reason.
  void FailStartUp(const std::string& reason);
  [[nodiscard]] bool DBInit();
  void DBCreateTables();
  void DBConvert(const std::string& old_version);
  void DBLoadSettings();
  void OnDBVersionLoad(bool success, const std::string& stored);
  // A file without a version row (or whose version cannot be read) is an
  // interrupted first build when it holds no e-mail account: then it is
  // built again; otherwise it goes to the converter untouched.
  void DBCheckIncomplete();
  void OnDBAccountsTableChecked(bool success, bool exists);
  void OnDBAccountsCounted(bool success, size_t count);
  void OnDBStateUpdate(int state);
  // Closes the database, stops the accounts, the cryptomail work and every
  // pooled thread.
  void ShutDown();

  std::string folder_;
  eSettings settings_;
  eCrashReportSettings crash_settings_;
  xRD::iCore* core_;
  std::unique_ptr<eThreadPool> pool_;
  eReferencedHolder<eSQLiteWrap> db_;
  std::shared_ptr<eEmailAccounts> accounts_;
  std::shared_ptr<eCryptomail> cryptomail_;
  std::unique_ptr<xCrypt::eCipher> cipher_;
  std::shared_ptr<eDBBuilder> builder_;
  std::shared_ptr<eDBConverter> converter_;
  std::shared_ptr<iClienHandler_State> handler_;
  eState state_ = INITIALIZING_START;
  uint8_t startup_flags_ = 0;
  bool background_ = false;
  std::string version_;
  int app_type_;
  // Whether the database connection has been made once since Init.
  bool db_connected_ = false;
  int db_attempts_ = 0;
  // Set while the start-up tests a file for an interrupted first build.
  bool checking_incomplete_ = false;
  std::chrono::steady_clock::time_point start_time_;
  // Held by the host's thread for the length of Update(), and by the exit
  // hook from BeginExit() on. Recursive: a handler may call Update() again,
  // and exit() called from a handler takes it on the same thread.
  std::recursive_mutex update_gate_;
  // Set once BeginExit() holds the gate: Update() returns at once and no
  // handler of the host is called any more.
  std::atomic<bool> exit_began_{false};
};

}  // namespace xClientWithEmail
