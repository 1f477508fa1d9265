// The SQL wrapper: one database connection with its own worker thread.
//
// `eSQLDBWrapper` keeps a queue of queries (`eDBQuery`, sql_db_query.h). Any
// thread pushes queries. The wrapper's worker thread, named "DB", connects
// to the database (and reconnects after a failure), asks each query for its
// SQL text, executes it (inside a transaction when the query asks for one)
// and files the finished query. The thread that owns the wrapper (the
// consumer) calls Update, which posts the connection-state changes as events
// (id 159, `cmDBStateUpdate`) and calls OnComplete of the finished queries,
// both on the consumer's thread.
//
//   auto db = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
//   if (!db->Open(eSQLiteEnvironment(folder, "client_with_mail.db"))) ...
//   db->Push(MakeReferenced<eDBLoadAccounts>(this).get());  // the wrapper captures it
//   ...
//   db->Update();              // on the consumer thread, periodically
//   ...
//   db->Close();               // then the holder releases the wrapper
//
// The class is abstract: a back-end (sqlite_wrap.h; ODBC and MySQL later)
// supplies connect, disconnect, the liveness test, statement execution and
// the copy of its environment. Back-ends register a factory under their type
// name, so that `eSQLDBWrapper::Create` builds a wrapper for an environment
// type.
//
// Locks: the state, the pending state changes, the input list and the output
// list each have their own; no two are held at once, and none is held while a
// statement runs, a query builds its text or OnComplete runs, so Push never
// waits for a running statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_db/sql_db_environment.h"
#include "zvk_db/internal/sql_db_log.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_db/sql_text.h"
#include "zvk_base/container_template.h"
#include "zvk_base/enum_names.h"
#include "zvk_base/events.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_base/set.h"
#include "zvk_base/thread.h"

// A query list of the wrapper: captures on add, releases on removal.
using eDBQueries = eRefVectorId<eDBQuery, int, 1>;

// The submission interface through which other code holds a wrapper.
class eSQLQueryExecutor {
 public:
  virtual ~eSQLQueryExecutor() = default;
  // Queues the query; the wrapper takes its own reference. Any thread.
  virtual void Push(eDBQuery* query) = 0;
  // Called by an owner that goes away: its queued queries still run but no
  // longer point to it; its executed, undelivered queries are dropped.
  virtual void Cancel(void* owner) = 0;
};

// The event of a connection-state change, posted by Update.
class cmDBStateUpdate : public eEventData {
 public:
  static constexpr int kId = 159;
  explicit cmDBStateUpdate(int state) : state_(state) {}
  int GetId() const override { return kId; }
  // The new state (an eSQLDBWrapper::eState value).
  int GetState() const { return state_; }

 private:
  int state_;
};

class eSQLDBWrapper;
// The factory of a back-end: (consumer breaker, pool, id) -> a new wrapper
// holding one reference for the caller.
using eSQLDBWrapperFactory = eSQLDBWrapper* (*)(eThreadBreaker*, eThreadPool*, int);

enum { SQLDB_WRAPPER_REGISTRATION = 4 };
// A back-end's entry in the process-wide list, keyed by the type name
// ("SQLITE", "ODBC", "MYSQL"); define one as a static object.
using eSQLDBWrapperEntry = eEntry<eSQLDBWrapperFactory, SQLDB_WRAPPER_REGISTRATION>;

// The settings of one back-end's wrapper, read once by its constructor.
struct eSQLDBWrapperSettings {
  int sleep_period_ms = 10;
  float bounce_period_ms = 50.0f;
  float reconnect_period_s = 5.0f;
  int queries_in_count = 10;
  int queries_out_count = 10;
};

// Reads a back-end's wrapper settings from the process settings it defines
// under its own keys (each back-end keeps its own names and defaults).
eSQLDBWrapperSettings ReadSQLDBWrapperSettings(const eSet<int>& sleep_period,
                                               const eSet<float>& bounce_period,
                                               const eSet<float>& reconnect_period,
                                               const eSet<int>& queries_in_count,
                                               const eSet<int>& queries_out_count);

class eSQLDBWrapper : public eThreadRunnerWithBreaker,
                      public eSQLQueryExecutor,
                      public virtual eReferenced {
 public:
  enum eState {
    CLOSED = 0,
    DISCONNECTED = 1,
    CONNECTING = 2,
    CONNECTED = 3,
  };

  // `consumer_breaker` (may be null) is broken whenever a query completes or
  // the state changes; `pool` (may be null) counts the "DB" thread; `id`
  // names the connection for a multi-wrapper (-1 none).
  eSQLDBWrapper(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id,
                const eSQLDBWrapperSettings& settings);
  // Drops every query without OnComplete. The most derived back-end stops the
  // thread in its own destructor, before its connection goes.
  ~eSQLDBWrapper() override;

  // The "DB" thread may start beyond the pool's limit.
  bool MayExceedPoolLimit() override { return true; }
  // First thing on the "DB" thread: state DISCONNECTED, an attempt due now.
  bool OnStart() override;
  // Last thing on the "DB" thread: Disconnect, state DISCONNECTED.
  void OnStop() override;
  // One pass of the worker loop: connect when due, check the connection,
  // run one batch of queries. Always true.
  bool Step() override;

  // Validates the environment, keeps a copy and starts the "DB" thread.
  // False when the environment is invalid or of another back-end, or the
  // thread did not start. Called once, by the consumer.
  [[nodiscard]] virtual bool Open(const eSQLDBEnvironment& environment);
  // Stops the thread, drops every query (no OnComplete), state CLOSED.
  virtual void Close();
  // BeforeUpdate, DispatchUpdates, AfterUpdate. Consumer thread.
  virtual void Update();
  // Posts the recorded state changes, then delivers finished queries.
  virtual void DispatchUpdates();
  // A new copy of the back-end's own environment type; null when the
  // environment is of another type.
  virtual eSQLDBEnvironment* CreateEnvironment(const eSQLDBEnvironment& environment) = 0;
  virtual void BeforeUpdate() {}
  virtual void AfterUpdate() {}
  // Opens the connection; true on success. "DB" thread.
  virtual bool Connect() = 0;
  // Closes the connection; safe when not connected. "DB" thread.
  virtual void Disconnect() = 0;
  // Liveness test of an open connection. "DB" thread.
  virtual bool IsConnected() = 0;
  // Executes one batch of queued queries; true when more are waiting.
  virtual bool ProcessQueriesIn();
  // Runs the query's statements, fills its results and its success flag;
  // false asks for a later retry of the query. "DB" thread.
  virtual bool ExecuteInTransaction(const std::string& sql, eDBQuery* query) = 0;
  // Moves an executed query from the input list to the output list.
  virtual void CompleteQuery(eDBQuery* query);
  // Calls OnComplete of at most queries-out count finished queries.
  virtual void ProcessQueriesOut();
  // The form of a statement text that logs may show (literal values hidden),
  // by the back-end's literal rules.
  virtual std::string MakeLoggableSQL(const std::string& sql) const;

  // eSQLQueryExecutor
  void Push(eDBQuery* query) override;
  void Cancel(void* owner) override;

  // The text as the content of a single-quoted SQLite literal: every single
  // quote doubled, nothing else changed. The system's own databases are
  // SQLite; a back-end with other literal rules has an EscapeString of its
  // own. A text holding a NUL byte is refused: the result is then a single
  // NUL byte, which makes every statement that holds it fail without storing
  // anything, and one line is logged.
  static std::string EscapeString(const std::string& text);
  // As above, but a refused text gives false and an empty `out`.
  static bool EscapeString(const std::string& text, std::string& out);

  // The name of a state value; null for a value that is not a state.
  static const char* GetStateName(int state);

  // A new wrapper of the back-end registered under the type's name
  // (compared without regard to case), or null when none is.
  static eSQLDBWrapper* Create(int type, eThreadBreaker* consumer_breaker, eThreadPool* pool,
                               int id);

  eState GetState() const;
  int GetConnectionId() const { return id_; }
  // The copy kept by Open (null before Open and after Close).
  const eSQLDBEnvironment* GetEnvironment() const { return environment_; }
  // True when the input list or the output list holds a query.
  bool HasQueries() const;
  // True when both lists are empty.
  bool IsEmpty() const;
  // Sizes of the input and output lists (each read under its lock).
  size_t GetInputCount() const;
  size_t GetOutputCount() const;
  const eSQLDBWrapperSettings& GetSettings() const { return settings_; }

 protected:
  // Records a state change (a no-op for the current state), logs it and
  // wakes the consumer; CONNECTING and DISCONNECTED also wake the worker.
  void SetState(eState state);
  // Builds the text and executes one query; true when the query is done.
  bool ExecuteQuery(eDBQuery* query);

 private:
  // Takes a delivered query out of delivering_ and lets the batch's hold go.
  void Delivered(eReferencedHolder<eDBQuery>& query);

  eThreadBreaker* const consumer_breaker_;
  const eSQLDBWrapperSettings settings_;
  const float reconnect_period_;
  const unsigned queries_in_count_;
  const unsigned queries_out_count_;
  const int id_;

  eState state_ GUARDED_BY(state_lock_) = CLOSED;
  mutable eCriticalSection state_lock_;
  // State changes recorded by the "DB" thread for the consumer.
  std::vector<int> pending_states_ GUARDED_BY(state_change_lock_);
  std::vector<int> dispatch_states_;  // the consumer thread's own
  mutable eCriticalSection state_change_lock_;
  int64_t next_connect_time_ = 0;     // the "DB" thread's own
  eSQLDBEnvironment* environment_ = nullptr;

  eDBQueries input_ GUARDED_BY(input_lock_);
  mutable eCriticalSection input_lock_;
  eDBQueries working_;  // the "DB" thread's own
  eDBQueries output_ GUARDED_BY(output_lock_);
  mutable eCriticalSection output_lock_;
  eDBQueries delivered_;       // the consumer thread's own
  // The queries of the batches being delivered (held by the delivering
  // call): Cancel() detaches their owners too, so a handler that cancels an
  // owner keeps the rest of its batch from reaching it.
  std::vector<eDBQuery*> delivering_ GUARDED_BY(output_lock_);
  bool more_waiting_ = false;  // the "DB" thread's own
};

ZVK_ENUM_WITH_NAMES(eSQLDBWrapper::eState);
