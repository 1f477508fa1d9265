// Database environments: the connection settings of one database.
//
// An environment says where an SQLite file lies (`eSQLiteEnvironment`), which
// ODBC connection string to use (`eODBCEnvironment`) or which MySQL server and
// account (`eDBEnvironment`). A wrapper checks the environment (`Validate`)
// before it opens and keeps its own copy; the environment's type names the
// back-end that the wrapper registry creates. Secrets (the ODBC connection
// string, the MySQL password) are kept masked in memory and never printed:
// `ToString` only says whether they are set.
//
//   eSQLiteEnvironment env(data_folder, "client_with_mail.db");
//   if (!wrapper->Open(env)) ...   // env has reported why
#pragma once

#include <cstdint>
#include <string>

#include "zvk_net/secret_string.h"
#include "zvk_io/system_w.h"
#include "zvk_base/enum_names.h"

// The database back-ends by type.
enum eSQLDBType : int {
  SQLDB_TYPE_MYSQL = 0,
  SQLDB_TYPE_ODBC = 1,
  SQLDB_TYPE_SQLITE = 2,
};

ZVK_ENUM_WITH_NAMES(eSQLDBType);

namespace xDB {

// The name of a type value: "MYSQL", "ODBC", "SQLITE"; "INVALID" for the
// largest int; "UNKNOWN_ENUM_ITEM" for any other value. Never null.
const char* GetSQLDBTypeName(int type);
// The type of an exact (case-sensitive) name; the largest int when none.
int GetSQLDBTypeByName(const std::string& name);

}  // namespace xDB

// The base of every environment.
class eSQLDBEnvironment {
 public:
  virtual ~eSQLDBEnvironment() = default;

  // True when the settings can be used; otherwise reports why through
  // ReportError and returns false.
  virtual bool Validate() const = 0;
  // One line for logs; never shows a secret.
  virtual std::string ToString() const = 0;

  eSQLDBType GetType() const { return type_; }
  // Console warning "[DBEnvironment][<type name>] <text>".
  void ReportError(const std::string& text) const;

 protected:
  explicit eSQLDBEnvironment(eSQLDBType type) : type_(type) {}
  eSQLDBEnvironment(const eSQLDBEnvironment&) = default;
  eSQLDBEnvironment& operator=(const eSQLDBEnvironment&) = default;

 private:
  eSQLDBType type_;
};

// An SQLite database file: a folder and a file name in it.
class eSQLiteEnvironment : public eSQLDBEnvironment {
 public:
  eSQLiteEnvironment(const std::string& path, const std::string& name);

  // The folder must be named, exist and be readable and writable; the file
  // name must not be empty.
  bool Validate() const override;
  // "path/<folder>, name/<file name>".
  std::string ToString() const override;

  // The folder with "/" separators and one trailing "/", followed by the file
  // name with "/" separators.
  eFileName GetFilePath() const;

  const std::string& GetPath() const { return path_; }
  const std::string& GetName() const { return name_; }
  void SetPath(const std::string& path) { path_ = path; }
  void SetName(const std::string& name) { name_ = name; }

 private:
  std::string path_;
  std::string name_;
};

// An ODBC data source given by its connection string.
class eODBCEnvironment : public eSQLDBEnvironment {
 public:
  eODBCEnvironment();
  eODBCEnvironment(const eODBCEnvironment&) = default;
  eODBCEnvironment& operator=(const eODBCEnvironment&) = default;

  // The connection string must not be empty.
  bool Validate() const override;
  // "connectionString/\"1\"" when a connection string is set, else "\"0\"".
  std::string ToString() const override;

  void SetConnectionString(const std::string& text) { connection_string_.Set(text); }
  // A plain copy; the caller wipes it after use (xNet::SecureClear).
  std::string GetConnectionString() const { return connection_string_.Get(); }
  bool HasConnectionString() const { return !connection_string_.IsEmpty(); }

 private:
  eSecretStringBase<std::string> connection_string_;
};

// A MySQL server and account.
class eDBEnvironment : public eSQLDBEnvironment {
 public:
  static constexpr uint16_t kDefaultPort = 3306;

  eDBEnvironment();
  eDBEnvironment(const eDBEnvironment&) = default;
  eDBEnvironment& operator=(const eDBEnvironment&) = default;

  // Login and database must be set, the port must lie in 1024..65534, and
  // "address:port" must parse as an IPv4 address (host names are resolved
  // here, so this call may block on the lookup). The password may be empty.
  bool Validate() const override;
  // "login/<login>, password/<1 or 0>, database/<db>, address/<address>:<port>".
  std::string ToString() const override;

  const std::string& GetLogin() const { return login_; }
  void SetLogin(const std::string& login) { login_ = login; }
  // A plain copy; the caller wipes it after use (xNet::SecureClear).
  std::string GetPassword() const { return password_.Get(); }
  void SetPassword(const std::string& password) { password_.Set(password); }
  bool HasPassword() const { return !password_.IsEmpty(); }
  const std::string& GetDatabase() const { return database_; }
  void SetDatabase(const std::string& database) { database_ = database; }
  const std::string& GetAddress() const { return address_; }
  void SetAddress(const std::string& address) { address_ = address; }
  uint16_t GetPort() const { return port_; }
  void SetPort(uint16_t port) { port_ = port; }

 private:
  std::string login_;
  eSecretStringBase<std::string> password_;
  std::string database_;
  std::string address_;
  uint16_t port_ = kDefaultPort;
};
