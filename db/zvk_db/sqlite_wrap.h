// The SQLite back-end of the SQL wrapper.
//
// `eSQLiteWrap` runs the queries of its queue against one SQLite database
// file, named by an `eSQLiteEnvironment` (folder and file name). The file is
// opened read-write, and created (with permissions 0600: it holds account
// data) when it does not exist. Every connection runs "PRAGMA
// synchronous=FULL;". A query's text may hold several statements; they run
// in order until one fails, inside BEGIN ... COMMIT (or ROLLBACK on a
// failure) when the query uses a transaction. Each statement adds one
// `eDBResult` with its rows; cells are typed by SQLite's storage class.
//
// The connection counts as lost when the database file is no longer the one
// it opened (deleted, moved away or replaced): writes would otherwise go into
// a file that nobody can open again. The wrapper then reconnects, which opens
// (or creates) the file at its path. The file is checked before a query runs
// and again after it: a transaction (or a change outside one) whose file left
// the path while it ran is reported failed, since its rows are not in the
// file at the path.
//
// `eSqliteDBQuery` is the base of queries written for SQLite; its BindBlob
// binds a byte parameter.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <string>

#include "zvk_db/db_handle.h"
#include "zvk_db/sql_db_wrapper.h"


class eSQLiteWrap : public eSQLDBWrapper {
 public:
  eSQLiteWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id);
  // Stops the "DB" thread (which closes the database) if Close was not called.
  ~eSQLiteWrap() override;
  // The thread's loop: an open database with nothing queued wakes for a
  // pushed query, or after the reconnect period to check its file, so idle
  // databases cost next to no wake-ups.
  void Run() override;

  // A new eSQLiteEnvironment with the same path and name; null for another
  // environment type.
  eSQLDBEnvironment* CreateEnvironment(const eSQLDBEnvironment& environment) override;
  bool Connect() override;
  void Disconnect() override;
  bool IsConnected() override;
  // Runs the statements of `sql`; always true (a failed statement completes
  // the query with success false).
  bool ExecuteInTransaction(const std::string& sql, eDBQuery* query) override;

  // Logs "[DB] query execute failed (...)" with the loggable query text.
  virtual void ReportQueryError(eDBQuery* query, int code, const std::string& text);

  // The statements of `sql` one after another while they succeed, without
  // transaction, timer or success flag; true when every statement passed.
  bool ExecuteStatements(const std::string& sql, eDBQuery* query);
  // Steps one prepared statement into a new result of the query; returns the
  // last SQLite code. On a failing step every result of the query is cleared.
  int StepStatement(sqlite3_stmt* statement, eDBQuery* query);
  // Runs one text through sqlite3_exec; logs a failure; returns the code.
  int RequestProcess(const std::string& text);

  // The database handle ("DB" thread only; null while disconnected).
  sqlite3* GetHandle() const { return db_; }

  using eSQLDBWrapper::EscapeString;

 private:
  const int64_t sleep_period_ms_;
  const int64_t idle_period_ms_;
  // Passes SQLITE_OK and SQLITE_DONE; logs any other code (with the query's
  // text when one is given) and fails.
  bool CheckResult(int code, eDBQuery* query);
  // sqlite3_errmsg ("unknown" when there is none), with quoted parts hidden.
  std::string ErrorText() const;
  // The loggable form of the text being executed (or of the query's text).
  std::string LoggableRequest(eDBQuery* query) const;
  void RememberFile();
  // True unless the file at the path is known to be another one than the
  // handle opened (or none).
  bool FileStillAtPath() const;

  xDB::eDBHandle<sqlite3, sqlite3_close_v2> db_;
  // The text of the query being executed, for error lines.
  const std::string* current_sql_ = nullptr;
  std::string file_path_;
  // Identity of the file the handle opened.
  dev_t file_device_ = 0;
  ino_t file_inode_ = 0;
  bool file_known_ = false;
};

// The base of queries written for SQLite: database id -1, no transaction.
class eSqliteDBQuery : public eDBQuery {
 public:
  eSqliteDBQuery(int kind, void* owner, int database_id)
      : eDBQuery(kind, owner, database_id, -1, false) {}

  int Bind(sqlite3_stmt* statement) override { return 0; }

  // Binds parameter `index` (from 1) to a copy of `count` bytes as a blob,
  // or to NULL when there are no bytes. Returns the SQLite code.
  static int BindBlob(sqlite3_stmt* statement, int index, const void* bytes, int count);
};
