// String literals and log forms of SQL text.
#include "zvk_db/sql_text.h"

#include <gtest/gtest.h>

#include <string>

#include "zvk_db/sql_db_wrapper.h"

namespace {

using xDB::EscapeSQLiteText;
using xDB::MakeLoggableSQL;
using xDB::MakeLoggableMessage;

TEST(EscapeSQLite, DoublesSingleQuotesOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"ab", "ab"},
      {"a'b", "a''b"},
      {"''", "''''"},
      {"\\", "\\"},                  // backslashes are plain characters in SQLite
      {"a\\'b", "a\\''b"},
      {"\"q\"", "\"q\""},
      {"line\nfeed\r\x1a", "line\nfeed\r\x1a"},
      {"\xc3\xa9\xe2\x82\xac\x80\xff", "\xc3\xa9\xe2\x82\xac\x80\xff"},
      {"'; DROP TABLE t; --", "''; DROP TABLE t; --"},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_TRUE(EscapeSQLiteText(c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(eSQLDBWrapper::EscapeString(c.in), c.out) << c.in;
  }
}

TEST(EscapeSQLite, RefusesATextHoldingANulByte) {
  const std::string with_nul("a\0'b", 4);
  std::string out = "stale";
  EXPECT_FALSE(EscapeSQLiteText(with_nul, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(eSQLDBWrapper::EscapeString(with_nul, out));
  // The one-argument form gives a lone NUL: nothing of the value, and a text
  // that no SQLite statement accepts.
  EXPECT_EQ(eSQLDBWrapper::EscapeString(with_nul), std::string(1, '\0'));
}

TEST(LoggableSQL, HidesLiteralContent) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE id = 5;", "SELECT a FROM t WHERE id = 5;"},
      {"INSERT INTO t VALUES('x''y', 'z');", "INSERT INTO t VALUES('?', '?');"},
      {"INSERT INTO t VALUES('');", "INSERT INTO t VALUES('?');"},
      {"UPDATE t SET p='secret' WHERE n='bob'", "UPDATE t SET p='?' WHERE n='?'"},
      // In SQLite a backslash ends nothing: the next literal is still hidden.
      {"VALUES('C:\\', 'password')", "VALUES('?', '?')"},
      {"SELECT X'00ff';", "SELECT X'?';"},
      // Quotes inside names and comments do not open literals.
      {"SELECT \"it's\" FROM [o'k] WHERE `a'b` = 'v';",
       "SELECT \"it's\" FROM [o'k] WHERE `a'b` = '?';"},
      {"-- don't\nINSERT INTO t VALUES('hidden');", "-- don't\nINSERT INTO t VALUES('?');"},
      {"/* it's */ SELECT 'v';", "/* it's */ SELECT '?';"},
      // An unterminated literal hides the rest.
      {"SELECT 'abc", "SELECT '?"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeLoggableSQL(c.in), c.out) << c.in;
}

TEST(LoggableSQL, MySQLDialectKnowsBackslashesAndDoubleQuotedLiterals) {
  using xDB::SQL_DIALECT_MYSQL;
  EXPECT_EQ(MakeLoggableSQL("VALUES('a\\'b', \"pw\")", SQL_DIALECT_MYSQL), "VALUES('?', \"?\")");
  EXPECT_EQ(MakeLoggableSQL("SELECT 1 # it's\n, 'x'", SQL_DIALECT_MYSQL),
            "SELECT 1 # it's\n, '?'");
  EXPECT_EQ(MakeLoggableSQL("SELECT `a'b`, 'v'", SQL_DIALECT_MYSQL), "SELECT `a'b`, '?'");
}

TEST(LoggableSQL, ErrorMessagesLoseQuotedTokens) {
  EXPECT_EQ(MakeLoggableMessage("near \"'secret'\": syntax error"), "near \"'?'\": syntax error");
  EXPECT_EQ(MakeLoggableMessage("unrecognized token: \"'abc\""), "unrecognized token: \"'?");
  EXPECT_EQ(MakeLoggableMessage("UNIQUE constraint failed: t.id"),
            "UNIQUE constraint failed: t.id");
}

}  // namespace
