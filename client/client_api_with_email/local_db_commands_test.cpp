// The commands of "client_with_mail.db" against a real SQLite file: the
// stored form of every kind of value (hex keys, plain texts with quotes and
// placeholder look-alikes, refused NUL bytes, 64-bit expiry times), what the
// loads give for missing rows, key conflicts, and cancelled owners.
#include "client_api_with_email/local_db_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_db/db_test_support.h"
#include "zvk_db/sqlite_wrap.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

// Keeps the last event of every id, with copies of what it carried.
class eRecorder : public eEventable {
 public:
  void HandleEvent(const eEvent& event) override {
    const auto* completion = static_cast<const cmDBCompletion*>(event.data);
    success[event.id] = completion->IsSuccess();
    ++count[event.id];
    switch (event.id) {
      case cmDBSettingsLoad::kId:
        settings = static_cast<const cmDBSettingsLoad*>(event.data)->Settings();
        break;
      case cmDBCrashReportSettingsLoad::kId:
        crash = static_cast<const cmDBCrashReportSettingsLoad*>(event.data)->Settings();
        break;
      case cmDBEmailAccountLoad::kId:
        account = static_cast<const cmDBEmailAccountLoad*>(event.data)->Settings();
        break;
      case cmDBEmailAccountsLoad::kId:
        emails = static_cast<const cmDBEmailAccountsLoad*>(event.data)->Emails();
        types = static_cast<const cmDBEmailAccountsLoad*>(event.data)->Types();
        break;
      case cmDBRDAccountsLoad::kId:
        rd_accounts = static_cast<const cmDBRDAccountsLoad*>(event.data)->Accounts();
        break;
      case cmDBVersionLoad::kId:
        version = static_cast<const cmDBVersionLoad*>(event.data)->Version();
        break;
      case cmDBCryptomailImapPathFind::kId: {
        const auto* found = static_cast<const cmDBCryptomailImapPathFind*>(event.data);
        path_found = found->IsFound();
        path = found->Record();
        break;
      }
      case cmDBAddressesCacheLoad::kId: {
        eDBResult* result = static_cast<const cmDBAddressesCacheLoad*>(event.data)->Result();
        first_result_rows = result == nullptr ? 0 : result->rows.size();
        break;
      }
      default: break;
    }
  }
  std::map<int, bool> success;
  std::map<int, int> count;
  eSettings settings;
  eCrashReportSettings crash;
  eEmailAccountSettings account;
  std::vector<std::string> emails;
  std::vector<int> types;
  std::vector<eRDAccountSettings> rd_accounts;
  std::string version;
  bool path_found = false;
  eImapPathCache path;
  size_t first_result_rows = 0;
};

class LocalDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
    ASSERT_TRUE(db_->Open(eSQLiteEnvironment(dir_.path(), "client_with_mail.db")));
    for (const char* sql :
         {kVersionCreateSQL, kSettingsCreateSQL, kCrashReportSettingsCreateSQL,
          kEmailAccountsCreateSQL, kAddressesCacheCreateSQL, kRDAccountsCreateSQL,
          kRDAccountsActivityCreateSQL, kCryptomailImapPathesCreateSQL}) {
      ASSERT_TRUE(Run(MakeReferenced<eDBMailCommand>(sql, &owner_))) << sql;
    }
  }
  void TearDown() override { db_->Close(); }

  template <class T>
  bool Run(const eReferencedHolder<T>& command) {
    db_->Push(command.get());
    EXPECT_TRUE(zvk_db_testing::UpdateUntil(*db_, [this] { return db_->IsEmpty(); }));
    return command->IsSuccess();
  }
  // The sqlite3 tool's output for `sql`.
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result = RunCommand(
        "sqlite3 " + ShellQuote(dir_.Path("client_with_mail.db")) + " " + ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }

  zvk_testing::TempDir dir_;
  eReferencedHolder<eSQLiteWrap> db_;
  eRecorder owner_;
};

eEmailAccountSettings HostileAccount() {
  eEmailConnectionSettings receiver{"imap.o'brien.example", 993, xEmail::ENCRYPTION_TLS};
  eEmailConnectionSettings sender{"smtp.example %2% '' x", 587, xEmail::ENCRYPTION_STARTTLS};
  eEmailAccountSettings account(xEmail::SMTP_IMAP, "abc@example.com", "login'1", "70617373",
                                receiver, sender, true);
  account.ews_url = "https://ews.example/it's";
  account.access_token = "aa";
  account.refresh_token = "bb";
  account.access_token_expdt = 4102444800ull;  // 2100-01-01, beyond 32 bits
  return account;
}

TEST_F(LocalDBTest, AccountRowStoresKeysAsHexAndTextsUnchanged) {
  const eEmailAccountSettings account = HostileAccount();
  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountInsert>(account, &owner_)));
  EXPECT_EQ(Sql("SELECT email, login, receiver_server, sender_server, ews_url, "
                "access_token_expdt, smtp_anonymous_auth, receiver_ssl, sender_ssl FROM "
                "email_accounts;"),
            "616263406578616d706c652e636f6d|6c6f67696e2731|imap.o'brien.example|"
            "smtp.example %2% '' x|https://ews.example/it's|4102444800|1|1|2\n");

  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountLoad>("abc@example.com", &owner_)));
  const eEmailAccountSettings& loaded = owner_.account;
  EXPECT_EQ(loaded.email.Value(), "abc@example.com");
  EXPECT_EQ(loaded.email.Domain(), "example.com");
  EXPECT_EQ(loaded.login, account.login);
  EXPECT_EQ(loaded.password, account.password);
  EXPECT_EQ(loaded.receiver, account.receiver);
  EXPECT_EQ(loaded.sender, account.sender);
  EXPECT_EQ(loaded.ews_url, account.ews_url);
  EXPECT_EQ(loaded.access_token, "aa");
  EXPECT_EQ(loaded.refresh_token, "bb");
  EXPECT_EQ(loaded.access_token_expdt, 4102444800ull);
  EXPECT_TRUE(loaded.smtp_anonymous_auth);

  // An update keeps the whole expiry too, and finds its row by the hex key.
  eEmailAccountSettings changed = account;
  changed.access_token_expdt = 6442450944ull;  // 1.5 * 2^32
  changed.receiver.Port = 143;
  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountUpdate>(changed, &owner_)));
  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountLoad>("abc@example.com", &owner_)));
  EXPECT_EQ(owner_.account.access_token_expdt, 6442450944ull);
  EXPECT_EQ(owner_.account.receiver.Port, 143);

  // A second insert of the same address fails on the key.
  EXPECT_FALSE(Run(MakeReferenced<eDBEmailAccountInsert>(account, &owner_)));
  EXPECT_EQ(owner_.success[cmDBEmailAccountsInsert::kId], false);

  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountsLoad>(&owner_)));
  EXPECT_EQ(owner_.emails, std::vector<std::string>{"abc@example.com"});
  EXPECT_EQ(owner_.types, std::vector<int>{0});
  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountDelete>("abc@example.com", &owner_)));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "0\n");
}

TEST_F(LocalDBTest, TextsWithNulAreRefusedAndStoreNothing) {
  eEmailAccountSettings account = HostileAccount();
  account.receiver.Server = std::string("imap\0evil", 9);
  EXPECT_FALSE(Run(MakeReferenced<eDBEmailAccountInsert>(account, &owner_)));
  EXPECT_FALSE(Run(MakeReferenced<eDBCryptomailImapPathFind>(std::string("l\0'", 3), "a@b.c",
                                                             &owner_)));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "0\n");
}

TEST_F(LocalDBTest, LoadsOfEmptyTablesGiveTheDefaults) {
  ASSERT_TRUE(Run(MakeReferenced<eDBSettingsLoad>(&owner_)));
  EXPECT_FALSE(owner_.settings.UseExtraLock);
  EXPECT_EQ(owner_.settings.DropAuthorizationTimeout, ON_1_DAY);
  owner_.crash.Enabled = false;
  ASSERT_TRUE(Run(MakeReferenced<eDBCrashReportSettingsLoad>(&owner_)));
  EXPECT_TRUE(owner_.crash.Enabled);
  EXPECT_FALSE(owner_.crash.OnlyWithWifi);
  EXPECT_TRUE(owner_.crash.SendAutomatically);
  ASSERT_TRUE(Run(MakeReferenced<eDBEmailAccountLoad>("none@example.com", &owner_)));
  EXPECT_TRUE(owner_.success[cmDBEmailAccountLoad::kId]);
  EXPECT_EQ(owner_.account.receiver.Encryption, xEmail::ENCRYPTION_TLS);
  EXPECT_EQ(owner_.account.sender.Encryption, xEmail::ENCRYPTION_TLS);
  EXPECT_EQ(owner_.account.receiver.Port, 0);
  ASSERT_TRUE(Run(MakeReferenced<eDBVersionLoad>(&owner_)));
  EXPECT_EQ(owner_.version, "");
  // An update of a missing row succeeds and changes nothing.
  EXPECT_TRUE(Run(MakeReferenced<eDBEmailAccountUpdate>(HostileAccount(), &owner_)));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "0\n");
}

TEST_F(LocalDBTest, SettingsRowsRoundTrip) {
  struct Case {
    eSettings settings;
    eCrashReportSettings crash;
    const char* stored;
  };
  const Case cases[] = {
      {{true, OFF}, {false, true, false}, "1|0|0|1|0\n"},
      {{false, ON_6_HOURS}, {true, false, true}, "0|4|1|0|1\n"},
  };
  ASSERT_TRUE(Run(MakeReferenced<eDBSettingsInsert>(eSettings{}, &owner_)));
  ASSERT_TRUE(Run(MakeReferenced<eDBCrashReportSettingsInsert>(eCrashReportSettings{}, &owner_)));
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(MakeReferenced<eDBSettingsUpdate>(c.settings, &owner_)));
    ASSERT_TRUE(Run(MakeReferenced<eDBCrashReportSettingsUpdate>(c.crash, &owner_)));
    EXPECT_EQ(Sql("SELECT * FROM settings, crash_report_settings;"), c.stored);
    ASSERT_TRUE(Run(MakeReferenced<eDBSettingsLoad>(&owner_)));
    ASSERT_TRUE(Run(MakeReferenced<eDBCrashReportSettingsLoad>(&owner_)));
    EXPECT_EQ(owner_.settings.UseExtraLock, c.settings.UseExtraLock);
    EXPECT_EQ(owner_.settings.DropAuthorizationTimeout, c.settings.DropAuthorizationTimeout);
    EXPECT_EQ(owner_.crash.Enabled, c.crash.Enabled);
    EXPECT_EQ(owner_.crash.OnlyWithWifi, c.crash.OnlyWithWifi);
    EXPECT_EQ(owner_.crash.SendAutomatically, c.crash.SendAutomatically);
  }
}

TEST_F(LocalDBTest, ServiceAccountsAndActivity) {
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountInsert>(eRDAccountSettings{"svc.example", "a@b.c", 1},
                                                     &owner_)));
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountInsert>(eRDAccountSettings{"svc.example", "x@y.z", 1},
                                                     &owner_)));
  // The table has no key, but the same service and address a second time
  // keeps the one row.
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountInsert>(eRDAccountSettings{"svc.example", "a@b.c", 1},
                                                     &owner_)));
  // The type changes only under the account's own address.
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountUpdateType>("svc.example", "a@b.c", 3, &owner_)));
  EXPECT_EQ(Sql("SELECT DISTINCT type, typeof(type) FROM rd_accounts WHERE email='" +
                ToHex(std::string("a@b.c")) + "';"),
            "3|integer\n");
  EXPECT_EQ(Sql("SELECT type FROM rd_accounts WHERE email='" + ToHex(std::string("x@y.z")) + "';"),
            "1\n");
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountsLoad>("a@b.c", &owner_)));
  ASSERT_EQ(owner_.rd_accounts.size(), 1u);
  EXPECT_EQ(owner_.rd_accounts[0].service, "svc.example");
  EXPECT_EQ(owner_.rd_accounts[0].email, "a@b.c");
  EXPECT_EQ(owner_.rd_accounts[0].type, 3);

  // Activity rows replace each other.
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountActivityUpdate>("svc.example", "a@b.c", "0a", nullptr)));
  ASSERT_TRUE(Run(MakeReferenced<eDBRDAccountActivityUpdate>("svc.example", "a@b.c", "0b", nullptr)));
  EXPECT_EQ(Sql("SELECT * FROM rd_account_activity;"), "7376632e6578616d706c65|6140622e63|0b\n");

  // A delete that fails names the service and the address in plain text.
  ASSERT_TRUE(Run(MakeReferenced<eDBMailCommand>("DROP TABLE rd_accounts;", nullptr)));
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(Run(MakeReferenced<eDBRDAccountDelete>("svc.example", "a@b.c", &owner_)));
  EXPECT_TRUE(console.FileHas("CWE / DBRDAccountDelete / Can't delete record in db for "
                              "serviceName 'svc.example' in email 'a@b.c'"));
  EXPECT_EQ(owner_.success[cmDBRDAccountDelete::kId], false);
}

TEST_F(LocalDBTest, AddressCacheAndImapPaths) {
  const std::string cipher("\x01\x02'\x00", 4);
  const size_t events_before = owner_.count.size();
  ASSERT_TRUE(Run(MakeReferenced<eDBAddressCacheInsert>("a@b.c", cipher, "", &owner_)));
  // A second insert of the same recipient fails on the key, and no one hears.
  EXPECT_FALSE(Run(MakeReferenced<eDBAddressCacheInsert>("a@b.c", cipher, "", &owner_)));
  EXPECT_EQ(owner_.count.size(), events_before);
  EXPECT_EQ(Sql("SELECT * FROM addresses_cache;"), "6140622e63|01022700|\n");
  ASSERT_TRUE(Run(MakeReferenced<eDBAddressesCacheLoad>("a@b.c", &owner_)));
  EXPECT_EQ(owner_.first_result_rows, 1u);

  const eImapPathCache record{"https://link.example/?r='1'", "a@b.c", "INBOX/Sub", 42};
  ASSERT_TRUE(Run(MakeReferenced<eDBCryptomailImapPathInsert>(record, nullptr)));
  ASSERT_TRUE(Run(MakeReferenced<eDBCryptomailImapPathFind>(record.rd_link, "a@b.c", &owner_)));
  EXPECT_TRUE(owner_.path_found);
  EXPECT_EQ(owner_.path.imap_path, "INBOX/Sub");
  EXPECT_EQ(owner_.path.email_id, 42u);
  EXPECT_EQ(Sql("SELECT rd_link, imap_path FROM cryptomail_imap_pathes_cache;"),
            "https://link.example/?r='1'|494e424f582f537562\n");
  ASSERT_TRUE(Run(MakeReferenced<eDBCryptomailImapPathFind>("other", "a@b.c", &owner_)));
  EXPECT_FALSE(owner_.path_found);
  EXPECT_EQ(owner_.path.imap_path, "");
}

TEST_F(LocalDBTest, CancelledOwnerHearsNothing) {
  auto load = MakeReferenced<eDBSettingsLoad>(&owner_);
  db_->Push(load.get());
  db_->Cancel(static_cast<eEventable*>(&owner_));
  ASSERT_TRUE(zvk_db_testing::UpdateUntil(*db_, [this] { return db_->IsEmpty(); }));
  EXPECT_EQ(owner_.count.count(cmDBSettingsLoad::kId), 0u);
}

}  // namespace
}  // namespace xClientWithEmail
