// The ODBC back-end through unixODBC with two real drivers: the SQLite ODBC
// driver on files in a temporary folder (cross-checked with the sqlite3
// shell), and the MariaDB ODBC driver against a server started for this
// executable (testing/mariadb_server.sh).
#include "zvk_db/internal/odbc_wrap.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_db/internal/db_backend_test_support.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"

namespace {

using zvk_db_testing::CaptureDbLog;
using zvk_db_testing::FnQuery;
using zvk_db_testing::UpdateUntil;
using zvk_db_testing::RowsText;
using zvk_db_testing::RunQuery;
using zvk_db_testing::StateRecorder;
using zvk_testing::MariaDbServer;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

using Held = eReferencedHolder<FnQuery>;
using Rows = std::vector<std::vector<std::string>>;

// Checks only that the query completed. A completed query may still have failed, so each test
// looks at IsSuccess itself. The returned holder keeps the query and its results for those checks.
Held RunSql(eSQLDBWrapper* wrapper, const std::string& sql, bool transaction = false) {
  Held query = MakeReferenced<FnQuery>(sql, transaction);
  EXPECT_TRUE(RunQuery(*wrapper, query.get())) << "query did not complete";
  return query;
}

// Owns an open wrapper for the scope of a test.
class Opened {
 public:
  // The outcome of Open is stored, not asserted, because the ASSERT macros of GoogleTest cannot be
  // used in a constructor. True does not mean that a login succeeded: the tests with a missing
  // driver and a wrong password get true as well.
  explicit Opened(const std::string& connection_string)
      : wrapper_(MakeReferenced<eODBCWrapper>(nullptr, nullptr, -1)) {
    opened_ = wrapper_->Open(zvk_db_testing::OdbcEnvironment(connection_string));
  }
  // Closes the wrapper before giving up the reference, also when an ASSERT leaves the test early.
  ~Opened() {
    wrapper_->Close();
    wrapper_ = nullptr;
  }
  bool opened() const { return opened_; }
  eODBCWrapper* operator->() const { return wrapper_.get(); }
  eODBCWrapper* get() const { return wrapper_.get(); }

 private:
  eReferencedHolder<eODBCWrapper> wrapper_;
  bool opened_;
};

TEST(ODBCTypes, MapAndNameAsTheTablesSay) {
  struct Case {
    int sql_type;
    int type;
  };
  // The expected types are plain numbers rather than DB_FIELD names, so the test also fails if
  // those constants are renumbered.
  const Case cases[] = {
      {SQL_BIT, 1},         {SQL_TINYINT, 2},        {SQL_SMALLINT, 3},   {SQL_INTEGER, 4},
      {SQL_BIGINT, 5},      {SQL_NUMERIC, 5},        {SQL_FLOAT, 6},      {SQL_REAL, 7},
      {SQL_DATETIME, 8},    {SQL_VARCHAR, 12},       {SQL_VARBINARY, 11}, {SQL_WVARCHAR, 13},
      // The concise ODBC 3 codes of the same kinds.
      {SQL_DOUBLE, 7},      {SQL_TYPE_TIMESTAMP, 8}, {SQL_TYPE_DATE, 9},  {SQL_TYPE_TIME, 10},
      {SQL_LONGVARBINARY, 11}, {SQL_BINARY, 11},
      // No type of their own: their values arrive as text.
      {SQL_CHAR, 0},        {SQL_LONGVARCHAR, 0},    {SQL_DECIMAL, 0},    {SQL_WCHAR, 0},
      {SQL_GUID, 0},        {-25, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(eODBCWrapper::MapSQLType(c.sql_type), c.type) << c.sql_type;

  // The index is the type number. The entries at 0 and 14 lie outside the named types and must
  // give "unknown".
  const char* const names[] = {"unknown", "bit",  "tinyint", "smallint",  "int",
                               "bigint",  "float", "real",    "datetime",  "date",
                               "time",    "varbinary", "varchar", "varwchar", "unknown"};
  // Never opened, so its destructor also runs Stop and Disconnect on a wrapper without handles.
  eODBCWrapper wrapper(nullptr, nullptr, -1);
  for (int type = 0; type < 15; ++type) {
    EXPECT_STREQ(eODBCWrapper::GetODBCTypeName(type), names[type]) << type;
  }
  EXPECT_TRUE(wrapper.IsTypeName("varchar(255)", DB_FIELD_VARCHAR));
  EXPECT_TRUE(wrapper.IsTypeName("bigint unsigned", DB_FIELD_BIGINT));
  // "bigint" contains "int", but the comparison is anchored at the first character.
  EXPECT_FALSE(wrapper.IsTypeName("bigint", DB_FIELD_INT));
  EXPECT_FALSE(wrapper.IsTypeName("var", DB_FIELD_VARCHAR));
}

TEST(ODBCText, EscapingSecretsAndWideText) {
  EXPECT_EQ(eODBCWrapper::EscapeString(""), "");
  EXPECT_EQ(eODBCWrapper::EscapeString("it's"), "it''s");
  // The explicit length of 3 is needed: built from the bare literal, the string would end at the
  // NUL and hold only "a".
  EXPECT_EQ(eODBCWrapper::EscapeString(std::string("a\0b", 3)), "a'+CHAR(0)+'b");
  EXPECT_EQ(eODBCWrapper::EscapeString("C:\\x"), "C:\\x");

  struct Secrets {
    std::string connection_string;
    std::vector<std::string> secrets;
  };
  // In order: a plain value; a braced one with a semicolon and a doubled brace; blanks trimmed
  // from the key but kept in the value; "pwd=" inside a path, which is no key; and an empty
  // password, which is left out.
  const Secrets secrets[] = {
      {"Driver=x.so;Server=h;PWD=abc;", {"abc"}},
      {"pwd={a;b}}c};Uid=u", {"a;b}c"}},
      {" Password = p1 ;PWD=p2", {" p1 ", "p2"}},
      {"Driver=x.so;Database=/tmp/pwd=x.db", {}},
      {"PWD=", {}},
  };
  for (const Secrets& s : secrets) {
    EXPECT_EQ(xDB::ConnectionStringSecrets(s.connection_string), s.secrets) << s.connection_string;
  }

  // SQLWCHAR units: a character past U+FFFF is a surrogate pair; a lone
  // surrogate becomes U+FFFD.
  const uint16_t units[] = {0x0041, 0x00E9, 0xD83D, 0xDE42, 0xD800, 0x0042};
  // The pair D83D DE42 becomes the four bytes f0 9f 99 82, and the lone D800 becomes ef bf bd. "B"
  // is a literal of its own because the compiler would otherwise read it as one more hex digit of
  // the escape before it.
  EXPECT_EQ(xDB::ODBCWideToUtf8(units, 6), "A\xc3\xa9\xf0\x9f\x99\x82\xef\xbf\xbd" "B");
  EXPECT_EQ(xDB::ODBCWideToUtf8(units, 0), "");
}

class SqliteDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureDbLog();
    ZVK_REQUIRE_OR_SKIP(!zvk_db_testing::SqliteOdbcDriver().empty(),
                        "the SQLite ODBC driver libsqlite3odbc.so (package libsqliteodbc)");
  }
  // The wrapper and the sqlite3 shell both open this file, so Cli sees what the driver really
  // stored.
  std::string File() const { return dir_.Path("odbc.db"); }
  std::string ConnectionString() const {
    return zvk_db_testing::SqliteOdbcConnectionString(File());
  }
  // Error output is merged into the result, so a complaint from the shell makes the comparison
  // fail instead of going unnoticed.
  std::string Cli(const std::string& sql) const {
    return RunCommand("sqlite3 -batch " + ShellQuote(File()) + " " + ShellQuote(sql) + " 2>&1")
        .output;
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the tables of another.
  zvk_testing::TempDir dir_;
};

TEST_F(SqliteDriverTest, ResultSetsColumnsAndUnsupportedTypes) {
  Opened db(ConnectionString());
  ASSERT_TRUE(db.opened());
  CaptureDbLog().Clear();
  // A statement without columns still adds its (empty) result.
  auto create = RunSql(db.get(), "CREATE TABLE t (i INTEGER, r REAL, s TEXT)");
  ASSERT_TRUE(create->IsSuccess());
  ASSERT_EQ(create->GetResults().size(), 1u);
  EXPECT_EQ(create->GetResults()[0]->rows.size(), 0u);
  EXPECT_EQ(create->GetResults()[0]->fields.size(), 0u);
  EXPECT_FALSE(db->HasBatchSupport());  // this driver runs one statement per call

  auto select = RunSql(db.get(), "SELECT 7 AS seven, 'text' AS word, NULL AS empty_value");
  ASSERT_TRUE(select->IsSuccess()) << CaptureDbLog().Text();
  eDBResult* result = select->GetResults()[0];
  ASSERT_EQ(result->fields.size(), 3u);
  EXPECT_EQ(result->fields[0]->GetName(), "seven");
  EXPECT_EQ(result->fields[0]->GetType(), DB_FIELD_INT);
  EXPECT_EQ(result->fields[1]->GetType(), DB_FIELD_NONE);  // SQL_CHAR
  ASSERT_EQ(result->rows.size(), 1u);
  EXPECT_EQ(result->rows[0]->Find("seven")->GetValue(), 7);
  EXPECT_EQ(result->rows[0]->Find("word")->GetData(), "text");
  // A NULL text cannot be told from an empty one by its data or size.
  EXPECT_EQ(result->rows[0]->Find("empty_value")->GetData(), "");
  EXPECT_EQ(result->rows[0]->Find("empty_value")->GetSize(), 0);
  const std::string log = CaptureDbLog().Text();
  // The number is SQL_CHAR, which MapSQLType leaves without a type; the value of "word" has
  // arrived as text all the same.
  EXPECT_NE(log.find("[DB] Unsupported data type 1"), std::string::npos) << log;
}

TEST_F(SqliteDriverTest, StatementsRunOneByOneWithTriggerBodiesWhole) {
  Opened db(ConnectionString());
  ASSERT_TRUE(db.opened());
  auto setup = RunSql(db.get(),
                   "CREATE TABLE a (x INTEGER); CREATE TABLE b (y INTEGER);\n"
                   "-- copies every new row twice\n"
                   "CREATE TRIGGER copy AFTER INSERT ON a BEGIN\n"
                   "  INSERT INTO b VALUES (new.x);\n"
                   "  INSERT INTO b VALUES (CASE WHEN new.x > 0 THEN new.x + 1 ELSE 0 END);\n"
                   "END;\n"
                   "INSERT INTO a VALUES (5); /* done */ ;");
  ASSERT_TRUE(setup->IsSuccess()) << CaptureDbLog().Text();
  // Two tables, the trigger and the insert make four. The semicolons inside the trigger body do
  // not split it, and neither the comments nor the last lone semicolon add a result.
  EXPECT_EQ(setup->GetResults().size(), 4u);
  // Inserting 5 fires the trigger, which writes 5 and then, as 5 > 0, also 6.
  EXPECT_EQ(Cli("SELECT y FROM b ORDER BY y"), "5\n6\n");

  // Without a transaction the statements before a failing one stay, and
  // the ones after it do not run.
  auto partial = RunSql(db.get(), "INSERT INTO a VALUES (1); INSERT INTO nowhere VALUES (2); "
                               "INSERT INTO a VALUES (3)");
  EXPECT_FALSE(partial->IsSuccess());
  // The 5 is from the setup and the 1 from the statement before the failure; 3 is missing because
  // the loop stops at the first error.
  EXPECT_EQ(Cli("SELECT x FROM a ORDER BY x"), "1\n5\n");
}

TEST_F(SqliteDriverTest, LongValuesArriveWholeUpToTheCellLimit) {
  Opened db(ConnectionString());
  ASSERT_TRUE(db.opened());
  // 50,000 two-byte characters: several chunks of SQLGetData.
  const std::string sql = "SELECT replace(hex(zeroblob(50000)), '00', 'é') AS long_text";
  // hex() makes 100,000 zeros of the 50,000 zero bytes, and replace() turns each pair into one
  // character, so 100,000 bytes of UTF-8 are expected. One wrong byte at a chunk border would
  // break the comparison.
  std::string expected;
  for (int i = 0; i < 50000; ++i) expected += "\xc3\xa9";
  auto whole = RunSql(db.get(), sql);
  ASSERT_TRUE(whole->IsSuccess());
  EXPECT_EQ(RowsText(*whole), (Rows{{expected}}));

  // Takes effect on the open connection because the limit is read for each value. Two chunks of
  // about 16 KB still fit under 40000 bytes; the third would pass it and is refused.
  zvk_testing::SettingScope<int> limit("zvk_db_odbcWrapMaxCellSize", 40000);
  CaptureDbLog().Clear();
  auto refused = RunSql(db.get(), sql);
  EXPECT_FALSE(refused->IsSuccess());
  // The result with its column was already added when the cell failed, so this shows that
  // FetchResults clears it again.
  EXPECT_TRUE(refused->GetResults().empty());
  EXPECT_NE(CaptureDbLog().Text().find("[DB] value too large"), std::string::npos);
}

TEST_F(SqliteDriverTest, AMissingDriverNeverConnectsAndThePathIsNotLogged) {
  CaptureDbLog().Clear();
  // Created before the wrapper, so that the states are recorded from the first one on.
  StateRecorder states;
  Opened db("Driver=" + dir_.Path("no-such-driver.so") + ";Database=" + File() + ";PWD=s3cr3t-pw");
  // Open accepts the settings even though the driver file does not exist; the failure shows only
  // in the states that follow.
  ASSERT_TRUE(db.opened());
  ASSERT_TRUE(UpdateUntil(*db.get(), [&] {
    return states.states.size() >= 3 && states.states[2] == eSQLDBWrapper::DISCONNECTED;
  }));
  EXPECT_NE(db->GetState(), eSQLDBWrapper::CONNECTED);
  const std::string log = CaptureDbLog().Text();
  EXPECT_NE(log.find("[DB] Connect failed"), std::string::npos) << log;
  // The log has "1" in the place of the connection string.
  EXPECT_NE(log.find("connectionString/\"1\""), std::string::npos) << log;
  // Searches for the first part of the password only, so a shortened copy in the log would fail
  // the test too.
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

class MariaDbDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureDbLog();
    ZVK_REQUIRE_OR_SKIP(!zvk_db_testing::MariaDbOdbcDriver().empty(),
                        "the MariaDB ODBC driver libmaodbc.so (package odbc-mariadb)");
    server_ = &MariaDbServer::Shared();
    ZVK_REQUIRE_MARIADB(*server_);
  }
  MariaDbServer* server_ = nullptr;
};

TEST_F(MariaDbDriverTest, CellsBatchesAndAFailureLaterInTheBatch) {
  Opened db(zvk_db_testing::MariaDbOdbcConnectionString(*server_));
  ASSERT_TRUE(db.opened());
  // The table is dropped first because the server is shared and may still hold one from before.
  // The values are picked for their edges: zero bytes inside binary data, the largest unsigned
  // 64-bit number, a leap day and a character beyond ASCII.
  auto setup = RunSql(db.get(),
                   "DROP TABLE IF EXISTS cells; CREATE TABLE cells (vb VARBINARY(8), bl BLOB, "
                   "bu BIGINT UNSIGNED, d DATE, tm TIME, ts DATETIME, dc DECIMAL(6,2), tx TEXT); "
                   "INSERT INTO cells VALUES (X'00410042', X'FF00FF', 18446744073709551615, "
                   "'2024-02-29', '12:34:56', '2024-02-29 23:59:58', 12.5, 'caf\xc3\xa9')");
  ASSERT_TRUE(setup->IsSuccess());
  EXPECT_TRUE(db->HasBatchSupport());
  EXPECT_EQ(setup->GetResults().size(), 3u);  // one per statement

  auto select = RunSql(db.get(), "SELECT * FROM cells");
  ASSERT_TRUE(select->IsSuccess());
  ASSERT_EQ(select->GetResults().size(), 1u);
  ASSERT_EQ(select->GetResults()[0]->rows.size(), 1u);
  eDBRow* row = select->GetResults()[0]->rows[0];
  struct Expect {
    const char* column;
    int type;
    std::string data;
  };
  // Binary values are built with their length, since they contain zero bytes. The 12.5 comes back
  // as "12.50" because the column has two decimals.
  const Expect expected[] = {
      {"vb", DB_FIELD_BLOB, std::string("\0A\0B", 4)},
      {"bl", DB_FIELD_BLOB, std::string("\xff\0\xff", 3)},
      {"d", DB_FIELD_DATE, "2024-02-29"},
      {"tm", DB_FIELD_TIME, "12:34:56"},
      {"ts", DB_FIELD_TIMESTAMP, "2024-02-29 23:59:58"},
      {"dc", DB_FIELD_NONE, "12.50"},  // SQL_DECIMAL: its text
      {"tx", DB_FIELD_NONE, "caf\xc3\xa9"},  // SQL_LONGVARCHAR: its text
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.column);
    eDBCell* cell = row->Find(e.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetType(), e.type);
    EXPECT_EQ(cell->GetData(), e.data);
  }
  // Checked apart from the table above because an integer cell carries its value as a number, not
  // as data.
  eDBCell* bu = row->Find("bu");
  ASSERT_NE(bu, nullptr);
  EXPECT_EQ(bu->GetType(), DB_FIELD_BIGINT);
  EXPECT_TRUE(bu->IsUnsigned());
  EXPECT_EQ(bu->GetValue(), -1);  // all 64 bits

  // A statement that fails after the first result set of a batch fails the
  // query; without a transaction the first statement stays.
  auto batch = RunSql(db.get(), "INSERT INTO cells (d) VALUES ('2000-01-01'); "
                             "INSERT INTO nowhere VALUES (1); INSERT INTO cells (d) VALUES ('2001-01-01')");
  EXPECT_FALSE(batch->IsSuccess());
  // The first INSERT had already added its result; it is cleared when SQLMoreResults reports the
  // second statement's error.
  EXPECT_TRUE(batch->GetResults().empty());
  // The date filter hides the row from the setup. The row from 2001 is missing because the server
  // gave up the batch at the failing statement.
  EXPECT_EQ(server_->ClientSql("SELECT d FROM cells WHERE d < '2010-01-01' ORDER BY d").output,
            "2000-01-01\n");
}

TEST_F(MariaDbDriverTest, AWrongPasswordFailsWithoutReachingTheLog) {
  CaptureDbLog().Clear();
  StateRecorder states;
  std::string connection_string = zvk_db_testing::MariaDbOdbcConnectionString(*server_);
  // The wrong password contains the right one, so the two checks at the end catch both the whole
  // text and a part of it in the log.
  const std::string wrong = "not-" + server_->password();
  const size_t at = connection_string.find(server_->password());
  // Must stop the test here: replace() throws when given npos as its position.
  ASSERT_NE(at, std::string::npos);
  connection_string.replace(at, server_->password().size(), wrong);
  Opened db(connection_string);
  ASSERT_TRUE(db.opened());
  ASSERT_TRUE(UpdateUntil(*db.get(), [&] {
    return states.states.size() >= 3 && states.states[2] == eSQLDBWrapper::DISCONNECTED;
  }));
  const std::string log = CaptureDbLog().Text();
  EXPECT_NE(log.find("[DB] Connect failed"), std::string::npos) << log;
  // Proves that the driver's own message was logged; without it, the checks for the password could
  // pass on a log that says nothing about the login.
  EXPECT_NE(log.find("Access denied"), std::string::npos) << log;
  EXPECT_EQ(log.find(wrong), std::string::npos) << log;
  EXPECT_EQ(log.find(server_->password()), std::string::npos) << log;
}

}  // namespace
