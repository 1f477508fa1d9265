#include "zvk_db/sql_db_environment.h"

#include "zvk_net/address.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

ZVK_ENUM_NAMES_DEFINE(eSQLDBType, {SQLDB_TYPE_MYSQL, "MYSQL"}, {SQLDB_TYPE_ODBC, "ODBC"},
                      {SQLDB_TYPE_SQLITE, "SQLITE"});

namespace xDB {

const char* GetSQLDBTypeName(int type) {
  return xEnumWithNames::Name(xEnumWithNames::eDef<eSQLDBType>::Get(), type);
}

int GetSQLDBTypeByName(const std::string& name) {
  for (const xEnumWithNames::eEntry& entry : xEnumWithNames::eDef<eSQLDBType>::Get().Entries()) {
    if (name == entry.name) return entry.value;
  }
  return xEnumWithNames::kInvalidValue;
}

}  // namespace xDB

void eSQLDBEnvironment::ReportError(const std::string& text) const {
  xConsole::WarningS(__FILE__, __LINE__,
                     format("[DBEnvironment][%1%] %2%") % xDB::GetSQLDBTypeName(type_) % text);
}

// ---------------------------------------------------------------------------
// SQLite

eSQLiteEnvironment::eSQLiteEnvironment(const std::string& path, const std::string& name)
    : eSQLDBEnvironment(SQLDB_TYPE_SQLITE), path_(path), name_(name) {}

bool eSQLiteEnvironment::Validate() const {
  if (path_.empty()) {
    ReportError("error: database path is empty");
    return false;
  }
  if (name_.empty()) {
    ReportError("error: database name is empty");
    return false;
  }
  if (!eFileName::Exists(eFileName(path_), 6)) {
    ReportError("error: have no access to database path");
    return false;
  }
  return true;
}

std::string eSQLiteEnvironment::ToString() const {
  return format("path/%1%, name/%2%") % path_ % name_;
}

eFileName eSQLiteEnvironment::GetFilePath() const {
  eFileName name(name_);
  name.Normalize();
  return eFileName(path_).AsDirectory() + name;
}

// ---------------------------------------------------------------------------
// ODBC

namespace {
// Masks of the secrets held in memory (not keys: they keep the plain text out
// of memory dumps).
constexpr unsigned char kConnectionStringMask = 0x3B;
constexpr unsigned char kPasswordMask = 0x6D;
}  // namespace

eODBCEnvironment::eODBCEnvironment()
    : eSQLDBEnvironment(SQLDB_TYPE_ODBC), connection_string_(kConnectionStringMask) {}

bool eODBCEnvironment::Validate() const {
  if (connection_string_.IsEmpty()) {
    ReportError("error: connection string is empty");
    return false;
  }
  return true;
}

std::string eODBCEnvironment::ToString() const {
  return std::string("connectionString/\"") + (HasConnectionString() ? "1" : "0") + "\"";
}

// ---------------------------------------------------------------------------
// MySQL

eDBEnvironment::eDBEnvironment() : eSQLDBEnvironment(SQLDB_TYPE_MYSQL), password_(kPasswordMask) {}

bool eDBEnvironment::Validate() const {
  if (login_.empty()) {
    ReportError("error: login is empty");
    return false;
  }
  if (database_.empty()) {
    ReportError("error: database is empty");
    return false;
  }
  if (port_ < 1024 || port_ == 65535) {
    ReportError(format("error: port is invalid: %1%") % port_);
    return false;
  }
  const std::string text = format("%1%:%2%") % address_ % port_;
  xNet::eAddress address;
  address.Parse(text);
  if (!address.IsValid()) {
    ReportError(format("error: address is invalid: %1%") % text);
    return false;
  }
  return true;
}

std::string eDBEnvironment::ToString() const {
  return format("login/%1%, password/%2%, database/%3%, address/%4%:%5%") % login_ %
         (HasPassword() ? "1" : "0") % database_ % address_ % port_;
}
