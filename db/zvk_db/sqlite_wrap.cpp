#include "zvk_db/sqlite_wrap.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "zvk_base/format.h"
#include "zvk_base/set.h"

namespace {

eSet<int> s_sqliteWrapThreadSleepPeriod("zvk_db_sqliteWrapThreadSleepPeriod", 10);
eSet<float> s_sqliteWrapThreadBouncePeriodBeforeSleep("zvk_db_sqliteWrapThreadBouncePeriodBeforeSleep", 50.0f);
eSet<float> s_sqliteWrapReconnectPeriod("zvk_db_sqliteWrapReconnectPeriod", 5.0f);
eSet<int> s_sqliteWrapProcessQueriesInCount("zvk_db_sqliteWrapProcessQueriesInCount", 10);
eSet<int> s_sqliteWrapProcessQueriesOutCount("zvk_db_sqliteWrapProcessQueriesOutCount", 10);
// How long a statement waits for a lock another connection holds on the file
// before it fails with SQLITE_BUSY (a write that fails so is lost).
eSet<int> s_sqliteWrapBusyTimeoutMs("zvk_db_sqliteWrapBusyTimeoutMs", 10000);

eSQLDBWrapperSettings ReadSettings() {
  return ReadSQLDBWrapperSettings(s_sqliteWrapThreadSleepPeriod, s_sqliteWrapThreadBouncePeriodBeforeSleep, s_sqliteWrapReconnectPeriod,
                                  s_sqliteWrapProcessQueriesInCount, s_sqliteWrapProcessQueriesOutCount);
}

eSQLDBWrapper* CreateSQLiteWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id) {
  return new eSQLiteWrap(consumer_breaker, pool, id);
}

eSQLDBWrapperEntry s_registry_entry("SQLITE", &CreateSQLiteWrap);

const char* SkipSpace(const char* pos, const char* end) {
  while (pos < end && std::isspace(static_cast<unsigned char>(*pos))) ++pos;
  return pos;
}

// Creates an empty database file that only its owner may read and write.
// An existing file is left as it is.
void CreateDatabaseFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

void AddRow(sqlite3_stmt* statement, eDBResult* result) {
  const int columns = sqlite3_column_count(statement);
  if (columns <= 0) return;
  eDBRow* row = result->rows.AddRow();
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    eDBCell* cell = row->CreateByName(name != nullptr ? name : "");
    switch (sqlite3_column_type(statement, i)) {
      case SQLITE_INTEGER:
        cell->SetType(DB_FIELD_BIGINT);
        cell->SetValue(sqlite3_column_int64(statement, i));
        cell->SetSize(8);
        break;
      case SQLITE_FLOAT:
        cell->SetType(DB_FIELD_FLOAT);
        cell->SetReal(sqlite3_column_double(statement, i));
        cell->SetSize(4);
        break;
      case SQLITE_TEXT: {
        cell->SetType(DB_FIELD_VARCHAR);
        const unsigned char* text = sqlite3_column_text(statement, i);
        const int bytes = sqlite3_column_bytes(statement, i);
        cell->SetData(text, bytes > 0 ? static_cast<size_t>(bytes) : 0);
        cell->SetSize(bytes > 0 ? bytes : 0);
        break;
      }
      case SQLITE_BLOB: {
        cell->SetType(DB_FIELD_BLOB);
        const void* blob = sqlite3_column_blob(statement, i);
        const int bytes = sqlite3_column_bytes(statement, i);
        cell->SetData(blob, bytes > 0 ? static_cast<size_t>(bytes) : 0);
        cell->SetSize(bytes > 0 ? bytes : 0);
        break;
      }
      default:
        cell->SetType(DB_FIELD_NONE);
        cell->SetSize(0);
        break;
    }
  }
}

// The thread's breaker has no sleep limit of its own: while the database is
// open Run sleeps the reconnect period between its checks that the file is
// still there (a pushed query wakes it at once), otherwise the sleep period.
eSQLDBWrapperSettings ReadBreakerSettings() {
  eSQLDBWrapperSettings settings = ReadSettings();
  settings.sleep_period_ms = 0;
  return settings;
}

}  // namespace

eSQLiteWrap::eSQLiteWrap(eThreadBreaker* consumer_breaker, eThreadPool* pool, int id)
    : eSQLDBWrapper(consumer_breaker, pool, id, ReadBreakerSettings()),
      sleep_period_ms_(std::max(1, s_sqliteWrapThreadSleepPeriod.Value())),
      idle_period_ms_(std::max<int64_t>(sleep_period_ms_,
                                        static_cast<int64_t>(s_sqliteWrapReconnectPeriod.Value() * 1000))) {}

void eSQLiteWrap::Run() {
  if (OnStart()) {
    while (!IsStopped()) {
      if (!Step()) break;
      GetBreaker().Sleep(GetState() == CONNECTED ? idle_period_ms_ : sleep_period_ms_);
    }
  }
  OnStop();
}

eSQLiteWrap::~eSQLiteWrap() {
  Stop();
  Disconnect();
}

eSQLDBEnvironment* eSQLiteWrap::CreateEnvironment(const eSQLDBEnvironment& environment) {
  const auto* sqlite = dynamic_cast<const eSQLiteEnvironment*>(&environment);
  if (sqlite == nullptr) return nullptr;
  return new eSQLiteEnvironment(sqlite->GetPath(), sqlite->GetName());
}

std::string eSQLiteWrap::ErrorText() const {
  const char* text = db_ != nullptr ? sqlite3_errmsg(db_) : nullptr;
  if (text == nullptr || *text == '\0') return "unknown";
  return xDB::MakeLoggableMessage(text);
}

std::string eSQLiteWrap::LoggableRequest(eDBQuery* query) const {
  if (current_sql_ != nullptr) return MakeLoggableSQL(*current_sql_);
  return query != nullptr ? MakeLoggableSQL(query->BuildSQL()) : std::string();
}

bool eSQLiteWrap::Connect() {
  const auto* environment = dynamic_cast<const eSQLiteEnvironment*>(GetEnvironment());
  if (environment == nullptr) {
    DBLog("[DB] db open failed (no SQLite environment)");
    return false;
  }
  file_path_ = environment->GetFilePath().GetText();
  file_known_ = false;

  int result = sqlite3_open_v2(file_path_.c_str(), db_.Receive(), SQLITE_OPEN_READWRITE, nullptr);
  if (result != SQLITE_OK) {
    DBLog(format("[DB] db open failed (result/%1%, description/%2%)") % result % ErrorText());
    Disconnect();
    CreateDatabaseFile(file_path_);
    result = sqlite3_open_v2(file_path_.c_str(), db_.Receive(),
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
      DBLog(format("[DB] db create failed (result/%1%, description/%2%)") % result % ErrorText());
      Disconnect();
      return false;
    }
  }
  sqlite3_busy_timeout(db_.get(), std::max(0, s_sqliteWrapBusyTimeoutMs.Value()));
  if (RequestProcess("PRAGMA synchronous=FULL;") != SQLITE_OK) return false;
  RememberFile();
  return true;
}

void eSQLiteWrap::RememberFile() {
  struct stat st;
  if (::stat(file_path_.c_str(), &st) == 0) {
    file_device_ = st.st_dev;
    file_inode_ = st.st_ino;
    file_known_ = true;
  }
}

void eSQLiteWrap::Disconnect() {
  if (db_ != nullptr) {
    const int result = sqlite3_close_v2(db_.release());
    // A failed close is reported and the handle given up: the "DB" thread
    // must go on (and reconnect), and close_v2 only fails for a handle that
    // is unusable anyway.
    if (result != SQLITE_OK) DBLog(format("[DB] db close failed (result/%1%)") % result);
  }
  file_known_ = false;
}

bool eSQLiteWrap::IsConnected() {
  if (db_ == nullptr) return false;
  int current = 0;
  int highest = 0;
  if (sqlite3_db_status(db_, SQLITE_DBSTATUS_LOOKASIDE_USED, &current, &highest, 0) != SQLITE_OK) {
    return false;
  }
  if (!FileStillAtPath()) {
    DBLog(format("[DB] database file is no longer at its path (path/%1%)") % file_path_);
    return false;
  }
  return true;
}

bool eSQLiteWrap::FileStillAtPath() const {
  if (!file_known_) return true;
  struct stat st;
  return ::stat(file_path_.c_str(), &st) == 0 && st.st_dev == file_device_ &&
         st.st_ino == file_inode_;
}

int eSQLiteWrap::RequestProcess(const std::string& text) {
  if (db_ == nullptr) {
    DBLog(format("[eSQLiteWrap][RequestProcess] request execute failed (result/%1%, desc/%2%, "
                 "request/%3%)") %
          SQLITE_MISUSE % "not connected" % MakeLoggableSQL(text));
    return SQLITE_MISUSE;
  }
  const int result = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) {
    DBLog(format("[eSQLiteWrap][RequestProcess] request execute failed (result/%1%, desc/%2%, "
                 "request/%3%)") %
          result % ErrorText() % MakeLoggableSQL(text));
  }
  return result;
}

bool eSQLiteWrap::CheckResult(int code, eDBQuery* query) {
  if (code == SQLITE_OK || code == SQLITE_DONE) return true;
  if (query != nullptr) {
    DBLog(format("[eSQLiteWrap] query execute failed (result/%1%, error/%2%, request/(%3%))") %
          code % ErrorText() % LoggableRequest(query));
  } else {
    DBLog(format("[eSQLiteWrap] error (result/%1%, description/%2%)") % code % ErrorText());
  }
  return false;
}

bool eSQLiteWrap::ExecuteInTransaction(const std::string& sql, eDBQuery* query) {
  query->GetTimer().Start();
  current_sql_ = &sql;
  const bool transaction = query->IsUseTransaction();
  if (transaction) RequestProcess("BEGIN;");
  const long long changes_before = db_ != nullptr ? sqlite3_total_changes64(db_) : 0;
  bool success = ExecuteStatements(sql, query);
  if (transaction) {
    if (success) {
      // A commit that fails (a busy or full disk) leaves nothing stored: the
      // query has failed, and the open transaction is rolled back.
      if (RequestProcess("COMMIT;") != SQLITE_OK) {
        success = false;
        RequestProcess("ROLLBACK;");
      }
    } else {
      RequestProcess("ROLLBACK;");
    }
  } else if (!success && db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    // The failed text opened a transaction of its own and its COMMIT was
    // skipped; left open, it would swallow every later query and be lost at
    // the next close.
    DBLog("[eSQLiteWrap] a failed query left a transaction open; rolling it back");
    RequestProcess("ROLLBACK;");
  }
  // The file may have been deleted or renamed while the query ran: what it
  // stored then went into a file that is no longer at the path, and the
  // query has failed (the next IsConnected reconnects). A query that changed
  // nothing outside a transaction lost nothing.
  if (success && db_ != nullptr && (transaction || sqlite3_total_changes64(db_) != changes_before) &&
      !FileStillAtPath()) {
    DBLog(format("[DB] database file left its path while a query ran; the query failed "
                 "(path/%1%, request/(%2%))") %
          file_path_ % LoggableRequest(query));
    success = false;
  }
  query->SetSuccess(success);
  current_sql_ = nullptr;
  query->GetTimer().Stop();
  return true;
}

bool eSQLiteWrap::ExecuteStatements(const std::string& sql, eDBQuery* query) {
  if (db_ == nullptr) {
    DBLog("[eSQLiteWrap] error (result/21, description/not connected)");
    return false;
  }
  if (sql.size() >= static_cast<size_t>(INT_MAX)) {
    DBLog(format("[eSQLiteWrap] statement text too long (size/%1%)") %
          static_cast<unsigned long long>(sql.size()));
    return false;
  }
  const char* pos = sql.data();
  const char* const end = sql.data() + sql.size();
  bool success = true;
  while (success && pos < end) {
    xDB::eDBHandle<sqlite3_stmt, sqlite3_finalize> statement;  // finalized per turn
    const char* tail = nullptr;
    // The length passed counts the text's terminating NUL (std::string
    // keeps one): SQLite then parses the text in place instead of copying
    // the whole rest of it for every statement, which would make a text of
    // many statements cost quadratic time.
    int result =
        sqlite3_prepare_v2(db_, pos, static_cast<int>(end - pos) + 1, statement.Receive(), &tail);
    if (result == SQLITE_OK && statement == nullptr) {
      // Only a comment or an empty statement: nothing to run.
      if (tail == nullptr || tail <= pos) {
        // SQLite reads a text only up to a NUL byte; what follows it would
        // be silently skipped.
        DBLog(format("[eSQLiteWrap] statement text holds a NUL byte (request/(%1%))") %
              MakeLoggableSQL(sql));
        success = false;
        break;
      }
      pos = SkipSpace(tail, end);
      continue;
    }
    if (result == SQLITE_OK && query != nullptr) result = query->Bind(statement);
    if (CheckResult(result, nullptr)) result = StepStatement(statement, query);
    success = CheckResult(result, query);
    if (statement != nullptr) sqlite3_reset(statement);
    if (success) pos = SkipSpace(tail != nullptr ? tail : end, end);
  }
  return success;
}

int eSQLiteWrap::StepStatement(sqlite3_stmt* statement, eDBQuery* query) {
  eDBResult* result = query != nullptr ? query->GetResults().AddResult() : nullptr;
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    if (result != nullptr) AddRow(statement, result);
  }
  if (!CheckResult(code, nullptr) && query != nullptr) query->GetResults().Clear();
  return code;
}

void eSQLiteWrap::ReportQueryError(eDBQuery* query, int code, const std::string& text) {
  DBLog(format("[DB] query execute failed (result/%1%, error/%2%, request/%3%)") % code %
        xDB::MakeLoggableMessage(text) % LoggableRequest(query));
}

int eSqliteDBQuery::BindBlob(sqlite3_stmt* statement, int index, const void* bytes, int count) {
  if (bytes != nullptr && count > 0) {
    return sqlite3_bind_blob(statement, index, bytes, count, SQLITE_TRANSIENT);
  }
  return sqlite3_bind_null(statement, index);
}
