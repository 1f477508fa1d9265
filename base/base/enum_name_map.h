// Name maps of the service protocol's enumerations, and the machinery that
// generates an enumeration with its name map from one list.
//
// Every protocol enumeration is a signed 32-bit value with an upper-case name
// per value; the largest int (kEnumInvalid) is reserved as "not set" and has
// no name. Each enumeration `E` gets:
//  - a name-map class `E_Enum` with one process-wide instance, built on the
//    first call of `E_Enum::Instance()` (thread-safe static initialisation)
//    and only read afterwards: the value's name ("INVALID" for the largest
//    int, "UNKNOWN_ENUM_ITEM" for a value without a name), the validity test
//    that records and messages apply to their enumeration fields, and the
//    reverse lookup by exact name;
//  - its log form: `format` prints the name in "%1%" mode and the number in
//    printf mode (through the formatter's name tables, enum_names.h);
//  - its SDL form: the value as a 32-bit integer token, read without any
//    check (`reader >> value`, `writer << value`);
//  - its DER form: an `xDer::eEnum<E>` field (der.h), an int32 of the value.
//
// An enumeration is declared from a list macro of the form
//
//   #define ZVK_LIST_COLOUR(ITEM, ALIAS)
//     ITEM(RED, 0) ALIAS(FIRST_COLOUR, 1) ITEM(GREEN, 1)
//
// (one macro, continued over lines with backslashes), where ITEM names a
// value and ALIAS gives a value a second enumerator whose name the map does
// not keep: the map is built in list order and a later name of the same
// value replaces an earlier one. ITEM may carry further arguments for lists
// of its own (protocol_enums.h uses one for the module short names). Then,
// inside the enumeration's namespace, ZVK_PROTOCOL_ENUM_DECLARE(eColour,
// ZVK_LIST_COLOUR) declares the enumeration and its map class; at global
// scope ZVK_PROTOCOL_ENUM_FORMAT(ns::eColour) gives it its log form; and in
// one .cpp file ZVK_PROTOCOL_ENUM_DEFINE(ns, eColour, ZVK_LIST_COLOUR)
// defines both tables.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <type_traits>

#include "sdl_reader.h"
#include "sdl_writer.h"
#include "zvk_base/enum_names.h"

namespace xBase {

// The reserved "not set" value of every protocol enumeration.
inline constexpr int kEnumInvalid = INT_MAX;

// The value-to-name map shared by all name-map classes. Names are string
// literals; the texts returned point at them and live as long as the process.
class eEnumNameMapBase {
 public:
  using eMap = std::map<int, const char*>;
  using eIterator = eMap::const_iterator;

  // "INVALID" for kEnumInvalid, "UNKNOWN_ENUM_ITEM" for a value without an
  // entry, otherwise the entry's name. Never null.
  const char* GetValueName(int value) const;
  // False for kEnumInvalid, otherwise whether the map has an entry.
  bool IsValidValue(int value) const;
  // True when some entry's name equals `name` exactly (case matters).
  bool HasName(std::string_view name) const;
  // The value of the first entry (ascending value order) named `name`
  // exactly; kEnumInvalid when none is.
  int FindValue(std::string_view name) const;
  // Sets the entry of `value` to `name`, creating it or replacing its name.
  // Called only while a map is built.
  void Add(int value, const char* name);

  // The entries in ascending value order.
  eIterator Begin() const { return map_.begin(); }
  eIterator End() const { return map_.end(); }
  size_t GetCount() const { return map_.size(); }
  bool IsEmpty() const { return map_.empty(); }

 protected:
  eEnumNameMapBase() = default;
  ~eEnumNameMapBase() = default;
  eEnumNameMapBase(const eEnumNameMapBase&) = delete;
  eEnumNameMapBase& operator=(const eEnumNameMapBase&) = delete;

 private:
  eMap map_;
};

// The typed operations of the name map of enumeration E.
template <class E>
class eEnumNameMap : public eEnumNameMapBase {
 public:
  static_assert(std::is_enum_v<E>);
  const char* GetName(E value) const { return GetValueName(static_cast<int>(value)); }
  bool IsValid(E value) const { return IsValidValue(static_cast<int>(value)); }
};

// Maps a protocol enumeration to its name-map class: `eNames` is `E_Enum`.
// Specialised by ZVK_PROTOCOL_ENUM_DECLARE.
template <class E>
struct eEnumTraits {};

// True for the enumerations declared by ZVK_PROTOCOL_ENUM_DECLARE.
template <class E>
concept ProtocolEnum = std::is_enum_v<E> && requires { typename eEnumTraits<E>::eNames; };

// The name of a value of a protocol enumeration (see GetValueName).
template <ProtocolEnum E>
const char* EnumName(E value) {
  return eEnumTraits<E>::eNames::Instance().GetName(value);
}

// Whether a value of a protocol enumeration is valid (see IsValidValue).
template <ProtocolEnum E>
bool IsValidEnum(E value) {
  return eEnumTraits<E>::eNames::Instance().IsValid(value);
}

// The reserved "not set" value of E.
template <ProtocolEnum E>
constexpr E InvalidEnum() {
  return static_cast<E>(kEnumInvalid);
}

// SDL form: the value as a 32-bit integer token. Reading stores whatever
// integer comes, unchecked; IsValid rejects it later where it matters.
template <ProtocolEnum E>
eSDLReader& operator>>(eSDLReader& reader, E& value) {
  value = static_cast<E>(reader.ReadInt32());
  return reader;
}
template <ProtocolEnum E>
eSDLWriter& operator<<(eSDLWriter& writer, E value) {
  writer.Stream().WriteInt32(static_cast<int32_t>(value));
  return writer;
}

}  // namespace xBase

// ---- generation ------------------------------------------------------------

// List-item expanders.
#define ZVK_PE_ENUMERATOR(name, value, ...) name = value,
#define ZVK_PE_ADD(name, value, ...) Add(value, #name);
#define ZVK_PE_TABLE_ENTRY(name, value, ...) {value, #name},
#define ZVK_PE_NOTHING(name, value, ...)

// Declares enumeration E and its name-map class E_Enum (inside the
// enumeration's namespace).
#define ZVK_PROTOCOL_ENUM_DECLARE(E, LIST)                                 \
  enum class E : int { LIST(ZVK_PE_ENUMERATOR, ZVK_PE_ENUMERATOR) };      \
  class E##_Enum : public ::xBase::eEnumNameMap<E> {                      \
   public:                                                                 \
    /* The one name map of E, built on first use. */                       \
    static const E##_Enum& Instance();                                     \
                                                                           \
   private:                                                                \
    E##_Enum();                                                            \
    ~E##_Enum() = default;                                                 \
  };                                                                       \
  template <>                                                              \
  struct eEnumTraits<E> {                                                  \
    using eNames = E##_Enum;                                               \
  }

// Gives E (fully qualified) its log form (at global scope).
#define ZVK_PROTOCOL_ENUM_FORMAT(E) ZVK_ENUM_WITH_NAMES(E)

// Defines the name map of NS::E and its formatter table from LIST (at
// global scope, in one .cpp file). The map takes every name in list order,
// so an alias is replaced by the ITEM of its value that follows; the
// formatter's table takes the ITEMs only, which leaves it the same names.
#define ZVK_PROTOCOL_ENUM_DEFINE(NS, E, LIST)                              \
  NS::E##_Enum::E##_Enum() { LIST(ZVK_PE_ADD, ZVK_PE_ADD) }               \
  const NS::E##_Enum& NS::E##_Enum::Instance() {                          \
    static const E##_Enum instance;                                        \
    return instance;                                                       \
  }                                                                        \
  const xEnumWithNames::eNameTable& xEnumWithNames::eDef<NS::E>::Get() {  \
    static const xEnumWithNames::eNameTable table{                         \
        LIST(ZVK_PE_TABLE_ENTRY, ZVK_PE_NOTHING)};                         \
    return table;                                                          \
  }
