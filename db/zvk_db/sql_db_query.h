// Queries and result sets of the database layer.
//
// A query (`eDBQuery`) is one unit of database work carried through a wrapper
// (sql_db_wrapper.h): the wrapper asks it for its SQL text on the "DB" thread,
// the back-end fills its results and success flag there, and its OnComplete
// runs later on the thread that calls the wrapper's Update. Every database
// command of the system derives from it:
//
//   class eDBCountUsers : public eDBQuery {
//    public:
//     explicit eDBCountUsers(eOwner* owner) : eDBQuery(0, owner, -1, -1, false) {}
//     std::string BuildSQL() override { return "SELECT COUNT(*) AS n FROM users;"; }
//     void OnComplete() override {
//       if (!IsSuccess() || GetResults().empty()) return;
//       eDBResult* result = GetResults()[0];
//       if (!result->rows.empty())
//         if (eDBCell* n = result->rows[0]->Find("n")) ... n->GetValue() ...
//     }
//   };
//
// The results form a small owned model: `eDBResults` holds one `eDBResult` per
// executed statement, each with its rows (`eDBRow`, one `eDBCell` per column,
// found by exact column name) and its column descriptions (`eDBField`, filled
// by the back-ends that know them).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/timer.h"

struct sqlite3_stmt;

// Column and cell type codes.
enum eDBFieldType : int {
  DB_FIELD_NONE = 0,  // SQL NULL from SQLite, or an unsupported column type
  DB_FIELD_BIT = 1,
  DB_FIELD_TINYINT = 2,
  DB_FIELD_SMALLINT = 3,
  DB_FIELD_INT = 4,
  DB_FIELD_BIGINT = 5,  // also every SQLite integer
  DB_FIELD_FLOAT = 6,   // also every SQLite real
  DB_FIELD_DOUBLE = 7,
  DB_FIELD_TIMESTAMP = 8,
  DB_FIELD_DATE = 9,
  DB_FIELD_TIME = 10,
  DB_FIELD_BLOB = 11,
  DB_FIELD_VARCHAR = 12,  // also every SQLite text
  DB_FIELD_WVARCHAR = 13,
};

// "tinyint", "smallint", "int", "bigint", "float", "double", "timestamp",
// "date", "time", "blob", "varchar"; "unknown" for every other code.
const char* GetDBFieldTypeName(int type);

// The description of one column.
class eDBField {
 public:
  eDBField() = default;
  explicit eDBField(const std::string& name) : name_(name) {}
  virtual ~eDBField() = default;

  const std::string& GetName() const { return name_; }
  int GetType() const { return type_; }
  void SetType(int type) { type_ = type; }
  // The column's length in bytes as the back-end reports it, or for a cell
  // the byte count of its value.
  int GetSize() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool IsUnsigned() const { return unsigned_; }
  void SetUnsigned(bool value) { unsigned_ = value; }

 private:
  std::string name_;
  int type_ = DB_FIELD_NONE;
  int size_ = 0;
  bool unsigned_ = false;
};

// One value of a row. Integers are in the value; floating-point numbers are
// in the value's low 4 bytes as a 32-bit float and, at full precision, in
// GetDouble(); every other type keeps its bytes in the data.
class eDBCell : public eDBField {
 public:
  explicit eDBCell(const std::string& name) : eDBField(name) {}

  int64_t GetValue() const { return value_; }
  void SetValue(int64_t value) {
    value_ = value;
    real_ = static_cast<double>(value);
  }
  // The 32-bit float stored in the low 4 bytes of the value.
  float GetFloat() const;
  // The floating-point value at full precision (for integer cells, the
  // integer as a double).
  double GetDouble() const { return real_; }
  // Stores the number both ways: as a 32-bit float in the value's low 4
  // bytes and as the double.
  void SetReal(double value);

  const std::string& GetData() const { return data_; }
  void SetData(const void* bytes, size_t count);
  void SetData(std::string data) { data_ = std::move(data); }
  // A copy of the data.
  std::string AsString() const { return data_; }

 private:
  int64_t value_ = 0;
  double real_ = 0.0;
  std::string data_;
};

// The cells of one row in column order, found by exact column name.
class eDBRow : public eVectorName<eDBCell, 0> {
 public:
  eDBRow() = default;
  eDBRow(const eDBRow&) = delete;
  eDBRow& operator=(const eDBRow&) = delete;
  ~eDBRow() override { Clear(); }

  using eVectorName<eDBCell, 0>::Find;
  eDBCell* Find(const std::string& name) { return Find(name.c_str()); }
};

// The column descriptions of a result, in column order.
class eDBFields : public eVectorName<eDBField, 0> {
 public:
  eDBFields() = default;
  eDBFields(const eDBFields&) = delete;
  eDBFields& operator=(const eDBFields&) = delete;
  ~eDBFields() override { Clear(); }

  using eVectorName<eDBField, 0>::Find;
  eDBField* Find(const std::string& name) { return Find(name.c_str()); }
};

// The rows of a result in the order fetched.
class eDBRows : public eVectorGeneric<eDBRow> {
 public:
  eDBRows() = default;
  eDBRows(const eDBRows&) = delete;
  eDBRows& operator=(const eDBRows&) = delete;
  ~eDBRows() override { Clear(); }

  // A new empty row appended to the rows.
  eDBRow* AddRow();
};

// The outcome of one statement.
class eDBResult {
 public:
  eDBResult() = default;
  eDBResult(const eDBResult&) = delete;
  eDBResult& operator=(const eDBResult&) = delete;
  ~eDBResult() {
    rows.Clear();
    fields.Clear();
  }

  eDBRows rows;
  eDBFields fields;
};

// The results of one query in statement order.
class eDBResults : public eVectorGeneric<eDBResult> {
 public:
  eDBResults() = default;
  eDBResults(const eDBResults&) = delete;
  eDBResults& operator=(const eDBResults&) = delete;
  ~eDBResults() override { Clear(); }

  // A new empty result appended to the results.
  eDBResult* AddResult();
};

// The base of every database command.
class eDBQuery : public eReferenced {
 public:
  // `kind`: a tag of the class (0 ordinary commands, 1 log-line inserts);
  // `owner`: who receives the outcome (not owned; may be null);
  // `database_id`: the connection a multi-wrapper routes to (-1 none);
  // `id`: the initial list id; `use_transaction`: run the statements between
  // BEGIN and COMMIT/ROLLBACK.
  eDBQuery(int kind, void* owner, int database_id, int id, bool use_transaction);
  ~eDBQuery() override;

  // The full SQL text, one or more statements separated by ";". Runs on the
  // database thread. An empty text means there is nothing to execute.
  virtual std::string BuildSQL() = 0;
  // Forgets the owner; called under the wrapper's input lock when the owner
  // cancels its queries.
  virtual void DetachOwner() { owner_.store(nullptr); }
  // Runs on the consumer thread after execution: reads success and results
  // and tells the owner.
  virtual void OnComplete() {}
  // Binds the parameters of one prepared SQLite statement before it is
  // stepped; a result other than 0 (SQLITE_OK) fails the statement.
  virtual int Bind(sqlite3_stmt* statement) { return 0; }

  // The id that the last list to add the query wrote. A query sits in two
  // lists of the wrapper at once (each guarded by its own lock), so the id
  // is atomic.
  int GetId() const { return id_.load(std::memory_order_relaxed); }
  void SetId(int id) { id_.store(id, std::memory_order_relaxed); }
  int GetKind() const { return kind_; }
  int GetDatabaseId() const { return database_id_; }
  void* GetOwner() const { return owner_.load(); }
  bool IsUseTransaction() const { return use_transaction_; }

  eDBResults& GetResults() { return results_; }
  const eDBResults& GetResults() const { return results_; }
  bool IsSuccess() const { return success_; }
  void SetSuccess(bool success) { success_ = success; }
  eTimer& GetTimer() { return timer_; }

 private:
  std::atomic<int> id_;
  const int kind_;
  const int database_id_;
  std::atomic<void*> owner_;
  eDBResults results_;
  bool success_ = false;
  eTimer timer_;
  const bool use_transaction_;
};

// Length limits of string parameters by name. A value longer than its limit
// is cut to the limit and one line is logged.
class eDBStringValidatorGeneric {
 public:
  // `tag` is kept for the owner (for instance a table or schema number); the
  // validator does not use it.
  explicit eDBStringValidatorGeneric(int tag = 0) : tag_(tag) {}

  // Sets the limit of a name (0 removes it).
  void SetLimit(const std::string& name, int limit);
  // The limit of a name, 0 when it has none.
  int GetLimit(const std::string& name) const;
  // The value, or its first `limit` bytes when it is longer.
  std::string Check(const std::string& name, const std::string& value) const;
  // The value, or its first `limit` wide characters when it is longer.
  std::wstring Check(const std::string& name, const std::wstring& value) const;

  int GetTag() const { return tag_; }

 private:
  std::map<std::string, int> limits_;
  int tag_;
};
