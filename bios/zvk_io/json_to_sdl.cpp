// JSON to SDL conversion.
#include "zvk_io/json_to_sdl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>

#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_file.h"
#include "zvk_io/system_w.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"

namespace {

eSet<int> s_jsonMaxFileSize("zvk_io_jsonMaxFileSize", 64 * 1024 * 1024);

// Plain ASCII ranges, independent of the locale. Every byte of a multi-byte UTF-8 character fails
// the test and is therefore escaped in names.
bool IsNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A text of outside data for a warning: cut, with control bytes shown as
// "?".
std::string ForMessage(const std::string& text) {
  constexpr size_t kLimit = 80;
  std::string shown = text.substr(0, kLimit);
  for (char& c : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would turn into "?".
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  if (text.size() > kLimit) shown += "...";
  return shown;
}

// SDL text cannot hold a NUL character: such characters are dropped.
std::string WithoutNul(const std::string& text, const char* what) {
  if (text.find('\0') == std::string::npos) return text;
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != '\0') cleaned.push_back(c);
  }
  xConsole::WarningS(__FILE__, __LINE__,
                     format("Json %1% holds NUL characters; they are left out: \"%2%\"") % what %
                         ForMessage(cleaned));
  return cleaned;
}

// The tests run from the narrowest type to the widest, so the order matters: 25 is written as 32
// bits, 3000000000 as 64 bits, and 9223372036854775808 (2^63) reaches the third branch and becomes
// a float.
void WriteNumber(eSDLWriter& writer, const web::json::number& number) {
  eSDLWriter::eWriteStream& out = writer.Stream();
  if (number.is_int32()) {
    out.WriteInt32(number.to_int32());
  } else if (number.is_int64()) {
    out.WriteInt64(number.to_int64());
  } else if (number.is_integral()) {
    // An unsigned value beyond the signed 64-bit range.
    xConsole::WarningS(__FILE__, __LINE__,
                       format("Json number %1% does not fit 64 bits; written as a float") %
                           static_cast<unsigned long long>(number.to_uint64()));
    out.WriteFloat(static_cast<float>(number.to_double()));
  } else {
    const double value = number.to_double();
    // The range is tested while the value is still a double, since converting one beyond the float
    // range is undefined. 1e39 exceeds FLT_MAX (about 3.4e38) and is written as 0.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("Json number %1% does not fit a float; written as 0") % value);
      out.WriteFloat(0.0f);
    } else {
      out.WriteFloat(static_cast<float>(value));
    }
  }
}

// Declared ahead because WriteObject and WriteArray call it for their items and it calls them for
// nested ones. Its depth check bounds that recursion.
void WriteValue(eSDLWriter& writer, const web::json::value& value, int depth);

void WriteObject(eSDLWriter& writer, const web::json::object& object, int depth) {
  for (const auto& member : object) {
    const web::json::value& item = member.second;
    const bool nested = item.is_object() || item.is_array();
    std::string name = member.first;
    if (!IsSDLName(name)) {
      const std::string escaped = JsonKeyToSDLName(name);
      xConsole::WarningS(__FILE__, __LINE__,
                         format("Json key \"%1%\" is not an SDL name; written as %2%") %
                             ForMessage(name) % escaped);
      name = escaped;
    }
    writer << SDLBlockStart;
    writer.Stream().WriteRaw(name, 0);
    // Set before and after a nested value, so that its content and the closing brace start on
    // lines of their own; a plain value stays beside its name, as in {port 25}. A null member
    // still gets its block, with the name alone.
    if (nested) writer.Stream().new_line = true;
    WriteValue(writer, item, depth + 1);
    if (nested) writer.Stream().new_line = true;
    writer << SDLBlockEnd << SDLNewLine;
  }
}

// Plain elements are written bare and nested ones in blocks without a name. A null element writes
// no value, so [1, null, 2] yields only 1 and 2 and later elements move up.
void WriteArray(eSDLWriter& writer, const web::json::array& array, int depth) {
  for (const web::json::value& element : array) {
    if (element.is_object() || element.is_array()) {
      writer << SDLBlockStart;
      writer.Stream().new_line = true;
      WriteValue(writer, element, depth + 1);
      writer.Stream().new_line = true;
      writer << SDLBlockEnd << SDLNewLine;
    } else {
      WriteValue(writer, element, depth + 1);
    }
    writer.Stream().new_line = true;
  }
}

// `depth` is the number of arrays and objects around the value. At 256 a value is still written;
// at 257 it is dropped with a warning of its own. The caller has opened any enclosing block and
// closes it after the return, so the braces stay balanced.
void WriteValue(eSDLWriter& writer, const web::json::value& value, int depth) {
  if (depth > kMaxJsonDepth) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("Json nesting deeper than %1%; the inner values are left out") %
                           kMaxJsonDepth);
    return;
  }
  switch (value.type()) {
    case web::json::value::Number:
      WriteNumber(writer, value.as_number());
      break;
    case web::json::value::Boolean:
      writer.Stream().WriteInt32(value.as_bool() ? 1 : 0);
      break;
    case web::json::value::String:
      writer.Stream().WriteString(WithoutNul(utility::conversions::to_utf8string(value.as_string()),
                                             "string"));
      break;
    case web::json::value::Null:
      break;
    case web::json::value::Object:
      WriteObject(writer, value.as_object(), depth);
      break;
    case web::json::value::Array:
      WriteArray(writer, value.as_array(), depth);
      break;
    default:
      xError::Raise(__FILE__, __LINE__, "Json parsing failed due to unknown json value type.",
                    true);
  }
}

}  // namespace

bool IsSDLName(const std::string& key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    if (!IsNameByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The result passes IsSDLName for every key: "2nd item" becomes "_2nd_20item", the first "_" for
// the leading digit and "_20" for the space.
std::string JsonKeyToSDLName(const std::string& key) {
  if (IsSDLName(key)) return key;
  std::string name;
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) name.push_back('_');
  for (char c : key) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsNameByte(byte)) {
      name.push_back(c);
    } else {
      // Room for "_", two digits and the terminating NUL. This relies on `byte` being unsigned, as
      // a negative value would print more than two digits.
      char hex[4];
      std::snprintf(hex, sizeof(hex), "_%02X", byte);
      name += hex;
    }
  }
  return name;
}

// Nesting is counted from 0 here, and the writer is left open for the caller to close.
eSDLWriter& JsonToSDL(eSDLWriter& writer, const web::json::value& value) {
  WriteValue(writer, value, 0);
  return writer;
}

// The input is read and parsed in full before the output is opened, so malformed JSON leaves an
// existing SDL file as it was.
bool JsonToSDLFile(const eFileName& json_file, const eFileName& sdl_file) {
  try {
    std::string bytes;
    {
      IO::eFileStream in(json_file, IO::eStream::SF_READ);
      if (!in.IsOpenFailed()) {
        const uint64_t size = in.GetSize();
        // A negative setting counts as 0, which refuses any file that is not empty. Without the
        // clamp, -1 would become the largest 64-bit limit. The size is checked before the buffer
        // is allocated.
        const uint64_t limit = static_cast<uint64_t>(std::max(0, s_jsonMaxFileSize.Value()));
        if (size > limit) {
          xConsole::WarningS(__FILE__, __LINE__,
                             format("Json file %1% is larger than %2% bytes") %
                                 json_file.GetText() % limit);
          return false;
        }
        bytes.resize(static_cast<size_t>(size));
        // Cuts the buffer to what was really read; after a short read the parser would otherwise
        // see trailing NUL bytes.
        bytes.resize(in.Read(bytes.data(), bytes.size()));
      }
    }
    // Text shorter than three bytes simply compares unequal, so no length check is needed.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    const web::json::value value =
        web::json::value::parse(utility::conversions::to_string_t(bytes));

    // The file is opened here, without the stream's raise flag, so that a
    // path that cannot be written is a warning and false, not an error.
    // The new text replaces the file only once it is complete.
    IO::eFileStream out;
    out.SetReplaceOnClose(true);
    out.Open(sdl_file, IO::eStream::SF_WRITE | IO::eStream::SF_TRUNCATE);
    if (out.IsOpenFailed() || !out.IsOpen()) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("Can't open %1% for writing") % sdl_file.GetText());
      return false;
    }
    eSDLWriter writer(out);
    JsonToSDL(writer, value);
    // The writer is closed before the stream it writes to. IsFailed is asked only after the
    // stream's Close, because the target is replaced at that point and a failure there must also
    // give false.
    writer.Close();
    out.Close();
    if (out.IsFailed()) {
      xConsole::WarningS(__FILE__, __LINE__, format("Can't write %1%") % sdl_file.GetText());
      return false;
    }
  } catch (const std::exception& e) {
    xConsole::Warning(__FILE__, __LINE__, e.what());
    return false;
  }
  return true;
}
