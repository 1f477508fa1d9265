/*
 * Stores log lines as rows of a database table. The sub-context creates the destination for a
 * channel, and the destination pushes queries to the database wrapper: eDBLogPrepareTable to
 * create the table, then one eDBLogWrite for a line. BuildSQL produces the statement and
 * OnComplete reports a failure through DBLog. The table name is tested before a query is pushed
 * and again in BuildSQL.
 */
#include "zvk_db/internal/sql_db_log_table.h"

#include <exception>

#include "zvk_db/internal/mysql_wrap.h"
#include "zvk_db/internal/sql_db_log.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace {

// Column widths of the log table, in characters.
constexpr size_t kAppTimeChars = 64;
// Both widths must match the VARCHAR sizes in eDBLogPrepareTable::BuildSQL; a larger value here
// would let through texts the column cannot hold.
constexpr size_t kMessageChars = 1024;

// The first `chars` characters of a UTF-8 text (a longer value would make the
// insert fail in strict mode and the line would be lost).
std::string CutUtf8(const std::string& text, size_t chars) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character, and any other byte starts one. The cut
    // falls on a starting byte, so no character is split: with a limit of 1, "\xC3\xA9x" is cut at
    // index 2, before the x.
    if ((c & 0xC0) != 0x80) {
      if (count == chars) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sub-context and destination

eLogSubContextDB::eLogSubContextDB(eLogDB* database) : eLogSubContextDBBase(database) {}

eLogDstBase* eLogSubContextDB::CreateDst(eLog* channel) { return new eLogDstDB(channel, this); }

eLogDstDB::eLogDstDB(eLog* channel, eLogSubContextDB* sub) : eLogDstDBBase(channel, sub) {}

bool eLogDstDB::IsValidTableName(const std::string& name) {
  // 64 is MySQL's limit for a table name in characters. The letters allowed below are ASCII, so
  // counting bytes gives the same number.
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

bool eLogDstDB::CheckName() {
  // The verdict is kept, so a refused name warns once and not for every line. A name that changed
  // later would not be tested here again.
  if (!name_checked_) {
    name_checked_ = true;
    name_ok_ = IsValidTableName(GetTableName());
    if (!name_ok_) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[DB] log table name refused (only letters, digits and \"_\"): "
                                "\"%1%\"; the channel writes no rows") %
                             GetTableName());
    }
  }
  return name_ok_;
}

eDBWrapperBase* eLogDstDB::GetWrapper() const {
  auto* sub = static_cast<eLogSubContextDBBase*>(GetSubContext());
  if (sub == nullptr || sub->GetDatabase() == nullptr) return nullptr;
  // Gives null for a database object of another class, which the callers treat as nothing to do.
  return dynamic_cast<eDBWrapperBase*>(sub->GetDatabase());
}

void eLogDstDB::PrepareTable() {
  try {
    eDBWrapperBase* wrapper = GetWrapper();
    if (wrapper == nullptr || !CheckName()) return;
    wrapper->Push(MakeReferenced<eDBLogPrepareTable>(GetTableName()).get());
  } catch (...) {
    // Logging never ends the caller.
  }
}

bool eLogDstDB::Write(const eLogLine& line) {
  try {
    eDBWrapperBase* wrapper = GetWrapper();
    // A dropped line returns true as well, so the result does not tell whether a row was queued.
    if (wrapper == nullptr || !CheckName()) return true;
    std::string app_time;
    // Without the time option app_time stays empty and the row gets an empty string.
    if (GetWriteTime()) MakeLinePrefix(line, prefix_);
    if (GetWriteTime()) app_time = prefix_;
    wrapper->Push(MakeReferenced<eDBLogWrite>(wrapper, GetTableName(), app_time, line.text).get());
  } catch (...) {
    // A line that cannot be queued is dropped for this kind only.
  }
  return true;
}

// ---------------------------------------------------------------------------
// Queries

eDBLogPrepareTable::eDBLogPrepareTable(const std::string& table_name)
    : eDBQuery(0, nullptr, -1, -1, false), table_name_(table_name) {}

std::string eDBLogPrepareTable::BuildSQL() {
  // A table name cannot be escaped like a value, so one outside the allowed set yields an empty
  // statement.
  if (!eLogDstDB::IsValidTableName(table_name_)) return std::string();
  return format("CREATE TABLE IF NOT EXISTS `%1%` (db_time DATETIME DEFAULT CURRENT_TIMESTAMP, "
                "app_time VARCHAR(64) DEFAULT '', msg VARCHAR(1024) DEFAULT '')ENGINE=MyISAM;") %
         table_name_;
}

void eDBLogPrepareTable::OnComplete() {
  if (!IsSuccess()) {
    DBLog(format("[DB][DBLogPrepareTable] execute failed (tableName/%1%)") % table_name_);
  }
}

// The texts are cut before BuildSQL escapes them. Escaping lengthens a text, as it's becomes
// it''s, so a later cut would count the added characters and could split an escape pair.
eDBLogWrite::eDBLogWrite(eDBWrapperBase* wrapper, const std::string& table_name,
                         const std::string& app_time, const std::string& message)
    : eDBQuery(1, nullptr, -1, -1, false),
      wrapper_(wrapper),
      table_name_(table_name),
      app_time_(CutUtf8(app_time, kAppTimeChars)),
      message_(CutUtf8(message, kMessageChars)) {}

std::string eDBLogWrite::BuildSQL() {
  if (!eLogDstDB::IsValidTableName(table_name_)) return std::string();
  // A null wrapper is allowed: escaping then uses the static function that needs no connection.
  const std::string app_time = wrapper_ != nullptr
                                   ? wrapper_->EscapeString(app_time_)
                                   : eDBWrapperBase::EscapeStringNoConnection(app_time_);
  const std::string message = wrapper_ != nullptr
                                  ? wrapper_->EscapeString(message_)
                                  : eDBWrapperBase::EscapeStringNoConnection(message_);
  return format("INSERT INTO `%1%` (app_time, msg) VALUES('%2%','%3%');") % table_name_ %
         app_time % message;
}

void eDBLogWrite::OnComplete() {
  // DBLog drops the table kind when the "db" channel's loaded options list it, which keeps a
  // failed insert from queuing another one there.
  if (!IsSuccess()) {
    DBLog(format("[DB][DBLogWrite] execute failed (tableName/%1%, recordTime/%2%, recordMsg/%3%)") %
          table_name_ % app_time_ % message_);
  }
}
