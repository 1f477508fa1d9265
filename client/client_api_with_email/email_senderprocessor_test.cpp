// The sender processor: the fail-reason mapping, the login state machine
// with its callbacks (credentials before LOGGED_IN), and the send queue
// matched by request id. The authorizer is the real IMAP/SMTP service's; the
// sender control is a stand-in that numbers the requests, so that the
// answers can come in any order.
#include "client_api_with_email/internal/email_senderprocessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/email_service.h"
#include "zvk_email_ews/ews_credentials.h"

namespace xClientWithEmail {
namespace {

// Numbers the send requests (or refuses them) and uses a real authorizer.
class eSenderStandIn : public xEmail::iSenderControl {
 public:
  explicit eSenderStandIn(xEmail::eAuthorizer* authorizer) : authorizer_(authorizer) {}
  // Nothing to deliver here: the tests call OnSendEmail themselves, in the order they want to
  // check.
  void ProcessResponses() override {}
  const xEmail::eAuthorizer* Authorizer() const override { return authorizer_; }
  xEmail::eAuthorizer* Authorizer() override { return authorizer_; }
  // Accepted requests get 1, 2, 3 and so on. A refusal returns a negative id and uses up no
  // number, which the queue test counts on for its third message.
  int RequestSendEmail(const xEmail::eEmailMessage&) override { return refuse ? -1 : ++last_id; }

  bool refuse = false;
  int last_id = 0;

 private:
  // Not owned: it belongs to the mail service that the fixture holds.
  xEmail::eAuthorizer* authorizer_;
};

class SenderProcessorTest : public ::testing::Test {
 protected:
  // A processor of `type` on the stand-in, started with recording callbacks.
  std::shared_ptr<eEmailSenderProcessor> Make(xEmail::eServiceType type, bool start = true) {
    auto processor = std::make_shared<eEmailSenderProcessor>(&control_, type);
    if (start) {
      // The state callback takes a raw pointer because a shared_ptr kept inside the processor's
      // own callback would be a cycle. Reading State() there gives the new state, so an entry
      // reads "old->new".
      processor->Start(
          [this, p = processor.get()](eEmailConnectionState previous) {
            events_.push_back(std::string(xEnumWithNames::NameOf(previous)) + "->" +
                              xEnumWithNames::NameOf(p->State()));
          },
          [this](const eEmailAccountSettings& settings) {
            events_.push_back("credentials " + settings.email.Value());
            credentials_.push_back(settings);
          });
    }
    // Kept until TearDown, so that each processor is stopped even when a test leaves early on a
    // failed ASSERT.
    processors_.push_back(processor);
    return processor;
  }
  void TearDown() override {
    // Stop also runs for processors that were never started and for ones already logged out; it
    // has to accept both.
    for (auto& processor : processors_) processor->Stop();
  }

  eEmailAccountSettings Settings() const {
    eEmailAccountSettings settings;
    settings.email.Value("user@example.org");
    settings.password = "pw";
    // A loopback address is enough, since the tests call the OnAuth methods by hand and wait for
    // no server.
    settings.sender.Server = "127.0.0.1";
    settings.sender.Port = 1;
    return settings;
  }

  // Must stay declared before control_, whose initializer takes the authorizer out of this
  // service; members are initialized in declaration order.
  xEmail::eEmailAccount service_{xEmail::SMTP_IMAP, nullptr, nullptr, nullptr};
  eSenderStandIn control_{service_.service->Sender()->Authorizer()};
  std::vector<std::shared_ptr<eEmailSenderProcessor>> processors_;
  // Both callbacks write to this one list, so a test can check the order of a credentials report
  // against the state changes.
  std::vector<std::string> events_;
  std::vector<eEmailAccountSettings> credentials_;
};

TEST(ConnectionFailReason, MapsEveryAuthorizationFailure) {
  // The reasons are plain numbers, so the table fixes the values of the enumerators along with the
  // mapping.
  const std::pair<int, eEmailConnectionFailReason> cases[] = {
      {0, FAIL_BY_SERVICE},         {1, FAIL_PASSWORD_OR_LOGIN}, {2, FAIL_CONNECT},
      {3, FAIL_UNKNOWN},            {4, FAIL_PASSWORD_OR_LOGIN}, {5, FAIL_BY_INVALID_SCOPE},
      {6, FAIL_PASSWORD_OR_LOGIN},  {7, FAIL_PASSWORD_OR_LOGIN}, {8, FAIL_BY_SERVICE},
      {9, FAIL_PASSWORD_OR_LOGIN},  {10, FAIL_BY_SERVICE},       {11, FAIL_UNKNOWN},
      {1000, FAIL_UNKNOWN},
  };
  for (const auto& [reason, expected] : cases) {
    EXPECT_EQ(ConnectionFailReasonOf(static_cast<xEmail::eAuthFailReason>(reason)), expected)
        << reason;
  }
}

TEST(EWSLogin, SplitsAtTheFirstBackslashElseSlashAndJoinsBack) {
  // `split` is the expected return value, the other two are the expected outputs. A backslash wins
  // over a slash even when the slash comes first: a/b\c gives "a/b" and "c", not "a" and "b\c".
  struct Case {
    std::string stored, domain, login;
    bool split;
  };
  // Without a separator the outputs are left as they were.
  const Case cases[] = {
      {"CORP\\alice", "CORP", "alice", true},
      {"CORP/alice", "CORP", "alice", true},
      {"CORP\\a/b\\c", "CORP", "a/b\\c", true},
      {"a/b\\c", "a/b", "c", true},
      {"\\alice", "", "alice", true},
      {"alice", "x", "y", false},
      {"", "x", "y", false},
  };
  for (const Case& c : cases) {
    // Non-empty seeds tell an output that was set to empty from one left alone: \alice turns "x"
    // into "", while alice keeps "x" and "y".
    std::string domain = "x", login = "y";
    EXPECT_EQ(EWSLoginUnserialize(c.stored, domain, login), c.split) << c.stored;
    EXPECT_EQ(domain, c.domain) << c.stored;
    EXPECT_EQ(login, c.login) << c.stored;
  }
  EXPECT_EQ(EWSLoginSerialize("CORP", "alice"), "CORP\\alice");
  // An empty domain keeps its backslash, so the login splits back the same.
  EXPECT_EQ(EWSLoginSerialize("", "alice"), "\\alice");
  std::string domain = "x", user = "y";
  // Starts from "x" again, so an empty domain here can only come from the split.
  ASSERT_TRUE(EWSLoginUnserialize(EWSLoginSerialize("", "alice"), domain, user));
  EXPECT_EQ(domain, "");
  EXPECT_EQ(user, "alice");
}

TEST_F(SenderProcessorTest, SimpleLoginStateMachine) {
  auto sender = Make(xEmail::SMTP_IMAP);
  ASSERT_TRUE(sender->Login(Settings()));
  EXPECT_FALSE(sender->Login(Settings()));  // already started: nothing changes
  sender->OnAuthStarted();                  // already LOGIN_STARTED
  sender->OnAuthRequestedURL("https://sign-in.example");  // not an OAuth2 kind
  sender->LoginProcessRedirectURLWithToken("https://back.example");  // not waiting
  EXPECT_EQ(sender->State(), LOGIN_STARTED);
  EXPECT_TRUE(sender->LoginURL().empty());
  // A plain base object carries no settings for this kind, so the list below has no credentials
  // entry although the login succeeds.
  sender->OnAuthCompleted(xEmail::iAuthCredentials());
  EXPECT_EQ(sender->State(), LOGGED_IN);
  sender->Logout();
  sender->OnAuthCompleted(xEmail::iAuthCredentials());  // after logout: ignored
  EXPECT_EQ(sender->State(), LOGGED_OUT);
  // Comparing the whole list also shows that the ignored calls above reported nothing.
  EXPECT_EQ(events_, (std::vector<std::string>{"LOGGED_OUT->LOGIN_STARTED",
                                               "LOGIN_STARTED->LOGGED_IN",
                                               "LOGGED_IN->LOGGED_OUT"}));

  // A failure keeps both reasons; a second failure changes nothing; a new
  // Login from LOGIN_FAILED is allowed.
  events_.clear();
  ASSERT_TRUE(sender->Login(Settings()));
  sender->OnAuthFailed(xEmail::AUTH_FAIL_BY_CONNECTION_ERROR);
  sender->OnAuthFailed(xEmail::AUTH_FAIL_BY_INVALID_SCOPE);
  EXPECT_EQ(sender->State(), LOGIN_FAILED);
  // The first failure left the state at LOGIN_FAILED, where OnAuthFailed returns before it touches
  // the stored reasons.
  EXPECT_EQ(sender->LoginFailReason(), xEmail::AUTH_FAIL_BY_CONNECTION_ERROR);
  EXPECT_EQ(sender->ConnectionFailReason(), FAIL_CONNECT);
  EXPECT_TRUE(sender->Login(Settings()));
  EXPECT_EQ(events_, (std::vector<std::string>{"LOGGED_OUT->LOGIN_STARTED",
                                               "LOGIN_STARTED->LOGIN_FAILED",
                                               "LOGIN_FAILED->LOGIN_STARTED"}));
}

TEST_F(SenderProcessorTest, OAuth2SignInReportsCredentialsBeforeLoggedIn) {
  auto sender = Make(xEmail::GSUITE);
  // These settings hold no tokens. A GSUITE login still starts, with empty ones.
  ASSERT_TRUE(sender->Login(Settings()));
  sender->OnAuthRequestedURL("https://sign-in.example/1");
  sender->OnAuthRequestedURL("https://sign-in.example/2");  // only taken in LOGIN_STARTED
  EXPECT_EQ(sender->State(), LOGIN_WAIT_REDIRECT_URL);
  EXPECT_EQ(sender->LoginURL(), "https://sign-in.example/1");
  sender->LoginProcessRedirectURLWithToken("http://127.0.0.1:13758/?code=abc");
  // The state moves as soon as the redirect is handed over, without waiting for the authorizer's
  // answer.
  EXPECT_EQ(sender->State(), LOGIN_CHECKING_TOKEN);
  EXPECT_TRUE(sender->LoginURL().empty());

  sender->OnAuthCompleted(
      xEmail::eOAuth2Credentials("signed@example.org", "access", 1700000000, "refresh"));
  EXPECT_EQ(events_, (std::vector<std::string>{
                         "LOGGED_OUT->LOGIN_STARTED", "LOGIN_STARTED->LOGIN_WAIT_REDIRECT_URL",
                         "LOGIN_WAIT_REDIRECT_URL->LOGIN_CHECKING_TOKEN",
                         "credentials signed@example.org", "LOGIN_CHECKING_TOKEN->LOGGED_IN"}));
  ASSERT_EQ(credentials_.size(), 1u);
  EXPECT_EQ(credentials_[0].type, xEmail::GSUITE);
  EXPECT_EQ(credentials_[0].access_token, "access");
  EXPECT_EQ(credentials_[0].refresh_token, "refresh");
  // A positive expiration passes through unchanged; only zero and below are turned into 0.
  EXPECT_EQ(credentials_[0].access_token_expdt, 1700000000u);
  // Login was given "pw", but the reported settings are built afresh from the tokens.
  EXPECT_TRUE(credentials_[0].password.empty());
}

TEST_F(SenderProcessorTest, EwsCompletionJoinsTheLoginBack) {
  auto sender = Make(xEmail::EWS);
  eEmailAccountSettings settings = Settings();
  settings.login = "CORP\\alice";
  settings.ews_url = "https://ews.example/EWS/Exchange.asmx";
  ASSERT_TRUE(sender->Login(settings));
  // The login comes before the domain in this constructor, the reverse of the order in the joined
  // string.
  sender->OnAuthCompleted(xEmailEWS::eAuthCredentials("https://ews.example/EWS/Exchange.asmx",
                                                      "alice", "pw", "CORP",
                                                      "alice@example.org"));
  ASSERT_EQ(credentials_.size(), 1u);
  EXPECT_EQ(credentials_[0].login, "CORP\\alice");
  EXPECT_EQ(credentials_[0].email.Value(), "alice@example.org");
  EXPECT_EQ(credentials_[0].ews_url, "https://ews.example/EWS/Exchange.asmx");
  EXPECT_EQ(sender->State(), LOGGED_IN);
}

TEST_F(SenderProcessorTest, SendQueueMatchesAnswersById) {
  auto sender = Make(xEmail::SMTP_IMAP);
  std::vector<std::string> done;
  auto record = [&](const std::string& name) {
    // The name is copied because the completion outlives the call to record. The list is held by
    // reference, so no completion may run after the test body ends.
    return [&done, name](xEmail::eSendEmailResult result) {
      done.push_back(name + " " + std::to_string(static_cast<int>(result)));
    };
  };
  EXPECT_EQ(sender->SendEmail(xEmail::eEmailMessage(), record("x")),
            eEmailSenderProcessor::kSendNotLoggedIn);
  ASSERT_TRUE(sender->Login(Settings()));
  // Both early refusals return before the control is asked, so they use no id and "first" below
  // still gets 1.
  EXPECT_EQ(sender->SendEmail(xEmail::eEmailMessage(), record("x")),
            eEmailSenderProcessor::kSendLoginInProgress);
  sender->OnAuthCompleted(xEmail::iAuthCredentials());

  ASSERT_EQ(sender->SendEmail(xEmail::eEmailMessage(), record("first")), 0);
  ASSERT_EQ(sender->SendEmail(xEmail::eEmailMessage(), record("second")), 0);
  control_.refuse = true;  // a refusal is reported at once and queues nothing
  EXPECT_EQ(sender->SendEmail(xEmail::eEmailMessage(), record("refused")),
            eEmailSenderProcessor::kSendRefused);
  control_.refuse = false;
  // Only the two accepted messages, ids 1 and 2, are waiting.
  EXPECT_EQ(sender->QueuedRequests(), 2u);

  sender->OnSendEmail(99, xEmail::eSendEmailResult::SUCCESS);  // no such request
  // Answers "second" before "first": the match goes by id, not by place in the queue.
  sender->OnSendEmail(2, xEmail::eSendEmailResult::FAIL_CONNECT);
  sender->OnSendEmail(1, xEmail::eSendEmailResult::SUCCESS);
  sender->OnSendEmail(1, xEmail::eSendEmailResult::SUCCESS);  // already completed
  // The number is the result cast to int, -4 for FAIL_CONNECT. The unknown id and the repeated
  // answer added nothing.
  EXPECT_EQ(done, (std::vector<std::string>{"second -4", "first 0"}));

  // Logout drops what waits without calling it.
  ASSERT_EQ(sender->SendEmail(xEmail::eEmailMessage(), record("dropped")), 0);
  sender->Logout();
  EXPECT_EQ(sender->QueuedRequests(), 0u);
  // The dropped message had id 3. Its late answer finds the processor logged out, so the count
  // below stays at two.
  sender->OnSendEmail(3, xEmail::eSendEmailResult::SUCCESS);
  EXPECT_EQ(done.size(), 2u);
}

TEST_F(SenderProcessorTest, NeverStartedProcessorRefusesSends) {
  auto sender = Make(xEmail::SMTP_IMAP, /*start=*/false);
  // Login does not need Start, so the processor gets to LOGGED_IN here and the refusal below can
  // only come from the missing state callback.
  ASSERT_TRUE(sender->Login(Settings()));
  sender->OnAuthCompleted(xEmail::iAuthCredentials());
  ASSERT_EQ(sender->State(), LOGGED_IN);
  EXPECT_EQ(sender->SendEmail(xEmail::eEmailMessage(), [](xEmail::eSendEmailResult) {}),
            eEmailSenderProcessor::kSendRefused);
}

TEST(SenderProcessorWithoutService, RefusesLoginWithoutAnAuthorizer) {
  auto sender = std::make_shared<eEmailSenderProcessor>(nullptr, xEmail::SMTP_IMAP);
  sender->Start([](eEmailConnectionState) {}, [](const eEmailAccountSettings&) {});
  // The kind is supported and its credentials are built; the missing authorizer alone causes the
  // refusal, which comes before any state change.
  EXPECT_FALSE(sender->Login(eEmailAccountSettings()));
  EXPECT_EQ(sender->State(), LOGGED_OUT);
  // Without a control there are no handlers to remove, and Stop only clears the queue and the
  // state callback.
  sender->Stop();
}

}  // namespace
}  // namespace xClientWithEmail
