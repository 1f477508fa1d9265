// Display names of enumeration values.
//
// An enumeration gets a value-to-name table by specialising
// `xEnumWithNames::eDef<E>` with a static `Get()` that returns the table; once
// the specialisation is visible, `format` prints values of E by name. The
// macros below do both steps:
//
//   // in the header that declares the enumeration, at global scope:
//   ZVK_ENUM_WITH_NAMES(xEmail::eServiceType);
//   // in one .cpp file, at global scope:
//   ZVK_ENUM_NAMES_DEFINE(xEmail::eServiceType,
//                         {0, "SMTP_IMAP"}, {1, "GSUITE"}, {2, "MS_GRAPH"});
//
// The table is built once, on first use (thread-safe), and is never
// destroyed: threads that still run while the process exits (a worker that
// logs its last state change) may print names after the static objects have
// gone. A value missing from the table prints as "UNKNOWN_ENUM_ITEM",
// and the reserved invalid value (the largest int) as "INVALID".
#pragma once

#include <climits>
#include <concepts>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace xEnumWithNames {

inline constexpr const char* kInvalidName = "INVALID";
inline constexpr const char* kUnknownName = "UNKNOWN_ENUM_ITEM";
// The reserved invalid value of every enumeration with names.
inline constexpr int kInvalidValue = INT_MAX;

// One display name and its value. Names are string literals (static storage).
struct eEntry {
  int value;
  const char* name;
};

// The value-to-name table of one enumeration.
class eNameTable {
 public:
  eNameTable(std::initializer_list<eEntry> entries) : entries_(entries) {}

  // The name of `value`, or null when the table has none.
  const char* Find(int value) const {
    for (const eEntry& entry : entries_) {
      if (entry.value == value) return entry.name;
    }
    return nullptr;
  }
  const std::vector<eEntry>& Entries() const { return entries_; }

 private:
  std::vector<eEntry> entries_;
};

// The display name of `value` in `table`: "INVALID" for the largest int,
// "UNKNOWN_ENUM_ITEM" when the table has no entry; never null.
inline const char* Name(const eNameTable& table, int value) {
  if (value == kInvalidValue) return kInvalidName;
  const char* name = table.Find(value);
  return name != nullptr ? name : kUnknownName;
}

// Base of every specialisation of eDef; gives it the Name lookup.
struct eDefBase {
  static const char* Name(const eNameTable& table, int value) {
    return xEnumWithNames::Name(table, value);
  }
};

// The primary template has no table. Specialisations derive from eDefBase and
// declare `static const eNameTable& Get();`.
template <class E>
struct eDef {};

// True when enumeration E has a name table.
template <class E>
concept HasNames = std::is_enum_v<E> && requires {
  { eDef<E>::Get() } -> std::same_as<const eNameTable&>;
};

// The display name of an enumeration value with a table.
template <class E>
  requires HasNames<E>
const char* NameOf(E value) {
  return Name(eDef<E>::Get(), static_cast<int>(value));
}

}  // namespace xEnumWithNames

// Declares the name table of enumeration E (use at global scope, in the
// header that declares E, so that every user of `format` sees it).
#define ZVK_ENUM_WITH_NAMES(E)                                    \
  template <>                                                     \
  struct xEnumWithNames::eDef<E> : xEnumWithNames::eDefBase {     \
    static const xEnumWithNames::eNameTable& Get();               \
  }

// Defines the name table of E from {value, "NAME"} entries (use at global
// scope in one .cpp file).
#define ZVK_ENUM_NAMES_DEFINE(E, ...)                                            \
  const xEnumWithNames::eNameTable& xEnumWithNames::eDef<E>::Get() {           \
    static const xEnumWithNames::eNameTable* table =                             \
        new xEnumWithNames::eNameTable{__VA_ARGS__}; /* never destroyed */      \
    return *table;                                                               \
  }
