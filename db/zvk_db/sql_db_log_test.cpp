// The "db" log channel as the database layer writes it: what reaches the
// channel's view destination, that literal values never do, and that a
// database-table destination configured for the channel never ends a
// caller.
//
// The log context is process-wide: every test here shares one set-up (event
// 117 posted once, on the main thread that built the channels).
#include "zvk_db/internal/sql_db_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "zvk_db/db_test_support.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_db/sqlite_wrap.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"

namespace {

using zvk_db_testing::UpdateUntil;
using zvk_db_testing::SharedText;
using zvk_db_testing::TextQuery;

// Builds the shared log set-up on the first call and returns the same buffer afterwards. Nothing
// here deletes the buffer, so the view destination can go on writing to it after a test has ended.
// The settings are stored before the loaded event is posted.
SharedText& ViewBuffer() {
  static SharedText* buffer = [] {
    auto* shared = new SharedText();
    auto* stream = new std::ostream(shared);
    SetupSetValue("logs_on", true, false);
    SetupSetValue("log_db_dst", eBinary(LOG_DST_VIEW), false);
    cmLog_SetsLoaded().Post();
    eLogContext::Get()->SetMain("client_api_", eLogDstTypes(LOG_DST_VIEW | LOG_DST_DB));
    auto view = MakeReferenced<eLogSubContextView>(stream);
    eLogContext::Get()->SetSubContext(view.get());
    view = nullptr;
    return shared;
  }();
  return *buffer;
}

// Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class DBLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call also sets up the log context. Clearing the buffer lets a test search for
    // lines of its own only.
    ViewBuffer().Clear();
    SetupSetValue("log_db_dst", eBinary(LOG_DST_VIEW), false);
  }
  // Settings are process-wide, so a destination changed by a test must not stay for the next one.
  void TearDown() override { SetupSetValue("log_db_dst", eBinary(LOG_DST_VIEW), false); }
};

TEST_F(DBLogTest, LinesReachTheDbChannelAtLevelOne) {
  DBLog("hello from the database layer");
  EXPECT_NE(ViewBuffer().Text().find("[db]hello from the database layer"), std::string::npos)
      << ViewBuffer().Text();
  SetupSetValue("logs_on", false, false);
  EXPECT_FALSE(xDB::IsDBLogOn());
  DBLog("while logs are off");
  EXPECT_EQ(ViewBuffer().Text().find("while logs are off"), std::string::npos);
  // SetUp does not restore this switch, so it has to be turned on again here or later tests would
  // log nothing. The checks above are EXPECT, not ASSERT, so a failure does not skip this line.
  SetupSetValue("logs_on", true, false);
  EXPECT_TRUE(xDB::IsDBLogOn());
}

TEST_F(DBLogTest, ADatabaseDestinationIsLeftOutAndReportedOnceWithoutThrowing) {
  zvk_testing::ConsoleCapture console;
  SetupSetValue("log_db_dst", eBinary(LOG_DST_VIEW | LOG_DST_DB), false);
  EXPECT_NO_THROW(DBLog("first with db kind"));
  EXPECT_NO_THROW(DBLog("second with db kind"));
  const std::string view = ViewBuffer().Text();
  EXPECT_NE(view.find("first with db kind"), std::string::npos);
  EXPECT_NE(view.find("second with db kind"), std::string::npos);
  // Reported once per process (a repeated run of this test sees none).
  static bool first_run = true;
  // The flag behind the warning lives as long as the process, and so does first_run. The count of
  // 1 therefore holds only if no earlier test has logged with the database kind configured.
  EXPECT_EQ(Count(console.FileText(), xDB::kDBLogIntoDBText), first_run ? 1u : 0u)
      << console.FileText();
  first_run = false;

  // The "DB" thread keeps working under the same configuration.
  zvk_testing::TempDir dir;
  // The database kind is still set for the channel here, so lines the wrapper logs while opening
  // and executing meet the same configuration.
  const auto wrap = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  ASSERT_TRUE(wrap->Open(eSQLiteEnvironment(dir.path(), "t.db")));
  // Two statements in one query; complete_count is expected to reach 1 for the whole text.
  auto query = MakeReferenced<TextQuery>("CREATE TABLE t (a); INSERT INTO t VALUES(1);");
  wrap->Push(query.get());
  ASSERT_TRUE(UpdateUntil(*wrap, [&] { return query->complete_count.load() == 1; }));
  EXPECT_TRUE(query->IsSuccess());
  query = nullptr;
  wrap->Close();
}

TEST_F(DBLogTest, LoggedStatementsNeverShowLiteralValues) {
  zvk_testing::TempDir dir;
  auto wrap = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  ASSERT_TRUE(wrap->Open(eSQLiteEnvironment(dir.path(), "t.db")));
  // The third text repeats primary key 1 and fails on the constraint; the fourth lacks the
  // parenthesis after VALUES and fails to parse. In the last one the backslash is an ordinary SQL
  // character, so 'C:\' ends at the next quote. Masking that took it for an escape would lose
  // track of the quotes and could show the literal that follows.
  const char* const texts[] = {
      "CREATE TABLE acc (id INTEGER PRIMARY KEY, pw TEXT);",
      "INSERT INTO acc VALUES(1, 'hunter2-secret');",
      // A failing statement logs its request and SQLite's message.
      "INSERT INTO acc VALUES(1, 'dup-secret');",
      // SQLite's message quotes the token it stopped at.
      "INSERT INTO acc VALUES 'near-secret';",
      "UPDATE acc SET pw = 'C:\\' WHERE pw = 'backslash-secret';",
  };
  std::vector<eReferencedHolder<TextQuery>> queries;
  for (const char* text : texts) {
    queries.push_back(MakeReferenced<TextQuery>(text, nullptr, 0, nullptr, true));
  }
  // The length 12 is passed because a plain C string would end at the NUL: ten characters, the NUL
  // and the x. EscapeString reports such a text, and the query made from its result is expected to
  // fail.
  queries.push_back(MakeReferenced<TextQuery>(
      "INSERT INTO acc VALUES(2, '" +
      eSQLDBWrapper::EscapeString(std::string("nul-secret\0x", 12)) + "');"));
  for (const auto& query : queries) wrap->Push(query.get());
  // Waits for the last query alone, which relies on the wrapper completing queries in the order
  // they were pushed.
  ASSERT_TRUE(UpdateUntil(*wrap, [&] { return queries.back()->complete_count.load() == 1; }));
  EXPECT_TRUE(queries[1]->IsSuccess());
  EXPECT_FALSE(queries[2]->IsSuccess());
  EXPECT_FALSE(queries[3]->IsSuccess());
  EXPECT_FALSE(queries.back()->IsSuccess());
  wrap->Close();
  // The wrapper is closed and released before the view is read, so lines logged on the way down
  // are searched as well.
  wrap = nullptr;

  const std::string view = ViewBuffer().Text();
  // The quoted literal is replaced by '?', while the number 1 stays readable.
  EXPECT_NE(view.find("execute query: INSERT INTO acc VALUES(1, '?'); (res/1)"), std::string::npos)
      << view;
  // 19 is SQLITE_CONSTRAINT, the result of the repeated primary key.
  EXPECT_NE(view.find("[eSQLiteWrap] query execute failed (result/19"), std::string::npos);
  EXPECT_NE(view.find("[DB] state changed to CONNECTED"), std::string::npos);
  EXPECT_NE(view.find("[DB] EscapeString: a text holding a NUL byte"), std::string::npos);
  // Every value that must stay hidden contains this word, so a single search covers all the
  // statements and the error messages.
  EXPECT_EQ(view.find("secret"), std::string::npos) << view;
}

TEST_F(DBLogTest, StateChangesAreLoggedOnlyWhenTheStateChanges) {
  auto wrap = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  // The wrapper was never opened, so Close finds it in the state it would change to.
  wrap->Close();  // CLOSED to CLOSED: nothing recorded, nothing logged
  wrap = nullptr;
  EXPECT_EQ(ViewBuffer().Text().find("state changed"), std::string::npos);
}

TEST_F(DBLogTest, ValidatorReportsACutValueByItsSizeOnly) {
  eDBStringValidatorGeneric validator;
  validator.SetLimit("password", 5);
  // The text has 13 bytes and the limit is 5, so "abcde" comes back. The three-byte value below
  // fits, passes unchanged and adds no line, which is why the count stays at 1.
  EXPECT_EQ(validator.Check("password", std::string("abcdef-secret")), "abcde");
  EXPECT_EQ(validator.Check("password", std::string("abc")), "abc");
  const std::string view = ViewBuffer().Text();
  // The line names the parameter, its size and the limit, but not the value, since a cut password
  // is still a password.
  EXPECT_EQ(Count(view, "[DB] Too long string parameter: password (13 bytes), limit 5"), 1u)
      << view;
  EXPECT_EQ(view.find("secret"), std::string::npos);
}

}  // namespace
