// Writer -> reader round trips: nested records, every value kind, and whole
// texts encoded by a cipher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_io/sdl_cipher.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_memory.h"
#include "zvk_io/system_w.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/error.h"
#include "zvk_base/text_functions.h"

namespace {

using Value = std::variant<int64_t, float, std::string>;

// The model both directions share: WriteNode turns it into text, ReadNode rebuilds it and the
// defaulted operator== compares it recursively. Values compare by variant alternative as well as
// content, so an integer that came back as a float would count as a difference. Values and
// children sit in separate lists, so the writer must put all values before the children.
struct Node {
  std::string name;
  std::string tag;
  std::vector<Value> values;
  std::vector<Node> children;
  bool operator==(const Node&) const = default;
};

// Writes a node in the conventional layout: "{", the tag and name, the
// values, the children each on a new line, "}" and a new line.
void WriteNode(eSDLWriter& writer, const Node& node, std::mt19937& random) {
  eSDLWriter::eWriteStream& s = writer.Stream();
  writer << SDLBlockStart;
  // The tag must come right after the brace. An empty one writes nothing, so a node gives "{name"
  // without a tag and "{#tag name" with one.
  s.WritePrefixed(node.tag);
  s.WriteRaw(node.name, 0);
  for (const Value& value : node.values) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
      if (*i >= INT32_MIN && *i <= INT32_MAX) {
        // Hexadecimal is picked at random for non-negative numbers only. The flag is assigned
        // before each integer and the write clears it, so one value's choice cannot carry over to
        // the next.
        s.hex = *i >= 0 && (random() & 1) != 0;
        s.WriteInt32(static_cast<int32_t>(*i));
      } else {
        s.hex = *i >= 0 && (random() & 1) != 0;
        s.WriteInt64(*i);
      }
    } else if (const float* f = std::get_if<float>(&value)) {
      s.WriteFloat(*f);
    } else {
      s.WriteString(std::get<std::string>(value));
    }
  }
  // A leaf stays on one line, as in "{a 1}". With children the first one starts on a new line, and
  // the line break requested after the last child puts this node's "}" on its own line.
  if (!node.children.empty()) writer << SDLNewLine;
  for (const Node& child : node.children) WriteNode(writer, child, random);
  writer << SDLBlockEnd << SDLNewLine;
}

// Reads a node written by WriteNode, by kinds only (no schema).
Node ReadNode(eSDLReader& reader) {
  Node node;
  reader.ExpectBlockStart();
  node.tag = reader.BlockTag();
  node.name = reader.ReadIdentifier(false);
  // Each recursive call consumes its own "}", so the one that ends this loop belongs to this node.
  // A token that is not a block start, string or float goes to ReadInt64, so 32-bit and 64-bit
  // integers both come back as int64_t, the type Value holds.
  while (!reader.PeekIs(LEX_BLOCK_END)) {
    if (reader.PeekIs(LEX_BLOCK_START)) {
      node.children.push_back(ReadNode(reader));
    } else if (reader.PeekIs(LEX_STRING)) {
      node.values.push_back(reader.ReadString());
    } else if (reader.PeekIs(LEX_FLOAT)) {
      node.values.push_back(reader.ReadFloat());
    } else {
      node.values.push_back(reader.ReadInt64());
    }
  }
  reader.ExpectBlockEnd();
  return node;
}

std::string RandomName(std::mt19937& random) {
  static const char kFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  static const char kNext[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
  // The "- 1" leaves out the terminating NUL of the array. The first character is never a digit,
  // and up to 11 more follow, so a name has 1 to 12 characters.
  std::string name(1, kFirst[random() % (sizeof(kFirst) - 1)]);
  const int length = static_cast<int>(random() % 12);
  for (int i = 0; i < length; ++i) name += kNext[random() % (sizeof(kNext) - 1)];
  return name;
}

Value RandomValue(std::mt19937& random) {
  // Floats that "%g" prints exactly and that read back as floats (an
  // integral float below 1e6 would print as an integer).
  static const float kFloats[] = {0.5f,   -1.25f, 3.14159f, 1e-07f, 2.5e+20f, -6.02e+23f,
                                  0.001f, 1e+06f, 123.456f, -0.1f,  7.5e-30f};
  // The values around the 32-bit limits test the switch in WriteNode: INT32_MAX goes through
  // WriteInt32, INT32_MAX + 1 through WriteInt64.
  static const int64_t kIntegers[] = {0, 1, -1, INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1,
                                      int64_t{INT32_MIN} - 1, INT64_MAX, INT64_MIN + 1, 4294967295};
  switch (random() % 4) {
    case 0:
      return kFloats[random() % (sizeof(kFloats) / sizeof(kFloats[0]))];
    case 1:
      return kIntegers[random() % (sizeof(kIntegers) / sizeof(kIntegers[0]))];
    case 2:
      // Both draws are widened before the arithmetic, so the product cannot wrap at 32 bits; the
      // result lies between -281474976645120 and 4294967295.
      return static_cast<int64_t>(random()) - static_cast<int64_t>(random()) * 65536;
    default: {
      std::string text;
      const int length = static_cast<int>(random() % 20);
      // Bytes 1 to 255 include quotes, backslashes, CR, LF and TAB, so the escaping is tested
      // together with bytes above 127.
      for (int i = 0; i < length; ++i) text += static_cast<char>(1 + random() % 255);  // no NUL
      return text;
    }
  }
}

Node RandomNode(std::mt19937& random, int depth) {
  Node node;
  node.name = RandomName(random);
  if (random() % 5 == 0) node.tag = RandomName(random);
  const int values = static_cast<int>(random() % 4);
  for (int i = 0; i < values; ++i) node.values.push_back(RandomValue(random));
  // The depth bounds the recursion: a node at depth 0 gets no children, so a call with 5 builds at
  // most six levels.
  if (depth > 0) {
    const int children = static_cast<int>(random() % 4);
    for (int i = 0; i < children; ++i) node.children.push_back(RandomNode(random, depth - 1));
  }
  return node;
}

TEST(SDLRoundTripTest, NestedRecordsReadBackEqual) {
  // The fixed seed repeats the same trees on each run, so a failing round can be reproduced.
  std::mt19937 random(20240601);
  for (int round = 0; round < 200; ++round) {
    const Node tree = RandomNode(random, 5);
    IO::eMemoryStream text(256);
    {
      // The inner scope matters: the text reaches the stream only when the writer is destroyed, so
      // reading it before the brace closes would find nothing.
      eSDLWriter writer(text);
      WriteNode(writer, tree, random);
    }
    const std::string written = text.ToStdString();
    IO::eMemoryStream in(16);
    in.Write(written.data(), written.size());
    // Writing leaves the position at the end, so the stream is rewound before the reader starts.
    in.Seek(0);
    Node back;
    std::string error;
    ASSERT_TRUE(SDLTryRead(
        [&] {
          eSDLReader reader(in);
          back = ReadNode(reader);
          // After the outermost "}" only a line break may remain; any further token means the
          // reader and writer disagree about where the text ends.
          EXPECT_EQ(reader.NextToken(), LEX_END);
        },
        &error))
        << error << "\n" << written;
    ASSERT_EQ(back, tree) << written;
  }
}

TEST(SDLRoundTripTest, FileWithSignature) {
  zvk_testing::TempDir dir;
  const eFileName path(dir.Path("settings.sdl"));
  std::mt19937 random(7);
  Node fields;
  fields.name = "Settings";
  for (int i = 0; i < 5; ++i) fields.children.push_back(RandomNode(random, 3));
  {
    eSDLWriter writer(path);
    WriteNode(writer, fields, random);
  }
  // Giving the name makes the reader consume the opening of the outer block, so the loop below
  // meets the children directly. The file says "Settings" and the reader asks for "settings", so
  // the test also needs the name to match regardless of case.
  eSDLReader reader(path, "settings");
  std::vector<Node> back;
  while (reader.PeekIs(LEX_BLOCK_START)) back.push_back(ReadNode(reader));
  reader.Close();
  EXPECT_EQ(back, fields.children);
}

// An AES-256 coder in `mode` with `key` (32 bytes) and a fixed IV.
std::shared_ptr<eSDLCipher> AesCipher(bool encrypt, int mode, const std::string& key) {
  // Each call builds a new coder that starts from the same 16 bytes, the AES block size, so the
  // decoder begins in the state the encoder began in.
  const std::string iv(16, '\x24');
  return eSDLCoderCipher::Make(
      std::make_shared<xCrypt::eCipherCoder>(encrypt, xCrypt::kAES, mode, key, iv, 0));
}

TEST(SDLRoundTripTest, CipherWrappedFileReadsBackOnlyWithTheRightKey) {
  zvk_testing::TempDir dir;
  const eFileName path(dir.Path("secret.sdl"));
  const std::string key(32, 'k');
  const std::string wrong_key(32, 'w');
  std::mt19937 random(11);
  Node settings;
  settings.name = "vault";
  Node secret;
  secret.name = "password";
  secret.values.push_back(std::string("correct horse battery staple"));
  settings.children.push_back(secret);
  for (int i = 0; i < 3; ++i) settings.children.push_back(RandomNode(random, 2));

  for (int mode : {xCrypt::kCBC, xCrypt::kCTR}) {
    {
      eSDLWriter writer(path, AesCipher(true, mode, key));
      // The file is opened with the default shared access; the cipher alone makes the writer count
      // as private.
      EXPECT_TRUE(writer.IsPrivate());
      WriteNode(writer, settings, random);
    }
    const std::string stored = zvk_testing::ReadFile(path.GetText());
    // Neither a value nor the outer record's name may appear in the stored bytes.
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);
    EXPECT_EQ(stored.find("vault"), std::string::npos);

    std::vector<Node> back;
    EXPECT_TRUE(SDLTryRead([&] {
      eSDLReader reader(path, "vault", AesCipher(false, mode, key));
      while (reader.PeekIs(LEX_BLOCK_START)) back.push_back(ReadNode(reader));
      reader.Close();
    })) << mode;
    EXPECT_EQ(back, settings.children) << mode;

    zvk_testing::ConsoleCapture console;
    std::string error;
    // Constructing the reader is enough to fail, because the text decoded with the wrong key does
    // not open with the expected block.
    EXPECT_FALSE(SDLTryRead([&] { eSDLReader reader(path, "vault", AesCipher(false, mode, wrong_key)); },
                            &error))
        << mode;
    EXPECT_FALSE(error.empty());
    // Without any cipher the text is not SDL either.
    EXPECT_FALSE(SDLTryRead([&] { eSDLReader reader(path, "vault"); })) << mode;
  }
}

TEST(SDLRoundTripTest, CounterModeTextMatchesOpenssl) {
  if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("ctr.sdl");
  // These 32 characters are used directly as the 32 key bytes; ToHex turns them into the 64 hex
  // digits that openssl expects.
  const std::string key = "0123456789abcdef0123456789abcdef";
  {
    eSDLWriter writer(eFileName(path), AesCipher(true, xCrypt::kCTR, key));
    writer << SDLBlockStart;
    writer.Stream().WriteRaw("cfg", 0);
    writer.Stream().WriteString("tab\there");
    writer << SDLBlockEnd << SDLNewLine;
  }
  const zvk_testing::CommandResult result = zvk_testing::RunCommand(
      "openssl enc -d -aes-256-ctr -K " + ToHex(key) + " -iv " + ToHex(std::string(16, '\x24')) +
      " -in " + zvk_testing::ShellQuote(path));
  ASSERT_EQ(result.status, 0);
  // The TAB arrives as a backslash and "t", since the writer escapes it before encoding. The final
  // CR LF is the pending new line that is written out at Close.
  EXPECT_EQ(result.output, "{cfg \"tab\\there\"}\r\n");
}

}  // namespace
