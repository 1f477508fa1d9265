// The library entry and the client object against real folders and SQLite
// files, driven the way the host drives them: ClientCreate, Update until the
// state settles, ClientDestroy. Covers the built schema byte for byte, the
// stored version checked with the openssl tool, a restart that loads, the
// states of destroy, repeated create and destroy, start-ups that must fail
// (and leave the next ClientCreate working), and that no secret reaches the
// database or a log in the clear.
#include "client_api_with_email/client_with_mail_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_kdf.h"
#include "client_api/client_api_settings.h"
#include "client_api/device_info.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_io/system_info.h"
#include "testing/child_process.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;
using State = iClient::eState;

// Set in the child that runs a test again without a disk serial.
constexpr char kNoSerialChildEnv[] = "ZVK_CLIENT_NO_DISK_SERIAL_CHILD";
using Change = std::pair<State, State>;  // current, previous

const char kExpectedSchema[] =
    "CREATE TABLE settings(use_fingerprint\t\t\tINTEGER,drop_authorization_timeout\tINTEGER);\n"
    "CREATE TABLE email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,login\t\t\t\t\tTEXT,type\t\t\t\t"
    "\tINTEGER,password\t\t\t\tTEXT,receiver_server\t\tTEXT,receiver_port\t\t\tINTEGER,receiver_"
    "ssl\t\t\tINTEGER,sender_server\t\t\tTEXT,sender_port\t\t\tINTEGER,sender_ssl\t\t\t\tINTEGER,"
    "ews_url\t\t\t\tTEXT,access_token\t\t\tTEXT,refresh_token\t\t\tTEXT,access_token_expdt \t"
    "INTEGER DEFAULT 0,smtp_anonymous_auth\tINTEGER DEFAULT 0);\n"
    "CREATE TABLE rd_accounts(service\tTEXT,email\t\tTEXT,type\t\tINTEGER);\n"
    "CREATE TABLE version(version\tTEXT);\n"
    "CREATE TABLE cryptomail_imap_pathes_cache(rd_link\tTEXT NOT NULL,email\t\tTEXT NOT NULL,"
    "imap_path\tTEXT,email_id\tINTEGER,PRIMARY KEY(rd_link,email));\n"
    "CREATE TABLE crash_report_settings(enabled\t\t\tINTEGER,only_with_wifi\t\tINTEGER,"
    "send_automatically\tINTEGER);\n"
    "CREATE TABLE addresses_cache(email\tTEXT NOT NULL,address\tTEXT NOT NULL,name\tTEXT,"
    "PRIMARY KEY(email,address));\n"
    "CREATE TABLE rd_account_activity(service\t\tTEXT NOT NULL,email\t\tTEXT NOT NULL,activity\t"
    "TEXT,PRIMARY KEY(service,email));\n";

class eStateRecorder : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState current, iClient::eState previous) override {
    changes.emplace_back(current, previous);
  }
  std::vector<Change> changes;
};

class ClientWithMailTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }

  int Create(const std::string& folder) {
    handler_ = std::make_shared<eStateRecorder>();
    library_result_ = static_cast<xRD::eLibraryInitResult>(12345);
    return ClientCreate(folder, xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", handler_, &library_result_,
                        &client_);
  }
  // Pumps until the start-up has settled; the state then.
  State Settle() {
    EXPECT_TRUE(zvk_testing::PumpUntil(
        [this] { return client_->State() != iClient::INITIALIZING_START; },
        [this] { client_->Update(); }));
    return client_->State();
  }
  eClient& Client() { return *static_cast<eClient*>(client_); }
  // Pumps until every queued command of the client has completed.
  void Drain() {
    EXPECT_TRUE(zvk_testing::PumpUntil([this] { return Client().DB().IsEmpty(); },
                                       [this] { client_->Update(); }));
  }
  std::string Sql(const std::string& sql, const std::string& folder) {
    const zvk_testing::CommandResult result =
        RunCommand("sqlite3 " + ShellQuote(folder + "/client_with_mail.db") + " " +
                   ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }
  // The keys the client derives for `folder`, as hex.
  static std::string DeviceKeyHex(const std::string& folder) {
    const std::string salt =
        xClientAPI::eDeviceInfo::DeviceSalt(IO::System::GetDiskSerialNumber(), folder + "/");
    return ToHex(xCrypt::DeriveKey(64, g_devicePassPhrase.Value(), salt, xCrypt::kDeriveStrong));
  }
  static std::string DBKeyHex(const std::string& folder) {
    return ToHex(
        xCrypt::DeriveKey(32, DeviceKeyHex(folder), g_dbKeySalt.Value(), xCrypt::kDeriveFast));
  }
  // The stored version row deciphered by the openssl tool with `key_hex`
  // (AES-256-ECB of one block), as hex; checks the block's framing.
  std::string OpensslVersionBlock(const std::string& folder, const std::string& key_hex) {
    std::string version = Sql("SELECT version FROM version;", folder);
    EXPECT_EQ(version.size(), 35u) << version;
    if (version.size() != 35u) return std::string();
    version.pop_back();
    const int trailer = std::stoi(version.substr(32), nullptr, 16);
    EXPECT_NE(trailer & 0x10, 0);  // the trailer marks the padded block
    EXPECT_TRUE(zvk_testing::WriteFile(folder + "/block.bin", HexToString(version.substr(0, 32))));
    const zvk_testing::CommandResult plain =
        RunCommand("openssl enc -d -aes-256-ecb -nopad -K " + key_hex + " -in " +
                   ShellQuote(folder + "/block.bin") + " | od -An -tx1 | tr -d ' \\n'");
    EXPECT_EQ(plain.status, 0);
    return plain.output;
  }
  static std::string PaddedVersionHex() {
    return ToHex(std::string("1.0.7") + std::string(11, '\x0b'));
  }

  zvk_testing::TempDir dir_;
  std::shared_ptr<eStateRecorder> handler_;
  xRD::eLibraryInitResult library_result_ = xRD::LIBRARY_INIT_SUCCESS;
  iClient* client_ = nullptr;
};

TEST_F(ClientWithMailTest, NewFolderBuildsTheTablesAndARestartLoadsThem) {
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  EXPECT_EQ(library_result_, xRD::LIBRARY_INIT_SUCCESS);
  ASSERT_NE(client_, nullptr);
  EXPECT_EQ(client_->State(), iClient::INITIALIZING_START);
  EXPECT_TRUE(handler_->changes.empty());
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  EXPECT_EQ(handler_->changes,
            (std::vector<Change>{{iClient::INITIALIZED, iClient::INITIALIZING_START}}));
  EXPECT_TRUE(client_->IsInitialized());
  EXPECT_TRUE(client_->IsInitializedOrSuspended());
  EXPECT_EQ(client_->Settings()->DropAuthorizationTimeout, ON_1_DAY);

  EXPECT_EQ(Sql(".schema", dir_.path()), kExpectedSchema);
  EXPECT_EQ(Sql("SELECT * FROM settings; SELECT * FROM crash_report_settings;", dir_.path()),
            "0|5\n1|0|1\n");

  // The version row: AES-256-ECB of "1.0.7" in one padded block.
  EXPECT_EQ(OpensslVersionBlock(dir_.path(), DBKeyHex(dir_.path())), PaddedVersionHex());

  // Destroy reports the three closing states.
  handler_->changes.clear();
  iClient* kept = client_;
  ASSERT_TRUE(ClientDestroy(&client_));
  EXPECT_EQ(client_, nullptr);
  EXPECT_EQ(handler_->changes,
            (std::vector<Change>{{iClient::CLOSING_START, iClient::INITIALIZED},
                                 {iClient::CLOSING_PROCESS, iClient::CLOSING_START},
                                 {iClient::CLOSED, iClient::CLOSING_PROCESS}}));
  EXPECT_FALSE(ClientDestroy(&client_));
  EXPECT_FALSE(ClientDestroy(&kept));

  // Stored settings (0, 0) are rewritten as (0, 5) at start; the rest loads.
  Sql("UPDATE settings SET use_fingerprint=0, drop_authorization_timeout=0;"
      "UPDATE crash_report_settings SET enabled=0, only_with_wifi=1;",
      dir_.path());
  const std::string stored_version = Sql("SELECT version FROM version;", dir_.path());
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  Drain();
  EXPECT_EQ(client_->Settings()->DropAuthorizationTimeout, ON_1_DAY);
  EXPECT_FALSE(client_->CrashReportSettings()->Enabled);
  EXPECT_TRUE(client_->CrashReportSettings()->OnlyWithWifi);
  EXPECT_EQ(Sql("SELECT * FROM settings;", dir_.path()), "0|5\n");
  // Loaded, not rebuilt: the version row is the one written before.
  EXPECT_EQ(Sql("SELECT version FROM version;", dir_.path()), stored_version);
  // Crash reports are off: nothing goes to the service library.
  EXPECT_FALSE(client_->ReportCrash(dir_.Path("dump")));
}

TEST_F(ClientWithMailTest, SecondCreateHandsBackTheClientAndDestroyChecksThePointer) {
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  iClient* first = client_;
  iClient* second = nullptr;
  auto library_result = static_cast<xRD::eLibraryInitResult>(777);
  EXPECT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", handler_,
                         &library_result, &second),
            FAIL_ALREADY_CREATED);
  EXPECT_EQ(second, first);
  EXPECT_EQ(static_cast<int>(library_result), 777);
  iClient* stranger = reinterpret_cast<iClient*>(&library_result);
  EXPECT_FALSE(ClientDestroy(&stranger));
  EXPECT_FALSE(ClientDestroy(nullptr));
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
}

TEST_F(ClientWithMailTest, SettingsChangesAreStoredOnlyOnceInitialized) {
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  eSettings settings;
  settings.UseExtraLock = true;
  settings.DropAuthorizationTimeout = ON_15_MIN;
  client_->SetupSettings(settings);  // still starting: ignored
  EXPECT_FALSE(client_->Settings()->UseExtraLock);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  client_->SetupSettings(settings);
  client_->SetupCrashReportSettings(eCrashReportSettings{false, true, false});
  client_->Background(true);
  client_->Background(true);
  client_->UpdateUIActive();
  Drain();
  EXPECT_TRUE(client_->Settings()->UseExtraLock);
  EXPECT_EQ(Sql("SELECT * FROM settings; SELECT * FROM crash_report_settings;", dir_.path()),
            "1|1\n0|1|0\n");
  EXPECT_TRUE(Client().IsBackground());
}

TEST_F(ClientWithMailTest, DestroyWhileStartingStopsTheBuildAndTheNextStartCompletesIt) {
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  client_->Update();  // some completions may be in, not all
  ASSERT_TRUE(ClientDestroy(&client_));
  EXPECT_EQ(handler_->changes,
            (std::vector<Change>{{iClient::CLOSING_START, iClient::INITIALIZING_START},
                                 {iClient::CLOSING_PROCESS, iClient::CLOSING_START},
                                 {iClient::CLOSED, iClient::CLOSING_PROCESS}}));
  // Whatever part of the build was done, the next start in the same folder
  // ends with the complete tables.
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  EXPECT_EQ(Settle(), iClient::INITIALIZED);
  EXPECT_EQ(Sql(".schema", dir_.path()), kExpectedSchema);
}

// A file whose first build was interrupted (no version row, no stored
// account) is built again; what else it holds stays.
TEST_F(ClientWithMailTest, InterruptedFirstBuildIsBuiltAgain) {
  const struct {
    const char* name;
    const char* sql;
    const char* kept;
  } cases[] = {
      {"only some tables", "CREATE TABLE keep(x); CREATE TABLE settings(a);",
       "CREATE TABLE keep(x);\n"},
      {"empty tables without version row",
       "CREATE TABLE keep(x); CREATE TABLE version(version TEXT); CREATE TABLE "
       "email_accounts(email TEXT, type INTEGER);",
       "CREATE TABLE keep(x);\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvk_testing::TempDir folder;
    ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(folder.Path("client_with_mail.db")) + " " +
                         ShellQuote(c.sql))
                  .status,
              0);
    ASSERT_EQ(Create(folder.path()), SUCCESS);
    EXPECT_EQ(Settle(), iClient::INITIALIZED);
    ASSERT_TRUE(ClientDestroy(&client_));
    EXPECT_EQ(Sql(".schema", folder.path()), std::string(c.kept) + kExpectedSchema);
  }
}

// Start-ups that cannot succeed end in INIT_FAILED, leave the file as it
// was, and the next ClientCreate in a good folder works.
TEST_F(ClientWithMailTest, FailedStartUpsEndInInitFailed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> prepare;
    const char* schema_after;  // null: not a database to look at
    const char* reason;
  };
  const Case cases[] = {
      {"database path is a folder",
       [](const std::string& folder) {
         ASSERT_EQ(mkdir((folder + "/client_with_mail.db").c_str(), 0700), 0);
       },
       nullptr, "the database file cannot be opened"},
      {"not a database",
       [](const std::string& folder) {
         ASSERT_TRUE(zvk_testing::WriteFile(folder + "/client_with_mail.db",
                                            std::string(4096, 'x')));
       },
       nullptr, "the database file cannot be opened"},
      {"no version row but a stored account",
       [](const std::string& folder) {
         ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(folder + "/client_with_mail.db") +
                              " \"CREATE TABLE version(version TEXT); CREATE TABLE "
                              "email_accounts(email TEXT, type INTEGER); INSERT INTO "
                              "email_accounts VALUES('6140622e63', 0);\"")
                       .status,
                   0);
       },
       "CREATE TABLE version(version TEXT);\nCREATE TABLE email_accounts(email TEXT, type "
       "INTEGER);\n",
       "the stored schema version cannot be converted"},
      {"a version row this device's key does not open",
       [](const std::string& folder) {
         ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(folder + "/client_with_mail.db") +
                              " \"CREATE TABLE version(version TEXT); INSERT INTO version "
                              "VALUES('00112233445566778899aabbccddeeff10');\"")
                       .status,
                   0);
       },
       "CREATE TABLE version(version TEXT);\n",
       "the database was stored under another device key and this device's key cannot open it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvk_testing::TempDir bad;
    c.prepare(bad.path());
    ASSERT_EQ(Create(bad.path()), SUCCESS);
    {
      // Each reason is found while the host pumps (the service library
      // routes the console while it runs).
      zvk_testing::ConsoleCapture console;
      EXPECT_EQ(Settle(), iClient::INIT_FAILED);
      EXPECT_TRUE(
          console.FileHas(std::string("CWE / eClient / Init failed. reason/") + c.reason));
    }
    {
      ASSERT_TRUE(ClientDestroy(&client_));
      EXPECT_EQ(handler_->changes.front(),
                (Change{iClient::INIT_FAILED, iClient::INITIALIZING_START}));
      EXPECT_EQ(handler_->changes.back(), (Change{iClient::CLOSED, iClient::CLOSING_PROCESS}));
    }
    if (c.schema_after != nullptr) {
      EXPECT_EQ(Sql(".schema", bad.path()), c.schema_after);
    }
  }
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  EXPECT_EQ(Settle(), iClient::INITIALIZED);
}

// A stored database whose IMAP path table cannot be read ends the start-up
// at once, with its reason, not when the start-up's own limit runs out.
TEST_F(ClientWithMailTest, AnUnreadableImapPathTableEndsTheStartUpAtOnce) {
  zvk_testing::SettingScope<int> limit(g_startUpTimeoutSeconds, 3600);
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  ASSERT_TRUE(ClientDestroy(&client_));
  Sql("DROP TABLE cryptomail_imap_pathes_cache;", dir_.path());
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  zvk_testing::ConsoleCapture console;
  EXPECT_EQ(Settle(), iClient::INIT_FAILED);
  EXPECT_TRUE(console.FileHas(
      "CWE / eClient / Init failed. reason/the IMAP path counts cannot be loaded"));
}

// The settings file is read before the keys are derived, so a deployment's
// pass phrases and key length apply.
TEST_F(ClientWithMailTest, TheSettingsFileAppliesToTheKeys) {
  zvk_testing::SettingScope<std::string> phrase(g_devicePassPhrase, g_devicePassPhrase.Value());
  zvk_testing::SettingScope<std::string> salt(g_dbKeySalt, g_dbKeySalt.Value());
  zvk_testing::SettingScope<int> length(g_deviceIdLength, g_deviceIdLength.Value());
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path(kSettingsFileName),
                                     "client_with_email_api_devicePassPhrase deployment-phrase\n"
                                     "client_with_email_api_dbKeySalt deployment-salt\n"
                                     "client_with_email_api_deviceIdLength 32\n"));
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  ASSERT_EQ(g_deviceIdLength.Value(), 32);
  const std::string salt_text =
      xClientAPI::eDeviceInfo::DeviceSalt(IO::System::GetDiskSerialNumber(), dir_.path() + "/");
  const std::string device =
      ToHex(xCrypt::DeriveKey(32, "deployment-phrase", salt_text, xCrypt::kDeriveStrong));
  const std::string key = ToHex(xCrypt::DeriveKey(32, device, "deployment-salt", xCrypt::kDeriveFast));
  EXPECT_EQ(OpensslVersionBlock(dir_.path(), key), PaddedVersionHex());
}

// Two clients in turn on folders of their own: each reads its own folder's
// files (the name server's address among them) over the values the host set
// before ClientCreate, and ClientDestroy puts the host's values back, also
// for a key that both files of a folder name.
TEST_F(ClientWithMailTest, EachStartReadsItsOwnFolderSettingsOverTheHostsValues) {
  zvk_testing::SettingScope<std::string> ns(xClientAPI::g_addressNS, xClientAPI::g_addressNS.Value());
  zvk_testing::SettingScope<int> clients(xClientAPI::g_clientManagerMaxClients,
                                         xClientAPI::g_clientManagerMaxClients.Value());
  zvk_testing::SettingScope<std::string> secret(g_clientSecret, g_clientSecret.Value());
  zvk_testing::SettingScope<std::string> http(g_httpAddress, g_httpAddress.Value());
  // The host's own values, through the settings API.
  ASSERT_TRUE(SetupSetValue("client_api_lobby_operation_obtain_address_locator_addressNS",
                            "127.0.0.1:1", false));
  ASSERT_TRUE(SetupSetValue("client_api_clientManagerMaxClients", 17, false));
  ASSERT_TRUE(SetupSetValue("client_with_email_clientSecret", "host-secret", false));
  ASSERT_TRUE(SetupSetValue("httpAddress", "127.0.0.1", false));
  struct eFolder {
    std::string core_file;
    std::string client_file;
    std::string ns;
    int max_clients;
    std::string secret;
  };
  const eFolder folders[] = {
      {"client_api_lobby_operation_obtain_address_locator_addressNS 127.0.0.1:1111\n"
       "client_api_clientManagerMaxClients 5\n",
       "client_api_clientManagerMaxClients 6\nclient_with_email_clientSecret folder-a-secret\n",
       "127.0.0.1:1111", 6, "folder-a-secret"},
      // Names neither the client count nor the secret: the host's hold.
      {"client_api_lobby_operation_obtain_address_locator_addressNS 127.0.0.1:2222\n", "",
       "127.0.0.1:2222", 17, "host-secret"},
  };
  for (const eFolder& f : folders) {
    SCOPED_TRACE(f.ns);
    zvk_testing::TempDir folder;
    ASSERT_TRUE(zvk_testing::WriteFile(folder.Path("client_api_v1.set"), f.core_file));
    ASSERT_TRUE(zvk_testing::WriteFile(folder.Path(kSettingsFileName), f.client_file));
    ASSERT_EQ(Create(folder.path()), SUCCESS);
    ASSERT_EQ(Settle(), iClient::INITIALIZED);
    EXPECT_EQ(xClientAPI::g_addressesNS.Get(), eStrings{f.ns});
    EXPECT_EQ(xClientAPI::g_clientManagerMaxClients.Value(), f.max_clients);
    EXPECT_EQ(g_clientSecret.Value(), f.secret);
    // Set by the host during the client's life: kept past ClientDestroy.
    g_httpAddress.Set("127.0.0.2");
    ASSERT_TRUE(ClientDestroy(&client_));
    EXPECT_EQ(xClientAPI::g_addressNS.Value(), "127.0.0.1:1");
    EXPECT_EQ(xClientAPI::g_clientManagerMaxClients.Value(), 17);
    EXPECT_EQ(g_clientSecret.Value(), "host-secret");
    EXPECT_EQ(g_httpAddress.Value(), "127.0.0.2");
  }
}

// A start that fails inside ClientCreate undoes the service library and the
// transfer library, so that the next ClientCreate gets past them.
// The device salt (kept in the data folder when the disk has no serial)
// salts the key of every stored secret. A start that finds it damaged ends
// with FAIL_INIT and leaves the file exactly as it is - a fresh salt would
// make what is stored unreadable - and once the salt is restored the next
// start opens the same database with the same key.
TEST_F(ClientWithMailTest, ADamagedDeviceSaltEndsTheStartAndIsKeptAsItIs) {
  if (!IO::System::GetDiskSerialNumber().empty()) {
    // The salt file is used only without a disk serial: the test runs again
    // in a mount namespace of its own whose block-device folders are empty.
    if (std::getenv(kNoSerialChildEnv) != nullptr || ::geteuid() != 0 ||
        !zvk_testing::HaveProgram("unshare")) {
      GTEST_SKIP() << "the system disk has a serial: no salt file is used";
    }
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    ASSERT_EQ(::setenv(kNoSerialChildEnv, "1", 1), 0);
    zvk_testing::ChildProcess child;
    const bool started = child.Start(
        {"unshare", "-m", "sh", "-c",
         "mount -t tmpfs none /sys/dev/block && mount -t tmpfs none /sys/block && exec \"$0\" "
         "--gtest_filter=ClientWithMailTest.ADamagedDeviceSaltEndsTheStartAndIsKeptAsItIs",
         exe},
        dir_.Path("child.out"));
    ASSERT_EQ(::unsetenv(kNoSerialChildEnv), 0);
    ASSERT_TRUE(started);
    const int status = child.Wait(300);
    const std::string output = child.Output();
    if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  ASSERT_TRUE(ClientDestroy(&client_));
  const std::string path = dir_.Path(xClientAPI::kDeviceSaltFileName);
  const std::string salt = zvk_testing::ReadFile(path);
  ASSERT_EQ(salt.size(), 33u);
  const std::string version = Sql("SELECT version FROM version;", dir_.path());
  zvk_testing::TempDir elsewhere;
  const std::string copy = elsewhere.Path("salt-copy");
  ASSERT_TRUE(zvk_testing::WriteFile(copy, salt));

  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"truncated", [&] { ASSERT_TRUE(zvk_testing::WriteFile(path, salt.substr(0, 10))); }},
      {"overwritten", [&] { ASSERT_TRUE(zvk_testing::WriteFile(path, "not a salt\n")); }},
      {"a symbolic link", [&] { ASSERT_EQ(::symlink(copy.c_str(), path.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    c.damage();
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::string damaged = zvk_testing::ReadFile(path);
    EXPECT_EQ(Create(dir_.path()), FAIL_INIT);
    EXPECT_EQ(client_, nullptr);
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the salt file was replaced";
    EXPECT_EQ(zvk_testing::ReadFile(path), damaged);
    EXPECT_EQ(zvk_testing::ReadFile(copy), salt);
    EXPECT_EQ(Sql("SELECT version FROM version;", dir_.path()), version);
  }
  {
    // A removed salt gets a new one, which does not open the database: the
    // start says so, not that the stored version cannot be converted.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(Create(dir_.path()), SUCCESS);
    {
      // Captured while the host pumps (the service library routes the
      // console while it runs).
      zvk_testing::ConsoleCapture console;
      EXPECT_EQ(Settle(), iClient::INIT_FAILED);
      EXPECT_TRUE(console.FileHas("CWE / eClient / Init failed. reason/the database was stored "
                                  "under another device key"))
          << console.FileText();
      EXPECT_FALSE(console.FileHas("Not support convert")) << console.FileText();
    }
    ASSERT_TRUE(ClientDestroy(&client_));
    EXPECT_EQ(Sql("SELECT version FROM version;", dir_.path()), version);
  }
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_TRUE(zvk_testing::WriteFile(path, salt));
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  EXPECT_EQ(OpensslVersionBlock(dir_.path(), DBKeyHex(dir_.path())), PaddedVersionHex());
  EXPECT_EQ(Sql("SELECT version FROM version;", dir_.path()), version) << "loaded, not rebuilt";
}

// A database stored under another device key (here another pass phrase
// setting; a changed salt or disk does the same) ends the start with that
// reason, never as a version to convert; the file is left as it was, and
// the key it was made with opens it again.
TEST_F(ClientWithMailTest, ADatabaseTheDeviceKeyCannotOpenIsReportedAsThat) {
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  ASSERT_TRUE(ClientDestroy(&client_));
  const std::string version = Sql("SELECT version FROM version;", dir_.path());
  {
    zvk_testing::SettingScope<std::string> phrase(g_devicePassPhrase, "another pass phrase");
    ASSERT_EQ(Create(dir_.path()), SUCCESS);
    {
      // Captured while the host pumps (the service library routes the
      // console while it runs).
      zvk_testing::ConsoleCapture console;
      EXPECT_EQ(Settle(), iClient::INIT_FAILED);
      EXPECT_TRUE(console.FileHas(
          "CWE / eClient / Init failed. reason/the database was stored under another device key "
          "and this device's key cannot open it"))
          << console.FileText();
      EXPECT_TRUE(console.FileHas("move the data folder away to start afresh"));
      EXPECT_FALSE(console.FileHas("Not support convert")) << console.FileText();
    }
    ASSERT_TRUE(ClientDestroy(&client_));
  }
  EXPECT_EQ(Sql("SELECT version FROM version;", dir_.path()), version);
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  EXPECT_EQ(Settle(), iClient::INITIALIZED);
}

// A start removes the hidden copies that a run killed in the middle of
// replacing a file of the data folder's tree left behind (their writer has
// ended), and nothing else that is hidden there.
TEST_F(ClientWithMailTest, AStartRemovesTheCopiesAKilledRunLeftInTheDataFolder) {
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string random = "-00112233aabbccdd.tmp";
  const std::string pid = std::to_string(ended);
  // In the folder and in the folders below it (decrypted content a killed
  // run was saving, a download folder inside the data folder).
  const std::vector<std::string> left = {
      ".client_with_mail.db.bak.rpl-" + pid + random,
      "cryptomail_client/.message.eml.rpl-" + pid + random,
      "downloads/2026/.report.pdf.rpl-" + pid + random,
  };
  ASSERT_TRUE(std::filesystem::create_directories(dir_.Path("cryptomail_client")));
  ASSERT_TRUE(std::filesystem::create_directories(dir_.Path("downloads/2026")));
  for (const std::string& name : left) {
    ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path(name), "half a copy"));
  }
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path(".hidden"), "the user's"));
  ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("downloads/2026/.report.pdf"), "the user's"));
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  for (const std::string& name : left) {
    EXPECT_FALSE(std::filesystem::exists(dir_.Path(name))) << name;
  }
  EXPECT_EQ(zvk_testing::ReadFile(dir_.Path(".hidden")), "the user's");
  EXPECT_EQ(zvk_testing::ReadFile(dir_.Path("downloads/2026/.report.pdf")), "the user's");
}

TEST_F(ClientWithMailTest, FailedCreateUndoesWhatItStarted) {
  {
    // A folder that cannot exist: the service library refuses it.
    ASSERT_TRUE(zvk_testing::WriteFile(dir_.Path("file"), "x"));
    EXPECT_EQ(Create(dir_.Path("file") + "/sub"), FAIL_LIBRARY_INIT);
    EXPECT_NE(library_result_, xRD::LIBRARY_INIT_SUCCESS);
    EXPECT_EQ(client_, nullptr);
  }
  {
    // No pass phrase: no key can be derived.
    zvk_testing::SettingScope<std::string> no_phrase(g_devicePassPhrase, "");
    EXPECT_EQ(Create(dir_.path()), FAIL_INIT);
    EXPECT_EQ(library_result_, xRD::LIBRARY_INIT_SUCCESS);
    EXPECT_EQ(client_, nullptr);
  }
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  EXPECT_EQ(Settle(), iClient::INITIALIZED);
}

TEST_F(ClientWithMailTest, SecretsNeverRestInTheClear) {
  const std::string password = "Pa55-word-in-the-clear";
  const std::string token = "ya29.access-token-in-the-clear";
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  // The console lines while the client runs (the service library routes
  // the console from its start to its close), besides the log files
  // searched below.
  auto console = std::make_unique<zvk_testing::ConsoleCapture>();
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  eEmailAccountSettings account(xEmail::SMTP_IMAP, "user@example.com", "", "",
                                {"imap.example.com", 993}, {"smtp.example.com", 465}, false);
  account.password = Client().EncipherToHex(password);
  eEmailAccountSettings oauth(xEmail::GSUITE, "g@example.com", "", "", "");
  oauth.access_token = Client().EncipherToHex(token);
  oauth.refresh_token = Client().EncipherToHex(token + "-refresh");
  Client().DB().Push(MakeReferenced<eDBEmailAccountInsert>(account, nullptr).get());
  Client().DB().Push(MakeReferenced<eDBEmailAccountInsert>(oauth, nullptr).get());
  Drain();
  EXPECT_EQ(Client().DecipherFromHex(account.password), password);
  const std::string console_text = console->FileText();
  console.reset();  // before the service library's console goes
  ASSERT_TRUE(ClientDestroy(&client_));

  const std::vector<std::string> secrets = {password,
                                            token,
                                            g_devicePassPhrase.Value(),
                                            g_dbKeySalt.Value(),
                                            DeviceKeyHex(dir_.path()),
                                            DBKeyHex(dir_.path())};
  const zvk_testing::CommandResult files =
      RunCommand("find " + ShellQuote(dir_.path()) + " -type f");
  ASSERT_EQ(files.status, 0);
  ASSERT_NE(files.output.find("client_with_mail.db"), std::string::npos);
  for (const std::string& secret : secrets) {
    const zvk_testing::CommandResult found = RunCommand(
        "grep -rlaF -e " + ShellQuote(secret) + " " + ShellQuote(dir_.path()));
    EXPECT_EQ(found.output, "") << secret;
    EXPECT_EQ(console_text.find(secret), std::string::npos) << secret;
  }
  // The console did carry the client's work, so the search looked at it.
  EXPECT_NE(console_text.find("CWE / eClient / State changed (INITIALIZING_START->INITIALIZED)"),
            std::string::npos);
  // Reopened, the stored values read back.
  ASSERT_EQ(Create(dir_.path()), SUCCESS);
  ASSERT_EQ(Settle(), iClient::INITIALIZED);
  EXPECT_EQ(Client().DecipherFromHex(Sql("SELECT password FROM email_accounts WHERE "
                                         "email='75736572406578616d706c652e636f6d';",
                                         dir_.path())
                                         .substr(0, account.password.size())),
            password);
}

}  // namespace
}  // namespace xClientWithEmail
