// Editing a stored IMAP/SMTP account through a real client on a real SQLite
// file, with Dovecot and Postfix on loopback: only the sides whose values
// changed are tried (counted in the servers' logs), on a private service
// while the live account stays logged in; a refused trial stores nothing;
// after a store the live account reconnects with the new values, which the
// database now holds.
#include "client_api_with_email/internal/email_change_settings_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_email_simple/mail_transport.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::MailServers;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;
using eExecutor = iEAExecutor_ChangeSettingsSimpleAuth;
using eChange = eEAExecutorSettingsChange;

// Reads the file from disk again at each call, so a count taken before an action and one taken
// after it differ by what the servers logged in between. A file that cannot be opened reads as
// empty text and counts 0. The search goes on one character after a match, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t CountIn(const std::string& file, const std::string& part) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  size_t count = 0;
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++count;
  return count;
}

// Keeps the reported states in order of arrival, so a test can ask after the end whether a passing
// state, such as a trial on one side, was reached. A recorder shared by two changes mixes their
// reports.
class eChangeRecorder : public iEAHandler_ChangeSettings {
 public:
  void OnStateChange(eExecutor::eState current, eExecutor::eState,
                     eExecutor::eFailReason error) override {
    states.push_back(current);
    // Overwritten by each report: after the end of a change it holds the reason that came with its
    // last state.
    last_error = error;
  }
  bool Saw(eExecutor::eState state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  std::vector<eExecutor::eState> states;
  eExecutor::eFailReason last_error = eExecutor::NONE;
};

// One recorder serves both log-ins, and the side argument picks the list. The tests compare list
// lengths: a side that went through a reconnection has more entries, even when it is LOGGED_IN
// before and after.
class eSideRecorder : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState current,
                     eEmailConnectionState, eEmailConnectionFailReason,
                     eConnectionType side) override {
    (side == RECEIVER ? receiver : sender).push_back(current);
  }
  std::vector<eEmailConnectionState> receiver;
  std::vector<eEmailConnectionState> sender;
};

// The client gets a handler that does nothing, because the fixture polls State() instead.
class eClientStates : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

// Gives each test its own client and database folder, while the mail servers are shared. TearDown
// runs before the members are destroyed, so the client is gone before the folder object, the CA
// setting and the long time-outs are released, in that order.
class ChangeSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_ = &MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    // Set before the first connection, so the live log-ins and the trials both run with the test
    // servers' certificate as the CA file.
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        xEmailSimple::g_transportCaFile, servers_->cert_file());
    states_ = std::make_shared<eClientStates>();
    xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", states_, &library,
                           &client_),
              SUCCESS);
    // Waits for any state after INITIALIZING_START, not for INITIALIZED itself: a failed start
    // then shows at once in the next check, with the state reached, instead of as a wait that ran
    // out.
    ASSERT_TRUE(Pump([this] { return client_->State() != iClient::INITIALIZING_START; }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);

    // A stored, listed account, logged in on both sides with the host's
    // handlers, the way an addition leaves it.
    auto& accounts = *static_cast<eEmailAccounts*>(client_->EmailAccounts());
    // The login stays empty here. The receiving side then signs in with the address, and the
    // second test relies on it when it calls ChangeLogin("") "the same login".
    account_ = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, eEmail(servers_->address()),
                                               std::string(), servers_->password(), false, "",
                                               &accounts);
    account_->CreateServices();
    account_->SetupConnectionSettings(Imaps(), Submission(), std::string(), false, "");
    account_->StartConfiguring();
    bool created = false;
    account_->Create([&] { created = true; });
    // Create reports through its callback, which writes to a local variable by reference. The
    // account is put in the list after that report, not before.
    ASSERT_TRUE(Pump([&] { return created; }));
    accounts.OnAccountAdded(account_);
    sides_ = std::make_shared<eSideRecorder>();
    ASSERT_EQ(account_->ReceiverLogin(sides_), eEALoginStartResult::SUCCESS);
    ASSERT_EQ(account_->SenderLogin(sides_), eEALoginStartResult::SUCCESS);
    // The two SUCCESS answers above say just that the log-ins have started; the result comes
    // during later updates.
    ASSERT_TRUE(Pump([&] { return LiveLoggedIn(); }));
  }
  void TearDown() override {
    // The account holds a pointer to the client's account list, so the fixture drops its reference
    // before the client is destroyed.
    account_.reset();
    // TearDown also runs when an assertion has ended SetUp early, and client_ may still be null
    // then.
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
  }

  // Calls the client's Update while it waits, which is what moves the live account and the change
  // forward. Waits that concern the servers alone use PumpUntil without it.
  bool Pump(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] { client_->Update(); });
  }
  bool LiveLoggedIn() const {
    return account_->ReceiverState() == LOGGED_IN && account_->SenderState() == LOGGED_IN;
  }
  // These are the values SetUp stores for the receiving side, so handing them to the executor
  // again must answer FAIL_NOT_CHANGED.
  eEmailConnectionSettings Imaps() const {
    eEmailConnectionSettings settings;
    settings.Server = "127.0.0.1";
    settings.Port = static_cast<uint16_t>(servers_->imaps_port());
    settings.Encryption = xEmail::ENCRYPTION_TLS;
    return settings;
  }
  eEmailConnectionSettings Submission() const {
    eEmailConnectionSettings settings = Imaps();
    settings.Port = static_cast<uint16_t>(servers_->smtp_port());
    settings.Encryption = xEmail::ENCRYPTION_STARTTLS;
    return settings;
  }
  // Keeps the TLS of Imaps(), so it differs from the stored Submission() in both port and
  // encryption, while the host stays the same.
  eEmailConnectionSettings Smtps() const {
    eEmailConnectionSettings settings = Imaps();
    settings.Port = static_cast<uint16_t>(servers_->smtps_port());
    return settings;
  }
  // Counts accepted log-ins, not connections; a refused password adds nothing here. The tests' own
  // ImapConnection probes do add to it when they succeed.
  size_t ImapLogins() const {
    return CountIn(servers_->folder() + "/dovecot.log", "imap-login: Info: Login: user=");
  }
  // Counts connections, whether or not a log-in follows. The colon and space in front keep
  // "disconnect from" out: "smtpd[7]: connect from x" counts and "smtpd[7]: disconnect from x"
  // does not.
  size_t SmtpConnections() const {
    return CountIn(servers_->folder() + "/postfix.log", ": connect from ");
  }
  // Reads the password with a separate sqlite3 process, so the answer comes from the file and not
  // from the client's memory. It first pumps until DB().IsEmpty(), since a write still waiting
  // would leave the old value on disk, and lets sqlite3 wait up to 30 seconds for a lock. The
  // query has no condition because the database holds a single account.
  std::string StoredPassword() {
    EXPECT_TRUE(Pump([this] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));
    std::string stored =
        RunCommand("sqlite3 -cmd '.timeout 30000' " +
                   ShellQuote(dir_.Path("client_with_mail.db")) +
                   " 'SELECT password FROM email_accounts;'")
            .output;
    // The tool ends the row with a newline, which is not part of the hex text. The check is needed
    // because pop_back on an empty string is undefined.
    if (!stored.empty()) stored.pop_back();
    return static_cast<eClient*>(client_)->DecipherFromHex(stored);
  }

  // Not owned: the servers are shared with the other tests of the process, so a test that changes
  // something there has to put it back.
  MailServers* servers_ = nullptr;
  // The trial log-ins and the live side's reconnections are only slow on a
  // loaded machine; a product time-out would make them another failure.
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  // Held by pointer because the certificate's path is known only once SetUp has the servers.
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  zvk_testing::TempDir dir_;
  std::shared_ptr<eClientStates> states_;
  // A plain pointer filled by ClientCreate and given back through ClientDestroy in TearDown.
  iClient* client_ = nullptr;
  std::shared_ptr<eEmailAccount> account_;
  std::shared_ptr<eSideRecorder> sides_;
};

// The cases run in table order on one account and build on each other. "SMTP only" leaves the
// account on Smtps(), and "wrong password" stores nothing, so the last case starts from the old
// password with the SMTPS settings.
TEST_F(ChangeSettingsTest, TriesOnlyWhatChangedAndStoresOnlyWhatLoggedIn) {
  const std::string password = servers_->password();
  const std::string renewed = password + "-renewed";
  // A destructor does the restoring, so it also happens when an ASSERT leaves the test early.
  struct eRestore {
    const MailServers& servers;
    std::string from, to;
    ~eRestore() {
      if (!servers.SetUserPassword(from, to)) return;
      // The next test of this process logs in with the old one again.
      EXPECT_TRUE(zvk_testing::PumpUntil([&] {
        zvk_testing::ImapConnection check;
        return check.Open(servers.imap_port()) && check.Login(servers.user(), to);
      }));
    }
  } restore{*servers_, renewed, password};

  struct Case {
    const char* name;
    std::function<void(eExecutor&)> edit;
    bool server_password_renewed;
    eExecutor::eState end;
    eExecutor::eFailReason reason;
    // A password concerns both sides, yet "wrong password" expects an IMAP trial alone: IMAP is
    // tried first, and its refusal ends the change before SMTP.
    bool imap_tried;
    bool smtp_tried;
  };
  const Case cases[] = {
      {"nothing edited", [](eExecutor&) {}, false, eExecutor::SUCCESS, eExecutor::NONE, false,
       false},
      {"SMTP only", [&](eExecutor& e) { EXPECT_EQ(e.ChangeConnectionSettingsSMTP(Smtps()),
                                                  eChange::SUCCESS); },
       false, eExecutor::SUCCESS, eExecutor::NONE, false, true},
      {"wrong password", [](eExecutor& e) { EXPECT_EQ(e.ChangePassword("wrong"),
                                                      eChange::SUCCESS); },
       false, eExecutor::FAIL, eExecutor::FAIL_IMAP_PASSWORD_OR_LOGIN, true, false},
      {"password renewed at the server",
       [&](eExecutor& e) { EXPECT_EQ(e.ChangePassword(renewed), eChange::SUCCESS); }, true,
       eExecutor::SUCCESS, eExecutor::NONE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.server_password_renewed) {
      ASSERT_TRUE(servers_->SetUserPassword(password, renewed));
      // Once Dovecot's auth process accepts it, so does Postfix.
      ASSERT_TRUE(zvk_testing::PumpUntil([&] {
        // Each attempt uses a connection of its own, so a refused log-in leaves no state behind
        // for the next one.
        zvk_testing::ImapConnection check;
        return check.Open(servers_->imap_port()) && check.Login(servers_->user(), renewed);
      }));
    }
    // A copy, because the account's own settings may change before they are compared.
    const eEmailAccountSettings before = account_->Settings();
    // A new recorder for each case, so that Saw() speaks of this change alone.
    auto recorder = std::make_shared<eChangeRecorder>();
    std::shared_ptr<eExecutor> executor;
    ASSERT_EQ(account_->ChangeSettingsStart(recorder, executor),
              eEAChangeSettingsStartResult::SUCCESS);
    // One change at a time: while the first is unfinished, a second start is refused.
    std::shared_ptr<eExecutor> second;
    EXPECT_EQ(account_->ChangeSettingsStart(recorder, second),
              eEAChangeSettingsStartResult::FAIL_ALREADY_STARTED);
    ASSERT_TRUE(Pump([&] { return executor->IsEdit(); }));
    c.edit(*executor);
    // The counts are taken after the probes for the renewed password, whose log-ins also reach
    // Dovecot's log, and before Apply, which starts the trials.
    const size_t imap = ImapLogins();
    const size_t smtp = SmtpConnections();
    const size_t receiver_events = sides_->receiver.size();
    const size_t sender_events = sides_->sender.size();
    ASSERT_EQ(executor->Apply(), eEAExecutorSettingsChangeStartResult::SUCCESS);
    EXPECT_EQ(executor->Apply(), eEAExecutorSettingsChangeStartResult::FAIL_WRONG_STATE);
    ASSERT_TRUE(Pump([&] { return executor->IsCompleted(); }));
    EXPECT_EQ(executor->State(), c.end) << eExecutor::StateName(executor->State());
    EXPECT_EQ(executor->FailReason(), c.reason);
    // Read before the next change starts below: that one reports to the same recorder and would
    // overwrite the reason.
    EXPECT_EQ(recorder->last_error, c.reason);
    EXPECT_EQ(recorder->Saw(eExecutor::CHECKING_CONNECTION_SETTINGS_IMAP_PROCESS), c.imap_tried);
    EXPECT_EQ(recorder->Saw(eExecutor::CHECKING_CONNECTION_SETTINGS_SMTP_PROCESS), c.smtp_tried);
    // The account lets go of the finished change; a new one can start.
    ASSERT_TRUE(Pump([&] {
      std::shared_ptr<eExecutor> next;
      // While the account still holds the finished change it refuses a new one; returning false
      // lets Pump update the client and ask again. The change that does start is a probe and is
      // cancelled at once.
      if (account_->ChangeSettingsStart(recorder, next) != eEAChangeSettingsStartResult::SUCCESS) {
        return false;
      }
      next->Cancel();
      return true;
    }));
    client_->Update();  // the account lets go of the cancelled one too

    // The live account is logged in again, with the new values where the
    // change was stored.
    ASSERT_TRUE(Pump([&] { return LiveLoggedIn(); }));
    // After a refusal both the account in memory and the database must keep the old password, and
    // an unchanged event count shows that the live receiver did not even change state.
    if (c.end == eExecutor::FAIL) {
      EXPECT_EQ(account_->Settings().password, before.password);
      EXPECT_EQ(StoredPassword(), before.password);
      EXPECT_EQ(sides_->receiver.size(), receiver_events) << "the live side was touched";
    }
    // An exact match rules out a trial and also a reconnection of the live side.
    if (!c.imap_tried) {
      EXPECT_EQ(ImapLogins(), imap);
    }
    if (!c.smtp_tried) {
      EXPECT_EQ(SmtpConnections(), smtp);
    }
    // For example, with 5 connections before Apply there must be at least 7 now. It is a lower
    // bound, so further connections do no harm.
    if (c.smtp_tried && c.end == eExecutor::SUCCESS) {
      // The trial and the live side's reconnection.
      EXPECT_GE(SmtpConnections(), smtp + 2);
      EXPECT_GT(sides_->sender.size(), sender_events);
    }
    if (c.server_password_renewed) {
      EXPECT_EQ(account_->Password(), renewed);
      EXPECT_EQ(StoredPassword(), renewed);
      EXPECT_GT(sides_->receiver.size(), receiver_events);
    }
    if (std::string(c.name) == "SMTP only") {
      EXPECT_EQ(account_->SenderSettings(), Smtps());
    }
  }
}

// The refusals leave the executor editable, so each edit in the table is judged by its own
// argument. The edit of the login stands last because it is accepted and changes what the executor
// holds.
TEST_F(ChangeSettingsTest, EditsAnswerWhyTheyAreRefusedAndACancelEndsTheChange) {
  auto recorder = std::make_shared<eChangeRecorder>();
  std::shared_ptr<eExecutor> executor;
  ASSERT_EQ(account_->ChangeSettingsStart(recorder, executor),
            eEAChangeSettingsStartResult::SUCCESS);
  // Before the first step the executor is not editable yet.
  EXPECT_EQ(executor->ChangeLogin("other"), eChange::FAIL_WRONG_STATE);
  ASSERT_TRUE(Pump([&] { return executor->IsEdit(); }));
  eEmailConnectionSettings no_port = Imaps();
  // Everything else equals the stored settings, so the port is the one thing that can be refused.
  no_port.Port = 0;
  // A server that a URL would read as another host ("#" ends the host).
  eEmailConnectionSettings no_host_name = Imaps();
  no_host_name.Server = "127.0.0.1#.mail.test";
  struct Edit {
    const char* name;
    std::function<eChange()> call;
    eChange expected;
  };
  // Sending the stored value again answers FAIL_NOT_CHANGED, except for the anonymous flag, which
  // answers SUCCESS even for the same value.
  const Edit edits[] = {
      {"same login", [&] { return executor->ChangeLogin(""); }, eChange::FAIL_NOT_CHANGED},
      {"same password", [&] { return executor->ChangePassword(servers_->password()); },
       eChange::FAIL_NOT_CHANGED},
      {"empty password", [&] { return executor->ChangePassword(""); },
       eChange::FAIL_INVALID_ARGUMENT},
      {"same IMAP", [&] { return executor->ChangeConnectionSettingsIMAP(Imaps()); },
       eChange::FAIL_NOT_CHANGED},
      {"IMAP without port", [&] { return executor->ChangeConnectionSettingsIMAP(no_port); },
       eChange::FAIL_INVALID_ARGUMENT},
      {"IMAP server no host name",
       [&] { return executor->ChangeConnectionSettingsIMAP(no_host_name); },
       eChange::FAIL_INVALID_ARGUMENT},
      {"same SMTP", [&] { return executor->ChangeConnectionSettingsSMTP(Submission()); },
       eChange::FAIL_NOT_CHANGED},
      {"SMTP server no host name",
       [&] { return executor->ChangeConnectionSettingsSMTP(no_host_name); },
       eChange::FAIL_INVALID_ARGUMENT},
      {"same EWS URL", [&] { return executor->ChangeEWSUrl(""); }, eChange::FAIL_NOT_CHANGED},
      {"same anonymous flag", [&] { return executor->ChangeIsAnonymousAuthSMTP(false); },
       eChange::SUCCESS},
      {"another login", [&] { return executor->ChangeLogin("someone"); }, eChange::SUCCESS},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    EXPECT_EQ(edit.call(), edit.expected);
  }
  const size_t imap = ImapLogins();
  executor->Cancel();
  // Read without pumping: Cancel takes effect within the call, and the handler has been told by
  // then as well.
  EXPECT_EQ(executor->State(), eExecutor::CANCELLED);
  EXPECT_EQ(recorder->states.back(), eExecutor::CANCELLED);
  // After a cancel, edits answer FAIL_CANCELLED, whereas before the editable state they answered
  // FAIL_WRONG_STATE. Apply answers FAIL_WRONG_STATE here.
  EXPECT_EQ(executor->ChangeLogin("x"), eChange::FAIL_CANCELLED);
  EXPECT_EQ(executor->Apply(), eEAExecutorSettingsChangeStartResult::FAIL_WRONG_STATE);
  // Nothing was tried or stored, and the handler hears nothing more.
  const size_t reported = recorder->states.size();
  executor->Cancel();
  EXPECT_EQ(recorder->states.size(), reported);
  // The new change shares the recorder, so it may start only after the recorder's length has been
  // compared.
  ASSERT_TRUE(Pump([&] {
    std::shared_ptr<eExecutor> next;
    return account_->ChangeSettingsStart(recorder, next) == eEAChangeSettingsStartResult::SUCCESS;
  }));
  // Compared after the updates above, so a trial that began late would be seen too.
  EXPECT_EQ(ImapLogins(), imap);
  // The accepted edit to "someone" lived in the executor alone and never reached the account.
  EXPECT_EQ(account_->Login(), "");
  EXPECT_TRUE(LiveLoggedIn());
}

}  // namespace
}  // namespace xClientWithEmail
