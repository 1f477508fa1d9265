// Splitting statement texts: semicolons inside literals, names and comments,
// trigger bodies, and the MySQL literal rules.
#include "zvk_db/internal/sql_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Calls here pass no dialect, so the default rules apply: a bracketed name such as [e;f] is quoted
// and a backslash does not escape the closing quote.
TEST(SplitStatements, KeepsQuotedSemicolonsAndTriggerBodies) {
  struct Case {
    const char* label;
    std::string sql;
    // Expected texts leave out the separating semicolon; an empty list means that no code was
    // found between separators.
    Pieces pieces;
  };
  // In the CASE row, BEGIN raises the depth to 1 and CASE to 2. The first END lowers it to 1, so
  // the next two semicolons stay in the body; the second END brings it to 0 and the semicolon
  // after it splits.
  const Case cases[] = {
      {"empty", "", {}},
      {"only separators and comments", " ; ;\n-- x;\n/* y; */ ;", {}},
      {"one statement without semicolon", "SELECT 1", {"SELECT 1"}},
      {"two statements", "SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
      {"semicolon in a literal", "INSERT INTO t VALUES('a;b'); SELECT 2",
       {"INSERT INTO t VALUES('a;b')", "SELECT 2"}},
      {"doubled quote in a literal", "SELECT 'it'';s'; SELECT 3", {"SELECT 'it'';s'", "SELECT 3"}},
      {"quoted names", "SELECT \"a;b\", `c;d`, [e;f] FROM t; SELECT 4",
       {"SELECT \"a;b\", `c;d`, [e;f] FROM t", "SELECT 4"}},
      {"comments around and inside", "-- lead;\nSELECT /* in; */ 5 -- tail;\n; SELECT 6",
       {"SELECT /* in; */ 5", "SELECT 6"}},
      {"a backslash is plain text in standard SQL", "SELECT 'C:\\'; SELECT 7",
       {"SELECT 'C:\\'", "SELECT 7"}},
      {"trigger body with CASE",
       "CREATE TRIGGER t1 AFTER INSERT ON a BEGIN INSERT INTO b VALUES (CASE WHEN 1 THEN 2 END); "
       "UPDATE b SET y = 1; END; INSERT INTO a VALUES (1)",
       {"CREATE TRIGGER t1 AFTER INSERT ON a BEGIN INSERT INTO b VALUES (CASE WHEN 1 THEN 2 END); "
        "UPDATE b SET y = 1; END",
        "INSERT INTO a VALUES (1)"}},
      {"temporary trigger", "create temp trigger t2 before delete on a begin select 1; end;",
       {"create temp trigger t2 before delete on a begin select 1; end"}},
      {"BEGIN outside a trigger is a statement", "BEGIN; INSERT INTO a VALUES (1); COMMIT",
       {"BEGIN", "INSERT INTO a VALUES (1)", "COMMIT"}},
      {"unterminated literal runs to the end", "SELECT 1; SELECT 'open; SELECT 2",
       {"SELECT 1", "SELECT 'open; SELECT 2"}},
      {"unterminated comment", "SELECT 1; /* open; SELECT 2", {"SELECT 1"}},
  };
  for (const Case& c : cases) {
    // Whole vectors are compared, so a missing, extra or reordered piece fails too; the label
    // tells which row it was, and later rows still run.
    EXPECT_EQ(xDB::SplitStatements(c.sql), c.pieces) << c.label;
  }
}

TEST(SplitStatements, FollowsTheMySQLLiteralRules) {
  struct Case {
    const char* label;
    std::string sql;
    Pieces pieces;
  };
  // After C++ unescaping the first text holds 'a\';b'. The backslash and the quote after it are
  // skipped as a pair, so the literal closes only after b.
  const Case cases[] = {
      {"backslash-escaped quote", "SELECT 'a\\';b'; SELECT 2", {"SELECT 'a\\';b'", "SELECT 2"}},
      {"double-quoted literal with escape", "SELECT \"x\\\";y\"; SELECT 3",
       {"SELECT \"x\\\";y\"", "SELECT 3"}},
      {"hash comment", "SELECT 1 # c;\n; SELECT 4", {"SELECT 1", "SELECT 4"}},
  };
  for (const Case& c : cases) {
    // The dialect must be passed: under the default rules # is plain code, and the hash row would
    // give "SELECT 1 # c" as its first piece.
    EXPECT_EQ(xDB::SplitStatements(c.sql, xDB::SQL_DIALECT_MYSQL), c.pieces) << c.label;
  }
  // The same backslash text under the standard rules ends the literal early.
  EXPECT_EQ(xDB::SplitStatements("SELECT 'a\\';b'; SELECT 2"),
            (Pieces{"SELECT 'a\\'", "b'; SELECT 2"}));
}

}  // namespace
