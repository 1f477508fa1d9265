/*
 * Pins down the exact text eSDLWriter produces and how it treats its target. Most tests pass a
 * small body to Written, which runs it on a writer over a memory stream and compares the bytes
 * left after the writer has closed. The others drive a writer by hand to check closing, reopening,
 * file permissions and a full disk. Where a failure is expected, the code runs between
 * xError::PushMode(MODE_CUSTOM) and PopMode, so the error arrives as a catchable xError::eCustom.
 * The last test covers the ordered id set eIds and needs no writer.
 */
#include "zvk_io/sdl_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "zvk_io/stream_file.h"
#include "zvk_io/stream_memory.h"
#include "zvk_io/system_w.h"
#include "testing/console_capture.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "zvk_base/error.h"

namespace {

using ::testing::StartsWith;

// Runs `body` on a writer over a memory stream and returns what Close wrote.
std::string Written(const std::function<void(eSDLWriter&, eSDLWriter::eWriteStream&)>& body) {
  // The stream is declared outside the inner block because the writer's destructor still writes
  // into it.
  IO::eMemoryStream out(16);
  {
    eSDLWriter writer(out);
    body(writer, writer.Stream());
  }  // the destructor closes
  // The text is complete only here, because the writer holds everything back until it closes.
  return out.ToStdString();
}

// A field block: "{", the name, the value written by `value`, "}" and a new
// line.
void Field(eSDLWriter& w, const std::string& name, const std::function<void()>& value) {
  w << SDLBlockStart;
  w.Stream().WriteRaw(name, 0);
  // The value runs while the block is open. The blank between name and value comes from the
  // writer, so "on" and 1 give "{on 1}".
  value();
  w << SDLBlockEnd << SDLNewLine;
}

// One row of the layout table. The name only labels a mismatch, and expected is the full output
// including each "\r\n".
struct LayoutCase {
  const char* name;
  std::function<void(eSDLWriter&, eSDLWriter::eWriteStream&)> body;
  std::string expected;
};

// Each row gets its own writer and stream, so no row depends on the state an earlier one left
// behind.
TEST(SDLWriterTest, Layout) {
  const std::vector<LayoutCase> cases = {
      {"empty writer", [](eSDLWriter&, eSDLWriter::eWriteStream&) {}, ""},
      {"record",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         // Inner lines get one tab per open block. The closing brace of the record is back at the
         // outer level and gets none.
         w << SDLBlockStart;
         s.WriteRaw("settings", 0);
         w << SDLNewLine;
         Field(w, "on", [&] { s.WriteInt32(1); });
         Field(w, "name", [&] { s.WriteString("a b"); });
         w << SDLBlockEnd << SDLNewLine;
       },
       "{settings\r\n\t{on 1}\r\n\t{name \"a b\"}\r\n}\r\n"},
      {"removable empty block vanishes with its line break",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         // Two new lines are requested but only one appears in "{r\r\n}", because the dropped
         // block takes one of them with it.
         w << SDLBlockStart;
         s.WriteRaw("r", 0);
         w << SDLNewLine << SDLBlockStart;
         s.WriteRaw("x", 0);
         s.SetRemovableIfEmpty();
         w << SDLBlockEnd << SDLNewLine << SDLBlockEnd;
       },
       "{r\r\n}"},
      {"removable block with a value stays",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         w << SDLBlockStart;
         s.WriteRaw("x", 0);
         s.SetRemovableIfEmpty();
         // The value comes after the block was marked removable, so the mark must be judged at the
         // block end and not when it is set.
         s.WriteInt32(5);
         w << SDLBlockEnd;
       },
       "{x 5}"},
      {"removable block with a nested removable empty block vanishes whole",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         // Once the inner block is gone the outer one counts as empty too. No blank is left in
         // front of "after".
         w << SDLBlockStart;
         s.WriteRaw("outer", 0);
         s.SetRemovableIfEmpty();
         w << SDLBlockStart;
         s.WriteRaw("inner", 0);
         s.SetRemovableIfEmpty();
         w << SDLBlockEnd;
         w << SDLBlockEnd;
         s.WriteRaw("after", 0);
       },
       "after"},
      {"string escapes",
       [](eSDLWriter&, eSDLWriter::eWriteStream& s) { s.WriteString("q\"b\\l\nc\rt\t"); },
       "\"q\\\"b\\\\l\\nc\\rt\\t\""},
      {"floats",
       [](eSDLWriter&, eSDLWriter::eWriteStream& s) {
         // The format follows %g with six significant digits: 100000 is still written out, while
         // 1000000 becomes 1e+06.
         s.WriteFloat(0.1f);
         s.WriteFloat(1e-7f);
         s.WriteFloat(100000.0f);
         s.WriteFloat(1000000.0f);
         s.WriteFloat(-2.5f);
         s.WriteFloat(0.0f);
       },
       "0.1 1e-07 100000 1e+06 -2.5 0"},
      {"hex flag holds for one integer",
       [](eSDLWriter&, eSDLWriter::eWriteStream& s) {
         // The flag has to be set again for each hexadecimal number, so the second 255 comes out
         // in decimal. Negative values keep their own width: -1 gives eight f digits as 32 bits
         // and sixteen as 64 bits.
         s.hex = true;
         s.WriteInt32(255);
         s.WriteInt32(255);
         s.hex = true;
         s.WriteInt32(-1);
         s.hex = true;
         s.WriteInt64(-1);
         s.WriteInt64(std::numeric_limits<int64_t>::min());
       },
       "0xff 255 0xffffffff 0xffffffffffffffff -9223372036854775808"},
      {"nested indentation",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         // SDLBlockEndLine writes the brace and a line break. The brace of c follows its name
         // directly, while the brace of b starts a new line and is indented by the one block still
         // open.
         w << SDLBlockStart;
         s.WriteRaw("a", 0);
         w << SDLNewLine << SDLBlockStart;
         s.WriteRaw("b", 0);
         w << SDLNewLine << SDLBlockStart;
         s.WriteRaw("c", 0);
         w << SDLBlockEndLine << SDLBlockEndLine << SDLBlockEnd;
       },
       "{a\r\n\t{b\r\n\t\t{c}\r\n\t}\r\n}"},
      {"blocks without a new line follow each other directly",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         w << SDLBlockStart;
         s.WriteRaw("a", 0);
         s.WriteInt32(1);
         w << SDLBlockEnd << SDLBlockStart;
         s.WriteRaw("b", 0);
         s.WriteInt32(2);
         w << SDLBlockEnd;
       },
       "{a 1}{b 2}"},
      {"control block end after a value has a blank",
       [](eSDLWriter&, eSDLWriter::eWriteStream& s) {
         // The opening parenthesis takes no blank after it, but the closing one is set off from
         // the value before it, unlike "}".
         s.WriteToken(LEX_CONTROL_START);
         s.WriteRaw("+", 0);
         s.WriteInt32(1);
         s.WriteInt32(2);
         s.WriteToken(LEX_CONTROL_END);
         s.WriteToken(LEX_STRING);  // other kinds write nothing
       },
       "(+ 1 2 )"},
      {"block tag",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         w << SDLBlockStart;
         s.WritePrefixed("tag");
         s.WriteRaw("name", 0);
         s.WritePrefixed("");
         w << SDLBlockEnd;
       },
       "{#tag name}"},
      {"string lists and paths",
       [](eSDLWriter& w, eSDLWriter::eWriteStream&) {
         // List items are separated by line breaks, and the last item written has none after it.
         // The wide character is stored as two UTF-8 bytes, and the backslashes of the path turn
         // into slashes instead of being escaped.
         w << eStrings{"a", "b"} << eStringsW{L"\u00e9"} << eFileName("C:\\x\\y");
       },
       "\"a\"\r\n\"b\"\r\n\"\xC3\xA9\"\r\n\"C:/x/y\""},
      {"integers by operator",
       [](eSDLWriter& w, eSDLWriter::eWriteStream&) { w << 1 << -2; },
       "1 -2"},
      {"a pending new line ends the text",
       [](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
         s.WriteRaw("x", 0);
         w << SDLNewLine;
       },
       "x\r\n"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every row that differs.
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(Written(c.body), c.expected) << c.name;
  }
}

// Each bad number is replaced by a 0 and logged with its own message, and the blank between the
// two values stays.
TEST(SDLWriterTest, InvalidFloatsAreWrittenAsZeroWithAWarning) {
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(Written([](eSDLWriter&, eSDLWriter::eWriteStream& s) {
              s.WriteFloat(std::nanf(""));
              s.WriteFloat(std::numeric_limits<float>::infinity());
            }),
            "0 0");
  EXPECT_TRUE(console.FileHas("Saving invalid floating number nan. It was truncated to 0"));
  EXPECT_TRUE(console.FileHas("Saving invalid floating number inf. It was truncated to 0"));
}

TEST(SDLWriterTest, SubnormalFloatsArePrinted) {
  // This value lies below the smallest normal float, about 1.18e-38, and is stored with reduced
  // precision. The expected text is therefore formatted from the stored value instead of being
  // spelled out as 1e-40.
  const float tiny = 1e-40f;
  char expected[64];
  std::snprintf(expected, sizeof(expected), "%g", static_cast<double>(tiny));
  EXPECT_EQ(Written([&](eSDLWriter&, eSDLWriter::eWriteStream& s) { s.WriteFloat(tiny); }), expected);
}

TEST(SDLWriterTest, BlockEndWithoutAnOpenBlockIsRefused) {
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(Written([](eSDLWriter& w, eSDLWriter::eWriteStream& s) {
              // The surplus ends at the start and at the finish are dropped and logged. The writer
              // stays usable between them, as "x {}" shows.
              w << SDLBlockEnd;
              s.WriteRaw("x", 0);
              w << SDLBlockStart << SDLBlockEnd << SDLBlockEnd;
            }),
            "x {}");
  EXPECT_TRUE(console.FileHas("SDLWriter: block end without an open block"));
}

TEST(SDLWriterTest, Keywords) {
  static eSDLKeyword* table = nullptr;
  static eSDLKeyword server(table, "server", 1);
  static eSDLKeyword port(table, "port", 2);
  IO::eMemoryStream out(16);
  eSDLWriter writer(out);
  // The pointer is handed over by its current value, so this has to follow the construction of
  // both keywords, which receive the table.
  writer.Keywords().push_back(table);
  // The ids are looked up in the table: 1 becomes "server" and 2 becomes "port".
  writer << eSDLKeywordBlock{1} << eSDLKeywordBlock{2} << 80 << SDLBlockEnd << SDLBlockEnd;
  xError::PushMode(xError::MODE_CUSTOM);
  std::string message;
  // A plain try block is used instead of EXPECT_THROW because the message text is compared as
  // well.
  try {
    writer << eSDLKeywordBlock{9};
  } catch (const xError::eCustom& error) {
    message = error.Message();
  }
  xError::PopMode();
  EXPECT_EQ(message, "SDLWriter: Unknown keyword ID!");
  writer.Close();
  EXPECT_EQ(out.ToStdString(), "{server {port 80}}{");  // the "{" was written before the lookup
}

TEST(SDLWriterTest, NothingReachesTheTargetBeforeClose) {
  IO::eMemoryStream out(16);
  eSDLWriter writer(out);
  writer.Stream().WriteRaw("x", 0);
  // A size of 0 after a write shows that the text is still held in the writer.
  EXPECT_EQ(out.GetSize(), 0u);
  writer.Close();
  EXPECT_EQ(out.ToStdString(), "x");
  EXPECT_FALSE(writer.IsOpen());
  writer.Close();  // a second close does nothing
  EXPECT_EQ(out.ToStdString(), "x");

  // Reopened on another target.
  IO::eMemoryStream second(16);
  // The writer starts afresh on the new target: "3" has no leading blank from the earlier text,
  // and the first stream is not involved.
  EXPECT_TRUE(writer.Open(second));
  writer.Stream().WriteInt32(3);
  writer.Close();
  EXPECT_EQ(second.ToStdString(), "3");

  // A writer without a target has no stream to hand out, so asking for it raises an error.
  eSDLWriter unopened;
  xError::PushMode(xError::MODE_CUSTOM);
  EXPECT_THROW(unopened.Stream(), xError::eCustom);
  xError::PopMode();
}

TEST(SDLWriterTest, FilesAndPrivacy) {
  zvk_testing::TempDir dir;
  const std::string shared = dir.Path("shared.sdl");
  const std::string secret = dir.Path("secret.sdl");
  {
    eSDLWriter writer{eFileName(shared)};
    EXPECT_FALSE(writer.IsPrivate());
    writer.Stream().WriteRaw("a", 0);
  }
  EXPECT_EQ(zvk_testing::ReadFile(shared), "a");

  // An existing file readable by others is narrowed before anything is
  // written into it.
  ASSERT_TRUE(zvk_testing::WriteFile(secret, "old"));
  // The mode is set explicitly because the one a new file gets depends on the umask of the
  // process.
  ASSERT_EQ(chmod(secret.c_str(), 0644), 0);
  {
    eSDLWriter writer(eFileName(secret), nullptr, eSDLWriter::kPrivateFile);
    EXPECT_TRUE(writer.IsPrivate());
    writer.Stream().WriteString("pw");
  }
  struct stat info;
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  // st_mode also holds the file type, so the mask leaves only the permission bits: read and write
  // for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(zvk_testing::ReadFile(secret), "\"pw\"");

  const std::string fresh = dir.Path("fresh.sdl");
  {
    // Widening the path one char at a time is right only for ASCII paths. The case also covers the
    // wide file name and a private file that did not exist before.
    eSDLWriter writer(eFileNameW(L"" + std::wstring(fresh.begin(), fresh.end())), nullptr,
                      eSDLWriter::kPrivateFile);
    writer.Stream().WriteInt32(1);
  }
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A memory target is private (the caller holds the text); a file stream
  // the caller opened is not, unless declared.
  IO::eMemoryStream memory(16);
  EXPECT_TRUE(eSDLWriter(memory).IsPrivate());
  IO::eFileStream file(eFileName(dir.Path("caller.sdl")), 6);
  eSDLWriter writer(file);
  EXPECT_FALSE(writer.IsPrivate());
  writer.SetPrivateTarget(true);
  EXPECT_TRUE(writer.IsPrivate());

  // A folder cannot be opened for writing.
  xError::PushMode(xError::MODE_CUSTOM);
  // The constructor itself opens the file, so the error is raised there and no writer comes into
  // being.
  EXPECT_THROW(eSDLWriter{eFileName(dir.path())}, xError::eCustom);
  xError::PopMode();
}

// A file the writer names is replaced only by the whole text: on a full disk
// Close raises the write error and the old file stays as it was.
TEST(SDLWriterTest, FailedWriteToAFileKeepsTheOldFile) {
  // The file system holds 64 KiB and the text below has 256 KiB, so writing it out must run out of
  // space.
  zvk_testing::SmallFileSystem fs(64 << 10);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  const std::string path = fs.Path("settings.sdl");
  ASSERT_TRUE(zvk_testing::WriteFile(path, "old"));
  xError::PushMode(xError::MODE_CUSTOM);
  {
    eSDLWriter writer{eFileName(path)};
    writer.Stream().WriteString(std::string(256 << 10, 'x'));
    // Close is called explicitly so that the error surfaces inside the check and not in the
    // destructor.
    EXPECT_THROW(writer.Close(), xError::eCustom);
  }
  xError::PopMode();
  EXPECT_EQ(zvk_testing::ReadFile(path), "old");
  // The -A option lists hidden names too, so this also shows that the failed attempt left no extra
  // file behind.
  EXPECT_EQ(zvk_testing::RunCommand("ls -A " + zvk_testing::ShellQuote(fs.path())).output,
            "settings.sdl\n");
  {
    // A later writer on the same path works normally, so the failure has no lasting effect.
    eSDLWriter writer{eFileName(path)};
    writer.Stream().WriteRaw("new", 0);
  }
  EXPECT_EQ(zvk_testing::ReadFile(path), "new");
}

// The set keeps insertion order and refuses duplicates: adding 3, 1 and 3 again leaves {3, 1}.
TEST(IdsTest, SetOperations) {
  eIds a, b;
  EXPECT_TRUE(a.Add(3));
  EXPECT_TRUE(a.Add(1));
  EXPECT_FALSE(a.Add(3));
  EXPECT_TRUE(b.Add(7));
  EXPECT_TRUE(b.Add(8));
  EXPECT_TRUE(a.AddAll(b));
  EXPECT_EQ(a.Items(), (std::vector<int>{3, 1, 7, 8}));
  EXPECT_FALSE(a.AddAll(b));  // nothing added when any id is there
  EXPECT_EQ(a.Size(), 4u);
  EXPECT_TRUE(a.ContainsAny(b));
  a.RemoveAll(b);
  EXPECT_EQ(a.Items(), (std::vector<int>{3, 1}));
  EXPECT_FALSE(a.ContainsAny(b));
  EXPECT_FALSE(a.Remove(9));
  EXPECT_TRUE(a.Remove(3));
  EXPECT_TRUE(a.Contains(1));
  a.CopyTo(b);
  // Copying replaces the target's content; the 7 and 8 that b held are gone.
  EXPECT_EQ(b.Items(), (std::vector<int>{1}));
  b.Add(2);
  a.Assign(b);
  // Assigning a set to itself must keep its items, and removing a set from itself must empty it
  // even though the list being read is the one that shrinks.
  a.Assign(a);
  EXPECT_EQ(a.Items(), (std::vector<int>{1, 2}));
  a.RemoveAll(a);
  EXPECT_EQ(a.Size(), 0u);
}

}  // namespace
