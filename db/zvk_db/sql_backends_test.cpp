// One query suite run on every back-end against real databases: SQLite
// files, the SQLite ODBC driver, the MariaDB ODBC driver and the MySQL client
// library against a MariaDB server started for this executable
// (testing/mariadb_server.sh). What each back-end stores is cross-checked
// with a tool nobody here wrote: the sqlite3 shell or the mariadb client.
//
// The suite: a table is created (two statements in one query), texts that
// are hard to quote go in through the back-end's escaping and come back
// byte-identical, typed cells are selected, a multi-statement query whose
// second statement fails is rolled back as a whole, and a query after the
// server restarts (for SQLite: after the file is replaced) runs on a new
// connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "zvk_db/internal/db_backend_test_support.h"
#include "zvk_db/internal/mysql_wrap.h"
#include "zvk_db/internal/odbc_wrap.h"
#include "zvk_db/sqlite_wrap.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"

ZVK_DB_TEST_DRIVER_LEAK_SUPPRESSIONS()

namespace {

using zvk_db_testing::FnQuery;
using zvk_db_testing::UpdateUntil;
using zvk_db_testing::RowsText;
using zvk_db_testing::RunQuery;
using zvk_db_testing::StateRecorder;
using zvk_testing::MariaDbServer;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

enum class Kind { kSqlite, kOdbcSqlite, kOdbcMariaDb, kMySQL };

struct Backend {
  const char* name;
  Kind kind;
  // Cell types of the typed select: id, name, amount (BIGINT), ratio
  // (DOUBLE), and note (NULL).
  int id_type;
  int name_type;
  int amount_type;
  int ratio_type;
  int null_type;
  // Results of "INSERT ...; SELECT ...": SQLite and ODBC give one per
  // statement, MySQL one per statement with rows.
  size_t insert_select_results;
};

// The types follow what each driver reports: the SQLite ODBC driver calls
// every text column SQL_CHAR (no type of its own: type 0, the value as text)
// and reports BIGINT columns with a code that is not an SQL type (again
// type 0 with the number as text).
const Backend kBackends[] = {
    {"Sqlite", Kind::kSqlite, DB_FIELD_BIGINT, DB_FIELD_VARCHAR, DB_FIELD_BIGINT, DB_FIELD_FLOAT,
     DB_FIELD_NONE, 2},
    {"OdbcSqlite", Kind::kOdbcSqlite, DB_FIELD_INT, DB_FIELD_NONE, DB_FIELD_NONE, DB_FIELD_DOUBLE,
     DB_FIELD_NONE, 2},
    {"OdbcMariaDb", Kind::kOdbcMariaDb, DB_FIELD_INT, DB_FIELD_VARCHAR, DB_FIELD_BIGINT,
     DB_FIELD_DOUBLE, DB_FIELD_VARCHAR, 2},
    {"MySQL", Kind::kMySQL, DB_FIELD_INT, DB_FIELD_VARCHAR, DB_FIELD_BIGINT, DB_FIELD_DOUBLE,
     DB_FIELD_VARCHAR, 1},
};

// Test names and failure messages show the back-end by name.
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

// Texts that break naive quoting, in the order they are inserted.
struct HardString {
  const char* label;
  std::string text;
};

const HardString kHardStrings[] = {
    {"single quote", "O'Brien"},
    {"doubled quote", "it''s"},
    {"backslashes", "C:\\path\\to\\file"},
    {"trailing backslash", "ends with \\"},
    {"backslash before quote", "\\'; DROP TABLE x; --"},
    {"line ends", "line1\nline2\r\nline3\r"},
    {"tab and 0x1A", std::string("a\tb\x1a") + "c"},
    {"double quotes", "say \"hi\" \"\""},
    {"non-ASCII", "na\xc3\xafve caf\xc3\xa9 \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82"},
    {"placeholders", "100% %1% %s ? :name"},
    {"empty", ""},
    {"semicolons", "a; b; 'c';"},
    {"comment marks", "-- not a comment /* nor */ # this"},
    {"ODBC escape braces", "{fn UCASE('x')} {d '2024-01-01'}"},
};

class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const Backend& backend = GetParam();
    kind_ = backend.kind;
    if (kind_ == Kind::kOdbcSqlite) {
      ZVK_REQUIRE_OR_SKIP(!zvk_db_testing::SqliteOdbcDriver().empty(),
                          "the SQLite ODBC driver libsqlite3odbc.so (package libsqliteodbc)");
    }
    if (kind_ == Kind::kOdbcMariaDb) {
      ZVK_REQUIRE_OR_SKIP(!zvk_db_testing::MariaDbOdbcDriver().empty(),
                          "the MariaDB ODBC driver libmaodbc.so (package odbc-mariadb)");
    }
    if (UsesServer()) {
      server_ = &MariaDbServer::Shared();
      ZVK_REQUIRE_MARIADB(*server_);
    }
    table_ = std::string("suite_") + backend.name;
  }

  void TearDown() override {
    if (wrapper_ != nullptr) {
      wrapper_->Close();
      wrapper_ = nullptr;
      wrapper_ = nullptr;
    }
  }

  bool UsesServer() const { return kind_ == Kind::kOdbcMariaDb || kind_ == Kind::kMySQL; }
  bool UsesFile() const { return kind_ == Kind::kSqlite || kind_ == Kind::kOdbcSqlite; }
  std::string File() const { return dir_.Path("suite.db"); }

  // Builds the wrapper through the back-end registry and opens it.
  void Open() {
    int type = SQLDB_TYPE_SQLITE;
    std::unique_ptr<eSQLDBEnvironment> environment;
    switch (kind_) {
      case Kind::kSqlite:
        environment = std::make_unique<eSQLiteEnvironment>(dir_.path(), "suite.db");
        break;
      case Kind::kOdbcSqlite:
        type = SQLDB_TYPE_ODBC;
        environment = std::make_unique<eODBCEnvironment>(
            zvk_db_testing::OdbcEnvironment(zvk_db_testing::SqliteOdbcConnectionString(File())));
        break;
      case Kind::kOdbcMariaDb:
        type = SQLDB_TYPE_ODBC;
        environment = std::make_unique<eODBCEnvironment>(zvk_db_testing::OdbcEnvironment(
            zvk_db_testing::MariaDbOdbcConnectionString(*server_)));
        break;
      case Kind::kMySQL:
        type = SQLDB_TYPE_MYSQL;
        environment = std::make_unique<eDBEnvironment>(zvk_db_testing::MySQLEnvironment(*server_));
        break;
    }
    wrapper_ = AdoptRef(eSQLDBWrapper::Create(type, nullptr, nullptr, -1));
    ASSERT_NE(wrapper_, nullptr);
    ASSERT_TRUE(wrapper_->Open(*environment));
  }

  // The text as a literal's content by the back-end's own rules. For MySQL
  // it is called in BuildSQL, on the "DB" thread, with the open connection.
  std::string Escape(const std::string& text) const {
    switch (kind_) {
      case Kind::kSqlite:
        return eSQLDBWrapper::EscapeString(text);
      case Kind::kOdbcSqlite:
        return eODBCWrapper::EscapeString(text);
      case Kind::kOdbcMariaDb:
        // The MariaDB driver passes the text to the server, whose literals
        // take backslash escapes.
        return eDBWrapperBase::EscapeStringNoConnection(text);
      case Kind::kMySQL:
        return static_cast<eDBWrapperBase*>(wrapper_.get())->EscapeString(text);
    }
    return text;
  }

  // Runs a query and returns it (held by the caller) once it completed.
  eReferencedHolder<FnQuery> Run(std::function<std::string()> build, bool transaction = false) {
    auto query = MakeReferenced<FnQuery>(std::move(build), transaction);
    EXPECT_TRUE(RunQuery(*wrapper_, query.get())) << "query did not complete";
    return query;
  }
  eReferencedHolder<FnQuery> Run(const std::string& sql, bool transaction = false) {
    return Run([sql] { return sql; }, transaction);
  }

  // One value per line from the outside tool, for a SELECT of one column.
  std::vector<std::string> Outside(const std::string& sql) {
    zvk_testing::CommandResult result;
    if (UsesFile()) {
      result = RunCommand("sqlite3 -batch -noheader " + ShellQuote(File()) + " " +
                          ShellQuote(sql) + " 2>&1");
    } else {
      result = server_->ClientSql(sql);
    }
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < result.output.size()) {
      size_t end = result.output.find('\n', start);
      if (end == std::string::npos) end = result.output.size();
      lines.push_back(result.output.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  std::string CreateText() const {
    return "DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
           " (id INTEGER PRIMARY KEY, name VARCHAR(255), amount BIGINT, ratio DOUBLE, "
           "note VARCHAR(255))";
  }

  Kind kind_ = Kind::kSqlite;
  zvk_testing::TempDir dir_;
  MariaDbServer* server_ = nullptr;
  eReferencedHolder<eSQLDBWrapper> wrapper_;
  std::string table_;
};

TEST_P(BackendTest, QuerySuite) {
  const Backend& backend = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open());

  {
    SCOPED_TRACE("create: two statements in one query");
    auto create = Run(CreateText());
    ASSERT_TRUE(create->IsSuccess());
    auto count = Run("SELECT COUNT(*) AS n FROM " + table_);
    ASSERT_TRUE(count->IsSuccess());
    EXPECT_EQ(RowsText(*count), (std::vector<std::vector<std::string>>{{"0"}}));
  }

  {
    SCOPED_TRACE("hard strings through the back-end's escaping");
    int id = 1;
    for (const HardString& hard : kHardStrings) {
      SCOPED_TRACE(hard.label);
      const std::string text = hard.text;
      auto insert = Run([this, id, text] {
        return "INSERT INTO " + table_ + " (id, name, amount, ratio) VALUES (" +
               std::to_string(id) + ", '" + Escape(text) + "', " + std::to_string(id) + ", " +
               std::to_string(id) + ".5)";
      });
      EXPECT_TRUE(insert->IsSuccess());
      ++id;
    }
    auto select = Run("SELECT id, name FROM " + table_ + " ORDER BY id");
    ASSERT_TRUE(select->IsSuccess());
    const auto rows = RowsText(*select);
    ASSERT_EQ(rows.size(), std::size(kHardStrings));
    std::vector<std::string> hex;
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(kHardStrings[i].label);
      EXPECT_EQ(rows[i][1], kHardStrings[i].text);
      hex.push_back(zvk_testing::HexText(kHardStrings[i].text, true));
    }
    // What the database holds, read by the outside tool.
    EXPECT_EQ(Outside("SELECT HEX(name) FROM " + table_ + " ORDER BY id"), hex);
  }

  {
    SCOPED_TRACE("typed cells");
    auto insert = Run("INSERT INTO " + table_ +
                      " (id, name, amount, ratio, note) VALUES (100, 'typed', 9000000000, 2.5, NULL)");
    ASSERT_TRUE(insert->IsSuccess());
    auto select =
        Run("SELECT id, name, amount, ratio, note FROM " + table_ + " WHERE id = 100");
    ASSERT_TRUE(select->IsSuccess());
    ASSERT_EQ(select->GetResults().size(), 1u);
    ASSERT_EQ(select->GetResults()[0]->rows.size(), 1u);
    eDBRow* row = select->GetResults()[0]->rows[0];
    ASSERT_EQ(row->size(), 5u);

    struct Expect {
      const char* column;
      int type;
      int64_t value;
      double real;
      std::string data;
    };
    const std::string amount_text = backend.amount_type == DB_FIELD_NONE ? "9000000000" : "";
    const Expect expected[] = {
        {"id", backend.id_type, 100, 0, ""},
        {"name", backend.name_type, 0, 0, "typed"},
        {"amount", backend.amount_type, backend.amount_type == DB_FIELD_NONE ? 0 : 9000000000LL, 0,
         amount_text},
        {"ratio", backend.ratio_type, 0, 2.5, ""},
        {"note", backend.null_type, 0, 0, ""},
    };
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.column);
      eDBCell* cell = row->Find(e.column);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->GetType(), e.type);
      EXPECT_EQ(cell->GetData(), e.data);
      if (e.type == DB_FIELD_FLOAT || e.type == DB_FIELD_DOUBLE) {
        EXPECT_DOUBLE_EQ(cell->GetDouble(), e.real);
        EXPECT_FLOAT_EQ(cell->GetFloat(), static_cast<float>(e.real));
      } else {
        EXPECT_EQ(cell->GetValue(), e.value);
      }
    }
    // Column names are found exactly as written.
    EXPECT_EQ(row->Find("ID"), nullptr);
    // The back-ends that know the columns describe them.
    if (kind_ != Kind::kSqlite) {
      const eDBFields& fields = select->GetResults()[0]->fields;
      ASSERT_EQ(fields.size(), 5u);
      EXPECT_EQ(fields[0]->GetName(), "id");
      EXPECT_EQ(fields[3]->GetType(), backend.ratio_type);
    }
  }

  {
    SCOPED_TRACE("insert and select in one query");
    auto both = Run("INSERT INTO " + table_ + " (id, name) VALUES (300, 'both'); SELECT name FROM " +
                    table_ + " WHERE id = 300");
    ASSERT_TRUE(both->IsSuccess());
    ASSERT_EQ(both->GetResults().size(), backend.insert_select_results);
    EXPECT_EQ(RowsText(*both, backend.insert_select_results - 1),
              (std::vector<std::vector<std::string>>{{"both"}}));
  }

  {
    SCOPED_TRACE("a failing statement rolls the whole query back");
    struct Failing {
      const char* label;
      std::string failing_statement;
    };
    const Failing failing[] = {
        {"missing table", "INSERT INTO no_such_table VALUES (1)"},
        {"duplicate key", "INSERT INTO " + table_ + " (id, name) VALUES (1, 'duplicate')"},
    };
    for (const Failing& f : failing) {
      SCOPED_TRACE(f.label);
      auto multi = Run("INSERT INTO " + table_ + " (id, name) VALUES (200, 'first'); " +
                           f.failing_statement + "; INSERT INTO " + table_ +
                           " (id, name) VALUES (201, 'third')",
                       /*transaction=*/true);
      EXPECT_FALSE(multi->IsSuccess());
      auto count = Run("SELECT COUNT(*) AS n FROM " + table_ + " WHERE id IN (200, 201)");
      ASSERT_TRUE(count->IsSuccess());
      EXPECT_EQ(RowsText(*count), (std::vector<std::vector<std::string>>{{"0"}}));
      EXPECT_EQ(Outside("SELECT COUNT(*) FROM " + table_ + " WHERE id IN (200, 201)"),
                std::vector<std::string>{"0"});
    }
    // The connection is still usable, with a transaction that commits.
    auto good = Run("INSERT INTO " + table_ + " (id, name) VALUES (200, 'first'); INSERT INTO " +
                        table_ + " (id, name) VALUES (201, 'second')",
                    /*transaction=*/true);
    EXPECT_TRUE(good->IsSuccess());
    EXPECT_EQ(Outside("SELECT name FROM " + table_ + " WHERE id IN (200, 201) ORDER BY id"),
              (std::vector<std::string>{"first", "second"}));
  }
}

// The back-ends that can notice a lost connection: the servers, and the
// SQLite file (whose replacement the native back-end sees). The SQLite ODBC
// driver has no liveness test of its own, so it is not in this list.
class RestartTest : public BackendTest {};

TEST_P(RestartTest, ReconnectsAfterServerRestart) {
  // A short reconnect period: an attempt that meets the server still down is
  // repeated soon.
  zvk_testing::SettingScope<float> sqlite_period("zvk_db_sqliteWrapReconnectPeriod", 0.2f);
  zvk_testing::SettingScope<float> odbc_period("zvk_db_odbcWrapReconnectPeriod", 0.2f);
  zvk_testing::SettingScope<float> mysql_period("zvk_db_dbWrapReconnectPeriod", 0.2f);
  StateRecorder states;
  ASSERT_NO_FATAL_FAILURE(Open());
  auto create = Run(CreateText());
  ASSERT_TRUE(create->IsSuccess());
  auto before = Run("INSERT INTO " + table_ + " (id, name) VALUES (1, 'before')");
  ASSERT_TRUE(before->IsSuccess());
  ASSERT_EQ(wrapper_->GetState(), eSQLDBWrapper::CONNECTED);
  const size_t seen = states.states.size();

  if (UsesServer()) {
    ASSERT_TRUE(server_->Restart()) << server_->Error();
  } else {
    // The database file is replaced by a copy (a new file at the same path),
    // as a restore would do.
    const std::string copy = File() + ".copy";
    ASSERT_EQ(RunCommand("cp " + ShellQuote(File()) + " " + ShellQuote(copy) + " && mv " +
                         ShellQuote(copy) + " " + ShellQuote(File()))
                  .status,
              0);
  }

  // The wrapper finds the connection gone and connects again.
  ASSERT_TRUE(UpdateUntil(*wrapper_, [&] {
    for (size_t i = seen; i < states.states.size(); ++i) {
      if (states.states[i] == eSQLDBWrapper::DISCONNECTED) {
        for (size_t j = i + 1; j < states.states.size(); ++j) {
          if (states.states[j] == eSQLDBWrapper::CONNECTED) return true;
        }
      }
    }
    return false;
  }));
  auto after = Run("INSERT INTO " + table_ + " (id, name) VALUES (2, 'after'); SELECT COUNT(*) AS n FROM " +
                   table_);
  ASSERT_TRUE(after->IsSuccess());
  EXPECT_EQ(Outside("SELECT name FROM " + table_ + " ORDER BY id"),
            (std::vector<std::string>{"before", "after"}));
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllBackends, BackendTest, ::testing::ValuesIn(kBackends), BackendName);
INSTANTIATE_TEST_SUITE_P(Restartable, RestartTest,
                         ::testing::Values(kBackends[0], kBackends[2], kBackends[3]), BackendName);

}  // namespace
