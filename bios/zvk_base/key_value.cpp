// Named, typed values and their log texts.
#include "zvk_base/key_value.h"

#include <cstring>

#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

// Builds named values of seven types and turns them, singly or as lists, into log text, with
// lookup and text-to-number helpers beside them. Each factory packs its value into one shared
// number field, or into the text field for strings, and records a type tag. ToString() reads the
// tag to undo that packing, so a factory and its case there must change together.
eKeyValue eKeyValue::UInt32(const std::string& name, uint32_t value) {
  return eKeyValue(name, TYPE_UINT32, value);
}
eKeyValue eKeyValue::Int32(const std::string& name, int32_t value) {
  // Going through uint32_t avoids sign extension: -1 is stored as 0xFFFFFFFF, and ToString() casts
  // it back to -1.
  return eKeyValue(name, TYPE_INT32, static_cast<uint32_t>(value));
}
eKeyValue eKeyValue::UInt64(const std::string& name, uint64_t value) {
  return eKeyValue(name, TYPE_UINT64, value);
}
eKeyValue eKeyValue::Int64(const std::string& name, int64_t value) {
  return eKeyValue(name, TYPE_INT64, static_cast<uint64_t>(value));
}
eKeyValue eKeyValue::String(const std::string& name, const std::string& value) {
  return eKeyValue(name, TYPE_STRING, 0, value);
}
eKeyValue eKeyValue::Bool(const std::string& name, bool value) {
  return eKeyValue(name, TYPE_BOOL, value ? 1 : 0);
}
eKeyValue eKeyValue::Float(const std::string& name, float value) {
  uint32_t bits = 0;
  // Copies the bit pattern instead of converting the value, so 1.5f keeps its fraction; ToString()
  // copies the bits back.
  std::memcpy(&bits, &value, sizeof(bits));
  return eKeyValue(name, TYPE_FLOAT, bits);
}

// The texts are joined directly rather than through a pattern, so that a
// name or text holding "%2%" prints as it is.
std::string eKeyValue::ToString() const {
  const std::string head = name + "/";
  switch (type) {
    case TYPE_UINT32:
      return head + ::ToString(static_cast<unsigned int>(number & 0xFFFFFFFFu));
    case TYPE_INT32:
      return head + ::ToString(static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(number))));
    case TYPE_UINT64:
      return head + ::ToString(static_cast<unsigned long long>(number));
    case TYPE_INT64:
      return head + ::ToString(static_cast<long long>(number));
    case TYPE_STRING:
      return head + "\"" + text + "\"";
    case TYPE_BOOL:
      return head + ((number & 0xFF) != 0 ? "1" : "0");
    case TYPE_FLOAT: {
      const uint32_t bits = static_cast<uint32_t>(number);
      float value = 0;
      std::memcpy(&value, &bits, sizeof(value));
      return head + ::ToString(value);
    }
    default:
      // An unknown type gives an empty text, without even the name.
      return std::string();
  }
}

std::string KeyValueListToString(const eKeyValueList& items, const std::string& prefix,
                                 const std::string& suffix) {
  std::string result = "size/";
  result += ::ToString(static_cast<unsigned long long>(items.size()));
  // An empty list gives just "size/0"; two items with empty prefix and suffix give "size/2,
  // items/(a/1, b/2)".
  if (items.empty()) return result;
  result += ", items/(";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) result += ", ";
    result += prefix + items[i].ToString() + suffix;
  }
  result += ")";
  return result;
}

// The first match wins. The result points into `items`, so it must not outlive the list; null
// means not found.
const eKeyValue* FindKeyValue(const eKeyValueList& items, const std::string& name) {
  for (const eKeyValue& item : items) {
    if (xStringsUtils::IsEqualNonSensitive(item.name, name)) return &item;
  }
  return nullptr;
}

// An empty list counts as valid.
bool AllKeyValuesValid(const eKeyValueList& items) {
  for (const eKeyValue& item : items) {
    if (!item.IsValid()) return false;
  }
  return true;
}

uint16_t TextToUInt16(const std::string& text) {
  const uint32_t value = TextToUInt32(text);
  // Clamps instead of wrapping: "70000" gives 65535, not 4464.
  return value >= 65536 ? 65535 : static_cast<uint16_t>(value);
}

uint32_t TextToUInt32(const std::string& text) {
  unsigned int value = 0;
  FromString(value, text);
  return value;
}

uint64_t TextToUInt64(const std::string& text) {
  // FromString binds its target by reference and has no unsigned long overload, which uint64_t is
  // on some platforms.
  unsigned long long value = 0;
  FromString(value, text);
  return value;
}
