// The start-up of a service client's local data: open, create, load, wipe.
//
// `xClientAPI::eInitControl` opens the client's database when the client
// starts, creates the tables of a new file, loads the client row, the
// resources and the delivery states of an existing one, and wipes the
// folder's database files, resource files and cache when it finds a
// database of an older version or stored data it cannot use. It ends in
// state 13 (ready: the tables exist and the registration status is set) or
// 14 (failed, `GetError` says why). It sets the registration status: a
// loaded client row means REGISTERED, a new database NOT_REGISTERED.
//
// It is a state machine driven by the completions of its database commands
// (received through its `eEventable` part on the client's thread). It talks
// to the client that owns it only through `iInitControlOwner`:
//
//   eInitControl init(owner, *db);
//   init.Start();               // thread that starts the client
//   ... on every client step:
//   db->Update();               // completions reach the control here
//   init.Update();
//   if (init.GetState() == eInitControl::READY) ...
//
// Unreadable resource or delivery tables are dropped, the resource files
// deleted, and the dropped tables alone created again; the client row (when
// it loaded complete) keeps the client REGISTERED. Everything else that is
// unusable is wiped as a whole and the client starts NOT_REGISTERED.
#pragma once

#include <string>
#include <vector>

#include "zvk_db/sql_db_wrapper.h"
#include "zvk_base/events.h"
#include "zvk_base/referenced.h"

class eThreadBreaker;

namespace xClientAPI {

class eClientDesc;
class iDBResultLoader;

// Registration status values of a client.
enum eInitRegistrationStatus : int {
  REGISTRATION_UNKNOWN = 0,
  REGISTRATION_REGISTERED = 1,
  REGISTRATION_NOT_REGISTERED = 2,
};

// What the init control needs from the client that owns it. Called on the
// thread that runs the control.
class iInitControlOwner {
 public:
  virtual ~iInitControlOwner() = default;
  // The client's description (folder, cache path, privacy record).
  virtual eClientDesc& InitControlDesc() = 0;
  // The breaker of the client's "CLIENT" thread, broken when ready.
  virtual eThreadBreaker& InitControlBreaker() = 0;
  // The registries that the resource and delivery loads fill; may be null.
  virtual iDBResultLoader* InitControlResourcesLoader() = 0;
  virtual iDBResultLoader* InitControlDeliveriesLoader() = 0;
  // The client's registration status and external-user flag.
  virtual void RegistrationStatusSet(int status) = 0;
  virtual void UserExternalSet(bool is_user_external) = 0;
};

class eInitControl : public eEventable {
 public:
  enum eState : int {
    CREATED = 0,
    OPENING = 1,
    LOADING_CLIENT = 2,
    LOADING_RESOURCES = 3,
    LOADING_DELIVERIES = 4,
    STALE_DATA = 5,
    WIPING = 6,
    DROPPING_RESOURCES = 7,
    DROPPING_DELIVERIES = 8,
    DELETING_RESOURCE_FILES = 9,
    CREATING_CLIENT_TABLE = 10,
    CREATING_RESOURCES_TABLE = 11,
    CREATING_DELIVERY_TABLE = 12,
    READY = 13,
    FAILED = 14,
  };

  enum eError : int {
    ERROR_NONE = 0,
    ERROR_DATABASE = 1,
    ERROR_RESOURCE_FILES = 2,
    ERROR_DATABASE_FILES = 3,
  };

  // `db` is the client's SQL wrapper; the control keeps a reference to it.
  eInitControl(iInitControlOwner& owner, eSQLDBWrapper& db);
  // Cancels the control's commands still queued on the wrapper.
  ~eInitControl() override;
  eInitControl(const eInitControl&) = delete;
  eInitControl& operator=(const eInitControl&) = delete;

  // Opens (state 1).
  void Start();
  // Closes the SQL wrapper: its thread stops, queued commands are dropped.
  void Stop();
  // Moves stale data (state 5) on to the wipe.
  void Update();
  // Wipes the client's data and initialises again (state 6).
  void Reset();

  int GetState() const { return state_; }
  int GetError() const { return error_; }
  // Every state entered since construction, in order.
  const std::vector<int>& GetStateTrace() const { return trace_; }

  // The completions of the control's commands.
  void HandleEvent(const eEvent& event) override;

  // Deletes every file of `folder` whose extension (from the last dot of the
  // name, the dot included) equals `extension` exactly; folders are skipped.
  // True when every deletion succeeded (also when there was nothing to
  // delete or the folder does not exist).
  [[nodiscard]] static bool DeleteFilesWithExtension(const std::string& folder,
                                                     const std::string& extension);

 private:
  // Does nothing for the current state; otherwise enters the new one and
  // runs its entry action, which may pass on to further states.
  void SetState(int state);
  void Open();
  void Wipe();
  // After the resource files of a failed table load are gone: creates the
  // dropped tables again, or wipes when the client row is not usable.
  void RecreateDroppedTables();
  void Fail(int error);
  void Push(const eReferencedHolder<eDBQuery>& query);

  iInitControlOwner& owner_;
  const eReferencedHolder<eSQLDBWrapper> db_;
  int state_ = CREATED;
  int error_ = ERROR_NONE;
  // The client row loaded complete in this run (state 3 reached).
  bool client_loaded_ = false;
  // The failed-load path dropped the resources table.
  bool resources_dropped_ = false;
  // The opening follows a wipe of this run.
  bool just_wiped_ = false;
  std::vector<int> trace_;
};

}  // namespace xClientAPI
