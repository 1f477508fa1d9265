// links: zvk_io
// Feeds arbitrary bytes to cpprestsdk's JSON parser and converts every value
// that parses into SDL text. The SDL reader must then read that text back,
// without a single error, to exactly the tree the conversion promises: the
// same strings (without NULs), the same integers, floats within the
// precision of "%g", keys as JsonKeyToSDLName gives them, nested blocks for
// objects and for array elements that are objects or arrays. Warnings go to
// a sink that drops them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zvk_io/json_to_sdl.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"

namespace {

// One item of the SDL view of a value.
struct Item {
  enum Kind { kInt, kFloat, kString, kBlock } kind = kInt;
  int64_t integer = 0;
  double real = 0;
  std::string text;        // kString: the text; kBlock: the key
  bool has_key = false;    // kBlock
  std::vector<Item> items; // kBlock
};

void Expect(const web::json::value& value, std::vector<Item>& out);

void ExpectNumber(const web::json::number& number, std::vector<Item>& out) {
  Item item;
  if (number.is_int64()) {
    item.kind = Item::kInt;
    item.integer = number.to_int64();
  } else {
    item.kind = Item::kFloat;
    const double d = number.to_double();
    item.real = (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38)
                    ? 0.0
                    : static_cast<double>(static_cast<float>(d));
  }
  out.push_back(item);
}

std::string WithoutNul(const std::string& text) {
  std::string cleaned;
  for (char c : text) {
    if (c != '\0') cleaned.push_back(c);
  }
  return cleaned;
}

void Expect(const web::json::value& value, std::vector<Item>& out) {
  switch (value.type()) {
    case web::json::value::Number:
      ExpectNumber(value.as_number(), out);
      break;
    case web::json::value::Boolean: {
      Item item;
      item.integer = value.as_bool() ? 1 : 0;
      out.push_back(item);
      break;
    }
    case web::json::value::String: {
      Item item;
      item.kind = Item::kString;
      item.text = WithoutNul(value.as_string());
      out.push_back(item);
      break;
    }
    case web::json::value::Object:
      for (const auto& member : value.as_object()) {
        Item block;
        block.kind = Item::kBlock;
        block.has_key = true;
        block.text = JsonKeyToSDLName(member.first);
        Expect(member.second, block.items);
        out.push_back(std::move(block));
      }
      break;
    case web::json::value::Array:
      for (const web::json::value& element : value.as_array()) {
        if (element.is_object() || element.is_array()) {
          Item block;
          block.kind = Item::kBlock;
          Expect(element, block.items);
          out.push_back(std::move(block));
        } else {
          Expect(element, out);
        }
      }
      break;
    default:
      break;
  }
}

void Read(eSDLReader& reader, bool top, std::vector<Item>& out) {
  while (!reader.PeekIs(top ? LEX_END : LEX_BLOCK_END)) {
    Item item;
    if (reader.PeekIs(LEX_BLOCK_START)) {
      reader.ExpectBlockStart();
      item.kind = Item::kBlock;
      if (reader.PeekIs(LEX_IDENTIFIER)) {
        item.has_key = true;
        item.text = reader.ReadIdentifier(false);
      }
      Read(reader, false, item.items);
      reader.ExpectBlockEnd();
    } else if (reader.PeekIs(LEX_STRING)) {
      item.kind = Item::kString;
      item.text = reader.ReadString();
    } else if (reader.PeekIs(LEX_NUMBER)) {
      eSDLValue value;
      reader.ReadNumber(value);
      if (value.kind == LEX_FLOAT) {
        item.kind = Item::kFloat;
        item.real = value.float_value;
      } else {
        item.kind = Item::kInt;
        item.integer = value.int64_value;
      }
    } else {
      std::abort();  // the converter wrote something that is no item
    }
    out.push_back(std::move(item));
  }
}

double AsDouble(const Item& item) {
  return item.kind == Item::kFloat ? item.real : static_cast<double>(item.integer);
}

bool Same(const std::vector<Item>& expected, const std::vector<Item>& actual) {
  if (expected.size() != actual.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& e = expected[i];
    const Item& a = actual[i];
    if (e.kind == Item::kBlock || a.kind == Item::kBlock || e.kind == Item::kString ||
        a.kind == Item::kString) {
      if (e.kind != a.kind || e.text != a.text || e.has_key != a.has_key) return false;
      if (e.kind == Item::kBlock && !Same(e.items, a.items)) return false;
      continue;
    }
    if (e.kind == Item::kInt && a.kind == Item::kInt) {
      if (e.integer != a.integer) return false;
      continue;
    }
    // A float written "%g" may read back as an integer ("5") and keeps about
    // six significant digits.
    const double x = AsDouble(e);
    const double y = AsDouble(a);
    if (std::fabs(x - y) > 1e-5 * std::fmax(std::fabs(x), std::fabs(y)) &&
        std::fabs(x - y) > 1e-30) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    return s;
  }();
  (void)sink;

  web::json::value value;
  try {
    value = web::json::value::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }

  IO::eMemoryStream out(256);
  {
    eSDLWriter writer(out);
    JsonToSDL(writer, value);
    writer.Close();
  }
  const std::string text = out.ToStdString();

  std::vector<Item> expected;
  Expect(value, expected);
  std::vector<Item> actual;
  std::string error;
  const bool read = SDLTryRead(
      [&] {
        IO::eBufferStream in(text);
        eSDLReader reader(in);
        Read(reader, true, actual);
      },
      &error);
  if (!read) std::abort();  // the text does not parse
  if (!Same(expected, actual)) std::abort();
  return 0;
}
