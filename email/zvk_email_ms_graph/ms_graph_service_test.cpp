// The Graph service as an e-mail account of type MS_GRAPH runs it, against
// the loopback stand-in of testing/graph_standin.sh: the browser sign-in with
// state and PKCE (the test follows the stand-in's authorize redirect), the
// refused redirects, the start paths without a browser, the refresh after an
// expired token, and one answer per request for every request kind.
#include "zvk_email_ms_graph/internal/ms_graph_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/oauth2_sign_in.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_net/net_settings.h"
#include "testing/graph_standin.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/thread_breaker.h"
#include "zvk_base/timer.h"

namespace xEmailMSGraph {
namespace {

using graph_test::eStandIn;
using zvk_testing::SettingScope;

// The tests read this address only as the target of a redirect and never open it, so nothing has
// to listen on the port. It is also the exact text that a redirect must begin with in the browser
// sign-in test.
constexpr const char* kRedirectUri = "https://localhost:13758/graph";

// Everything the authorizer and the controls answer, on the owner's thread.
class eRecorder : public xEmail::iAuthHandler,
                  public xEmail::iReceiverHandler,
                  public xEmail::iSenderHandler,
                  public xEmail::iContactsHandler {
 public:
  void OnAuthRequestedURL(const std::string& address) override { urls.push_back(address); }
  void OnAuthCompleted(const xEmail::iAuthCredentials& credentials) override {
    // The handler gets the base type, so the cast checks that the authorizer hands over OAuth2
    // tokens. On a mismatch the ASSERT leaves only this callback: nothing is recorded, and a test
    // that waits for the completion then fails in its Pump.
    const auto* tokens = dynamic_cast<const xEmail::eOAuth2Credentials*>(&credentials);
    ASSERT_NE(tokens, nullptr);
    // Stored by value, so the tests can compare the tokens after the callback has returned.
    completed.push_back(*tokens);
  }
  void OnAuthFailed(xEmail::eAuthFailReason reason) override { failed.push_back(reason); }

  void OnFoldersList(int id, const xEmail::eFolders& folders, xEmail::eFoldersListResult r) override {
    // The handlers have different result enums; the cast to int lets one list hold them all, and
    // the tests compare success as 0.
    Answer(id, static_cast<int>(r), std::to_string(folders.size()) + " folders");
  }
  void OnEmailsCount(int id, unsigned count, xEmail::eEmailsCountResult r) override {
    Answer(id, static_cast<int>(r), "count " + std::to_string(count));
  }
  void OnEmailsSearch(int id, const std::vector<xEmail::eEmailDesc>&, xEmail::eEmailsSearchResult r) override {
    Answer(id, static_cast<int>(r), "search");
  }
  void OnEmail(int id, const xEmail::eEmailHeader& header, const std::string& content,
               xEmail::eEmailResult r) override {
    // Subject and body are joined by a bar so that one text checks both, as in "Note m02|<p>body
    // of m02</p>".
    Answer(id, static_cast<int>(r), header.subject + "|" + content);
  }
  void OnEmailHeader(int id, const xEmail::eEmailHeader& header, xEmail::eEmailResult r) override {
    Answer(id, static_cast<int>(r), header.subject);
  }
  void OnEmailContent(int id, const std::string& content, xEmail::eEmailResult r) override {
    Answer(id, static_cast<int>(r), content);
  }
  void OnEmailMarkAsRead(int id, xEmail::eEmailResult r) override {
    Answer(id, static_cast<int>(r), "read");
  }
  // The fixed text serves as a tag: a send answer can carry the same id as a receiver answer, and
  // the test of all request kinds tells them apart by it.
  void OnSendEmail(int id, xEmail::eSendEmailResult r) override { Answer(id, static_cast<int>(r), "sent"); }
  void OnContactsList(int id, const std::vector<xEmail::eContact>& contacts,
                      xEmail::eContactsListResult r) override {
    Answer(id, static_cast<int>(r), std::to_string(contacts.size()) + " contacts");
  }

  // An id is unique only within one control, so an answer is identified by its id together with
  // its text.
  struct eAnswer {
    int id;
    int result;
    std::string text;
  };
  std::vector<eAnswer> answers;
  std::vector<std::string> urls;
  std::vector<xEmail::eOAuth2Credentials> completed;
  std::vector<xEmail::eAuthFailReason> failed;

 private:
  void Answer(int id, int result, std::string text) { answers.push_back({id, result, std::move(text)}); }
};

// The value of query parameter `name` of `url`, decoded; empty when absent.
std::string Param(const std::string& url, const std::string& name) {
  std::vector<xEmail::eQueryParameter> params;
  // A URL that does not parse gives the same empty string as an absent parameter, so a caller that
  // expects a value fails in both cases. With duplicates the first one counts.
  if (!xEmail::ParseUrlQuery(url, params)) return std::string();
  for (const auto& param : params) {
    if (param.name == name) return param.value;
  }
  return std::string();
}

// `url` with the value of parameter `name` replaced by `value`.
std::string WithParam(const std::string& url, const std::string& name, const std::string& value) {
  // This is a plain text search: the first "name=" in the URL is taken, even as the tail of a
  // longer parameter name, and a URL without it comes back unchanged. The new value goes in as it
  // is, so it must already be fit for a query.
  const size_t at = url.find(name + "=");
  if (at == std::string::npos) return url;
  // The old value ends at the next '&' or at the end of the URL. With "?state=abc&code=x" and the
  // new value "zz" the result is "?state=zz&code=x"; were state the last parameter, nothing would
  // follow "zz".
  const size_t end = url.find('&', at);
  return url.substr(0, at) + name + "=" + value + (end == std::string::npos ? "" : url.substr(end));
}

class GraphService : public ::testing::Test {
 protected:
  GraphService() : standin_(eStandIn::Shared()), owner_breaker_(5, 0.0f) {}
  // The account is given pointers to settings_ and owner_breaker_, so it has to end while both
  // exist. Doing it here, before any member is destroyed, keeps that true whatever the order of
  // the members.
  ~GraphService() override { account_.reset(); }

  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(standin_.Running(), "graph_standin.sh: " + standin_.Error());
    ca_ = std::make_unique<SettingScope<std::string>>(xNet::settings::g_sslCAFile, standin_.CaFile());
    graph_host_ = std::make_unique<SettingScope<std::string>>(g_graphHost, standin_.Host());
    login_host_ = std::make_unique<SettingScope<std::string>>(g_loginHost, standin_.Host());
    standin_.SetSwitches("{}");
    settings_.client_id = "test-app";
    settings_.redirect_uri = kRedirectUri;
  }

  // The settings must be filled in before this call, since the service's constructor takes its own
  // copy of them for the authorizer. A later change to settings_ needs a new account to take
  // effect.
  void Create() {
    // The call does no work at run time. It refers to a symbol of the service's source file, so a
    // linker that takes the file from a static library keeps it along with the static object that
    // registers MS_GRAPH.
    RegisterService();
    account_ = std::make_unique<xEmail::eEmailAccount>(xEmail::MS_GRAPH, &settings_, nullptr,
                                                       &owner_breaker_);
    // Guards the uses of account_->service below. A failed ASSERT leaves only this helper, not the
    // test that called it.
    ASSERT_TRUE(account_->IsServiceAvailable());
    // One recorder is added to the authorizer and all three controls, before any request is made,
    // so that no answer can arrive unheard.
    Authorizer()->AddHandler(recorder_);
    account_->service->Receiver()->AddHandler(recorder_);
    account_->service->Sender()->AddHandler(recorder_);
    account_->service->Contacts()->AddHandler(recorder_);
  }

  // The service gives one shared authorizer to all its controls, so the one reached through the
  // receiver also governs the sender and the contacts.
  xEmail::eAuthorizer* Authorizer() { return account_->service->Receiver()->Authorizer(); }

  // Delivers answers on this (the owner's) thread until `done` holds.
  bool Pump(const std::function<bool()>& done) {
    // The callbacks run inside ProcessResponses, on this thread, so the recorder needs no lock. A
    // test that waited without pumping would see no answer. The result is false when the time runs
    // out before `done` holds.
    return zvk_testing::PumpUntil(done, [&] {
      account_->ProcessResponses();
      owner_breaker_.Sleep();
    });
  }
  // The count is the total of what the recorder holds, not the number of new answers. A test that
  // clears one of the lists has to lower its expectation to match.
  bool AuthAnswers(size_t count) {
    return Pump([&] {
      return recorder_->urls.size() + recorder_->completed.size() + recorder_->failed.size() >= count;
    });
  }
  size_t AuthCount() const {
    return recorder_->urls.size() + recorder_->completed.size() + recorder_->failed.size();
  }

  // Starts a browser sign-in and gives the address the stand-in's authorize
  // endpoint redirects to.
  std::string SignInRedirect() {
    // Both sizes are taken before the start, because the start can end in an address or in a
    // failure. Waiting for either one lets a refused start return an empty string at once instead
    // of using up the whole wait.
    const size_t before = recorder_->urls.size();
    const size_t failed = recorder_->failed.size();
    // Credentials without any token leave the authorizer no way but the browser.
    Authorizer()->RequestAuthStart(xEmail::eOAuth2Credentials());
    if (!Pump([&] { return recorder_->urls.size() > before || recorder_->failed.size() > failed; })) {
      return "";
    }
    if (recorder_->urls.size() == before) return "";
    return FollowRedirect(recorder_->urls.back());
  }
  // The Location of the answer to a GET of `url` over verified TLS.
  std::string FollowRedirect(const std::string& url) const {
    // curl is run without the option to follow redirects, so it only reports where the answer
    // points. The URL is quoted because its '&' and '?' have a meaning in the shell.
    const auto result = zvk_testing::RunCommand(
        "curl -s -o /dev/null --max-time 30 --cacert " + zvk_testing::ShellQuote(standin_.CaFile()) +
        " -w '%{redirect_url}' " + zvk_testing::ShellQuote(url));
    // An answer that is no redirect makes curl print nothing, so the caller sees an empty string
    // here too.
    return result.status == 0 ? result.output : std::string();
  }
  int TokenPosts() const {
    const std::vector<std::string> requests = standin_.Requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const std::string& line) {
      // rfind with position 0 tests for a prefix. The closing space ends the path, so a longer
      // path does not count. The code exchange and the refresh post to the same address, and both
      // are counted.
      return line.rfind("POST /common/oauth2/v2.0/token ", 0) == 0;
    }));
  }
  // Signs in with tokens that are valid for an hour: no network.
  void SignInWithTokens(const std::string& access_token) {
    const size_t before = recorder_->completed.size();
    Authorizer()->RequestAuthStart(xEmail::eOAuth2Credentials(
        "user@example.com", access_token, static_cast<int64_t>(GetTimeNow()) + 3600, "refresh-0"));
    ASSERT_TRUE(Pump([&] { return recorder_->completed.size() > before; }));
  }
  // Waits for the state and not for a recorded answer. The state has to be back at NOT_AUTHORIZED
  // before the next start, because a start while a code is awaited is refused.
  void CancelSignIn() {
    Authorizer()->RequestAuthCancel();
    ASSERT_TRUE(Pump([&] { return Authorizer()->GetState() == xEmail::AUTH_STATE_NOT_AUTHORIZED; }));
  }

  const eStandIn& standin_;
  eThreadBreaker owner_breaker_;
  std::unique_ptr<SettingScope<std::string>> ca_, graph_host_, login_host_;
  eServiceSettings settings_;
  std::shared_ptr<eRecorder> recorder_ = std::make_shared<eRecorder>();
  // Declared last, so it is also the first member to be destroyed, ahead of the breaker, the
  // settings and the setting scopes that it works with.
  std::unique_ptr<xEmail::eEmailAccount> account_;
};

TEST_F(GraphService, BrowserSignInWithStateAndPkceEndsWithTheAccountAddress) {
  Create();
  Authorizer()->RequestAuthStart(xEmail::eOAuth2Credentials());
  ASSERT_TRUE(AuthAnswers(1));
  ASSERT_EQ(recorder_->urls.size(), 1u) << "failed: " << recorder_->failed.size();
  const std::string url = recorder_->urls[0];
  EXPECT_EQ(url.rfind("https://" + standin_.Host() + "/common/oauth2/v2.0/authorize?", 0), 0u) << url;
  EXPECT_EQ(Param(url, "client_id"), "test-app");
  EXPECT_EQ(Param(url, "response_type"), "code");
  EXPECT_EQ(Param(url, "redirect_uri"), kRedirectUri);
  // Param decodes the value, so the scopes appear here with plain spaces; the next check makes
  // sure that the address itself carries none.
  EXPECT_EQ(Param(url, "scope"), "offline_access User.Read Mail.Send Mail.ReadWrite Contacts.Read");
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_GE(Param(url, "state").size(), 32u);
  // A SHA-256 has 256 bits and a base64url character holds 6, so 42.7 rounds up to 43 characters
  // without padding.
  EXPECT_EQ(Param(url, "code_challenge").size(), 43u) << "base64url of a SHA-256";
  EXPECT_EQ(Param(url, "code_challenge_method"), "S256");
  EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_WAIT_USER_CODE);
  // A refused request gives -1 and must produce no answer either: the check of answers[0] further
  // down relies on the list still being empty.
  EXPECT_EQ(account_->service->Receiver()->RequestFoldersList(""), -1) << "not signed in yet";
  // A second start while the code is awaited is refused; the sign-in goes on.
  Authorizer()->RequestAuthStart(xEmail::eOAuth2Credentials());
  // The total is now one address plus one failure.
  ASSERT_TRUE(AuthAnswers(2));
  EXPECT_EQ(recorder_->failed, std::vector<xEmail::eAuthFailReason>{xEmail::AUTH_FAIL_BY_IRRELEVANT_STATE});
  EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_WAIT_USER_CODE);
  // Takes the total back from 2 to 1, so that the next wait for 2 ends with the completed sign-in
  // and not at once.
  recorder_->failed.clear();

  const std::string redirect = FollowRedirect(url);
  ASSERT_EQ(redirect.rfind(std::string(kRedirectUri) + "?", 0), 0u) << redirect;
  EXPECT_EQ(Param(redirect, "state"), Param(url, "state"));
  // The code contains '/' and '+'. A bare '+' in a query would be read as a space, which would
  // spoil the code, so both must arrive percent-encoded.
  EXPECT_NE(redirect.find("code=M.C1%2Fcode%2B"), std::string::npos) << "the code travels encoded";
  // The whole redirect is handed over, not just the code, since the authorizer also has to check
  // its address and state.
  Authorizer()->RequestAuthWithCode(redirect);
  ASSERT_TRUE(AuthAnswers(2));
  ASSERT_EQ(recorder_->completed.size(), 1u) << "failed: " << recorder_->failed.size();
  const xEmail::eOAuth2Credentials& tokens = recorder_->completed[0];
  // The start carried no address, so this one was learned during the sign-in.
  EXPECT_EQ(tokens.email, "user@example.com");
  EXPECT_EQ(tokens.access_token.rfind("fresh-", 0), 0u);
  EXPECT_EQ(tokens.refresh_token.rfind("refresh-", 0), 0u);
  EXPECT_GT(static_cast<uint64_t>(tokens.access_token_expiration_dt), GetTimeNow());
  EXPECT_EQ(TokenPosts(), 1);

  // Signed in: the controls take requests, with the new token.
  const int id = account_->service->Receiver()->RequestFoldersList("");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(Pump([&] { return !recorder_->answers.empty(); }));
  EXPECT_EQ(recorder_->answers[0].id, id);
  EXPECT_EQ(recorder_->answers[0].result, 0);
  EXPECT_EQ(recorder_->answers[0].text, "6 folders");
  // The spaces around the token make the match cover the whole item of the log line, so a longer
  // token that merely contains this one does not pass.
  EXPECT_NE(standin_.Requests().back().find(" " + tokens.access_token + " "), std::string::npos);

  // The same redirect again is refused and exchanges nothing.
  Authorizer()->RequestAuthWithCode(redirect);
  // One address, one completion and now one failure make 3. The refusal must leave the existing
  // sign-in as it is, which the state check below confirms.
  ASSERT_TRUE(AuthAnswers(3));
  EXPECT_EQ(recorder_->failed, std::vector<xEmail::eAuthFailReason>{xEmail::AUTH_FAIL_BY_USER_CANCEL});
  EXPECT_EQ(TokenPosts(), 1);
  EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);
}

TEST_F(GraphService, RedirectsThatAreNotTheSignInsOwnAreRefusedAndEndIt) {
  Create();
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> change;
  };
  // Each case alters one thing in an otherwise valid redirect, so the refusal can only come from
  // that. The wrong state is 32 characters long, so length alone does not give it away; "no state"
  // keeps the parameter with an empty value; "error" keeps a valid code and state; the look-alike
  // host matches the real address up to the port, which catches a comparison that stops there.
  const Case cases[] = {
      {"wrong state", [](const std::string& r) { return WithParam(r, "state", std::string(32, 'a')); }},
      {"no state", [](const std::string& r) { return WithParam(r, "state", ""); }},
      {"error", [](const std::string& r) { return r + "&error=access_denied"; }},
      {"other address",
       [](const std::string& r) { return "https://localhost:13758/other" + r.substr(r.find('?')); }},
      {"look-alike host",
       [](const std::string& r) { return "https://localhost:13758.evil.example/graph" + r.substr(r.find('?')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string redirect = SignInRedirect();
    ASSERT_FALSE(redirect.empty());
    // Read again for each case, because the list keeps growing over the loop.
    const size_t failed = recorder_->failed.size();
    Authorizer()->RequestAuthWithCode(c.change(redirect));
    ASSERT_TRUE(Pump([&] { return recorder_->failed.size() > failed; }));
    EXPECT_EQ(recorder_->failed.back(), xEmail::AUTH_FAIL_BY_USER_CANCEL);
    // The sign-in is over: its own redirect no longer counts either.
    Authorizer()->RequestAuthWithCode(redirect);
    // The altered redirect added one failure and its unaltered form must add a second, hence the
    // +1.
    ASSERT_TRUE(Pump([&] { return recorder_->failed.size() > failed + 1; }));
    EXPECT_EQ(recorder_->failed.back(), xEmail::AUTH_FAIL_BY_USER_CANCEL);
    // The switches are not set again inside the loop, so the 0 covers all the cases up to this
    // one: no refused redirect may reach the token endpoint.
    EXPECT_EQ(TokenPosts(), 0);
    EXPECT_TRUE(recorder_->completed.empty());
    // Without this the next SignInRedirect could be refused for its state and return an empty
    // string.
    CancelSignIn();
  }
  // The provider's own refusal comes back as an error redirect.
  standin_.SetSwitches(R"({"deny": true})");
  const std::string denied = SignInRedirect();
  EXPECT_EQ(Param(denied, "error"), "access_denied");
  const size_t failed = recorder_->failed.size();
  Authorizer()->RequestAuthWithCode(denied);
  ASSERT_TRUE(Pump([&] { return recorder_->failed.size() > failed; }));
  EXPECT_EQ(recorder_->failed.back(), xEmail::AUTH_FAIL_BY_USER_CANCEL);
}

TEST_F(GraphService, StartPathsWithoutABrowser) {
  // Taken once for the whole table. The clock can only have moved on when a row runs, so the row
  // whose expiry equals `now` is expired by then at the latest.
  const int64_t now = static_cast<int64_t>(GetTimeNow());
  // `reason` is compared only in rows that do not complete; in the others it is a filler.
  struct Case {
    const char* name;
    const char* client_id;
    const char* switches;
    xEmail::eOAuth2Credentials credentials;
    bool completes;
    xEmail::eAuthFailReason reason;
    int token_posts;
  };
  // The number of posts shows the path taken: 0 when the token is used as it is or the settings
  // stop the start, 1 when a refresh was tried. Empty credentials with only a refresh token go to
  // the refresh as well. A refresh that succeeds but grants too few scopes still ends in a
  // failure.
  const Case cases[] = {
      {"unexpired token", "test-app", "{}", {"user@example.com", "good", now + 3600, "r"}, true,
       xEmail::AUTH_FAIL_BY_TIMEOUT, 0},
      // An expiry equal to now counts as expired.
      {"expired token", "test-app", "{}", {"user@example.com", "old", now, "r"}, true,
       xEmail::AUTH_FAIL_BY_TIMEOUT, 1},
      {"refused refresh", "test-app", "{}", {"user@example.com", "old", now - 5, "revoked"}, false,
       xEmail::AUTH_FAIL_BY_INVALID_CONFIG, 1},
      {"too few scopes", "test-app", R"({"scope": "offline_access User.Read Mail.Send Mail.ReadWrite"})",
       {"", "", 0, "r"}, false, xEmail::AUTH_FAIL_BY_INVALID_SCOPE, 1},
      {"a scope that only starts alike", "test-app",
       R"({"scope": "offline_access User.ReadBasic.All Mail.Send Mail.ReadWrite Contacts.Read"})",
       {"", "", 0, "r"}, false, xEmail::AUTH_FAIL_BY_INVALID_SCOPE, 1},
      {"no application id", "", "{}", {"user@example.com", "good", now + 3600, "r"}, false,
       xEmail::AUTH_FAIL_BY_INVALID_CONFIG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also starts the count of token posts anew, so each row can state its own number.
    standin_.SetSwitches(c.switches);
    settings_.client_id = c.client_id;
    // A new recorder lets each row wait for a total of 1 and read element 0. It has to be in place
    // before Create, which adds it as a handler.
    recorder_ = std::make_shared<eRecorder>();
    Create();
    Authorizer()->RequestAuthStart(c.credentials);
    ASSERT_TRUE(AuthAnswers(1));
    // Holds for the failing rows as well: a refused refresh reports its failure and does not fall
    // back to the browser.
    EXPECT_TRUE(recorder_->urls.empty());
    if (c.completes) {
      ASSERT_EQ(recorder_->completed.size(), 1u);
      EXPECT_EQ(recorder_->completed[0].email, "user@example.com") << "a refresh keeps the address";
      EXPECT_GT(static_cast<uint64_t>(recorder_->completed[0].access_token_expiration_dt), GetTimeNow());
      EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);
    } else {
      ASSERT_EQ(recorder_->failed.size(), 1u);
      EXPECT_EQ(recorder_->failed[0], c.reason);
      EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
    }
    EXPECT_EQ(TokenPosts(), c.token_posts);
    // Ends the account before the next row changes the settings and replaces the recorder.
    account_.reset();
  }
}

TEST_F(GraphService, AnExpiredTokenIsRefreshedOnceAndTheRequestAnswered) {
  Create();
  struct Case {
    int unauthorized;  // answers of 401 in a row
    int result;
  };
  // With one 401 the request is refused, the token renewed and the repeat succeeds. With two, the
  // repeat is refused as well, and the request must then end instead of refreshing again.
  const Case cases[] = {
      {1, 0},
      {2, static_cast<int>(xEmail::eEmailResult::FAIL_UNAUTHORIZED)},
  };
  // Signed in once for both cases, so the second one starts with the token that the first one
  // renewed.
  SignInWithTokens("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unauthorized);
    standin_.SetSwitches("{\"unauthorized\": " + std::to_string(c.unauthorized) + "}");
    recorder_->answers.clear();
    const size_t completed = recorder_->completed.size();
    const int id = account_->service->Receiver()->RequestEmailHeader("INBOX", "m01");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Pump([&] { return !recorder_->answers.empty(); }));
    ASSERT_EQ(recorder_->answers.size(), 1u);
    EXPECT_EQ(recorder_->answers[0].id, id);
    EXPECT_EQ(recorder_->answers[0].result, c.result);
    EXPECT_EQ(TokenPosts(), 1) << "one refresh";
    // The refresh told the core its new tokens, the address kept.
    ASSERT_TRUE(Pump([&] { return recorder_->completed.size() > completed; }));
    const xEmail::eOAuth2Credentials& renewed = recorder_->completed.back();
    EXPECT_EQ(renewed.email, "user@example.com");
    const std::vector<std::string> requests = standin_.Requests();
    // The three are the refused request, the token post and the repeat, in that order, so index 2
    // must carry the renewed token. A second refresh would make the list longer.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].find(" " + renewed.access_token + " "), std::string::npos) << requests[2];
    if (c.result == 0) {
      EXPECT_EQ(recorder_->answers[0].text, "Note m01");
    }
    // Applies to the second case too: a request that ends unauthorized after a successful refresh
    // does not sign the account out.
    EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_AUTHORIZED);
  }
}

// A token the mailbox refuses sends the requests to wait for a refresh; a
// refresh the token endpoint refuses ends them with FAIL_UNAUTHORIZED when
// it fails, not with a time-out at their deadline (60 s), and signs the
// account out.
TEST_F(GraphService, ARefusedRefreshEndsTheWaitingRequestsWithUnauthorizedAtOnce) {
  Create();
  const size_t completed = recorder_->completed.size();
  Authorizer()->RequestAuthStart(xEmail::eOAuth2Credentials(
      "user@example.com", "expired", static_cast<int64_t>(GetTimeNow()) + 3600, "revoked"));
  ASSERT_TRUE(Pump([&] { return recorder_->completed.size() > completed; }));
  const auto start = std::chrono::steady_clock::now();
  // Both requests are made before the first pump, so that both can be waiting when the single
  // refresh fails.
  const int header_id = account_->service->Receiver()->RequestEmailHeader("INBOX", "m01");
  const int contacts_id = account_->service->Contacts()->RequestContactsList();
  ASSERT_GT(header_id, 0);
  ASSERT_GT(contacts_id, 0);
  ASSERT_TRUE(Pump([&] { return recorder_->answers.size() >= 2; }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Half the deadline leaves room for a slow machine and still tells an early end from a time-out:
  // with a deadline of 60 s the limit is 30 s.
  EXPECT_LT(seconds, g_actionTimeout.Value() / 2.0) << "waited for the deadline";
  ASSERT_EQ(recorder_->answers.size(), 2u);
  for (const auto& answer : recorder_->answers) {
    // The contacts answer is compared with the number from the e-mail enum, so the check needs
    // FAIL_UNAUTHORIZED to have the same value in both enums.
    EXPECT_EQ(answer.result, static_cast<int>(xEmail::eEmailResult::FAIL_UNAUTHORIZED)) << answer.text;
  }
  EXPECT_EQ(TokenPosts(), 1) << "one refresh for both";
  ASSERT_TRUE(Pump([&] { return !recorder_->failed.empty(); }));
  // Two requests were waiting, but the owner must hear of the lost sign-in only once.
  EXPECT_EQ(recorder_->failed.size(), 1u);
  EXPECT_EQ(Authorizer()->GetState(), xEmail::AUTH_STATE_NOT_AUTHORIZED);
}

TEST_F(GraphService, EveryRequestKindIsAnsweredOnceWithItsOwnId) {
  Create();
  SignInWithTokens("good");
  xEmail::iReceiverControl* receiver = account_->service->Receiver();
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Me", "user@example.com");
  message.to.push_back(xEmail::eEmailBox("Bob", "bob@example.com"));
  message.subject = "carrier";
  message.text = "<p>hello</p>";
  message.is_html = true;
  struct Expected {
    int result;
    std::string text;
  };
  // Ids count per control: the receiver's are 1, 2, ... in request order.
  std::vector<std::pair<int, Expected>> sent;
  // The same request is made twice on purpose: equal requests must not be merged, and each id gets
  // its own answer.
  sent.push_back({receiver->RequestFoldersList(""), {0, "6 folders"}});
  sent.push_back({receiver->RequestFoldersList(""), {0, "6 folders"}});
  sent.push_back({receiver->RequestEmailsCount("F1"), {0, "count 3"}});
  sent.push_back({receiver->RequestEmail("INBOX", "m02"), {0, "Note m02|<p>body of m02</p>"}});
  sent.push_back({receiver->RequestEmailHeader("INBOX", "m03"), {0, "Note m03"}});
  sent.push_back({receiver->RequestEmailContent("INBOX", "m04"), {0, "<p>body of m04</p>"}});
  sent.push_back({receiver->RequestEmailMarkAsRead("INBOX", "m05"), {0, "read"}});
  // A message that does not exist must still be answered, with an error and an empty subject.
  sent.push_back({receiver->RequestEmailHeader("INBOX", "missing"),
                  {static_cast<int>(xEmail::eEmailResult::FAIL_BY_SERVICE), ""}});
  const int send_id = account_->service->Sender()->RequestSendEmail(message);
  const int contacts_id = account_->service->Contacts()->RequestContactsList();
  // Eight receiver requests give the ids 1 to 8. The lookup below depends on this, since it uses
  // id - 1 as the index into `sent`.
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].first, static_cast<int>(i) + 1);
  EXPECT_EQ(send_id, 1);
  EXPECT_EQ(contacts_id, 1);

  const size_t total = sent.size() + 2;
  ASSERT_TRUE(Pump([&] { return recorder_->answers.size() >= total; })) << [&] {
    std::string got;
    for (const auto& answer : recorder_->answers) {
      got += std::to_string(answer.id) + ":" + std::to_string(answer.result) + ":" + answer.text + "\n";
    }
    for (const std::string& line : standin_.Requests()) got += line + "\n";
    return got;
  }();
  // A short further pass: nothing answers twice.
  EXPECT_FALSE(zvk_testing::PumpUntil([&] { return recorder_->answers.size() > total; },
                                      [&] { account_->ProcessResponses(); }, 0.3));
  ASSERT_EQ(recorder_->answers.size(), total);
  std::map<int, int> seen;
  for (const auto& answer : recorder_->answers) {
    // Id 1 occurs three times, once per control, so the sender's and the contacts' answers are
    // sorted out by text before the id is used as an index.
    if (answer.text == "sent") {
      EXPECT_EQ(answer.id, send_id);
      EXPECT_EQ(answer.result, 0);
      continue;
    }
    if (answer.text == "3 contacts") {
      EXPECT_EQ(answer.id, contacts_id);
      EXPECT_EQ(answer.result, 0);
      continue;
    }
    // These bounds are fatal checks because the id becomes an index right after them.
    ASSERT_GE(answer.id, 1);
    ASSERT_LE(answer.id, static_cast<int>(sent.size()));
    const Expected& want = sent[static_cast<size_t>(answer.id - 1)].second;
    EXPECT_EQ(answer.result, want.result) << answer.id;
    EXPECT_EQ(answer.text, want.text) << answer.id;
    // The increment comes first, so the first answer for an id gives 1 and a repeat gives 2.
    EXPECT_EQ(++seen[answer.id], 1) << "answered twice: " << answer.id;
  }
  const std::vector<std::string> mails = standin_.Sent();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("carrier"), std::string::npos);
  EXPECT_NE(mails[0].find("bob@example.com"), std::string::npos);
}

TEST(GraphScopes, EachRequiredScopeMustBeGrantedAsAWholeItem) {
  struct Case {
    const char* granted;
    const char* missing;  // null: valid
  };
  // Order and extra scopes do not matter, and the form with the Graph address in front counts as
  // the same scope. A longer name such as "User.Read.All" does not stand for "User.Read", and the
  // comparison minds upper and lower case.
  const Case cases[] = {
      {"offline_access User.Read Mail.Send Mail.ReadWrite Contacts.Read", nullptr},
      {"Contacts.Read https://graph.microsoft.com/Mail.ReadWrite https://graph.microsoft.com/Mail.Send "
       "https://graph.microsoft.com/User.Read offline_access openid",
       nullptr},
      {"offline_access User.Read Mail.Send Mail.ReadWrite", "Contacts.Read"},
      {"offline_access User.Read.All Mail.Send Mail.ReadWrite Contacts.Read", "User.Read"},
      {"offline_access User.Read Mail.Send Mail.ReadWrite.Shared Contacts.Read", "Mail.ReadWrite"},
      {"offline_access user.read Mail.Send Mail.ReadWrite Contacts.Read", "User.Read"},
      {"", "offline_access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granted);
    std::vector<std::string> lines;
    // The observer refers to `lines`, which lives for one pass of the loop, so it has to be
    // removed before the pass ends. The check in between is an EXPECT, which does not leave the
    // function early.
    SetLogObserver([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(IsScopeValid(c.granted), c.missing == nullptr);
    SetLogObserver(nullptr);
    int named = 0;
    for (const std::string& line : lines) {
      // The comparison yields 0 or 1 and is added to the count. For a valid row the scope name is
      // empty, so any "Not enough scope" line would count, and 0 is expected.
      named += line.find(std::string("Not enough scope. Need/") + (c.missing ? c.missing : "")) !=
               std::string::npos;
    }
    EXPECT_EQ(named, c.missing == nullptr ? 0 : 1);
  }
}

}  // namespace
}  // namespace xEmailMSGraph
