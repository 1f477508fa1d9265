#include "zvk_email_base/authorizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "zvk_base/format.h"

namespace xEmail {
namespace {

// ---- credentials -------------------------------------------------------------

TEST(OAuth2CredentialsTest, ValidityNeedsBothTokensAndAnExpiry) {
  struct Case {
    const char* email;
    const char* access;
    int64_t expiry;
    const char* refresh;
    bool valid;
  } cases[] = {
      {"", "at", 1589889600, "rt", true},  // the e-mail is not tested
      {"a@b.example", "at", 0, "rt", false},
      {"a@b.example", "", 1589889600, "rt", false},
      {"a@b.example", "at", 1589889600, "", false},
      {"a@b.example", "at", -5, "rt", true},
  };
  for (const Case& c : cases) {
    eOAuth2Credentials credentials(c.email, c.access, c.expiry, c.refresh);
    EXPECT_EQ(credentials.IsValid(), c.valid) << c.email << "/" << c.access << "/" << c.expiry;
  }
  EXPECT_TRUE(iAuthCredentials().IsValid());
}

TEST(OAuth2CredentialsTest, LogTextNamesEmailAndExpiryButNoToken) {
  eOAuth2Credentials credentials("user@mail.example", "ya29.SECRET-ACCESS", 1589889600,
                                 "1//SECRET-REFRESH");
  credentials.token_id = "eyJ.SECRET-ID";
  const std::string text = credentials.ToString();
  EXPECT_EQ(text,
            "email/user@mail.example, access_token/size/18, "
            "access_token_expiration_dt/2020-05-19 12:00:00 (UTC +0), refresh_token/size/17");
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  // The request and response texts that carry credentials use the same text.
  EXPECT_EQ(eRequestAuthStart(1, credentials).ToString().find("SECRET"), std::string::npos);
  EXPECT_EQ(eOAuth2Credentials().ToString(),
            "email/, access_token/size/0, access_token_expiration_dt/0, refresh_token/size/0");
}

// A subclass that only changes the copy, as the provider services do.
class eOwnCredentials : public eOAuth2Credentials {
 public:
  using eOAuth2Credentials::eOAuth2Credentials;
  std::shared_ptr<iAuthCredentials> Clone() const override {
    return std::make_shared<eOwnCredentials>(*this);
  }
};

TEST(OAuth2CredentialsTest, CloneCopiesAllFiveAndKeepsTheType) {
  eOwnCredentials credentials("a@b.example", "at", 77, "rt");
  credentials.token_id = "id";
  std::shared_ptr<iAuthCredentials> copy = static_cast<const iAuthCredentials&>(credentials).Clone();
  auto* own = dynamic_cast<eOwnCredentials*>(copy.get());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->email, "a@b.example");
  EXPECT_EQ(own->access_token, "at");
  EXPECT_EQ(own->access_token_expiration_dt, 77);
  EXPECT_EQ(own->refresh_token, "rt");
  EXPECT_EQ(own->token_id, "id");
  // Set assigns the four and leaves token_id alone.
  own->Set("c@d.example", "at2", 78, "rt2");
  EXPECT_EQ(own->token_id, "id");
  EXPECT_EQ(own->refresh_token, "rt2");
  EXPECT_TRUE(own->IsAccessTokenExpired(78));
  EXPECT_FALSE(own->IsAccessTokenExpired(77));
}

TEST(AuthEnumsTest, TokenResultNamesAndFailReasons) {
  EXPECT_EQ(std::string(format("%1%") % eTokensResult::FAIL_CONNECT), "FAIL_CONNECT");
  EXPECT_EQ(std::string(format("%1%") % eTokensInfoResult::FAIL_BY_TIMEOUT), "FAIL_BY_TIMEOUT");
  EXPECT_EQ(eOAuth2Authorizer::FailReasonOf(eTokensResult::FAIL_BY_TIMEOUT), AUTH_FAIL_BY_TIMEOUT);
  EXPECT_EQ(eOAuth2Authorizer::FailReasonOf(eTokensResult::FAIL_CONNECT),
            AUTH_FAIL_BY_CONNECTION_ERROR);
  EXPECT_EQ(eOAuth2Authorizer::FailReasonOf(eTokensResult::FAIL_INVALID_CREDENTIALS),
            AUTH_FAIL_BY_INVALID_CREDENTIALS);
  EXPECT_EQ(eOAuth2Authorizer::FailReasonOf(eTokensResult::FAIL_BY_SERVICE),
            AUTH_FAIL_BY_INVALID_CONFIG);
}

// ---- redirect reading and PKCE ----------------------------------------------------

TEST(OAuth2RedirectTest, PercentDecodingAndQuerySplitting) {
  std::string out;
  EXPECT_TRUE(PercentDecode("4%2F0AX4Xf%2b+x", out));
  EXPECT_EQ(out, "4/0AX4Xf+ x");
  for (const char* bad : {"%", "%2", "%zz", "a%g1"}) {
    EXPECT_FALSE(PercentDecode(bad, out)) << bad;
    EXPECT_TRUE(out.empty());
  }
  std::vector<eQueryParameter> parameters;
  ASSERT_TRUE(ParseUrlQuery("http://h/p?a=1&&b&c%3D=%3D#code=frag", parameters));
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].name, "a");
  EXPECT_EQ(parameters[1].name, "b");
  EXPECT_EQ(parameters[1].value, "");
  EXPECT_EQ(parameters[2].name, "c=");
  EXPECT_EQ(parameters[2].value, "=");
  EXPECT_TRUE(ParseUrlQuery("http://h/p", parameters));
  EXPECT_TRUE(parameters.empty());
  EXPECT_EQ(UrlWithoutQuery("http://127.0.0.1:13758/cb?code=x#y"), "http://127.0.0.1:13758/cb");
}

TEST(OAuth2RedirectTest, CodeChallengeIsS256OfTheVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string a = MakeCodeVerifier();
  const std::string b = MakeCodeVerifier();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(OAuth2RedirectTest, SignInStateComesBackOnce) {
  eOAuth2SignIn sign_in;
  EXPECT_FALSE(sign_in.ConsumeState(""));  // nothing running
  eOAuth2SignIn::eParams params;
  ASSERT_TRUE(sign_in.Begin(params));
  EXPECT_EQ(sign_in.TakeCodeVerifier(), "");  // no state came back yet
  EXPECT_TRUE(sign_in.ConsumeState(params.state));
  EXPECT_FALSE(sign_in.ConsumeState(params.state));
  const std::string verifier = sign_in.TakeCodeVerifier();
  EXPECT_EQ(CodeChallengeS256(verifier), params.code_challenge);
  EXPECT_EQ(sign_in.TakeCodeVerifier(), "");

  // A wrong state ends the sign-in: the right one is refused afterwards.
  ASSERT_TRUE(sign_in.Begin(params));
  EXPECT_FALSE(sign_in.ConsumeState(params.state + "x"));
  EXPECT_FALSE(sign_in.ConsumeState(params.state));
  EXPECT_EQ(sign_in.TakeCodeVerifier(), "");

  // A new sign-in replaces the running one.
  eOAuth2SignIn::eParams first, second;
  ASSERT_TRUE(sign_in.Begin(first));
  ASSERT_TRUE(sign_in.Begin(second));
  EXPECT_NE(first.state, second.state);
  EXPECT_FALSE(sign_in.ConsumeState(first.state));
}

// ---- the authorizer ----------------------------------------------------------

// An OAuth2 authorizer whose provider is the test: a start hands out a
// sign-in address with state and challenge, a code is recorded with its
// verifier.
class eTestOAuth2Authorizer : public eOAuth2Authorizer {
 public:
  eTestOAuth2Authorizer() : eOAuth2Authorizer(nullptr, nullptr) {}

  void OnRequestAuthStart(const std::shared_ptr<eRequestAuthStart>& /*request*/) override {
    eOAuth2SignIn::eParams params;
    if (!BeginSignIn(params)) {
      PushResponseAuthFailed(AUTH_FAIL_BY_INVALID_CONFIG);
      return;
    }
    PushResponseRequestedURL("https://login.example/authorize?client_id=c&state=" +
                             params.state + "&code_challenge=" + params.code_challenge +
                             "&code_challenge_method=S256");
    SetState(AUTH_STATE_WAIT_USER_CODE);
  }
  void OnRequestAuthWithCode(const std::shared_ptr<eRequestAuthWithCode>& request) override {
    codes.push_back(request->code_);
    verifiers.push_back(TakeCodeVerifier());
    ids.push_back(request->requestId);
    SetState(AUTH_STATE_GETTING_TOKENS);
  }
  void OnRequestAuthCancel(const std::shared_ptr<eRequestAuthCancel>& /*request*/) override {
    AbandonSignIn();
    SetState(AUTH_STATE_NOT_AUTHORIZED);
    PushResponseAuthFailed(AUTH_FAIL_BY_USER_CANCEL);
  }
  void OnTokensReceived(const eOAuth2Credentials&, eTokensResult) override {}
  void OnTokensInfoReceived(const std::string&, const std::string&, eTokensInfoResult) override {}
  void OnStateChanged() override { ++state_changes; }

  std::vector<std::string> codes;
  std::vector<std::string> verifiers;
  std::vector<int> ids;
  int state_changes = 0;
};

class eRecordingAuthHandler : public iAuthHandler {
 public:
  void OnAuthRequestedURL(const std::string& address) override { urls.push_back(address); }
  void OnAuthCompleted(const iAuthCredentials& credentials) override {
    completed.push_back(credentials.ToString());
  }
  void OnAuthFailed(eAuthFailReason reason) override { failures.push_back(reason); }

  std::vector<std::string> urls;
  std::vector<std::string> completed;
  std::vector<eAuthFailReason> failures;
};

std::string QueryValue(const std::string& url, const std::string& name) {
  std::vector<eQueryParameter> parameters;
  EXPECT_TRUE(ParseUrlQuery(url, parameters));
  for (const eQueryParameter& parameter : parameters) {
    if (parameter.name == name) return parameter.value;
  }
  return std::string();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class AuthorizerTest : public ::testing::Test {
 protected:
  // Starts a sign-in; the sign-in address's state and challenge.
  void SignIn() {
    authorizer.AddHandler(handler);
    authorizer.RequestAuthStart(eOAuth2Credentials());
    authorizer.ProcessRequests();
    authorizer.ProcessResponses();
    ASSERT_EQ(handler->urls.size(), 1u);
    state = QueryValue(handler->urls[0], "state");
    challenge = QueryValue(handler->urls[0], "code_challenge");
    ASSERT_FALSE(state.empty());
    ASSERT_EQ(authorizer.GetState(), AUTH_STATE_WAIT_USER_CODE);
  }
  // Hands the browser's redirect to the authorizer and runs both sides.
  void Redirect(const std::string& url) {
    authorizer.RequestAuthWithCode(url);
    authorizer.ProcessRequests();
    authorizer.ProcessResponses();
  }

  eTestOAuth2Authorizer authorizer;
  std::shared_ptr<eRecordingAuthHandler> handler = std::make_shared<eRecordingAuthHandler>();
  std::string state;
  std::string challenge;
};

TEST_F(AuthorizerTest, RedirectTable) {
  // {S} stands for the state that the sign-in address carried.
  struct Case {
    const char* redirect;
    const char* code;  // null: refused with AUTH_FAIL_BY_USER_CANCEL
  } cases[] = {
      {"http://127.0.0.1:13758/?code=4%2F0AX4XfWh-secret&scope=email%20profile&state={S}",
       "4/0AX4XfWh-secret"},
      {"http://127.0.0.1:13758/?state={S}&code=abc&authuser=0", "abc"},
      {"http://127.0.0.1:13758/cb?code=a+b%2Bc&state={S}#code=other", "a b+c"},
      {"http://127.0.0.1:13758/?state={S}", nullptr},                      // no code
      {"http://127.0.0.1:13758/?code=&state={S}", nullptr},                // empty code
      {"http://127.0.0.1:13758/?error=access_denied&state={S}", nullptr},  // provider error
      {"http://127.0.0.1:13758/?code=abc&error=x&state={S}", nullptr},     // code and error
      {"http://127.0.0.1:13758/?xcode=abc&state={S}", nullptr},            // not "code"
      {"http://127.0.0.1:13758/?code=abc&state=forged", nullptr},          // wrong state
      {"http://127.0.0.1:13758/?code=abc", nullptr},                       // no state
      {"http://127.0.0.1:13758/?code=abc&state={S}&state={S}", nullptr},   // state twice
      {"http://127.0.0.1:13758/?code=abc&code=def&state={S}", nullptr},    // code twice
      {"http://127.0.0.1:13758/?code=ab%2&state={S}", nullptr},            // bad escape
      {"http://127.0.0.1:13758/#code=abc&state={S}", nullptr},             // fragment only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect);
    authorizer.codes.clear();
    authorizer.verifiers.clear();
    handler->urls.clear();
    handler->failures.clear();
    authorizer.RemoveHandler(handler);
    SignIn();
    zvk_testing::ConsoleCapture console;
    Redirect(Replace(c.redirect, "{S}", state));
    if (c.code != nullptr) {
      ASSERT_EQ(authorizer.codes.size(), 1u);
      EXPECT_EQ(authorizer.codes[0], c.code);
      EXPECT_EQ(CodeChallengeS256(authorizer.verifiers[0]), challenge);
      EXPECT_TRUE(handler->failures.empty());
      EXPECT_EQ(authorizer.GetState(), AUTH_STATE_GETTING_TOKENS);
    } else {
      EXPECT_TRUE(authorizer.codes.empty());
      ASSERT_EQ(handler->failures.size(), 1u);
      EXPECT_EQ(handler->failures[0], AUTH_FAIL_BY_USER_CANCEL);
      EXPECT_TRUE(console.FileHas("[eAuthorizer][RequestAuthWithCode] auth code fail. code/"));
    }
    // Neither the state nor a code reaches a log line.
    EXPECT_FALSE(console.FileHas(state));
    EXPECT_FALSE(console.FileHas("abc"));
    EXPECT_FALSE(console.FileHas("secret"));
    // Back to a fresh sign-in for the next case.
    authorizer.RequestAuthCancel();
    authorizer.ProcessRequests();
  }
}

TEST_F(AuthorizerTest, StateIsUsedOnceAndIdsCountPerAuthorizer) {
  SignIn();
  const std::string redirect = "http://127.0.0.1:13758/?code=first&state=" + state;
  Redirect(redirect);
  Redirect(redirect);  // the same redirect again: its state was used up
  ASSERT_EQ(authorizer.codes.size(), 1u);
  ASSERT_EQ(handler->failures.size(), 1u);
  // Start took id 1, the accepted code id 2; the refused one took none.
  EXPECT_EQ(authorizer.ids, std::vector<int>{2});
  authorizer.RequestAuthCancel();
  EXPECT_EQ(authorizer.lastRequestId.load(), 3);
}

TEST_F(AuthorizerTest, OverlongRedirectIsRefused) {
  zvk_testing::SettingScope<int> cap("zvk_email_oauth2RedirectMaxSize", 64);
  SignIn();
  Redirect("http://127.0.0.1:13758/?code=abc&state=" + state + "&pad=" + std::string(64, 'x'));
  EXPECT_TRUE(authorizer.codes.empty());
  ASSERT_EQ(handler->failures.size(), 1u);
}

TEST_F(AuthorizerTest, SignInAddressIsLoggedWithoutItsQuery) {
  SignIn();
  EXPECT_EQ(eResponseAuthRequestedURL(-1, handler->urls[0]).ToString(),
            "type/AUTH_REQUESTED_URL, requestId/-1, url/https://login.example/authorize");
}

TEST_F(AuthorizerTest, SetStateCallsTheHookOnlyOnAChange) {
  authorizer.SetState(AUTH_STATE_NOT_AUTHORIZED);
  EXPECT_EQ(authorizer.state_changes, 0);
  authorizer.SetState(AUTH_STATE_AUTHORIZED);
  authorizer.SetState(AUTH_STATE_AUTHORIZED);
  EXPECT_EQ(authorizer.state_changes, 1);
}

TEST_F(AuthorizerTest, AnswersReachEveryHandlerAndDoneDropsThem) {
  auto second = std::make_shared<eRecordingAuthHandler>();
  authorizer.AddHandler(handler);
  authorizer.AddHandler(second);
  authorizer.PushResponseAuthCompleted(
      std::make_shared<eOAuth2Credentials>("a@b.example", "at", 1, "rt"));
  authorizer.PushResponseAuthFailed(AUTH_FAIL_BY_TIMEOUT);
  EXPECT_TRUE(handler->completed.empty());  // only ProcessResponses delivers
  authorizer.ProcessResponses();
  EXPECT_EQ(handler->completed.size(), 1u);
  EXPECT_EQ(second->failures, std::vector<eAuthFailReason>{AUTH_FAIL_BY_TIMEOUT});

  authorizer.PushResponseAuthFailed(AUTH_FAIL_BY_TIMEOUT);
  authorizer.RequestAuthCancel();
  authorizer.Done();
  authorizer.ProcessRequests();
  authorizer.ProcessResponses();
  EXPECT_EQ(second->failures.size(), 1u);
  EXPECT_EQ(authorizer.state_changes, 0);
}

// The owner cancels a sign-in and starts the next one before the service
// thread has worked the cancel: the cancel's failure is queued together with
// the new sign-in address and must not end the new sign-in.
TEST_F(AuthorizerTest, AStartAfterACancelHearsNothingOfTheCancelledSignIn) {
  SignIn();
  authorizer.RequestAuthCancel();
  authorizer.RequestAuthStart(eOAuth2Credentials());
  authorizer.ProcessRequests();
  authorizer.ProcessResponses();
  EXPECT_TRUE(handler->failures.empty());
  ASSERT_EQ(handler->urls.size(), 2u);
  EXPECT_NE(QueryValue(handler->urls[1], "state"), state);
  EXPECT_EQ(authorizer.GetState(), AUTH_STATE_WAIT_USER_CODE);

  // A cancel with no start after it is still answered.
  authorizer.RequestAuthCancel();
  authorizer.ProcessRequests();
  authorizer.ProcessResponses();
  EXPECT_EQ(handler->failures, std::vector<eAuthFailReason>{AUTH_FAIL_BY_USER_CANCEL});
}

}  // namespace
}  // namespace xEmail
