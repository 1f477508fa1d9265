// Test support for the back-ends that talk to real servers and drivers
// (header only): ODBC driver files, environments for the test MariaDB server
// (testing/mariadb_server.h), a query built from a function, and settings
// changed for the scope of a test.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "zvk_db/db_test_support.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_db/sql_db_environment.h"
#include "zvk_db/sql_db_wrapper.h"
#include "testing/hex_text.h"
#include "testing/mariadb_server.h"
#include "testing/setting_scope.h"
#include "zvk_base/set.h"

namespace zvk_db_testing {

// The full path of an ODBC driver file (for instance "libsqlite3odbc.so"),
// or empty when it is not installed.
inline std::string FindOdbcDriver(const std::string& file) {
  static const char* const kFolders[] = {
      "/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib64/odbc",
      "/usr/lib/odbc", "/usr/local/lib/odbc", "/usr/lib/x86_64-linux-gnu", "/usr/lib64"};
  for (const char* folder : kFolders) {
    const std::string path = std::string(folder) + "/" + file;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return std::string();
}

inline std::string SqliteOdbcDriver() { return FindOdbcDriver("libsqlite3odbc.so"); }
inline std::string MariaDbOdbcDriver() { return FindOdbcDriver("libmaodbc.so"); }

// An ODBC connection string of the SQLite driver on a database file.
inline std::string SqliteOdbcConnectionString(const std::string& file) {
  return "Driver=" + SqliteOdbcDriver() + ";Database=" + file + ";";
}

// An ODBC connection string of the MariaDB driver on the test server: UTF-8
// text, several statements per call (option flag 67108864).
inline std::string MariaDbOdbcConnectionString(const zvk_testing::MariaDbServer& server) {
  return "Driver=" + MariaDbOdbcDriver() + ";Server=127.0.0.1;Port=" +
         std::to_string(server.port()) + ";Database=" + server.database() +
         ";Uid=" + server.user() + ";Pwd={" + server.password() +
         "};CHARSET=utf8mb4;OPTION=67108864;";
}

inline eDBEnvironment MySQLEnvironment(const zvk_testing::MariaDbServer& server) {
  eDBEnvironment environment;
  environment.SetLogin(server.user());
  environment.SetPassword(server.password());
  environment.SetDatabase(server.database());
  environment.SetAddress("127.0.0.1");
  environment.SetPort(static_cast<uint16_t>(server.port()));
  return environment;
}

inline eODBCEnvironment OdbcEnvironment(const std::string& connection_string) {
  eODBCEnvironment environment;
  environment.SetConnectionString(connection_string);
  return environment;
}

// A query whose text comes from a function called on the "DB" thread (so it
// can escape with the connection). It records its completion.
class FnQuery : public eDBQuery {
 public:
  explicit FnQuery(std::function<std::string()> build, bool use_transaction = false,
                   int database_id = -1, void* owner = nullptr)
      : eDBQuery(0, owner, database_id, -1, use_transaction), build_(std::move(build)) {}
  FnQuery(const std::string& sql, bool use_transaction = false, int database_id = -1)
      : FnQuery([sql] { return sql; }, use_transaction, database_id) {}

  std::string BuildSQL() override { return build_(); }
  // The callback runs first: a waiter that sees `completed` sees its effects.
  void OnComplete() override {
    thread = std::this_thread::get_id();
    if (on_complete) on_complete(this);
    completed.store(true);
  }

  std::atomic<bool> completed{false};
  std::thread::id thread;
  std::function<void(FnQuery*)> on_complete;

 private:
  std::function<std::string()> build_;
};

// Pushes the query, calls Update until it completes; true when it did.
inline bool RunQuery(eSQLDBWrapper& wrapper, FnQuery* query, double seconds = 30.0) {
  wrapper.Push(query);
  return UpdateUntil(wrapper, [query] { return query->completed.load(); }, seconds);
}

// The first result's rows as texts: each cell by its type (number, or data).
inline std::vector<std::vector<std::string>> RowsText(const eDBQuery& query, size_t result = 0) {
  std::vector<std::vector<std::string>> rows;
  const eDBResults& results = query.GetResults();
  if (result >= results.size()) return rows;
  for (const eDBRow* row : results[result]->rows) {
    std::vector<std::string> cells;
    for (const eDBCell* cell : *row) {
      const int type = cell->GetType();
      if (type >= DB_FIELD_BIT && type <= DB_FIELD_BIGINT) {
        cells.push_back(cell->IsUnsigned() ? std::to_string(static_cast<uint64_t>(cell->GetValue()))
                                           : std::to_string(cell->GetValue()));
      } else if (type == DB_FIELD_FLOAT || type == DB_FIELD_DOUBLE) {
        cells.push_back(std::to_string(cell->GetDouble()));
      } else {
        cells.push_back(cell->GetData());
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// Sets up the process's log context once (on the calling thread, which must
// be the one that ran the static initialisation): logs on, the settings
// loaded (event 117), the main prefix "zvk_test_" with the view and the
// table kinds allowed, and a view in memory that the "db" channel writes to.
// Returns that view.
inline SharedText& CaptureDbLog() {
  static SharedText* text = [] {
    auto* shared = new SharedText();
    auto* stream = new std::ostream(shared);
    SetupSetValue("logs_on", true, false);
    SetupSetValue("log_db_dst", eBinary(LOG_DST_VIEW), false);
    cmLog_SetsLoaded().Post();
    eLogContext::Get()->SetMain("zvk_test_", eLogDstTypes(LOG_DST_VIEW | LOG_DST_DB));
    eLogContext::Get()->SetSubContext(MakeReferenced<eLogSubContextView>(stream).get());
    return shared;
  }();
  return *text;
}

}  // namespace zvk_db_testing

// The MariaDB ODBC driver (3.1) keeps 1 KiB per connection that it never
// frees, inside the driver itself; a test program that connects through it
// names this once, at global scope (for this module's tests:
// sql_backends_test.cpp), so that LeakSanitizer passes over that block and
// still reports everything else.
#define ZVK_DB_TEST_DRIVER_LEAK_SUPPRESSIONS()                             \
  extern "C" const char* __lsan_default_suppressions() {                  \
    return "leak:libmaodbc.so\n";                                          \
  }
