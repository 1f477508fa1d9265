/*
 * Writes the database layer's lines to the "db" channel at level 1, leaving out the database
 * destination when the channel's loaded options list it, and swallows exceptions so that logging
 * cannot stop a caller.
 */
#include "zvk_db/internal/sql_db_log.h"

#include <atomic>

#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_base/error.h"

ZVK_LOG_CHANNEL(g_log_db, "db", 0);

namespace xDB {

const char kDBLogIntoDBText[] =
    "Attempt to write DB warnings into DB. This may cause infinite recursion. Remove DB "
    "destination for DB log in .set file.";

eLog& GetDBLogChannel() { return g_log_db; }

bool IsDBLogOn() noexcept {
  try {
    // Until the settings are loaded the answer is yes.
    if (!eLogContext::Get()->IsSettingsLoaded()) return true;
    return xLog::IsLogsOn() && g_log_db.IsLevelOn(1) && g_log_db.GetOptions().GetTypes() != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace xDB

namespace {

std::atomic<bool> g_reported_db_kind{false};

}  // namespace

void DBLog(const std::string& text) noexcept {
  try {
    unsigned kinds = LOG_DST_FILE | LOG_DST_VIEW | LOG_DST_DB;
    eLogOptions& options = g_log_db.GetOptions();
    if (options.IsLoaded() && (options.GetTypes() & LOG_DST_DB) != 0) {
      kinds &= ~static_cast<unsigned>(LOG_DST_DB);
      // exchange returns the old value, so even with concurrent callers just one prints the
      // warning.
      if (!g_reported_db_kind.exchange(true)) {
        xConsole::Warning(__FILE__, __LINE__, xDB::kDBLogIntoDBText);
      }
    }
    g_log_db.Write(1, text, kinds);
  } catch (...) {
    // Logging must never end the caller's work.
  }
}
