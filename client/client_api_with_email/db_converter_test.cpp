// The schema converter driven through the client on real SQLite files:
// fixture files of every older layout (written by SQL scripts here) start
// up converted to the current schema with their accounts readable; a step
// that fails part-way leaves the file byte for byte as it was and the client
// in INIT_FAILED; versions that are not known start nothing.
//
// The older layouts are inferred from the conversion steps: "1.0.2" has
// version, settings, email_accounts (email, password, imap_*, smtp_*),
// rd_accounts and cryptomail_imap_pathes_cache; "1.0.3" adds
// crash_report_settings and addresses_cache; "1.0.4" adds
// rd_account_activity; "1.0.5" has email_accounts with login and
// smtp_anonymous_auth; "1.0.6" stores the key texts as hex. Key texts are
// plain text before "1.0.6".
#include "client_api_with_email/db_converter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

class eNoHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

// Tables of the older layouts, without the version row.
const char kBase102[] =
    "CREATE TABLE version(version\tTEXT);"
    "CREATE TABLE settings(use_fingerprint INTEGER,drop_authorization_timeout INTEGER);"
    "INSERT INTO settings VALUES(0,86400);"
    "CREATE TABLE rd_accounts(service TEXT,email TEXT,type INTEGER);"
    "CREATE TABLE cryptomail_imap_pathes_cache(rd_link TEXT NOT NULL,email TEXT NOT NULL,"
    "imap_path TEXT,email_id INTEGER,PRIMARY KEY(rd_link,email));";
const char kAccounts104[] =
    "CREATE TABLE email_accounts(email TEXT PRIMARY KEY,password TEXT,imap_server TEXT,"
    "imap_port INTEGER,imap_ssl INTEGER,smtp_server TEXT,smtp_port INTEGER,smtp_ssl INTEGER);"
    "INSERT INTO email_accounts VALUES('ann@mail.test','c1c2c3','imap.mail.test',993,1,"
    "'smtp.mail.test',465,1);";
const char kAccounts105[] =
    "CREATE TABLE email_accounts(email TEXT PRIMARY KEY,login TEXT,password TEXT,imap_server TEXT,"
    "imap_port INTEGER,imap_ssl INTEGER,smtp_server TEXT,smtp_port INTEGER,smtp_ssl INTEGER,"
    "smtp_anonymous_auth INTEGER DEFAULT 0);";
const char kPlainRows[] =
    "INSERT INTO rd_accounts VALUES('svc.example.net','ann@mail.test',1);"
    "INSERT INTO cryptomail_imap_pathes_cache VALUES('https://r.test/1','ann@mail.test','INBOX',7);";
const char kCaches103[] =
    "CREATE TABLE crash_report_settings(enabled INTEGER,only_with_wifi INTEGER,"
    "send_automatically INTEGER);INSERT INTO crash_report_settings VALUES(0,1,0);"
    "CREATE TABLE addresses_cache(email TEXT NOT NULL,address TEXT NOT NULL,name TEXT,"
    "PRIMARY KEY(email,address));";
const char kActivity104[] =
    "CREATE TABLE rd_account_activity(service TEXT NOT NULL,email TEXT NOT NULL,activity TEXT,"
    "PRIMARY KEY(service,email));";

std::string Fixture(const std::string& version) {
  std::string sql = kBase102;
  if (version == "1.0.2") return sql + kAccounts104 + kPlainRows;
  sql += kCaches103;
  if (version == "1.0.3") {
    return sql + kAccounts104 + kPlainRows +
           "INSERT INTO addresses_cache VALUES('ann@mail.test','bob@x.test','Bob');";
  }
  sql += kActivity104;
  const std::string activity =
      "INSERT INTO rd_account_activity VALUES('svc.example.net','ann@mail.test','a1b2');";
  const std::string address =
      "INSERT INTO addresses_cache VALUES('ann@mail.test','bob@x.test','Bob');";
  if (version == "1.0.4") return sql + kAccounts104 + kPlainRows + address + activity;
  sql += kAccounts105;
  if (version == "1.0.5") {
    return sql + kPlainRows + address + activity +
           "INSERT INTO email_accounts VALUES('ann@mail.test','ann','c1c2c3','imap.mail.test',"
           "993,1,'smtp.mail.test',465,1,1);";
  }
  // 1.0.6: the key texts as hex.
  return sql +
         "INSERT INTO rd_accounts VALUES(lower(hex('svc.example.net')),lower(hex('ann@mail.test')),1);"
         "INSERT INTO cryptomail_imap_pathes_cache VALUES('https://r.test/1',"
         "lower(hex('ann@mail.test')),lower(hex('INBOX')),7);"
         "INSERT INTO addresses_cache VALUES(lower(hex('ann@mail.test')),lower(hex('bob@x.test')),"
         "lower(hex('Bob')));"
         "INSERT INTO rd_account_activity VALUES(lower(hex('svc.example.net')),"
         "lower(hex('ann@mail.test')),'a1b2');"
         "INSERT INTO email_accounts VALUES(lower(hex('ann@mail.test')),lower(hex('ann')),'c1c2c3',"
         "'imap.mail.test',993,1,'smtp.mail.test',465,1,1);";
}

const char* const kSteps[] = {
    "CrashReportSettingsCreate",    "CrashReportSettingsInsert",
    "AddressesCacheCreate",         "RDAccountActivityTableCreate",
    "EmailAccountChange",           "ConvertUnhexStringsToHexStrings",
    "ConvertEmailSettingsTo107",    "VersionInfoUpdate",
};

class DBConverterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }
  std::string DBPath() const { return dir_.path() + "/client_with_mail.db"; }
  iClient::eState Start() {
    Create();
    return Settle();
  }
  void Create() {
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    EXPECT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eNoHandler>(), &library_result, &client_),
              SUCCESS);
  }
  iClient::eState Settle() {
    EXPECT_TRUE(zvk_testing::PumpUntil(
        [this] { return client_->State() != iClient::INITIALIZING_START; },
        [this] { client_->Update(); }));
    return client_->State();
  }
  eClient& Client() { return *static_cast<eClient*>(client_); }
  // The stored form of `version` under this folder's database key: a client
  // started once in the folder enciphers it; its file is then removed.
  std::string StoredVersion(const std::string& version) {
    EXPECT_EQ(Start(), iClient::INITIALIZED);
    const std::string stored = Client().EncipherToHex(version);
    EXPECT_TRUE(ClientDestroy(&client_));
    EXPECT_EQ(std::remove(DBPath().c_str()), 0);
    return stored;
  }
  void WriteFixture(const std::string& sql) {
    ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(DBPath()) + " " + ShellQuote(sql)).status, 0)
        << sql;
  }
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result =
        RunCommand("sqlite3 " + ShellQuote(DBPath()) + " " + ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }

  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
};

TEST_F(DBConverterTest, EveryOlderVersionReachesTheCurrentSchemaWithItsData) {
  for (const std::string version : {"1.0.2", "1.0.3", "1.0.4", "1.0.5", "1.0.6"}) {
    SCOPED_TRACE(version);
    const std::string stored = StoredVersion(version);
    WriteFixture(Fixture(version) + "INSERT INTO version VALUES('" + stored + "');");
    Create();
    std::vector<std::string> steps;
    {
      // The service library routes the console while it runs.
      zvk_testing::ConsoleCapture console;
      ASSERT_EQ(Settle(), iClient::INITIALIZED);
      for (const auto& line : console.file()) {
        for (const char* step : kSteps) {
          if (line.text.find(std::string("CWE / eDBConverter / ") + step + ".") !=
              std::string::npos) {
            steps.push_back(step);
          }
        }
      }
    }
    // The chain begins at the stored version's step and runs to the stamp.
    const size_t first = version == "1.0.2"   ? 0
                         : version == "1.0.3" ? 3
                         : version == "1.0.4" ? 4
                         : version == "1.0.5" ? 5
                                              : 6;
    EXPECT_EQ(steps, std::vector<std::string>(std::begin(kSteps) + first, std::end(kSteps)));

    // The accounts and the path counts were read from the converted tables.
    auto* accounts = static_cast<eEmailAccounts*>(Client().EmailAccounts());
    ASSERT_EQ(accounts->Items().size(), 1u);
    EXPECT_EQ(accounts->Items()[0]->Email().Value(), "ann@mail.test");
    auto* cryptomail = static_cast<eCryptomail*>(Client().Cryptomail());
    EXPECT_EQ(cryptomail->ImapPathesCache().PathsCount("ann@mail.test", "INBOX"), 1);
    // The stamp is the enciphered hex text of the current version.
    std::string stamp = Sql("SELECT version FROM version;");
    ASSERT_FALSE(stamp.empty());
    stamp.pop_back();
    EXPECT_EQ(Client().DecipherFromHex(stamp), "1.0.7");
    ASSERT_TRUE(ClientDestroy(&client_));

    // Login and smtp_anonymous_auth are carried from 1.0.5 on (where they
    // exist); before that the column starts at 0.
    const std::string login = version >= "1.0.5" ? ToHex(std::string("ann")) : "";
    const std::string anonymous = version >= "1.0.5" ? "1" : "0";
    EXPECT_EQ(Sql("SELECT email,login,type,password,receiver_server,receiver_port,receiver_ssl,"
                  "sender_server,sender_port,sender_ssl,ews_url,access_token,refresh_token,"
                  "access_token_expdt,smtp_anonymous_auth FROM email_accounts;"),
              ToHex(std::string("ann@mail.test")) + "|" + login +
                  "|0|c1c2c3|imap.mail.test|993|1|smtp.mail.test|465|1||||0|" + anonymous + "\n");
    EXPECT_EQ(Sql("SELECT * FROM rd_accounts;"),
              ToHex(std::string("svc.example.net")) + "|" + ToHex(std::string("ann@mail.test")) +
                  "|1\n");
    EXPECT_EQ(Sql("SELECT * FROM cryptomail_imap_pathes_cache;"),
              "https://r.test/1|" + ToHex(std::string("ann@mail.test")) + "|" +
                  ToHex(std::string("INBOX")) + "|7\n");
    EXPECT_EQ(Sql("SELECT * FROM addresses_cache;"),
              version == "1.0.2" ? std::string()
                                 : ToHex(std::string("ann@mail.test")) + "|" +
                                       ToHex(std::string("bob@x.test")) + "|" +
                                       ToHex(std::string("Bob")) + "\n");
    EXPECT_EQ(Sql("SELECT * FROM rd_account_activity;"),
              version <= "1.0.3" ? std::string()
                                 : ToHex(std::string("svc.example.net")) + "|" +
                                       ToHex(std::string("ann@mail.test")) + "|a1b2\n");
    // 1.0.2 gets the crash-report row of the client's defaults; later files
    // keep theirs.
    EXPECT_EQ(Sql("SELECT * FROM crash_report_settings;"),
              version == "1.0.2" ? "1|0|1\n" : "0|1|0\n");
    EXPECT_TRUE(Sql("SELECT name FROM sqlite_master WHERE name LIKE 'temp%';").empty());
    // The copy aside, which held the old accounts with their enciphered
    // passwords, is gone once the converted file has started.
    EXPECT_FALSE(std::filesystem::exists(DBPath() + ".bak"));
    ASSERT_EQ(std::remove(DBPath().c_str()), 0);
  }
}

// A copy aside left by an earlier start (a conversion whose copy was kept)
// is removed by the next start that succeeds; a start that fails keeps it.
TEST_F(DBConverterTest, ACopyAsideIsRemovedOnlyBySuccessfulStarts) {
  ASSERT_EQ(Start(), iClient::INITIALIZED);
  ASSERT_TRUE(ClientDestroy(&client_));
  ASSERT_TRUE(zvk_testing::WriteFile(DBPath() + ".bak", "old accounts"));
  // An unknown stored version: the start fails, the copy stays.
  const std::string good = zvk_testing::ReadFile(DBPath());
  Sql("UPDATE version SET version = 'ffff';");
  EXPECT_EQ(Start(), iClient::INIT_FAILED);
  ASSERT_TRUE(ClientDestroy(&client_));
  EXPECT_EQ(zvk_testing::ReadFile(DBPath() + ".bak"), "old accounts");
  ASSERT_TRUE(zvk_testing::WriteFile(DBPath(), good));
  EXPECT_EQ(Start(), iClient::INITIALIZED);
  EXPECT_FALSE(std::filesystem::exists(DBPath() + ".bak"));
}

// The copy aside is written beside its name and renamed over it: a copy that
// cannot be finished (here the process's file-size limit cuts it, as a full
// disk or a kill would) leaves the copy of an earlier start exactly as it
// was and no part of the new one, and the start fails before the
// conversion touches the file.
TEST_F(DBConverterTest, ACopyAsideThatCannotBeFinishedLeavesTheEarlierOne) {
  const std::string stored = StoredVersion("1.0.6");
  WriteFixture(Fixture("1.0.6") + "INSERT INTO version VALUES('" + stored + "');");
  const std::string before = zvk_testing::ReadFile(DBPath());
  ASSERT_GT(before.size(), 8192u);
  const std::string earlier = "the copy of an earlier start";
  ASSERT_TRUE(zvk_testing::WriteFile(DBPath() + ".bak", earlier));
  const int status = zvk_testing::RunInChild([&] {
    // Writes past the limit fail with EFBIG instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t cut = static_cast<rlim_t>(before.size() / 2);
    const rlimit limit{cut, cut};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    iClient* client = nullptr;
    if (ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                     std::make_shared<eNoHandler>(), &library_result, &client) != SUCCESS) {
      return 11;
    }
    if (!zvk_testing::PumpUntil([&] { return client->State() != iClient::INITIALIZING_START; },
                                [&] { client->Update(); })) {
      return 12;
    }
    const iClient::eState state = client->State();
    if (!ClientDestroy(&client)) return 13;
    return state == iClient::INIT_FAILED ? 0 : 14;
  });
  EXPECT_EQ(status, 0) << "see the return codes in the child";
  // (Compared as flags: the texts are whole database files.)
  EXPECT_TRUE(zvk_testing::ReadFile(DBPath() + ".bak") == earlier)
      << "the earlier copy was overwritten by a part of the new one";
  EXPECT_TRUE(zvk_testing::ReadFile(DBPath()) == before) << "the database changed";
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".client_with_mail.db.bak.", 0), 0u)
        << "a part of the copy stays: " << entry.path();
  }
  // Without the limit the same start converts the file.
  EXPECT_EQ(Start(), iClient::INITIALIZED);
}

// A NULL or empty key text re-encodes as the empty text.
TEST_F(DBConverterTest, EmptyAndNullKeyTextsReencodeAsEmpty) {
  const std::string stored = StoredVersion("1.0.5");
  WriteFixture(Fixture("1.0.5") + "INSERT INTO addresses_cache VALUES('ann@mail.test','abc',NULL);"
               "INSERT INTO addresses_cache VALUES('ann@mail.test','',''); INSERT INTO version "
               "VALUES('" + stored + "');");
  ASSERT_EQ(Start(), iClient::INITIALIZED);
  ASSERT_TRUE(ClientDestroy(&client_));
  EXPECT_EQ(Sql("SELECT address, name, typeof(name) FROM addresses_cache ORDER BY address;"),
            "|" "|text\n"
            "616263||text\n" +
                ToHex(std::string("bob@x.test")) + "|" + ToHex(std::string("Bob")) + "|text\n");
}

// A step that fails part-way rolls the whole chain back: the file keeps its
// bytes and the client does not start on it.
TEST_F(DBConverterTest, AFailingStepLeavesTheFileByteIdentical) {
  const struct {
    const char* name;
    const char* version;
    std::string sql;
    const char* failing_step;
  } cases[] = {
      // Four steps have run when the rebuild of email_accounts finds no imap_ssl.
      {"1.0.2 without imap_ssl", "1.0.2",
       std::string(kBase102) + kPlainRows +
           "CREATE TABLE email_accounts(email TEXT PRIMARY KEY,password TEXT,imap_server TEXT,"
           "imap_port INTEGER,smtp_server TEXT,smtp_port INTEGER,smtp_ssl INTEGER);"
           "INSERT INTO email_accounts VALUES('ann@mail.test','c1','i',1,'s',2,1);",
       "EmailAccountChange"},
      // The re-encoding has done rd_accounts and email_accounts when
      // addresses_cache lacks its name column.
      {"1.0.5 addresses_cache without name", "1.0.5",
       std::string(kBase102) +
           "CREATE TABLE crash_report_settings(enabled INTEGER,only_with_wifi INTEGER,"
           "send_automatically INTEGER);CREATE TABLE addresses_cache(email TEXT,address TEXT);"
           "INSERT INTO addresses_cache VALUES('a','b');" +
           kActivity104 + kAccounts105 + kPlainRows +
           "INSERT INTO email_accounts VALUES('ann@mail.test','ann','c1','i',1,1,'s',2,1,0);",
       "ConvertUnhexStringsToHexStrings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = StoredVersion(c.version);
    WriteFixture(c.sql + "INSERT INTO version VALUES('" + stored + "');");
    const std::string before = zvk_testing::ReadFile(DBPath());
    ASSERT_FALSE(before.empty());
    Create();
    {
      zvk_testing::ConsoleCapture console;
      EXPECT_EQ(Settle(), iClient::INIT_FAILED);
      EXPECT_TRUE(console.FileHas(std::string("CWE / eDBConverter / ") + c.failing_step + "."));
      EXPECT_TRUE(console.FileHas("CWE / eDBConverter / Step failed"));
      EXPECT_FALSE(console.FileHas("CWE / eDBConverter / VersionInfoUpdate."));
      EXPECT_TRUE(console.FileHas("CWE / eClient / Init failed. reason/the stored schema cannot "
                                  "be converted; the file is left unchanged"));
    }
    ASSERT_TRUE(ClientDestroy(&client_));
    EXPECT_EQ(zvk_testing::ReadFile(DBPath()), before);
    EXPECT_EQ(zvk_testing::ReadFile(DBPath() + ".bak"), before);
    ASSERT_EQ(std::remove(DBPath().c_str()), 0);
  }
}

// A client destroyed in the middle of the chain leaves the file as it was,
// and the next start converts it.
TEST_F(DBConverterTest, DestroyDuringTheChainLeavesTheFileAsItWas) {
  const std::string stored = StoredVersion("1.0.2");
  WriteFixture(Fixture("1.0.2") + "INSERT INTO version VALUES('" + stored + "');");
  const std::string before = zvk_testing::ReadFile(DBPath());
  Create();
  {
    zvk_testing::ConsoleCapture console;
    ASSERT_TRUE(zvk_testing::PumpUntil(
        [&] { return console.FileHas("CWE / eDBConverter / EmailAccountChange."); },
        [this] { client_->Update(); }));
  }
  // The capture goes first: the service library's console routing goes with
  // the client.
  ASSERT_TRUE(ClientDestroy(&client_));
  EXPECT_EQ(zvk_testing::ReadFile(DBPath()), before);
  EXPECT_EQ(Start(), iClient::INITIALIZED);
}

TEST_F(DBConverterTest, UnknownVersionsStartNothing) {
  for (const std::string version : {"1.0.3a", "1.0.1", "1.0.8", " 1.0.4"}) {
    SCOPED_TRACE(version);
    const std::string stored = StoredVersion(version);
    std::remove((DBPath() + ".bak").c_str());
    WriteFixture(Fixture("1.0.4") + "INSERT INTO version VALUES('" + stored + "');");
    const std::string before = zvk_testing::ReadFile(DBPath());
    EXPECT_EQ(Start(), iClient::INIT_FAILED);
    ASSERT_TRUE(ClientDestroy(&client_));
    EXPECT_EQ(zvk_testing::ReadFile(DBPath()), before);
    EXPECT_TRUE(zvk_testing::ReadFile(DBPath() + ".bak").empty());
    ASSERT_EQ(std::remove(DBPath().c_str()), 0);
  }
}

}  // namespace
}  // namespace xClientWithEmail
