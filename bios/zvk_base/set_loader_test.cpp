#include "zvk_base/set_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"

namespace {

using zvk_testing::ConsoleCapture;
using zvk_testing::TempDir;

eSet<int> s_limit("zvk_loader_test_limit", 16);
eSet<bool> s_flag("zvk_loader_test_flag", false);
eSet<float> s_ratio("zvk_loader_test_ratio", 0.5f);
eSet<std::string> s_name("zvk_loader_test_name", "none");
eSet<std::wstring> s_title("zvk_loader_test_title", L"none");
eSet<eBinary> s_bits("zvk_loader_test_bits", 0);
eSet<int> s_twin_first("zvk_loader_test_twin", 1);
eSet<int> s_twin_second("zvk_loader_test_twin", 2);

// Every test starts from the defaults.
class SetLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    s_limit.Set(16);
    s_limit.SetCritical(false);
    s_flag.Set(false);
    s_ratio.Set(0.5f);
    s_name.Set("none");
    s_title.Set(L"none");
    s_bits.Set(0);
    s_twin_first.Set(1);
    s_twin_second.Set(2);
  }

  // Writes `content` to a file in the temporary folder and loads it.
  std::string LoadFile(const std::string& content, bool quiet = false) {
    std::string path = dir_.Path("test.set");
    EXPECT_TRUE(zvk_testing::WriteFile(path, content));
    eSetsLoader(quiet).Load(path);
    return path;
  }

  TempDir dir_;
};

TEST_F(SetLoaderTest, RealFileChangesSettingsByName) {
  ConsoleCapture console;
  LoadFile(
      "; a comment line zvk_loader_test_limit 99\n"
      "\n"
      "ZVK_Loader_Test_Limit 0x20\n"
      "zvk_loader_test_flag\t1\n"
      "zvk_loader_test_ratio 2.25\n"
      "zvk_loader_test_NAME  first  second\n"
      "zvk_loader_test_title \xc3\xa9t\xc3\xa9\n"
      "zvk_loader_test_bits 0b1011\n"
      "zvk_loader_test_twin 7\n"
      "zvk_loader_test_limit\n");  // a single token: ignored
  EXPECT_EQ(s_limit.Value(), 32);
  EXPECT_TRUE(s_flag.Value());
  EXPECT_FLOAT_EQ(s_ratio.Value(), 2.25f);
  EXPECT_EQ(s_name.Value(), "first");  // a value never holds a blank
  EXPECT_EQ(s_title.Value(), L"\u00e9t\u00e9");
  EXPECT_EQ(s_bits.Value().value, 11u);
  EXPECT_EQ(s_twin_first.Value(), 7);
  EXPECT_EQ(s_twin_second.Value(), 2);  // only the first registered one
  EXPECT_TRUE(console.file().empty()) << console.FileText();
}

TEST_F(SetLoaderTest, BaseConsoleSwitchIsSetAndSingleTokenIgnored) {
  const bool errors_before = GetSetValue<bool>("base_console_errors");
  const bool file_before = GetSetValue<bool>("base_console_file");
  LoadFile("; switches\n\nBase_Console_Errors 0\nbase_console_file\n");
  EXPECT_FALSE(GetSetValue<bool>("base_console_errors"));
  EXPECT_EQ(GetSetValue<bool>("base_console_file"), file_before);
  SetupSetValue("base_console_errors", errors_before, false);
}

TEST_F(SetLoaderTest, UnknownKeysAreReportedUnlessQuiet) {
  ConsoleCapture console;
  LoadFile("no_such_setting 1\n ;x 1\nzvk_loader_test_limit 5\n");
  EXPECT_EQ(s_limit.Value(), 5);
  std::vector<ConsoleCapture::Line> lines = console.file();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Undefined set \"no_such_setting\" (set_loader.cpp, 153)");
  // A blank before ";" makes the line a setting line, not a comment.
  EXPECT_EQ(lines[1].text, "Undefined set \";x\" (set_loader.cpp, 153)");

  console.Clear();
  LoadFile("no_such_setting 1\nzvk_loader_test_limit 6\n", /*quiet=*/true);
  EXPECT_EQ(s_limit.Value(), 6);
  EXPECT_TRUE(console.file().empty());
}

TEST_F(SetLoaderTest, CriticalSettingReportsTheChangeAndStaysCritical) {
  ConsoleCapture console;
  s_limit.SetCritical(true);
  LoadFile("zvk_loader_test_limit 40\n");
  EXPECT_EQ(s_limit.Value(), 40);
  EXPECT_TRUE(s_limit.IsCritical());
  EXPECT_EQ(console.FileText(),
            "[eSet] *WARNING*: Critical value of \"zvk_loader_test_limit\" set was changed from "
            "\"16\" to \"40\" (set.cpp, 80)\n");
}

TEST_F(SetLoaderTest, LineEndsAndLastLineWithoutLineFeed) {
  LoadFile("zvk_loader_test_name crlf\r\nzvk_loader_test_limit 77");
  EXPECT_EQ(s_name.Value(), "crlf");  // the carriage return is not part of the value
  EXPECT_EQ(s_limit.Value(), 77);
  // In text mode only a CR before LF goes; a lone CR at the end stays.
  LoadFile("zvk_loader_test_name end\r");
  EXPECT_EQ(s_name.Value(), "end\r");
}

TEST_F(SetLoaderTest, MalformedValuesReadAsZero) {
  LoadFile("zvk_loader_test_limit abc\nzvk_loader_test_ratio x1\nzvk_loader_test_bits 0b\n"
           "zvk_loader_test_flag 0\n");
  EXPECT_EQ(s_limit.Value(), 0);
  EXPECT_EQ(s_ratio.Value(), 0.0f);
  EXPECT_EQ(s_bits.Value().value, 0u);
  EXPECT_FALSE(s_flag.Value());
}

TEST_F(SetLoaderTest, MissingFile) {
  ConsoleCapture console;
  const std::string path = dir_.Path("absent.set");
  eSetsLoader(true).Load(path);
  EXPECT_TRUE(console.file().empty());
  eSetsLoader(false).Load(path);
  EXPECT_EQ(console.FileText(), "Specified file not found: \"" + path + "\" (set_loader.cpp, 153)\n");
  // A folder is no settings file: skipped without a message.
  console.Clear();
  eSetsLoader(false).Load(dir_.path());
  EXPECT_TRUE(console.file().empty());
  EXPECT_EQ(s_limit.Value(), 16);
}

TEST_F(SetLoaderTest, WidePathAndLaterFilesOverwrite) {
  const std::string first = dir_.Path("\xc3\xa9-first.set");
  const std::string second = dir_.Path("second.set");
  zvk_testing::WriteFile(first, "zvk_loader_test_limit 1\nzvk_loader_test_name one\n");
  zvk_testing::WriteFile(second, "zvk_loader_test_limit 2\n");
  eSetsLoader loader(false);
  std::wstring wide_first = L"";
  for (wchar_t c : dir_.path()) wide_first += c;
  wide_first += L"/\u00e9-first.set";
  loader.Load(wide_first);
  EXPECT_EQ(s_limit.Value(), 1);
  loader.Load(second);
  EXPECT_EQ(s_limit.Value(), 2);
  EXPECT_EQ(s_name.Value(), "one");
}

// Values from outside may be long; a long token is taken, not fatal.
TEST_F(SetLoaderTest, LongTokensAreAccepted) {
  const std::string long_value(20000, 'v');
  LoadFile("zvk_loader_test_name " + long_value + "\n" + std::string(17000, 'k') + " 1\n", true);
  EXPECT_EQ(s_name.Value(), long_value);
}

// A line past "zvk_sets_maxLineBytes" (1 MiB) is warned about and skipped,
// whether it comes from a file (read in blocks, never whole) or a text; the
// lines around it still load, and a line of exactly the limit is taken.
TEST_F(SetLoaderTest, OverlongLinesAreWarnedAndSkipped) {
  const size_t limit = 1 << 20;
  const std::string prefix = "zvk_loader_test_name ";
  const std::string longest = prefix + std::string(limit - prefix.size(), 'v');
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    {
      ConsoleCapture console;
      LoadFile(longest + end + "zvk_loader_test_limit 5" + end);
      EXPECT_EQ(s_name.Value().size(), limit - prefix.size());
      EXPECT_EQ(s_limit.Value(), 5);
      EXPECT_FALSE(console.FileHas("longer than"));
    }
    ConsoleCapture console;
    LoadFile("zvk_loader_test_limit 6" + std::string(end) + longest + "v" + end +
             "zvk_loader_test_flag 1" + end);
    EXPECT_EQ(s_name.Value().size(), limit - prefix.size());  // unchanged
    EXPECT_EQ(s_limit.Value(), 6);
    EXPECT_TRUE(s_flag.Value());
    EXPECT_TRUE(console.FileHas(" bytes is longer than 1048576 and was skipped (key "
                                "\"zvk_loader_test_name\")"))
        << console.FileText().substr(0, 300);
    Reset();
  }
  // A last line without a line feed, and the same through a text.
  ConsoleCapture console;
  LoadFile("zvk_loader_test_limit 7\n" + longest + "v");
  EXPECT_EQ(s_name.Value(), "none");
  EXPECT_EQ(s_limit.Value(), 7);
  eSetsLoader(false).LoadText("zvk_loader_test_limit 8\n" + longest + "vv\n");
  EXPECT_EQ(s_name.Value(), "none");
  EXPECT_EQ(s_limit.Value(), 8);
  EXPECT_TRUE(console.FileHas("Settings line of 1048578 bytes"));
}

TEST_F(SetLoaderTest, KeyWithZeroByteNamesNoSetting) {
  ConsoleCapture console;
  eSetsLoader(false).LoadLine(std::string("zvk_loader_test_limit\0x 9", 25));
  EXPECT_EQ(s_limit.Value(), 16);
  EXPECT_TRUE(console.FileHas("Undefined set"));
}

TEST_F(SetLoaderTest, LoadTextMatchesLoadFile) {
  eSetsLoader(true).LoadText("zvk_loader_test_limit 3\r\n;zvk_loader_test_limit 4\nzvk_loader_test_name x");
  EXPECT_EQ(s_limit.Value(), 3);
  EXPECT_EQ(s_name.Value(), "x");
}

}  // namespace

// A start's undo list: what its file changed goes back to the host's values,
// of every type, also a key the file names twice.
TEST_F(SetLoaderTest, UndoListPutsTheHostsValuesBack) {
  s_limit.Set(40);  // the host's own value before the start
  s_name.Set("host");
  {
    eSetsUndo undo;
    eSetsLoader(false, &undo).LoadText(
        "zvk_loader_test_limit 7\n"
        "zvk_loader_test_flag 1\n"
        "zvk_loader_test_ratio 2.5\n"
        "zvk_loader_test_name folder-a\n"
        "zvk_loader_test_title wide-a\n"
        "zvk_loader_test_bits 0b11\n"
        "zvk_loader_test_limit 8\n");
    EXPECT_EQ(s_limit.Value(), 8);
    EXPECT_EQ(s_name.Value(), "folder-a");
    EXPECT_EQ(s_bits.Value(), eBinary(3));
    undo.Restore();
    EXPECT_EQ(s_limit.Value(), 40);
    EXPECT_TRUE(s_flag.Value() == false);
    EXPECT_FLOAT_EQ(s_ratio.Value(), 0.5f);
    EXPECT_EQ(s_name.Value(), "host");
    EXPECT_EQ(s_title.Value(), L"none");
    EXPECT_EQ(s_bits.Value(), eBinary(0));
    // The list records again; its destructor takes this load back.
    eSetsLoader(false, &undo).LoadText("zvk_loader_test_limit 9\n");
    EXPECT_EQ(s_limit.Value(), 9);
  }
  EXPECT_EQ(s_limit.Value(), 40);
  // A load without a list stays.
  eSetsLoader(false).LoadText("zvk_loader_test_limit 10\n");
  EXPECT_EQ(s_limit.Value(), 10);
}

// A value set after the load by someone else (the host during the client's
// life) is kept; a moved list takes back once.
TEST_F(SetLoaderTest, UndoListKeepsALaterChangeByOthers) {
  eSetsUndo undo;
  eSetsLoader(false, &undo).LoadText("zvk_loader_test_limit 7\nzvk_loader_test_name a\n");
  s_name.Set("set-by-host");
  eSetsUndo moved(std::move(undo));
  undo.Restore();  // moved from: nothing
  EXPECT_EQ(s_limit.Value(), 7);
  moved.Restore();
  EXPECT_EQ(s_limit.Value(), 16);
  EXPECT_EQ(s_name.Value(), "set-by-host");
}

// Two lists open at once (the core's file, then the e-mail layer's, both
// naming one key) end at the host's value whichever is taken back first.
TEST_F(SetLoaderTest, UndoListsTakenBackInEitherOrder) {
  for (const bool older_first : {true, false}) {
    SCOPED_TRACE(older_first ? "older first" : "newer first");
    s_limit.Set(40);
    eSetsUndo older;
    eSetsLoader(false, &older).LoadText("zvk_loader_test_limit 1\nzvk_loader_test_flag 1\n");
    eSetsUndo newer;
    eSetsLoader(false, &newer).LoadText("zvk_loader_test_limit 2\n");
    if (older_first) {
      older.Restore();
      EXPECT_EQ(s_limit.Value(), 2);  // the newer start's value holds while it is open
      EXPECT_TRUE(s_flag.Value() == false);
      newer.Restore();
    } else {
      newer.Restore();
      EXPECT_EQ(s_limit.Value(), 1);
      older.Restore();
    }
    EXPECT_EQ(s_limit.Value(), 40);
  }
}

// A secret setting is put back by value (its text form is "***").
TEST_F(SetLoaderTest, UndoListPutsASecretBack) {
  eSet<std::string> secret("zvk_loader_test_secret", "host-secret", SET_SECRET);
  {
    eSetsUndo undo;
    eSetsLoader(false, &undo).LoadText("zvk_loader_test_secret folder-secret\n");
    EXPECT_EQ(secret.Value(), "folder-secret");
  }
  EXPECT_EQ(secret.Value(), "host-secret");
}
