// Splitting a text of several SQL statements into single statements.
//
// Some ODBC drivers run only one statement per call (the SQLite driver
// refuses a second one: "only one SQL statement allowed"). For them the ODBC
// back-end (odbc_wrap.h) runs a query's text statement by statement, which is
// what the SQLite back-end does natively. The split follows the dialect's
// literal and comment rules, so a ";" inside a string literal, a quoted name
// or a comment never ends a statement, and the body of CREATE TRIGGER
// (BEGIN ... END, with CASE ... END inside) stays one statement.
//
//   SplitStatements("INSERT INTO t VALUES('a;b'); SELECT 1;")
//     -> {"INSERT INTO t VALUES('a;b')", "SELECT 1"}
#pragma once

#include <string>
#include <vector>

#include "zvk_db/sql_text.h"

namespace xDB {

// The statements of `sql` in order, each without its closing ";" and
// without the white space and comments around it (comments inside stay).
// Parts that hold nothing but white space and comments are left out. An unterminated literal or comment runs to the
// end of the text (the last statement then holds it, and the database
// reports it).
std::vector<std::string> SplitStatements(const std::string& sql,
                                         eSQLDialect dialect = SQL_DIALECT_STANDARD);

}  // namespace xDB
