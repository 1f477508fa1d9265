// SQL text helpers of the database layer: string literals and log forms.
//
// Escaping is per back-end, because SQL dialects disagree on what a string
// literal is. In SQLite (and standard SQL) a literal is closed by a single
// quote, a quote inside is written twice, and a backslash is an ordinary
// character; MySQL also treats a backslash as an escape. A value escaped by
// the wrong rule is stored changed (SQLite would keep every backslash the
// MySQL rule adds), so each back-end escapes with its own rule.
//
// A text holding a NUL byte cannot be an SQLite literal (the SQL text ends at
// the NUL), so the SQLite rule refuses it.
//
// The loggable form of a statement hides the content of every string literal
// ("INSERT INTO t VALUES('secret')" logs as "INSERT INTO t VALUES('?')"), so
// that no stored value reaches a log. It follows the dialect's literal rules;
// with the wrong rules a backslash before a closing quote could make a later
// literal look like plain text.
#pragma once

#include <initializer_list>
#include <string>

namespace xDB {

// The literal rules of a back-end.
enum eSQLDialect {
  // Single-quoted literals with doubled quotes; backslashes are plain;
  // double quotes, backticks and brackets delimit names (SQLite, ODBC).
  SQL_DIALECT_STANDARD = 0,
  // As above, plus backslash escapes inside literals, and double-quoted
  // texts are literals too (MySQL without ANSI_QUOTES); "#" starts a comment.
  SQL_DIALECT_MYSQL = 1,
};

// The SQLite form of `text` for use between single quotes: every single quote
// doubled, nothing else changed. False (and `out` emptied) when the text
// holds a NUL byte.
bool EscapeSQLiteText(const std::string& text, std::string& out);

// The statement text with the content of every string literal replaced by
// "?". Quotes, names, numbers, comments and the statement structure stay.
// An unterminated literal hides everything up to the end of the text.
std::string MakeLoggableSQL(const std::string& sql, eSQLDialect dialect = SQL_DIALECT_STANDARD);

// The statement pattern with every %N% (N from 1) replaced by the N-th value,
// in one pass: a value is never scanned for placeholders itself, so a login
// such as "%2%" is stored as it is. A placeholder without its value stays.
std::string FillSQL(const char* pattern, std::initializer_list<std::string> values);

// A database error message with the content of every single-quoted part
// replaced by "?" (messages such as 'near "'abc'": syntax error' quote a
// token of the statement, which may be a value).
std::string MakeLoggableMessage(const std::string& message);

}  // namespace xDB
