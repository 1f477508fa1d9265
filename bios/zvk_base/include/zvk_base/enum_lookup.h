// Lookups in {name, value} tables of enumerations.
//
// Code that prints and parses state names keeps a plain array of entries
// ended by an entry whose name is null:
//
//   const xEnumWithNames::eNameValue kStates[] = {
//       {"CONNECTED", 1}, {"DISCONNECTED", 2}, {nullptr, 0}};
//   const xEnumWithNames::eNameValue* entry = xEnumWithNames::FindByName(kStates, "connected");
//   const char* name = entry ? entry->name : "UNKNOWN";
//
// The same lookups work on the name tables of enum_names.h.
#pragma once

#include <cstdint>

#include "zvk_base/enum_names.h"

namespace xEnumWithNames {

// One entry of a null-terminated table.
struct eNameValue {
  const char* name;
  int32_t value;
};

// The first entry whose value equals `value`, or null (also for a null table).
const eNameValue* FindByValue(const eNameValue* table, int32_t value);
// The first entry whose name equals `name` ignoring the case of ASCII letters,
// or null (also for a null table or name).
const eNameValue* FindByName(const eNameValue* table, const char* name);

// The same over a name table of enum_names.h.
const eEntry* FindByValue(const eNameTable& table, int value);
const eEntry* FindByName(const eNameTable& table, const char* name);

}  // namespace xEnumWithNames
