// Typed access to parsed JSON for the Graph readers: every reader takes its
// members through these, so that the type rules are the same everywhere. A
// wrong type throws a std::exception whose text names it ("type must be
// string, but is null"), which ends the reading.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace xEmailMSGraph::xJsonRead {

[[noreturn]] inline void TypeError(const char* wanted, const nlohmann::json& value) {
  throw std::runtime_error(std::string("[json.exception.type_error.302] type must be ") + wanted +
                           ", but is " + value.type_name());
}

// Calls `visit(name, member)` for each member of an object, in ascending
// byte order of the names. A value that is not an object has nothing to
// visit; with `object_needed`, such a value fails unless it is null or an
// empty array.
template <class F>
void Members(const nlohmann::json& value, bool object_needed, F&& visit) {
  if (!value.is_object()) {
    if (object_needed && !value.is_null() && !(value.is_array() && value.empty())) {
      TypeError("object", value);
    }
    return;
  }
  for (auto it = value.begin(); it != value.end(); ++it) visit(it.key(), it.value());
}

// Calls `visit(element)` for each element of an array; nothing for any other
// value.
template <class F>
void Elements(const nlohmann::json& value, F&& visit) {
  if (!value.is_array()) return;
  for (const nlohmann::json& element : value) visit(element);
}

inline std::string String(const nlohmann::json& value) {
  if (!value.is_string()) TypeError("string", value);
  return value.get_ref<const std::string&>();
}

// A number as an unsigned count up to `max`: an integer by value, a floating
// number without its fraction. A negative, too large or non-finite number
// fails like a wrong type, since it cannot be a count.
inline uint64_t Unsigned(const nlohmann::json& value, uint64_t max) {
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n <= max) return n;
  } else if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= max) return static_cast<uint64_t>(n);
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^64 is the first double past every uint64_t.
    if (d >= 0 && d < 18446744073709551616.0 && static_cast<uint64_t>(d) <= max) {
      return static_cast<uint64_t>(d);
    }
  } else {
    TypeError("number", value);
  }
  throw std::runtime_error("[json.exception.out_of_range.406] number out of range: " +
                           value.dump());
}

}  // namespace xEmailMSGraph::xJsonRead
