// JSON to SDL conversion.
//
// Reads JSON (cpprestsdk's web::json::value) and writes the same data as SDL
// text (sdl_writer.h). The top-level value is written without an enclosing
// block, so a JSON object becomes a sequence of field blocks, one per line:
//
//   {"name": "x", "port": 25, "list": [1, 2]}
//
// becomes (CR LF line breaks, TAB indentation)
//
//   {list
//   	1
//   	2
//   }
//   {name "x"}
//   {port 25}
//
// Members come in the order cpprestsdk keeps them: sorted by key, unless the
// process asked it to keep the document order
// (web::json::keep_object_element_order).
//
// The mapping, by JSON type:
//   integer    32-bit values as such, larger ones as 64-bit values; an
//              unsigned value beyond the signed 64-bit range is written as a
//              float with a warning
//   fraction   (any number with a fraction or an exponent) a 32-bit float,
//              written "%g"; one beyond the float range is written as 0 with
//              a warning
//   boolean    1 or 0
//   string     a quoted SDL string (NUL characters, which SDL text cannot
//              hold, are dropped with a warning)
//   null       nothing
//   object     one block per member: "{", the key, the value, "}"
//   array      the elements one per line; an object or array element as an
//              anonymous block
// A key that is not an SDL name (letters, digits and "_", not starting with
// a digit) is written in an escaped form with a warning (JsonKeyToSDLName).
// Values nested deeper than kMaxJsonDepth are left out with a warning.
#pragma once

// cpprestsdk otherwise defines a macro U(x), which breaks code that uses U
// as a name (template parameters of GoogleTest, among others).
#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <string>

class eFileName;
class eSDLWriter;

// The deepest nesting of arrays and objects that is converted.
inline constexpr int kMaxJsonDepth = 256;

// Converts the JSON file into the SDL file (created or truncated); true on
// success. A file that cannot be read or parsed gives false with a warning,
// and then no SDL file is written. A leading UTF-8 byte-order mark is
// skipped. Files above the setting "zvk_io_jsonMaxFileSize" (bytes) are
// refused.
bool JsonToSDLFile(const eFileName& json_file, const eFileName& sdl_file);

// Writes one JSON value through the writer, as described above.
eSDLWriter& JsonToSDL(eSDLWriter& writer, const web::json::value& value);

// The SDL name of a JSON key: the key itself when it is an SDL name;
// otherwise every byte other than a letter, digit or "_" becomes "_" and two
// upper-case hex digits, a leading digit gets a "_" in front, and the empty
// key becomes "_".
std::string JsonKeyToSDLName(const std::string& key);

// True when `key` can be written as it is (letters, digits, "_"; not empty,
// not starting with a digit).
bool IsSDLName(const std::string& key);
