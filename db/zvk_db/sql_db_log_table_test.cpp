// Log lines in a MySQL table: a channel with the table kind writes through a
// MySQL wrapper into "log_<prefix><channel>" on a MariaDB server started for
// this executable, and the mariadb command-line client reads the rows back.
#include "zvk_db/internal/sql_db_log_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvk_db/internal/db_backend_test_support.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_db/internal/mysql_wrap.h"
#include "testing/console_capture.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"

// A channel of this test that writes to the table kind only.
ZVK_LOG_CHANNEL(g_log_table_test, "qtable", LOG_DST_DB);

namespace {

using zvk_db_testing::CaptureDbLog;
using zvk_db_testing::UpdateUntil;
using zvk_db_testing::WaitUntil;
using zvk_testing::MariaDbServer;

const char kTable[] = "log_zvk_test_qtable";

// A database object that is not a MySQL wrapper.
class OtherDatabase : public eLogDB {};

class LogTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureDbLog();  // the log context: prefix "zvk_test_", kinds view and table
    server_ = &MariaDbServer::Shared();
    ZVK_REQUIRE_MARIADB(*server_);
    db_ = MakeReferenced<eDBWrapperBase>(nullptr, nullptr, -1);
    ASSERT_TRUE(db_->Open(zvk_db_testing::MySQLEnvironment(*server_)));
    auto tables = MakeReferenced<eLogSubContextDB>(db_.get());
    eLogContext::Get()->SetSubContext(tables.get());  // the channel creates its table
    tables = nullptr;
    ASSERT_TRUE(UpdateUntil(*db_, [this] { return db_->IsEmpty(); }));
  }
  void TearDown() override {
    eLogContext::Get()->UnsetSubContext(LOG_DST_DB);
    if (db_ != nullptr) {
      db_->Close();
      db_ = nullptr;
    }
  }

  // The rows of `sql` read by the mariadb client, once `count` rows are there.
  std::vector<std::string> WaitForRows(const std::string& sql, size_t count) {
    std::vector<std::string> rows;
    UpdateUntil(*db_, [&] {
      rows.clear();
      const auto result = server_->ClientSql(sql);
      if (result.status != 0) return false;
      size_t start = 0;
      while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos) end = result.output.size();
        rows.push_back(result.output.substr(start, end - start));
        start = end + 1;
      }
      return rows.size() >= count;
    });
    return rows;
  }

  // Read by the wrapper's constructor: a failed attempt while the server is
  // down is repeated soon.
  zvk_testing::SettingScope<float> reconnect_period_{"zvk_db_dbWrapReconnectPeriod", 0.2f};
  MariaDbServer* server_ = nullptr;
  eReferencedHolder<eDBWrapperBase> db_;
};

TEST_F(LogTableTest, LinesReachTheTableUnchanged) {
  ASSERT_EQ(server_->ClientSql(std::string("DELETE FROM ") + kTable).status, 0)
      << "the destination did not create its table";
  struct Line {
    const char* label;
    std::string text;
  };
  const Line lines[] = {
      {"plain", "ready"},
      {"quote and backslash", "O'Brien said \"C:\\temp\\\""},
      {"line break and zero byte", std::string("two\nlines\0end", 13)},
      {"non-ASCII", "caf\xc3\xa9 \xf0\x9f\x99\x82"},
      {"statement-like", "'); DROP TABLE log_zvk_test_qtable; --"},
  };
  for (const Line& line : lines) g_log_table_test.Write(10, line.text);
  // HEX() shows the bytes exactly as stored.
  const auto rows = WaitForRows(std::string("SELECT HEX(msg) FROM ") + kTable, std::size(lines));
  ASSERT_EQ(rows.size(), std::size(lines));
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i].label);
    EXPECT_EQ(rows[i], zvk_testing::HexText("[qtable]" + lines[i].text, true));
  }
  // The line's time prefix and the server's time of the insert.
  const auto stamps = server_->ClientSql(std::string("SELECT app_time LIKE '%[:fs:%', "
                                                     "db_time IS NOT NULL FROM ") +
                                         kTable + " LIMIT 1");
  EXPECT_EQ(stamps.output, "1\t1\n");
  const auto engine = server_->ClientSql(
      std::string("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_NAME = '") + kTable +
      "'");
  EXPECT_EQ(engine.output, "MyISAM\n");
}

TEST_F(LogTableTest, ALongLineIsCutToTheColumnNotLost) {
  ASSERT_EQ(server_->ClientSql(std::string("DELETE FROM ") + kTable).status, 0);
  std::string text;
  for (int i = 0; i < 700; ++i) text += "\xc3\xa9";  // 700 characters, 1400 bytes
  text += std::string(1000, 'x');
  g_log_table_test.Write(10, text);
  const auto rows =
      WaitForRows(std::string("SELECT CHAR_LENGTH(msg), LEFT(msg, 9) FROM ") + kTable, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "1024\t[qtable]\xc3\xa9");
}

TEST_F(LogTableTest, RowsWrittenWhileTheServerIsDownGoInAfterTheReconnection) {
  ASSERT_EQ(server_->ClientSql(std::string("DELETE FROM ") + kTable).status, 0);
  g_log_table_test.Write(10, "before the outage");
  ASSERT_EQ(WaitForRows(std::string("SELECT msg FROM ") + kTable, 1).size(), 1u);
  server_->StopServer();
  g_log_table_test.Write(10, "during the outage");
  ASSERT_TRUE(server_->Restart()) << server_->Error();
  const auto rows = WaitForRows(std::string("SELECT msg FROM ") + kTable, 2);
  EXPECT_EQ(rows, (std::vector<std::string>{"[qtable]before the outage",
                                            "[qtable]during the outage"}));
}

TEST(LogTableNames, OnlyLettersDigitsAndUnderscorePass) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"log_client_api_main", true}, {"LOG_2", true},        {"", false},
      {"log-x", false},              {"log x", false},       {"log`x", false},
      {"log;DROP", false},           {"t\xc3\xa9", false},   {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(eLogDstDB::IsValidTableName(c.name), c.valid) << c.name;

  eDBLogPrepareTable prepare("log_a_main");
  EXPECT_EQ(prepare.BuildSQL(),
            "CREATE TABLE IF NOT EXISTS `log_a_main` (db_time DATETIME DEFAULT CURRENT_TIMESTAMP, "
            "app_time VARCHAR(64) DEFAULT '', msg VARCHAR(1024) DEFAULT '')ENGINE=MyISAM;");
  eDBLogWrite write(nullptr, "log_a_main", "[:fs:1.000:lt:0000]", "it's \\ done");
  EXPECT_EQ(write.BuildSQL(),
            "INSERT INTO `log_a_main` (app_time, msg) VALUES('[:fs:1.000:lt:0000]','it''s \\\\ done');");
  EXPECT_EQ(eDBLogPrepareTable("bad`name").BuildSQL(), "");
  EXPECT_EQ(eDBLogWrite(nullptr, "bad name", "", "x").BuildSQL(), "");
}

TEST(LogTableDestination, WritesNothingWithoutAMySQLWrapperOrWithARefusedName) {
  CaptureDbLog();
  zvk_testing::ConsoleCapture console;
  // Not a MySQL wrapper: nothing is queued, nothing is raised.
  auto other = MakeReferenced<OtherDatabase>();
  auto foreign = MakeReferenced<eLogSubContextDB>(other.get());
  eLogContext::Get()->SetSubContext(foreign.get());
  foreign = nullptr;
  other = nullptr;
  EXPECT_NO_THROW(g_log_table_test.Write(10, "goes nowhere"));
  ASSERT_NE(g_log_table_test.FindDst(LOG_DST_DB), nullptr);
  eLogContext::Get()->UnsetSubContext(LOG_DST_DB);

  // A prefix that would make an unusable table name: refused once, no query.
  const auto db = MakeReferenced<eDBWrapperBase>(nullptr, nullptr, -1);  // never opened
  eLogContext::Get()->SetMain("bad prefix;", eLogDstTypes(LOG_DST_VIEW | LOG_DST_DB));
  auto tables = MakeReferenced<eLogSubContextDB>(db.get());
  eLogContext::Get()->SetSubContext(tables.get());
  tables = nullptr;
  g_log_table_test.Write(10, "one");
  g_log_table_test.Write(10, "two");
  EXPECT_EQ(db->GetInputCount(), 0u);
  EXPECT_TRUE(console.FileHas("[DB] log table name refused")) << console.FileText();
  eLogContext::Get()->UnsetSubContext(LOG_DST_DB);
  eLogContext::Get()->SetMain("zvk_test_", eLogDstTypes(LOG_DST_VIEW | LOG_DST_DB));
  db->Close();
}

}  // namespace
