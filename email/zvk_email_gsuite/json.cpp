#include "zvk_email_gsuite/internal/json.h"

#include <limits>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_email_gsuite/gsuite_settings.h"

namespace xEmailGSuite {

namespace {

// The library's parse errors quote the token they stopped in ("last read:
// '...'"), which may be a token or a secret of the answer: that quote is
// left out.
std::string WithoutInput(std::string text) {
  const std::string marker = "; last read: '";
  const size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  const size_t expected = text.find("'; expected ", at + marker.size());
  const std::string rest = expected == std::string::npos ? "" : text.substr(expected + 1);
  return text.substr(0, at) + "; last read: (not shown)" + rest;
}

}  // namespace

void LogJsonException(const char* file, int line, const std::exception* library_exception) {
  if (library_exception != nullptr) {
    xConsole::WarningS(file, line,
                       format("nlohman exception: %1%") % WithoutInput(library_exception->what()));
  } else {
    xConsole::Warning(file, line, "nlohman undefined exception");
  }
}

void ParseJson(const std::string& text, nlohmann::json& value) {
  using json = nlohmann::json;
  const int max = g_jsonDepthMax.Value();
  // The callback sees each opening bracket with the depth of the value that
  // holds it; the text's own top level is depth 0.
  json::parser_callback_t guard = [max](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= max) {
      throw json::out_of_range::create(
          406, (format("JSON nested deeper than %1% levels") % max).str(), nullptr);
    }
    return true;
  };
  value = json::parse(text, guard);
}

bool eJsonFromServer::Parse(const std::string& text) {
  misfit_ = false;
  if (text.empty()) return false;
  try {
    nlohmann::json value;
    ParseJson(text, value);
    FromJson(value);
  } catch (const nlohmann::json::exception& e) {
    misfit_ = true;
    LogJsonException(__FILE__, __LINE__, &e);
  } catch (...) {
    misfit_ = true;
    LogJsonException(__FILE__, __LINE__, nullptr);
  }
  return !misfit_ && IsValid();
}

void eJsonToServer::ToText(std::string& out) {
  out.clear();
  nlohmann::json value;
  bool filled = false;
  try {
    filled = ToJson(value);
  } catch (const nlohmann::json::exception& e) {
    filled = true;
    LogJsonException(__FILE__, __LINE__, &e);
  } catch (...) {
    filled = true;
    LogJsonException(__FILE__, __LINE__, nullptr);
  }
  if (!filled) return;
  try {
    // Invalid UTF-8 is replaced rather than thrown on: the body is still sent.
    out = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    LogJsonException(__FILE__, __LINE__, &e);
    out.clear();
  }
}

void JsonFail(const nlohmann::json& value, const std::string& what) {
  throw nlohmann::json::type_error::create(302, what + ", but is " + std::string(value.type_name()),
                                           &value);
}

const nlohmann::json& JsonAt(const nlohmann::json& object, const char* key) {
  return object.at(key);
}

const nlohmann::json* JsonFind(const nlohmann::json& object, const char* key) {
  if (!object.is_object())
    JsonFail(object, std::string("looking up \"") + key + "\" needs an object");
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string JsonString(const nlohmann::json& value) {
  if (!value.is_string()) JsonFail(value, "type must be string");
  return value.get_ref<const std::string&>();
}

uint64_t JsonNumber(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    return number < 0 ? 0 : static_cast<uint64_t>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!(number > 0)) return 0;  // also NaN
    if (number >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(number);
  }
  JsonFail(value, "type must be number");
}

const nlohmann::json& JsonArray(const nlohmann::json& value) {
  if (!value.is_array()) JsonFail(value, "type must be array");
  return value;
}

}  // namespace xEmailGSuite
