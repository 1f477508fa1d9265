#include "client_api/internal/init_control.h"

#include <sqlite3.h>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_db.h"
#include "client_api/client_desc.h"
#include "zvk_db/db_handle.h"
#include "zvk_db/sql_db_environment.h"
#include "zvk_io/system_w.h"
#include "zvk_base/set.h"
#include "zvk_base/thread_breaker.h"

namespace xClientAPI {

namespace {

// SQLite's companion files of a database; a journal left behind by a crash
// would be played back into a new database of the same name.
const char* const kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// The extension of "client_v2.db": every database file of the folder.
std::string DatabaseExtension() { return eFileName("client_v2.db").GetPart(2); }

// True when SQLite can read the file's schema (an empty file is an empty
// database). A file it cannot read would never connect: the wrapper would
// retry it for ever and the client would wait in its start-up.
bool IsReadableDatabase(const std::string& path) {
  xDB::eDBHandle<sqlite3, sqlite3_close_v2> db;
  if (sqlite3_open_v2(path.c_str(), db.Receive(), SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return false;
  }
  xDB::eDBHandle<sqlite3_stmt, sqlite3_finalize> statement;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master;", -1, statement.Receive(),
                         nullptr) != SQLITE_OK) {
    return false;
  }
  return sqlite3_step(statement) == SQLITE_ROW;
}

}  // namespace

eInitControl::eInitControl(iInitControlOwner& owner, eSQLDBWrapper& db)
    : owner_(owner), db_(&db) {}

eInitControl::~eInitControl() { db_->Cancel(static_cast<eEventable*>(this)); }

void eInitControl::Start() { SetState(OPENING); }

void eInitControl::Stop() { db_->Close(); }

void eInitControl::Update() {
  if (state_ == STALE_DATA) SetState(WIPING);
}

void eInitControl::Reset() { SetState(WIPING); }

void eInitControl::SetState(int state) {
  if (state == state_) return;
  state_ = state;
  trace_.push_back(state);
  eClientDesc& desc = owner_.InitControlDesc();
  switch (state) {
    case OPENING:
      Open();
      break;
    case LOADING_CLIENT:
      client_loaded_ = false;
      Push(MakeReferenced<eDBClientLoad>(desc, this));
      break;
    case LOADING_RESOURCES:
      Push(MakeReferenced<eDBResourcesLoad>(owner_.InitControlResourcesLoader(), this));
      break;
    case LOADING_DELIVERIES:
      Push(MakeReferenced<eDBResourcesDeliveryLoad>(owner_.InitControlDeliveriesLoader(), this));
      break;
    case WIPING:
      Wipe();
      break;
    case DROPPING_RESOURCES:
      resources_dropped_ = true;
      Push(MakeReferenced<eDBResourcesTableDelete>(this));
      break;
    case DROPPING_DELIVERIES:
      Push(MakeReferenced<eDBResourcesDeliveryTableDelete>(this));
      break;
    case DELETING_RESOURCE_FILES:
      // The resource files belong to the resources table: they go when it
      // was dropped, and stay when only the delivery table was.
      if (resources_dropped_ && !DeleteFilesWithExtension(desc.folder, g_fileExt.Value())) {
        Fail(ERROR_RESOURCE_FILES);
        return;
      }
      RecreateDroppedTables();
      break;
    case CREATING_CLIENT_TABLE:
      client_loaded_ = false;
      Push(MakeReferenced<eDBClientTableCreate>(this));
      break;
    case CREATING_RESOURCES_TABLE:
      Push(MakeReferenced<eDBResourcesTableCreate>(this));
      break;
    case CREATING_DELIVERY_TABLE:
      Push(MakeReferenced<eDBResourcesDeliveryTableCreate>(this));
      break;
    case READY:
      resources_dropped_ = false;
      owner_.InitControlBreaker().Break();
      break;
    default:  // CREATED, STALE_DATA, FAILED: nothing on entry
      break;
  }
}

void eInitControl::Push(const eReferencedHolder<eDBQuery>& query) {
  db_->Push(query.get());  // the wrapper captures it
}

void eInitControl::Fail(int error) {
  error_ = error;
  SetState(FAILED);
}

void eInitControl::Open() {
  // A second Start opens again from the beginning.
  Stop();
  error_ = ERROR_NONE;
  resources_dropped_ = false;
  const bool after_wipe = just_wiped_;
  just_wiped_ = false;
  // Stale data that a wipe has just failed to remove (a folder under a
  // database's name) would be wiped again on every step: that is a failure.
  auto stale = [this, after_wipe] {
    if (after_wipe) {
      Fail(ERROR_DATABASE_FILES);
    } else {
      SetState(STALE_DATA);
    }
  };
  const eFileName folder = owner_.InitControlDesc().folder.AsDirectory();
  for (const char* old_name : kClientDBOldFileNames) {
    if (eFileName::Exists(folder + eFileName(old_name))) {
      stale();
      return;
    }
  }
  // The client folder holds account data: private to its owner.
  if (!eFileName::Exists(folder)) static_cast<void>(eFileName::CreateDirectories(folder, 0700));
  const eSQLiteEnvironment environment(folder.GetText(), kClientDBFileName);
  const bool existed = eFileName::Exists(environment.GetFilePath());
  if (existed && !IsReadableDatabase(environment.GetFilePath().GetText())) {
    stale();
    return;
  }
  if (!db_->Open(environment)) {
    Fail(ERROR_DATABASE);
    return;
  }
  SetState(existed ? LOADING_CLIENT : CREATING_CLIENT_TABLE);
}

void eInitControl::Wipe() {
  owner_.RegistrationStatusSet(REGISTRATION_UNKNOWN);
  owner_.UserExternalSet(false);
  eClientDesc& desc = owner_.InitControlDesc();
  desc.Reset();
  Stop();
  client_loaded_ = false;
  if (!DeleteFilesWithExtension(desc.folder, DatabaseExtension())) {
    Fail(ERROR_DATABASE_FILES);
    return;
  }
  if (!DeleteFilesWithExtension(desc.folder, g_fileExt.Value())) {
    Fail(ERROR_RESOURCE_FILES);
    return;
  }
  // Without a privacy key there is no cache path; never remove anything else.
  if (!desc.cachePath.IsEmpty()) {
    static_cast<void>(eFileName::RemoveDirectory(desc.cachePath, true));  // result ignored
  }
  just_wiped_ = true;
  SetState(OPENING);
}

void eInitControl::RecreateDroppedTables() {
  if (!client_loaded_) {
    // Only a complete client row keeps the client registered.
    SetState(STALE_DATA);
    return;
  }
  SetState(resources_dropped_ ? CREATING_RESOURCES_TABLE : CREATING_DELIVERY_TABLE);
}

void eInitControl::HandleEvent(const eEvent& event) {
  const auto* completion = dynamic_cast<const cmDBCompletion*>(event.data);
  if (completion == nullptr) return;
  const bool success = completion->IsSuccess();
  // Each command is run in one state; a completion that does not belong to
  // the current state is ignored.
  switch (event.id) {
    case cmDBClientLoad::kId:
      if (state_ != LOADING_CLIENT) return;
      if (success && owner_.InitControlDesc().IsComplete()) {
        client_loaded_ = true;
        SetState(LOADING_RESOURCES);
      } else {
        SetState(STALE_DATA);
      }
      break;
    case cmDBResourcesLoad::kId:
      if (state_ != LOADING_RESOURCES) return;
      SetState(success ? LOADING_DELIVERIES : DROPPING_RESOURCES);
      break;
    case cmDBResourcesDeliveryLoad::kId:
      if (state_ != LOADING_DELIVERIES) return;
      if (success) {
        owner_.RegistrationStatusSet(REGISTRATION_REGISTERED);
        SetState(READY);
      } else {
        SetState(DROPPING_DELIVERIES);
      }
      break;
    case cmDBResourcesTableDelete::kId:
      if (state_ != DROPPING_RESOURCES) return;
      SetState(success ? DROPPING_DELIVERIES : STALE_DATA);
      break;
    case cmDBResourcesDeliveryTableDelete::kId:
      if (state_ != DROPPING_DELIVERIES) return;
      SetState(success ? DELETING_RESOURCE_FILES : STALE_DATA);
      break;
    case cmDBClientTableCreate::kId:
      if (state_ != CREATING_CLIENT_TABLE) return;
      if (success) {
        SetState(CREATING_RESOURCES_TABLE);
      } else {
        Fail(ERROR_DATABASE);
      }
      break;
    case cmDBResourcesTableCreate::kId:
      if (state_ != CREATING_RESOURCES_TABLE) return;
      if (success) {
        SetState(CREATING_DELIVERY_TABLE);
      } else {
        Fail(ERROR_DATABASE);
      }
      break;
    case cmDBResourcesDeliveryTableCreate::kId:
      if (state_ != CREATING_DELIVERY_TABLE) return;
      if (success) {
        // A client row that loaded complete keeps the client registered when
        // only its resource tables were made again.
        owner_.RegistrationStatusSet(client_loaded_ ? REGISTRATION_REGISTERED
                                                    : REGISTRATION_NOT_REGISTERED);
        SetState(READY);
      } else {
        Fail(ERROR_DATABASE);
      }
      break;
    default:
      break;
  }
}

bool eInitControl::DeleteFilesWithExtension(const std::string& folder,
                                            const std::string& extension) {
  const eFileName directory = eFileName(folder).AsDirectory();
  bool all_deleted = true;
  eFileFinder finder;
  for (bool found = finder.Open(directory, "*.*"); found; found = finder.Next()) {
    if (!finder.IsFile()) continue;
    const eFileName file = directory + eFileName(finder.GetName());
    if (file.GetPart(2) != extension) continue;
    if (!eFileName::Delete(file)) {
      all_deleted = false;
      continue;
    }
    for (const char* suffix : kCompanionSuffixes) {
      const eFileName companion(file.GetText() + suffix);
      if (eFileName::Exists(companion) && !eFileName::Delete(companion)) all_deleted = false;
    }
  }
  finder.Close();
  return all_deleted;
}

}  // namespace xClientAPI
