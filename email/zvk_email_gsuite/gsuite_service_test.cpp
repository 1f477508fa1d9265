// An e-mail account of type GSUITE, run by the framework's account object on
// its own service thread, against the loopback stand-in of
// testing/gmail_standin.sh: the browser sign-in with state and PKCE (curl
// plays the browser), sign-ins with stored tokens, the checks of the token
// information, cancel, and the mail requests end to end with a token
// refresh behind the owner's back.
#include "zvk_email_gsuite/internal/gsuite_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_email_gsuite/gsuite_service.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_net/net_settings.h"
#include "testing/console_capture.h"
#include "testing/gmail_standin.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/thread_breaker.h"
#include "zvk_base/timer.h"

namespace xEmailGSuite {
namespace {

using gsuite_test::eStandIn;
using zvk_testing::SettingScope;

// The browser sign-in test spells this id out in the address it expects, so the two must change
// together.
const char kClientId[] = "client-1.apps.example";
// No eRedirectListener is opened on this port here: Browse returns the redirected address and the
// tests pass it to RequestAuthWithCode themselves.
const char kRedirect[] = "http://127.0.0.1:13758/";

// The owner's side: every handler call, on the test thread.
class eOwner : public xEmail::iAuthHandler,
               public xEmail::iSenderHandler,
               public xEmail::iReceiverHandler,
               public xEmail::iContactsHandler {
 public:
  // The list gets only the word "url", so that tests can compare the kind of answer; the address
  // itself, which differs with each state, is kept beside it.
  void OnAuthRequestedURL(const std::string& address) override {
    auth.push_back("url");
    url = address;
  }
  void OnAuthCompleted(const xEmail::iAuthCredentials& credentials) override {
    auth.push_back("completed");
    // A cast to a reference throws std::bad_cast for credentials of another kind, so a wrong type
    // cannot pass as empty tokens.
    tokens = dynamic_cast<const xEmail::eOAuth2Credentials&>(credentials);
  }
  void OnAuthFailed(xEmail::eAuthFailReason reason) override {
    // The reason's number is part of the entry, so a test that expects one failure does not accept
    // another.
    auth.push_back("failed:" + std::to_string(static_cast<int>(reason)));
  }
  void OnSendEmail(int id, xEmail::eSendEmailResult result) override { Add(id, "send", static_cast<int>(result), ""); }
  void OnEmailsSearch(int id, const std::vector<xEmail::eEmailDesc>& descs,
                      xEmail::eEmailsSearchResult result) override {
    // Twelve hits from m05 to m16 become "12 m05..m16". The empty check is needed because front
    // and back of an empty vector are undefined.
    Add(id, "search", static_cast<int>(result),
        descs.empty() ? "" : std::to_string(descs.size()) + " " + descs.front().id + ".." + descs.back().id);
  }
  void OnFoldersList(int id, const xEmail::eFolders& folders, xEmail::eFoldersListResult result) override {
    Add(id, "folders", static_cast<int>(result), std::to_string(folders.size()));
  }
  void OnEmailsCount(int id, unsigned count, xEmail::eEmailsCountResult result) override {
    Add(id, "count", static_cast<int>(result), std::to_string(count));
  }
  void OnEmail(int id, const xEmail::eEmailHeader& header, const std::string& content,
               xEmail::eEmailResult result) override {
    Add(id, "email", static_cast<int>(result), header.subject + "|" + content);
  }
  void OnEmailMarkAsRead(int id, xEmail::eEmailResult result) override { Add(id, "read", static_cast<int>(result), ""); }
  void OnContactsList(int id, const std::vector<xEmail::eContact>& contacts,
                      xEmail::eContactsListResult result) override {
    Add(id, "contacts", static_cast<int>(result), std::to_string(contacts.size()));
  }
  // Writes one response as "kind#id=result:detail", for example "count#7=0:45" for request 7 with
  // result 0 and 45 mails. Plain strings let the tests sort and compare whole lists whatever order
  // the responses came in.
  void Add(int id, const std::string& kind, int result, const std::string& detail) {
    calls.push_back(kind + "#" + std::to_string(id) + "=" + std::to_string(result) + ":" + detail);
  }

  // Grows through the whole test and is not emptied by Open; NextAuth relies on that, as it looks
  // for growth.
  std::vector<std::string> auth;
  std::string url;
  xEmail::eOAuth2Credentials tokens;
  std::vector<std::string> calls;
};

class GmailService : public ::testing::Test {
 protected:
  GmailService() : standin_(eStandIn::Shared()) {}

  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(standin_.Running(), "gmail_standin.sh: " + standin_.Error());
    ZVK_REQUIRE_OR_SKIP(zvk_testing::HaveProgram("curl"), "curl");
    scopes_.push_back(std::make_unique<SettingScope<std::string>>(xNet::settings::g_sslCAFile, standin_.CaFile()));
    for (eSet<std::string>* host : {&g_oauth2Host, &g_apiHost, &g_peopleHost, &g_accountsHost}) {
      scopes_.push_back(std::make_unique<SettingScope<std::string>>(*host, standin_.Host()));
    }
    standin_.SetSwitches("{}");
    Open(eServiceSettings(kClientId, "s3cret", kRedirect));
  }
  void TearDown() override { account_.reset(); }

  // Replaces the account, so that a loop can start each case with no tokens or sign-in left from
  // the case before. The old account is destroyed first, so two never share owner_ and the breaker
  // at once. The settings may be a temporary because the service copies them while it is built.
  void Open(const eServiceSettings& settings) {
    account_.reset();
    RegisterService();
    account_ = std::make_unique<xEmail::eEmailAccount>(xEmail::GSUITE, &settings, nullptr, &owner_breaker_);
    ASSERT_TRUE(account_->IsServiceAvailable());
    xEmail::iService& service = *account_->service;
    // One owner object listens to the three controls and the authorizer, so a single list holds
    // the mail responses and another the sign-in answers.
    service.Sender()->AddHandler(owner_);
    service.Receiver()->AddHandler(owner_);
    service.Contacts()->AddHandler(owner_);
    Authorizer().AddHandler(owner_);
  }
  // The three controls share one authorizer, so asking the sender is enough. It is looked up on
  // each call because Open replaces the account.
  xEmail::eAuthorizer& Authorizer() { return *account_->service->Sender()->Authorizer(); }

  bool PumpUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] { account_->ProcessResponses(); });
  }
  // Waits for the next sign-in answer and gives it.
  std::string NextAuth() {
    // Counting from the present size accepts an answer equal to the last one, such as two cancels
    // in a row. An answer delivered before this call is not seen, so call it straight after the
    // request.
    const size_t before = owner_->auth.size();
    // A time-out gives "none", which equals no real answer, so the caller's comparison fails and
    // shows it.
    if (!PumpUntil([&] { return owner_->auth.size() > before; })) return "none";
    return owner_->auth.back();
  }
  // An empty access token with expiry 0 leads to the browser sign-in, even when a refresh token is
  // given; a token with an expiry is checked or renewed first.
  void Start(const std::string& email, const std::string& access, int64_t expiry, const std::string& refresh) {
    Authorizer().RequestAuthStart(xEmail::eOAuth2Credentials(email, access, expiry, refresh));
  }
  std::string Browse(const std::string& address) const {
    const std::string back = standin_.Browse(address);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_FALSE(back.empty()) << address;
    return back;
  }
  void SignInWithTokens() {
    // An expiry an hour ahead avoids a renewal, so the tests that start here begin with the access
    // token "good" and no POST /token.
    Start("user@example.com", "good", static_cast<int64_t>(GetTimeNow()) + 3600, "refresh-0");
    ASSERT_EQ(NextAuth(), "completed");
  }
  // Counts the recorded lines that start with `prefix`; "GET /" thus counts every GET. The tests
  // rely on SetSwitches starting the record afresh: each case of a loop expects its own count, not
  // a running sum.
  size_t CountRequests(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& line : standin_.Requests()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  // Gives the decoded parameters by name; of two with the same name the later one stays. Reading a
  // missing name with [] yields an empty string, so a lost parameter shows up as a failed
  // comparison.
  static std::map<std::string, std::string> Query(const std::string& url) {
    std::vector<xEmail::eQueryParameter> params;
    EXPECT_TRUE(xEmail::ParseUrlQuery(url, params));
    std::map<std::string, std::string> out;
    for (const auto& p : params) out[p.name] = p.value;
    return out;
  }

  const eStandIn& standin_;
  std::vector<std::unique_ptr<SettingScope<std::string>>> scopes_;
  eThreadBreaker owner_breaker_{20, 0.f};
  // Held here as well as by the handlers, so the lists can still be read after the account is
  // gone.
  std::shared_ptr<eOwner> owner_ = std::make_shared<eOwner>();
  // Declared last and so destroyed first: the account holds the address of owner_breaker_, which
  // must outlive it.
  std::unique_ptr<xEmail::eEmailAccount> account_;
};

TEST_F(GmailService, BrowserSignInCarriesScopesStateAndChallengeAndTheCodeWorksOnce) {
  // Begins before the sign-in, so that the search for secrets at the end covers the warnings of
  // the whole exchange.
  const zvk_testing::ConsoleCapture console;
  // Before the sign-in a control refuses a request at once with -1, and no response follows.
  EXPECT_EQ(account_->service->Sender()->RequestSendEmail(xEmail::eEmailMessage()), -1);
  Start("User@Example.com", "", 0, "");
  ASSERT_EQ(NextAuth(), "url");
  const std::string& url = owner_->url;
  EXPECT_EQ(url.rfind("https://" + standin_.Host() + "/o/oauth2/v2/auth?client_id=client-1.apps.example&"
                      "response_type=code&scope=https%3a%2f%2fwww.googleapis.com%2fauth%2fuserinfo.email%20",
                      0),
            0u)
      << url;
  std::map<std::string, std::string> query = Query(url);
  EXPECT_EQ(query["scope"],
            "https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/gmail.send "
            "https://www.googleapis.com/auth/gmail.readonly https://www.googleapis.com/auth/gmail.modify");
  EXPECT_EQ(query["redirect_uri"], kRedirect);
  // Query sees only decoded values, so this pins the encoded form: "://" has to be sent as
  // "%3a%2f%2f".
  EXPECT_NE(url.find("redirect_uri=http%3a%2f%2f127.0.0.1%3a13758%2f&"), std::string::npos);
  EXPECT_GE(query["state"].size(), 16u);
  // An S256 challenge is a SHA-256 hash in base64url without padding: 32 bytes are 256 bits, and
  // at 6 bits a character that takes 43 characters.
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  EXPECT_EQ(query["code_challenge_method"], "S256");
  EXPECT_EQ(Authorizer().GetState(), xEmail::AUTH_STATE_WAIT_USER_CODE);

  // The stand-in hands the code out only for this challenge; the exchange
  // succeeds only with its verifier.
  const std::string back = Browse(url);
  ASSERT_EQ(back.rfind(kRedirect, 0), 0u) << back;
  // The state comes back unchanged, which is what ties the redirect to this sign-in.
  EXPECT_EQ(Query(back)["state"], query["state"]);
  Authorizer().RequestAuthWithCode(back);
  ASSERT_EQ(NextAuth(), "completed");
  // The account's address, equal to the token information's but for case.
  EXPECT_EQ(owner_->tokens.email, "User@Example.com");
  EXPECT_EQ(owner_->tokens.access_token.rfind("fresh-", 0), 0u);
  EXPECT_EQ(owner_->tokens.refresh_token.rfind("refresh-", 0), 0u);
  EXPECT_GT(owner_->tokens.access_token_expiration_dt, static_cast<int64_t>(GetTimeNow()));
  EXPECT_EQ(CountRequests("POST /token"), 1u);
  EXPECT_EQ(CountRequests("GET /tokeninfo"), 1u);
  EXPECT_EQ(Authorizer().GetState(), xEmail::AUTH_STATE_AUTHORIZED);

  // The same redirect again is refused without a request, and changes nothing.
  Authorizer().RequestAuthWithCode(back);
  EXPECT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_USER_CANCEL));
  // Still the one exchange from before: the replay was turned down locally.
  EXPECT_EQ(CountRequests("POST /token"), 1u);
  EXPECT_EQ(Authorizer().GetState(), xEmail::AUTH_STATE_AUTHORIZED);

  // The warnings said why the replay was refused, and showed no secret.
  const std::string shown = console.All();
  EXPECT_NE(shown.find("auth code fail"), std::string::npos) << shown;
  // The values are taken from this very run, since the code, the state and the tokens are made
  // anew for each sign-in.
  for (const std::string& secret : {std::string("s3cret"), Query(back)["code"], query["state"],
                                    owner_->tokens.access_token, owner_->tokens.refresh_token}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
}

// Google leaves the refresh token out when the account granted one before:
// the account keeps its previous refresh token (or none), never the code.
TEST_F(GmailService, ASignInAnsweredWithoutARefreshTokenKeepsThePreviousOne) {
  // The empty case shows that nothing is put in the place of a missing refresh token; the other
  // shows that the old one survives.
  for (const std::string previous : {"", "refresh-0"}) {
    SCOPED_TRACE("previous refresh token: " + previous);
    Open(eServiceSettings(kClientId, "s3cret", kRedirect));
    standin_.SetSwitches(R"({"no_refresh_token": 1})");
    // Although "refresh-0" could be used for a renewal, the empty access token brings the browser
    // sign-in, so the old refresh token only matters as the one to keep.
    Start("user@example.com", "", 0, previous);
    ASSERT_EQ(NextAuth(), "url");
    const std::string back = Browse(owner_->url);
    const std::string code = Query(back)["code"];
    // An empty code would make the comparison with the empty refresh token below meaningless.
    ASSERT_FALSE(code.empty()) << back;
    Authorizer().RequestAuthWithCode(back);
    ASSERT_EQ(NextAuth(), "completed");
    EXPECT_EQ(owner_->tokens.access_token.rfind("fresh-", 0), 0u);
    EXPECT_NE(owner_->tokens.refresh_token, code);
    EXPECT_EQ(owner_->tokens.refresh_token, previous);
  }
}

// The token_requests column shows the order of the checks: a bad state ends the sign-in before any
// exchange (0), while scopes and address are known only after the token information was read (1).
TEST_F(GmailService, ABrowserSignInFailsOnTheTokenInformationOrAStateNotItsOwn) {
  // Three of the four scopes the sign-in asks for; gmail.modify is the one left out.
  const std::string three = "https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/gmail.send "
                            "https://www.googleapis.com/auth/gmail.readonly";
  struct eCase {
    const char* name;
    std::string switches;
    std::string state_edit;  // "" keeps the state; "drop" takes it out; else replaces it
    xEmail::eAuthFailReason reason;
    size_t token_requests;
  };
  // The second case ends in "gmail.modify.x". A plain substring search would find gmail.modify in
  // it, so scopes have to be compared as whole words between spaces.
  const eCase cases[] = {
      {"gmail.modify not granted", R"({"scope": ")" + three + R"("})", "", xEmail::AUTH_FAIL_BY_INVALID_SCOPE, 1},
      {"a scope only inside a longer one", R"({"scope": ")" + three + R"( https://www.googleapis.com/auth/gmail.modify.x"})",
       "", xEmail::AUTH_FAIL_BY_INVALID_SCOPE, 1},
      {"another account", R"({"email": "other@example.com"})", "", xEmail::AUTH_FAIL_BY_EMAIL_MISMATCH, 1},
      {"a wrong state", "{}", "forged", xEmail::AUTH_FAIL_BY_USER_CANCEL, 0},
      {"no state", "{}", "drop", xEmail::AUTH_FAIL_BY_USER_CANCEL, 0},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The account is kept from case to case, so the cancel brings it back to a known state. It is
    // answered even when no sign-in runs, and that answer has to be taken here or it would pass
    // for the result of this case.
    Authorizer().RequestAuthCancel();
    ASSERT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_USER_CANCEL));
    standin_.SetSwitches(c.switches);
    Start("user@example.com", "", 0, "");
    ASSERT_EQ(NextAuth(), "url");
    std::string back = Browse(owner_->url);
    const std::string state = "state=" + Query(back)["state"];
    // replace throws std::out_of_range when given npos, so the state has to be found before it is
    // edited.
    ASSERT_NE(back.find(state), std::string::npos);
    if (c.state_edit == "drop") {
      // Another parameter takes its place, so the query stays well formed and only the state is
      // missing.
      back.replace(back.find(state), state.size(), "x=1");
    } else if (!c.state_edit.empty()) {
      back.replace(back.find(state), state.size(), "state=" + c.state_edit);
    }
    Authorizer().RequestAuthWithCode(back);
    EXPECT_EQ(NextAuth(), "failed:" + std::to_string(c.reason));
    EXPECT_EQ(CountRequests("POST /token"), c.token_requests);
    EXPECT_NE(Authorizer().GetState(), xEmail::AUTH_STATE_AUTHORIZED);
    // A failed sign-in leaves the controls closed: the request is refused with -1.
    EXPECT_EQ(account_->service->Receiver()->RequestFoldersList(""), -1);
  }
}

TEST_F(GmailService, StoredTokensAreCheckedOrRenewedFirst) {
  const int64_t now = static_cast<int64_t>(GetTimeNow());
  struct eCase {
    const char* name;
    std::string access, refresh;
    int64_t expiry;
    std::string outcome;
    size_t token_requests, info_requests;
  };
  // The last two columns trace the path. A valid token costs one look at the token information; an
  // expired one costs an exchange and then that look; a refused renewal stops after the exchange,
  // as there is no new token to look at.
  const eCase cases[] = {
      {"valid: only checked", "good", "refresh-0", now + 3600, "completed", 0, 1},
      {"expired: renewed, then checked", "expired", "refresh-0", now - 10, "completed", 1, 1},
      {"renewal refused: the user signs in again", "expired", "revoked", now - 10, "url", 1, 0},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new account for each case, since tokens from a completed case would change where the next
    // one starts.
    Open(eServiceSettings(kClientId, "s3cret", kRedirect));
    standin_.SetSwitches("{}");
    Start("user@example.com", c.access, c.expiry, c.refresh);
    ASSERT_EQ(NextAuth(), c.outcome);
    EXPECT_EQ(CountRequests("POST /token"), c.token_requests);
    EXPECT_EQ(CountRequests("GET /tokeninfo"), c.info_requests);
    if (c.outcome == "completed") {
      EXPECT_EQ(owner_->tokens.email, "user@example.com");
      // Holds for the renewed case because the new token has replaced the old one; the valid case
      // keeps "good".
      EXPECT_NE(owner_->tokens.access_token, "expired");
    }
  }
  // Without the application's identity nothing is asked of Google.
  for (const eServiceSettings& settings : {eServiceSettings("", "s3cret", kRedirect), eServiceSettings(kClientId, "", kRedirect)}) {
    // One round lacks the client id, the other the secret; either alone is enough to end the
    // sign-in.
    Open(settings);
    standin_.SetSwitches("{}");
    Start("user@example.com", "", 0, "");
    EXPECT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_INVALID_CONFIG));
    EXPECT_TRUE(standin_.Requests().empty());
  }
}

TEST_F(GmailService, CancelEndsTheSignInWhereverItStands) {
  // Waiting for the browser: the redirect of that sign-in is no use after.
  Start("user@example.com", "", 0, "");
  ASSERT_EQ(NextAuth(), "url");
  const std::string back = Browse(owner_->url);
  Authorizer().RequestAuthCancel();
  ASSERT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_USER_CANCEL));
  EXPECT_EQ(Authorizer().GetState(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
  // The state in this redirect was right when it was issued; the cancel made it worthless, so no
  // exchange is tried.
  Authorizer().RequestAuthWithCode(back);
  EXPECT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_USER_CANCEL));
  EXPECT_EQ(CountRequests("POST /token"), 0u);

  // During a token exchange: its answer, when it comes, completes nothing.
  standin_.SetSwitches(R"({"hold": "/token"})");
  Start("user@example.com", "expired", 1, "refresh-0");
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return CountRequests("POST /token") == 1; }));
  Authorizer().RequestAuthCancel();
  ASSERT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_USER_CANCEL));
  standin_.SetSwitches("{}");
  // A new sign-in runs as usual, and nothing of the old one shows up.
  SignInWithTokens();
  // The five are url, the cancel, the refused redirect, the second cancel and this completion. An
  // answer from the held exchange would have made a sixth.
  EXPECT_EQ(owner_->auth.size(), 5u);

  // A sign-in asked for right behind the cancel (a logout and a login in one
  // step of the owner) comes to its sign-in address.
  Authorizer().RequestAuthCancel();
  ASSERT_EQ(NextAuth(), "failed:" + std::to_string(xEmail::AUTH_FAIL_BY_USER_CANCEL));
  Start("user@example.com", "", 0, "");
  ASSERT_EQ(NextAuth(), "url");
  // No wait between cancel and start this time, unlike the pair above, so the start can arrive
  // while the cancel is still pending.
  Authorizer().RequestAuthCancel();
  Start("user@example.com", "", 0, "");
  EXPECT_EQ(NextAuth(), "url");
  EXPECT_EQ(Authorizer().GetState(), xEmail::AUTH_STATE_WAIT_USER_CODE);
}

// Sends one request of each kind without waiting between them, then compares the full list of
// responses, so a missing, doubled or mixed-up response fails the test.
TEST_F(GmailService, EveryMailRequestGetsExactlyOneResponse) {
  SignInWithTokens();
  xEmail::iService& service = *account_->service;
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("User", "user@example.com");
  message.to.emplace_back("Bob", "bob@example.com");
  message.subject = "Carrier";
  message.text = "hello";
  // The ids are per control: the kind tells them apart.
  std::vector<std::string> want = {
      "send#" + std::to_string(service.Sender()->RequestSendEmail(message)) + "=0:",
      // From the 6th hit, 12 of them: two pages of the stand-in's 10.
      "search#" + std::to_string(service.Receiver()->RequestEmailsSearch(
                      "INBOX", xEmail::eSearchRange(5, 0, 0, 12), xEmail::eSearchFilter())) +
          "=0:12 m05..m16",
      "email#" + std::to_string(service.Receiver()->RequestEmail("any folder", "m03")) +
          "=0:Note m03|<p>body of m03</p>",
      "read#" + std::to_string(service.Receiver()->RequestEmailMarkAsRead("INBOX", "m03")) + "=0:",
      "folders#" + std::to_string(service.Receiver()->RequestFoldersList("Nowhere")) + "=0:5",
      "contacts#" + std::to_string(service.Contacts()->RequestContactsList()) + "=0:3",
  };
  // A refused request has the id -1 and gets no response; catching it here names the request,
  // where the wait below would only time out.
  for (const std::string& w : want) EXPECT_EQ(w.find("#-1="), std::string::npos) << w;
  // At least, not exactly: a surplus response ends the wait too and is then found by the
  // comparison.
  ASSERT_TRUE(PumpUntil([&] { return owner_->calls.size() >= want.size(); }));
  // Every action done and its connection handed back: nothing more follows.
  auto* gsuite = dynamic_cast<eService*>(account_->service.get());
  ASSERT_NE(gsuite, nullptr);
  // With no client in use and none waiting for removal, no action is left that could still produce
  // a second response.
  ASSERT_TRUE(PumpUntil([&] {
    return gsuite->GetTransportManager()->GetClientCount() == 0 &&
           gsuite->GetTransportManager()->GetRemovedCount() == 0;
  }));
  // Delivers what was queued between the last pump and the moment the counts reached zero.
  account_->ProcessResponses();
  std::vector<std::string> got = owner_->calls;
  // The requests run side by side, so the order of their responses is not fixed; both lists are
  // sorted before they are compared.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(standin_.Sent().size(), 1u);
  // Twelve hits from index 5 are 5 to 16. With pages of ten that takes 0 to 9 and 10 to 19, hence
  // two list requests.
  EXPECT_EQ(CountRequests("GET /gmail/v1/users/me/messages?"), 2u);
  // Only the mark-as-read request changes the mail; fetching m03 did not mark it.
  EXPECT_EQ(CountRequests("POST /gmail/v1/users/me/messages/m03/modify"), 1u);
}

TEST_F(GmailService, A401IsRefreshedBehindTheOwnersBackAndRequestsWaitOutTheRefresh) {
  SignInWithTokens();
  xEmail::iService& service = *account_->service;
  // Both requests meet 401; one refresh serves the two.
  standin_.SetSwitches(R"({"unauthorized": 2, "hold": "/token"})");
  const int id = service.Receiver()->RequestEmailsCount("INBOX");
  ASSERT_GT(id, 0);
  const int contacts_id = service.Contacts()->RequestContactsList();
  ASSERT_GT(contacts_id, 0);
  // Both GETs have been turned away and one exchange is on its way. The hold keeps it unanswered,
  // so the state checked below cannot move on in the meantime.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] {
    return CountRequests("POST /token") == 1 && CountRequests("GET /") == 2;
  })) << testing::PrintToString(standin_.Requests()) << Authorizer().GetState();
  // The refresh runs: every control refuses new requests.
  EXPECT_EQ(Authorizer().GetState(), xEmail::AUTH_STATE_REFRESHING_TOKENS);
  EXPECT_EQ(service.Receiver()->RequestFoldersList(""), -1);
  EXPECT_EQ(service.Sender()->RequestSendEmail(xEmail::eEmailMessage()), -1);
  EXPECT_EQ(service.Contacts()->RequestContactsList(), -1);
  // Copied before the next SetSwitches, which starts the record afresh; the lines with the old
  // token would be lost otherwise.
  const std::vector<std::string> before = standin_.Requests();
  standin_.SetSwitches("{}");
  ASSERT_TRUE(PumpUntil([&] { return owner_->calls.size() >= 2; }))
      << testing::PrintToString(standin_.Requests()) << testing::PrintToString(owner_->auth) << Authorizer().GetState();
  std::vector<std::string> calls = owner_->calls;
  // Sorting puts "contacts" before "count", which is the order of the expected list.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"contacts#" + std::to_string(contacts_id) + "=0:3",
                                             "count#" + std::to_string(id) + "=0:45"}));
  // The owner heard of the new tokens; each request went out once with the
  // old token and again with the new.
  EXPECT_EQ(owner_->auth.back(), "completed");
  EXPECT_EQ(owner_->tokens.email, "user@example.com");
  // The three are one GET for each request and the single POST that serves both.
  ASSERT_EQ(before.size(), 3u);
  for (const std::string& line : before) {
    // The POST is passed over, because only the two GETs are expected to carry the old access
    // token "good".
    if (line.rfind("GET ", 0) == 0) {
      EXPECT_NE(line.find(" good "), std::string::npos) << line;
    }
  }
  const std::vector<std::string> after = standin_.Requests();
  ASSERT_GE(after.size(), 2u);  // the contacts come in two pages
  for (const std::string& line : after) {
    // The spaces make the token match as a whole word. A single line with another token would mean
    // that a request was repeated before the refresh had ended.
    EXPECT_NE(line.find(" " + owner_->tokens.access_token + " "), std::string::npos) << line;
  }
  // A positive id shows that the controls accept requests again once the refresh is over.
  EXPECT_GT(service.Receiver()->RequestFoldersList(""), 0);
}

TEST_F(GmailService, AnAccountDeletedWithRequestsInFlightClosesTheirConnections) {
  SignInWithTokens();
  standin_.SetSwitches(R"({"silent": true})");
  xEmail::iService& service = *account_->service;
  ASSERT_GT(service.Receiver()->RequestEmailsSearch("INBOX", xEmail::eSearchRange(0, 0, 0, 5),
                                                    xEmail::eSearchFilter()),
            0);
  ASSERT_GT(service.Contacts()->RequestContactsList(), 0);
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return standin_.Requests().size() == 2; }));
  // The thread stops, the connections close and the actions end unanswered.
  account_.reset();
  standin_.SetSwitches("{}");
  // ProcessResponses was not called in between, so an entry here could only come from the teardown
  // itself.
  EXPECT_TRUE(owner_->calls.empty());
}

}  // namespace
}  // namespace xEmailGSuite
