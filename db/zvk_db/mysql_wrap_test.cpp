// The MySQL back-end against a MariaDB server started for this executable
// (testing/mariadb_server.sh): cell types and values, escaping on the open
// connection, TLS, the local socket, secrets kept out of the log, and
// queries that meet a broken connection.
#include "zvk_db/internal/mysql_wrap.h"

#include <mysql.h>

#include <gtest/gtest.h>

#include <climits>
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

// Each test opens its wrappers against one shared server, so tables left by an earlier test may
// still exist; that is why the tests drop a table before creating it.
class MySQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureDbLog();
    server_ = &MariaDbServer::Shared();
    ZVK_REQUIRE_MARIADB(*server_);
  }
  // Runs even when an ASSERT left the test body early, so open connections do not leak into the
  // next test. Wrappers are closed first, while wrappers_ still holds its references.
  void TearDown() override {
    for (const auto& wrapper : wrappers_) wrapper->Close();
    wrappers_.clear();
  }

  eDBEnvironment Environment() const { return zvk_db_testing::MySQLEnvironment(*server_); }

  // The returned pointer is borrowed: it stays valid until TearDown because wrappers_ holds the
  // reference, and growth of the vector moves only the holders. A true result from Open does not
  // mean connected; the TLS cases that end in DISCONNECTED pass this check too.
  eDBWrapperBase* Open(const eDBEnvironment& environment) {
    wrappers_.push_back(MakeReferenced<eDBWrapperBase>(nullptr, nullptr, -1));
    EXPECT_TRUE(wrappers_.back()->Open(environment));
    return wrappers_.back().get();
  }
  eDBWrapperBase* Open() { return Open(Environment()); }

  // Takes a function instead of finished SQL so that a statement can be built from the wrapper's
  // connection, for example with EscapeString. The returned holder keeps the query, and with it
  // the results, alive for the caller. The check is an EXPECT because ASSERT macros cannot be used
  // in a function that returns a value.
  static Held Run(eDBWrapperBase* wrapper, std::function<std::string()> build,
                  bool transaction = false) {
    Held query = MakeReferenced<FnQuery>(std::move(build), transaction);
    EXPECT_TRUE(RunQuery(*wrapper, query.get())) << "query did not complete";
    return query;
  }
  static Held Run(eDBWrapperBase* wrapper, const std::string& sql, bool transaction = false) {
    // The lambda holds its own copy of the SQL, so the caller's string may be a temporary.
    return Run(wrapper, [sql] { return sql; }, transaction);
  }

  // Waits until the wrapper's state events show a failed attempt
  // (CONNECTING, then DISCONNECTED) or a connection.
  static int FirstOutcome(eDBWrapperBase* wrapper, StateRecorder& states) {
    // Stays -1 when the wait ends without an outcome, which makes the callers' comparison with a
    // real state fail.
    int outcome = -1;
    UpdateUntil(*wrapper, [&] {
      // Writing i + 1 < size() instead of i < size() - 1 matters for an empty list, where the
      // unsigned subtraction would wrap round.
      for (size_t i = 0; i + 1 < states.states.size(); ++i) {
        // Looks for the first CONNECTING followed by something else. With CONNECTING, CONNECTING,
        // CONNECTED the pair at i = 0 is passed over and i = 1 yields CONNECTED. The scan restarts
        // from the front each time, so later reconnections cannot change the answer.
        if (states.states[i] == eSQLDBWrapper::CONNECTING &&
            states.states[i + 1] != eSQLDBWrapper::CONNECTING) {
          outcome = states.states[i + 1];
          return true;
        }
      }
      return false;
    });
    return outcome;
  }

  MariaDbServer* server_ = nullptr;
  std::vector<eReferencedHolder<eDBWrapperBase>> wrappers_;
};

TEST_F(MySQLTest, CellsKeepTypesValuesAndEveryByte) {
  eDBWrapperBase* db = Open();
  // One query carries all three statements. The doubled backslash in 'a\\0b' is C++ escaping: the
  // server receives a\0b and stores a zero byte between the letters.
  auto create = Run(db,
                    "DROP TABLE IF EXISTS types; CREATE TABLE types (bl BLOB, vb VARBINARY(8), "
                    "bu BIGINT UNSIGNED, bs BIGINT, bt BIT(8), ti TINYINT, su SMALLINT UNSIGNED, "
                    "i INT, f FLOAT, dc DECIMAL(10,3), d DATE, tm TIME, dt DATETIME, "
                    "ts TIMESTAMP NULL DEFAULT NULL, tx TEXT, yr YEAR);"
                    "INSERT INTO types VALUES (X'00410042FF', X'0000', 18446744073709551615, "
                    "-9223372036854775808, b'10000001', -128, 65535, -2147483648, 1.5, 12.625, "
                    "'2024-02-29', '-12:34:56', '2024-02-29 23:59:58', NULL, 'a\\0b', 2024)");
  ASSERT_TRUE(create->IsSuccess());
  // Drops what the set-up statements logged, so the message checked at the end must come from the
  // SELECT.
  CaptureDbLog().Clear();
  auto select = Run(db, "SELECT * FROM types");
  ASSERT_TRUE(select->IsSuccess());
  ASSERT_EQ(select->GetResults().size(), 1u);
  // Result, row and cells are reached by plain pointers into the query, so select has to outlive
  // them.
  eDBResult* result = select->GetResults()[0];
  ASSERT_EQ(result->rows.size(), 1u);
  eDBRow* row = result->rows[0];

  // Integer types are checked through value, FLOAT and DOUBLE through real, and the others through
  // data with value expected to be 0.
  struct Expect {
    const char* column;
    int type;
    bool is_unsigned;
    int64_t value;
    double real;
    std::string data;
  };
  // The order must match the columns of the table, since fields are compared by index. Strings
  // with zero bytes need an explicit length, or the literal would end at the first one. The
  // largest BIGINT UNSIGNED has the same bits as -1 in an int64_t, and b'10000001' is 128 + 1 =
  // 129.
  const Expect expected[] = {
      {"bl", DB_FIELD_BLOB, false, 0, 0, std::string("\0A\0B\xff", 5)},
      {"vb", DB_FIELD_VARCHAR, false, 0, 0, std::string("\0\0", 2)},
      {"bu", DB_FIELD_BIGINT, true, -1, 0, ""},  // all 64 bits set
      {"bs", DB_FIELD_BIGINT, false, INT64_MIN, 0, ""},
      {"bt", DB_FIELD_TINYINT, true, 129, 0, ""},
      {"ti", DB_FIELD_TINYINT, false, -128, 0, ""},
      {"su", DB_FIELD_SMALLINT, true, 65535, 0, ""},
      {"i", DB_FIELD_INT, false, INT32_MIN, 0, ""},
      {"f", DB_FIELD_FLOAT, false, 0, 1.5, ""},
      {"dc", DB_FIELD_DOUBLE, false, 0, 12.625, ""},
      {"d", DB_FIELD_DATE, false, 0, 0, "2024-02-29"},
      {"tm", DB_FIELD_TIME, false, 0, 0, "-12:34:56"},
      {"dt", DB_FIELD_TIMESTAMP, false, 0, 0, "2024-02-29 23:59:58"},
      {"ts", DB_FIELD_TIMESTAMP, true, 0, 0, ""},  // NULL
      {"tx", DB_FIELD_BLOB, false, 0, 0, std::string("a\0b", 3)},
      {"yr", DB_FIELD_NONE, true, 0, 0, "2024"},  // a type without a code: its text
  };
  ASSERT_EQ(row->size(), std::size(expected));
  ASSERT_EQ(result->fields.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expect& e = expected[i];
    SCOPED_TRACE(e.column);
    eDBCell* cell = row->Find(e.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetType(), e.type);
    EXPECT_EQ(result->fields[i]->GetType(), e.type);
    EXPECT_EQ(cell->GetData(), e.data);
    // 1.5 and 12.625 have exact binary forms, so neither the FLOAT column nor the text of the
    // DECIMAL loses anything on the way.
    if (e.type == DB_FIELD_FLOAT || e.type == DB_FIELD_DOUBLE) {
      EXPECT_DOUBLE_EQ(cell->GetDouble(), e.real);
    } else {
      EXPECT_EQ(cell->GetValue(), e.value);
    }
    // Signedness is compared for integer types only, which relies on their codes being adjacent.
    // The is_unsigned entries of other rows, such as ts, have no effect.
    if (e.type >= DB_FIELD_TINYINT && e.type <= DB_FIELD_BIGINT) {
      EXPECT_EQ(cell->IsUnsigned(), e.is_unsigned);
    }
    // Integer and NULL rows have empty data here, so their size is not compared in the loop.
    if (!e.data.empty()) {
      EXPECT_EQ(cell->GetSize(), static_cast<int>(e.data.size()));
    }
  }
  EXPECT_EQ(row->Find("ts")->GetSize(), 0);
  // The YEAR column is the one without a code of its own: the cell keeps its text, and the log
  // names the client library's type number for it, MYSQL_TYPE_YEAR.
  EXPECT_NE(CaptureDbLog().Text().find("[DB] unsupported data type 13"), std::string::npos)
      << CaptureDbLog().Text();
}

TEST_F(MySQLTest, EscapingFollowsTheConnectionsBackslashMode) {
  // The same value is stored unchanged whether or not the session treats
  // backslashes as escapes; the connection-less MySQL rules would store
  // doubled backslashes in the second mode.
  const std::string value = "a\\'b\\\\c\"d\n\x1a" "e'";
  struct Mode {
    const char* label;
    const char* sql_mode;
  };
  const Mode modes[] = {{"backslash escapes", "SET SESSION sql_mode = DEFAULT"},
                        {"NO_BACKSLASH_ESCAPES", "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"}};
  eDBWrapperBase* db = Open();
  ASSERT_TRUE(Run(db, "DROP TABLE IF EXISTS esc; CREATE TABLE esc (id INT, v VARCHAR(64))")
                  ->IsSuccess());
  int id = 0;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.label);
    // The mode belongs to the session, so it has to be set on this same wrapper, and be completed,
    // before the INSERT below is escaped.
    ASSERT_TRUE(Run(db, mode.sql_mode)->IsSuccess());
    ++id;
    // Escaping happens inside the build function, where the connection is at hand, and not while
    // the test prepares the query.
    auto insert = Run(db, [db, id, value] {
      return "INSERT INTO esc VALUES (" + std::to_string(id) + ", '" + db->EscapeString(value) +
             "')";
    });
    EXPECT_TRUE(insert->IsSuccess());
    auto select = Run(db, "SELECT v FROM esc WHERE id = " + std::to_string(id));
    EXPECT_EQ(RowsText(*select), (std::vector<std::vector<std::string>>{{value}}));
  }
  // Reads the table through a separate client: the two rows must hold one distinct value, so both
  // modes stored the same thing.
  EXPECT_EQ(server_->ClientSql("SELECT COUNT(DISTINCT v) FROM esc").output, "1\n");
}

TEST(MySQLEscapeNoConnection, FollowsTheMySQLRules) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A quote is doubled, while a backslash, zero byte, newline, carriage return and double quote
  // get a backslash form. Byte 0x1a stays as it is behind a backslash instead of turning into a
  // letter. Bytes from 0x80 up pass through, even where they are not valid UTF-8.
  const Case cases[] = {
      {"", ""},
      {"it's", "it''s"},
      {"\\", "\\\\"},
      {std::string("\0'", 2), "\\0''"},
      {"\n\r\x1a\"", "\\n\\r\\\x1a\\\""},
      {"\xc3\xa9\x80\xff", "\xc3\xa9\x80\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eDBWrapperBase::EscapeStringNoConnection(c.in), c.out);
    // A wrapper without a connection escapes the same way.
    eDBWrapperBase idle(nullptr, nullptr, -1);
    EXPECT_EQ(idle.EscapeString(c.in), c.out);
  }
}

TEST_F(MySQLTest, UsesTlsWhenOfferedAndVerifiesAgainstTheCaSetting) {
  ZVK_REQUIRE_OR_SKIP(!server_->ca_file().empty(), "a TLS certificate for the test server (openssl)");
  zvk_testing::TempDir dir;
  // A CA that did not sign the server's certificate.
  const std::string other_ca = dir.Path("other.pem");
  // Creates a self-signed certificate that is valid in itself, so the case using it fails on the
  // missing signature and not on an unreadable file.
  ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                       "-days 1 -subj /CN=other -keyout " +
                       ShellQuote(dir.Path("other.key")) + " -out " + ShellQuote(other_ca) +
                       " >/dev/null 2>&1")
                .status,
            0);
  // A second server that offers no TLS at all.
  MariaDbServer plain(/*tls=*/false);
  ASSERT_TRUE(plain.Start()) << plain.Error();

  struct Case {
    const char* label;
    MariaDbServer* server;
    std::string ca_file;
    bool require;
    bool connects;
    bool encrypted;
  };
  // Without a CA file and without the requirement, TLS is used but not verified. A CA file alone
  // turns verification on, as the other_ca case shows. The requirement alone verifies against the
  // system's store, and also rules out falling back to a plain connection.
  const Case cases[] = {
      {"offered, not verified", server_, "", false, true, true},
      {"verified against the server's CA", server_, server_->ca_file(), false, true, true},
      {"required and verified", server_, server_->ca_file(), true, true, true},
      {"a CA that did not sign the certificate", server_, other_ca, false, false, false},
      {"required: the system's CA store does not hold the test CA", server_, "", true, false,
       false},
      {"not offered: plain connection", &plain, "", false, true, false},
      {"not offered, but required", &plain, server_->ca_file(), true, false, false},
      {"not offered, required without a CA file", &plain, "", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both settings are in place before Open, and the recorder exists by then too, so the first
    // attempt runs under this case's values and its events are seen.
    zvk_testing::SettingScope<std::string> ca("zvk_db_dbWrapMysqlTlsCaFile", c.ca_file);
    zvk_testing::SettingScope<bool> require("zvk_db_dbWrapMysqlTlsRequire", c.require);
    StateRecorder states;
    CaptureDbLog().Clear();
    eDBWrapperBase* db = Open(zvk_db_testing::MySQLEnvironment(*c.server));
    const int outcome = FirstOutcome(db, states);
    if (!c.connects) {
      EXPECT_EQ(outcome, eSQLDBWrapper::DISCONNECTED);
      const std::string log = CaptureDbLog().Text();
      EXPECT_NE(log.find("[DB] connect failed"), std::string::npos) << log;
      // A server without TLS is refused by the client library during the
      // handshake, before the login is sent.
      if (c.server == &plain) {
        EXPECT_NE(log.find("SSL is required"), std::string::npos) << log;
      }
      continue;
    }
    ASSERT_EQ(outcome, eSQLDBWrapper::CONNECTED) << CaptureDbLog().Text();
    // The server answers with one row of name and value, so the cipher is rows[0][1]; it is empty
    // for an unencrypted session.
    auto cipher = Run(db, "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    ASSERT_TRUE(cipher->IsSuccess());
    const auto rows = RowsText(*cipher);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1].empty(), !c.encrypted) << "the server's view of the session";
    std::string ours;
    // GetTlsCipher is called from the build function, as EscapeString is above. ours is captured
    // by reference and read only after Run has returned. On the plain connection both sides must
    // report an empty cipher.
    auto probe = Run(db, [db, &ours] {
      ours = db->GetTlsCipher();
      return std::string("SELECT 1");
    });
    EXPECT_EQ(ours, rows[0][1]);
  }
}

TEST_F(MySQLTest, ConnectsThroughTheSocketOnlyForLocalhost) {
  struct Case {
    const char* label;
    const char* address;
    std::string socket;
    const char* user;
  };
  const Case cases[] = {
      {"localhost with the socket setting", "localhost", server_->socket(), "tester@localhost"},
      {"an IP address goes over TCP", "127.0.0.1", server_->socket(), "tester@127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zvk_testing::SettingScope<std::string> socket("zvk_db_dbWrapMysqlSocket", c.socket);
    eDBEnvironment environment = Environment();
    environment.SetAddress(c.address);
    eDBWrapperBase* db = Open(environment);
    auto user = Run(db, "SELECT USER() AS u");
    ASSERT_TRUE(user->IsSuccess());
    EXPECT_EQ(RowsText(*user), (std::vector<std::vector<std::string>>{{c.user}}));
  }
}

TEST_F(MySQLTest, ThePasswordNeverReachesTheLog) {
  // Cleared once and not per case, because the checks at the end cover the log of both attempts.
  CaptureDbLog().Clear();
  struct Case {
    const char* label;
    std::string password;
    int outcome;
  };
  // The wrong password contains the right one, so the single search for the server's password at
  // the end would find either of them in the log.
  const Case cases[] = {
      {"right password", server_->password(), eSQLDBWrapper::CONNECTED},
      {"wrong password", "wrong-" + server_->password() + "-pw", eSQLDBWrapper::DISCONNECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    eDBEnvironment environment = Environment();
    environment.SetPassword(c.password);
    EXPECT_EQ(environment.ToString().find(c.password), std::string::npos);
    StateRecorder states;
    eDBWrapperBase* db = Open(environment);
    EXPECT_EQ(FirstOutcome(db, states), c.outcome);
    if (c.outcome == eSQLDBWrapper::CONNECTED) {
      EXPECT_TRUE(Run(db, "SELECT 1")->IsSuccess());
    }
  }
  const std::string log = CaptureDbLog().Text();
  // Proves that the failed login was logged at all; without this the search for the password could
  // pass on an empty log.
  EXPECT_NE(log.find("[DB] connect failed: Access denied"), std::string::npos) << log;
  EXPECT_NE(log.find("password/1"), std::string::npos) << log;
  EXPECT_EQ(log.find(server_->password()), std::string::npos) << log;
}

TEST_F(MySQLTest, QueriesBehindALostConnectionRunAfterTheReconnection) {
  // A short period keeps the wait for the new connection brief.
  zvk_testing::SettingScope<float> period("zvk_db_dbWrapReconnectPeriod", 0.2f);
  eDBWrapperBase* db = Open();
  ASSERT_TRUE(Run(db, "DROP TABLE IF EXISTS lost; CREATE TABLE lost (v INT)")->IsSuccess());
  // The first query ends its own connection. The second meets the dead
  // connection: when its statement may have reached the server it is
  // delivered as failed (it must not run twice); when the client saw the
  // connection gone before sending (how the timing falls on a loaded
  // machine) it is retried on the new one. Either way it runs at most once.
  // The third, in the same batch, waits and runs on the new connection.
  auto kill = MakeReferenced<FnQuery>("KILL CONNECTION_ID()");
  auto second = MakeReferenced<FnQuery>("INSERT INTO lost VALUES (7)");
  auto third = MakeReferenced<FnQuery>("INSERT INTO lost VALUES (8)");
  // All three are pushed before the wrapper is updated again, which puts them in one batch, with
  // the KILL ahead of the inserts.
  db->Push(kill.get());
  db->Push(second.get());
  db->Push(third.get());
  ASSERT_TRUE(UpdateUntil(*db, [&] {
    return kill->completed.load() && second->completed.load() && third->completed.load();
  }));
  EXPECT_FALSE(kill->IsSuccess());
  // Kept in a variable because the reference to the query is dropped before the table is read.
  const bool second_ran = second->IsSuccess();
  EXPECT_TRUE(third->IsSuccess()) << CaptureDbLog().Text();
  kill = nullptr;
  second = nullptr;
  third = nullptr;
  // The table must agree with what was reported: 7 and 8 if the second query succeeded, only 8 if
  // it failed. A duplicate 7, or a 7 from a query reported as failed, breaks the comparison.
  EXPECT_EQ(server_->ClientSql("SELECT v FROM lost ORDER BY v").output,
            second_ran ? "7\n8\n" : "8\n");
}

TEST(MySQLRetries, AreBoundedAndOnlyForABrokenConnection) {
  // A limit of 3 counts attempts, not retries: the first two failures are answered with true and
  // the third with false.
  zvk_testing::SettingScope<int> limit("zvk_db_dbWrapMysqlQueryRetryLimit", 3);
  eDBWrapperBase wrapper(nullptr, nullptr, -1);
  FnQuery query("SELECT 1");
  struct Case {
    unsigned int error;
    std::vector<bool> answers;  // ShouldRetry for successive failures
  };
  const Case cases[] = {
      {2014, {true, true, false}},  // commands out of sync
      {2006, {true, true, false}},  // server has gone away
      {2013, {false}},              // lost during the query: it may have run
      {1064, {false}},              // an SQL error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    for (size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(wrapper.ShouldRetry(&query, c.error), c.answers[i]) << "failure " << i + 1;
    }
    // The count is back at 0 after the last refusal, which is also what lets the next case reuse
    // the same query object and start from its first failure.
    EXPECT_EQ(wrapper.GetAttempts(&query), 0);  // forgotten once given up
  }
}

TEST(MySQLTypes, MapAsTheTableSays) {
  struct Case {
    int mysql_type;
    int type;
  };
  // The expected codes are written as plain numbers, so a renumbering of the DB_FIELD constants
  // shows up here. Types without a code, YEAR and GEOMETRY, map to 0.
  const Case cases[] = {
      {MYSQL_TYPE_TINY, 2},        {MYSQL_TYPE_BIT, 2},          {MYSQL_TYPE_SHORT, 3},
      {MYSQL_TYPE_LONG, 4},        {MYSQL_TYPE_INT24, 4},        {MYSQL_TYPE_LONGLONG, 5},
      {MYSQL_TYPE_FLOAT, 6},       {MYSQL_TYPE_DECIMAL, 7},      {MYSQL_TYPE_DOUBLE, 7},
      {MYSQL_TYPE_NEWDECIMAL, 7},  {MYSQL_TYPE_TIMESTAMP, 8},    {MYSQL_TYPE_DATETIME, 8},
      {MYSQL_TYPE_DATE, 9},        {MYSQL_TYPE_NEWDATE, 9},      {MYSQL_TYPE_TIME, 10},
      {MYSQL_TYPE_TINY_BLOB, 11},  {MYSQL_TYPE_MEDIUM_BLOB, 11}, {MYSQL_TYPE_LONG_BLOB, 11},
      {MYSQL_TYPE_BLOB, 11},       {MYSQL_TYPE_VARCHAR, 12},     {MYSQL_TYPE_VAR_STRING, 12},
      {MYSQL_TYPE_STRING, 12},     {MYSQL_TYPE_YEAR, 0},         {MYSQL_TYPE_GEOMETRY, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(xDB::MapMySQLFieldType(c.mysql_type), c.type) << c.mysql_type;
}

}  // namespace
