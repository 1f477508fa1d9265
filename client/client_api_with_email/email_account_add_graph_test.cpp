// A Graph account added through the core's OAuth2 add executor against the
// loopback Graph stand-in (testing/graph_standin.sh): the browser address the
// executor hands out is followed like a browser would, the redirect completes
// the sign-in, the account is stored with its tokens enciphered and a second
// addition of the same address is refused; a sign-in the user denies stores
// nothing.
#include "client_api_with_email/internal/email_account_add_executor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_accounts_list.h"
#include "testing/graph_standin.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_email_ms_graph/ms_graph_settings.h"
#include "zvk_net/net_settings.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::SettingScope;
using zvk_testing::ShellQuote;
using eState = iEAExecutor_Add::eState;

constexpr const char kRedirectUri[] = "https://localhost:13758/graph";

class eAddStates : public iEAHandler_Add {
 public:
  void OnStateChange(eState current, eState, eEmailConnectionFailReason,
                     const std::string&) override {
    states.push_back(current);
  }
  std::vector<eState> states;
};

class eSides : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState, eEmailConnectionState,
                     eEmailConnectionFailReason, eConnectionType) override {}
};

class eNoClientStates : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};

class AddGraphExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const graph_test::eStandIn& standin = graph_test::eStandIn::Shared();
    ZVK_REQUIRE_OR_SKIP(standin.Running(), "graph_standin.sh: " + standin.Error());
    ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
    standin.SetSwitches("{}");
    auto set = [this](eSet<std::string>& setting, const std::string& value) {
      scopes_.push_back(std::make_unique<SettingScope<std::string>>(setting, value));
    };
    set(xNet::settings::g_sslCAFile, standin.CaFile());
    set(xEmailMSGraph::g_graphHost, standin.Host());
    set(xEmailMSGraph::g_loginHost, standin.Host());
    set(xEmailMSGraph::g_clientId, "core-app");
    set(xEmailMSGraph::g_redirectUri, kRedirectUri);
    xRD::eLibraryInitResult library = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           std::make_shared<eNoClientStates>(), &library, &client_),
              SUCCESS);
    ASSERT_TRUE(Pump([&] { return client_->State() == iClient::INITIALIZED; }));
  }
  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
    scopes_.clear();
  }

  bool Pump(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] { client_->Update(); });
  }
  eEmailAccounts& Accounts() { return *static_cast<eEmailAccounts*>(client_->EmailAccounts()); }
  // Starts an addition and waits for its browser address.
  std::shared_ptr<iEAExecutor_Add> StartAdd(std::shared_ptr<eAddStates> states) {
    std::shared_ptr<iEAExecutor_Add> executor;
    // A cancelled addition leaves the list of running ones at the next step.
    eEAAddStartResult started = eEAAddStartResult::FAIL_ALREADY_EXISTS;
    EXPECT_TRUE(Pump([&] {
      started = Accounts().AccountAddOAuth2(xEmail::MS_GRAPH, states, executor);
      return started != eEAAddStartResult::FAIL_ALREADY_EXISTS;
    }));
    EXPECT_EQ(started, eEAAddStartResult::SUCCESS);
    if (!executor) return executor;
    EXPECT_TRUE(Pump([&] {
      return executor->State() == iEAExecutor_Add::WAIT_USER_AUTH_TOKEN ||
             executor->State() == iEAExecutor_Add::WAIT_FOR_START_LOGIN_AFTER_FAIL;
    })) << iEAExecutor_Add::StateName(executor->State());
    return executor;
  }
  std::string Db(const std::string& sql) {
    EXPECT_TRUE(Pump([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));
    return RunCommand("sqlite3 -cmd '.timeout 30000' " + ShellQuote(dir_.Path("client_with_mail.db")) +
                      " " + ShellQuote(sql))
        .output;
  }

  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes_;
  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
};

TEST_F(AddGraphExecutorTest, SignsInStoresEncipheredTokensAndRefusesTheSameAddressAgain) {
  auto states = std::make_shared<eAddStates>();
  std::shared_ptr<iEAExecutor_Add> executor = StartAdd(states);
  ASSERT_TRUE(executor);
  ASSERT_EQ(executor->State(), iEAExecutor_Add::WAIT_USER_AUTH_TOKEN);
  // Only one Graph addition at a time.
  std::shared_ptr<iEAExecutor_Add> second;
  EXPECT_EQ(Accounts().AccountAddOAuth2(xEmail::MS_GRAPH, states, second),
            eEAAddStartResult::FAIL_ALREADY_EXISTS);
  const std::string url = executor->OAuthLoginURL();
  for (const char* part : {"client_id=core-app", "state=", "code_challenge=", "code_challenge_method=S256"}) {
    EXPECT_NE(url.find(part), std::string::npos) << part << " in " << url;
  }
  const std::string back = graph_test::eStandIn::Shared().Browse(url);
  ASSERT_EQ(back.rfind(std::string(kRedirectUri) + "?", 0), 0u) << back;
  ASSERT_EQ(executor->SetupLoginRedirectUrlWithToken(back), eEAExecutorAddSetupStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] {
    return executor->State() == iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS ||
           executor->State() == iEAExecutor_Add::WAIT_FOR_START_LOGIN_AFTER_FAIL;
  })) << iEAExecutor_Add::StateName(executor->State());
  ASSERT_EQ(executor->State(), iEAExecutor_Add::WAIT_FOR_CONNECTION_STATE_HANDLERS)
      << executor->FailReason();
  auto sides = std::make_shared<eSides>();
  ASSERT_EQ(executor->SetupConnectionHandlers(sides, sides), eEAExecutorAddSetupStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] { return executor->IsSuccess(); }));
  ASSERT_EQ(Accounts().Items().size(), 1u);
  std::shared_ptr<eEmailAccount> account =
      std::dynamic_pointer_cast<eEmailAccount>(Accounts().Items()[0]);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->Email().Value(), "user@example.com");
  EXPECT_EQ(account->ServiceType(), xEmail::MS_GRAPH);
  EXPECT_EQ(Db("SELECT COUNT(*) FROM email_accounts;"), "1\n");
  // The stand-in's tokens are "fresh-<n>": none is stored readable.
  const std::string dump = Db(".dump");
  EXPECT_EQ(dump.find("fresh-"), std::string::npos);

  // The same address a second time: signed in again, refused by the unique
  // check, nothing more stored.
  std::shared_ptr<iEAExecutor_Add> again = StartAdd(states);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->State(), iEAExecutor_Add::WAIT_USER_AUTH_TOKEN);
  const std::string back_again = graph_test::eStandIn::Shared().Browse(again->OAuthLoginURL());
  ASSERT_FALSE(back_again.empty());
  ASSERT_EQ(again->SetupLoginRedirectUrlWithToken(back_again), eEAExecutorAddSetupStartResult::SUCCESS);
  ASSERT_TRUE(Pump([&] { return again->State() == iEAExecutor_Add::WAIT_FOR_START_LOGIN_AFTER_FAIL; }))
      << iEAExecutor_Add::StateName(again->State());
  EXPECT_EQ(again->FailReason(), FAIL_BY_UNIQUE_CHECK);
  again->Cancel();
  EXPECT_TRUE(again->IsCancelled());
  EXPECT_EQ(Accounts().Items().size(), 1u);
  EXPECT_EQ(Db("SELECT COUNT(*) FROM email_accounts;"), "1\n");
}

TEST_F(AddGraphExecutorTest, ADeniedOrForgedSignInStoresNothing) {
  struct Case {
    const char* name;
    bool deny;         // the user refuses at the authorize page
    bool forge_state;  // the redirect's state is not the one handed out
  };
  const Case cases[] = {{"denied", true, false}, {"forged state", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graph_test::eStandIn::Shared().SetSwitches(c.deny ? R"({"deny": true})" : "{}");
    auto states = std::make_shared<eAddStates>();
    std::shared_ptr<iEAExecutor_Add> executor = StartAdd(states);
    ASSERT_TRUE(executor);
    ASSERT_EQ(executor->State(), iEAExecutor_Add::WAIT_USER_AUTH_TOKEN);
    std::string back = graph_test::eStandIn::Shared().Browse(executor->OAuthLoginURL());
    ASSERT_EQ(back.rfind(std::string(kRedirectUri) + "?", 0), 0u) << back;
    if (c.forge_state) {
      const size_t at = back.find("state=");
      ASSERT_NE(at, std::string::npos);
      back.insert(at + 6, "x");
    }
    static_cast<void>(executor->SetupLoginRedirectUrlWithToken(back));  // refused later if at all
    // The sign-in ends; the user may start it again or cancel.
    ASSERT_TRUE(Pump([&] {
      return executor->State() == iEAExecutor_Add::WAIT_FOR_START_LOGIN_AFTER_FAIL;
    })) << iEAExecutor_Add::StateName(executor->State());
    EXPECT_FALSE(executor->IsSuccess());
    executor->Cancel();
    EXPECT_TRUE(executor->IsCancelled());
    EXPECT_TRUE(Accounts().Items().empty());
    EXPECT_EQ(Db("SELECT COUNT(*) FROM email_accounts;"), "0\n");
  }
}

}  // namespace
}  // namespace xClientWithEmail
