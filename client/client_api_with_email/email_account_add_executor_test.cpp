// Adding an IMAP/SMTP account through a real client on a real SQLite file,
// as the host does it: the address's settings found by the local ISP
// autoconfiguration peer (testing/discovery_peers.sh), then trial logins on
// Dovecot and Postfix on loopback, the record stored, the host's handlers
// set and the account listed. Found servers outside the address's domain are
// not sent the password before the host confirms them; a refused password
// asks for a new one; a cancel at any point leaves no stored record. The
// Exchange and Gmail kinds run against the local EWS and Google stand-ins.
#include "client_api_with_email/internal/email_account_add_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/internal/test_client.h"
#include "client_api_with_email/mail_server_discovery.h"
#include "testing/discovery_peers.h"
#include "testing/ews_peer.h"
#include "testing/gmail_standin.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/silent_listener.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_email_simple/mail_transport.h"
#include "zvk_base/text_functions.h"
#include "zvk_net/net_settings.h"
#include "http/transport_curl_http.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::MailServers;
using zvk_testing::RunCommand;
using zvk_testing::SettingScope;
using zvk_testing::ShellQuote;
using eState = iEAExecutor_Add::eState;

const char kDomain[] = "mail.test";
// Every name a search may look up goes to the local peer.
const std::vector<std::string> kPeerNames = {"ispdb.test",  "mail.test", "autodiscover.mail.test",
                                             "o365.test",   "127.0.0.1", "autodiscover.127.0.0.1"};

std::string AutoconfigDocument(int imap_port, const char* imap_socket, int smtp_port) {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"m\">"
         "<domain>127.0.0.1</domain><incomingServer type=\"imap\"><hostname>127.0.0.1"
         "</hostname><port>" + std::to_string(imap_port) + "</port><socketType>" + imap_socket +
         "</socketType></incomingServer><outgoingServer type=\"smtp\"><hostname>127.0.0.1"
         "</hostname><port>" + std::to_string(smtp_port) +
         "</port><socketType>STARTTLS</socketType></outgoingServer></emailProvider></clientConfig>";
}

// Reads the whole file anew on each call, so text appended since the last call is counted. A file
// that can't be opened gives an empty string and so 0, not an error.
size_t CountIn(const std::string& file, const std::string& part) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  size_t count = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
  // found 3 times in "aaaa". The log marker used here can't overlap itself, so for it the result
  // is the number of matching lines.
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++count;
  return count;
}

// Every state change in order; `on_state` lets a test act inside the call.
class eAddRecorder : public iEAHandler_Add {
 public:
  // Keeps only the new state; tests read the fail reason from the executor itself.
  void OnStateChange(eState current, eState, eEmailConnectionFailReason,
                     const std::string&) override {
    // The state is stored before the callback runs. A callback may call Cancel(), which can report
    // further states from inside this call; with the two lines swapped, CANCELLING could land in
    // the list ahead of the STORING that caused it.
    states.push_back(current);
    if (on_state) on_state(current);
  }
  std::vector<eState> states;
  // Empty by default, in which case states are only recorded. A callback that held a shared
  // pointer to the executor would keep that executor alive as long as the recorder, so tests
  // capture a raw pointer or a reference and the executor must still exist when it fires.
  std::function<void(eState)> on_state;
};

class eSideRecorder : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState current,
                     eEmailConnectionState, eEmailConnectionFailReason,
                     eConnectionType) override {
    states.push_back(current);
  }
  std::vector<eEmailConnectionState> states;
};

// ClientCreate gets a state handler, but the fixture polls State() instead of listening, so
// nothing is done here.
class eClientStates : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

// Every test of the fixture gets its own client, database folder and discovery peer, while the
// mail servers are shared between tests. For that reason login counts are compared with a baseline
// taken in the test and not with fixed numbers.
class AddExecutorTest : public ::testing::Test {
 protected:
  // The servers and the peer come first because the settings below take their certificate paths
  // and ports from them. Start() comes last, so the client is created with all of these settings
  // already in force.
  void SetUp() override {
    servers_ = &MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    peer_ = std::make_unique<zvk_testing::DiscoveryPeer>(kPeerNames);
    ZVK_REQUIRE_OR_SKIP(peer_->IsRunning(), peer_->Error());
    scopes_.push_back(std::make_unique<SettingScope<std::string>>(xEmailSimple::g_transportCaFile,
                                                                  servers_->cert_file()));
    scopes_.push_back(
        std::make_unique<SettingScope<std::string>>(g_emailServerFinderCAFile, peer_->CaFile()));
    scopes_.push_back(std::make_unique<SettingScope<std::string>>(
        g_emailServerFinderConnectTo, peer_->ConnectTo(kPeerNames)));
    // The ISP document names the loopback servers: outside the address's
    // domain, so each needs the host's confirmation.
    peer_->SetRoute("ispdb.test", "GET", 200, 0,
                    "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"m\">"
                    "<domain>mail.test</domain><incomingServer type=\"imap\"><hostname>127.0.0.1"
                    "</hostname><port>" + std::to_string(servers_->imaps_port()) +
                        "</port><socketType>SSL</socketType></incomingServer>"
                        "<outgoingServer type=\"smtp\"><hostname>127.0.0.1</hostname><port>" +
                        std::to_string(servers_->smtp_port()) +
                        "</port><socketType>STARTTLS</socketType></outgoingServer>"
                        "</emailProvider></clientConfig>");
    Start();
  }
  // Runs before the members are destroyed, so the client is gone before its folder, its settings
  // and the peer are. The pointer is null when SetUp stopped early or when the test has already
  // destroyed the client itself.
  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }

  // Also called by tests to reopen the same folder after ClientDestroy, which is how a restart of
  // the host is imitated: dir_ stays the same, so the new client finds the records of the previous
  // one.
  void Start() {
    states_ = std::make_shared<eClientStates>();
    xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", states_, &library,
                           &client_),
              SUCCESS);
    // Waits for the start to end in whatever way it ends and only then demands INITIALIZED. A
    // start that fails is thus reported at once with its real state, rather than after the full
    // deadline.
    ASSERT_TRUE(Pump([this] { return client_->State() != iClient::INITIALIZING_START; }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);
  }
  // The tests need the concrete classes, for example for the executor's account and the database
  // queue, so the interface pointers are cast down without a check. The reference belongs to the
  // current client: after a ClientDestroy and Start it must be fetched again.
  eEmailAccounts& Accounts() { return *static_cast<eEmailAccounts*>(client_->EmailAccounts()); }
  eClient& Client() { return *static_cast<eClient*>(client_); }
  // Steps the client until `done` holds; false after the deadline of a whole
  // exchange with the servers (a search, a trial log-in, the store).
  bool Pump(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] { client_->Update(); },
                                  zvk_testing::kExchangeWaitSeconds);
  }
  // Compares for equality, so it suits states in which the executor rests: those waiting for the
  // host and the final ones. A state that is entered and left within one update could be missed,
  // and the wait would then run to its deadline.
  bool PumpTo(const std::shared_ptr<iEAExecutor_Add>& executor, eState state) {
    const bool reached = Pump([&] { return executor->State() == state; });
    EXPECT_TRUE(reached) << "waiting for " << iEAExecutor_Add::StateName(state) << ", still "
                         << iEAExecutor_Add::StateName(executor->State());
    // The expectation above records a failure but can't stop the calling test, so the result is
    // returned for the caller to put into ASSERT_TRUE.
    return reached;
  }
  // Looks at the database from a second process, so the client's queued writes must have drained
  // first or the answer would be out of date. The 30000 ms busy timeout lets sqlite3 wait for a
  // lock. Output keeps its line end: a count of one reads "1\n", while a DELETE or INSERT that
  // worked reads "".
  std::string Sql(const std::string& sql) {
    EXPECT_TRUE(Pump([this] { return Client().DB().IsEmpty(); }));
    const zvk_testing::CommandResult result = RunCommand(
        "sqlite3 -cmd '.timeout 30000' " + ShellQuote(dir_.Path("client_with_mail.db")) + " " +
        ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql << ": " << result.output;
    return result.output;
  }
  std::string Address() const { return servers_->user() + "@" + kDomain; }
  // Counts the lines Dovecot writes for accepted IMAP logins over the whole life of the shared
  // server. Refused passwords don't add such a line, and neither do SMTP logins, so only a
  // difference between two calls says something.
  size_t ImapLogins() const {
    return CountIn(servers_->folder() + "/dovecot.log", "imap-login: Info: Login: user=");
  }
  // The settings the discovery document from SetUp should turn into: implicit TLS on the IMAPS
  // port. Tests use them both as the expected result and as what the host enters.
  eEmailConnectionSettings Imaps() const {
    eEmailConnectionSettings settings;
    settings.Server = "127.0.0.1";
    settings.Port = static_cast<uint16_t>(servers_->imaps_port());
    settings.Encryption = xEmail::ENCRYPTION_TLS;
    return settings;
  }
  // Starts from the IMAP settings to keep the same host and replaces the port and the encryption,
  // matching the STARTTLS entry in the served document.
  eEmailConnectionSettings Submission() const {
    eEmailConnectionSettings settings = Imaps();
    settings.Port = static_cast<uint16_t>(servers_->smtp_port());
    settings.Encryption = xEmail::ENCRYPTION_STARTTLS;
    return settings;
  }

  // Points to the shared instance and is not owned; it stays null until SetUp.
  MailServers* servers_ = nullptr;
  std::unique_ptr<zvk_testing::DiscoveryPeer> peer_;
  // This scope and the other setting members with fixed values take effect when the fixture is
  // constructed, before SetUp. Values that depend on a running peer or server can't be known then
  // and go into scopes_.
  SettingScope<std::string> isp_{g_httpAddress, "ispdb.test"};
  SettingScope<std::string> office365_{g_emailServerFinderOffice365Host, "o365.test"};
  // The search's and the trial log-ins' own time-outs are the product's
  // defaults or less; on a loaded machine they would end a search or a log-in
  // that is only slow, and the addition would then wait for the user instead.
  // Every name of the search answers, so a long deadline costs nothing.
  SettingScope<int> deadline_{g_emailServerFinderDeadlineMs, 120000};
  // In milliseconds, and half of the search's whole deadline above, so one connection that is slow
  // to open can't use up all of it.
  SettingScope<int> finder_connect_{g_emailServerFinderConnectTimeoutMs, 60000};
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  // Declared after peer_, so destroyed before it: the settings that lead to the peer end while the
  // peer still exists.
  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes_;
  zvk_testing::TempDir dir_;
  std::shared_ptr<eClientStates> states_;
  iClient* client_ = nullptr;
};

// Follows one add from the first call to a restart. Both cases use the same address and folder, so
// each must end with an empty table and no client; otherwise the second AddSimple would meet the
// first case's account.
TEST_F(AddExecutorTest, AddsAnAccountThroughDiscoveryTheTwoChecksAndTheStore) {
  struct Case {
    const char* name;
    bool wrong_password_first;
  };
  const Case cases[] = {{"right password", false}, {"wrong password first", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // True in the second case only: the first ends with ClientDestroy(&client_), and this check
    // counts on that call setting the pointer to null. In the first case SetUp has already started
    // a client.
    if (client_ == nullptr) Start();
    const std::string address = Address();
    auto recorder = std::make_shared<eAddRecorder>();
    std::shared_ptr<iEAExecutor_Add> executor;
    // A login, password or address that would end a protocol line is
    // refused where it is given.
    const struct {
      // The last entry gives its length explicitly because a NUL sits inside it. Built from the
      // bare literal, the string would end at the NUL and become the harmless four characters
      // "pass", and the check for embedded NULs would not be exercised.
      std::string address, login, password;
    } hostile[] = {
        {address + "\r\nRCPT TO:<injected@evil.test>", "", servers_->password()},
        {address, "user\r\nA1 DELETE INBOX", servers_->password()},
        {address, "", servers_->password() + "\r\nA1 DELETE INBOX"},
        {address, "", std::string("pass\0word", 9)},
    };
    for (const auto& h : hostile) {
      std::shared_ptr<iEAExecutor_Add> refused;
      // A refusal must leave the out parameter null and must not reserve the address. The valid
      // AddSimple below shows the second part: the two entries with the plain address would
      // otherwise make it return FAIL_ALREADY_EXISTS.
      EXPECT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(h.address), h.login, h.password,
                                     false, "", recorder, refused),
                eEAAddStartResult::FAIL_INVALID_ARGUMENT);
      EXPECT_FALSE(refused);
    }
    ASSERT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(address), "",
                                   c.wrong_password_first ? "not-the-password"
                                                          : servers_->password(),
                                   false, "", recorder, executor),
              eEAAddStartResult::SUCCESS);
    ASSERT_TRUE(executor);
    std::shared_ptr<iEAExecutor_Add> second;
    // The address counts as taken from the moment an add for it runs, although Items() stays empty
    // until the add succeeds. The bad password "x" plays no part, as the call is refused before
    // any login.
    EXPECT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(address), "", "x", false, "",
                                   recorder, second),
              eEAAddStartResult::FAIL_ALREADY_EXISTS);
    EXPECT_FALSE(second);
    std::shared_ptr<eEmailAccount> account = executor->EmailAccount();

    // The found servers are shown, not tried: no login reached Dovecot.
    const size_t logins = ImapLogins();
    // The baseline was taken before the client was stepped, so a login made during the search
    // would show up as a difference below.
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP));
    EXPECT_EQ(account->ReceiverSettings(), Imaps());
    EXPECT_EQ(account->SenderSettings(), Submission());
    EXPECT_EQ(ImapLogins(), logins);
    // The settings themselves are good, so only the moment is wrong: the SMTP side can't be set
    // while the IMAP side is still being asked for.
    EXPECT_EQ(executor->SetupSMTPSettings(Submission(), false),
              eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE);
    // Three kinds of bad input in the right state: no server at all, a login with a line break,
    // and a host name with a line break. Each must be refused without leaving the waiting state,
    // which the accepted call further down relies on.
    EXPECT_EQ(executor->SetupIMAPSettings(eEmailConnectionSettings(), ""),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    EXPECT_EQ(executor->SetupIMAPSettings(account->ReceiverSettings(), "user\r\nA1 LOGOUT"),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    EXPECT_EQ(executor->SetupIMAPSettings(
                  eEmailConnectionSettings{"127.0.0.1\r\n", 143, xEmail::ENCRYPTION_STARTTLS},
                  ""),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    EXPECT_EQ(ImapLogins(), logins);
    ASSERT_EQ(executor->SetupIMAPSettings(account->ReceiverSettings(), ""),
              eEAExecutorAddSetupStartResult::SUCCESS);

    // Three refusals come before the good password: an empty one, one with a line break inside,
    // and a login ending in a bare line feed. As above, a refusal keeps the state, so the host can
    // simply ask again and call SetupRequisites a second time.
    if (c.wrong_password_first) {
      ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD));
      EXPECT_EQ(executor->FailReason(), FAIL_PASSWORD_OR_LOGIN);
      EXPECT_EQ(executor->SetupRequisites(eEmail(address), "", ""),
                eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
      EXPECT_EQ(executor->SetupRequisites(eEmail(address), servers_->password() + "\r\nA1 X",
                                          ""),
                eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
      EXPECT_EQ(executor->SetupRequisites(eEmail(address), servers_->password(), "u\n"),
                eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
      ASSERT_EQ(executor->SetupRequisites(eEmail(address), servers_->password(), ""),
                eEAExecutorAddSetupStartResult::SUCCESS);
    }
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP));
    EXPECT_EQ(account->ReceiverState(), LOGGED_IN);
    ASSERT_EQ(executor->SetupSMTPSettings(account->SenderSettings(), false),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS));
    // At this point the row is already in the database while the account is not yet listed.
    // Listing waits for the host's handlers, and that is why a cancel in this state has a stored
    // record to remove.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "1\n");
    EXPECT_TRUE(Accounts().Items().empty());

    auto imap = std::make_shared<eSideRecorder>();
    auto smtp = std::make_shared<eSideRecorder>();
    // Both handlers are required. The refused call leaves the state alone, so the complete pair
    // can follow directly.
    EXPECT_EQ(executor->SetupConnectionHandlers(imap, nullptr),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    ASSERT_EQ(executor->SetupConnectionHandlers(imap, smtp),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::SUCCESS));
    ASSERT_EQ(Accounts().Items().size(), 1u);
    // The listed account must be the very object the executor has built up, not a second one
    // loaded from the database, so that pointers the host took earlier stay meaningful.
    EXPECT_EQ(Accounts().Items()[0], std::static_pointer_cast<iEmailAccount>(account));
    EXPECT_TRUE(account->IsConfigured());
    EXPECT_EQ(account->ReceiverState(), LOGGED_IN);
    EXPECT_EQ(account->SenderState(), LOGGED_IN);
    // A cancel after success changes nothing.
    executor->Cancel();
    EXPECT_TRUE(executor->IsSuccess());

    // The full sequence is compared, so an extra, missing or swapped state fails the test. START
    // is not in it because it is the state before the first change. The right password gives 3 + 6
    // = 9 entries, the wrong one first gives 12.
    std::vector<eState> expected = {iEAExecutor_Add::SEARCH_CONNECTION_SETTINGS,
                                    iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP,
                                    iEAExecutor_Add::CHECKING_CONNECTION_SETTINGS_IMAP};
    // A refused password leads through these three states and then straight on to the SMTP side:
    // the retry is a check of its own kind, and CHECKING_CONNECTION_SETTINGS_IMAP is not entered a
    // second time.
    if (c.wrong_password_first) {
      expected.insert(expected.end(), {iEAExecutor_Add::SETUP_VALID_NAME_OR_PASSWORD,
                                       iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD,
                                       iEAExecutor_Add::CHECKING_NAME_PASSWORD});
    }
    expected.insert(expected.end(), {iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP,
                                     iEAExecutor_Add::CHECKING_CONNECTION_SETTINGS_SMTP,
                                     iEAExecutor_Add::STORING,
                                     iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS,
                                     iEAExecutor_Add::SETUP_CONNECTION_STATE_HANDLERS,
                                     iEAExecutor_Add::SUCCESS});
    // The same recorder was also passed to the refused adds and to the duplicate one, so equality
    // here shows as well that none of them reported a state.
    EXPECT_EQ(recorder->states, expected);

    // The stored account comes back after a restart with what was checked.
    // (No account may outlive its client.)
    account.reset();
    executor.reset();
    ASSERT_TRUE(ClientDestroy(&client_));
    Start();
    // The list is filled as soon as the client is INITIALIZED, without any further stepping.
    ASSERT_EQ(Accounts().Items().size(), 1u);
    const iEmailAccount& loaded = *Accounts().Items()[0];
    EXPECT_EQ(loaded.Email().Value(), address);
    EXPECT_EQ(loaded.Password(), servers_->password());
    EXPECT_EQ(loaded.ReceiverSettings(), Imaps());
    EXPECT_EQ(loaded.SenderSettings(), Submission());
    // Removed again for the next case.
    ASSERT_EQ(Sql("DELETE FROM email_accounts;"), "");
    // The row was deleted behind the client's back and its list still holds the account. Only a
    // new client, started at the top of the next case, reads the emptied table.
    ASSERT_TRUE(ClientDestroy(&client_));
  }
}

// An address whose domain is the servers' own name: what the search finds
// there is tried by itself when encrypted; a plain server waits for the
// user, and once chosen the found SMTP server is still tried by itself.
TEST_F(AddExecutorTest, FoundServersInTheDomainAreTriedOnlyWhenEncrypted) {
  // One variable decides the outcome: the encryption of the found IMAP server. The address and
  // both hosts are the same in both cases, so the domain rule is met each time.
  struct Case {
    const char* name;
    bool plain_imap;
  };
  const Case cases[] = {{"encrypted", false}, {"plain IMAP", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the route from SetUp, whose document describes mail.test and wouldn't fit an
    // address at 127.0.0.1.
    peer_->SetRoute("ispdb.test", "GET", 200, 0,
                    AutoconfigDocument(c.plain_imap ? servers_->imap_port() : servers_->imaps_port(),
                                       c.plain_imap ? "plain" : "SSL", servers_->smtp_port()));
    const eEmail email(servers_->user() + "@127.0.0.1");
    auto recorder = std::make_shared<eAddRecorder>();
    std::shared_ptr<iEAExecutor_Add> executor;
    ASSERT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, email, "", servers_->password(), false, "",
                                   recorder, executor),
              eEAAddStartResult::SUCCESS);
    std::shared_ptr<eEmailAccount> account = executor->EmailAccount();
    const size_t logins = ImapLogins();
    // With the plain server the add must stop before the first login. The host then hands back
    // exactly what was found, which counts as its consent to use it unencrypted.
    if (c.plain_imap) {
      ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP));
      EXPECT_EQ(account->ReceiverSettings().Encryption, xEmail::ENCRYPTION_NONE);
      EXPECT_EQ(ImapLogins(), logins) << "the password went to a plain server unasked";
      // The user chooses it.
      ASSERT_EQ(executor->SetupIMAPSettings(account->ReceiverSettings(), ""),
                eEAExecutorAddSetupStartResult::SUCCESS);
    }
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS));
    // Both cases need exactly one IMAP login: the encrypted server is tried once unasked, the
    // plain one once after the host's choice. A second login would mean that a check was repeated.
    EXPECT_EQ(ImapLogins(), logins + 1);
    // The recorder is new in each round, so zero means this add never stopped to ask for the SMTP
    // side, not even after the host had to choose the IMAP server by hand.
    EXPECT_EQ(std::count(recorder->states.begin(), recorder->states.end(),
                         iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP),
              0);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "1\n");
    // Cancelled from the state where the row is already stored, so completing it takes several
    // updates: the row has to go first, and the address is then free for the next round.
    executor->Cancel();
    ASSERT_TRUE(Pump([&] { return executor->IsCancelled(); }));
    EXPECT_TRUE(account->IsDeleted());
    client_->Update();  // the list lets go of the cancelled executor
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "0\n");
  }
}

// A server name that would reach another host than the one it reads as (a
// URL ends the host at "#", "/", "?" or "\\", and takes what stands before
// "@" for a user; spaces and control characters end a protocol line) is
// never connected to: from a discovery document, autoconfiguration or
// Autodiscover, it is dropped and the host is asked for the server (or, when
// it is a host outside the domain, asked to confirm it), and from the host
// it is refused. The names point at a loopback listener that counts what
// connects to it.
TEST_F(AddExecutorTest, ServerNamesThatAreNoHostNamesAreNeverConnectedTo) {
  zvk_testing::SilentListener witness;
  ASSERT_TRUE(witness.IsOpen());
  const std::string port = std::to_string(witness.Port());
  const std::string names[] = {
      "127.0.0.1#.mail.test", "127.0.0.1/.mail.test",  "127.0.0.1?.mail.test",
      "127.0.0.1\\.mail.test", "mail.test@127.0.0.1",  "127.0.0.1 .mail.test",
      "127.0.0.1\t.mail.test", "127.0.0.1:" + port + ".mail.test",
  };
  const auto autoconfig = [&](const std::string& host) {
    return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"m\">"
           "<domain>mail.test</domain><incomingServer type=\"imap\"><hostname>" + host +
           "</hostname><port>" + port + "</port><socketType>SSL</socketType></incomingServer>"
           "<outgoingServer type=\"smtp\"><hostname>" + host + "</hostname><port>" + port +
           "</port><socketType>SSL</socketType></outgoingServer></emailProvider></clientConfig>";
  };
  const auto autodiscover = [&](const std::string& host) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Autodiscover xmlns=\"http://schemas."
           "microsoft.com/exchange/autodiscover/responseschema/2006\"><Response xmlns=\"http://"
           "schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a\"><Account>"
           "<AccountType>email</AccountType><Protocol><Type>IMAP</Type><Server>" + host +
           "</Server><Port>" + port + "</Port><SSL>on</SSL></Protocol><Protocol><Type>SMTP"
           "</Type><Server>" + host + "</Server><Port>" + port + "</Port><SSL>on</SSL>"
           "</Protocol></Account></Response></Autodiscover>";
  };
  int round = 0;
  for (const std::string& name : names) {
    // Both sources are tried for each name, as they are parsed from different documents: 8 names
    // by 2 sources make 16 rounds.
    for (const bool from_autodiscover : {false, true}) {
      SCOPED_TRACE(name + (from_autodiscover ? " from Autodiscover" : " from autoconfiguration"));
      // Clears the route from SetUp and that of the previous round. Otherwise another source could
      // deliver a usable server and hide what happened to the bad name.
      peer_->RemoveAllRoutes();
      if (from_autodiscover) {
        peer_->SetRoute(kDomain, "POST", 200, 0, autodiscover(name));
      } else {
        peer_->SetRoute("ispdb.test", "GET", 200, 0, autoconfig(name));
      }
      auto recorder = std::make_shared<eAddRecorder>();
      std::shared_ptr<iEAExecutor_Add> executor;
      // Each round has its own address, case1 to case16. A cancelled add leaves the list only at a
      // later update, so reusing one address could fail with FAIL_ALREADY_EXISTS.
      const eEmail email("case" + std::to_string(++round) + "@" + kDomain);
      ASSERT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, email, "", servers_->password(), false,
                                     "", recorder, executor),
                eEAAddStartResult::SUCCESS);
      ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP));
      // Exactly two states: the search and the question to the host. An attempted server would
      // have put CHECKING_CONNECTION_SETTINGS_IMAP between or after them.
      EXPECT_EQ(recorder->states,
                (std::vector<eState>{iEAExecutor_Add::SEARCH_CONNECTION_SETTINGS,
                                     iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP}))
          << "a found server was tried";
      // The bad name must not even be offered for confirmation, or a host that accepts the
      // proposal unchanged would pass it on.
      EXPECT_NE(executor->EmailAccount()->ReceiverSettings().Server, name);

      // Given by the host: refused where it is given, on either side.
      eEmailConnectionSettings given{name, witness.Port(), xEmail::ENCRYPTION_TLS};
      EXPECT_EQ(executor->SetupIMAPSettings(given, ""),
                eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
      // The executor is waiting for IMAP settings, yet the answer is FAIL_INVALID_ARGUMENT and not
      // FAIL_WRONG_STATE: a malformed host name is looked at before the state is.
      EXPECT_EQ(executor->SetupSMTPSettings(given, false),
                eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
      EXPECT_EQ(executor->State(), iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP);
      executor->Cancel();
      ASSERT_TRUE(Pump([&] { return executor->IsCancelled(); }));
    }
  }
  // Read once after all 16 rounds, so a connection made late by an earlier round is counted too.
  EXPECT_EQ(witness.TakeConnections(), 0) << "a login went to the listener";

  // The witness does see a connection to a server given as a host name.
  auto recorder = std::make_shared<eAddRecorder>();
  // The counterpart to the zero above, which would also hold if the listener counted nothing or
  // the trial login never connected. Here the same port is given with a proper host name and a
  // connection has to arrive.
  std::shared_ptr<iEAExecutor_Add> executor;
  peer_->RemoveAllRoutes();
  ASSERT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail("control@" + std::string(kDomain)), "",
                                 servers_->password(), false, "", recorder, executor),
            eEAAddStartResult::SUCCESS);
  ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP));
  ASSERT_EQ(executor->SetupIMAPSettings(
                eEmailConnectionSettings{"127.0.0.1", witness.Port(), xEmail::ENCRYPTION_TLS}, ""),
            eEAExecutorAddSetupStartResult::SUCCESS);
  // Waits for the connection alone, not for a login, and the add is then cancelled in the middle
  // of its check.
  EXPECT_TRUE(Pump([&] { return witness.TakeConnections() > 0; }));
  executor->Cancel();
  ASSERT_TRUE(Pump([&] { return executor->IsCancelled(); }));
}

// Each round drives a fresh add to one phase, cancels it there and then adds the same address
// again. All rounds share one client and one database, so whatever a cancel leaves behind would
// disturb the next round.
TEST_F(AddExecutorTest, ACancelInAnyPhaseLeavesNoStoredRecordAndFreesTheAddress) {
  const eState phases[] = {iEAExecutor_Add::START,
                           iEAExecutor_Add::SEARCH_CONNECTION_SETTINGS,
                           iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP,
                           iEAExecutor_Add::CHECKING_CONNECTION_SETTINGS_IMAP,
                           iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD,
                           iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP,
                           iEAExecutor_Add::CHECKING_CONNECTION_SETTINGS_SMTP,
                           iEAExecutor_Add::STORING,
                           iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS,
                           iEAExecutor_Add::SETUP_CONNECTION_STATE_HANDLERS};
  for (const eState phase : phases) {
    SCOPED_TRACE(iEAExecutor_Add::StateName(phase));
    auto recorder = std::make_shared<eAddRecorder>();
    std::shared_ptr<iEAExecutor_Add> executor;
    const bool wrong_first = phase == iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD;
    ASSERT_EQ(Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(Address()), "",
                                   wrong_first ? "not-the-password" : servers_->password(), false,
                                   "", recorder, executor),
              eEAAddStartResult::SUCCESS);
    // The callback below is kept by the recorder; with the shared pointer captured, it would keep
    // the executor alive too. The raw pointer is good as long as executor is held in this round.
    iEAExecutor_Add* raw = executor.get();
    // Storing may begin and end between two looks at the state, so this phase can't be caught by
    // polling. The cancel is issued from the state report itself, while the executor is still
    // inside its own change of state.
    if (phase == iEAExecutor_Add::STORING) {
      // The cancel arrives while the record is being written.
      recorder->on_state = [raw](eState state) {
        if (state == iEAExecutor_Add::STORING) raw->Cancel();
      };
    }
    // Drive the addition as the host would until the phase is reached.
    auto side = std::make_shared<eSideRecorder>();
    // The condition also does the host's work: at each waiting state before the wanted phase it
    // gives the answer that moves the add on. It stops early on CANCELLED, and for STORING on
    // CANCELLING too, because the callback may have cancelled before this looks.
    ASSERT_TRUE(Pump([&] {
      const eState state = executor->State();
      if (state == phase || executor->IsCancelled() ||
          (phase == iEAExecutor_Add::STORING && state == iEAExecutor_Add::CANCELLING)) {
        return true;
      }
      if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP) {
        // The loopback settings are given explicitly, so the drive does not depend on what the
        // search has found.
        EXPECT_EQ(executor->SetupIMAPSettings(Imaps(), ""),
                  eEAExecutorAddSetupStartResult::SUCCESS);
      } else if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP) {
        EXPECT_EQ(executor->SetupSMTPSettings(Submission(), false),
                  eEAExecutorAddSetupStartResult::SUCCESS);
      } else if (state == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS) {
        EXPECT_EQ(executor->SetupConnectionHandlers(side, side),
                  eEAExecutorAddSetupStartResult::SUCCESS);
      }
      // Looked at again because an accepted answer may enter the wanted phase at once. For
      // CHECKING_CONNECTION_SETTINGS_IMAP, SetupIMAPSettings leads there, and another update could
      // already carry the add past it.
      return executor->State() == phase;
    }));
    // For STORING the callback has already cancelled; every other phase is cancelled here, between
    // two updates.
    if (phase != iEAExecutor_Add::STORING) executor->Cancel();
    ASSERT_TRUE(Pump([&] { return executor->IsCancelled(); }))
        << iEAExecutor_Add::StateName(executor->State());
    // A stored record is deleted before the cancel completes.
    const bool stored = phase >= iEAExecutor_Add::STORING;
    // CANCELLING is reported only when a row has to be removed, so exactly once for the last three
    // phases and not at all for the seven before. The comparison with STORING relies on the enum
    // declaring its states in the order the add runs through them.
    EXPECT_EQ(std::count(recorder->states.begin(), recorder->states.end(),
                         iEAExecutor_Add::CANCELLING),
              stored ? 1 : 0);
    // Once the list has dropped it the address can be added again.
    std::shared_ptr<iEAExecutor_Add> again;
    // Tries once per step until the list has let go of the cancelled add; until then the call is
    // refused because the address is still taken.
    ASSERT_TRUE(Pump([&] {
      return Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(Address()), "", "x", false, "",
                                  recorder, again) == eEAAddStartResult::SUCCESS;
    }));
    again->Cancel();
    const std::shared_ptr<eEmailAccount> again_account = again->EmailAccount();
    // The next round calls AddSimple once, without retrying, so this second add has to be
    // completely gone before the round ends.
    ASSERT_TRUE(Pump([&] { return again_account->IsDummy(); }));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM email_accounts;"), "0\n");
    EXPECT_TRUE(Accounts().Items().empty());
    // The test still holds the executor after the list has dropped it, and it must keep answering.
    // The settings are valid ones, so the refusal is due to the cancel alone.
    EXPECT_EQ(executor->SetupIMAPSettings(Imaps(), ""),
              eEAExecutorAddSetupStartResult::FAIL_CANCELLED);
    // A second cancel reports nothing.
    const size_t reported = recorder->states.size();
    executor->Cancel();
    EXPECT_EQ(recorder->states.size(), reported);
    // The callback holds the raw pointer, so it is cleared while the executor still exists.
    recorder->on_state = nullptr;
  }
}

// An Exchange account against the local EWS stand-in (NTLM on loopback): a
// refused password asks for another, the right one stores the account.
// A record the store cannot write (here: a row of the address that a failed
// delete left behind) ends the add instead of leaving it STORING: CANCELLED
// with FAIL_BY_SERVICE, the account neither listed nor CREATING, and the
// executor gone; a cancel under way ends with it.
TEST_F(AddExecutorTest, AStoreThatFailsEndsTheAdd) {
  // Both rounds make the store fail in the same way; they differ in whether the host's cancel is
  // already under way when the failure comes back.
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled while storing" : "left alone");
    const std::string address = Address();
    auto recorder = std::make_shared<eAddRecorder>();
    // A cancelled add leaves the list at its next update: until then the
    // address is still being added.
    std::shared_ptr<iEAExecutor_Add> executor;
    // In the second round the address may still be held by the add cancelled at the end of the
    // first, so the call is repeated until the list has dropped it. Resetting first gives each
    // attempt an empty out parameter.
    ASSERT_TRUE(Pump([&] {
      executor.reset();
      return Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(address), "", servers_->password(),
                                  false, "", recorder, executor) == eEAAddStartResult::SUCCESS;
    }));
    std::shared_ptr<eEmailAccount> account = executor->EmailAccount();
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_IMAP));
    ASSERT_EQ(executor->SetupIMAPSettings(account->ReceiverSettings(), ""),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::WAIT_FOR_CONNECTION_SETTINGS_SMTP));
    // The clashing row is planted only now, after the add was accepted and the IMAP check has
    // passed, so that nothing but the store can run into it. The address goes in as hex, the form
    // needed for it to clash with the record the client writes.
    ASSERT_EQ(Sql("INSERT INTO email_accounts(email) VALUES('" + ToHex(address) + "');"), "");
    if (cancel) {
      // Capturing by reference works because executor lives in the same round and is filled in
      // before this callback is set.
      recorder->on_state = [&executor](eState state) {
        if (state == iEAExecutor_Add::STORING) executor->Cancel();
      };
    }
    ASSERT_EQ(executor->SetupSMTPSettings(account->SenderSettings(), false),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(PumpTo(executor, iEAExecutor_Add::CANCELLED));
    // The reason tells the two endings apart: a cancel asked for by the host carries no failure,
    // even though the write failed as well, while a store that failed on its own names the
    // service.
    EXPECT_EQ(executor->FailReason(), cancel ? FAIL_UNKNOWN : FAIL_BY_SERVICE);
    // Shows that the add really got as far as the store. A failed SMTP check followed by a cancel
    // would otherwise look much the same from outside.
    EXPECT_NE(std::find(recorder->states.begin(), recorder->states.end(), iEAExecutor_Add::STORING),
              recorder->states.end());
    // An account stuck in the creating status would look like an add still running, although its
    // executor is finished.
    EXPECT_FALSE(account->IsCreating()) << iEmailAccount::StatusName(account->Status());
    EXPECT_TRUE(Accounts().Items().empty());
    // The address is free again once the left row is gone.
    ASSERT_EQ(Sql("DELETE FROM email_accounts;"), "");
    // This add gets a recorder of its own, so the callback that cancels on STORING has no part in
    // it. Being accepted is the point; it is cancelled straight away.
    std::shared_ptr<iEAExecutor_Add> again;
    ASSERT_TRUE(Pump([&] {
      again.reset();
      return Accounts().AddSimple(xEmail::SMTP_IMAP, eEmail(address), "", servers_->password(),
                                  false, "", std::make_shared<eAddRecorder>(), again) ==
             eEAAddStartResult::SUCCESS;
    }));
    again->Cancel();
    ASSERT_TRUE(PumpTo(again, iEAExecutor_Add::CANCELLED));
  }
}

// Uses the ready-made test client instead of the fixture, as neither the mail servers nor the
// discovery peer are needed. The deliberately wrong first password lets one run cover both the
// refusal and the retry.
TEST(AddEWSExecutor, ChecksTheAddressAsksForTheRightPasswordAndStores) {
  ZVK_REQUIRE_OR_SKIP(ews_test::ePeer::Shared().running(),
                      "ews_peer.sh: " + ews_test::ePeer::Shared().error());
  SettingScope<std::string> ca(xTransportCurl::xHttp::g_caFile, ews_test::ePeer::Shared().Ca());
  client_test::eTestClient client;
  ASSERT_TRUE(client.Ready());
  auto pump = [&](const std::function<bool()>& done) { return client.Pump(done); };
  eEmailAccounts& accounts = client.Accounts();
  const eEmail email("alice@example.test");
  auto recorder = std::make_shared<eAddRecorder>();
  {
    // The executor and the handlers live in an inner block and are released before the client is
    // destroyed, since the account they lead to must not outlive it.
    std::shared_ptr<iEAExecutor_Add> executor;
    // No login given: the address's domain and user make the default.
    ASSERT_EQ(accounts.AddSimple(xEmail::EWS, email, "", "wrong", false, "", recorder, executor),
              eEAAddStartResult::SUCCESS);
    EXPECT_EQ(executor->EmailAccount()->Login(), "example.test\\alice");
    // No server was found for this address, so the add asks the host for the URL before any login
    // is tried.
    ASSERT_TRUE(pump([&] { return executor->State() == iEAExecutor_Add::WAIT_FOR_EWS_URL; }));
    // Empty settings are an invalid argument for an IMAP account in its waiting state, but here
    // the answer is FAIL_WRONG_STATE: this kind of account has no IMAP step.
    EXPECT_EQ(executor->SetupIMAPSettings(eEmailConnectionSettings(), ""),
              eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE);
    // No URL, a login with a line break and a URL with a line break: the last two could start a
    // header line of their own in an HTTP request. All are refused and the state stays, so the
    // good URL can follow.
    EXPECT_EQ(executor->SetupEWSUrl("", ""), eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    EXPECT_EQ(executor->SetupEWSUrl(ews_test::ePeer::Shared().Url(), "CORP\\alice\r\nX: y"),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    EXPECT_EQ(executor->SetupEWSUrl(ews_test::ePeer::Shared().Url() + "\r\nX: y", ""),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    // The login given with the URL replaces the default made from the address.
    ASSERT_EQ(executor->SetupEWSUrl(ews_test::ePeer::Shared().Url(), "CORP\\alice"),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(pump([&] {
      return executor->State() == iEAExecutor_Add::WAIT_FOR_VALID_NAME_OR_PASSWORD;
    }));
    EXPECT_EQ(executor->FailReason(), FAIL_PASSWORD_OR_LOGIN);
    // The empty login is refused here although the password is right, unlike in the IMAP retry,
    // where an empty login is accepted.
    EXPECT_EQ(executor->SetupRequisites(email, "pa:ss w0rd", ""),
              eEAExecutorAddSetupStartResult::FAIL_INVALID_ARGUMENT);
    ASSERT_EQ(executor->SetupRequisites(email, "pa:ss w0rd", "CORP\\alice"),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(pump([&] {
      return executor->State() == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS;
    })) << iEAExecutor_Add::StateName(executor->State());
    auto side = std::make_shared<eSideRecorder>();
    ASSERT_EQ(executor->SetupConnectionHandlers(side, side),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(pump([&] { return executor->IsSuccess(); }));
    ASSERT_EQ(accounts.Items().size(), 1u);
    EXPECT_EQ(accounts.Items()[0]->EWSUrl(), ews_test::ePeer::Shared().Url());
    // The row is read by another process, so the client's queued writes have to be finished first.
    EXPECT_TRUE(pump([&] { return client.Client().DB().IsEmpty(); }));
    EXPECT_EQ(RunCommand("sqlite3 -cmd '.timeout 30000' " +
                         ShellQuote(client.Dir().Path("client_with_mail.db")) +
                         " 'SELECT COUNT(*) FROM email_accounts;'")
                  .output,
              "1\n");
  }
}

// A Gmail sign-in through the local Google stand-in: the browser's return
// address completes it; the same address a second time is refused.
TEST(AddOAuth2Executor, SignsInStoresAndRefusesTheSameAddressTwice) {
  const gsuite_test::eStandIn& standin = gsuite_test::eStandIn::Shared();
  ZVK_REQUIRE_OR_SKIP(standin.Running(), "gmail_standin.sh: " + standin.Error());
  ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
  standin.SetSwitches("{}");
  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes;
  scopes.push_back(
      std::make_unique<SettingScope<std::string>>(xNet::settings::g_sslCAFile, standin.CaFile()));
  // Every Google host the client talks to is redirected, so that no step of the sign-in leaves the
  // machine. The scopes are declared before the client and therefore outlast it.
  for (eSet<std::string>* host : {&xEmailGSuite::g_oauth2Host, &xEmailGSuite::g_apiHost,
                                  &xEmailGSuite::g_peopleHost, &xEmailGSuite::g_accountsHost}) {
    scopes.push_back(std::make_unique<SettingScope<std::string>>(*host, standin.Host()));
  }
  SettingScope<std::string> id(g_clientId, "core-client.apps.example");
  SettingScope<std::string> secret(g_clientSecret, "s3cret");
  client_test::eTestClient client;
  ASSERT_TRUE(client.Ready());
  auto pump = [&](const std::function<bool()>& done) { return client.Pump(done); };
  eEmailAccounts& accounts = client.Accounts();
  // Waits for the client's database queue to drain, then counts from a second process. The result
  // keeps its line end, so one row reads "1\n".
  auto count_rows = [&] {
    EXPECT_TRUE(pump([&] { return client.Client().DB().IsEmpty(); }));
    return RunCommand("sqlite3 -cmd '.timeout 30000' " +
                      ShellQuote(client.Dir().Path("client_with_mail.db")) +
                      " 'SELECT COUNT(*) FROM email_accounts;'")
        .output;
  };

  auto recorder = std::make_shared<eAddRecorder>();
  std::shared_ptr<iEAExecutor_Add> refused;
  // This kind of account signs in with a password, so the browser sign-in refuses it at the start.
  EXPECT_EQ(accounts.AccountAddOAuth2(xEmail::SMTP_IMAP, recorder, refused),
            eEAAddStartResult::FAIL_INVALID_ARGUMENT);
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the same address again" : "first sign-in");
    std::shared_ptr<iEAExecutor_Add> executor;
    ASSERT_EQ(accounts.AccountAddOAuth2(xEmail::GSUITE, recorder, executor),
              eEAAddStartResult::SUCCESS);
    std::shared_ptr<iEAExecutor_Add> second;
    // No address is known yet that could be compared, so a second sign-in is refused simply
    // because one is already running.
    EXPECT_EQ(accounts.AccountAddOAuth2(xEmail::GSUITE, recorder, second),
              eEAAddStartResult::FAIL_ALREADY_EXISTS);
    EXPECT_EQ(executor->SetupIMAPSettings(eEmailConnectionSettings(), ""),
              eEAExecutorAddSetupStartResult::FAIL_WRONG_STATE);
    ASSERT_TRUE(pump([&] { return executor->State() == iEAExecutor_Add::WAIT_USER_AUTH_TOKEN; }));
    const std::string url = executor->OAuthLoginURL();
    {
      // The setting is read when the URL is asked for, not when the add starts: the same executor
      // returns the plain URL before this block and the extended one inside it. The browser step
      // below uses the plain one.
      SettingScope<bool> english(g_emailExequtorAddUrlEnLocalization, true);
      EXPECT_EQ(executor->OAuthLoginURL(), url + "&hl=en");
    }
    // Plays the user's browser: it opens the login URL and returns the address the browser would
    // be sent back to. An empty result means the sign-in page was not completed.
    const std::string back = standin.Browse(url);
    ASSERT_FALSE(back.empty());
    ASSERT_EQ(executor->SetupLoginRedirectUrlWithToken(back),
              eEAExecutorAddSetupStartResult::SUCCESS);
    if (!again) {
      ASSERT_TRUE(pump([&] {
        return executor->State() == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS;
      }));
      auto side = std::make_shared<eSideRecorder>();
      ASSERT_EQ(executor->SetupConnectionHandlers(side, side),
                eEAExecutorAddSetupStartResult::SUCCESS);
      ASSERT_TRUE(pump([&] { return executor->IsSuccess(); }));
      ASSERT_EQ(accounts.Items().size(), 1u);
      EXPECT_TRUE(accounts.Items()[0]->Email().IsValid());
      EXPECT_EQ(count_rows(), "1\n");
      // The executor goes at the end of this round, but the account stays listed and stored for
      // the second sign-in to collide with.
      continue;
    }
    // The duplicate shows up only now, because the address becomes known through the finished
    // sign-in. The add doesn't end by itself but rests here, so the host may start another login
    // or cancel.
    ASSERT_TRUE(pump([&] {
      return executor->State() == iEAExecutor_Add::WAIT_FOR_START_LOGIN_AFTER_FAIL;
    }));
    EXPECT_EQ(executor->FailReason(), FAIL_BY_UNIQUE_CHECK);
    EXPECT_EQ(executor->EmailAccount()->ReceiverState(), LOGGED_OUT);
    executor->Cancel();
    // Checked without stepping the client: nothing of this add has been stored, so no row has to
    // be deleted and the cancel completes within the call.
    EXPECT_TRUE(executor->IsCancelled());
    // Removing the duplicate must not touch the first account, in the list or in the database.
    EXPECT_EQ(accounts.Items().size(), 1u);
    EXPECT_EQ(count_rows(), "1\n");
  }
}

}  // namespace
}  // namespace xClientWithEmail
