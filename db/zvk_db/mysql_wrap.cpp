/*
 * Runs the queued SQL texts of the wrapper on a MySQL connection and turns what comes back into
 * the query's results. Connect builds the client handle in mysql_; ExecuteInTransaction then sends
 * a text through RunStatements, and FetchResults walks the result sets, with AddResultSet copying
 * each one into typed cells. Errors are copied into last_errno_ and last_error_ straight after the
 * failing call, because a later library call replaces them. From that number ExecuteInTransaction
 * decides whether the query is done or stays queued. The flag broken_ links the two halves: a lost
 * connection sets it, execution is refused while it stands, and Connect or Disconnect clears it.
 * The process-wide library start comes before any handle, and each "DB" thread registers itself
 * with the library in OnStart.
 */
#include "zvk_db/internal/mysql_wrap.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "zvk_net/secret_string.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"

namespace {

eSet<int> s_dbWrapThreadSleepPeriod("zvk_db_dbWrapThreadSleepPeriod", 100);
eSet<float> s_dbWrapThreadBouncePeriodBeforeSleep("zvk_db_dbWrapThreadBouncePeriodBeforeSleep", 300.0f);
eSet<float> s_dbWrapReconnectPeriod("zvk_db_dbWrapReconnectPeriod", 5.0f);
eSet<int> s_dbWrapProcessQueriesInCount("zvk_db_dbWrapProcessQueriesInCount", 10);
eSet<int> s_dbWrapProcessQueriesOutCount("zvk_db_dbWrapProcessQueriesOutCount", 10);
// The connect, read and write time-outs, in seconds (the key keeps its
// historical spelling).
eSet<int> s_dbWrapMqsqlTimeouts("zvk_db_dbWrapMqsqlTimeouts", 10);
// A server that does not offer TLS is refused, and the certificate of one
// that does is verified (against the CA file, else the system's CA store).
eSet<bool> s_dbWrapMysqlTlsRequire("zvk_db_dbWrapMysqlTlsRequire", false);
// CA file (PEM) against which the server certificate and host name are
// verified; empty: TLS without verification.
eSet<std::string> s_dbWrapMysqlTlsCaFile("zvk_db_dbWrapMysqlTlsCaFile", "");
// The local socket used for the address "localhost"; empty: the client
// library's choice (MYSQL_UNIX_PORT or its built-in path).
eSet<std::string> s_dbWrapMysqlSocket("zvk_db_dbWrapMysqlSocket", "");
// Attempts of a query whose statement met a broken connection (2006, 2014).
eSet<int> s_dbWrapMysqlQueryRetryLimit("zvk_db_dbWrapMysqlQueryRetryLimit", 3);

eSQLDBWrapperSettings ReadSettings() {
  return ReadSQLDBWrapperSettings(s_dbWrapThreadSleepPeriod, s_dbWrapThreadBouncePeriodBeforeSleep, s_dbWrapReconnectPeriod,
                                  s_dbWrapProcessQueriesInCount, s_dbWrapProcessQueriesOutCount);
}

eSQLDBWrapper* CreateMySQLWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id) {
  return new eDBWrapperBase(consumer_breaker, pool, id);
}

// Registers the factory during static initialisation, so the type name can be looked up without
// any call into this module.
eSQLDBWrapperEntry s_registry_entry("MYSQL", &CreateMySQLWrap);

// Two guards with different jobs: the once flag limits the wrappers to one start attempt per
// process, while g_library_lock protects g_library_started, which pairs a start with its end.
std::once_flag g_library_once;
bool g_library_ok = false;
std::mutex g_library_lock;
bool g_library_started = false;

void EnsureLibrary() {
  // A failed start is not tried again: g_library_ok stays false, and OnStart of every wrapper then
  // refuses to run its loop.
  std::call_once(g_library_once, [] { g_library_ok = xDB::MySQLLibraryInit(); });
}

// Decimal, or hexadecimal after "0x", as a signed 64-bit integer.
int64_t ParseSigned(const char* text, size_t size) {
  const char* begin = text;
  const char* end = text + size;
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  // Stays 0 when no digits are found, since from_chars leaves the value alone on a failed parse.
  // Parsing stops at the first character that is no digit, so "12.5" gives 12.
  int64_t value = 0;
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    // Parsed as unsigned so that all 64 bits can be given: "0x10" yields 16, and sixteen hex
    // digits F yield -1.
    uint64_t bits = 0;
    std::from_chars(begin + 2, end, bits, 16);
    return static_cast<int64_t>(bits);
  }
  if (begin < end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value, 10);
  // An overflowing number saturates at the end of the range its sign points to; the sign is still
  // at begin, because only a "+" was skipped.
  if (result.ec == std::errc::result_out_of_range) return *begin == '-' ? INT64_MIN : INT64_MAX;
  return value;
}

// An unsigned 64-bit integer whose bits go into the signed value.
int64_t ParseUnsigned(const char* text, size_t size) {
  const char* begin = text;
  const char* end = text + size;
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  // A negative text cannot be parsed as unsigned, so it takes the signed path and keeps its sign.
  if (begin < end && *begin == '-') return ParseSigned(text, size);
  uint64_t value = 0;
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    std::from_chars(begin + 2, end, value, 16);
  } else {
    const auto result = std::from_chars(begin, end, value, 10);
    if (result.ec == std::errc::result_out_of_range) value = UINT64_MAX;
  }
  // Values above INT64_MAX come out negative: 18446744073709551615 is stored as -1. A reader has
  // to check the cell's unsigned mark and cast back.
  return static_cast<int64_t>(value);
}

double ParseReal(const char* text, size_t size) {
  // strtod needs a terminated text; number texts are short.
  std::string copy(text, std::min<size_t>(size, 128));
  return std::strtod(copy.c_str(), nullptr);
}

// A BIT(n) value arrives as its bytes, most significant first.
int64_t BitsValue(const char* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size && i < 8; ++i) {
    // The index starts at the last eight bytes when there are more, so the least significant ones
    // are kept. The two bytes 01 02 give 1 * 256 + 2 = 258.
    value = (value << 8) | static_cast<unsigned char>(bytes[size - std::min<size_t>(size, 8) + i]);
  }
  return static_cast<int64_t>(value);
}

// Client errors after which the connection is unusable.
bool IsConnectionLost(unsigned int error_number) {
  // This set is wider than the one ShouldRetry accepts: every error here forces a reconnection,
  // but only 2006 and 2014 let the query run again.
  return error_number == CR_SERVER_GONE_ERROR || error_number == CR_SERVER_LOST ||
         error_number == CR_SSL_CONNECTION_ERROR || error_number == CR_SERVER_LOST_EXTENDED ||
         error_number == CR_COMMANDS_OUT_OF_SYNC;
}

// A stored result set, freed when it goes.
using eMySQLResult = xDB::eDBHandle<MYSQL_RES, mysql_free_result>;

int ClampSize(unsigned long long size) {
  // Column lengths can exceed an int: a LONGTEXT column declares 4294967295 bytes, which is
  // reported as 2147483647.
  return size > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

namespace xDB {

void CloseMySQLHandle(st_mysql* handle) { mysql_close(handle); }

int MapMySQLFieldType(int mysql_type) {
  switch (mysql_type) {
    case MYSQL_TYPE_TINY:
    // BIT shares the tinyint code although it arrives as raw bytes, so AddResultSet has to look at
    // the original MySQL type again before parsing.
    case MYSQL_TYPE_BIT:
      return DB_FIELD_TINYINT;
    case MYSQL_TYPE_SHORT:
      return DB_FIELD_SMALLINT;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
      return DB_FIELD_INT;
    case MYSQL_TYPE_LONGLONG:
      return DB_FIELD_BIGINT;
    case MYSQL_TYPE_FLOAT:
      return DB_FIELD_FLOAT;
    // Decimals become doubles, so digits beyond a double's precision (about 15 to 17 significant
    // ones) are rounded in the cell.
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_NEWDECIMAL:
      return DB_FIELD_DOUBLE;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME:
      return DB_FIELD_TIMESTAMP;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return DB_FIELD_DATE;
    case MYSQL_TYPE_TIME:
      return DB_FIELD_TIME;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return DB_FIELD_BLOB;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      return DB_FIELD_VARCHAR;
    default:
      return DB_FIELD_NONE;
  }
}

bool MySQLLibraryInit() {
  std::lock_guard<std::mutex> guard(g_library_lock);
  if (g_library_started) return true;
  // On failure g_library_started stays false, so MySQLLibraryEnd will not end a library that never
  // started.
  if (mysql_server_init(0, nullptr, nullptr) != 0) {
    DBLog("[DB] mysql library init failed");
    return false;
  }
  g_library_started = true;
  return true;
}

void MySQLLibraryEnd() {
  std::lock_guard<std::mutex> guard(g_library_lock);
  if (!g_library_started) return;
  mysql_server_end();
  g_library_started = false;
}

}  // namespace xDB

eDBWrapperBase::eDBWrapperBase(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id)
    : eSQLDBWrapper(consumer_breaker, pool, id, ReadSettings()) {
  // The library's process-wide start is not thread-safe; it runs once here,
  // on the consumer's thread, before any "DB" thread calls mysql_init.
  EnsureLibrary();
}

eDBWrapperBase::~eDBWrapperBase() {
  // Must happen in this destructor and not only in the base class: the "DB" thread calls this
  // class's overrides and uses its members, which are gone once the base destructor runs.
  // Disconnect follows the join, so no other thread still uses the handle.
  Stop();
  Disconnect();
}

bool eDBWrapperBase::OnStart() {
  // The client library keeps per-thread state, so this must run on the "DB" thread itself. On
  // failure thread_ready_ stays false and OnStop skips the matching mysql_thread_end.
  if (!g_library_ok || mysql_thread_init() != 0) {
    DBLog("[DB] database thread init failed");
    return false;
  }
  thread_ready_ = true;
  return eSQLDBWrapper::OnStart();
}

void eDBWrapperBase::OnStop() {
  // The base class goes first because closing the connection still needs the library's thread
  // state, which mysql_thread_end releases.
  eSQLDBWrapper::OnStop();
  // The keys are plain pointers to queries; dropping them here keeps a later run from finding
  // counts of queries that no longer exist.
  attempts_.clear();
  if (thread_ready_) {
    mysql_thread_end();
    thread_ready_ = false;
  }
}

eSQLDBEnvironment* eDBWrapperBase::CreateEnvironment(const eSQLDBEnvironment& environment) {
  const auto* mysql = dynamic_cast<const eDBEnvironment*>(&environment);
  if (mysql == nullptr) return nullptr;
  return new eDBEnvironment(*mysql);
}

// The order is fixed: mysql_init, then every option, then mysql_real_connect, since the options
// only affect a connection that is still to be made. The settings are read on each call, so a
// changed time-out or TLS setting takes effect at the next reconnection.
bool eDBWrapperBase::Connect() {
  const auto* environment = dynamic_cast<const eDBEnvironment*>(GetEnvironment());
  if (environment == nullptr) {
    DBLog("[DB] connect failed: no MySQL environment");
    return false;
  }
  broken_ = false;
  mysql_.reset(mysql_init(nullptr));
  if (mysql_ == nullptr) {
    DBLog("[DB] database init failed");
    return false;
  }
  // The lower bound of one second also keeps a negative setting from turning into a huge unsigned
  // time-out.
  const unsigned int timeout = static_cast<unsigned int>(std::max(1, s_dbWrapMqsqlTimeouts.Value()));
  mysql_options(mysql_, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_options(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The wrapper reconnects itself (through its states); the library must not
  // reconnect behind its back.
  my_bool off = 0;
  mysql_options(mysql_, MYSQL_OPT_RECONNECT, &off);

  // TLS whenever the server offers it. A verified certificate (against the CA
  // file, or the system's CA store when none is set) is what makes the
  // client library refuse a server without TLS before any credential is
  // sent, so "required" also means "verified".
  const std::string ca_file = s_dbWrapMysqlTlsCaFile.Value();
  const bool require = s_dbWrapMysqlTlsRequire.Value();
  // The null arguments mean that the client presents no key or certificate of its own; the CA file
  // is set separately below.
  mysql_ssl_set(mysql_, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!ca_file.empty()) mysql_options(mysql_, MYSQL_OPT_SSL_CA, ca_file.c_str());
  // Either setting turns verification on. With both unset it is switched off explicitly instead of
  // being left to the library's default.
  my_bool verify = (!ca_file.empty() || require) ? 1 : 0;
  mysql_options(mysql_, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  if (require) {
    my_bool enforce = 1;
    mysql_options(mysql_, MYSQL_OPT_SSL_ENFORCE, &enforce);
  }

  const std::string socket = s_dbWrapMysqlSocket.Value();
  std::string password = environment->GetPassword();
  MYSQL* connected =
      mysql_real_connect(mysql_, environment->GetAddress().c_str(),
                         environment->GetLogin().c_str(), password.c_str(),
                         environment->GetDatabase().c_str(), environment->GetPort(),
                         socket.empty() ? nullptr : socket.c_str(),
                         CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS);
  // Wiped before the outcome is examined, so the success path and the failure path both leave no
  // copy in this string.
  xNet::SecureClear(password);
  if (connected == nullptr) {
    DBLog(format("[DB] connect failed: %1%") % mysql_error(mysql_));
    return false;
  }
  const char* cipher = mysql_get_ssl_cipher(mysql_);
  // Checks the connection actually made, as the options above only say what was asked for.
  if (require && cipher == nullptr) {
    DBLog("[DB] connect failed: TLS is required, but the connection has none");
    return false;
  }
  DBLog(format("[DB] connected (%1%, tls/%2%)") % environment->ToString() %
        (cipher != nullptr ? cipher : "none"));
  return true;
}

void eDBWrapperBase::Disconnect() {
  mysql_.reset();
  broken_ = false;
}

bool eDBWrapperBase::IsConnected() {
  // The flag is tested before the ping: a connection marked broken must be replaced even if the
  // server would still answer, for instance after "commands out of sync".
  if (mysql_ == nullptr || broken_) return false;
  return mysql_ping(mysql_) == 0;
}

std::string eDBWrapperBase::MakeLoggableSQL(const std::string& sql) const {
  return xDB::MakeLoggableSQL(sql, xDB::SQL_DIALECT_MYSQL);
}

std::string eDBWrapperBase::GetTlsCipher() const {
  if (mysql_ == nullptr) return std::string();
  const char* cipher = mysql_get_ssl_cipher(mysql_);
  return cipher != nullptr ? cipher : std::string();
}

void eDBWrapperBase::KeepLastError() {
  // A missing handle is recorded as error 2006, so a query that meets it is treated like one whose
  // server has gone away and can be retried.
  last_errno_ = mysql_ != nullptr ? mysql_errno(mysql_) : CR_SERVER_GONE_ERROR;
  last_error_ = mysql_ != nullptr ? mysql_error(mysql_) : "not connected";
}

void eDBWrapperBase::DrainResults() {
  if (mysql_ == nullptr) return;
  // Unread results block the connection: the next statement would fail with 2014. A non-zero
  // mysql_next_result means an error or the end, and both stop the loop.
  while (mysql_more_results(mysql_)) {
    if (mysql_next_result(mysql_) != 0) break;
    eMySQLResult dropped(mysql_store_result(mysql_));
  }
}

// Does not record the error itself. The caller decides with KeepLastError, which lets
// ExecuteInTransaction ignore a failed rollback when it already holds the error that caused it.
bool eDBWrapperBase::RequestProcess(const std::string& text) {
  if (mysql_ == nullptr) return false;
  if (mysql_real_query(mysql_, text.data(), static_cast<unsigned long>(text.size())) != 0) {
    return false;
  }
  // Results of the text are read and dropped, so that the connection is
  // ready for the next statement.
  for (;;) {
    eMySQLResult dropped(mysql_store_result(mysql_));
    // mysql_next_result returns 0 when another result follows, -1 when there is none, and a
    // positive number when a later statement of the text failed.
    const int next = mysql_next_result(mysql_);
    if (next > 0) return false;
    if (next < 0) return true;
  }
}

bool eDBWrapperBase::RunStatements(const std::string& sql, eDBQuery* query) {
  if (mysql_ == nullptr) {
    last_errno_ = CR_SERVER_GONE_ERROR;
    last_error_ = "not connected";
    return false;
  }
  // Only a failure to send the text or an error of its first statement shows up here; errors of
  // later statements appear in FetchResults.
  if (mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    KeepLastError();
    return false;
  }
  return FetchResults(query);
}

bool eDBWrapperBase::FetchResults(eDBQuery* query) {
  for (;;) {
    // A null result is ambiguous: the statement either yields no rows, as an INSERT does, or its
    // rows could not be read. The field count, zero only in the first case, tells them apart.
    const eMySQLResult result(mysql_store_result(mysql_));
    if (result != nullptr) {
      AddResultSet(query, result);
    } else if (mysql_field_count(mysql_) != 0) {
      // The statement had rows, but they could not be read.
      KeepLastError();
      // Sets already read from earlier statements are dropped too, so a failed query never carries
      // half of its results. The rest is then drained to leave the connection usable.
      query->GetResults().Clear();
      DrainResults();
      return false;
    }
    const int next = mysql_next_result(mysql_);
    if (next > 0) {
      // No draining is needed here, because the server stops a multi-statement text at its first
      // error and sends nothing after it.
      KeepLastError();
      query->GetResults().Clear();
      return false;
    }
    if (next < 0) return true;
  }
}

void eDBWrapperBase::AddResultSet(eDBQuery* query, MYSQL_RES* result) {
  eDBResult* out = query->GetResults().AddResult();
  const unsigned int count = mysql_num_fields(result);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  // The types are mapped once per result set and reused for each row, so an unsupported type is
  // logged once per column and not once per row.
  std::vector<int> types(count);
  for (unsigned int i = 0; i < count; ++i) {
    const MYSQL_FIELD& field = fields[i];
    types[i] = xDB::MapMySQLFieldType(field.type);
    // Such a column is still delivered: its cells go through the default case below as plain
    // bytes.
    if (types[i] == DB_FIELD_NONE) DBLog(format("[DB] unsupported data type %1%") % field.type);
    eDBField* described = out->fields.CreateByName(field.name != nullptr ? field.name : "");
    described->SetType(types[i]);
    described->SetSize(ClampSize(field.length));
    described->SetUnsigned((field.flags & UNSIGNED_FLAG) != 0);
  }
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths belong to the row just fetched and must be read again for each row. They are
    // needed because a value may contain zero bytes, where strlen would stop early.
    const unsigned long* lengths = mysql_fetch_lengths(result);
    eDBRow* out_row = out->rows.AddRow();
    for (unsigned int i = 0; i < count; ++i) {
      const MYSQL_FIELD& field = fields[i];
      eDBCell* cell = out_row->CreateByName(field.name != nullptr ? field.name : "");
      const int type = types[i];
      const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
      cell->SetType(type);
      cell->SetUnsigned(is_unsigned);
      if (row[i] == nullptr) continue;  // NULL: value 0, no data, size 0
      const size_t length = lengths != nullptr ? lengths[i] : std::strlen(row[i]);
      switch (type) {
        case DB_FIELD_TINYINT:
          // Numeric cells carry the column's declared length as their size, whereas text and blob
          // cells carry the byte count of the value itself.
          cell->SetSize(ClampSize(field.length));
          // A BIT value is binary: a set BIT(1) is the byte 0x01, which a digit parser would read
          // as 0. An unsigned TINYINT needs no separate parser, since 255 fits easily in the
          // signed value.
          cell->SetValue(field.type == MYSQL_TYPE_BIT ? BitsValue(row[i], length)
                                                      : ParseSigned(row[i], length));
          break;
        case DB_FIELD_SMALLINT:
        case DB_FIELD_INT:
          cell->SetSize(ClampSize(field.length));
          cell->SetValue(is_unsigned ? ParseUnsigned(row[i], length) : ParseSigned(row[i], length));
          break;
        case DB_FIELD_BIGINT:
          cell->SetSize(ClampSize(field.length));
          cell->SetValue(is_unsigned ? ParseUnsigned(row[i], length) : ParseSigned(row[i], length));
          break;
        case DB_FIELD_FLOAT:
        case DB_FIELD_DOUBLE:
          cell->SetSize(ClampSize(field.length));
          cell->SetReal(ParseReal(row[i], length));
          break;
        default:
          // Every byte of the value, zero bytes included.
          cell->SetData(row[i], length);
          cell->SetSize(ClampSize(length));
          break;
      }
    }
  }
}

// The return value says whether the query is finished, not whether it worked; the outcome is in
// the query's success flag. A failed statement therefore returns true unless ShouldRetry keeps it.
bool eDBWrapperBase::ExecuteInTransaction(const std::string& sql, eDBQuery* query) {
  // Nothing is recorded for the query on this path, so waiting for the connection does not use up
  // its attempts.
  if (broken_) return false;  // wait for the reconnection
  query->GetTimer().Start();
  current_sql_ = &sql;
  // Reset for each run, so that the zero test after a rollback refers to this query and not to an
  // earlier one.
  last_errno_ = 0;
  last_error_.clear();
  bool success = false;
  if (!query->IsUseTransaction()) {
    success = RunStatements(sql, query);
  } else if (!RequestProcess("BEGIN;")) {
    // Without a transaction the text is not run at all, as its statements would otherwise take
    // effect one by one.
    KeepLastError();
  } else {
    success = RunStatements(sql, query);
    if (success) {
      if (!RequestProcess("COMMIT;")) {
        // Saved before the rollback, whose own outcome would replace the commit's error in the
        // handle.
        KeepLastError();
        success = false;
        RequestProcess("ROLLBACK;");
      }
    } else if (!RequestProcess("ROLLBACK;") && last_errno_ == 0) {
      // The rollback's error is kept only when the statement left none, so the log and the retry
      // decision follow the first cause.
      KeepLastError();
    }
  }
  query->SetSuccess(success);
  query->GetTimer().Stop();

  bool done = true;
  if (!success) {
    // Comes before the retry decision, so every failed attempt leaves a line in the log, also one
    // that is repeated later.
    ReportQueryError(query, last_errno_, last_error_);
    // The connection broke while the statement ran: the query is delivered
    // as failed (the server may have run it), and the queries behind it wait
    // for the reconnection instead of meeting the dead connection.
    if (IsConnectionLost(last_errno_)) broken_ = true;
    if (ShouldRetry(query, last_errno_)) {
      // The query will run from the start again, and its new result sets must not be appended to
      // those of this attempt.
      query->GetResults().Clear();
      done = false;
    }
  }
  // Removes the count along with the finished query; a new query allocated at the same address
  // would otherwise inherit it.
  if (done) attempts_.erase(query);
  // The pointer refers to the caller's string and must not outlive this call.
  current_sql_ = nullptr;
  return done;
}

bool eDBWrapperBase::ShouldRetry(eDBQuery* query, unsigned int error_number) {
  if (error_number != CR_COMMANDS_OUT_OF_SYNC && error_number != CR_SERVER_GONE_ERROR) {
    return false;
  }
  // A query seen for the first time gets an entry starting at 0. With a limit of 3 the first and
  // second failures return true and the third gives up, so the text runs three times at most. A
  // limit of 0 or less counts as 1, which means no retry.
  int& attempts = attempts_[query];
  ++attempts;
  if (attempts >= std::max(1, s_dbWrapMysqlQueryRetryLimit.Value())) {
    DBLog(format("[DB] query given up after %1% attempts (errorCode/%2%)") % attempts %
          error_number);
    attempts_.erase(query);
    return false;
  }
  // The connection is out of step or gone: the next step reconnects, and the
  // query runs again then.
  broken_ = true;
  return true;
}

int eDBWrapperBase::GetAttempts(eDBQuery* query) const {
  const auto it = attempts_.find(query);
  return it == attempts_.end() ? 0 : it->second;
}

void eDBWrapperBase::ReportQueryError(eDBQuery* query, unsigned int number,
                                      const std::string& text) {
  if (!xDB::IsDBLogOn()) return;
  // The text being executed is preferred; outside an execution it is built anew, so BuildSQL of
  // the query may run once more just for the log line.
  const std::string sql =
      current_sql_ != nullptr ? *current_sql_ : (query != nullptr ? query->BuildSQL() : "");
  DBLog(format("[DB] query execute failed (query/\"%1%\", errorCode/%2%, error/\"%3%\")") %
        MakeLoggableSQL(sql) % number % xDB::MakeLoggableMessage(text));
}

bool eDBWrapperBase::ReportLastError(eDBQuery* query) {
  // Reads the handle's current error, so call this before any other library call on the
  // connection.
  KeepLastError();
  ReportQueryError(query, last_errno_, last_error_);
  return last_errno_ != CR_COMMANDS_OUT_OF_SYNC;
}

std::string eDBWrapperBase::EscapeString(const std::string& text) const {
  if (mysql_ == nullptr) return EscapeStringNoConnection(text);
  // The library requires room for every byte to be escaped plus a terminator: 3 bytes of text need
  // 7. The string is cut to the written length afterwards.
  std::string out(text.size() * 2 + 1, '\0');
  const unsigned long written = mysql_real_escape_string(
      mysql_, out.data(), text.data(), static_cast<unsigned long>(text.size()));
  // The library signals failure with the largest unsigned value; using it as a length in resize
  // would ask for an enormous string.
  if (written == static_cast<unsigned long>(-1)) return EscapeStringNoConnection(text);
  out.resize(written);
  return out;
}

std::string eDBWrapperBase::EscapeStringNoConnection(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\x1a':
        // The backslash is followed by the byte itself, not by a letter; MySQL reads a backslash
        // before a character without a special escape as that character.
        out += "\\\x1a";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        // Doubling keeps the quote inside a single-quoted literal: O'Neil becomes O''Neil. The
        // result is not meant for double-quoted literals, where both quotes would count.
        out += "''";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}
