// Tests of the log channels and destinations once the settings are loaded:
// the line layout, each of a channel's eleven settings, the ring of pages,
// restarts, failing destinations, pending lines and concurrent writers.
#include "zvk_log/log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvk_log/log_context.h"
#include "zvk_log/log_dst_file.h"
#include "zvk_io/system_w.h"
#include "testing/console_capture.h"
#include "testing/log_environment.h"
#include "testing/setting_scope.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "zvk_base/error.h"
#include "zvk_base/set.h"

namespace {

// Every test runs after the settings were loaded, with the main prefix
// "client_api_" and all kinds allowed.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new zvk_testing::LogEnvironment);

using zvk_testing::SettingScope;

// A channel of a test with its own eleven settings.
struct TestChannel {
  // The kinds argument is a bit mask: 1 is the file, 2 the view and 4 the table, so the default 7
  // asks for all three. The name goes into every key, so "ring" gives "log_ring_dst", and two
  // channels of different names share no setting.
  explicit TestChannel(const std::string& channel_name, unsigned kinds = 7)
      : name(channel_name),
        keys{"log_" + name + "_dst",           "log_" + name + "_lvl",
             "log_" + name + "_writeTime",     "log_" + name + "_file_append",
             "log_" + name + "_file_paged",    "log_" + name + "_file_lvl",
             "log_" + name + "_file_writeTime", "log_" + name + "_db_lvl",
             "log_" + name + "_db_writeTime",  "log_" + name + "_view_lvl",
             "log_" + name + "_view_writeTime"},
        dst(keys[0].c_str(), eBinary(kinds)),
        lvl(keys[1].c_str(), 50),
        write_time(keys[2].c_str(), true),
        file_append(keys[3].c_str(), true),
        file_paged(keys[4].c_str(), true),
        file_lvl(keys[5].c_str(), 50),
        file_write_time(keys[6].c_str(), true),
        db_lvl(keys[7].c_str(), 50),
        db_write_time(keys[8].c_str(), true),
        view_lvl(keys[9].c_str(), 50),
        view_write_time(keys[10].c_str(), true),
        log(name, eLogOptions(&dst, &lvl, &write_time, &file_append, &file_paged, &file_lvl,
                              &file_write_time, &db_lvl, &db_write_time, &view_lvl,
                              &view_write_time)) {}

  // The order of these members matters, because they are initialized in declaration order: the
  // keys are built from name, and the sets are built from pointers into keys.
  std::string name;
  std::string keys[11];
  eSet<eBinary> dst;
  eSet<int> lvl;
  eSet<bool> write_time;
  eSet<bool> file_append;
  eSet<bool> file_paged;
  eSet<int> file_lvl;
  eSet<bool> file_write_time;
  eSet<int> db_lvl;
  eSet<bool> db_write_time;
  eSet<int> view_lvl;
  eSet<bool> view_write_time;
  // Declared last, so it is destroyed first, while the sets whose addresses its options were given
  // still exist.
  eLog log;
};

// The database side as the database layer would give it: rows in memory.
struct FakeDatabase : public eReferenced {};

// Declared ahead because the destination holds a pointer to the sub-context, while the sub-context
// creates the destination.
class TestDbSub;

// Keeps no data of its own: table names and rows go into the TestDbSub that created it, where a
// test can still read them after the destination is gone.
class TestDbDst : public eLogDstDBBase {
 public:
  // The member functions are defined below TestDbSub, since they use its members and need the
  // complete type.
  TestDbDst(eLog* channel, TestDbSub* sub);
  bool Write(const eLogLine& line) override;

 protected:
  void PrepareTable() override;

 private:
  // A plain pointer that takes no reference here.
  TestDbSub* db_;
};

// Collects what the destinations created by it produce. The vectors have no lock of their own.
class TestDbSub : public eLogSubContextDBBase {
 public:
  explicit TestDbSub(eReferenced* database) : eLogSubContextDBBase(database) {}
  // A new destination for each call, tied to the given channel and to this object.
  eLogDstBase* CreateDst(eLog* channel) override { return new TestDbDst(channel, this); }

  std::vector<std::string> rows;
  // One entry for each PrepareTable call, in call order.
  std::vector<std::string> tables;
  bool nest_once = false;  // the next Write logs into its own channel first
};

TestDbDst::TestDbDst(eLog* channel, TestDbSub* sub) : eLogDstDBBase(channel, sub), db_(sub) {}

void TestDbDst::PrepareTable() { db_->tables.push_back(GetTableName()); }

bool TestDbDst::Write(const eLogLine& line) {
  if (db_->nest_once) {
    // Cleared before the nested call, because that call comes back into this function and would
    // otherwise nest without end.
    db_->nest_once = false;
    // The nested row is stored before the outer one, as the outer row is only appended further
    // down.
    GetChannel()->Write(1, "nested");
  }
  // Stays empty when the time is switched off. The row then begins with the channel tag, which is
  // already part of line.text.
  std::string prefix;
  if (GetWriteTime()) MakeLinePrefix(line, prefix);
  db_->rows.push_back(prefix + line.text);
  return true;
}

// The end mark closes a line, so "a\nb\n" gives two lines and not a third empty one. An unclosed
// rest counts as a line, an empty line in the middle is kept, and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t stop = text.find(end, start);
    // Without another end mark the rest is the last line. The start then moves past the size of
    // the text and the loop ends.
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + end.size();
  }
  return lines;
}

// Log files end their lines with CR LF, whereas the view is split at a plain "\n".
std::vector<std::string> FileLines(const std::string& path) {
  return SplitLines(zvk_testing::ReadFile(path), "\r\n");
}

// Group 1 is the text behind the date and the fs/lt part. The lt part has four digits or more. The
// dot matches neither CR nor LF, so a line with a stray line break in it does not match.
const std::regex kPrefixed(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[:fs:\d+\.\d{3}:lt:\d{4,}\](.*))");

// The text after the time prefix, or "" when the line has no prefix.
std::string AfterPrefix(const std::string& line) {
  std::smatch match;
  return std::regex_match(line, match, kPrefixed) ? match[1].str() : std::string();
}

// The log context is reached through a global Get(), so a sub-context set by one test would also
// serve the next one. The fixture therefore sets them through its helpers and unsets each kind at
// the end.
class LogTest : public ::testing::Test {
 protected:
  // Some tests also call this themselves while their stream and database are still in scope, so it
  // runs again afterwards with nothing left to unset.
  void TearDown() override {
    for (eLogDstType kind : kLogDstKinds) eLogContext::Get()->UnsetSubContext(kind);
  }

  // Returns the folder in directory form, so callers append a file name directly. Calling it again
  // for the same folder sets a new sub-context, which the tests use as a restart.
  std::string SetFiles(const std::string& dir) {
    auto files = MakeReferenced<eLogSubContextFile>(dir);
    eLogContext::Get()->SetSubContext(files.get());
    // Gives up the local reference, so from here on the sub-context does not depend on this
    // function.
    files = nullptr;
    return eFileName(dir).AsDirectory().GetText();
  }
  // Only the pointer is handed over, so the stream has to stay alive as long as lines may go to
  // this view.
  void SetView(std::ostream* stream) {
    const auto view = MakeReferenced<eLogSubContextView>(stream);
    eLogContext::Get()->SetSubContext(view.get());
  }
  // The caller keeps the returned reference and releases it.
  TestDbSub* SetDb() {
    // The callers take over the count that comes with the new object by AdoptRef, and so can read
    // the rows even after the context has let go of it.
    auto database = MakeReferenced<FakeDatabase>();
    auto* db = new TestDbSub(database.get());
    database = nullptr;
    eLogContext::Get()->SetSubContext(db);
    return db;
  }

  // Destroyed with the fixture and so after TearDown, when the file sub-context is already unset.
  zvk_testing::TempDir temp_;
};

// Five lines go to one stream under different time settings, and each is then compared with its
// own pattern. The first line has no line before it, so its lt is exactly 0000.
TEST_F(LogTest, LineLayoutAndTimeFlags) {
  std::ostringstream view;
  TestChannel channel("layout");
  SetView(&view);
  channel.log.Write(1, "first");
  channel.log.Write(1, "second");
  {
    // The scope ends with the block, so the next line has a real fs value again.
    SettingScope<int> no_time("logs_time", 0);
    channel.log.Write(1, "no time");
  }
  {
    SettingScope<bool> no_date("logs_timeExt", false);
    channel.log.Write(1, "no date");
  }
  channel.view_write_time.Set(false);
  SetView(&view);  // a new destination reads the flag
  channel.log.Write(1, "bare");

  const std::vector<std::string> lines = SplitLines(view.str(), "\n");
  // An assertion rather than an expectation, because the indexes below need all five lines.
  ASSERT_EQ(lines.size(), 5u) << view.str();
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[:fs:\d+\.\d{3}:lt:0000\]\[layout\]first)")))
      << lines[0];
  EXPECT_EQ(AfterPrefix(lines[1]), "[layout]second");
  // "logs_time" 0: fs stays 0.000, lt is real, no date.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[:fs:0\.000:lt:\d{4}\]\[layout\]no time)")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\[:fs:\d+\.\d{3}:lt:\d{4}\]\[layout\]no date)")))
      << lines[3];
  EXPECT_EQ(lines[4], "[layout]bare");
}

// Each of the eleven settings changes what the channel writes where.
TEST_F(LogTest, EachChannelSettingChangesBehaviour) {
  using Levels = std::vector<int>;
  // The levels expected to pass out of the five written: limits are inclusive, so a limit of 50
  // lets 50 through and stops 51, and a limit of 7 lets 7 through and stops 8.
  const Levels all = {1, 7, 8, 50};
  const Levels low = {1, 7};
  // What one destination should hold. With no levels there is no line to compare, so prefix has no
  // effect.
  struct Out {
    Levels levels;
    bool prefix;
  };
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* what;
    void (*apply)(TestChannel&);
    Out file, view, db;
  };
  const Out none{{}, true};
  const Case cases[] = {
      {"defaults", [](TestChannel&) {}, {all, true}, {all, true}, {all, true}},
      {"dst 1 file", [](TestChannel& c) { c.dst.Set(eBinary(1)); }, {all, true}, none, none},
      {"dst 2 view", [](TestChannel& c) { c.dst.Set(eBinary(2)); }, none, {all, true}, none},
      {"dst 4 table", [](TestChannel& c) { c.dst.Set(eBinary(4)); }, none, none, {all, true}},
      {"dst 0", [](TestChannel& c) { c.dst.Set(eBinary(0)); }, none, none, none},
      {"lvl 7", [](TestChannel& c) { c.lvl.Set(7); }, {low, true}, {low, true}, {low, true}},
      {"writeTime off", [](TestChannel& c) { c.write_time.Set(false); }, {all, false}, {all, false},
       {all, false}},
      {"file_lvl 7", [](TestChannel& c) { c.file_lvl.Set(7); }, {low, true}, {all, true}, {all, true}},
      {"file_writeTime off", [](TestChannel& c) { c.file_write_time.Set(false); }, {all, false},
       {all, true}, {all, true}},
      {"db_lvl 7", [](TestChannel& c) { c.db_lvl.Set(7); }, {all, true}, {all, true}, {low, true}},
      {"db_writeTime off", [](TestChannel& c) { c.db_write_time.Set(false); }, {all, true},
       {all, true}, {all, false}},
      {"view_lvl 7", [](TestChannel& c) { c.view_lvl.Set(7); }, {all, true}, {low, true}, {all, true}},
      {"view_writeTime off", [](TestChannel& c) { c.view_write_time.Set(false); }, {all, true},
       {all, false}, {all, true}},
  };
  // Gives each case its own folder and channel name, so that neither files nor settings of an
  // earlier case can show up in a later one.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_.Path("case" + std::to_string(index));
    std::ostringstream view;
    TestChannel channel("set" + std::to_string(index++));
    // Applied before the sub-contexts are set, because a destination reads its settings when it is
    // made.
    c.apply(channel);
    const std::string files = SetFiles(dir);
    SetView(&view);
    const auto db = AdoptRef(SetDb());
    // Level 51 is above the limit in every case and must never arrive.
    for (int level : {1, 7, 8, 50, 51}) channel.log.Write(level, "line " + std::to_string(level));

    // A failed assertion leaves only this lambda, so the other destinations of the case are still
    // checked.
    auto check = [&](const std::vector<std::string>& lines, const Out& out, const char* where) {
      SCOPED_TRACE(where);
      ASSERT_EQ(lines.size(), out.levels.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        const std::string expected =
            "[" + channel.name + "]line " + std::to_string(out.levels[i]);
        EXPECT_EQ(out.prefix ? AfterPrefix(lines[i]) : lines[i], expected) << lines[i];
      }
    };
    const std::string file = files + "client_api_" + channel.name + ".log.0.last";
    // A channel that does not write to the file leaves none behind, and that counts as an empty
    // list of lines.
    check(eFileName::Exists(file) ? FileLines(file) : std::vector<std::string>(), c.file, "file");
    check(SplitLines(view.str(), "\n"), c.view, "view");
    check(db->rows, c.db, "table");
    // No table is prepared in the cases without the table kind, so there is no name to compare
    // then.
    if (!db->tables.empty()) {
      EXPECT_EQ(db->tables[0], "log_client_api_" + channel.name);
    }
    // Ends the case while its stream, channel and database still exist, and leaves the context
    // empty for the next one.
    TearDown();
  }
}

TEST_F(LogTest, FilePagedAndAppendSettings) {
  const std::string dir = temp_.Path("files") + "/";
  ASSERT_TRUE(eFileName::CreateDirectories(dir));
  // Paging off: one file without page number.
  {
    // Each block has its own channel of the same name, which stands for a new run of the program
    // on the same folder.
    TestChannel channel("flat", 1);
    channel.file_paged.Set(false);
    SetFiles(dir);
    channel.log.Write(1, "flat line");
    EXPECT_EQ(FileLines(dir + "client_api_flat.log").size(), 1u);
    EXPECT_FALSE(eFileName::Exists(dir + "client_api_flat.log.0.last"));
  }
  // Append on: an existing file is continued.
  {
    TestChannel channel("flat", 1);
    channel.file_paged.Set(false);
    SetFiles(dir);
    channel.log.Write(1, "second run");
    // One line from the block before and one from this block.
    EXPECT_EQ(FileLines(dir + "client_api_flat.log").size(), 2u);
  }
  // Append off: every file of the channel goes when the destination is made,
  // files of other names stay.
  for (const char* name : {"client_api_flat.log.3", "client_api_flat.log.7.last",
                           "client_api_flat.log.bak", "client_api_flat_old.log", "other.log"}) {
    ASSERT_TRUE(zvk_testing::WriteFile(dir + name, "old\r\n"));
  }
  {
    TestChannel channel("flat", 1);
    channel.file_paged.Set(false);
    channel.file_append.Set(false);
    // Nothing is written before the checks below, so it is making the destination that deletes the
    // files. The new file appears only with the first line.
    SetFiles(dir);
    EXPECT_FALSE(eFileName::Exists(dir + "client_api_flat.log"));
    EXPECT_FALSE(eFileName::Exists(dir + "client_api_flat.log.3"));
    EXPECT_FALSE(eFileName::Exists(dir + "client_api_flat.log.7.last"));
    EXPECT_FALSE(eFileName::Exists(dir + "client_api_flat.log.bak"));
    // Begins with "client_api_flat" but not with "client_api_flat.log", so it does not belong to
    // the channel.
    EXPECT_TRUE(eFileName::Exists(dir + "client_api_flat_old.log"));
    EXPECT_TRUE(eFileName::Exists(dir + "other.log"));
    channel.log.Write(1, "fresh");
    const auto lines = FileLines(dir + "client_api_flat.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterPrefix(lines[0]), "[flat]fresh");
  }
}

// Lines of exactly 1 KiB (text plus CR LF) on 1 MiB pages make the page
// boundaries exact.
class PagingTest : public LogTest {
 protected:
  static constexpr size_t kLine = 1024;
  std::string Payload(const TestChannel& channel) {
    // Takes off CR LF and the tag with its two brackets. For "ring" that is 1024 - 2 - 4 - 2 =
    // 1016 characters, and "[ring]" + 1016 + CR LF is 1024 again. This holds only with the time
    // prefix switched off.
    return std::string(kLine - 2 - channel.name.size() - 2, 'p');
  }
  void WriteLines(TestChannel& channel, int count) {
    const std::string payload = Payload(channel);
    for (int i = 0; i < count; ++i) channel.log.Write(1, payload);
  }
  // A missing file gives -1, which keeps it apart from an empty one.
  int64_t Size(const std::string& path) {
    return eFileName::Exists(path) ? eFileName::GetSize(path) : -1;
  }
  // Names of plain files only, sorted so that the comparison does not depend on the order in which
  // the finder delivers them.
  std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    eFileFinder finder;
    for (bool more = finder.Open(eFileName(dir), "*.*"); more; more = finder.Next()) {
      if (finder.IsFile()) names.push_back(finder.GetName());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // As a member it is in force before the body of each test makes a channel, and until the fixture
  // is destroyed.
  SettingScope<int> page_{"logs_file_page_size_limit", 1};
};

// Follows one channel through three pages, the wrap back to page 0, a restart and an oversized
// line. Each step builds on the files left by the one before.
TEST_F(PagingTest, PagesRotateAndTheRingWraps) {
  SettingScope<int> pages("logs_file_pages_count_max", 3);
  const std::string dir = temp_.Path("ring") + "/";
  TestChannel channel("ring", 1);
  channel.write_time.Set(false);
  SetFiles(dir);
  const std::string f = dir + "client_api_ring.log";
  // 1048576 / 1024 = 1024 lines fill a page without a rest. The counts below rely on this.
  const int per_page = static_cast<int>(xLog::GetPageSizeBytes() / kLine);
  ASSERT_EQ(per_page, 1024);

  // A line that fits exactly into the rest of the page stays in it ...
  WriteLines(channel, per_page);
  EXPECT_EQ(Size(f + ".0.last"), 1 << 20);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_ring.log.0.last"}));
  // ... one more starts the next page.
  WriteLines(channel, 1);
  // A page that is finished loses its ".last" suffix, which marks the page now being written.
  EXPECT_EQ(Size(f + ".0"), 1 << 20);
  EXPECT_EQ(Size(f + ".1.last"), static_cast<int64_t>(kLine));
  // Page 1 already holds one line, so 1023 of these fill it and the last one opens page 2.
  WriteLines(channel, per_page);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_ring.log.0", "client_api_ring.log.1",
                                                  "client_api_ring.log.2.last"}));
  // After the last number the ring starts again at 0, deleting the old page.
  WriteLines(channel, per_page);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_ring.log.0.last", "client_api_ring.log.1",
                                                  "client_api_ring.log.2"}));
  EXPECT_EQ(Size(f + ".0.last"), static_cast<int64_t>(kLine));

  // A restart with append continues the ".last" page with its number.
  channel.log.Write(1, "before restart");
  // Setting the same folder again replaces the destination, as a restart would.
  SetFiles(dir);
  channel.log.Write(1, "after restart");
  auto lines = FileLines(f + ".0.last");
  // The line that opened the page after the wrap, and the two short ones.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[ring]before restart");
  EXPECT_EQ(lines[2], "[ring]after restart");
  // A line longer than a page gets its own page.
  channel.log.Write(1, std::string(3 << 20, 'L'));
  EXPECT_EQ(Size(f + ".1.last"), static_cast<int64_t>((3 << 20) + 6 + 2));
  EXPECT_TRUE(eFileName::Exists(f + ".0"));
}

TEST_F(PagingTest, RestartContinuesTheLastPageAndNumbersOn) {
  const std::string dir = temp_.Path("cont") + "/";
  ASSERT_TRUE(eFileName::CreateDirectories(dir));
  const std::string f = dir + "client_api_cont.log";
  // Leaves room for exactly one line of kLine bytes. The number 4 shows that counting goes on from
  // the file found and does not start at 0.
  ASSERT_TRUE(zvk_testing::WriteFile(f + ".4.last", std::string((1 << 20) - kLine, 'o')));
  TestChannel channel("cont", 1);
  channel.write_time.Set(false);
  SetFiles(dir);
  WriteLines(channel, 1);  // fills page 4 exactly
  EXPECT_EQ(Size(f + ".4.last"), 1 << 20);
  WriteLines(channel, 1);  // page 5 begins
  EXPECT_EQ(Size(f + ".4"), 1 << 20);
  EXPECT_EQ(Size(f + ".5.last"), static_cast<int64_t>(kLine));
}

TEST_F(PagingTest, RestartWithoutAppendStartsOver) {
  const std::string dir = temp_.Path("over") + "/";
  ASSERT_TRUE(eFileName::CreateDirectories(dir));
  for (const char* name : {"client_api_over.log", "client_api_over.log.3", "client_api_over.log.7.last",
                           "client_api_over_old.log"}) {
    ASSERT_TRUE(zvk_testing::WriteFile(dir + name, "old\r\n"));
  }
  TestChannel channel("over", 1);
  channel.file_append.Set(false);
  SetFiles(dir);
  // Checked before the first write: the channel's files are already gone, with or without a
  // number, and the file of the similar name is kept.
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_over_old.log"}));
  channel.log.Write(1, "new");
  // The new page is number 0, although the deleted one was number 7.
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_over.log.0.last", "client_api_over_old.log"}));
}

TEST_F(PagingTest, PageCountOneAndTwo) {
  {
    // With a single page there is no ring: the file has no number and grows beyond the page size,
    // here to 1100 lines where a page would hold 1024.
    SettingScope<int> pages("logs_file_pages_count_max", 1);
    const std::string dir = temp_.Path("one") + "/";
    TestChannel channel("one", 1);
    channel.write_time.Set(false);
    SetFiles(dir);
    WriteLines(channel, 1100);
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_one.log"}));
    EXPECT_EQ(Size(dir + "client_api_one.log"), static_cast<int64_t>(1100 * kLine));
  }
  {
    SettingScope<int> pages("logs_file_pages_count_max", 2);
    const std::string dir = temp_.Path("two") + "/";
    TestChannel channel("two", 1);
    channel.write_time.Set(false);
    SetFiles(dir);
    // 1024 lines fill page 0 and one opens page 1.
    WriteLines(channel, 1025);
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_two.log.0", "client_api_two.log.1.last"}));
    // 1023 lines fill page 1, and the last one starts page 0 anew.
    WriteLines(channel, 1024);
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"client_api_two.log.0.last", "client_api_two.log.1"}));
  }
}

// A log file that cannot be opened is reported once and its destination is
// dropped; the other destinations go on, and nothing throws.
TEST_F(LogTest, UnopenableLogFileIsReportedOnceAndDropped) {
  // A plain file in place of a folder, so no folder can be created below it and opening the log
  // must fail.
  ASSERT_TRUE(zvk_testing::WriteFile(temp_.Path("blocker"), "not a folder"));
  std::ostringstream view;
  TestChannel channel("bad", 3);
  // Made before the destinations, so that no report is missed.
  zvk_testing::ConsoleCapture sink;
  SetFiles(temp_.Path("blocker/log/"));
  SetView(&view);
  // Write still returns true, because the view takes the line.
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(EXPECT_TRUE(channel.log.Write(1, "line")));
  ASSERT_EQ(sink.lines().size(), 1u);
  // Searching with rfind at position 0 is a test for the beginning. What follows the bracket
  // depends on the system and is left open.
  EXPECT_EQ(sink.lines()[0].rfind(temp_.Path("blocker/log/client_api_bad.log.0.last") + " - open error! (", 0),
            0u)
      << sink.lines()[0];
  EXPECT_EQ(channel.log.FindDst(LOG_DST_FILE), nullptr);
  EXPECT_EQ(SplitLines(view.str(), "\n").size(), 3u);
  EXPECT_EQ(channel.log.GetPendingCount(), 0u);  // the file kind no longer waits

  // A new file sub-context brings the kind back.
  const std::string good = SetFiles(temp_.Path("good"));
  channel.log.Write(1, "works again");
  EXPECT_EQ(FileLines(good + "client_api_bad.log.0.last").size(), 1u);
  // The new destination opens its file without a further report.
  EXPECT_EQ(sink.lines().size(), 1u);
}

// The disk fills up under a log file: the destination stays, the file holds
// whole lines only, and once there is room again the lines go on behind one
// line that counts those dropped meanwhile.
TEST_F(LogTest, FileDestinationSurvivesAFullDisk) {
  // Without a waiting time each line after a failure tries the file again, so writing resumes as
  // soon as there is room.
  SettingScope<float> retry("logs_file_retry_seconds", 0.0f);
  const std::string padding(900, 'p');
  // The flag also sets append, so the two passes cover both ways of opening the file.
  for (const bool paged : {false, true}) {
    SCOPED_TRACE(paged ? "paged, appending" : "one file, truncated at start");
    zvk_testing::SmallFileSystem fs(256 << 10);
    if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
    TestChannel channel("full", 1);
    channel.file_paged.Set(paged);
    channel.file_append.Set(paged);
    zvk_testing::ConsoleCapture sink;
    const std::string dir = SetFiles(fs.path());
    const std::string path = dir + (paged ? "client_api_full.log.0.last" : "client_api_full.log");
    // Runs on through all three loops: 0 to 9 before the disk is full, 10 to 209 while it is full,
    // and 210 to 409 after it has room again.
    int next = 0;
    for (; next < 10; ++next) channel.log.Write(1, std::to_string(next) + " " + padding);
    fs.Fill();
    for (; next < 210; ++next) channel.log.Write(1, std::to_string(next) + " " + padding);
    ASSERT_NE(channel.log.FindDst(LOG_DST_FILE), nullptr);
    fs.Release();
    for (; next < 410; ++next) channel.log.Write(1, std::to_string(next) + " " + padding);

    // Numbered whole lines in order; the gap is exactly what the notice
    // counts, and every line after the disk had room again is there.
    const std::regex numbered(R"(\[full\](\d+) p{900})");
    const std::regex notice(R"(\[full\](\d+) log lines could not be written to this file and were dropped)");
    // The number the next line must carry. A notice moves it on by its count: if 10 to 209 were
    // all dropped, a notice of 200 takes it from 10 to 210.
    int expected = 0;
    int notices = 0;
    for (const std::string& line : FileLines(path)) {
      const std::string text = AfterPrefix(line);
      std::smatch match;
      if (std::regex_match(text, match, notice)) {
        ++notices;
        expected += std::stoi(match[1].str());
      } else {
        ASSERT_TRUE(std::regex_match(text, match, numbered)) << line.substr(0, 80);
        EXPECT_EQ(std::stoi(match[1].str()), expected);
        ++expected;
      }
    }
    // Lines found and lines counted as dropped add up to everything written, so nothing is lost
    // silently or counted twice.
    EXPECT_EQ(expected, 410);
    // A short notice may still fit where a long line did not: each spell of
    // failures is reported once and counted once.
    EXPECT_GE(notices, 1);
    ASSERT_EQ(sink.lines().size(), static_cast<size_t>(notices));
    for (const std::string& report : sink.lines()) {
      EXPECT_EQ(report.rfind(path + " - write error!", 0), 0u) << report;
    }
  }
}

// Retries are bounded in rate: within the retry period lines are only
// counted, even when the disk has room again.
TEST_F(LogTest, FileDestinationRetriesAtABoundedRate) {
  // Far longer than the test takes, so after the first failure there is no second attempt.
  SettingScope<float> retry("logs_file_retry_seconds", 3600.0f);
  zvk_testing::SmallFileSystem fs(128 << 10);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  TestChannel channel("slow", 1);
  channel.file_paged.Set(false);
  zvk_testing::ConsoleCapture sink;
  const std::string path = SetFiles(fs.path()) + "client_api_slow.log";
  channel.log.Write(1, "first");
  fs.Fill();
  const std::string big(8192, 'b');
  for (int i = 0; i < 5; ++i) channel.log.Write(1, big);
  fs.Release();
  for (int i = 0; i < 5; ++i) channel.log.Write(1, "later");
  // Null if the destination had been dropped, which must not happen for a write error.
  auto* file = dynamic_cast<eLogDstFile*>(channel.log.FindDst(LOG_DST_FILE));
  ASSERT_NE(file, nullptr);
  // At least the five lines written after the release, which could have fitted but were not tried.
  EXPECT_GE(file->GetLostLines(), 5u);
  // Neither a notice nor part of a failed line stands behind the first line.
  EXPECT_EQ(AfterPrefix(FileLines(path).back()), "[slow]first");
}

TEST_F(LogTest, PendingLinesAreBoundedAndKeepTheirTime) {
  SettingScope<int> cap("logs_pending_lines_max", 3);
  std::ostringstream view;
  TestChannel channel("wait", 2);
  // The channel wants the view, which is not set yet, so the lines wait. Write returns true even
  // for the two beyond the limit, and it is the oldest three that are kept.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(channel.log.Write(1, "waiting " + std::to_string(i)));
  EXPECT_EQ(channel.log.GetPendingCount(), 3u);
  EXPECT_EQ(channel.log.GetDroppedCount(), 2u);
  // Longer than the 0.05 seconds demanded at the end, which leaves room for the rounding to
  // milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  SetView(&view);
  channel.log.Write(1, "now");
  const auto lines = SplitLines(view.str(), "\n");
  // Three held lines, the notice about the two dropped ones, and the new line.
  ASSERT_EQ(lines.size(), 5u) << view.str();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AfterPrefix(lines[i]), "[wait]waiting " + std::to_string(i));
  EXPECT_EQ(AfterPrefix(lines[3]),
            "[wait]2 log lines were dropped while waiting for the log configuration (at most 3 are held)");
  EXPECT_EQ(AfterPrefix(lines[4]), "[wait]now");
  EXPECT_EQ(channel.log.GetPendingCount(), 0u);
  EXPECT_EQ(channel.log.GetDroppedCount(), 0u);
  // A pending line keeps the seconds of the moment it was written.
  std::smatch first, now;
  const std::regex fs(R"(.*\[:fs:(\d+\.\d{3}):.*)");
  ASSERT_TRUE(std::regex_match(lines[0], first, fs));
  ASSERT_TRUE(std::regex_match(lines[4], now, fs));
  EXPECT_GE(std::stod(now[1].str()) - std::stod(first[1].str()), 0.05);
}

TEST_F(LogTest, SwitchesAfterTheSettingsAreLoaded) {
  std::ostringstream view;
  TestChannel off("switch", 2);
  // A channel without any kind, so no sub-context set later could ever take its lines.
  TestChannel silent("silent", 0);
  SetView(&view);
  {
    SettingScope<bool> logs_off("logs_on", false);
    EXPECT_FALSE(off.log.IsOn(1));
    // Refused outright: with logging off the line is neither written nor held for later.
    EXPECT_FALSE(off.log.Write(1, "dropped"));
    EXPECT_EQ(off.log.GetPendingCount(), 0u);
  }
  EXPECT_TRUE(off.log.IsOn(1));
  // Returns false and holds nothing, unlike a channel whose kind is merely not set yet.
  EXPECT_FALSE(silent.log.Write(1, "nowhere"));
  EXPECT_EQ(silent.log.GetPendingCount(), 0u);
  EXPECT_TRUE(off.log.Write(1, "kept"));
  EXPECT_EQ(SplitLines(view.str(), "\n").size(), 1u);

  // IsLevelOn looks at the destinations (50 where there is none).
  TestChannel levels("levels", 3);
  levels.file_lvl.Set(7);
  levels.view_lvl.Set(3);
  SetFiles(temp_.Path("lv"));
  SetView(&view);
  EXPECT_EQ(levels.log.GetDstLevel(LOG_DST_FILE), 7);
  EXPECT_EQ(levels.log.GetDstLevel(LOG_DST_VIEW), 3);
  EXPECT_EQ(levels.log.GetDstLevel(LOG_DST_DB), 50);
  // One destination is enough to let a level through. The limits are 7, 3 and 50 for the absent
  // table, so 50 passes and 51 does not.
  EXPECT_TRUE(levels.log.IsLevelOn(50));
  EXPECT_FALSE(levels.log.IsLevelOn(51));
}

TEST_F(LogTest, MainContextRestrictsTheDstSetting) {
  TestChannel channel("restrict", 3);
  channel.dst.SetCritical(true);
  zvk_testing::ConsoleCapture sink;
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_FILE));
  // Only the kinds in both masks remain: 3 for file and view, cut with 1 for the file, gives 1.
  EXPECT_EQ(channel.dst.Value().value, 1u);
  EXPECT_TRUE(channel.dst.IsCritical());
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_NE(sink.lines()[0].find("Critical value of \"log_restrict_dst\" set was changed from \"3\" to \"1\""),
            std::string::npos)
      << sink.lines()[0];
  // A second restriction that changes nothing stays quiet.
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_FILE | LOG_DST_VIEW));
  EXPECT_EQ(sink.lines().size(), 1u);
  // Also allows all kinds again in the main context, as the tests after this one expect.
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(7));
  EXPECT_EQ(channel.dst.Value().value, 1u);  // widening never adds kinds
  // A channel whose kinds exclude a new sub-context's kind makes no
  // destination for it.
  std::ostringstream view;
  SetView(&view);
  EXPECT_EQ(channel.log.FindDst(LOG_DST_VIEW), nullptr);
}

TEST_F(LogTest, OptionsWithFixedKindsOrNoSettings) {
  eSet<int> level("log_fixed_lvl", 9);
  eLogOptions fixed(LOG_DST_VIEW | LOG_DST_DB, &level, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(fixed.IsLoaded());
  // View 2 and table 4.
  EXPECT_EQ(fixed.GetTypes(), 6u);
  EXPECT_EQ(fixed.GetLevel(), 9);
  EXPECT_EQ(fixed.GetKindLevel(LOG_DST_VIEW), 50);  // missing settings give the defaults
  EXPECT_TRUE(fixed.GetKindWriteTime(LOG_DST_DB));
  // The result tells whether the mask changed: 6 cut with 2 gives 2, while the second call cuts 2
  // with 3 and leaves it at 2.
  EXPECT_TRUE(fixed.RestrictTypes(LOG_DST_VIEW));
  EXPECT_EQ(fixed.GetTypes(), 2u);
  EXPECT_FALSE(fixed.RestrictTypes(LOG_DST_VIEW | LOG_DST_FILE));
  // The copy has the restricted kinds and not those given to the constructor.
  eLogOptions copy(fixed);
  EXPECT_EQ(copy.GetTypes(), 2u);
  // A channel built on such options writes to the fixed kinds.
  std::ostringstream view;
  eLog channel("fixed", fixed);
  SetView(&view);
  channel.Write(9, "nine");
  channel.Write(10, "ten");
  // Level 9 is at the limit and passes, level 10 does not.
  EXPECT_EQ(SplitLines(view.str(), "\n").size(), 1u);
}

TEST_F(LogTest, NewFileSubContextReplacesTheOld) {
  TestChannel channel("move", 1);
  const std::string a = SetFiles(temp_.Path("a"));
  channel.log.Write(1, "in a");
  const std::string b = SetFiles(temp_.Path("b"));
  channel.log.Write(1, "in b");
  ASSERT_EQ(FileLines(a + "client_api_move.log.0.last").size(), 1u);
  // A single line shows that nothing from the first folder was carried over or written twice.
  ASSERT_EQ(FileLines(b + "client_api_move.log.0.last").size(), 1u);
  EXPECT_EQ(AfterPrefix(FileLines(b + "client_api_move.log.0.last")[0]), "[move]in b");
  eLogContext::Get()->UnsetSubContext(LOG_DST_FILE);
  EXPECT_EQ(channel.log.FindDst(LOG_DST_FILE), nullptr);
  // The file is still among the channel's kinds, so without a sub-context the line waits instead
  // of being refused.
  EXPECT_TRUE(channel.log.Write(1, "waits"));
  EXPECT_EQ(channel.log.GetPendingCount(), 1u);
}

TEST_F(LogTest, LinesBuiltByHandAndNestedWrites) {
  std::ostringstream view;
  TestChannel channel("hand", 6);
  SetView(&view);
  const auto db = AdoptRef(SetDb());
  {
    // Held from Begin to End, because the line being built belongs to the channel and another
    // writer could otherwise change it in between.
    eCriticalSectionScope lock(channel.log.GetLock());
    channel.log.Begin(eLogDstTypes(7), 1);
    // Appended and not assigned, since Begin has already put the channel tag into the text.
    channel.log.GetLine().text += "by hand";
    channel.log.End();
  }
  EXPECT_EQ(AfterPrefix(SplitLines(view.str(), "\n").back()), "[hand]by hand");
  // A destination that logs into its own channel while writing does not
  // corrupt the line being written.
  db->nest_once = true;
  channel.log.Write(1, "outer");
  // The line built by hand also went to the table, so the nested and the outer row are the second
  // and third.
  ASSERT_EQ(db->rows.size(), 3u);
  EXPECT_EQ(AfterPrefix(db->rows[1]), "[hand]nested");
  EXPECT_EQ(AfterPrefix(db->rows[2]), "[hand]outer");
  const auto lines = SplitLines(view.str(), "\n");
  ASSERT_EQ(lines.size(), 3u);
  // The order differs from the table: the view had the outer line before the database logged the
  // nested one, whereas the table stores the nested row first.
  EXPECT_EQ(AfterPrefix(lines[1]), "[hand]outer");
  EXPECT_EQ(AfterPrefix(lines[2]), "[hand]nested");
  TearDown();
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole) {
  std::ostringstream view;
  TestChannel channel("threads", 3);
  const std::string dir = SetFiles(temp_.Path("t"));
  SetView(&view);
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number t is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&channel, t] {
      for (int i = 0; i < kLines; ++i) {
        channel.log.Write(1, "writer " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  // The stream and the file are read only after every writer has finished.
  for (auto& thread : threads) thread.join();
  for (const auto& lines : {SplitLines(view.str(), "\n"), FileLines(dir + "client_api_threads.log.0.last")}) {
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::map<int, int> next;
    for (const std::string& line : lines) {
      // [date][:fs:..:lt:..][threads]writer W line N
      const size_t tag = line.find("][threads]writer ");
      ASSERT_NE(tag, std::string::npos) << line;
      // The first and the last prefix before the tag must be the same one, which rules out a piece
      // of another line in front of it.
      ASSERT_EQ(line.rfind("[:fs:", tag), line.find("[:fs:")) << line;
      const size_t at = line.find(" line ", tag);
      ASSERT_NE(at, std::string::npos) << line;
      // 17 is the length of "][threads]writer " and the 6 below that of " line ".
      const int writer = std::stoi(line.substr(tag + 17, at - tag - 17));
      const int number = std::stoi(line.substr(at + 6));
      // A missing map entry starts at 0. Writers may interleave, but each one's own lines must
      // come in order from 0 without a gap.
      EXPECT_EQ(number, next[writer]++) << line;
    }
  }
}

}  // namespace
