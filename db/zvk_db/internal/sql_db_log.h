// The "db" log channel and the write function of the database layer.
//
// Every message of the database layer goes through DBLog at level 1 into the
// channel "db" (settings "log_db_dst", "log_db_lvl", ...). The channel must
// never write into a database table itself: a failed insert of a log row
// would log another line into a table, and so on. When the channel is
// configured with the database-table kind, DBLog leaves that kind out, writes
// the line to the other kinds and reports the misconfiguration once on the
// console; it never throws and never ends the calling thread.
//
//   DBLog(format("[DB] state changed to %1%") % name);
#pragma once

#include <string>

class eLog;

// Writes one line to the "db" channel at level 1.
void DBLog(const std::string& text) noexcept;

namespace xDB {

// The "db" channel (for the log set-up and for tests).
eLog& GetDBLogChannel();

// False when a line written now would certainly be dropped (after the
// settings are loaded: "logs_on" off, level 1 not taken, or no kinds), so
// that callers can skip building an expensive text.
bool IsDBLogOn() noexcept;

// The console text given once when the "db" channel is configured with the
// database-table kind.
extern const char kDBLogIntoDBText[];

}  // namespace xDB
