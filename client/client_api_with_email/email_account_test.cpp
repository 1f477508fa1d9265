// The e-mail account: the start checks of its logins, and an IMAP/SMTP
// account end to end against Dovecot and Postfix on loopback (both sides
// logged in by Update, folders, sending, the link search, a header, logout
// and re-login, a wrong password that is never retried by itself, the
// receiver check skipped for the domains of the POP3 setting).
#include "client_api_with_email/internal/email_account.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "zvk_email_simple/mail_transport.h"
#include "base/resource_link.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_net/net_settings.h"
#include "testing/gmail_standin.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::MailServers;

// Every state change of both sides, in order.
class eStateRecorder : public iEAHandler_ConnectionState {
 public:
  // One reported transition. Both sides share one list, so the order between them is the order of
  // arrival, which depends on how fast each server answers.
  struct Change {
    eConnectionType side;
    eEmailConnectionState current;
    eEmailConnectionState previous;
    eEmailConnectionFailReason reason;
  };
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState current,
                     eEmailConnectionState previous, eEmailConnectionFailReason reason,
                     eConnectionType side) override {
    changes.push_back({side, current, previous, reason});
  }
  // The states one side went through, in order.
  std::vector<eEmailConnectionState> States(eConnectionType side) const {
    // Filtering by side keeps the order within that side and drops the interleaving, so a test can
    // compare an exact sequence even when both logins run at once.
    std::vector<eEmailConnectionState> states;
    for (const Change& change : changes) {
      if (change.side == side) states.push_back(change.current);
    }
    return states;
  }
  // Tests clear this list before a step to see just the transitions that the step causes.
  std::vector<Change> changes;
};

eEmailConnectionSettings Connection(int port, xEmail::eEncryption encryption) {
  eEmailConnectionSettings settings;
  settings.Server = "127.0.0.1";
  // The servers give their ports as int while the settings hold 16 bits. The cast narrows without
  // a check, so 65537 would become 1.
  settings.Port = static_cast<uint16_t>(port);
  settings.Encryption = encryption;
  return settings;
}

// An IMAP/SMTP account of the test user, services built, settings set.
std::shared_ptr<eEmailAccount> MakeAccount(const MailServers& servers,
                                           const std::string& password) {
  // The last argument is the list of accounts. With nullptr the account stands alone, so the test
  // itself has to call Update and Shutdown. The login is empty too, which leaves the address as
  // the one user name given.
  auto account = std::make_shared<eEmailAccount>(
      xEmail::SMTP_IMAP, eEmail(servers.address()), std::string(), password, false,
      std::string(), nullptr);
  account->CreateServices();
  account->SetupConnectionSettings(Connection(servers.imaps_port(), xEmail::ENCRYPTION_TLS),
                                   Connection(servers.smtp_port(), xEmail::ENCRYPTION_STARTTLS),
                                   std::string(), false, std::string());
  // The status is not set here. Until the caller sets CONFIGURED, a login is refused with
  // FAIL_NOT_CONFIGURED.
  return account;
}

// Steps the account with Update while waiting for the condition. Results of logins and mail
// operations arrive during these steps, so a plain wait without them would not see the condition
// come true.
bool Pump(eEmailAccount& account, const std::function<bool()>& done) {
  return zvk_testing::PumpUntil(done, [&] { account.Update(); });
}

// Checks the immediate answer of ReceiverLogin. No services are created and Update is not called,
// so SUCCESS here means that the login was accepted, not that a connection was made.
TEST(EmailAccountLoginStart, ChecksStatusSideStateAndSettings) {
  struct Case {
    const char* name;
    xEmail::eServiceType type;
    iEmailAccount::eStatus status;
    // Port 0 makes the receiver settings invalid. The sender port is the same in each case, so a
    // refusal comes from the receiver side or from the status.
    uint16_t receiver_port;
    std::string password;
    eEALoginStartResult expected;
  };
  // The status rows keep valid settings and the settings rows keep CONFIGURED, so each refusal has
  // a single cause. CONFIGURING is accepted like CONFIGURED. Port 0 with an empty password passes
  // for GSUITE but fails for SMTP_IMAP, because the required settings depend on the service type.
  const Case cases[] = {
      {"waiting for configuration", xEmail::SMTP_IMAP, iEmailAccount::WAIT_FOR_CONFIGURATION,
       993, "pw", eEALoginStartResult::FAIL_NOT_CONFIGURED},
      {"loading", xEmail::SMTP_IMAP, iEmailAccount::LOADING, 993, "pw",
       eEALoginStartResult::FAIL_NOT_CONFIGURED},
      {"deleting", xEmail::SMTP_IMAP, iEmailAccount::DELETING, 993, "pw",
       eEALoginStartResult::FAIL_NOT_CONFIGURED},
      {"configuring", xEmail::SMTP_IMAP, iEmailAccount::CONFIGURING, 993, "pw",
       eEALoginStartResult::SUCCESS},
      {"configured", xEmail::SMTP_IMAP, iEmailAccount::CONFIGURED, 993, "pw",
       eEALoginStartResult::SUCCESS},
      {"receiver port 0", xEmail::SMTP_IMAP, iEmailAccount::CONFIGURED, 0, "pw",
       eEALoginStartResult::FAIL_INVALID_SETTINGS},
      {"no password", xEmail::SMTP_IMAP, iEmailAccount::CONFIGURED, 993, "",
       eEALoginStartResult::FAIL_INVALID_SETTINGS},
      {"gmail needs nothing", xEmail::GSUITE, iEmailAccount::CONFIGURED, 0, "",
       eEALoginStartResult::SUCCESS},
      {"ews without url", xEmail::EWS, iEmailAccount::CONFIGURED, 0, "pw",
       eEALoginStartResult::FAIL_INVALID_SETTINGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto account = std::make_shared<eEmailAccount>(c.type, eEmail("user@example.org"),
                                                   "user", c.password, false, "", nullptr);
    account->SetupConnectionSettings(Connection(c.receiver_port, xEmail::ENCRYPTION_TLS),
                                     Connection(587, xEmail::ENCRYPTION_STARTTLS), "user", false,
                                     "");
    // The status is forced directly, which reaches states such as LOADING and DELETING without a
    // database.
    account->SetStatus(c.status);
    EXPECT_EQ(account->ReceiverLogin(std::make_shared<eStateRecorder>()), c.expected);
  }
}

// A Gmail account's service signs in with the Google application of the
// client settings; without one the login fails and nothing reaches Google.
TEST(EmailAccountGmail, LogsInThroughTheBrowserWithTheApplicationOfTheSettings) {
  const gsuite_test::eStandIn& standin = gsuite_test::eStandIn::Shared();
  ZVK_REQUIRE_OR_SKIP(standin.Running(), "gmail_standin.sh: " + standin.Error());
  ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
  // Holds the changed settings until the test ends, also when an assertion leaves it early. Each
  // scope covers a different setting, so the order in which they are restored does not matter.
  std::vector<std::unique_ptr<zvk_testing::SettingScope<std::string>>> scopes;
  scopes.push_back(std::make_unique<zvk_testing::SettingScope<std::string>>(
      xNet::settings::g_sslCAFile, standin.CaFile()));
  for (eSet<std::string>* host : {&xEmailGSuite::g_oauth2Host, &xEmailGSuite::g_apiHost,
                                  &xEmailGSuite::g_peopleHost, &xEmailGSuite::g_accountsHost}) {
    scopes.push_back(std::make_unique<zvk_testing::SettingScope<std::string>>(*host, standin.Host()));
  }
  zvk_testing::SettingScope<std::string> secret(g_clientSecret, "s3cret");
  for (const char* client_id : {"core-client.apps.example", ""}) {
    SCOPED_TRACE(client_id);
    standin.SetSwitches("{}");
    zvk_testing::SettingScope<std::string> id(g_clientId, client_id);
    auto account = std::make_shared<eEmailAccount>(xEmail::GSUITE, eEmail("user@example.com"),
                                                   "", "", false, "", nullptr);
    account->CreateServices();
    account->SetStatus(iEmailAccount::CONFIGURED);
    // The start check does not look at the application id, so both passes get SUCCESS here. The
    // empty id shows up later, as LOGIN_FAILED during Update.
    ASSERT_EQ(account->ReceiverLogin(std::make_shared<eStateRecorder>()),
              eEALoginStartResult::SUCCESS);
    if (*client_id == '\0') {
      ASSERT_TRUE(Pump(*account, [&] { return account->ReceiverState() == LOGIN_FAILED; }));
      // An empty request list shows that the login failed before anything was sent, not because
      // the server turned it down.
      EXPECT_TRUE(standin.Requests().empty());
      // The continue skips the Shutdown at the end of the loop body, so this branch needs its own.
      account->Shutdown();
      continue;
    }
    // The login pauses in this state until the host hands back the redirect address. The login URL
    // is read here, once the state says that it is waited for.
    ASSERT_TRUE(Pump(*account, [&] { return account->ReceiverState() == LOGIN_WAIT_REDIRECT_URL; }));
    const std::string url = account->ReceiverLoginURL();
    // The question mark and the ampersand enclose the whole parameter, so an id that merely begins
    // with the expected text would not match.
    EXPECT_NE(url.find("?client_id=core-client.apps.example&"), std::string::npos) << url;
    // The redirect address is compared in its percent-encoded form with lower-case hex digits: %3a
    // for a colon, %2f for a slash. Upper-case digits would mean the same to a server but fail
    // this check.
    EXPECT_NE(url.find("&redirect_uri=http%3a%2f%2f127.0.0.1%3a13758%2f&"), std::string::npos);
    // Browse plays the user's browser: it opens the login URL and returns the address that the
    // browser would be redirected to.
    const std::string back = standin.Browse(url);
    ASSERT_FALSE(back.empty());
    account->ReceiverLoginProcessRedirectURLWithToken(back);
    ASSERT_TRUE(Pump(*account, [&] { return account->ReceiverState() == LOGGED_IN; }));
    account->Shutdown();
  }
}

TEST(EmailAccountStatus, LogsOnlyRealChangesAndRefusesOperationsUntilConfigured) {
  // An account made with this short constructor starts as DUMMY, and setting DUMMY again leaves it
  // so.
  auto account = std::make_shared<eEmailAccount>(xEmail::SMTP_IMAP, eEmail("user@example.org"),
                                                 nullptr);
  EXPECT_TRUE(account->IsDummy());
  account->SetStatus(iEmailAccount::DUMMY);
  EXPECT_TRUE(account->IsDummy());
  account->SetStatus(iEmailAccount::CONFIGURED);
  EXPECT_TRUE(account->IsConfigured());
  // A number outside the known statuses gives a fixed text instead of a null pointer.
  EXPECT_STREQ(iEmailAccount::StatusName(42), "UNKNOWN");

  // Logged out: every cryptomail operation is refused and drops its callback.
  bool called = false;
  // The refusal code differs by operation and state: GetFolders answers kNotReady while logged out
  // and kFailed after a failed login, but SendEmail answers kFailed already while logged out.
  EXPECT_EQ(account->GetFolders("", [&](const std::string&, const xEmail::eFolders&, bool) {
    called = true;
  }), eEmailAccount::kNotReady);
  EXPECT_EQ(account->SendEmail(xEmail::eEmailMessage(),
                               [&](xEmail::eSendEmailResult) { called = true; }),
            eEmailAccount::kFailed);
  EXPECT_FALSE(called);
}

class EmailAccountDovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The servers are shared, so mail from other tests may lie in the same mailbox. A test that
    // searches needs a text of its own to look for.
    servers_ = &MailServers::SharedWithSmtp();
    ZVK_REQUIRE_MAIL_SERVERS(*servers_);
    // The servers' own certificate serves as the CA file, so that the TLS connections can be
    // verified. The scope is created here and not as a plain member because the path is known once
    // the servers run.
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        xEmailSimple::g_transportCaFile, servers_->cert_file());
  }

  MailServers* servers_ = nullptr;
  zvk_testing::eLongMailTimeouts mail_timeouts_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
};

TEST_F(EmailAccountDovecotTest, LogsInSendsAndFindsTheCarrierByItsLink) {
  zvk_testing::SettingScope<bool> in_header(g_emailImapprocessorSearchInHeader, true);
  std::shared_ptr<eEmailAccount> account = MakeAccount(*servers_, servers_->password());
  auto handler = std::make_shared<eStateRecorder>();

  // The settings are complete, but MakeAccount leaves the status unset. The refused call must
  // leave no trace: the handler's exact sequences are compared further down.
  EXPECT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::FAIL_NOT_CONFIGURED);
  account->SetStatus(iEmailAccount::CONFIGURED);
  ASSERT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_EQ(account->SenderLogin(handler), eEALoginStartResult::SUCCESS);
  // The login itself starts with the next Update.
  EXPECT_EQ(account->ReceiverState(), LOGGED_OUT);
  ASSERT_TRUE(Pump(*account, [&] {
    return account->ReceiverState() == LOGGED_IN && account->SenderState() == LOGGED_IN;
  }));
  // The starting state LOGGED_OUT is not reported, so a clean login gives exactly two transitions
  // on each side.
  const std::vector<eEmailConnectionState> expected{LOGIN_STARTED, LOGGED_IN};
  EXPECT_EQ(handler->States(iEAHandler_ConnectionState::RECEIVER), expected);
  EXPECT_EQ(handler->States(iEAHandler_ConnectionState::SENDER), expected);
  // A side that is already logged in refuses another login, unlike a side in LOGIN_FAILED, which
  // accepts the call.
  EXPECT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::FAIL_WRONG_STATE);

  // The folder tree.
  bool folders_done = false;
  // The return value 0 means that the request was started. The folder tree comes later through the
  // callback, during an Update.
  ASSERT_EQ(account->GetFolders("", [&](const std::string& folder, const xEmail::eFolders& tree,
                                        bool success) {
    EXPECT_EQ(folder, "");
    EXPECT_TRUE(success);
    EXPECT_NE(tree.FindByPath("INBOX"), nullptr);
    folders_done = true;
  }), 0);
  ASSERT_TRUE(Pump(*account, [&] { return folders_done; }));

  // A carrier with a link of this moment in its link header.
  xBase::eLink link;
  link.serviceName = "example.org";
  // The process id and the current time make the link differ from those of earlier runs in the
  // same mailbox. Without that, an old carrier could match and the check for exactly one hit would
  // fail.
  link.number1 = getpid();
  link.number2 = static_cast<uint64_t>(time(nullptr));
  link.SetDateTime(static_cast<uint64_t>(time(nullptr)));
  const std::string link_text = link.ToString();
  ASSERT_FALSE(link_text.empty());
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Tester", servers_->address());
  message.to = {xEmail::eEmailBox("Tester", servers_->address())};
  message.header_properties = {xEmail::eHeaderProperty(kLinkHeaderName, link_text)};
  message.subject = "Carrier " + link_text;
  message.text = "Open the message.";
  message.char_set = "utf-8";
  // A list instead of a flag: the comparison below then also fails if the callback has come twice
  // by that time.
  std::vector<xEmail::eSendEmailResult> sent;
  ASSERT_EQ(account->SendEmail(message, [&](xEmail::eSendEmailResult r) { sent.push_back(r); }),
            0);
  ASSERT_TRUE(Pump(*account, [&] { return !sent.empty(); }));
  ASSERT_EQ(sent, std::vector<xEmail::eSendEmailResult>{xEmail::eSendEmailResult::SUCCESS});

  // Delivery is asynchronous: search until the carrier is there.
  std::vector<xEmail::eEmailDesc> hits;
  // Two nested waits: the inner Pump steps the account until one search has answered, and the
  // outer one repeats the search. A successful search with no match leaves the hits empty and
  // leads to another round.
  const bool found = zvk_testing::PumpUntil([&] {
    bool done = false;
    const int started = account->SearchLink(
        "INBOX", link_text,
        [&](const std::string& folder, const std::string& searched,
            const std::vector<xEmail::eEmailDesc>& descs, bool success) {
          EXPECT_EQ(folder, "INBOX");
          EXPECT_EQ(searched, link_text);
          if (success) hits = descs;
          done = true;
        });
    if (started != 0 || !Pump(*account, [&] { return done; })) return false;
    return !hits.empty();
  });
  ASSERT_TRUE(found);
  ASSERT_EQ(hits.size(), 1u);

  bool header_done = false;
  // The id found by the search is the key for the header, which ties the two operations together.
  // The subject contains the link text, so comparing it shows that the link came back unchanged.
  ASSERT_EQ(account->GetEmailHeader("INBOX", hits.front().id,
                                    [&](const std::string& folder, std::string id,
                                        const xEmail::eEmailHeader& header, bool success) {
                                      EXPECT_EQ(folder, "INBOX");
                                      EXPECT_EQ(id, hits.front().id);
                                      EXPECT_TRUE(success);
                                      EXPECT_EQ(header.subject, message.subject);
                                      header_done = true;
                                    }),
            0);
  ASSERT_TRUE(Pump(*account, [&] { return header_done; }));

  // A logout tells the handler and releases it: no login follows by itself.
  handler->changes.clear();
  account->ReceiverLogout();
  // No Update runs between the logout and this check, so the handler has to be told from inside
  // ReceiverLogout.
  ASSERT_EQ(handler->changes.size(), 1u);
  EXPECT_EQ(handler->changes[0].current, LOGGED_OUT);
  EXPECT_EQ(handler->changes[0].previous, LOGGED_IN);
  for (int i = 0; i < 20; ++i) account->Update();
  EXPECT_EQ(account->ReceiverState(), LOGGED_OUT);
  EXPECT_EQ(handler->changes.size(), 1u);
  EXPECT_EQ(account->GetFolders("", [](const std::string&, const xEmail::eFolders&, bool) {}),
            eEmailAccount::kNotReady);

  // A new login call brings the side back on the next Update.
  ASSERT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump(*account, [&] { return account->ReceiverState() == LOGGED_IN; }));

  // After Shutdown no state change reaches a handler.
  account->SenderLogout();
  // Cleared after the sender's logout, which reports a transition of its own. The receiver is
  // still logged in at this point, so the empty list below shows that Shutdown is silent even for
  // a live side.
  handler->changes.clear();
  account->Shutdown();
  EXPECT_TRUE(account->IsDummy());
  EXPECT_TRUE(handler->changes.empty());
}

TEST_F(EmailAccountDovecotTest, WrongPasswordFailsOnceAndIsNotRetried) {
  std::shared_ptr<eEmailAccount> account = MakeAccount(*servers_, "not-the-password");
  account->SetStatus(iEmailAccount::CONFIGURED);
  auto handler = std::make_shared<eStateRecorder>();
  // The start check just wants a password that is not empty, so a wrong one is accepted here and
  // refused later by the server.
  ASSERT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_EQ(account->SenderLogin(handler), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump(*account, [&] {
    return account->ReceiverState() == LOGIN_FAILED && account->SenderState() == LOGIN_FAILED;
  }));
  EXPECT_EQ(account->ReceiverConnectionFailReason(), FAIL_PASSWORD_OR_LOGIN);
  EXPECT_EQ(account->SenderConnectionFailReason(), FAIL_PASSWORD_OR_LOGIN);
  // Either side may fail last. Both end with the same state and reason, so the last entry can be
  // checked without knowing the order.
  ASSERT_FALSE(handler->changes.empty());
  EXPECT_EQ(handler->changes.back().current, LOGIN_FAILED);
  EXPECT_EQ(handler->changes.back().reason, FAIL_PASSWORD_OR_LOGIN);

  // The failed side keeps its handler, accepts a new one, but never retries.
  const size_t told = handler->changes.size();
  auto second = std::make_shared<eStateRecorder>();
  // SUCCESS here means that the second handler has replaced the first. It starts no login: after
  // 50 updates the state is still LOGIN_FAILED and neither handler has heard anything new.
  EXPECT_EQ(account->ReceiverLogin(second), eEALoginStartResult::SUCCESS);
  for (int i = 0; i < 50; ++i) account->Update();
  EXPECT_EQ(account->ReceiverState(), LOGIN_FAILED);
  EXPECT_EQ(handler->changes.size(), told);
  EXPECT_TRUE(second->changes.empty());
  EXPECT_EQ(account->GetFolders("", [](const std::string&, const xEmail::eFolders&, bool) {}),
            eEmailAccount::kFailed);

  // A logout ends the failure: LOGGED_OUT reaches the current handler.
  account->ReceiverLogout();
  // The logout is reported to the second handler, the one given last, and again without an Update
  // in between.
  ASSERT_EQ(second->changes.size(), 1u);
  EXPECT_EQ(second->changes[0].current, LOGGED_OUT);
  EXPECT_EQ(second->changes[0].previous, LOGIN_FAILED);
  account->Shutdown();
}

TEST_F(EmailAccountDovecotTest, ADomainOfThePop3SettingSkipsTheReceiverCheck) {
  // The cases below rest on this domain. With another one, the rows that expect LOGGED_IN would no
  // longer match.
  ASSERT_EQ(eEmail(servers_->address()).Domain(), "localhost");
  struct Case {
    const char* domains;
    eEmailConnectionState expected;
  };
  // With a wrong password only a skipped check can end logged in.
  const Case cases[] = {
      {"example.org;localhost", LOGGED_IN},
      {";;localhost;", LOGGED_IN},
      {"LOCALHOST", LOGIN_FAILED},
      {"example.org", LOGIN_FAILED},
      {"", LOGIN_FAILED},
  };
  // The setting is a list split at semicolons, in which empty pieces do no harm: ";;localhost;"
  // still yields localhost. The comparison respects letter case, so LOCALHOST does not match, and
  // an empty list matches no domain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domains);
    zvk_testing::SettingScope<std::string> domains(g_emailImapprocessorDomainsForPOP3Auth,
                                                   c.domains);
    std::shared_ptr<eEmailAccount> account = MakeAccount(*servers_, "not-the-password");
    account->SetStatus(iEmailAccount::CONFIGURED);
    ASSERT_EQ(account->ReceiverLogin(std::make_shared<eStateRecorder>()),
              eEALoginStartResult::SUCCESS);
    // Waits for either outcome, so a wrong one is reported at once by the comparison below instead
    // of as a time-out.
    ASSERT_TRUE(Pump(*account, [&] {
      return account->ReceiverState() == LOGGED_IN || account->ReceiverState() == LOGIN_FAILED;
    }));
    EXPECT_EQ(account->ReceiverState(), c.expected);
    account->Shutdown();
  }
}

// Shuts its account down when a side fails, from inside the account's Update.
class eShutdownOnFailure : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount> account, eEmailConnectionState current,
                     eEmailConnectionState, eEmailConnectionFailReason,
                     eConnectionType) override {
    // LOGIN_STARTED is reported first and has to pass through, otherwise the account would be shut
    // down before the server has answered.
    if (current != LOGIN_FAILED) return;
    // The handler receives the interface type, while Shutdown is called on the concrete class,
    // hence the cast. The shared pointer passed in keeps the account alive during the call.
    std::dynamic_pointer_cast<eEmailAccount>(account)->Shutdown();
    ++shutdowns;
  }
  int shutdowns = 0;
};

TEST_F(EmailAccountDovecotTest, AHandlerMayShutTheAccountDownDuringUpdate) {
  std::shared_ptr<eEmailAccount> account = MakeAccount(*servers_, "not-the-password");
  account->SetStatus(iEmailAccount::CONFIGURED);
  auto handler = std::make_shared<eShutdownOnFailure>();
  ASSERT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::SUCCESS);
  // Shutdown turns the account into a DUMMY, so this wait ends once the handler has run inside
  // Update. It also shows that Update can return after its account was shut down beneath it.
  ASSERT_TRUE(Pump(*account, [&] { return account->IsDummy(); }));
  EXPECT_EQ(handler->shutdowns, 1);
  // The account stays usable as an object: further steps and calls are refused quietly.
  account->Update();
  // Shutdown has also reset the side from LOGIN_FAILED to LOGGED_OUT. The login below is therefore
  // refused because of the DUMMY status, not because of the state of the side.
  EXPECT_EQ(account->ReceiverState(), LOGGED_OUT);
  EXPECT_EQ(account->ReceiverLogin(handler), eEALoginStartResult::FAIL_NOT_CONFIGURED);
}

}  // namespace
}  // namespace xClientWithEmail
