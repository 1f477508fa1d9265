// An e-mail account of type MS_GRAPH in the core, against the loopback Graph
// stand-in of testing/graph_standin.sh: the sending side signs in through the
// browser address it hands out (followed here like a browser would), the
// receiving side then logs in on the same tokens, and a message goes out
// through the stand-in's sendMail.
#include "client_api_with_email/internal/email_account.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_email_ms_graph/ms_graph_settings.h"
#include "zvk_net/net_settings.h"
#include "testing/graph_standin.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::SettingScope;

// One handler object serves both logins of the test, and the side argument decides which list a
// state goes to. Anything that is not SENDER counts as the receiver, and each list keeps the order
// in which the states were reported.
class eStates : public iEAHandler_ConnectionState {
 public:
  void OnStateChange(std::shared_ptr<iEmailAccount>, eEmailConnectionState current,
                     eEmailConnectionState, eEmailConnectionFailReason, eConnectionType side) override {
    (side == SENDER ? sender : receiver).push_back(current);
  }
  std::vector<eEmailConnectionState> sender, receiver;
};

// The wait calls account.Update() through PumpUntil, so the login and the sending go on while the
// test stands still here. Callers assert the result first and then look at the state they waited
// for.
bool Pump(eEmailAccount& account, const std::function<bool()>& done) {
  return zvk_testing::PumpUntil(done, [&] { account.Update(); });
}

TEST(EmailAccountGraph, SignsInThroughTheBrowserAddressAndSends) {
  const graph_test::eStandIn& standin = graph_test::eStandIn::Shared();
  ZVK_REQUIRE_OR_SKIP(standin.Running(), "graph_standin.sh: " + standin.Error());
  standin.SetSwitches("{}");
  const std::string redirect_uri = "https://localhost:13758/graph";
  SettingScope<std::string> ca(xNet::settings::g_sslCAFile, standin.CaFile());
  SettingScope<std::string> graph_host(xEmailMSGraph::g_graphHost, standin.Host());
  SettingScope<std::string> login_host(xEmailMSGraph::g_loginHost, standin.Host());
  SettingScope<std::string> client_id(xEmailMSGraph::g_clientId, "core-app");
  SettingScope<std::string> redirect(xEmailMSGraph::g_redirectUri, redirect_uri);

  auto account = std::make_shared<eEmailAccount>(xEmail::MS_GRAPH, eEmail("user@example.com"), nullptr);
  account->CreateServices();
  // Load and Create reach CONFIGURED through the database. Neither runs here, so the status is set
  // by hand.
  account->SetStatus(iEmailAccount::CONFIGURED);
  auto states = std::make_shared<eStates>();
  ASSERT_EQ(account->SenderLogin(states), eEALoginStartResult::SUCCESS);
  // SUCCESS above means that the login has started. LOGIN_FAILED also ends the wait, so a refused
  // sign-in shows up at once in the check below instead of running into the timeout.
  ASSERT_TRUE(Pump(*account, [&] {
    return account->SenderState() == LOGIN_WAIT_REDIRECT_URL || account->SenderState() == LOGIN_FAILED;
  }));
  ASSERT_EQ(account->SenderState(), LOGIN_WAIT_REDIRECT_URL);
  const std::string url = account->SenderLoginURL();
  std::vector<xEmail::eQueryParameter> params;
  ASSERT_TRUE(xEmail::ParseUrlQuery(url, params));
  std::vector<std::string> names;
  for (const auto& param : params) names.push_back(param.name);
  for (const char* name : {"client_id", "state", "code_challenge", "code_challenge_method"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " in " << url;
  }

  // Without -L curl does not follow the redirect but prints its target, so nothing has to listen
  // on the redirect address. The body is thrown away, which leaves that target as the whole
  // output.
  const auto followed = zvk_testing::RunCommand(
      "curl -s -o /dev/null --max-time 30 --cacert " + zvk_testing::ShellQuote(standin.CaFile()) +
      " -w '%{redirect_url}' " + zvk_testing::ShellQuote(url));
  ASSERT_EQ(followed.status, 0);
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test. The question mark rules out a longer path such as /graphx.
  ASSERT_EQ(followed.output.rfind(redirect_uri + "?", 0), 0u) << followed.output;
  account->SenderLoginProcessRedirectURLWithToken(followed.output);
  ASSERT_TRUE(Pump(*account, [&] {
    return account->SenderState() == LOGGED_IN || account->SenderState() == LOGIN_FAILED;
  }));
  ASSERT_EQ(account->SenderState(), LOGGED_IN) << "reason " << account->SenderFailLoginReason();
  // OnCredentialsChanged replaces the settings of a Graph account as a whole, the address
  // included, so the address is checked again after the sign-in.
  EXPECT_EQ(account->Email().Value(), "user@example.com");

  // The receiving side shares the sign-in: it is logged in at once.
  ASSERT_EQ(account->ReceiverLogin(states), eEALoginStartResult::SUCCESS);
  ASSERT_TRUE(Pump(*account, [&] {
    return account->ReceiverState() == LOGGED_IN || account->ReceiverState() == LOGIN_FAILED;
  }));
  EXPECT_EQ(account->ReceiverState(), LOGGED_IN);

  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("User", "user@example.com");
  message.to = {xEmail::eEmailBox("Bob", "bob@example.com")};
  message.subject = "Carrier over Graph";
  message.text = "<p>Open the message.</p>";
  message.is_html = true;
  std::vector<xEmail::eSendEmailResult> sent;
  // The 0 says that the message was accepted for sending; the outcome comes later through the
  // callback. Comparing the whole vector also catches a second call made by then.
  ASSERT_EQ(account->SendEmail(message, [&](xEmail::eSendEmailResult r) { sent.push_back(r); }), 0);
  ASSERT_TRUE(Pump(*account, [&] { return !sent.empty(); }));
  EXPECT_EQ(sent, std::vector<xEmail::eSendEmailResult>{xEmail::eSendEmailResult::SUCCESS});
  const std::vector<std::string> mails = standin.Sent();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("Carrier over Graph"), std::string::npos);
  account->Shutdown();
}

}  // namespace
}  // namespace xClientWithEmail
