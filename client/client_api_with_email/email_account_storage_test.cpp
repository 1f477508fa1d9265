// The stored e-mail accounts, driven through a real client on a real SQLite
// file the way the host drives it: an account added, the client destroyed
// and created again, the account reloaded and logged in by itself (Dovecot
// and Postfix on loopback); secrets only enciphered in the file (read with
// the sqlite3 tool); changed settings reconnecting exactly the side they
// touch (counted in the servers' logs); removal deleting every row, and a
// failed deletion keeping the account; start-ups with broken rows or
// tables that end instead of hanging.
#include "client_api_with_email/internal/email_account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_email_simple/mail_transport.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::MailServers;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;
using Side = iEAHandler_ConnectionState::eConnectionType;

// Every state change of both sides, in order.
class eStateRecorder : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState current,
                     eEmailConnectionState, eEmailConnectionFailReason,
                     eConnectionType side) override {
    (side == RECEIVER ? receiver : sender).push_back(current);
  }
  std::vector<eEmailConnectionState> receiver;
  std::vector<eEmailConnectionState> sender;
};

class eRemoveRecorder : public iEAHandler_Remove {
 public:
  void OnComplete(const eEmail& email) override { completed.push_back(email.Value()); }
  void OnFailed(const eEmail& email) override { failed.push_back(email.Value()); }
  std::vector<std::string> completed;
  std::vector<std::string> failed;
};

eEmailConnectionSettings Connection(int port, xEmail::eEncryption encryption) {
  eEmailConnectionSettings settings;
  settings.Server = "127.0.0.1";
  settings.Port = static_cast<uint16_t>(port);
  settings.Encryption = encryption;
  return settings;
}

size_t CountIn(const std::string& file, const std::string& part) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  size_t count = 0;
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++count;
  return count;
}

class EmailAccountStorageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }

  // Creates the client on the test folder and waits for its start-up.
  iClient::eState Start() {
    handler_ = std::make_shared<eClientStates>();
    xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
    EXPECT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", handler_, &library,
                           &client_),
              SUCCESS);
    if (client_ == nullptr) return iClient::INIT_FAILED;
    EXPECT_TRUE(Pump([this] { return client_->State() != iClient::INITIALIZING_START; }));
    return client_->State();
  }
  void Restart() {
    ASSERT_TRUE(ClientDestroy(&client_));
    ASSERT_EQ(Start(), iClient::INITIALIZED);
  }
  eClient& Client() { return *static_cast<eClient*>(client_); }
  eEmailAccounts& Accounts() { return *static_cast<eEmailAccounts*>(client_->EmailAccounts()); }
  std::shared_ptr<eEmailAccount> Listed(size_t i) {
    return std::static_pointer_cast<eEmailAccount>(Accounts().Items().at(i));
  }
  bool Pump(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] { client_->Update(); });
  }
  // Until every queued database command has completed.
  void Drain() {
    EXPECT_TRUE(Pump([this] { return Client().DB().IsEmpty(); }));
  }
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result = RunCommand(
        "sqlite3 -cmd '.timeout 30000' " + ShellQuote(dir_.Path("client_with_mail.db")) + " " +
        ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql << ": " << result.output;
    return result.output;
  }
  // Adds an IMAP/SMTP account the way an add executor finishes: services,
  // settings, the stored row, then the list.
  std::shared_ptr<eEmailAccount> Add(const std::string& email, const std::string& password,
                                     const eEmailConnectionSettings& imap,
                                     const eEmailConnectionSettings& smtp,
                                     xEmail::eServiceType type = xEmail::SMTP_IMAP,
                                     const std::string& ews_url = std::string()) {
    auto account = std::make_shared<eEmailAccount>(type, eEmail(email), std::string(), password,
                                                   false, ews_url, &Accounts());
    account->CreateServices();
    account->SetupConnectionSettings(imap, smtp, std::string(), false, ews_url);
    account->StartConfiguring();
    bool created = false;
    account->Create([&] { created = true; });
    EXPECT_TRUE(account->IsCreating());
    EXPECT_TRUE(Pump([&] { return created; }));
    EXPECT_TRUE(account->IsConfigured());
    Accounts().OnAccountAdded(account);
    return account;
  }
  std::shared_ptr<eEmailAccount> AddUnreachable(const std::string& email) {
    return Add(email, "secret-" + email, Connection(1, xEmail::ENCRYPTION_TLS),
               Connection(2, xEmail::ENCRYPTION_STARTTLS));
  }

  class eClientStates : public iClienHandler_State {
   public:
    void OnStateChange(iClient::eState, iClient::eState) override {}
  };

  zvk_testing::TempDir dir_;
  std::shared_ptr<eClientStates> handler_;
  iClient* client_ = nullptr;
};

class EmailAccountStorageDovecotTest : public EmailAccountStorageTest {
 protected:
  void SetUp() override {
    servers_ = &MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        xEmailSimple::g_transportCaFile, servers_->cert_file());
    ASSERT_EQ(Start(), iClient::INITIALIZED);
  }
  eEmailConnectionSettings Imaps() const {
    return Connection(servers_->imaps_port(), xEmail::ENCRYPTION_TLS);
  }
  eEmailConnectionSettings Submission() const {
    return Connection(servers_->smtp_port(), xEmail::ENCRYPTION_STARTTLS);
  }
  size_t ImapLogins() const {
    return CountIn(servers_->folder() + "/dovecot.log", "imap-login: Info: Login: user=");
  }
  std::string ServerLogs() const {
    return RunCommand("tail -n 30 " + ShellQuote(servers_->folder() + "/dovecot.log") + " " +
                      ShellQuote(servers_->folder() + "/postfix.log"))
        .output;
  }
  size_t SmtpConnections() const {
    return CountIn(servers_->folder() + "/postfix.log", ": connect from ");
  }

  MailServers* servers_ = nullptr;
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
};

TEST_F(EmailAccountStorageDovecotTest, AnAddedAccountReloadsAfterARestartAndLogsInByItself) {
  const std::string password = servers_->password();
  std::shared_ptr<eEmailAccount> added = Add(servers_->address(), password, Imaps(), Submission());
  // Two addresses that differ in letter case are two entries; a repeat is none.
  added->AddressesCacheAdd("friend@example.org");
  added->AddressesCacheAdd("friend@example.org");
  added->AddressesCacheAdd("Friend@example.org");
  added->AddressesCacheAdd("");
  added.reset();
  Drain();

  // Neither the password nor a cached address is anywhere in the file, in
  // plain text or as plain hex; the stored password deciphers to it.
  const std::string dump = Sql(".dump");
  for (const std::string& secret : {password, std::string("friend@example.org")}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    EXPECT_EQ(dump.find(ToHex(secret)), std::string::npos) << secret;
  }
  std::string stored = Sql("SELECT password FROM email_accounts;");
  ASSERT_FALSE(stored.empty());
  stored.pop_back();
  EXPECT_EQ(Client().DecipherFromHex(stored), password);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM addresses_cache;"), "2\n");

  Restart();
  ASSERT_EQ(Accounts().Items().size(), 1u);
  std::shared_ptr<eEmailAccount> account = Listed(0);
  EXPECT_TRUE(account->IsConfigured());
  EXPECT_EQ(account->Email().Value(), servers_->address());
  EXPECT_EQ(account->Password(), password);
  EXPECT_EQ(account->ReceiverSettings(), Imaps());
  EXPECT_EQ(account->SenderSettings(), Submission());
  // The load query gives no order (the rows follow the index of the enciphered
  // values), so the cache comes back as a set.
  EXPECT_THAT(account->EmailAddressesCache(),
              ::testing::UnorderedElementsAre("friend@example.org", "Friend@example.org"));
  EXPECT_TRUE(account->IsEmailInList());
  EXPECT_EQ(account->Client(), &Client());

  // Nothing logs in before the host sets its handlers; then Update does.
  for (int i = 0; i < 20; ++i) client_->Update();
  EXPECT_EQ(account->ReceiverState(), LOGGED_OUT);
  auto handler = std::make_shared<eStateRecorder>();
  ASSERT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_EQ(account->SenderLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] {
    return account->ReceiverState() == LOGGED_IN && account->SenderState() == LOGGED_IN;
  }));
}

// Server names that earlier versions stored and users need: a fully
// qualified name with its final dot, an underscore, an internationalised
// name. A stored account with any of them loads with valid settings, and
// one with "localhost." logs in on both sides at the loopback servers.
TEST_F(EmailAccountStorageDovecotTest, StoredServerNamesOfEveryUsedFormLogIn) {
  Add(servers_->address(), servers_->password(), Imaps(), Submission());
  AddUnreachable("ann@mail.test");
  AddUnreachable("bob@mail.test");
  AddUnreachable("cid@mail.test");
  Drain();
  const struct {
    std::string email;
    std::string server;
  } stored[] = {
      {servers_->address(), "localhost."},
      {"ann@mail.test", "imap.example.com."},
      {"bob@mail.test", "mail_1.corp.example"},
      {"cid@mail.test", "b\xc3\xbc" "cher.example"},
  };
  for (const auto& row : stored) {
    Sql("UPDATE email_accounts SET receiver_server='" + row.server + "', sender_server='" +
        row.server + "' WHERE email='" + ToHex(row.email) + "';");
  }
  Restart();
  ASSERT_EQ(Accounts().Items().size(), 4u);
  std::shared_ptr<eEmailAccount> local;
  for (const auto& row : stored) {
    SCOPED_TRACE(row.server);
    std::shared_ptr<eEmailAccount> account;
    for (size_t i = 0; i < Accounts().Items().size(); ++i) {
      if (Listed(i)->Email().Value() == row.email) account = Listed(i);
    }
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->IsConfigured());
    EXPECT_EQ(account->ReceiverSettings().Server, row.server);
    EXPECT_TRUE(account->ReceiverSettings().IsValid());
    EXPECT_TRUE(account->SenderSettings().IsValid());
    if (row.server == "localhost.") local = account;
  }
  ASSERT_NE(local, nullptr);
  auto handler = std::make_shared<eStateRecorder>();
  ASSERT_EQ(local->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_EQ(local->SenderLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] {
    return local->ReceiverState() == LOGGED_IN && local->SenderState() == LOGGED_IN;
  })) << ServerLogs();
}

TEST_F(EmailAccountStorageDovecotTest, AChangedSettingReconnectsExactlyTheSideItTouches) {
  std::shared_ptr<eEmailAccount> account =
      Add(servers_->address(), servers_->password(), Imaps(), Submission());
  auto handler = std::make_shared<eStateRecorder>();
  size_t imap = ImapLogins();
  size_t smtp = SmtpConnections();
  ASSERT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_EQ(account->SenderLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] {
    return account->ReceiverState() == LOGGED_IN && account->SenderState() == LOGGED_IN;
  }));
  // What one login of each side costs the servers.
  ASSERT_TRUE(
      zvk_testing::PumpUntil([&] { return ImapLogins() > imap && SmtpConnections() > smtp; }))
      << ServerLogs();
  const size_t imap_per_login = ImapLogins() - imap;
  const size_t smtp_per_login = SmtpConnections() - smtp;

  struct Case {
    const char* name;
    eEmailConnectionSettings imap;
    eEmailConnectionSettings smtp;
    std::string password;
    bool receiver;
    bool sender;
  };
  const std::string password = servers_->password();
  const std::string renewed = password + "-renewed";
  const eEmailConnectionSettings imap_starttls =
      Connection(servers_->imap_port(), xEmail::ENCRYPTION_STARTTLS);
  const eEmailConnectionSettings smtps = Connection(servers_->smtps_port(), xEmail::ENCRYPTION_TLS);
  const Case cases[] = {
      {"nothing changed", Imaps(), Submission(), password, false, false},
      {"smtp port and encryption", Imaps(), smtps, password, false, true},
      {"imap port and encryption", imap_starttls, smtps, password, true, false},
      {"password", imap_starttls, smtps, renewed, true, true},
  };
  // The servers take the new password from the last case on; the old one
  // comes back at the end for the other tests of this process.
  struct eRestore {
    const MailServers& servers;
    std::string from, to;
    ~eRestore() { static_cast<void>(servers.SetUserPassword(from, to)); }
  } restore{*servers_, renewed, password};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.password != password) {
      ASSERT_TRUE(servers_->SetUserPassword(password, c.password));
      // Once Dovecot's auth process accepts it, so does Postfix (it asks
      // the same process). The check's own login is logged before counting.
      const size_t before_check = ImapLogins();
      ASSERT_TRUE(zvk_testing::PumpUntil([&] {
        zvk_testing::ImapConnection check;
        return check.Open(servers_->imap_port()) && check.Login(servers_->user(), c.password);
      }));
      ASSERT_TRUE(zvk_testing::PumpUntil([&] { return ImapLogins() > before_check; }));
    }
    handler->receiver.clear();
    handler->sender.clear();
    imap = ImapLogins();
    smtp = SmtpConnections();
    std::vector<eEmailAccountSetupSettingsSimpleAuthResult> results;
    ASSERT_EQ(account->ChangeSettings("", c.password, c.imap, c.smtp, false, "",
                                      [&](eEmailAccountSetupSettingsSimpleAuthResult r) {
                                        results.push_back(r);
                                      }),
              0);
    // Until the row is written the account keeps its old settings.
    EXPECT_NE(account->Password() == c.password && account->ReceiverSettings() == c.imap &&
                  account->SenderSettings() == c.smtp,
              c.receiver || c.sender);
    ASSERT_TRUE(Pump([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector{eEmailAccountSetupSettingsSimpleAuthResult::SUCCESS});
    EXPECT_EQ(account->ReceiverSettings(), c.imap);
    EXPECT_EQ(account->SenderSettings(), c.smtp);
    ASSERT_TRUE(Pump([&] {
      return account->ReceiverState() == LOGGED_IN && account->SenderState() == LOGGED_IN;
    })) << account->ReceiverState() << " " << account->SenderState() << "\n"
        << ServerLogs();
    const std::vector<eEmailConnectionState> again{LOGGED_OUT, LOGIN_STARTED, LOGGED_IN};
    EXPECT_EQ(handler->receiver, c.receiver ? again : std::vector<eEmailConnectionState>{});
    EXPECT_EQ(handler->sender, c.sender ? again : std::vector<eEmailConnectionState>{});
    // The servers saw a new login exactly on the sides that changed.
    const size_t imap_expected = imap + (c.receiver ? imap_per_login : 0);
    const size_t smtp_expected = smtp + (c.sender ? smtp_per_login : 0);
    ASSERT_TRUE(zvk_testing::PumpUntil([&] {
      return ImapLogins() >= imap_expected && SmtpConnections() >= smtp_expected;
    })) << ServerLogs();
    EXPECT_EQ(ImapLogins(), imap_expected);
    EXPECT_EQ(SmtpConnections(), smtp_expected);
  }
  // The last settings are what the file holds.
  Restart();
  ASSERT_EQ(Accounts().Items().size(), 1u);
  EXPECT_EQ(Listed(0)->Password(), renewed);
  EXPECT_EQ(Listed(0)->ReceiverSettings(),
            Connection(servers_->imap_port(), xEmail::ENCRYPTION_STARTTLS));
}

TEST_F(EmailAccountStorageTest, ChangeSettingsRefusalsAndTheEWSAddress) {
  ASSERT_EQ(Start(), iClient::INITIALIZED);
  std::shared_ptr<eEmailAccount> account = AddUnreachable("ann@mail.test");
  const eEmailConnectionSettings imap = account->ReceiverSettings();
  const eEmailConnectionSettings smtp = account->SenderSettings();
  std::vector<int> first, second;
  ASSERT_EQ(account->ChangeSettings("ann", "pw2", imap, smtp, true, "", [&](auto r) {
    first.push_back(static_cast<int>(r));
  }), 0);
  // Another change while the first is stored is refused and never called.
  EXPECT_EQ(account->ChangeSettings("bob", "pw3", imap, smtp, false, "", [&](auto r) {
    second.push_back(static_cast<int>(r));
  }), eEmailAccount::kChangeAlreadyStoring);
  ASSERT_TRUE(Pump([&] { return !first.empty(); }));
  EXPECT_EQ(first, std::vector<int>{0});
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(account->Login(), "ann");
  EXPECT_EQ(account->Password(), "pw2");
  EXPECT_TRUE(account->SenderAuthSMTPAnonymousAuth());

  // An EWS account: the address is completed when stored, and one over
  // plain http is refused before anything is stored or logged in.
  std::shared_ptr<eEmailAccount> ews =
      Add("eve@mail.test", "pw", eEmailConnectionSettings(), eEmailConnectionSettings(),
          xEmail::EWS, "mail.test");
  EXPECT_EQ(ews->EWSUrl(), "https://mail.test/ews/exchange.asmx");
  EXPECT_EQ(ews->ChangeSettings("CORP\\eve", "pw", {}, {}, false, "http://mail.test/ews",
                                [&](auto) { ADD_FAILURE(); }),
            eEmailAccount::kChangeCleartextEWSUrl);
  first.clear();
  ASSERT_EQ(ews->ChangeSettings("CORP\\eve", "pw", {}, {}, false, "ews.mail.test/EWS/x.asmx",
                                [&](auto r) { first.push_back(static_cast<int>(r)); }),
            0);
  ASSERT_TRUE(Pump([&] { return !first.empty(); }));
  EXPECT_EQ(Sql("SELECT ews_url FROM email_accounts WHERE email='" + ToHex("eve@mail.test") +
                "';"),
            "https://ews.mail.test/EWS/x.asmx\n");
  std::shared_ptr<eEmailAccount> plain =
      Add("pat@mail.test", "pw", {}, {}, xEmail::EWS, "http://mail.test");
  EXPECT_EQ(plain->ReceiverLogin(std::make_shared<eStateRecorder>()),
            eEALoginStartResult::FAIL_INVALID_SETTINGS);

  // Not CONFIGURED: refused.
  ASSERT_EQ(Accounts().Remove(eEmail("ann@mail.test"), std::make_shared<eRemoveRecorder>()),
            eEARemoveStartResult::SUCCESS);
  EXPECT_TRUE(account->IsDeleting());
  EXPECT_EQ(account->ChangeSettings("ann", "pw", imap, smtp, false, "", [&](auto) {
    ADD_FAILURE();
  }), eEmailAccount::kChangeNotConfigured);
  Drain();
}

TEST_F(EmailAccountStorageTest, RemoveDeletesEveryRowOrKeepsTheAccountWhenARowStays) {
  ASSERT_EQ(Start(), iClient::INITIALIZED);
  std::shared_ptr<eEmailAccount> ann = AddUnreachable("ann@mail.test");
  AddUnreachable("bob@mail.test");
  for (const char* email : {"ann@mail.test", "bob@mail.test"}) {
    std::static_pointer_cast<eEmailAccount>(Accounts().Find(eEmail(email)))
        ->AddressesCacheAdd("friend@example.org");
    // The client's own write first: the sqlite3 tool's write beside it could
    // hold the file while the client writes.
    Drain();
    Sql("INSERT INTO cryptomail_imap_pathes_cache VALUES('6c696e6b','" + ToHex(email) +
        "','494e424f58',7);");
  }
  Drain();
  const auto rows_of = [&](const std::string& email) {
    const std::string key = "'" + ToHex(email) + "'";
    return Sql("SELECT COUNT(*) FROM email_accounts WHERE email=" + key +
               "; SELECT COUNT(*) FROM addresses_cache WHERE email=" + key +
               "; SELECT COUNT(*) FROM cryptomail_imap_pathes_cache WHERE email=" + key + ";");
  };
  ASSERT_EQ(rows_of("ann@mail.test"), "1\n1\n1\n");

  // Refusals answer at once and never call their handler.
  auto refused = std::make_shared<eRemoveRecorder>();
  struct Refusal {
    const char* email;
    bool handler;
    eEARemoveStartResult expected;
  };
  const Refusal refusals[] = {
      {"not-an-address", true, eEARemoveStartResult::FAIL_INVALID_ARGUMENT},
      {"ann@mail.test", false, eEARemoveStartResult::FAIL_INVALID_ARGUMENT},
      {"nobody@mail.test", true, eEARemoveStartResult::FAIL_NOT_FOUND},
      {"Ann@mail.test", true, eEARemoveStartResult::FAIL_NOT_FOUND},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Accounts().Remove(eEmail(r.email), r.handler ? refused : nullptr), r.expected)
        << r.email;
  }

  // One table that cannot be written: the account stays, CONFIGURED and
  // listed, and the handler hears of the failure once.
  Sql("DROP TABLE cryptomail_imap_pathes_cache;");
  auto failing = std::make_shared<eRemoveRecorder>();
  ASSERT_EQ(Accounts().Remove(eEmail("ann@mail.test"), failing), eEARemoveStartResult::SUCCESS);
  // A second removal while the first runs is refused at once.
  EXPECT_EQ(Accounts().Remove(eEmail("ann@mail.test"), refused),
            eEARemoveStartResult::FAIL_NOT_FOUND);
  ASSERT_TRUE(Pump([&] { return !failing->failed.empty(); }));
  Drain();
  EXPECT_EQ(failing->failed, std::vector<std::string>{"ann@mail.test"});
  EXPECT_TRUE(failing->completed.empty());
  EXPECT_TRUE(ann->IsConfigured());
  EXPECT_EQ(Accounts().Find(eEmail("ann@mail.test")), ann);

  // With the table back, a new removal deletes every row of that account
  // and only of that one.
  Sql(std::string(kCryptomailImapPathesCreateSQL) +
      "INSERT INTO cryptomail_imap_pathes_cache VALUES('6c696e6b','" + ToHex("ann@mail.test") +
      "','494e424f58',7);");
  auto removing = std::make_shared<eRemoveRecorder>();
  ASSERT_EQ(Accounts().Remove(eEmail("ann@mail.test"), removing), eEARemoveStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] { return !removing->completed.empty(); }));
  Drain();
  EXPECT_EQ(removing->completed, std::vector<std::string>{"ann@mail.test"});
  EXPECT_TRUE(ann->IsDeleted());
  EXPECT_EQ(Accounts().Find(eEmail("ann@mail.test")), nullptr);
  ASSERT_EQ(Accounts().Items().size(), 1u);
  EXPECT_EQ(rows_of("ann@mail.test"), "0\n0\n0\n");
  EXPECT_EQ(rows_of("bob@mail.test"), "1\n1\n0\n");
  EXPECT_TRUE(refused->completed.empty());
  EXPECT_TRUE(refused->failed.empty());

  Restart();
  ASSERT_EQ(Accounts().Items().size(), 1u);
  EXPECT_EQ(Listed(0)->Email().Value(), "bob@mail.test");
}

TEST_F(EmailAccountStorageTest, RenewedTokensAreKeptEnciphered) {
  ASSERT_EQ(Start(), iClient::INITIALIZED);
  auto account = std::make_shared<eEmailAccount>(xEmail::GSUITE, &Accounts());
  account->CreateServices();
  account->StartConfiguring();
  eEmailAccountSettings signed_in(xEmail::GSUITE, "gail@mail.test", "", "", "");
  signed_in.access_token = "access-token-one";
  signed_in.refresh_token = "refresh-token-one";
  signed_in.access_token_expdt = 4102444800ull;  // beyond 2038
  // While the account is being added only memory changes.
  account->OnCredentialsChanged(signed_in);
  EXPECT_EQ(account->Email().Value(), "gail@mail.test");
  bool created = false;
  account->Create([&] { created = true; });
  ASSERT_TRUE(Pump([&] { return created; }));
  Accounts().OnAccountAdded(account);

  // A renewal of a stored account reaches the file, enciphered.
  signed_in.access_token = "access-token-two";
  account->OnCredentialsChanged(signed_in);
  Drain();
  const std::string dump = Sql(".dump");
  for (const char* token : {"access-token-one", "access-token-two", "refresh-token-one"}) {
    EXPECT_EQ(dump.find(token), std::string::npos) << token;
    EXPECT_EQ(dump.find(ToHex(token)), std::string::npos) << token;
  }
  EXPECT_EQ(Sql("SELECT password FROM email_accounts;"), "\n");

  Restart();
  ASSERT_EQ(Accounts().Items().size(), 1u);
  EXPECT_TRUE(Listed(0)->IsConfigured());
  EXPECT_EQ(Listed(0)->Settings().access_token, "access-token-two");
  EXPECT_EQ(Listed(0)->Settings().refresh_token, "refresh-token-one");
  EXPECT_EQ(Listed(0)->Settings().access_token_expdt, 4102444800ull);
}

TEST_F(EmailAccountStorageTest, BrokenRowsOrTablesEndTheStartUpInsteadOfHoldingIt) {
  // The start-up's own time limit is far away: an end comes from the load.
  zvk_testing::SettingScope<int> limit(g_startUpTimeoutSeconds, 3600);
  ASSERT_EQ(Start(), iClient::INITIALIZED);
  AddUnreachable("ann@mail.test");
  AddUnreachable("bob@mail.test");
  Drain();

  // A row of a kind this build does not know: that account fails its load,
  // the other loads.
  Sql("UPDATE email_accounts SET type=9 WHERE email='" + ToHex("bob@mail.test") + "';");
  Restart();
  ASSERT_EQ(Accounts().Items().size(), 2u);
  EXPECT_TRUE(Listed(0)->IsConfigured());
  EXPECT_EQ(Listed(1)->Status(), iEmailAccount::LOAD_FAILED);
  EXPECT_EQ(Listed(1)->ReceiverLogin(std::make_shared<eStateRecorder>()),
            eEALoginStartResult::FAIL_NOT_CONFIGURED);
  // It can be removed all the same: its row (with the enciphered password)
  // goes, and the address can be added again.
  auto removed = std::make_shared<eRemoveRecorder>();
  ASSERT_EQ(Accounts().Remove(eEmail("bob@mail.test"), removed), eEARemoveStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] { return removed->completed.size() == 1u; }));
  EXPECT_EQ(Accounts().Items().size(), 1u);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts WHERE email='" + ToHex("bob@mail.test") + "';"),
            "0\n");
  AddUnreachable("bob@mail.test");
  Drain();

  // Without the cache table the accounts load without their caches.
  Sql("DROP TABLE addresses_cache;");
  Restart();
  ASSERT_EQ(Accounts().Items().size(), 2u);
  EXPECT_TRUE(Listed(0)->IsConfigured());
  EXPECT_TRUE(Listed(0)->EmailAddressesCache().empty());

  // Without the accounts table the start-up fails at once.
  Sql("DROP TABLE email_accounts;");
  ASSERT_TRUE(ClientDestroy(&client_));
  EXPECT_EQ(Start(), iClient::INIT_FAILED);
}

}  // namespace
}  // namespace xClientWithEmail
