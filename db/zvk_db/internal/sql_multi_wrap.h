// Several database connections under integer ids.
//
// `eSQLMultiWrap` keeps wrappers (sql_db_wrapper.h) built from environments
// through the back-end registry, and routes each query to the connection
// named by the query's database id. Its consumer side runs either on the
// owner's thread (UpdateAll updates every connection) or on one updater
// thread per connection (`eSQLWrapUpdater`, "SQL_WRAP_UPDATER"), which then
// delivers that connection's finished queries and state events on its own
// thread.
//
//   eSQLMultiWrap databases(nullptr, &pool, /*updater_threads=*/true);
//   databases.Start();
//   databases.Add(1, eSQLiteEnvironment(folder, "local.db"));
//   databases.Add(2, mysql_environment);
//   databases.Push(query);     // query->GetDatabaseId() picks the connection
//   ...
//   databases.StopAll();       // stops and joins every thread
//
// A query that no connection takes (not started, or no connection with its
// id) completes at once on the calling thread with success false.
//
// Threads: Push and Cancel may come from any thread. Add, Remove, UpdateAll
// and StopAll belong to the owner's thread; the table changes under the
// lock that Push and Cancel hold, and connections are closed (their threads
// joined) outside it.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "zvk_db/sql_db_environment.h"
#include "zvk_db/sql_db_wrapper.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread.h"

// The thread that runs one connection's consumer side.
class eSQLWrapUpdater : public eThreadRunnerWithBreaker {
 public:
  explicit eSQLWrapUpdater(eThreadPool* pool);
  // Stops the thread and releases the connection.
  ~eSQLWrapUpdater() override;

  bool MayExceedPoolLimit() override { return true; }
  // Update of the connection; always true.
  bool Step() override;

  // Holds one reference to `connection` (null lets the current one go).
  void SetConnection(eSQLDBWrapper* connection);
  eSQLDBWrapper* GetConnection() const { return connection_.load(); }

 private:
  std::atomic<eSQLDBWrapper*> connection_{nullptr};
};

// The running updaters; the list owns them.
using eSQLWrapsUpdaters = eVectorGeneric<eSQLWrapUpdater>;

class eSQLMultiWrap : public eSQLQueryExecutor {
 public:
  // `consumer_breaker` (may be null) goes to every connection when there are
  // no updater threads; `pool` (may be null) counts the threads.
  eSQLMultiWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool, bool updater_threads);
  // Stops everything that StopAll has not.
  ~eSQLMultiWrap() override;
  eSQLMultiWrap(const eSQLMultiWrap&) = delete;
  eSQLMultiWrap& operator=(const eSQLMultiWrap&) = delete;

  // Lets Add, Remove, Push and UpdateAll work (until StopAll).
  void Start();
  bool IsStarted() const { return started_.load(); }

  // Opens a connection of the environment's type under `id`. False when not
  // started, the id is in use, no back-end has the type, the environment
  // fails validation or a thread does not start; nothing is left behind
  // then.
  bool Add(int id, const eSQLDBEnvironment& environment);
  // Stops the updater of `id`, closes the connection and forgets it; nothing
  // happens for an unknown id.
  void Remove(int id);

  // eSQLQueryExecutor: routes by the query's database id.
  void Push(eDBQuery* query) override;
  // Cancel of every connection.
  void Cancel(void* owner) override;

  // Update of every connection in id order, on the calling thread; nothing
  // with updater threads.
  void UpdateAll();
  // Stops every updater, closes every connection, empties the table; started
  // becomes false.
  void StopAll();

  // The connection of `id` with a reference for the caller, or null.
  eSQLDBWrapper* Find(int id);
  size_t GetCount() const;
  bool HasUpdaterThreads() const { return updater_threads_; }

 private:
  // Stops, unlinks and deletes the updater of a connection.
  void DropUpdater(eSQLDBWrapper* connection);

  std::map<int, eReferencedHolder<eSQLDBWrapper>> connections_;
  std::atomic<bool> started_{false};
  eThreadBreaker* const consumer_breaker_;
  eThreadPool* const pool_;
  std::unique_ptr<eSQLWrapsUpdaters> updaters_;
  const bool updater_threads_;
  mutable eCriticalSection lock_;
};
