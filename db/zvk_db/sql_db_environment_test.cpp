// Database environments: validation, descriptions, file paths, type names.
#include "zvk_db/sql_db_environment.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/format.h"

namespace {

TEST(SQLiteEnvironment, ValidationReportsTheFirstProblem) {
  zvk_testing::TempDir dir;
  struct Case {
    std::string path;
    std::string name;
    const char* report;  // null: valid
  };
  // The row with path and name both empty fixes the order of the checks: the path is the one
  // reported. The "missing" directory is never created, so it stands for a path that cannot be
  // reached.
  const Case cases[] = {
      {"", "a.db", "[DBEnvironment][SQLITE] error: database path is empty"},
      {"", "", "[DBEnvironment][SQLITE] error: database path is empty"},
      {dir.path(), "", "[DBEnvironment][SQLITE] error: database name is empty"},
      {dir.Path("missing"), "a.db", "[DBEnvironment][SQLITE] error: have no access to database path"},
      {dir.path(), "a.db", nullptr},
      {dir.path() + "/", "a.db", nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so a message from an earlier row cannot satisfy this one and a
    // valid row can demand an empty log.
    zvk_testing::ConsoleCapture console;
    eSQLiteEnvironment env(c.path, c.name);
    EXPECT_EQ(env.Validate(), c.report == nullptr) << c.path << " " << c.name;
    if (c.report != nullptr) {
      EXPECT_TRUE(console.FileHas(c.report)) << console.FileText();
    } else {
      EXPECT_TRUE(console.file().empty());
    }
  }
}

TEST(SQLiteEnvironment, FilePathAndDescription) {
  EXPECT_EQ(eSQLiteEnvironment("/data/x", "a.db").GetFilePath().GetText(), "/data/x/a.db");
  EXPECT_EQ(eSQLiteEnvironment("/data/x/", "a.db").GetFilePath().GetText(), "/data/x/a.db");
  // Backslashes in both parts become slashes. As the two lines above show, the joining slash is
  // added only when the path does not already end in one.
  EXPECT_EQ(eSQLiteEnvironment("C:\\data\\x", "sub\\a.db").GetFilePath().GetText(),
            "C:/data/x/sub/a.db");
  eSQLiteEnvironment env("/data/x", "a.db");
  // The format is label, slash, value; the double slash comes from the path's own leading one.
  EXPECT_EQ(env.ToString(), "path//data/x, name/a.db");
  EXPECT_EQ(env.GetType(), SQLDB_TYPE_SQLITE);
}

TEST(ODBCEnvironment, NeverShowsTheConnectionString) {
  eODBCEnvironment env;
  EXPECT_EQ(env.GetType(), SQLDB_TYPE_ODBC);
  // The digit tells only whether a string is set, 0 here and 1 after SetConnectionString, because
  // the string itself may contain a password.
  EXPECT_EQ(env.ToString(), "connectionString/\"0\"");
  {
    zvk_testing::ConsoleCapture console;
    EXPECT_FALSE(env.Validate());
    EXPECT_TRUE(console.FileHas("[DBEnvironment][ODBC] error: connection string is empty"));
  }
  env.SetConnectionString("DSN=mail;PWD=hunter2");
  EXPECT_EQ(env.ToString(), "connectionString/\"1\"");
  EXPECT_TRUE(env.Validate());
  EXPECT_EQ(env.GetConnectionString(), "DSN=mail;PWD=hunter2");
  eODBCEnvironment copy(env);
  EXPECT_EQ(copy.GetConnectionString(), "DSN=mail;PWD=hunter2");
}

TEST(MySQLEnvironment, ValidationOfLoginDatabasePortAndAddress) {
  struct Case {
    std::string login;
    std::string database;
    std::string address;
    uint16_t port;
    const char* report;  // null: valid
  };
  const Case cases[] = {
      {"", "db", "127.0.0.1", 3306, "error: login is empty"},
      {"u", "", "127.0.0.1", 3306, "error: database is empty"},
      {"u", "db", "127.0.0.1", 1023, "error: port is invalid: 1023"},
      {"u", "db", "127.0.0.1", 65535, "error: port is invalid: 65535"},
      {"u", "db", "127.0.0.1", 1024, nullptr},
      {"u", "db", "127.0.0.1", 65534, nullptr},
      {"u", "db", "localhost", 3306, nullptr},  // resolved during validation
      {"u", "db", "no-such-host.invalid", 3306,
       "error: address is invalid: no-such-host.invalid:3306"},
      {"u", "db", "255.255.255.255", 3306, nullptr},
  };
  for (const Case& c : cases) {
    zvk_testing::ConsoleCapture console;
    // No password is set in this loop, so the rows that validate also show that an empty password
    // is accepted.
    eDBEnvironment env;
    env.SetLogin(c.login);
    env.SetDatabase(c.database);
    env.SetAddress(c.address);
    env.SetPort(c.port);
    EXPECT_EQ(env.Validate(), c.report == nullptr) << c.address << ":" << c.port;
    if (c.report != nullptr) {
      EXPECT_TRUE(console.FileHas(std::string("[DBEnvironment][MYSQL] ") + c.report))
          << console.FileText();
    }
  }
}

TEST(MySQLEnvironment, DescriptionShowsOnlyWhetherAPasswordIsSet) {
  eDBEnvironment env;
  // This test never sets a port; the default checked here is the one that appears in the
  // descriptions below.
  EXPECT_EQ(env.GetPort(), 3306);
  env.SetLogin("mail");
  env.SetDatabase("logs");
  env.SetAddress("10.0.0.2");
  EXPECT_EQ(env.ToString(), "login/mail, password/0, database/logs, address/10.0.0.2:3306");
  env.SetPassword("s3cr3t");
  EXPECT_EQ(env.ToString(), "login/mail, password/1, database/logs, address/10.0.0.2:3306");
  EXPECT_EQ(env.GetPassword(), "s3cr3t");
}

TEST(SQLDBType, NamesAndValues) {
  EXPECT_STREQ(xDB::GetSQLDBTypeName(0), "MYSQL");
  EXPECT_STREQ(xDB::GetSQLDBTypeName(1), "ODBC");
  EXPECT_STREQ(xDB::GetSQLDBTypeName(2), "SQLITE");
  // A number without an enum item and INT_MAX give different names, so the two stay
  // distinguishable in text.
  EXPECT_STREQ(xDB::GetSQLDBTypeName(7), "UNKNOWN_ENUM_ITEM");
  EXPECT_STREQ(xDB::GetSQLDBTypeName(INT_MAX), "INVALID");
  EXPECT_EQ(xDB::GetSQLDBTypeByName("SQLITE"), 2);
  EXPECT_EQ(xDB::GetSQLDBTypeByName("sqlite"), INT_MAX);  // exact comparison
  // An unknown name gives INT_MAX as well, so the result alone does not separate a misspelt name
  // from "INVALID".
  EXPECT_EQ(xDB::GetSQLDBTypeByName("INVALID"), INT_MAX);
  // Formatting the enumerator prints its name, not its number 1.
  EXPECT_EQ((format("%1%") % SQLDB_TYPE_ODBC).str(), "ODBC");
}

}  // namespace
