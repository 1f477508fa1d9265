// The JSON frame of the Gmail service: the base of the answer classes that
// read the bodies of Gmail, OAuth2 and People answers, the base of the
// request bodies it writes, and the strict value readers they share.
//
// An answer class reads a parsed value in FromJson through the readers
// below; a missing required key or a value of the wrong type throws the JSON
// library's exception and ends the reading there. Parse catches it, writes
// one warning and reports the answer as not fitting, so the message that
// asked answers with a failure instead of success with empty data:
//
//   xEmailGSuite::eJsonFoldersAck ack;
//   if (ack.Parse(msg->content)) folders = ack.folders;   // else FAIL_BY_SERVICE
//
// The library parses iteratively, so deep nesting costs no stack while
// parsing; still, a text nested deeper than "zvk_email_gsuite_jsonDepthMax"
// levels is refused as it is read (ParseJson), so a hostile answer cannot
// make the parser build and tear down a tree of 100,000 levels. Our own
// walks over nested parts are capped by a setting as well.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace xEmailGSuite {

// Base of the answer classes.
class eJsonFromServer {
 public:
  eJsonFromServer() = default;
  virtual ~eJsonFromServer() = default;
  eJsonFromServer(const eJsonFromServer&) = default;
  eJsonFromServer& operator=(const eJsonFromServer&) = default;

  // Whether the answer holds what its message needs.
  virtual bool IsValid() const { return true; }
  // A log text; empty unless the class says otherwise.
  virtual std::string ToString() const { return {}; }
  // Reads `value` into the fields; throws the JSON library's exception on a
  // missing required key or a wrong type (fields read before stay filled).
  virtual void FromJson(const nlohmann::json& value) = 0;

  // Parses `text` and reads it. False for an empty text (no warning), for a
  // text that is not JSON or does not fit the class (one warning), and when
  // IsValid is false.
  [[nodiscard]] bool Parse(const std::string& text);
  // True when the last Parse stopped on a text that is not JSON or does not
  // fit.
  bool Misfit() const { return misfit_; }

 private:
  bool misfit_ = false;
};

// Base of the request bodies.
class eJsonToServer {
 public:
  eJsonToServer() = default;
  virtual ~eJsonToServer() = default;
  eJsonToServer(const eJsonToServer&) = default;
  eJsonToServer& operator=(const eJsonToServer&) = default;

  virtual bool IsValid() const { return true; }
  virtual std::string ToString() const { return {}; }
  // Fills `value`; false when there is nothing to send.
  [[nodiscard]] virtual bool ToJson(nlohmann::json& value) = 0;

  // The compact JSON text of ToJson (no blanks, non-ASCII as it is); empty
  // when ToJson returns false. An exception is logged and what was built up
  // to it is written.
  void ToText(std::string& out);
};

// Parses `text` into `value`, refusing nesting deeper than
// "zvk_email_gsuite_jsonDepthMax": throws the library's parse error for a
// text that is not JSON and its out-of-range error for one nested too deep.
void ParseJson(const std::string& text, nlohmann::json& value);

// The readers. Keys are looked up by exact name.
//
// The member `key` of `object`; throws when `object` is not an object or has
// no such member.
const nlohmann::json& JsonAt(const nlohmann::json& object, const char* key);
// The member `key`, or null when it is missing; throws when `object` is not
// an object.
const nlohmann::json* JsonFind(const nlohmann::json& object, const char* key);
// A string value; throws for any other type.
std::string JsonString(const nlohmann::json& value);
// A number as an unsigned 64-bit integer: integers as they are (negative
// ones as 0), floating-point values truncated and clamped to the range;
// throws for any other type (booleans included).
uint64_t JsonNumber(const nlohmann::json& value);
// `value` itself when it is an array; throws otherwise.
const nlohmann::json& JsonArray(const nlohmann::json& value);
// Throws the library's type error for `value` with `what`.
[[noreturn]] void JsonFail(const nlohmann::json& value, const std::string& what);

// Writes "nlohman exception: %1%" (a JSON library exception) or "nlohman
// undefined exception" (any other) as a warning located at `file`/`line`.
void LogJsonException(const char* file, int line, const std::exception* library_exception);

}  // namespace xEmailGSuite
