#include "zvk_db/sql_text.h"

#include <cctype>

namespace xDB {

bool EscapeSQLiteText(const std::string& text, std::string& out) {
  out.clear();
  if (text.find('\0') != std::string::npos) return false;
  out.reserve(text.size() + text.size() / 8 + 1);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return true;
}

namespace {

// Copies a quoted name (or a quoted literal that is kept) from `i`, which is
// at the opening `open`, up to and including its `close`; a doubled `close`
// inside belongs to the name. Returns the index after it.
size_t CopyQuoted(const std::string& sql, size_t i, char close, std::string& out) {
  const size_t n = sql.size();
  out += sql[i++];
  while (i < n) {
    const char c = sql[i];
    out += c;
    ++i;
    if (c == close) {
      if (i < n && sql[i] == close && close != ']') {
        out += sql[i++];
        continue;
      }
      break;
    }
  }
  return i;
}

// Skips a literal from `i`, which is at its opening `quote`, writing the
// quotes and "?" for its content. Returns the index after it.
size_t HideLiteral(const std::string& sql, size_t i, char quote, bool backslash_escapes,
                   std::string& out) {
  const size_t n = sql.size();
  out += quote;
  out += '?';
  ++i;
  while (i < n) {
    const char c = sql[i];
    if (backslash_escapes && c == '\\') {
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < n && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      out += quote;
      return i + 1;
    }
    ++i;
  }
  return n;  // unterminated: the rest stays hidden
}

}  // namespace

std::string MakeLoggableSQL(const std::string& sql, eSQLDialect dialect) {
  const bool mysql = dialect == SQL_DIALECT_MYSQL;
  std::string out;
  out.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (c == '\'') {
      i = HideLiteral(sql, i, '\'', mysql, out);
    } else if (c == '"') {
      i = mysql ? HideLiteral(sql, i, '"', true, out) : CopyQuoted(sql, i, '"', out);
    } else if (c == '`') {
      i = CopyQuoted(sql, i, '`', out);
    } else if (c == '[' && !mysql) {
      i = CopyQuoted(sql, i, ']', out);
    } else if ((c == '-' && next == '-') || (c == '#' && mysql)) {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? n : end;
      out.append(sql, i, stop - i);
      i = stop;
    } else if (c == '/' && next == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      out.append(sql, i, stop - i);
      i = stop;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string MakeLoggableMessage(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  size_t i = 0;
  while (i < message.size()) {
    if (message[i] == '\'') {
      i = HideLiteral(message, i, '\'', false, out);
    } else {
      out += message[i++];
    }
  }
  return out;
}

std::string FillSQL(const char* pattern, std::initializer_list<std::string> values) {
  const std::string* const first = values.begin();
  const size_t count = values.size();
  std::string out;
  for (const char* p = pattern; *p != '\0';) {
    if (*p == '%' && std::isdigit(static_cast<unsigned char>(p[1]))) {
      const char* q = p + 1;
      size_t number = 0;
      while (std::isdigit(static_cast<unsigned char>(*q)) && number < 1000) {
        number = number * 10 + static_cast<size_t>(*q - '0');
        ++q;
      }
      if (*q == '%' && number >= 1 && number <= count) {
        out += first[number - 1];
        p = q + 1;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

}  // namespace xDB
