// The ODBC back-end of the SQL wrapper (unixODBC driver manager).
//
// `eODBCWrapper` runs the queries of its queue through an ODBC driver named
// by the connection string of an `eODBCEnvironment`, for instance
//
//   Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=/data/x.db
//   Driver=libmaodbc.so;Server=127.0.0.1;Port=3306;Database=db;Uid=u;Pwd=p;CHARSET=utf8mb4
//
// It registers under the type name "ODBC". Texts cross the interface as
// UTF-8: statements and narrow cells are passed as bytes (both drivers above
// take and give UTF-8), and wide cells (SQL_C_WCHAR, UTF-16 SQLWCHAR units
// on unixODBC) are converted to UTF-8.
//
// A query's text runs as one batch when the driver supports batches
// (SQL_BATCH_SUPPORT); otherwise it is split into single statements
// (sql_split.h) that run one after another until one fails. (The MariaDB
// driver runs a batch only with its multi-statement option in the connection
// string, OPTION=67108864.) Every result set
// of a statement, also of one without rows, adds an `eDBResult`; its fields
// describe the columns (label, type, length). A query that asks for a
// transaction runs with auto-commit off and ends with a commit, or a rollback
// when a statement failed. Any failed statement makes the query's success
// false, also one that the driver reports only when the next result set is
// asked for.
//
// Column types map to `eDBFieldType` codes (MapSQLType); integers arrive in
// the cell's value, floating-point numbers as float and double (eDBCell::
// SetReal), blobs as their bytes, every other type as text. Values are read
// in chunks, so a column that declares a huge length (LONGTEXT) costs only
// what its values hold; a value above `zvk_db_odbcWrapMaxCellSize` bytes
// fails the fetch.
//
// Diagnostics of every failed or warning call go to the "db" channel; the
// connection string is never logged, and a password that a driver repeats in
// a message is masked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_db/db_handle.h"
#include "zvk_db/sql_db_wrapper.h"

namespace xDB {
// SQLFreeHandle for each handle kind, kept out of this header with the
// driver manager's own.
void FreeODBCEnvironment(void* handle);
void FreeODBCConnection(void* handle);
void FreeODBCStatement(void* handle);
}  // namespace xDB

class eODBCWrapper : public eSQLDBWrapper {
 public:
  eODBCWrapper(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id);
  // Stops the "DB" thread (which closes the connection) if Close was not called.
  ~eODBCWrapper() override;

  // A new eODBCEnvironment with the same connection string; null for another
  // type.
  eSQLDBEnvironment* CreateEnvironment(const eSQLDBEnvironment& environment) override;
  bool Connect() override;
  void Disconnect() override;
  // The driver does not report the connection dead (SQL_ATTR_CONNECTION_DEAD).
  bool IsConnected() override;
  // Runs the query's statements; always true (a failed statement completes
  // the query with success false).
  bool ExecuteInTransaction(const std::string& sql, eDBQuery* query) override;

  // True when `text` begins with the ODBC name of the type code (GetTypeName).
  virtual bool IsTypeName(const std::string& text, int type) const;

  // Runs one text through SQLExecDirect with the result check. "DB" thread.
  bool ExecuteDirect(const std::string& sql);
  // Reads every result set of the last executed statement into the query;
  // false when one could not be read or a later statement failed (the
  // query's results are then cleared).
  bool FetchResults(eDBQuery* query);

  // Logs the diagnostics of a call's return code; true for SQL_SUCCESS,
  // SQL_SUCCESS_WITH_INFO and SQL_NO_DATA.
  bool CheckResult(int16_t code, int16_t handle_type, void* handle);

  // The eDBFieldType code of an SQL type code (0 for a type without one).
  static int MapSQLType(int sql_type);
  // "bit", "tinyint", "smallint", "int", "bigint", "float", "real",
  // "datetime", "date", "time", "varbinary", "varchar", "varwchar"; "unknown"
  // for every other code.
  static const char* GetODBCTypeName(int type);
  // A literal's content for drivers that double quotes: a single quote
  // becomes two, and a zero byte the text "'+CHAR(0)+'" (a concatenation in
  // SQL Server's dialect). MySQL drivers treat a backslash as an escape:
  // their values need the MySQL rules instead.
  static std::string EscapeString(const std::string& text);

  // True when the driver runs several statements in one call ("DB" thread,
  // after Connect).
  bool HasBatchSupport() const { return batches_; }

 private:
  bool FetchResultSet(eDBQuery* query);
  // Reads one cell's value in chunks; false when SQLGetData fails or the
  // value is too large. `is_null` tells a NULL apart.
  bool ReadChunks(uint16_t column, int16_t c_type, std::string& bytes, bool& is_null);
  bool FetchCell(uint16_t column, eDBCell* cell);
  bool SetAutoCommit(bool on);
  bool EndTransaction(bool commit);
  // The text with every secret of the connection string being used masked.
  std::string MaskSecrets(const std::string& text) const;

  // The driver manager's handles (SQLHANDLE is void*), freed with
  // SQLFreeHandle of their kind.
  xDB::eDBHandle<void, xDB::FreeODBCEnvironment> environment_handle_;
  xDB::eDBHandle<void, xDB::FreeODBCConnection> connection_handle_;
  xDB::eDBHandle<void, xDB::FreeODBCStatement> statement_handle_;
  bool connected_ = false;
  bool batches_ = true;
  bool transactions_ = true;
  // While Connect runs: the password values of the connection string, masked
  // in the diagnostics that a driver gives.
  const std::vector<std::string>* secrets_ = nullptr;
};

namespace xDB {

// The UTF-8 form of `count` UTF-16 units (SQLWCHAR on unixODBC); a lone
// surrogate becomes U+FFFD.
std::string ODBCWideToUtf8(const uint16_t* units, size_t count);

// The values of the password keys ("PWD", "PASSWORD", any letter case) of an
// ODBC connection string; a value may be braced ("{a;b}").
std::vector<std::string> ConnectionStringSecrets(const std::string& connection_string);

}  // namespace xDB
