// The MySQL back-end of the SQL wrapper (MariaDB Connector/C).
//
// `eDBWrapperBase` runs the queries of its queue on a MySQL or MariaDB server
// named by an `eDBEnvironment` (login, password, database, address, port).
// It registers under the type name "MYSQL". It is also the database object of
// the table log destination (sql_db_log_table.h).
//
// The connection:
// - talks UTF-8 (utf8mb4), with multi-statements and multi-results on, and
//   the connect, read and write time-outs of `zvk_db_dbWrapMqsqlTimeouts`;
// - uses TLS whenever the server offers it. `zvk_db_dbWrapMysqlTlsCaFile`
//   names the CA file against which the server's certificate chain and host
//   name are then verified; without it the certificate is not checked, so
//   TLS only guards against passive listeners. `zvk_db_dbWrapMysqlTlsRequire`
//   refuses a server without TLS before any credential is sent, and then
//   always verifies the certificate (against the CA file, or else the
//   system's CA store);
// - connects over TCP to the address; only the address "localhost" goes
//   through a local socket, the one named by `zvk_db_dbWrapMysqlSocket`, or
//   when that is empty the client library's own choice (the environment
//   variable MYSQL_UNIX_PORT, else its built-in path);
// - takes the password from the environment's masked store only for the
//   connect call and wipes the copy; no log line shows it.
//
// A query's text may hold several statements; every statement that yields
// rows adds one `eDBResult` (statements without rows add none). Cells keep
// their bytes whole, also a blob holding zero bytes. With a transaction the
// text runs between BEGIN and COMMIT, or ROLLBACK when a statement fails.
//
// A statement that fails because the connection was gone before it was sent
// ("server has gone away", 2006) or that found the connection out of step
// ("commands out of sync", 2014) is kept and tried again after the wrapper
// has reconnected, at most `zvk_db_dbWrapMysqlQueryRetryLimit` times; after
// that it is delivered as failed. Any other failure is delivered at once: a
// connection lost while the server ran the statement (2013, or a TLS error)
// may have executed it, so it is not run twice. After a lost connection the
// queries behind the failed one wait for the reconnection.
#pragma once

#include <map>
#include <string>

#include "zvk_db/db_handle.h"
#include "zvk_db/internal/sql_db_log_table.h"
#include "zvk_db/sql_db_wrapper.h"

struct st_mysql;
struct st_mysql_res;

namespace xDB {
// mysql_close, kept out of this header with the client library's own.
void CloseMySQLHandle(st_mysql* handle);
}  // namespace xDB

class eDBWrapperBase : public eSQLDBWrapper, public eLogDB {
 public:
  eDBWrapperBase(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id);
  // Stops the "DB" thread (which closes the connection) if Close was not called.
  ~eDBWrapperBase() override;

  // Prepares the client library for the "DB" thread; when that fails the
  // loop does not run.
  bool OnStart() override;
  // Disconnects, then ends the client library's use of the thread.
  void OnStop() override;

  // A new eDBEnvironment with the same settings; null for another type.
  eSQLDBEnvironment* CreateEnvironment(const eSQLDBEnvironment& environment) override;
  bool Connect() override;
  void Disconnect() override;
  // The server answers a ping, and no statement found the connection broken.
  bool IsConnected() override;
  // Runs the statements; false keeps the query for another attempt (see the
  // header comment).
  bool ExecuteInTransaction(const std::string& sql, eDBQuery* query) override;
  // The MySQL literal rules (backslash escapes, double-quoted literals).
  std::string MakeLoggableSQL(const std::string& sql) const override;

  // Logs "[DB] query execute failed (query/"...", errorCode/N, error/"...")"
  // with the statement's loggable form and the error text with its quoted
  // parts hidden.
  virtual void ReportQueryError(eDBQuery* query, unsigned int number, const std::string& text);

  // The text as the content of a single-quoted literal, escaped by
  // mysql_real_escape_string on the open connection (its character set and
  // its backslash mode). Call it on the "DB" thread, for instance in a
  // query's BuildSQL. Without a connection the text is escaped by
  // EscapeStringNoConnection.
  std::string EscapeString(const std::string& text) const;
  // The MySQL escapes without a connection: NUL, line feed, carriage return,
  // 0x1A, double quote and backslash get a backslash, a single quote is
  // doubled. Right for every ASCII-compatible character set such as utf8mb4
  // when the server does not run with NO_BACKSLASH_ESCAPES.
  static std::string EscapeStringNoConnection(const std::string& text);

  // Runs one text through mysql_real_query (results are read and dropped);
  // true when it succeeded. "DB" thread.
  bool RequestProcess(const std::string& text);
  // Reports the connection's last error for the query; false for error 2014.
  bool ReportLastError(eDBQuery* query);

  // Whether a query that failed with `error_number` is kept for another
  // attempt: true for 2006 and 2014 until the query has been tried
  // `zvk_db_dbWrapMysqlQueryRetryLimit` times. A kept query also marks the
  // connection broken, so that the next step reconnects. "DB" thread.
  bool ShouldRetry(eDBQuery* query, unsigned int error_number);
  // Attempts recorded for a query that is being retried (0 when none).
  int GetAttempts(eDBQuery* query) const;

  // The TLS cipher of the connection, empty without TLS. "DB" thread.
  std::string GetTlsCipher() const;
  // The client connection ("DB" thread only; null while disconnected).
  st_mysql* GetHandle() const { return mysql_; }

 private:
  // mysql_real_query of the text, then every result; false on an error
  // (the error is kept in last_errno_/last_error_).
  bool RunStatements(const std::string& sql, eDBQuery* query);
  bool FetchResults(eDBQuery* query);
  void AddResultSet(eDBQuery* query, st_mysql_res* result);
  // Reads and frees whatever results are still pending.
  void DrainResults();
  void KeepLastError();

  xDB::eDBHandle<st_mysql, xDB::CloseMySQLHandle> mysql_;
  bool thread_ready_ = false;
  bool broken_ = false;
  unsigned int last_errno_ = 0;
  std::string last_error_;
  // The text being executed, for error lines.
  const std::string* current_sql_ = nullptr;
  // Attempts of queries being retried; "DB" thread only.
  std::map<eDBQuery*, int> attempts_;
};

namespace xDB {

// The MySQL field type as an eDBFieldType code (0 for a type without one).
int MapMySQLFieldType(int mysql_type);

// Process-wide start and end of the client library. The wrapper starts it
// itself (once) before its first connection; MySQLLibraryEnd runs at most
// once after a start, when no wrapper is left.
bool MySQLLibraryInit();
void MySQLLibraryEnd();

}  // namespace xDB
