// Log lines written into a MySQL table.
//
// The log context (log_context.h) has a destination kind "database table"
// (bit 4). This module completes it: `eLogSubContextDB` holds a MySQL wrapper
// (`eDBWrapperBase`, mysql_wrap.h), and for every channel it creates an
// `eLogDstDB` that writes each line as one row of the channel's table
// "log_" + main prefix + channel name:
//
//   db_time  DATETIME      DEFAULT CURRENT_TIMESTAMP  (the server's time)
//   app_time VARCHAR(64)   DEFAULT ''                 (the line's time prefix)
//   msg      VARCHAR(1024) DEFAULT ''                 (the line's text)
//
// The destination creates the table once (`eDBLogPrepareTable`) and pushes
// one insert per line (`eDBLogWrite`); the wrapper's "DB" thread runs them,
// so a log call never waits for the server. Rows written while the server is
// down wait in the wrapper's queue and go in after the reconnection.
//
//   auto* db = new eDBWrapperBase(nullptr, nullptr, -1);
//   db->Open(mysql_environment);
//   auto* tables = new eLogSubContextDB(db);
//   eLogContext::Get()->SetSubContext(tables);   // every channel with kind 4
//   tables->Release();
//   ...                                          // the owner calls db->Update()
//
// The table name is built by the log context, not by outside input, but it is
// still checked: only letters, digits and "_" pass, and it is back-quoted in
// the statements. A destination with another name writes nothing and says so
// once on the console. Values are escaped on the open connection
// (mysql_real_escape_string). The "db" channel itself must never have this
// kind: a failed insert would log another line into a table (DBLog leaves the
// kind out).
#pragma once

#include <string>

#include "zvk_log/log_context.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_base/referenced.h"

class eDBWrapperBase;

// The database object of a table sub-context. The MySQL wrapper derives
// from it.
class eLogDB : public virtual eReferenced {
 public:
  ~eLogDB() override = default;
};

// The table sub-context: holds (captures) the database object.
class eLogSubContextDB : public eLogSubContextDBBase {
 public:
  explicit eLogSubContextDB(eLogDB* database);
  // A new table destination for the channel.
  eLogDstBase* CreateDst(eLog* channel) override;
};

// One channel's table.
class eLogDstDB : public eLogDstDBBase {
 public:
  eLogDstDB(eLog* channel, eLogSubContextDB* sub);

  // Pushes one insert of the line; never throws. True also when nothing was
  // queued because there is no MySQL wrapper or the table name is refused
  // (the line is not lost for the channel's other kinds).
  bool Write(const eLogLine& line) override;

  // True when `name` is a usable table name: 1 to 64 characters, each a
  // letter, a digit or "_".
  static bool IsValidTableName(const std::string& name);

 protected:
  // Pushes the CREATE TABLE IF NOT EXISTS of the channel's table.
  void PrepareTable() override;

 private:
  // The MySQL wrapper of the sub-context, or null.
  eDBWrapperBase* GetWrapper() const;
  // True when the table name passes; reports a refused name once.
  bool CheckName();

  bool name_checked_ = false;
  bool name_ok_ = false;
  std::string prefix_;
};

// Creates the table of a channel (kind 0).
class eDBLogPrepareTable : public eDBQuery {
 public:
  explicit eDBLogPrepareTable(const std::string& table_name);
  std::string BuildSQL() override;
  // Logs "[DB][DBLogPrepareTable] execute failed (tableName/...)" on failure.
  void OnComplete() override;
  const std::string& GetTableName() const { return table_name_; }

 private:
  std::string table_name_;
};

// Inserts one log line (kind 1). The values are escaped when the text is
// built, on the "DB" thread of `wrapper`, with the connection's own rules;
// the wrapper that runs the query must be `wrapper`.
class eDBLogWrite : public eDBQuery {
 public:
  eDBLogWrite(eDBWrapperBase* wrapper, const std::string& table_name, const std::string& app_time,
              const std::string& message);
  std::string BuildSQL() override;
  // Logs "[DB][DBLogWrite] execute failed (...)" on failure.
  void OnComplete() override;

  const std::string& GetTableName() const { return table_name_; }
  const std::string& GetAppTime() const { return app_time_; }
  const std::string& GetMessage() const { return message_; }

 private:
  eDBWrapperBase* wrapper_;
  std::string table_name_;
  std::string app_time_;
  std::string message_;
};
