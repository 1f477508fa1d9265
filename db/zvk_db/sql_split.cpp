#include "zvk_db/internal/sql_split.h"

#include <cctype>
#include <cstddef>

namespace xDB {
namespace {

bool IsWordChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || c == '$' || u >= 0x80;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Upper(const std::string& word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One statement being collected.
struct Statement {
  // The first and one past the last character of code (not white space or
  // comment): comments before and after the statement are left out, since
  // some drivers look at a statement's first word.
  size_t begin = 0;
  size_t end = 0;
  bool has_code = false;
  int words = 0;           // words seen so far (only the first few matter)
  bool create = false;     // the first word is CREATE
  bool trigger = false;    // CREATE ... TRIGGER: BEGIN/CASE ... END nest
  int depth = 0;           // open BEGIN/CASE blocks of a trigger body
};

void OnWord(Statement& st, const std::string& word) {
  const std::string up = Upper(word);
  ++st.words;
  if (st.words == 1) st.create = up == "CREATE";
  if (st.create && !st.trigger && st.words <= 6 && up == "TRIGGER") st.trigger = true;
  if (!st.trigger) return;
  if (up == "BEGIN" || up == "CASE") {
    ++st.depth;
  } else if (up == "END" && st.depth > 0) {
    --st.depth;
  }
}

// Records code from `from` up to `to`.
void Code(Statement& st, size_t from, size_t to) {
  if (!st.has_code) st.begin = from;
  st.has_code = true;
  st.end = to;
}

void Emit(const std::string& sql, const Statement& st, std::vector<std::string>& out) {
  if (st.has_code && st.end > st.begin) out.push_back(sql.substr(st.begin, st.end - st.begin));
}

}  // namespace

std::vector<std::string> SplitStatements(const std::string& sql, eSQLDialect dialect) {
  std::vector<std::string> out;
  const bool mysql = dialect == SQL_DIALECT_MYSQL;
  const size_t n = sql.size();
  Statement st;
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    // Comments.
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (mysql && c == '#') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      i += 2;
      while (i < n && !(sql[i] == '*' && i + 1 < n && sql[i + 1] == '/')) ++i;
      i = i < n ? i + 2 : n;
      continue;
    }
    // Quoted texts: literals and names.
    char close = 0;
    if (c == '\'' || c == '"' || c == '`') close = c;
    if (!mysql && c == '[') close = ']';
    if (close != 0) {
      const size_t start = i;
      ++i;
      // Backslash escapes: MySQL literals (single- and double-quoted).
      const bool backslash = mysql && (close == '\'' || close == '"');
      while (i < n) {
        if (backslash && sql[i] == '\\') {
          i += 2;
          continue;
        }
        if (sql[i] == close) {
          // A doubled closing character belongs to the text (not for "]").
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      i = i < n ? i + 1 : n;
      Code(st, start, i);
      continue;
    }
    if (IsWordChar(c)) {
      const size_t start = i;
      while (i < n && IsWordChar(sql[i])) ++i;
      Code(st, start, i);
      OnWord(st, sql.substr(start, i - start));
      continue;
    }
    if (c == ';' && st.depth == 0) {
      Emit(sql, st, out);
      st = Statement();
      ++i;
      continue;
    }
    if (!IsSpace(c)) Code(st, i, i + 1);
    ++i;
  }
  Emit(sql, st, out);
  return out;
}

}  // namespace xDB
