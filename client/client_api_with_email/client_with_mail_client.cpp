// The client object of the e-mail core and its start-up table builder.
#include "client_api_with_email/client_with_mail_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "client_api/client_api_entry.h"
#include "client_api_with_email/client_settings.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "zvk_crypto/crypt.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_db/sql_db_environment.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

// True for a deciphered text that can be a stored schema version (printable
// ASCII, as every version this library wrote, "1.0.7"): a row deciphered with
// another key than its own gives no text or bytes of every value.
bool IsVersionText(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

const char* iClient::StateName(int state) {
  switch (state) {
    case INITIALIZING_START: return "INITIALIZING_START";
    case INITIALIZED: return "INITIALIZED";
    case INIT_FAILED: return "INIT_FAILED";
    case SUSPENDING: return "SUSPENDING";
    case SUSPENDED: return "SUSPENDED";
    case CLOSING_START: return "CLOSING_START";
    case CLOSING_PROCESS: return "CLOSING_PROCESS";
    case CLOSED: return "CLOSED";
    default: return "UNKNOWN";
  }
}

// ---- eDBBuilder ---------------------------------------------------------------

void eDBBuilder::Start(std::function<void(bool)> callback) {
  Log("CWE / eDBBuilder / Start");
  callback_ = std::move(callback);
  progress_ = 0;
  eSQLiteWrap& db = client_.DB();
  db.Push(MakeReferenced<eDBSettingsDelete>(this).get());
  db.Push(MakeReferenced<eDBEmailAccountsDelete>(this).get());
  db.Push(MakeReferenced<eDBRDAccountsDelete>(this).get());
  db.Push(MakeReferenced<eDBVersionDelete>(this).get());
  db.Push(MakeReferenced<eDBCryptomailImapPathesDelete>(this).get());
  db.Push(MakeReferenced<eDBCrashReportSettingsDelete>(this).get());
  db.Push(MakeReferenced<eDBAddressesCacheDelete>(this).get());
  db.Push(MakeReferenced<eDBRDAccountsActivityDelete>(this).get());
}

void eDBBuilder::Stop() {
  Log("CWE / eDBBuilder / Stop");
  callback_ = nullptr;
  progress_ = 0;
  // Its commands still queued or being delivered reach nobody: the builder
  // may be freed before they complete.
  client_.DB().Cancel(static_cast<eEventable*>(this));
}

void eDBBuilder::Finish(bool success) {
  // The callback may release the builder's owner; it runs last.
  std::function<void(bool)> callback = std::move(callback_);
  Stop();
  if (callback) callback(success);
}

void eDBBuilder::HandleEvent(const eEvent& event) {
  if (!callback_) return;
  Log(format("CWE / eDBBuilder / HandleEvent. event_id/%1%") % event.id);
  const auto* completion = static_cast<const cmDBCompletion*>(event.data);
  if (completion == nullptr) return;
  // A table that cannot be dropped or created, or a row that cannot be
  // stored, leaves a file that is not this schema: start-up fails rather
  // than report it ready.
  if (!completion->IsSuccess()) {
    Log(format("CWE / eDBBuilder / HandleEvent. failed event_id/%1%") % event.id);
    Finish(false);
    return;
  }
  eSQLiteWrap& db = client_.DB();
  uint16_t bit = 0;
  switch (event.id) {
    case cmDBSettingsDelete::kId:
      db.Push(MakeReferenced<eDBSettingsCreate>(this).get());
      break;
    case cmDBSettingsCreate::kId: {
      eSettings defaults;
      defaults.UseExtraLock = false;
      defaults.DropAuthorizationTimeout = ON_1_DAY;
      db.Push(MakeReferenced<eDBSettingsInsert>(defaults, this).get());
      bit = 0x001;
      break;
    }
    case cmDBSettingsInsert::kId: bit = 0x200; break;
    case cmDBEmailAccountsDelete::kId:
      db.Push(MakeReferenced<eDBEmailAccountsCreate>(this).get());
      break;
    case cmDBEmailAccountsCreate::kId: bit = 0x002; break;
    case cmDBRDAccountsDelete::kId:
      db.Push(MakeReferenced<eDBRDAccountsCreate>(this).get());
      break;
    case cmDBRDAccountsCreate::kId: bit = 0x004; break;
    case cmDBVersionDelete::kId:
      db.Push(MakeReferenced<eDBVersionCreate>(this).get());
      break;
    case cmDBVersionCreate::kId:
      db.Push(MakeReferenced<eDBVersionInsert>(client_.EncipherToHex(kDBVersion), this).get());
      bit = 0x008;
      break;
    case cmDBVersionInsert::kId: bit = 0x100; break;
    case cmDBCryptomailImapPathesDelete::kId:
      db.Push(MakeReferenced<eDBCryptomailImapPathesCreate>(this).get());
      break;
    case cmDBCryptomailImapPathesCreate::kId: bit = 0x010; break;
    case cmDBCrashReportSettingsDelete::kId:
      db.Push(MakeReferenced<eDBCrashReportSettingsCreate>(this).get());
      break;
    case cmDBCrashReportSettingsCreate::kId:
      db.Push(
          MakeReferenced<eDBCrashReportSettingsInsert>(*client_.CrashReportSettings(), this).get());
      bit = 0x020;
      break;
    case cmDBCrashReportSettingsInsert::kId: bit = 0x400; break;
    case cmDBAddressesCacheDelete::kId:
      db.Push(MakeReferenced<eDBAddressesCacheCreate>(this).get());
      break;
    case cmDBAddressesCacheCreate::kId: bit = 0x040; break;
    case cmDBRDAccountsActivityDelete::kId:
      db.Push(MakeReferenced<eDBRDAccountsActivityCreate>(this).get());
      break;
    case cmDBRDAccountsActivityCreate::kId: bit = 0x080; break;
    default: break;
  }
  progress_ |= bit;
  if (progress_ == kComplete) Finish(true);
}

// ---- eClient ------------------------------------------------------------------

eClient::eClient(xRD::iCore* core, const std::string& folder, const std::string& device_key,
                 int app_type, const std::string& version,
                 std::shared_ptr<iClienHandler_State> handler)
    : folder_(folder),
      core_(core),
      handler_(std::move(handler)),
      version_(version),
      app_type_(app_type) {
  std::replace(folder_.begin(), folder_.end(), '\\', '/');
  settings_.UseExtraLock = false;
  settings_.DropAuthorizationTimeout = ON_1_DAY;
  Log("CWE / eClient / constructor");
  pool_ = std::make_unique<eThreadPool>(static_cast<unsigned>(std::max(1, g_threadPoolLimit.Value())));
  db_ = AdoptRef(new eSQLiteWrap(nullptr, pool_.get(), -1));
  accounts_ = std::make_shared<eEmailAccounts>(*this);
  cryptomail_ = std::make_shared<eCryptomail>(*this);
  std::string key = xCrypt::DeriveKey(32, device_key, g_dbKeySalt.Value(), xCrypt::kDeriveFast);
  cipher_ = std::make_unique<xCrypt::eCipher>(xCrypt::kAES, xCrypt::kECB, key, std::string(), 0);
  xCrypt::SecureWipe(key);
}

eClient::~eClient() {
  // A client that never ran Done (a failed start) still stops its workers
  // before its members go.
  if (db_) db_->Close();
  if (pool_) pool_->StopAll();
}

bool eClient::Init() {
  Log("CWE / eClient / Init");
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  // The settings file was loaded by ClientCreate, before the first setting
  // was read.
  accounts_->StartDiscoverer();
  return DBInit();
}

bool eClient::DBInit() {
  Log("CWE / eClient / DBInit");
  const eSQLiteEnvironment environment(folder_, kDBFileName);
  const bool exists = access(environment.GetFilePath().c_str(), F_OK) == 0;
  // The file keeps enciphered secrets and the remembered authorizations of
  // the service accounts: only the user may enter the folder or read the
  // file. A new file is made here with that mode (SQLite takes an empty
  // file as a new database, and its journals follow the file's mode).
  if (::chmod(folder_.c_str(), 0700) != 0) Log("CWE / eClient / DBInit. The data folder's mode can't be set");
  const int file = ::open(environment.GetFilePath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0 || ::fchmod(file, 0600) != 0) Log("CWE / eClient / DBInit. The database's mode can't be set");
  if (file >= 0) ::close(file);
  // The connection's state changes tell a file that cannot be opened.
  Subscribe(cmDBStateUpdate::kId, true);
  start_time_ = std::chrono::steady_clock::now();
  if (!db_->Open(environment)) {
    FailStartUp("the database cannot be opened: " + environment.ToString());
    return false;
  }
  if (exists) {
    db_->Push(MakeReferenced<eDBVersionLoad>(this).get());
  } else {
    DBCreateTables();
  }
  return true;
}

void eClient::DBCreateTables() {
  Log("CWE / eClient / DBCreateTables");
  builder_ = std::make_shared<eDBBuilder>(*this);
  std::shared_ptr<eClient> self = shared_from_this();
  builder_->Start([self](bool success) {
    Log("CWE / eClient / OnDBTablesCreated");
    if (!success) {
      self->FailStartUp("the tables cannot be created");
      return;
    }
    // The in-memory defaults are what the builder stored.
    self->startup_flags_ = kStartUpComplete;
  });
}

void eClient::DBConvert(const std::string& old_version) {
  Log(format("CWE / eClient / DBInit. old version/%1%, new version/%2%") % old_version % kDBVersion);
  converter_ = std::make_shared<eDBConverter>(*this, old_version, kDBVersion);
  std::shared_ptr<eClient> self = shared_from_this();
  if (!converter_->Start([self](bool success) {
        Log("CWE / eClient / OnDBTablesConverted");
        if (!success) {
          self->FailStartUp("the stored schema cannot be converted; the file is left unchanged");
          return;
        }
        self->DBLoadSettings();
      })) {
    converter_.reset();
    FailStartUp("the stored schema version cannot be converted; the file is left unchanged");
  }
}

void eClient::DBLoadSettings() {
  Log("CWE / eClient / DBLoadSettings");
  std::shared_ptr<eClient> self = shared_from_this();
  accounts_->Load([self](bool success) {
    Log("CWE / eClient / OnEmailAccountsLoadingCompleted");
    if (!success) {
      self->FailStartUp("the e-mail accounts cannot be loaded");
      return;
    }
    self->startup_flags_ |= kAccountsLoaded;
  });
  cryptomail_->ImapPathesCache().LoadCounts([self](bool success) {
    Log("CWE / eClient / OnCryptomailImapPathesCountCompleted");
    if (!success) {
      self->FailStartUp("the IMAP path counts cannot be loaded");
      return;
    }
    self->startup_flags_ |= kImapPathCountsLoaded;
  });
  db_->Push(MakeReferenced<eDBSettingsLoad>(this).get());
  db_->Push(MakeReferenced<eDBCrashReportSettingsLoad>(this).get());
}

void eClient::OnDBVersionLoad(bool success, const std::string& stored) {
  Log(format("CWE / eClient / OnDBVersionLoad. success/%1%") % success);
  if (!success || stored.empty()) {
    DBCheckIncomplete();
    return;
  }
  const std::string version = DecipherFromHex(stored);
  if (!IsVersionText(version)) {
    // Not a version: a row stored under another device key (another device
    // salt or disk, another pass phrase), not a version to convert from.
    FailStartUp(
        "the database was stored under another device key and this device's key cannot open "
        "it (the device salt, the system disk or the pass phrase setting differs from when it "
        "was made): restore what it was made with, or move the data folder away to start "
        "afresh; the file is left unchanged");
    return;
  }
  if (version == kDBVersion) {
    DBLoadSettings();
  } else {
    DBConvert(version);
  }
}

void eClient::DBCheckIncomplete() {
  Log("CWE / eClient / DBCheckIncomplete");
  checking_incomplete_ = true;
  db_->Push(MakeReferenced<eDBTableExists>("email_accounts", this).get());
}

void eClient::OnDBAccountsTableChecked(bool success, bool exists) {
  if (!success) {
    checking_incomplete_ = false;
    FailStartUp("the stored schema version cannot be read");
    return;
  }
  if (!exists) {
    checking_incomplete_ = false;
    Log("CWE / eClient / DBCheckIncomplete. No accounts table: building the tables again");
    DBCreateTables();
    return;
  }
  db_->Push(MakeReferenced<eDBEmailAccountsLoad>(this).get());
}

void eClient::OnDBAccountsCounted(bool success, size_t count) {
  checking_incomplete_ = false;
  if (!success) {
    FailStartUp("the stored schema version cannot be read");
    return;
  }
  if (count == 0) {
    Log("CWE / eClient / DBCheckIncomplete. No stored account: building the tables again");
    DBCreateTables();
    return;
  }
  // Stored accounts are never dropped: the converter decides.
  DBConvert(std::string());
}

void eClient::OnDBStateUpdate(int state) {
  if (state == eSQLDBWrapper::CONNECTED) db_connected_ = true;
  if (state == eSQLDBWrapper::CONNECTING) ++db_attempts_;
  // A file that cannot be opened would keep the wrapper reconnecting and the
  // start-up waiting forever.
  if (state == eSQLDBWrapper::DISCONNECTED && db_attempts_ > 0 && !db_connected_ &&
      state_ == INITIALIZING_START) {
    FailStartUp("the database file cannot be opened");
  }
}

void eClient::FailStartUp(const std::string& reason) {
  if (state_ != INITIALIZING_START) return;
  Log("CWE / eClient / Init failed. reason/" + reason);
  if (builder_) builder_->Stop();
  builder_.reset();
  if (converter_) converter_->Stop();
  SetState(INIT_FAILED);
}

void eClient::HandleEvent(const eEvent& event) {
  Log(format("CWE / eClient / HandleEvent. event id/%1%") % event.id);
  if (event.data == nullptr) return;
  switch (event.id) {
    case cmDBStateUpdate::kId:
      OnDBStateUpdate(static_cast<const cmDBStateUpdate*>(event.data)->GetState());
      break;
    case cmDBSettingsLoad::kId: {
      const auto* loaded = static_cast<const cmDBSettingsLoad*>(event.data);
      if (!loaded->IsSuccess()) {
        FailStartUp("the settings cannot be loaded");
        break;
      }
      settings_ = loaded->Settings();
      startup_flags_ |= kSettingsLoaded;
      if (!settings_.UseExtraLock && settings_.DropAuthorizationTimeout == OFF) {
        settings_.DropAuthorizationTimeout = ON_1_DAY;
        db_->Push(MakeReferenced<eDBSettingsUpdate>(settings_, this).get());
      }
      break;
    }
    case cmDBVersionLoad::kId: {
      const auto* loaded = static_cast<const cmDBVersionLoad*>(event.data);
      OnDBVersionLoad(loaded->IsSuccess(), loaded->Version());
      break;
    }
    case cmDBTableExists::kId: {
      if (!checking_incomplete_) break;
      const auto* checked = static_cast<const cmDBTableExists*>(event.data);
      OnDBAccountsTableChecked(checked->IsSuccess(), checked->Exists());
      break;
    }
    case cmDBEmailAccountsLoad::kId: {
      if (!checking_incomplete_) break;
      const auto* loaded = static_cast<const cmDBEmailAccountsLoad*>(event.data);
      OnDBAccountsCounted(loaded->IsSuccess(), loaded->Emails().size());
      break;
    }
    case cmDBCrashReportSettingsLoad::kId: {
      const auto* loaded = static_cast<const cmDBCrashReportSettingsLoad*>(event.data);
      if (!loaded->IsSuccess()) {
        FailStartUp("the crash-report settings cannot be loaded");
        break;
      }
      crash_settings_ = loaded->Settings();
      startup_flags_ |= kCrashReportSettingsLoaded;
      break;
    }
    default: break;
  }
}

void eClient::Update() {
  std::lock_guard<std::recursive_mutex> gate(update_gate_);
  if (exit_began_.load()) return;
  if (state_ == CLOSED || state_ == CLOSING_START || state_ == CLOSING_PROCESS) return;
  db_->DispatchUpdates();
  cryptomail_->Update();
  accounts_->Update();
  if (state_ != INITIALIZING_START) return;
  if (startup_flags_ == kStartUpComplete && core_ != nullptr && core_->IsInitialized()) {
    builder_.reset();
    // The file has opened and started at the current version: a copy left
    // aside by a conversion (this one or an earlier one) is not needed again.
    eDBConverter::RemoveBackup(Folder());
    SetState(INITIALIZED);
    return;
  }
  const int limit = g_startUpTimeoutSeconds.Value();
  if (limit > 0 && std::chrono::steady_clock::now() - start_time_ > std::chrono::seconds(limit)) {
    FailStartUp(format("start-up took longer than %1% s") % limit);
  }
}

void eClient::SetState(eState state) {
  if (state == state_) return;
  const eState previous = state_;
  Log(format("CWE / eClient / State changed (%1%->%2%)") % StateName(previous) % StateName(state));
  if (previous == CLOSING_START) startup_flags_ = 0;
  state_ = state;
  // At exit the host's threads are gone or blocked in exit(): its handler
  // could wait for a lock the exiting thread holds.
  if (handler_ && !exit_began_.load()) handler_->OnStateChange(state, previous);
}

bool eClient::BeginExit(std::chrono::milliseconds bound) {
  // Polled with try_lock: Update() holds the gate only briefly, and a timed
  // lock is not one that every checker of the build can follow.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!update_gate_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  exit_began_.store(true);  // the gate stays held until the process ends
  return true;
}

void eClient::Background(bool on) {
  if (on == background_) return;
  background_ = on;
  accounts_->Backgrounds(on);
}

void eClient::UpdateUIActive() { accounts_->UpdateUIActive(); }

void eClient::SetupSettings(const eSettings& settings) {
  if (!IsInitializedOrSuspended()) return;
  Log(format("CWE / eClient / SetupSettings. settings/%1%") % settings.ToString());
  const eSettings previous = settings_;
  settings_ = settings;
  db_->Push(MakeReferenced<eDBSettingsUpdate>(settings, this).get());
  accounts_->GeneralSettingsChanged(previous);
}

void eClient::SetupCrashReportSettings(const eCrashReportSettings& settings) {
  if (!IsInitializedOrSuspended()) return;
  Log(format("CWE / eClient / SetupCrashReportSettings. settings/%1%") % settings.ToString());
  crash_settings_ = settings;
  db_->Push(MakeReferenced<eDBCrashReportSettingsUpdate>(settings, this).get());
}

bool eClient::ReportCrash(const std::string& dump_path) {
  Log("CWE / eClient / ReportCrash");
  if (!IsInitializedOrSuspended() || !crash_settings_.Enabled || core_ == nullptr) return false;
  const int result = core_->ReportCrash(dump_path, std::string());
  Log(format("CWE / eClient / ReportCrash. result/%1%") % result);
  return result == 0;
}

void eClient::Done() {
  Log("CWE / eClient / Done");
  if (builder_) builder_->Stop();
  if (converter_) converter_->Stop();
  SetState(CLOSING_START);
  ShutDown();
  SetState(CLOSING_PROCESS);
  static_cast<void>(xRD::LibraryDone(core_));  // the core is gone either way
  SetState(CLOSED);
}

void eClient::Abandon() {
  Log("CWE / eClient / Abandon");
  if (builder_) builder_->Stop();
  builder_.reset();
  if (converter_) converter_->Stop();
  converter_.reset();
  ShutDown();
  static_cast<void>(xRD::LibraryDone(core_));  // the core is gone either way
}

void eClient::ShutDown() {
  db_->Close();
  cryptomail_->Done();
  accounts_->Done();
  pool_->StopAll();
}

std::string eClient::EncipherToHex(const std::string& plain) {
  return ToHex(cipher_->Encrypt(plain.data(), static_cast<unsigned>(plain.size())));
}

std::string eClient::DecipherFromHex(const std::string& hex) {
  const std::string bytes = HexToString(hex);
  if (bytes.empty() || bytes.size() % 17 != 0) return std::string();
  return cipher_->Decrypt(bytes.data(), static_cast<unsigned>(bytes.size()));
}

}  // namespace xClientWithEmail
