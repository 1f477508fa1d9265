// A Gmail sign-in finished by the browser's return itself: against the local
// Google stand-in, the browser's redirect address is sent with a real HTTP
// GET to the listener that the account (or the add executor) runs while it
// waits, and the sign-in completes without the host's hand-over. A return
// carrying another sign-in's state is dropped and the wait goes on; the
// listener's thread ends and its port is free again once nothing waits
// (signed in, logged out, shut down, cancelled); a port already taken leaves
// the host's hand-over working.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_account_add_executor.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "client_api_with_email/internal/test_client.h"
#include "testing/console_capture.h"
#include "testing/gmail_standin.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_email_gsuite/gsuite_redirect_listener.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_net/net_settings.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::SettingScope;

const char kDropped[] = "matches no waiting sign-in";
const char kNotCaught[] = "waits for the host to hand the redirect address over";

class eNoSideHandler : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState, eEmailConnectionState,
                     eEmailConnectionFailReason, eConnectionType) override {}
};

class eNoAddHandler : public iEAHandler_Add {
 public:
  void OnStateChange(iEAExecutor_Add::eState, iEAExecutor_Add::eState, eEmailConnectionFailReason,
                     const std::string&) override {}
};

// The browser following the redirect: a GET of `address`; the status code.
std::string Follow(const std::string& address) {
  return zvk_testing::RunCommand("curl -s --max-time 30 -o /dev/null -w '%{http_code}' " +
                                 zvk_testing::ShellQuote(address))
      .output;
}

// The same return with a state of another sign-in.
std::string WithOtherState(const std::string& address) {
  std::string other = address;
  const size_t at = other.find("state=");
  if (at != std::string::npos) other.insert(at + 6, "x");
  return other;
}

// True when the port of `uri` can be listened on again.
bool PortIsFree(const std::string& uri) {
  xEmailGSuite::eRedirectListener listener;
  return listener.Open(uri);
}

class GmailRedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const gsuite_test::eStandIn& standin = gsuite_test::eStandIn::Shared();
    ZVK_REQUIRE_OR_SKIP(standin.Running(), "gmail_standin.sh: " + standin.Error());
    ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
    standin.SetSwitches("{}");
    scopes_.push_back(
        std::make_unique<SettingScope<std::string>>(xNet::settings::g_sslCAFile, standin.CaFile()));
    for (eSet<std::string>* host : {&xEmailGSuite::g_oauth2Host, &xEmailGSuite::g_apiHost,
                                    &xEmailGSuite::g_peopleHost, &xEmailGSuite::g_accountsHost}) {
      scopes_.push_back(std::make_unique<SettingScope<std::string>>(*host, standin.Host()));
    }
    scopes_.push_back(
        std::make_unique<SettingScope<std::string>>(g_clientId, "core-client.apps.example"));
    scopes_.push_back(std::make_unique<SettingScope<std::string>>(g_clientSecret, "s3cret"));
    port_ = zvk_testing::FreeTcpPort();
    ASSERT_GT(port_, 0);
    uri_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
    scopes_.push_back(std::make_unique<SettingScope<std::string>>(g_redirectUri, uri_));
  }

  static const gsuite_test::eStandIn& Standin() { return gsuite_test::eStandIn::Shared(); }

  // A stored Gmail account whose side `receiver` (else the sender) waits for
  // the browser's return.
  static std::shared_ptr<eEmailAccount> WaitingAccount(bool receiver) {
    auto account = std::make_shared<eEmailAccount>(xEmail::GSUITE, eEmail("user@example.com"), "",
                                                   "", false, "", nullptr);
    account->CreateServices();
    account->SetStatus(iEmailAccount::CONFIGURED);
    const eEALoginStartResult started =
        receiver ? account->ReceiverLogin(std::make_shared<eNoSideHandler>())
                 : account->SenderLogin(std::make_shared<eNoSideHandler>());
    EXPECT_EQ(started, eEALoginStartResult::SUCCESS);
    EXPECT_TRUE(Pump(*account, [&] { return State(*account, receiver) == LOGIN_WAIT_REDIRECT_URL; }));
    return account;
  }
  static eEmailConnectionState State(const eEmailAccount& account, bool receiver) {
    return receiver ? account.ReceiverState() : account.SenderState();
  }
  static bool Pump(eEmailAccount& account, const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] { account.Update(); });
  }

  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes_;
  int port_ = 0;
  std::string uri_;
};

TEST_F(GmailRedirectTest, EitherSideSignsInFromTheReturnAndDropsAnotherSignInsReturn) {
  for (const bool receiver : {true, false}) {
    SCOPED_TRACE(receiver ? "receiver" : "sender");
    zvk_testing::ConsoleCapture console;
    std::shared_ptr<eEmailAccount> account = WaitingAccount(receiver);
    ASSERT_EQ(State(*account, receiver), LOGIN_WAIT_REDIRECT_URL);
    EXPECT_EQ(account->RedirectListenerPort(), port_);
    const std::string back =
        Standin().Browse(receiver ? account->ReceiverLoginURL() : account->SenderLoginURL());
    ASSERT_EQ(back.rfind(uri_ + "?", 0), 0u) << back;

    EXPECT_EQ(Follow(WithOtherState(back)), "200");
    ASSERT_TRUE(Pump(*account, [&] { return console.Has(kDropped); }));
    EXPECT_EQ(State(*account, receiver), LOGIN_WAIT_REDIRECT_URL);
    EXPECT_EQ(account->RedirectListenerPort(), port_);
    for (const std::string& line : console.lines()) {
      if (line.find(kDropped) != std::string::npos) {
        EXPECT_EQ(line.find('?'), std::string::npos) << line;  // no parameter of it
      }
    }

    EXPECT_EQ(Follow(back), "200");
    ASSERT_TRUE(Pump(*account, [&] { return State(*account, receiver) == LOGGED_IN; }));
    EXPECT_EQ(account->RedirectListenerPort(), 0);
    EXPECT_TRUE(PortIsFree(uri_));
    account->Shutdown();
  }
}

TEST_F(GmailRedirectTest, TheListenerEndsWithTheWait) {
  struct eCase {
    const char* name;
    std::function<void(eEmailAccount&)> end;
  };
  const eCase cases[] = {
      {"logged out", [](eEmailAccount& account) { account.ReceiverLogout(); }},
      {"shut down", [](eEmailAccount& account) { account.Shutdown(); }},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<eEmailAccount> account = WaitingAccount(true);
    ASSERT_EQ(account->RedirectListenerPort(), port_);
    c.end(*account);
    EXPECT_EQ(account->RedirectListenerPort(), 0);
    EXPECT_TRUE(PortIsFree(uri_));
    account->Update();
    EXPECT_EQ(account->RedirectListenerPort(), 0);
    account->Shutdown();
  }
  // A new wait listens again.
  std::shared_ptr<eEmailAccount> account = WaitingAccount(true);
  account->ReceiverLogout();
  ASSERT_EQ(account->ReceiverLogin(std::make_shared<eNoSideHandler>()),
            eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump(*account, [&] { return account->ReceiverState() == LOGIN_WAIT_REDIRECT_URL; }))
      << "state " << account->ReceiverState();
  EXPECT_EQ(account->RedirectListenerPort(), port_);
  account->Shutdown();
  EXPECT_TRUE(PortIsFree(uri_));
}

TEST_F(GmailRedirectTest, APortAlreadyTakenLeavesTheHostsHandOver) {
  zvk_testing::RefusingTcpPort taken;
  ASSERT_GT(taken.port(), 0);
  SettingScope<std::string> uri(g_redirectUri,
                                "http://127.0.0.1:" + std::to_string(taken.port()) + "/");
  zvk_testing::ConsoleCapture console;
  std::shared_ptr<eEmailAccount> account = WaitingAccount(true);
  ASSERT_EQ(account->ReceiverState(), LOGIN_WAIT_REDIRECT_URL);
  for (int step = 0; step < 20; ++step) account->Update();
  EXPECT_EQ(account->RedirectListenerPort(), 0);
  EXPECT_EQ(console.Count(kNotCaught), 1);  // once for the whole wait
  const std::string back = Standin().Browse(account->ReceiverLoginURL());
  ASSERT_FALSE(back.empty());
  account->ReceiverLoginProcessRedirectURLWithToken(back);
  ASSERT_TRUE(Pump(*account, [&] { return account->ReceiverState() == LOGGED_IN; }));
  account->Shutdown();
}

TEST_F(GmailRedirectTest, AnAdditionIsStoredFromTheReturnAndACancelFreesThePort) {
  client_test::eTestClient client;
  ASSERT_TRUE(client.Ready());
  auto pump = [&](const std::function<bool()>& done) { return client.Pump(done); };
  eEmailAccounts& accounts = client.Accounts();
  auto handler = std::make_shared<eNoAddHandler>();
  auto start = [&] {
    std::shared_ptr<iEAExecutor_Add> started;
    EXPECT_EQ(accounts.AccountAddOAuth2(xEmail::GSUITE, handler, started),
              eEAAddStartResult::SUCCESS);
    auto executor = std::dynamic_pointer_cast<eEAExecutor_AddOAuth2>(started);
    EXPECT_TRUE(executor != nullptr);
    EXPECT_TRUE(pump([&] { return executor->State() == iEAExecutor_Add::WAIT_USER_AUTH_TOKEN; }));
    return executor;
  };

  {
    SCOPED_TRACE("stored");
    zvk_testing::ConsoleCapture console;
    std::shared_ptr<eEAExecutor_AddOAuth2> executor = start();
    ASSERT_TRUE(executor != nullptr);
    EXPECT_EQ(executor->RedirectListenerPort(), port_);
    const std::string back = Standin().Browse(executor->OAuthLoginURL());
    ASSERT_EQ(back.rfind(uri_ + "?", 0), 0u) << back;
    EXPECT_EQ(Follow(WithOtherState(back)), "200");
    ASSERT_TRUE(pump([&] { return console.Has(kDropped); }));
    EXPECT_EQ(executor->State(), iEAExecutor_Add::WAIT_USER_AUTH_TOKEN);

    EXPECT_EQ(Follow(back), "200");
    ASSERT_TRUE(pump([&] {
      return executor->State() == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS;
    })) << iEAExecutor_Add::StateName(executor->State());
    EXPECT_EQ(executor->RedirectListenerPort(), 0);
    EXPECT_TRUE(PortIsFree(uri_));
    auto side = std::make_shared<eNoSideHandler>();
    ASSERT_EQ(executor->SetupConnectionHandlers(side, side),
              eEAExecutorAddSetupStartResult::SUCCESS);
    ASSERT_TRUE(pump([&] { return executor->IsSuccess(); }));
    ASSERT_EQ(accounts.Items().size(), 1u);
    EXPECT_TRUE(accounts.Items()[0]->Email().IsValid());
    EXPECT_EQ(std::static_pointer_cast<eEmailAccount>(accounts.Items()[0])->RedirectListenerPort(), 0);
    ASSERT_TRUE(pump([&] { return client.Client().DB().IsEmpty(); }));
    EXPECT_EQ(zvk_testing::RunCommand("sqlite3 -cmd '.timeout 30000' " +
                                      zvk_testing::ShellQuote(client.Dir().Path("client_with_mail.db")) +
                                      " 'SELECT COUNT(*) FROM email_accounts;'")
                  .output,
              "1\n");
  }
  {
    SCOPED_TRACE("cancelled");
    std::shared_ptr<eEAExecutor_AddOAuth2> executor = start();
    ASSERT_TRUE(executor != nullptr);
    ASSERT_EQ(executor->RedirectListenerPort(), port_);
    executor->Cancel();
    EXPECT_TRUE(executor->IsCancelled());
    EXPECT_EQ(executor->RedirectListenerPort(), 0);
    EXPECT_TRUE(PortIsFree(uri_));
    // Dropped by the next steps without listening again.
    for (int step = 0; step < 5; ++step) client.Update();
    EXPECT_EQ(executor->RedirectListenerPort(), 0);
  }
}

}  // namespace
}  // namespace xClientWithEmail
