/*
 * Checks the conversion of JSON to SDL text, first against literal expected strings and last
 * against an independent model written in Python. The table tests run each row through Convert,
 * and two of them also capture the console, because warnings are part of the expected result. The
 * file test goes through JsonToSDLFile in a temporary directory and covers refusals as well as
 * successes. The final test lets Python write seeded random documents, converts them, reads the
 * SDL back through ReadItems and hands the resulting tree to Python for comparison.
 */
#include "zvk_io/json_to_sdl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_memory.h"
#include "zvk_io/system_w.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"

namespace {

using zvk_testing::ConsoleCapture;
using zvk_testing::ReadFile;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// The SDL text of one JSON text.
std::string Convert(const std::string& json) {
  const web::json::value value = web::json::value::parse(json);
  IO::eMemoryStream out(256);
  {
    // The inner scope closes and destroys the writer before the stream is read, so the returned
    // text is the finished document and the writer never outlives `out`.
    eSDLWriter writer(out);
    JsonToSDL(writer, value);
    writer.Close();
  }
  return out.ToStdString();
}

// Shows the layout the other tests rely on. Keys come out sorted rather than in document order, so
// list precedes name and port. An array becomes a block with one tab-indented item per line, a
// scalar stays on its key's line, and lines end in CR LF.
TEST(JsonToSdlTest, TheDocumentedExample) {
  EXPECT_EQ(Convert(R"({"name": "x", "port": 25, "list": [1, 2]})"),
            "{list\r\n\t1\r\n\t2\r\n}\r\n{name \"x\"}\r\n{port 25}\r\n");
}

TEST(JsonToSdlTest, ScalarValues) {
  struct Row {
    const char* json;
    const char* sdl;
    const char* warning;  // part of the expected warning, or null
  };
  // A bare scalar is written without a line end, while the items of a top-level array each get
  // one. Booleans turn into 1 and 0, and null writes nothing, so the six-element array in the last
  // row gives five lines. 18446744073709551615 is past the signed 64-bit maximum of
  // 9223372036854775807 and falls back to a float with a warning. 1e-50 underflows to 0 silently,
  // but 1e300 becomes 0 with a warning.
  const Row rows[] = {
      {"0", "0", nullptr},
      {"-17", "-17", nullptr},
      {"2147483647", "2147483647", nullptr},
      {"-2147483648", "-2147483648", nullptr},
      // Beyond 32 bits: 64-bit values, never negative or zero.
      {"2147483648", "2147483648", nullptr},
      {"4294967295", "4294967295", nullptr},
      {"4294967296", "4294967296", nullptr},
      {"-2147483649", "-2147483649", nullptr},
      {"9223372036854775807", "9223372036854775807", nullptr},
      {"-9223372036854775808", "-9223372036854775808", nullptr},
      {"18446744073709551615", "1.84467e+19", "does not fit 64 bits"},
      // Numbers with a fraction or an exponent are floats, written "%g".
      {"5.0", "5", nullptr},
      {"1e3", "1000", nullptr},
      {"2.5", "2.5", nullptr},
      {"-0.125", "-0.125", nullptr},
      {"3.14159265358979", "3.14159", nullptr},
      {"1e20", "1e+20", nullptr},
      {"1e-50", "0", nullptr},
      {"1e300", "0", "does not fit a float"},
      {"true", "1", nullptr},
      {"false", "0", nullptr},
      {"null", "", nullptr},
      {R"("plain")", "\"plain\"", nullptr},
      {R"("q\"b\\s\n\r\t")", R"("q\"b\\s\n\r\t")", nullptr},
      {R"("\u00e9\u4e2d\ud83d\ude00")", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"", nullptr},
      {R"("a\u0000b")", "\"ab\"", "NUL characters"},
      {"[]", "", nullptr},
      {"{}", "", nullptr},
      {"[1, \"two\", 3.5, true, null, 4]", "1\r\n\"two\"\r\n3.5\r\n1\r\n4\r\n", nullptr},
  };
  for (const Row& row : rows) {
    // A fresh capture for each row keeps one row's warning from satisfying or spoiling the next.
    ConsoleCapture console;
    EXPECT_EQ(Convert(row.json), row.sdl) << row.json;
    if (row.warning != nullptr) {
      EXPECT_TRUE(console.FileHas(row.warning)) << row.json << ": " << console.FileText();
    } else {
      // Rows without a warning must leave the console empty, so an extra message fails the test
      // just as a missing one does.
      EXPECT_EQ(console.FileText(), "") << row.json;
    }
  }
}

TEST(JsonToSdlTest, BlocksOfObjectsAndArrays) {
  struct Row {
    const char* json;
    const char* sdl;
  };
  // A null member closes on its own line as {a}, while an empty array or object still opens and
  // closes a block over two lines. Objects and arrays inside an array have no key, so their blocks
  // start with a bare brace, and each level adds one tab.
  const Row rows[] = {
      {R"({"a": null})", "{a}\r\n"},
      {R"({"a": {"b": {"c": 1}}})", "{a\r\n\t{b\r\n\t\t{c 1}\r\n\t}\r\n}\r\n"},
      {R"({"a": [], "b": {}})", "{a\r\n}\r\n{b\r\n}\r\n"},
      {R"({"a": [{"x": 1}, [2, 3], 4]})",
       "{a\r\n\t{\r\n\t\t{x 1}\r\n\t}\r\n\t{\r\n\t\t2\r\n\t\t3\r\n\t}\r\n\t4\r\n}\r\n"},
      {R"([{"x": 1}, {"y": "z"}])", "{\r\n\t{x 1}\r\n}\r\n{\r\n\t{y \"z\"}\r\n}\r\n"},
      {R"([[[]]])", "{\r\n\t{\r\n\t}\r\n}\r\n"},
      {R"({"t": true, "n": -3})", "{n -3}\r\n{t 1}\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(Convert(row.json), row.sdl) << row.json;
}

TEST(JsonToSdlTest, KeysThatAreNoSdlNames) {
  struct Row {
    const char* key;
    const char* name;
  };
  // A byte that may not appear in a name becomes an underscore and two uppercase hex digits: in
  // "a-b.c" the dash is 0x2D and the dot 0x2E, which gives a_2Db_2Ec. A leading digit only gets an
  // underscore in front, the empty key becomes a single underscore, and a multi-byte UTF-8
  // character is escaped byte by byte.
  const Row rows[] = {
      {"valid_Key9", "valid_Key9"},
      {"_x", "_x"},
      {"a b", "a_20b"},
      {"}", "_7D"},
      {"{", "_7B"},
      {"#tag", "_23tag"},
      {";c", "_3Bc"},
      {"%p", "_25p"},
      {"\"", "_22"},
      {"", "_"},
      {"1st", "_1st"},
      {"a-b.c", "a_2Db_2Ec"},
      {"\xD0\xBA", "_D0_BA"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(JsonKeyToSDLName(row.key), row.name) << row.key;
    // IsSDLName has to agree with the conversion: it holds exactly for the keys that come through
    // unchanged.
    EXPECT_EQ(IsSDLName(row.key), std::string(row.key) == row.name) << row.key;
    ConsoleCapture console;
    // Building the document with nlohmann::json leaves the JSON escaping of keys such as the lone
    // quote to the library.
    nlohmann::json doc;
    doc[row.key] = 1;
    const std::string sdl = Convert(doc.dump());
    EXPECT_EQ(sdl, std::string("{") + row.name + " 1}\r\n") << row.key;
    // The warning must appear if and only if the key was changed, so valid names are checked for
    // silence too.
    EXPECT_EQ(console.FileHas("is not an SDL name"), std::string(row.key) != row.name) << row.key;
  }
}

TEST(JsonToSdlTest, DeepNestingIsCutWithAWarning) {
  // The value is built in memory from the inside out, so no JSON parser takes part and the depth
  // limit exercised is the one in JsonToSDL. The 7 ends up inside kMaxJsonDepth + 20 one-element
  // arrays.
  web::json::value value = web::json::value::number(7);
  for (int i = 0; i < kMaxJsonDepth + 20; ++i) {
    web::json::value outer = web::json::value::array(1);
    // Moving hands the inner tree over; copying would duplicate the whole tree built so far at
    // each level.
    outer[0] = std::move(value);
    value = std::move(outer);
  }
  ConsoleCapture console;
  IO::eMemoryStream out(256);
  {
    eSDLWriter writer(out);
    JsonToSDL(writer, value);
    writer.Close();
  }
  EXPECT_TRUE(console.FileHas("nesting deeper than"));
  const std::string sdl = out.ToStdString();
  // 7 is the only scalar in the document, so its absence shows that the innermost levels were
  // dropped and not flattened into an outer block.
  EXPECT_EQ(sdl.find('7'), std::string::npos);
  // The cut must still close each block it opened, or the text could not be read back.
  EXPECT_EQ(std::count(sdl.begin(), sdl.end(), '{'), std::count(sdl.begin(), sdl.end(), '}'));
}

TEST(JsonToSdlTest, FileConversionAndItsFailures) {
  // The order of the blocks matters. The first two assert that out.sdl does not exist, so they
  // have to run before the byte-order mark case, which creates it.
  TempDir dir;
  const std::string sdl_path = dir.Path("out.sdl");
  {
    ConsoleCapture console;
    EXPECT_FALSE(JsonToSDLFile(eFileName(dir.Path("missing.json")), eFileName(sdl_path)));
    EXPECT_NE(console.FileText(), "");
    // An empty string alone would not tell a missing file from an empty one, hence the access
    // check that follows.
    EXPECT_EQ(ReadFile(sdl_path), "");
    EXPECT_NE(access(sdl_path.c_str(), F_OK), 0);  // no SDL file written
  }
  {
    ConsoleCapture console;
    // The text stops inside the array, so the parser fails only at the end of the input, and even
    // then no output file may be left behind.
    ASSERT_TRUE(WriteFile(dir.Path("bad.json"), "{\"a\": [1, 2"));
    EXPECT_FALSE(JsonToSDLFile(eFileName(dir.Path("bad.json")), eFileName(sdl_path)));
    EXPECT_TRUE(console.FileHas("Syntax error")) << console.FileText();
    EXPECT_NE(access(sdl_path.c_str(), F_OK), 0);
  }
  {
    // A byte-order mark in front is skipped.
    ASSERT_TRUE(WriteFile(dir.Path("bom.json"), "\xEF\xBB\xBF{\"k\": \"v\"}"));
    EXPECT_TRUE(JsonToSDLFile(eFileName(dir.Path("bom.json")), eFileName(sdl_path)));
    EXPECT_EQ(ReadFile(sdl_path), "{k \"v\"}\r\n");
  }
  {
    // An SDL file that cannot be created.
    ConsoleCapture console;
    // The input is the file that converted a moment ago, which leaves the missing output folder as
    // the only cause of failure.
    EXPECT_FALSE(JsonToSDLFile(eFileName(dir.Path("bom.json")),
                               eFileName(dir.Path("no/such/folder/out.sdl"))));
    EXPECT_TRUE(console.FileHas("Can't open")) << console.FileText();
  }
  {
    // Files above the size limit are refused.
    const int saved = GetSetValue<int>("zvk_io_jsonMaxFileSize");
    ASSERT_TRUE(SetupSetValue("zvk_io_jsonMaxFileSize", 10, false));
    ConsoleCapture console;
    // This text is 18 bytes long, above the limit of 10 set for this block.
    ASSERT_TRUE(WriteFile(dir.Path("big.json"), "[1, 2, 3, 4, 5, 6]"));
    EXPECT_FALSE(JsonToSDLFile(eFileName(dir.Path("big.json")), eFileName(dir.Path("big.sdl"))));
    EXPECT_TRUE(console.FileHas("larger than 10 bytes")) << console.FileText();
    SetupSetValue("zvk_io_jsonMaxFileSize", saved, false);
    // The same file converts once the old limit is back, which shows that the size alone caused
    // the refusal.
    EXPECT_TRUE(JsonToSDLFile(eFileName(dir.Path("big.json")), eFileName(dir.Path("big.sdl"))));
    EXPECT_EQ(ReadFile(dir.Path("big.sdl")), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
  }
}

// ---------------------------------------------------------------------------
// Round trip against Python: Python's json writes a document and the tree
// that the SDL text of it must hold; the SDL reader's view of the converted
// file goes back to Python, which compares.

// Reads the items of one block (or of the top level) into the tree form:
// numbers, strings and blocks {"k": name or null, "v": items}.
nlohmann::json ReadItems(eSDLReader& reader, bool top) {
  // One call handles one nesting level and recurses for each inner block. The text {port 25}
  // becomes {"k": "port", "v": [25]}, and a keyless block gets a null "k".
  nlohmann::json items = nlohmann::json::array();
  while (true) {
    // Peeking leaves the closing token unread: the caller that opened the block consumes it with
    // ExpectBlockEnd, and at the top level the end of the source stops the loop.
    if (reader.PeekIs(top ? LEX_END : LEX_BLOCK_END)) break;
    if (reader.PeekIs(LEX_BLOCK_START)) {
      reader.ExpectBlockStart();
      nlohmann::json block;
      block["k"] = nullptr;
      // An identifier counts as the block's name only directly after the opening brace. Anywhere
      // else it reaches the failure branch below.
      if (reader.PeekIs(LEX_IDENTIFIER)) block["k"] = reader.ReadIdentifier(false);
      block["v"] = ReadItems(reader, false);
      reader.ExpectBlockEnd();
      items.push_back(block);
    } else if (reader.PeekIs(LEX_STRING)) {
      items.push_back(reader.ReadString());
    } else if (reader.PeekIs(LEX_NUMBER)) {
      eSDLValue value;
      reader.ReadNumber(value);
      // Floats are widened to double for JSON, and the other number kinds go out through
      // int64_value, so 32-bit and 64-bit integers look alike to the comparison.
      if (value.kind == LEX_FLOAT) {
        items.push_back(static_cast<double>(value.float_value));
      } else {
        items.push_back(value.int64_value);
      }
    } else {
      // The unexpected token has not been consumed, so staying in the loop would meet it again
      // forever.
      ADD_FAILURE() << "unexpected token at " << reader.Where();
      break;
    }
  }
  return items;
}

// "make" writes a seeded document and, through items(), the tree its SDL must hold: null gives no
// items, booleans become integers, integers outside the signed 64-bit range become 32-bit floats,
// floats beyond FLT_MAX become 0, NULs are dropped and members are sorted by the UTF-8 bytes of
// their keys. "compare" prints the first difference and exits with 1. Integers must match exactly,
// while floats may differ by a relative 1e-5, because "%g" keeps six significant digits. A change
// to the conversion rules has to be repeated in sdl_name() and items().
constexpr const char* kPythonScript = R"PY(
import json, math, random, re, struct, sys

def make_doc(seed):
    rnd = random.Random(seed)
    texts = ["", "plain", "with space", "quote \" and \\ backslash", "line\nbreak\r\ttab",
             "caf\u00e9", "\u043a\u043b\u044e\u0447", "\u4e2d\u6587", "emoji \U0001F600",
             "ctrl \x01\x1f", "nul \x00 inside", "%name", "{not a block}", "#tag", "; no comment"]
    keys = ["id", "name", "_x", "Value9", "a b", "}", "#k", "1st", "", "\u043a\u043b\u044e\u0447",
            "dash-key", "dot.key", "%p", "x" * 40]
    ints = [0, 1, -1, 2**31 - 1, -2**31, 2**31, 2**32 - 1, 2**32, -2**31 - 1, 2**53 + 1,
            2**63 - 1, -2**63, 2**64 - 1, 2**70, -2**70]
    floats = [0.5, -2.25, 3.14159265358979, 1e20, -1e-7, 6.02e23, 1e-50, 5.0, 1e300]
    def value(depth):
        kind = rnd.randrange(8 if depth < 5 else 5)
        if kind == 0: return rnd.choice(ints)
        if kind == 1: return rnd.choice(floats)
        if kind == 2: return rnd.choice(texts)
        if kind == 3: return rnd.choice([True, False])
        if kind == 4: return None if rnd.random() < 0.3 else rnd.randrange(-1000, 1000)
        if kind in (5, 6):
            return {rnd.choice(keys) + str(rnd.randrange(3)): value(depth + 1)
                    for _ in range(rnd.randrange(5))}
        return [value(depth + 1) for _ in range(rnd.randrange(5))]
    doc = {k: value(0) for k in keys}
    doc["numbers"] = ints + floats
    doc["texts"] = texts
    doc["nested"] = {"a": {"b": {"c": [1, [2, [3, {"d": None}]], {}]}}}
    return doc

NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
def sdl_name(key):
    if NAME.match(key): return key
    out = "_" if (key == "" or key[0] in "0123456789") else ""
    for b in key.encode("utf-8"):
        c = chr(b)
        out += c if (c.isascii() and (c.isalnum() or c == "_")) else "_%02X" % b
    return out

FLT_MAX = 3.4028234663852886e38
def f32(x):
    if not math.isfinite(x) or abs(x) > FLT_MAX: return 0.0
    return struct.unpack("f", struct.pack("f", x))[0]

def items(v):
    if v is None: return []
    if isinstance(v, bool): return [int(v)]
    if isinstance(v, int): return [v] if -2**63 <= v < 2**63 else [f32(float(v))]
    if isinstance(v, float): return [f32(v)]
    if isinstance(v, str): return [v.replace("\x00", "")]
    if isinstance(v, dict):
        return [{"k": sdl_name(k), "v": items(x)}
                for k, x in sorted(v.items(), key=lambda kv: kv[0].encode("utf-8"))]
    out = []
    for e in v:
        if isinstance(e, (dict, list)): out.append({"k": None, "v": items(e)})
        else: out += items(e)
    return out

def same(a, b, path):
    if isinstance(a, dict) and isinstance(b, dict):
        if a["k"] != b["k"]: return "%s: key %r != %r" % (path, a["k"], b["k"])
        return same(a["v"], b["v"], path + "/" + str(a["k"]))
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b): return "%s: %d items != %d" % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            r = same(x, y, "%s[%d]" % (path, i))
            if r: return r
        return None
    if isinstance(a, str) or isinstance(b, str):
        return None if a == b else "%s: %r != %r" % (path, a, b)
    if isinstance(a, int) and isinstance(b, int) and not isinstance(a, bool):
        return None if a == b else "%s: %r != %r" % (path, a, b)
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if not (math.isfinite(a) and math.isfinite(b)): return "%s: %r, %r" % (path, a, b)
        ok = abs(a - b) <= 1e-5 * max(abs(a), abs(b)) or abs(a - b) < 1e-30
        return None if ok else "%s: %r != %r" % (path, a, b)
    return "%s: %r != %r" % (path, a, b)

if sys.argv[1] == "make":
    doc = make_doc(int(sys.argv[4]))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=(int(sys.argv[4]) % 2 == 0), indent=1)
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        json.dump(items(doc), f)
else:
    expected = json.load(open(sys.argv[2], encoding="utf-8"))
    actual = json.load(open(sys.argv[3], encoding="utf-8"))
    problem = same(expected, actual, "")
    if problem:
        print(problem)
        sys.exit(1)
    print("same")
)PY";

TEST(JsonToSdlTest, PythonDocumentsRoundTripThroughTheSdlReader) {
  // Without an interpreter the test is skipped rather than failed.
  if (!zvk_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  const std::string script = dir.Path("check.py");
  ASSERT_TRUE(WriteFile(script, kPythonScript));
  for (int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const std::string json = dir.Path("doc.json");
    const std::string expected = dir.Path("expected.json");
    const std::string sdl = dir.Path("doc.sdl");
    const std::string actual = dir.Path("actual.json");
    // Standard error is merged into the output so that a Python traceback shows up in the failure
    // message.
    auto made = RunCommand("python3 " + ShellQuote(script) + " make " + ShellQuote(json) + " " +
                           ShellQuote(expected) + " " + std::to_string(seed) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;

    ConsoleCapture console;  // the odd keys and numbers warn
    ASSERT_TRUE(JsonToSDLFile(eFileName(json), eFileName(sdl)));
    nlohmann::json tree;
    std::string error;
    // The reader is created inside the callback, so opening the file runs under SDLTryRead as well
    // as the reading itself.
    ASSERT_TRUE(SDLTryRead(
        [&] {
          eSDLReader reader{eFileName(sdl)};
          tree = ReadItems(reader, true);
        },
        &error))
        << error;
    // dump() throws on strings that are not valid UTF-8, so text damaged on the way through SDL
    // fails here at the latest.
    ASSERT_TRUE(WriteFile(actual, tree.dump()));
    auto compared = RunCommand("python3 " + ShellQuote(script) + " compare " +
                               ShellQuote(expected) + " " + ShellQuote(actual) + " 2>&1");
    EXPECT_EQ(compared.status, 0) << compared.output;
  }
}

}  // namespace
