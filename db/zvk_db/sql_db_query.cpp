#include "zvk_db/sql_db_query.h"

#include <cstring>

#include "zvk_db/internal/sql_db_log.h"
#include "zvk_base/format.h"

const char* GetDBFieldTypeName(int type) {
  switch (type) {
    case DB_FIELD_TINYINT: return "tinyint";
    case DB_FIELD_SMALLINT: return "smallint";
    case DB_FIELD_INT: return "int";
    case DB_FIELD_BIGINT: return "bigint";
    case DB_FIELD_FLOAT: return "float";
    case DB_FIELD_DOUBLE: return "double";
    case DB_FIELD_TIMESTAMP: return "timestamp";
    case DB_FIELD_DATE: return "date";
    case DB_FIELD_TIME: return "time";
    case DB_FIELD_BLOB: return "blob";
    case DB_FIELD_VARCHAR: return "varchar";
    default: return "unknown";
  }
}

// ---------------------------------------------------------------------------
// Cells, rows, results

float eDBCell::GetFloat() const {
  const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(value_) & 0xFFFFFFFFu);
  float result;
  std::memcpy(&result, &bits, sizeof(result));
  return result;
}

void eDBCell::SetReal(double value) {
  const float narrow = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &narrow, sizeof(bits));
  value_ = static_cast<int64_t>(static_cast<uint64_t>(bits));
  real_ = value;
}

void eDBCell::SetData(const void* bytes, size_t count) {
  if (bytes == nullptr || count == 0) {
    data_.clear();
  } else {
    data_.assign(static_cast<const char*>(bytes), count);
  }
}

eDBRow* eDBRows::AddRow() {
  auto* row = new eDBRow();
  Add(row);
  return row;
}

eDBResult* eDBResults::AddResult() {
  auto* result = new eDBResult();
  Add(result);
  return result;
}

// ---------------------------------------------------------------------------
// eDBQuery

eDBQuery::eDBQuery(int kind, void* owner, int database_id, int id, bool use_transaction)
    : id_(id),
      kind_(kind),
      database_id_(database_id),
      owner_(owner),
      use_transaction_(use_transaction) {}

eDBQuery::~eDBQuery() { results_.Clear(); }

// ---------------------------------------------------------------------------
// eDBStringValidatorGeneric

void eDBStringValidatorGeneric::SetLimit(const std::string& name, int limit) {
  if (limit <= 0) {
    limits_.erase(name);
  } else {
    limits_[name] = limit;
  }
}

int eDBStringValidatorGeneric::GetLimit(const std::string& name) const {
  auto it = limits_.find(name);
  return it == limits_.end() ? 0 : it->second;
}

std::string eDBStringValidatorGeneric::Check(const std::string& name,
                                             const std::string& value) const {
  const int limit = GetLimit(name);
  if (limit == 0 || value.size() <= static_cast<size_t>(limit)) return value;
  // The value itself is not logged (it may be a stored secret): its size
  // stands in its place.
  DBLog(format("[DB] Too long string parameter: %1% (%2% bytes), limit %3%") % name %
        static_cast<unsigned long long>(value.size()) % limit);
  return value.substr(0, static_cast<size_t>(limit));
}

std::wstring eDBStringValidatorGeneric::Check(const std::string& name,
                                              const std::wstring& value) const {
  const int limit = GetLimit(name);
  if (limit == 0 || value.size() <= static_cast<size_t>(limit)) return value;
  DBLog(format("[DB] Too long DB wstring parameter: %1%, limit %2%") % name % limit);
  return value.substr(0, static_cast<size_t>(limit));
}
