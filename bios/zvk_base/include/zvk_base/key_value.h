// Named, typed values and their log texts.
//
// `eKeyValue` is a name with one value of a small set of types (unsigned or
// signed 32-bit, unsigned or signed 64-bit, string, bool, float). Its text is
// the name, a slash and the value ("port/443", "host/\"a.b\""); a list of
// them prints as one log text:
//
//   eKeyValueList items{eKeyValue::Int32("a", 5), eKeyValue::String("b", "x")};
//   KeyValueListToString(items, "", "");   // size/2, items/(a/5, b/"x")
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class eKeyValue {
 public:
  // Value types.
  enum eType {
    TYPE_UINT32 = 0,
    TYPE_INT32 = 1,
    TYPE_UINT64 = 2,
    TYPE_INT64 = 3,
    TYPE_STRING = 4,
    TYPE_BOOL = 5,
    TYPE_FLOAT = 6,
  };

  eKeyValue() = default;
  eKeyValue(std::string name_, int type_, uint64_t number_, std::string text_ = std::string())
      : name(std::move(name_)), type(type_), number(number_), text(std::move(text_)) {}
  eKeyValue(const eKeyValue&) = default;
  eKeyValue& operator=(const eKeyValue&) = default;
  virtual ~eKeyValue() = default;

  static eKeyValue UInt32(const std::string& name, uint32_t value);
  static eKeyValue Int32(const std::string& name, int32_t value);
  static eKeyValue UInt64(const std::string& name, uint64_t value);
  static eKeyValue Int64(const std::string& name, int64_t value);
  static eKeyValue String(const std::string& name, const std::string& value);
  static eKeyValue Bool(const std::string& name, bool value);
  static eKeyValue Float(const std::string& name, float value);

  // True when the name is not empty.
  virtual bool IsValid() const { return !name.empty(); }

  // A copy of the text value.
  std::string GetText() const { return text; }
  // "name/value" by type: the number as unsigned or signed 32- or 64-bit,
  // "1" or "0" for bool, "%g" for float, the text in double quotes for a
  // string; empty for an unknown type.
  std::string ToString() const;

  std::string name;
  int type = TYPE_UINT32;
  // Types 0-3, 5, 6: the value (the low 32 bits for 32-bit types, the low
  // byte for bool, the float's bits for float).
  uint64_t number = 0;
  std::string text;  // type 4
};

// Items by value, in insertion order.
using eKeyValueList = std::vector<eKeyValue>;

// "size/N" followed, when there are items, by ", items/(" and every item as
// prefix + ToString + suffix, joined with ", ", and ")".
std::string KeyValueListToString(const eKeyValueList& items, const std::string& prefix = "",
                                 const std::string& suffix = "");
// The first item whose name equals `name` ignoring ASCII case; null when none.
const eKeyValue* FindKeyValue(const eKeyValueList& items, const std::string& name);
// True when every item is valid (true for an empty list).
bool AllKeyValuesValid(const eKeyValueList& items);

// Unsigned numbers from text (FromString: "0x" hexadecimal or decimal).
// TextToUInt16 gives 65535 for values of 65536 and more.
uint16_t TextToUInt16(const std::string& text);
uint32_t TextToUInt32(const std::string& text);
uint64_t TextToUInt64(const std::string& text);
