// Lookups in {name, value} tables of enumerations.
#include "zvk_base/enum_lookup.h"

namespace xEnumWithNames {

namespace {

// Case-insensitive equality of ASCII letters, independent of the locale.
bool IsEqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

const eNameValue* FindByValue(const eNameValue* table, int32_t value) {
  if (table == nullptr) return nullptr;
  for (const eNameValue* entry = table; entry->name != nullptr; ++entry) {
    if (entry->value == value) return entry;
  }
  return nullptr;
}

const eNameValue* FindByName(const eNameValue* table, const char* name) {
  if (table == nullptr || name == nullptr) return nullptr;
  for (const eNameValue* entry = table; entry->name != nullptr; ++entry) {
    if (IsEqualIgnoringCase(entry->name, name)) return entry;
  }
  return nullptr;
}

const eEntry* FindByValue(const eNameTable& table, int value) {
  for (const eEntry& entry : table.Entries()) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

const eEntry* FindByName(const eNameTable& table, const char* name) {
  if (name == nullptr) return nullptr;
  for (const eEntry& entry : table.Entries()) {
    if (entry.name != nullptr && IsEqualIgnoringCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace xEnumWithNames
