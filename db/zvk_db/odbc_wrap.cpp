/*
 * Runs SQL text through an ODBC driver and turns the answers into eDBQuery results. Connect opens
 * the environment, connection and statement handles in that order and asks the driver for its
 * abilities; ExecuteInTransaction then sends the text whole or statement by statement. After each
 * execution FetchResults walks the result sets, FetchResultSet builds columns and rows, and
 * FetchCell reads each value by its mapped type. They all share one statement handle, so its
 * cursor is closed before the next statement. CheckResult judges return codes and logs
 * diagnostics, with passwords masked while connecting.
 */
#include "zvk_db/internal/odbc_wrap.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/utf16.h"
#include "zvk_net/secret_string.h"
#include "zvk_db/internal/sql_split.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"

// ReadChunks reserves two bytes for a wide terminator and FetchCell halves the byte count to get
// units; both would be wrong with a four-byte SQLWCHAR.
static_assert(sizeof(SQLWCHAR) == 2, "unixODBC must carry wide text as UTF-16 units");

namespace {

eSet<int> s_odbcWrapThreadSleepPeriod("zvk_db_odbcWrapThreadSleepPeriod", 100);
eSet<float> s_odbcWrapThreadBouncePeriodBeforeSleep("zvk_db_odbcWrapThreadBouncePeriodBeforeSleep", 300.0f);
eSet<float> s_odbcWrapReconnectPeriod("zvk_db_odbcWrapReconnectPeriod", 5.0f);
eSet<int> s_odbcWrapProcessQueriesInCount("zvk_db_odbcWrapProcessQueriesInCount", 10);
eSet<int> s_odbcWrapProcessQueriesOutCount("zvk_db_odbcWrapProcessQueriesOutCount", 10);
// The largest value of one cell, in bytes.
eSet<int> s_odbcWrapMaxCellSize("zvk_db_odbcWrapMaxCellSize", 64 * 1024 * 1024);

// The constructor calls this for its base class. The cell limit is not part of these settings:
// ReadChunks reads it anew for each value, so a change reaches connections that are already open.
eSQLDBWrapperSettings ReadSettings() {
  return ReadSQLDBWrapperSettings(s_odbcWrapThreadSleepPeriod, s_odbcWrapThreadBouncePeriodBeforeSleep, s_odbcWrapReconnectPeriod,
                                  s_odbcWrapProcessQueriesInCount, s_odbcWrapProcessQueriesOutCount);
}

eSQLDBWrapper* CreateODBCWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id) {
  return new eODBCWrapper(consumer_breaker, pool, id);
}

// The factory is handed over under the name "ODBC" while static objects are constructed, so no
// direct call to it is needed here.
eSQLDBWrapperEntry s_registry_entry("ODBC", &CreateODBCWrap);

// Must stay even and above two: a wide chunk loses two bytes to its terminator, which leaves 16382
// bytes or 8191 whole units.
constexpr size_t kChunkSize = 16 * 1024;

// Brings a driver's 64-bit length into the int that fields and cells take: -4 becomes 0, and
// 3000000000 becomes 2147483647 instead of wrapping to a negative number.
int ClampSize(long long size) {
  if (size < 0) return 0;
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// Gives the handle as hex digits without a prefix, so a null handle reads "0". Sixteen digits and
// the NUL fit well into the buffer.
std::string HandleText(void* handle) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

// SQL_NO_DATA counts as a pass because ODBC 3 returns it for an UPDATE or DELETE that touches no
// row, as well as at the end of rows and results. Callers that must tell it apart compare the code
// themselves.
bool Passes(SQLRETURN code) {
  return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO || code == SQL_NO_DATA;
}

}  // namespace

namespace xDB {

// SQLFreeHandle needs the kind that the handle was allocated as, hence one function per kind. ODBC
// wants statements freed before their connection, and connections before their environment.
void FreeODBCEnvironment(void* handle) { SQLFreeHandle(SQL_HANDLE_ENV, handle); }
void FreeODBCConnection(void* handle) { SQLFreeHandle(SQL_HANDLE_DBC, handle); }
void FreeODBCStatement(void* handle) { SQLFreeHandle(SQL_HANDLE_STMT, handle); }

// The count is in 16-bit units, not bytes. A null pointer or a zero count gives an empty string
// before the pointer is touched.
std::string ODBCWideToUtf8(const uint16_t* units, size_t count) {
  if (units == nullptr || count == 0) return std::string();
  std::u16string text(count, u'\0');
  std::memcpy(text.data(), units, count * sizeof(uint16_t));
  return platform::Utf16ToUtf8(text);
}

// Collects the values of PWD and PASSWORD so that MaskSecrets can find them in driver messages.
// The text is walked as key=value pairs from left to right, so "pwd=" inside another key's value
// is not taken for a key. The walk ends when no "=" is left.
std::vector<std::string> ConnectionStringSecrets(const std::string& connection_string) {
  std::vector<std::string> secrets;
  size_t i = 0;
  const size_t n = connection_string.size();
  while (i < n) {
    const size_t eq = connection_string.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = connection_string.substr(i, eq - i);
    // A key of blanks only comes out empty: the first erase then removes everything, and in the
    // second npos + 1 wraps to 0, which is valid for an empty string.
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t pos = eq + 1;
    std::string value;
    // Inside braces a semicolon belongs to the value, so "{a;b}}c}" gives "a;b}c". A value without
    // its closing brace runs to the end of the text.
    if (pos < n && connection_string[pos] == '{') {
      // A braced value runs to the matching "}" ("}}" stands for one "}").
      ++pos;
      while (pos < n) {
        if (connection_string[pos] == '}') {
          if (pos + 1 < n && connection_string[pos + 1] == '}') {
            value += '}';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += connection_string[pos++];
      }
      // Whatever stands between the closing brace and the next semicolon is skipped, so the next
      // key starts cleanly.
      const size_t semicolon = connection_string.find(';', pos);
      i = semicolon == std::string::npos ? n : semicolon + 1;
    } else {
      const size_t semicolon = connection_string.find(';', pos);
      const size_t end = semicolon == std::string::npos ? n : semicolon;
      value = connection_string.substr(pos, end - pos);
      i = semicolon == std::string::npos ? n : semicolon + 1;
    }
    // An empty secret must not get into the list: MaskSecrets would find it at every position and
    // its loop would never end.
    if ((key == "PWD" || key == "PASSWORD") && !value.empty()) secrets.push_back(value);
    xNet::SecureClear(value);
  }
  return secrets;
}

}  // namespace xDB

eODBCWrapper::eODBCWrapper(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id)
    : eSQLDBWrapper(consumer_breaker, pool, id, ReadSettings()) {}

// Both calls belong in this destructor. Once the base destructor runs, the handle members are gone
// and virtual calls no longer reach this class.
eODBCWrapper::~eODBCWrapper() {
  Stop();
  Disconnect();
}

// Returns a new copy of the environment, or null when it is not an eODBCEnvironment. Connect makes
// the same type check again before it uses the connection string.
eSQLDBEnvironment* eODBCWrapper::CreateEnvironment(const eSQLDBEnvironment& environment) {
  const auto* odbc = dynamic_cast<const eODBCEnvironment*>(&environment);
  if (odbc == nullptr) return nullptr;
  return new eODBCEnvironment(*odbc);
}

// Replaces each secret with three stars, so "login abc failed" becomes "login *** failed" for the
// secret "abc". Without a list, which is the case outside the login step of Connect, the text
// comes back unchanged.
std::string eODBCWrapper::MaskSecrets(const std::string& text) const {
  if (secrets_ == nullptr) return text;
  std::string out = text;
  for (const std::string& secret : *secrets_) {
    // The search goes on behind the inserted stars; otherwise a secret such as "*" would be found
    // in its own replacement forever.
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

// Returns whether the code passes and logs what the driver has to say. The handle must be the one
// that holds the diagnostics: a failed allocation is reported on the parent handle, which is why
// Connect passes the connection handle when it allocates a statement.
bool eODBCWrapper::CheckResult(int16_t code, int16_t handle_type, void* handle) {
  const bool passes = Passes(code);
  if (handle != nullptr && code != SQL_SUCCESS && code != SQL_NO_DATA &&
      code != SQL_INVALID_HANDLE) {
    // One call can leave several records, numbered from 1. SQLGetDiagRec answers SQL_NO_DATA past
    // the last one, which ends the loop; SQL_SUCCESS_WITH_INFO only means that the message was cut
    // to the buffer.
    for (SQLSMALLINT record = 1;; ++record) {
      SQLCHAR state[8] = {0};
      SQLINTEGER native = 0;
      SQLCHAR message[512] = {0};
      SQLSMALLINT length = 0;
      const SQLRETURN rc = SQLGetDiagRec(handle_type, handle, record, state, &native, message,
                                         sizeof(message), &length);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      const std::string text(reinterpret_cast<const char*>(message),
                             strnlen(reinterpret_cast<const char*>(message), sizeof(message)));
      DBLog(format("[DB][%1%] handleType/%2%, handle/%3%, code/%4%, error/%5%, msg/%6%") %
            (passes ? "WARNING" : "ERROR") % handle_type % HandleText(handle) %
            reinterpret_cast<const char*>(state) % native %
            xDB::MakeLoggableMessage(MaskSecrets(text)));
    }
  } else if (!passes) {
    // Reached for a failure with a null or invalid handle, from which no records can be read, so
    // the bare return code is logged.
    DBLog(format("[DB][ERROR] handleType/%1%, handle/%2%, code/%3%") % handle_type %
          HandleText(handle) % code);
  }
  return passes;
}

// Every step depends on the one before it, and a failure returns at once. Handles obtained up to
// then stay in their members until Disconnect resets them.
bool eODBCWrapper::Connect() {
  const auto* environment = dynamic_cast<const eODBCEnvironment*>(GetEnvironment());
  if (environment == nullptr) {
    DBLog("[DB] Connect failed: no ODBC environment");
    return false;
  }
  if (!CheckResult(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, environment_handle_.Receive()),
                   SQL_HANDLE_ENV, environment_handle_)) {
    DBLog("[DB] Environment handle allocation is failed");
    return false;
  }
  // ODBC requires the version to be set before a connection handle is allocated from the
  // environment.
  if (!CheckResult(SQLSetEnvAttr(environment_handle_, SQL_ATTR_ODBC_VERSION,
                                 reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0),
                   SQL_HANDLE_ENV, environment_handle_)) {
    DBLog("[DB] Setup of ODBC v.3.8 is failed");
    return false;
  }
  if (!CheckResult(
          SQLAllocHandle(SQL_HANDLE_DBC, environment_handle_, connection_handle_.Receive()),
          SQL_HANDLE_ENV, environment_handle_)) {
    DBLog("[DB] Connection handle allocation is failed");
    return false;
  }
  // The limit of five seconds has to be set before SQLDriverConnect, since it applies to the login
  // itself.
  if (!CheckResult(SQLSetConnectAttr(connection_handle_, SQL_ATTR_LOGIN_TIMEOUT,
                                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(5)), 0),
                   SQL_HANDLE_DBC, connection_handle_)) {
    DBLog("[DB] Setup login timeout is failed");
    return false;
  }

  std::string connection_string = environment->GetConnectionString();
  std::vector<std::string> secrets = xDB::ConnectionStringSecrets(connection_string);
  // The member points to a local vector, so it is valid only until it is set back to null below.
  // CheckResult has to run in between, because the driver's login message may quote the connection
  // string.
  secrets_ = &secrets;
  SQLCHAR completed[1024] = {0};
  SQLSMALLINT completed_length = 0;
  const SQLRETURN rc = SQLDriverConnect(
      connection_handle_, nullptr, reinterpret_cast<SQLCHAR*>(connection_string.data()), SQL_NTS,
      completed, sizeof(completed), &completed_length, SQL_DRIVER_NOPROMPT);
  // Both texts hold the password.
  xNet::SecureClear(connection_string);
  xNet::SecureWipe(completed, sizeof(completed));
  const bool connected = CheckResult(rc, SQL_HANDLE_DBC, connection_handle_);
  secrets_ = nullptr;
  for (std::string& secret : secrets) xNet::SecureClear(secret);
  if (!connected) {
    DBLog("[DB] Connect failed");
    return false;
  }
  // Set before the statement handle is allocated: if that allocation fails, Disconnect still knows
  // that it must call SQLDisconnect before it drops the connection handle.
  connected_ = true;
  if (!CheckResult(SQLAllocHandle(SQL_HANDLE_STMT, connection_handle_, statement_handle_.Receive()),
                   SQL_HANDLE_DBC, connection_handle_)) {
    DBLog("[DB] Statement handle allocation is failed");
    return false;
  }

  SQLUINTEGER batch = 0;
  // The driver answers with a bit mask, where 0 means no batches. A failed query counts as no
  // support too, and ExecuteInTransaction then splits the text itself.
  batches_ = SQL_SUCCEEDED(SQLGetInfo(connection_handle_, SQL_BATCH_SUPPORT, &batch, sizeof(batch),
                                      nullptr)) &&
             batch != 0;
  SQLUSMALLINT txn = SQL_TC_NONE;
  transactions_ =
      SQL_SUCCEEDED(SQLGetInfo(connection_handle_, SQL_TXN_CAPABLE, &txn, sizeof(txn), nullptr)) &&
      txn != SQL_TC_NONE;
  char dbms[128] = {0};
  // The result is not checked because the name is only logged; on failure the zeroed buffer reads
  // as an empty name.
  SQLGetInfo(connection_handle_, SQL_DBMS_NAME, dbms, sizeof(dbms) - 1, nullptr);
  DBLog(format("[DB] connected (%1%, dbms/%2%, batches/%3%, transactions/%4%)") %
        environment->ToString() % dbms % (batches_ ? "1" : "0") % (transactions_ ? "1" : "0"));
  return true;
}

// Takes the handles down in the reverse order of Connect. SQLDisconnect is called only after a
// successful login, so after a failed login, or on a second call, just the resets remain.
void eODBCWrapper::Disconnect() {
  statement_handle_.reset();
  if (connection_handle_ != nullptr && connected_) {
    CheckResult(SQLDisconnect(connection_handle_), SQL_HANDLE_DBC, connection_handle_);
  }
  connection_handle_.reset();
  connected_ = false;
  environment_handle_.reset();
}

bool eODBCWrapper::IsConnected() {
  if (connection_handle_ == nullptr || !connected_) return false;
  // Starts as dead, so a driver that succeeds without writing the value is not taken for
  // connected.
  SQLUINTEGER dead = SQL_CD_TRUE;
  const SQLRETURN rc =
      SQLGetConnectAttr(connection_handle_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  return CheckResult(rc, SQL_HANDLE_DBC, connection_handle_) && dead == SQL_CD_FALSE;
}

// With autocommit off, ODBC opens a transaction implicitly at the next statement, and
// EndTransaction closes it. SQL_IS_UINTEGER says that the pointer argument carries a number.
bool eODBCWrapper::SetAutoCommit(bool on) {
  return CheckResult(
      SQLSetConnectAttr(connection_handle_, SQL_ATTR_AUTOCOMMIT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                            on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                        SQL_IS_UINTEGER),
      SQL_HANDLE_DBC, connection_handle_);
}

bool eODBCWrapper::EndTransaction(bool commit) {
  return CheckResult(
      SQLEndTran(SQL_HANDLE_DBC, connection_handle_, commit ? SQL_COMMIT : SQL_ROLLBACK),
      SQL_HANDLE_DBC, connection_handle_);
}

bool eODBCWrapper::ExecuteDirect(const std::string& sql) {
  if (statement_handle_ == nullptr) return false;
  // The driver reads the text up to its terminating NUL (std::string keeps one).
  return CheckResult(
      SQLExecDirect(statement_handle_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                    SQL_NTS),
      SQL_HANDLE_STMT, statement_handle_);
}

// Always returns true: the outcome goes into the query through SetSuccess. A transaction is used
// only if the query asks for one and the driver has them; otherwise each statement is committed by
// itself, and those before a failure stay.
bool eODBCWrapper::ExecuteInTransaction(const std::string& sql, eDBQuery* query) {
  query->GetTimer().Start();
  bool success = statement_handle_ != nullptr;
  const bool transaction = success && query->IsUseTransaction() && transactions_;
  if (transaction && !SetAutoCommit(false)) success = false;
  if (success) {
    // A driver with batches gets the whole text and returns several result sets, which
    // FetchResults walks. Any other driver gets one statement per call.
    const std::vector<std::string> statements =
        batches_ ? std::vector<std::string>{sql} : xDB::SplitStatements(sql);
    for (const std::string& statement : statements) {
      bool ok = ExecuteDirect(statement);
      if (ok) ok = FetchResults(query);
      // Closes the cursor after failures as well, since an open one would make the next
      // SQLExecDirect on this handle fail. SQL_CLOSE keeps the handle itself for reuse.
      CheckResult(SQLFreeStmt(statement_handle_, SQL_CLOSE), SQL_HANDLE_STMT, statement_handle_);
      if (!ok) {
        success = false;
        break;
      }
    }
  }
  if (transaction) {
    // A failed commit is followed by a rollback, so that no transaction is left open. Autocommit
    // is then switched back on whatever happened, because later queries share this connection.
    if (success && !EndTransaction(true)) success = false;
    if (!success) EndTransaction(false);
    SetAutoCommit(true);
  }
  query->SetSuccess(success);
  query->GetTimer().Stop();
  return true;
}

// Adds one result per result set until SQLMoreResults reports SQL_NO_DATA. On a failure it clears
// all results of the query, including those of earlier statements, so a caller never sees half an
// answer from here.
bool eODBCWrapper::FetchResults(eDBQuery* query) {
  for (;;) {
    if (!FetchResultSet(query)) {
      query->GetResults().Clear();
      return false;
    }
    const SQLRETURN rc = SQLMoreResults(statement_handle_);
    CheckResult(rc, SQL_HANDLE_STMT, statement_handle_);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) continue;
    if (rc == SQL_NO_DATA) return true;
    // A later statement of the batch failed.
    query->GetResults().Clear();
    return false;
  }
}

bool eODBCWrapper::FetchResultSet(eDBQuery* query) {
  // Added before the columns are counted, so a statement without columns, such as CREATE TABLE,
  // still has its empty result.
  eDBResult* result = query->GetResults().AddResult();
  SQLSMALLINT columns = 0;
  if (!CheckResult(SQLNumResultCols(statement_handle_, &columns), SQL_HANDLE_STMT,
                   statement_handle_)) {
    return false;
  }
  if (columns < 1) return true;

  for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
    SQLCHAR label[1025] = {0};  // one more than given: always terminated
    SQLSMALLINT label_length = 0;
    SQLLEN sql_type = 0;
    SQLLEN length = 0;
    SQLLEN is_unsigned = SQL_FALSE;
    if (!CheckResult(SQLColAttribute(statement_handle_, column, SQL_DESC_LABEL, label,
                                     sizeof(label) - 1, &label_length, nullptr),
                     SQL_HANDLE_STMT, statement_handle_) ||
        !CheckResult(SQLColAttribute(statement_handle_, column, SQL_COLUMN_TYPE, nullptr, 0,
                                     nullptr, &sql_type),
                     SQL_HANDLE_STMT, statement_handle_) ||
        !CheckResult(SQLColAttribute(statement_handle_, column, SQL_COLUMN_LENGTH, nullptr, 0,
                                     nullptr, &length),
                     SQL_HANDLE_STMT, statement_handle_)) {
      return false;
    }
    const int type = MapSQLType(static_cast<int>(sql_type));
    // Not an error: FetchCell reads such a column as text.
    if (type == DB_FIELD_NONE) {
      DBLog(format("[DB] Unsupported data type %1%") % static_cast<long long>(sql_type));
    }
    // An unsigned integer column is read as unsigned (a BIGINT UNSIGNED value
    // above the signed range would not fit otherwise).
    if (type >= DB_FIELD_BIT && type <= DB_FIELD_BIGINT) {
      SQLColAttribute(statement_handle_, column, SQL_DESC_UNSIGNED, nullptr, 0, nullptr,
                      &is_unsigned);
    }
    eDBField* field = result->fields.CreateByName(reinterpret_cast<const char*>(label));
    field->SetType(type);
    field->SetSize(ClampSize(length));
    field->SetUnsigned(is_unsigned == SQL_TRUE);
  }

  bool ok = true;
  for (;;) {
    const SQLRETURN rc = SQLFetch(statement_handle_);
    if (rc == SQL_NO_DATA) break;
    if (!CheckResult(rc, SQL_HANDLE_STMT, statement_handle_)) return false;
    eDBRow* row = result->rows.AddRow();
    for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
      const eDBField* field = result->fields[column - 1];
      eDBCell* cell = row->CreateByName(field->GetName().c_str());
      cell->SetType(field->GetType());
      cell->SetSize(field->GetSize());
      cell->SetUnsigned(field->IsUnsigned());
      // A failed cell does not stop the loop; the remaining cells are still read, and the false
      // return makes FetchResults drop everything. Columns are read in ascending order, which many
      // drivers demand of SQLGetData.
      if (!FetchCell(column, cell)) ok = false;
    }
  }
  return ok;
}

// Collects one value of unknown length by calling SQLGetData repeatedly; each call continues where
// the last one stopped. NULL gives empty bytes with is_null set. False means a driver error or a
// value above the limit.
bool eODBCWrapper::ReadChunks(uint16_t column, int16_t c_type, std::string& bytes,
                              bool& is_null) {
  bytes.clear();
  is_null = false;
  // The driver ends each character chunk with a NUL that is not part of the value. Counting it as
  // data would put zero bytes into long texts at every chunk border.
  const size_t terminator = c_type == SQL_C_CHAR ? 1 : (c_type == SQL_C_WCHAR ? 2 : 0);
  const size_t available = kChunkSize - terminator;
  const size_t limit = static_cast<size_t>(std::max(0, s_odbcWrapMaxCellSize.Value()));
  std::string chunk(kChunkSize, '\0');
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(statement_handle_, column, c_type, chunk.data(),
                                    static_cast<SQLLEN>(chunk.size()), &indicator);
    if (rc == SQL_NO_DATA) return true;  // the previous chunk was the last
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      CheckResult(rc, SQL_HANDLE_STMT, statement_handle_);
      return false;
    }
    if (indicator == SQL_NULL_DATA) {
      is_null = true;
      return true;
    }
    // The indicator holds the length that was left before this call. For a text of 40000 bytes it
    // reads 40000, 23617 and 7234, so two chunks of 16383 bytes are followed by a last one of
    // 7234. SQL_NO_TOTAL means that the driver does not know the length.
    const bool truncated = rc == SQL_SUCCESS_WITH_INFO &&
                           (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > available);
    size_t got = truncated ? available : static_cast<size_t>(std::max<SQLLEN>(indicator, 0));
    got = std::min(got, available);
    // Keeps whole UTF-16 units: an odd 7 becomes 6.
    if (terminator == 2) got &= ~static_cast<size_t>(1);
    // Checked before appending, so the collected bytes never exceed the limit. A limit of 0, or a
    // negative one, lets only empty and NULL values through.
    if (bytes.size() + got > limit) {
      DBLog(format("[DB] value too large (column/%1%, limit/%2%)") % column % limit);
      return false;
    }
    bytes.append(chunk.data(), got);
    if (!truncated) return true;
  }
}

// The mapped type picks the C type to ask the driver for, and the driver converts. A NULL number
// leaves the cell's value unset, while a NULL text or blob gets empty data and size 0.
bool eODBCWrapper::FetchCell(uint16_t column, eDBCell* cell) {
  const int type = cell->GetType();
  SQLLEN indicator = 0;
  switch (type) {
    case DB_FIELD_BIT:
    case DB_FIELD_TINYINT:
    case DB_FIELD_SMALLINT:
    case DB_FIELD_INT:
    case DB_FIELD_BIGINT: {
      if (cell->IsUnsigned()) {
        SQLUBIGINT value = 0;
        const SQLRETURN rc = SQLGetData(statement_handle_, column, SQL_C_UBIGINT, &value, 0,
                                        &indicator);
        if (!CheckResult(rc, SQL_HANDLE_STMT, statement_handle_)) return false;
        // The cast keeps all 64 bits, so 18446744073709551615 is stored as -1; readers have to
        // look at the cell's unsigned flag.
        if (indicator != SQL_NULL_DATA && rc != SQL_NO_DATA) cell->SetValue(static_cast<int64_t>(value));
      } else {
        SQLBIGINT value = 0;
        const SQLRETURN rc = SQLGetData(statement_handle_, column, SQL_C_SBIGINT, &value, 0,
                                        &indicator);
        if (!CheckResult(rc, SQL_HANDLE_STMT, statement_handle_)) return false;
        if (indicator != SQL_NULL_DATA && rc != SQL_NO_DATA) cell->SetValue(value);
      }
      return true;
    }
    case DB_FIELD_FLOAT:
    case DB_FIELD_DOUBLE: {
      SQLDOUBLE value = 0;
      const SQLRETURN rc =
          SQLGetData(statement_handle_, column, SQL_C_DOUBLE, &value, 0, &indicator);
      if (!CheckResult(rc, SQL_HANDLE_STMT, statement_handle_)) return false;
      if (indicator != SQL_NULL_DATA && rc != SQL_NO_DATA) cell->SetReal(value);
      return true;
    }
    case DB_FIELD_BLOB: {
      std::string bytes;
      bool is_null = false;
      if (!ReadChunks(column, SQL_C_BINARY, bytes, is_null)) return false;
      cell->SetSize(ClampSize(static_cast<long long>(bytes.size())));
      cell->SetData(std::move(bytes));
      return true;
    }
    case DB_FIELD_WVARCHAR: {
      std::string bytes;
      bool is_null = false;
      if (!ReadChunks(column, SQL_C_WCHAR, bytes, is_null)) return false;
      // The size counts the UTF-16 bytes received, while the data is UTF-8: "A" has size 2 and one
      // byte of data.
      cell->SetSize(ClampSize(static_cast<long long>(bytes.size())));
      cell->SetData(xDB::ODBCWideToUtf8(reinterpret_cast<const uint16_t*>(bytes.data()),
                                        bytes.size() / 2));
      return true;
    }
    // Dates, times, VARCHAR and unmapped types come as text converted by the driver, so a DECIMAL
    // keeps its digits.
    default: {
      std::string bytes;
      bool is_null = false;
      if (!ReadChunks(column, SQL_C_CHAR, bytes, is_null)) return false;
      cell->SetSize(is_null ? 0 : ClampSize(static_cast<long long>(bytes.size())));
      cell->SetData(std::move(bytes));
      return true;
    }
  }
}

// The result decides how FetchCell reads the column. SQL_FLOAT and SQL_REAL get different types
// but are both read as double.
int eODBCWrapper::MapSQLType(int sql_type) {
  switch (sql_type) {
    case SQL_BIT:
      return DB_FIELD_BIT;
    case SQL_TINYINT:
      return DB_FIELD_TINYINT;
    case SQL_SMALLINT:
      return DB_FIELD_SMALLINT;
    case SQL_INTEGER:
      return DB_FIELD_INT;
    case SQL_BIGINT:
    case SQL_NUMERIC:
      return DB_FIELD_BIGINT;
    case SQL_FLOAT:
      return DB_FIELD_FLOAT;
    case SQL_REAL:
    case SQL_DOUBLE:
      return DB_FIELD_DOUBLE;
    // SQL_DATETIME is the verbose type; ODBC 3 drivers report the concise
    // date-time types.
    case SQL_DATETIME:
    case SQL_TYPE_TIMESTAMP:
      return DB_FIELD_TIMESTAMP;
    case SQL_TYPE_DATE:
      return DB_FIELD_DATE;
    case SQL_TYPE_TIME:
      return DB_FIELD_TIME;
    case SQL_VARCHAR:
      return DB_FIELD_VARCHAR;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_BINARY:
      return DB_FIELD_BLOB;
    case SQL_WVARCHAR:
      return DB_FIELD_WVARCHAR;
    default:
      return DB_FIELD_NONE;
  }
}

const char* eODBCWrapper::GetODBCTypeName(int type) {
  switch (type) {
    case DB_FIELD_BIT:
      return "bit";
    case DB_FIELD_TINYINT:
      return "tinyint";
    case DB_FIELD_SMALLINT:
      return "smallint";
    case DB_FIELD_INT:
      return "int";
    case DB_FIELD_BIGINT:
      return "bigint";
    case DB_FIELD_FLOAT:
      return "float";
    case DB_FIELD_DOUBLE:
      return "real";
    case DB_FIELD_TIMESTAMP:
      return "datetime";
    case DB_FIELD_DATE:
      return "date";
    case DB_FIELD_TIME:
      return "time";
    case DB_FIELD_BLOB:
      return "varbinary";
    case DB_FIELD_VARCHAR:
      return "varchar";
    case DB_FIELD_WVARCHAR:
      return "varwchar";
    default:
      return "unknown";
  }
}

// Compares only the start of the text, with case, so "varchar(255)" matches VARCHAR and "bigint"
// does not match INT. A text shorter than the name never matches.
bool eODBCWrapper::IsTypeName(const std::string& text, int type) const {
  const char* name = GetODBCTypeName(type);
  return text.compare(0, std::strlen(name), name) == 0;
}

// The result is meant to stand between single quotes. A quote is doubled, and a NUL closes the
// literal, adds CHAR(0) and opens it again; left raw it would end the statement early, since
// ExecuteDirect passes NUL-terminated text.
std::string eODBCWrapper::EscapeString(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (c == '\'') {
      out += "''";
    } else if (c == '\0') {
      out += "'+CHAR(0)+'";
    } else {
      out += c;
    }
  }
  return out;
}
