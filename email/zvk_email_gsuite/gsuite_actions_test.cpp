// Gmail actions over real TLS connections to the loopback stand-in of
// testing/gmail_standin.sh: every action answered, paged searches, resends
// after drops, token refreshes after 401, time-outs, one connection per
// action, refused certificates; and the action and processor rules that
// need no network.
#include "zvk_email_gsuite/internal/gsuite_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/email_responses.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_net/net_settings.h"
#include "testing/console_capture.h"
#include "testing/gmail_standin.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xEmailGSuite {
namespace {

using gsuite_test::eStandIn;
using zvk_testing::SettingScope;

// The owner's side of a control: keeps every response it is handed.
class eTestControl : public xEmail::iRequestProcessor {
 public:
  // Both pointers stay null: the tests only collect responses here, and requests go straight to an
  // eHTTPControl instead.
  eTestControl() : xEmail::iRequestProcessor(nullptr, nullptr) {}
  void ProcessRequest(const std::shared_ptr<xEmail::eRequest>&) override {}
  // Reached through ProcessResponses(), which empties the queue that the actions push to.
  // Responses are kept in the order they are delivered, which need not be the order the actions
  // were added in.
  void ProcessResponse(const std::shared_ptr<xEmail::eResponse>& response) override {
    got.push_back(response);
  }
  // Grows until a test clears it. Tests with several cases clear it before each one, because
  // Answered() compares the total size.
  std::vector<std::shared_ptr<xEmail::eResponse>> got;
};

// An authorizer whose refresh is a real token exchange with the stand-in.
class eTestAuthorizer : public xEmail::eAuthorizer {
 public:
  // Starts out authorized with whatever token it is given, so an action sends even "expired" at
  // once and learns from the server's 401 that it is stale. The manager is kept as a plain pointer
  // and has to outlive this object.
  eTestAuthorizer(eTransportManager* manager, const std::string& access_token,
                  const std::string& refresh_token)
      : xEmail::eAuthorizer(nullptr, nullptr), http(manager) {
    credentials = std::make_shared<xEmail::eOAuth2Credentials>("user@example.com", access_token, 0,
                                                               refresh_token);
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
  }
  // Ends a token exchange still in flight while the object is whole, since the callback of that
  // exchange captures `this`.
  ~eTestAuthorizer() override { http.Done(); }
  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>&) override {}
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>&) override {}
  // Several actions may hit a 401 together and each ask for a refresh. The first call starts the
  // exchange and the others share its outcome, so one POST /token serves them all.
  void RefreshTokens() override {
    // Counted ahead of the guard, so this is the number of calls, not the number of token
    // exchanges.
    ++refresh_calls;
    if (refreshing_) return;
    refreshing_ = true;
    SetState(xEmail::AUTH_STATE_REFRESHING_TOKENS);
    // The constructor and the success branch below both store eOAuth2Credentials, so the cast
    // finds that type.
    auto current = std::dynamic_pointer_cast<xEmail::eOAuth2Credentials>(credentials);
    // The refresh token goes with `false` here, where the time-out test passes `true` along with
    // "code". The exchange advances only while this http control is stepped, which the fixture
    // does in Step().
    http.AddAction<eActionAuth>(
        this, -1, "client.apps", "secret", "http://127.0.0.1/", current->refresh_token, false,
        [this](const xEmail::eOAuth2Credentials& fresh, xEmail::eTokensResult result) {
          // Cleared first and on either outcome; if it stayed set after a failed exchange, later
          // calls would be counted but would start nothing.
          refreshing_ = false;
          SetState(result == xEmail::eTokensResult::SUCCESS ? xEmail::AUTH_STATE_AUTHORIZED
                                                            : xEmail::AUTH_STATE_NOT_AUTHORIZED);
          if (result != xEmail::eTokensResult::SUCCESS) {
            // On failure the old credentials stay in place, and the pushed response tells of the
            // refusal.
            PushResponseAuthFailed(xEmail::AUTH_FAIL_BY_INVALID_CREDENTIALS);
            return;
          }
          // Replaced before the response is pushed, because the response is built from this member
          // and has to carry the fresh tokens.
          credentials = std::make_shared<xEmail::eOAuth2Credentials>(fresh);
          PushResponseAuthCompleted(credentials);
        });
  }

  // Public so that the fixture can step it; it is separate from the control that runs the mail
  // actions.
  eHTTPControl http;
  int refresh_calls = 0;

 private:
  bool refreshing_ = false;
};

class GmailActions : public ::testing::Test {
 protected:
  // The manager is given the addresses of the pool and the breaker, so both are declared before
  // it: they are built earlier and destroyed later.
  GmailActions()
      : standin_(eStandIn::Shared()),
        breaker_(5, 0.0f),
        pool_(16),
        manager_(AdoptRef(new eTransportManager(&pool_, &breaker_))) {}
  // The order matters. The mail actions hold the authorizer's address, so their control goes
  // first, then the authorizer with its own control. Both controls point at the manager, which
  // closes its connections last. After a skipped SetUp() the two pointers are null and the resets
  // do nothing.
  ~GmailActions() override {
    control_http_.reset();
    authorizer_.reset();
    manager_->CloseAll();
  }

  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(standin_.Running(), "gmail_standin.sh: " + standin_.Error());
    ca_ = std::make_unique<SettingScope<std::string>>(xNet::settings::g_sslCAFile, standin_.CaFile());
    UseHost("port");
    standin_.SetSwitches("{}");
    SignIn("good", "refresh-0");
  }

  // Points the three hosts at one listener of the stand-in.
  void UseHost(const std::string& which) {
    // Ends the scopes of an earlier call before new ones start. Otherwise a new scope would begin
    // on top of the previous override rather than on the setting's own value.
    hosts_.clear();
    for (eSet<std::string>* host : {&g_oauth2Host, &g_apiHost, &g_peopleHost}) {
      hosts_.push_back(std::make_unique<SettingScope<std::string>>(*host, standin_.Host(which)));
    }
  }
  void SignIn(const std::string& access_token, const std::string& refresh_token) {
    // Null on the first call, which comes from SetUp(). Later calls end the old actions here
    // without responses, so none of them turns up in the next case's results.
    if (control_http_) control_http_->Done();
    control_http_ = std::make_unique<eHTTPControl>(manager_.get());
    // Replaced after the control: the old control's actions hold the old authorizer's address, so
    // they must be gone before it is.
    authorizer_ = std::make_unique<eTestAuthorizer>(manager_.get(), access_token, refresh_token);
  }

  // One service step and one owner step.
  void Step() {
    // Connections are served first, so that what arrived is seen in this step. Tokens are handled
    // before the mail actions, which can then go on with fresh ones, and responses come last, so
    // an answer pushed in this step reaches `got` in the same step.
    manager_->Update();
    authorizer_->http.ProcessRequests();
    control_http_->ProcessRequests();
    authorizer_->ProcessResponses();
    control_.ProcessResponses();
  }
  // Steps until `count` responses came; false when they did not in time.
  bool Answered(size_t count = 1, double seconds = zvk_testing::kWaitSeconds) {
    // The count is the total since `got` was last cleared, and more responses than asked for also
    // pass. Tests that need an exact number check the size themselves.
    return zvk_testing::PumpUntil([&] { return control_.got.size() >= count; }, [&] { Step(); },
                                  seconds);
  }
  template <class R>
  const R& Response(size_t index = 0) const {
    // The index follows the order of arrival, not the request id. An index past the end throws
    // from at().
    auto* response = dynamic_cast<const R*>(control_.got.at(index).get());
    EXPECT_NE(response, nullptr);
    return *response;
  }
  template <class A, class... Args>
  std::shared_ptr<A> Add(Args&&... args) {
    // Ids rise from 1 in the order of the Add() calls and go on rising through the cases of one
    // test. A test that looks answers up by id therefore depends on the order of its Add() lines.
    return control_http_->AddAction<A>(authorizer_.get(), next_id_++, &control_, std::forward<Args>(args)...);
  }
  // Counts log lines that start with the prefix: rfind with position 0 can match only at the start
  // of the line. The exact counts per case rely on SetSwitches() beginning a fresh log.
  size_t CountRequests(const std::string& prefix) const {
    const std::vector<std::string> lines = standin_.Requests();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    }));
  }

  const eStandIn& standin_;
  eThreadBreaker breaker_;
  eThreadPool pool_;
  eReferencedHolder<eTransportManager> manager_;
  std::unique_ptr<SettingScope<std::string>> ca_;
  std::vector<std::unique_ptr<SettingScope<std::string>>> hosts_;
  // Declared before the authorizer and the control, so it outlives them: the actions hold its
  // address and push their responses to it.
  eTestControl control_;
  std::unique_ptr<eTestAuthorizer> authorizer_;
  std::unique_ptr<eHTTPControl> control_http_;
  int32_t next_id_ = 1;
};

// Nine different actions are under way together and get the ids 1 to 9 in the order they are
// added. The checks below look each answer up by that id, so moving an Add() line means changing
// the checks too.
TEST_F(GmailActions, EveryMailActionIsAnsweredFromTheStandIn) {
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Ann", "ann@example.com");
  message.to.emplace_back("Bob", "bob@example.com");
  message.subject = "Carrier";
  message.text = "hello";

  Add<eActionGetFolders>();
  Add<eActionGetCount>("INBOX");
  Add<eActionGetEmail>("m07");
  Add<eActionGetEmailHeader>("m08");
  Add<eActionGetEmailContent>("m09");
  Add<eActionEmailMarkAsReaded>("m10");
  Add<eActionGetContactsList>();
  Add<eActionSendEmail>(message);
  Add<eActionGetEmailContent>("nope");
  ASSERT_TRUE(Answered(9));
  // Each action answers on its own connection, in whatever order they come.
  std::map<int32_t, std::shared_ptr<xEmail::eResponse>> by_id;
  for (const auto& response : control_.got) by_id[response->requestId] = response;
  // Nine distinct ids show that no action went unanswered; a double answer in place of a missing
  // one would leave the map smaller.
  ASSERT_EQ(by_id.size(), 9u);

  // A cast to a reference throws when the response is of another type, so a wrong kind of answer
  // fails the test right here.
  auto& folders = dynamic_cast<const xEmail::eResponseFoldersList&>(*by_id[1]);
  EXPECT_EQ(folders.result, xEmail::eFoldersListResult::SUCCESS);
  EXPECT_EQ(folders.folders.size(), 5u);
  auto& count = dynamic_cast<const xEmail::eResponseEmailsCount&>(*by_id[2]);
  EXPECT_EQ(count.result, xEmail::eEmailsCountResult::SUCCESS);
  EXPECT_EQ(count.count, 45u);
  auto& email = dynamic_cast<const xEmail::eResponseEmail&>(*by_id[3]);
  EXPECT_EQ(email.result, xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(email.header.subject, "Note m07");
  EXPECT_EQ(email.content, "<p>body of m07</p>");
  auto& header = dynamic_cast<const xEmail::eResponseEmailHeader&>(*by_id[4]);
  EXPECT_EQ(header.result, xEmail::eEmailResult::SUCCESS);
  ASSERT_EQ(header.header.from.size(), 1u);
  EXPECT_EQ(header.header.from[0].name, "Ann Sender");
  auto& content = dynamic_cast<const xEmail::eResponseEmailContent&>(*by_id[5]);
  EXPECT_EQ(content.content, "<p>body of m09</p>");
  auto& read = dynamic_cast<const xEmail::eResponseEmailMarkAsReaded&>(*by_id[6]);
  EXPECT_EQ(read.result, xEmail::eEmailResult::SUCCESS);
  auto& contacts = dynamic_cast<const xEmail::eResponseContactsList&>(*by_id[7]);
  EXPECT_EQ(contacts.result, xEmail::eContactsListResult::SUCCESS);
  // Three contacts, in pages of two: the second page asked with the token.
  ASSERT_EQ(contacts.contacts.size(), 3u);
  EXPECT_EQ(contacts.contacts[2].addresses.at(0).address, "carol@example.com");
  EXPECT_EQ(CountRequests("GET /v1/people/me/connections?"), 2u);
  // The prefix holds the whole query, with the commas escaped as %2C, and ends in the space after
  // the URL, so an extra or missing parameter would not match. The client asks for 2000 per page
  // and must still follow the token when it gets only two.
  EXPECT_EQ(CountRequests("GET /v1/people/me/connections?pageSize=2000&personFields=emailAddresses%2CphoneNumbers%2Cnames%2Caddresses&sortOrder=FIRST_NAME_ASCENDING&pageToken=2 "), 1u);
  auto& sent = dynamic_cast<const xEmail::eResponseSendEmail&>(*by_id[8]);
  EXPECT_EQ(sent.result, xEmail::eSendEmailResult::SUCCESS);
  EXPECT_EQ(standin_.Sent().size(), 1u);
  auto& missing = dynamic_cast<const xEmail::eResponseEmailContent&>(*by_id[9]);
  EXPECT_EQ(missing.result, xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID);

  // Every request carried the access token; every action used its own
  // connection, and all of them were handed back.
  for (const std::string& line : standin_.Requests()) EXPECT_NE(line.find(" good"), std::string::npos) << line;
  // A finished action leaves its control in a later ProcessRequests(), so stepping goes on after
  // the last answer.
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return control_http_->GetActions().empty(); }, [&] { Step(); }));
  // Both counts have to fall to zero: no client still listed as open, and none removed but still
  // waiting to be let go.
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return manager_->GetClientCount() == 0 && manager_->GetRemovedCount() == 0; },
                                     [&] { Step(); }));
}

TEST_F(GmailActions, SearchFollowsPagesFromTheIndexUpToTheCount) {
  // The stand-in holds m00 .. m44, in pages of maxResults (10 without it).
  struct eCase {
    const char* name;
    // -1 starts at the first hit, as 0 does.
    int32_t from_index;
    uint32_t max_count;
    std::vector<std::string> ids;  // first and last hit, or none
    size_t hits;
    size_t pages;
  };
  // With index 30 and maximum 20, the pages are m00-m19, m20-m39 and m40-m44; the first is skipped
  // whole, the second gives ten hits and the third five, so 15 hits from 3 pages. With index 5 and
  // maximum 8, m00-m07 gives three and m08-m15 the other five, ending at m12. Index 50 reads all
  // three pages, finds nothing, and is still a success.
  const eCase cases[] = {
      {"first page only", 0, 20, {"m00", "m19"}, 20, 1},
      {"skips whole pages, takes across two", 30, 20, {"m30", "m44"}, 15, 3},
      {"within pages of 8", 5, 8, {"m05", "m12"}, 8, 2},
      {"no maximum: every page", -1, 0, {"m00", "m44"}, 45, 5},
      {"index beyond the last hit", 50, 20, {}, 0, 3},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    control_.got.clear();
    standin_.SetSwitches("{}");
    Add<eActionSearch>("INBOX", xEmail::eSearchRange(c.from_index, 0, 0, c.max_count), xEmail::eSearchFilter());
    ASSERT_TRUE(Answered());
    const auto& search = Response<xEmail::eResponseEmailsSearch>();
    EXPECT_EQ(search.result, xEmail::eEmailsSearchResult::SUCCESS);
    ASSERT_EQ(search.emailDescs.size(), c.hits);
    // A case without hits has an empty `ids`, and front() and back() need a list that is not
    // empty.
    if (c.hits != 0) {
      EXPECT_EQ(search.emailDescs.front().id, c.ids[0]);
      EXPECT_EQ(search.emailDescs.back().id, c.ids[1]);
    }
    // Shows that the search stops asking once it has enough: 20 hits from index 0 take a single
    // request even though more pages exist.
    EXPECT_EQ(CountRequests("GET /gmail/v1/users/me/messages?"), c.pages);
  }
}

// A search whose answers name a page asked for before (page 3 names page 2
// again) stops there, and one that would go on stops at the page bound;
// both answer what they gathered as a partial list (FAIL_BY_SERVICE) and
// say why they stopped. A bound the search stays within changes nothing.
TEST_F(GmailActions, ListsStopAtARepeatedTokenAndAtThePageBoundAsPartialOnes) {
  struct eCase {
    const char* name;
    const char* switches;
    int pages_max;
    size_t hits;
    size_t pages;
    const char* warning;
    xEmail::eEmailsSearchResult result = xEmail::eEmailsSearchResult::FAIL_BY_SERVICE;
  };
  // Without a maximum the pages hold ten. In the cycle the third page names the second, so three
  // pages give 30 hits and no fourth request is made. A bound of 2 gives 20. A bound of 5 is met
  // exactly by the 45 hits, but the fifth page names no further one, so nothing is cut and the
  // result is SUCCESS.
  const eCase cases[] = {
      {"cycle back to page two", R"({"page_cycle": 20})", 1000, 30, 3, "names a page asked for before"},
      {"page bound", "{}", 2, 20, 2, "list cut after 2 pages (zvk_email_pagesMax)"},
      {"a bound not reached", "{}", 5, 45, 5, nullptr, xEmail::eEmailsSearchResult::SUCCESS},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    control_.got.clear();
    standin_.SetSwitches(c.switches);
    // Lives for one pass of the loop, so the next case starts from the setting's usual value.
    SettingScope<int> pages_max(xEmail::g_pagesMax, c.pages_max);
    // Made before the action is added, so that a warning from any step of the search is captured.
    zvk_testing::ConsoleCapture console;
    Add<eActionSearch>("INBOX", xEmail::eSearchRange(-1, 0, 0, 0), xEmail::eSearchFilter());
    ASSERT_TRUE(Answered());
    const auto& search = Response<xEmail::eResponseEmailsSearch>();
    EXPECT_EQ(search.result, c.result);
    EXPECT_EQ(search.emailDescs.size(), c.hits);
    EXPECT_EQ(CountRequests("GET /gmail/v1/users/me/messages?"), c.pages);
    // Where no warning is expected, the common prefix of the search messages is counted instead,
    // so any search message at all would fail the case.
    EXPECT_EQ(console.Count(c.warning != nullptr ? c.warning : "Gmail search: "), c.warning != nullptr ? 1 : 0);
  }

  // The contacts (two pages of the stand-in's three) end at the bound the
  // same way.
  control_.got.clear();
  standin_.SetSwitches("{}");
  // One page of two contacts fits the bound, and the third contact is left out.
  SettingScope<int> pages_max(xEmail::g_pagesMax, 1);
  zvk_testing::ConsoleCapture console;
  Add<eActionGetContactsList>();
  ASSERT_TRUE(Answered());
  const auto& contacts = Response<xEmail::eResponseContactsList>();
  EXPECT_EQ(contacts.result, xEmail::eContactsListResult::FAIL_BY_SERVICE);
  EXPECT_EQ(contacts.contacts.size(), 2u);
  EXPECT_EQ(console.Count("Gmail contacts: list cut after 1 pages"), 1);
}

TEST_F(GmailActions, DropsResendOnceExceptASendThatWentOut) {
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Ann", "ann@example.com");
  message.to.emplace_back("Bob", "bob@example.com");
  message.subject = "Once only";
  message.text = "hello";
  struct eCase {
    const char* name;
    int drops;
    bool send;
    // Kept as a plain number because the cases compare it with two different enums.
    int result;
    size_t requests;
  };
  // After one drop the second request is answered. After two, the second request is dropped as
  // well and there is no third. A send stops after its first request, because the client cannot
  // tell whether the server took the message, and a repeat could deliver it twice.
  const eCase cases[] = {
      {"one drop: sent again, answered", 1, false, 0, 2},
      {"two drops: FAIL_CONNECT", 2, false, -4, 2},
      {"a send is never sent twice", 1, true, -4, 1},
  };
  // Short, so that a wait for the reconnect period costs these cases little time.
  SettingScope<float> reconnect(xEmail::g_gsuiteReconnectPeriod, 0.1f);
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    control_.got.clear();
    standin_.SetSwitches("{\"drop\": " + std::to_string(c.drops) + "}");
    if (c.send) {
      Add<eActionSendEmail>(message);
    } else {
      Add<eActionGetFolders>();
    }
    ASSERT_TRUE(Answered());
    if (c.send) {
      EXPECT_EQ(static_cast<int>(Response<xEmail::eResponseSendEmail>().result), c.result);
      EXPECT_TRUE(standin_.Sent().empty());
    } else {
      EXPECT_EQ(static_cast<int>(Response<xEmail::eResponseFoldersList>().result), c.result);
    }
    EXPECT_EQ(standin_.Requests().size(), c.requests);
  }
}

// How a server ends an action's working connection, and what the action
// and the next request see: with a reconnect period of a minute, each is
// answered well within half of it, so none waited for the period. A
// request closed before its answer goes out once more on a new connection;
// one cut in the middle of its answer fails at once; a connection closed
// while its action waited for fresh tokens is made again when they come.
TEST_F(GmailActions, AfterTheServerEndsAWorkingConnectionTheRequestGoesOutAtOnce) {
  constexpr float kPeriod = 60.0f;
  SettingScope<float> reconnect(xEmail::g_gsuiteReconnectPeriod, kPeriod);
  struct eCase {
    const char* name;
    const char* switches;
    // The action's token is refused first; the refresh is held until the
    // server has closed the idle connection.
    bool idle_during_refresh;
    const char* message_id;  // the request: a message, or the labels
    int result;
    size_t requests;  // of the request's path
  };
  // Two requests mean the first was repeated: in the first case after the close, in the last with
  // the fresh token after the 401. The cut answer counts one, since a request whose answer has
  // begun is not repeated.
  const eCase cases[] = {
      {"closed before the answer", R"({"drop": 1})", false, nullptr, 0, 2},
      {"reset in the middle of the answer", R"({"reset_mid": 1})", false, "m01",
       static_cast<int>(xEmail::eEmailResult::FAIL_CONNECT), 1},
      {"idle close while the tokens are renewed", R"({"idle_close": 0.3, "hold": "/token"})", true, nullptr, 0,
       2},
  };
  auto seconds_since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    control_.got.clear();
    // A new sign-in for each case, so that tokens renewed in one case do not carry over to the
    // next.
    SignIn(c.idle_during_refresh ? "expired" : "good", "refresh-0");
    standin_.SetSwitches(c.switches);
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<eActionBase> action;
    if (c.message_id != nullptr) {
      action = Add<eActionGetEmail>(c.message_id);
    } else {
      action = Add<eActionGetFolders>();
    }
    if (c.idle_during_refresh) {
      // Waits until all of it holds at once: the action wants tokens, its connection is closed,
      // and the single token request is being held. Letting the refresh answer earlier could bring
      // the tokens while the connection was still open, and the case would test nothing.
      ASSERT_TRUE(zvk_testing::PumpUntil([&] {
        return action->GetState() == eActionBase::WAIT_TOKENS && action->GetTransport() != nullptr &&
               !action->GetTransport()->IsConnected() && CountRequests("POST /token") == 1;
      }, [&] { Step(); })) << "the server kept the idle connection";
      // Leaves out "hold", which releases the token answer. The log has to keep the request
      // already made, since the count of two below includes it.
      standin_.ChangeSwitches(R"({"idle_close": 0.3})");  // the refresh answers
      // The clock starts again, so the time spent waiting for the idle close is not charged to the
      // action.
      start = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(Answered());
    EXPECT_LT(seconds_since(start), kPeriod / 2) << "waited for the reconnect period";
    if (c.message_id != nullptr) {
      EXPECT_EQ(static_cast<int>(Response<xEmail::eResponseEmail>().result), c.result);
      EXPECT_EQ(CountRequests(std::string("GET /gmail/v1/users/me/messages/") + c.message_id), c.requests);
    } else {
      EXPECT_EQ(static_cast<int>(Response<xEmail::eResponseFoldersList>().result), c.result);
      EXPECT_EQ(CountRequests("GET /gmail/v1/users/me/labels"), c.requests);
    }

    // The next request, on a connection of its own.
    control_.got.clear();
    start = std::chrono::steady_clock::now();
    // Shows that the fault stays with its own action: a new one connects and succeeds without
    // waiting for the period.
    Add<eActionGetCount>("INBOX");
    ASSERT_TRUE(Answered());
    EXPECT_LT(seconds_since(start), kPeriod / 2);
    EXPECT_EQ(Response<xEmail::eResponseEmailsCount>().result, xEmail::eEmailsCountResult::SUCCESS);
  }
}

TEST_F(GmailActions, AnExpiredTokenIsRefreshedOnceForEveryoneAndTheRequestsAnswered) {
  SignIn("expired", "refresh-0");
  Add<eActionGetFolders>();
  Add<eActionGetCount>("INBOX");
  ASSERT_TRUE(Answered(2));
  // The two answers may come in either order, so the type of each is tested rather than its index.
  for (const auto& response : control_.got) {
    if (auto* folders = dynamic_cast<const xEmail::eResponseFoldersList*>(response.get())) {
      EXPECT_EQ(folders->result, xEmail::eFoldersListResult::SUCCESS);
    } else {
      EXPECT_EQ(dynamic_cast<const xEmail::eResponseEmailsCount&>(*response).result,
                xEmail::eEmailsCountResult::SUCCESS);
    }
  }
  // One token exchange for both; each request went out with the old token,
  // then once more with the fresh one.
  EXPECT_EQ(CountRequests("POST /token"), 1u);
  size_t fresh = 0, old = 0;
  for (const std::string& line : standin_.Requests()) {
    // Leaves out the token exchange, whose line is not a mail request.
    if (line.rfind("GET /gmail", 0) != 0) continue;
    if (line.find(" fresh-") != std::string::npos) ++fresh;
    if (line.find(" expired") != std::string::npos) ++old;
  }
  EXPECT_EQ(old, 2u);
  EXPECT_EQ(fresh, 2u);
}

TEST_F(GmailActions, UnauthorizedEndsAtOnceWhenTheRefreshFailsOrIsRefusedAgain) {
  struct eCase {
    const char* name;
    const char* access_token;
    const char* refresh_token;
    const char* switches;
    size_t mail_requests;
  };
  // A refused refresh gives no new token, so the mail request is not repeated: one request. With
  // "unauthorized" at 2 even good tokens are refused twice: the first 401 leads to a refresh and a
  // repeat, and the second ends the action instead of starting another exchange, so two mail
  // requests and one token request.
  const eCase cases[] = {
      {"refresh refused", "expired", "revoked", "{}", 1},
      {"401 again after a refresh", "good", "refresh-0", "{\"unauthorized\": 2}", 2},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    control_.got.clear();
    standin_.SetSwitches(c.switches);
    SignIn(c.access_token, c.refresh_token);
    Add<eActionGetContactsList>();
    ASSERT_TRUE(Answered());
    // Not the time-out (-5) after 60 s: the failure is known at once.
    EXPECT_EQ(Response<xEmail::eResponseContactsList>().result, xEmail::eContactsListResult::FAIL_UNAUTHORIZED);
    EXPECT_EQ(CountRequests("GET /v1/people"), c.mail_requests);
    EXPECT_EQ(CountRequests("POST /token"), 1u);
  }
}

TEST_F(GmailActions, NoAnswerEndsByTimeOutAtTheDeadline) {
  // A deadline of one second, with reconnects every 0.2 s, leaves room for several attempts before
  // the time-out.
  SettingScope<int> wait(xEmail::g_gsuite_action_wait_time, 1);
  SettingScope<float> reconnect(xEmail::g_gsuiteReconnectPeriod, 0.2f);
  struct eCase {
    const char* name;
    std::string host;
    const char* switches;
  };
  // Declared outside the loop, so that the port goes on refusing while the case runs.
  const zvk_testing::RefusingTcpPort refusing;
  const eCase cases[] = {
      {"host unreachable", refusing.Address(), "{}"},
      {"peer silent", standin_.Host(), "{\"silent\": true}"},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    control_.got.clear();
    standin_.SetSwitches(c.switches);
    // Overrides only the API host set by UseHost(), and ends with the case, before the fixture's
    // own scopes do.
    SettingScope<std::string> api(g_apiHost, c.host);
    Add<eActionGetCount>("INBOX");
    Add<eActionGetEmail>("m01");
    ASSERT_TRUE(Answered(2));
    // The indexes rest on the time-outs coming in the order the actions were added; both have the
    // same wait.
    EXPECT_EQ(Response<xEmail::eResponseEmailsCount>(0).result, xEmail::eEmailsCountResult::FAIL_BY_TIMEOUT);
    // The largest value stands for "not known", so a failure cannot be mistaken for an empty
    // mailbox, whose count is 0.
    EXPECT_EQ(Response<xEmail::eResponseEmailsCount>(0).count, UINT32_MAX);
    EXPECT_EQ(Response<xEmail::eResponseEmail>(1).result, xEmail::eEmailResult::FAIL_BY_TIMEOUT);
    standin_.SetSwitches("{}");
  }
}

TEST_F(GmailActions, TwoActionsOpenTwoConnections) {
  std::shared_ptr<eActionGetFolders> first = Add<eActionGetFolders>();
  std::shared_ptr<eActionGetFolders> second = Add<eActionGetFolders>();
  // The connection is assigned while the action is added, before any Step().
  ASSERT_NE(first->GetTransport(), nullptr);
  ASSERT_NE(second->GetTransport(), nullptr);
  EXPECT_NE(first->GetTransport(), second->GetTransport());
  EXPECT_NE(first->GetTransport()->GetId(), second->GetTransport()->GetId());
  EXPECT_EQ(manager_->GetClientCount(), 2u);
  ASSERT_TRUE(Answered(2));
  // The stand-in saw the two requests come from two client ports.
  const std::vector<std::string> lines = standin_.Requests();
  ASSERT_EQ(lines.size(), 2u);
  // The last field of a log line is the client's port, so the text after the last space tells the
  // two connections apart.
  EXPECT_NE(lines[0].substr(lines[0].rfind(' ')), lines[1].substr(lines[1].rfind(' ')));
}

TEST_F(GmailActions, ACertificateNotTrustedOrForAnotherHostMakesNoConnection) {
  SettingScope<int> wait(xEmail::g_gsuite_action_wait_time, 1);
  SettingScope<float> reconnect(xEmail::g_gsuiteReconnectPeriod, 0.2f);
  for (const char* which : {"wrong_host_port", "untrusted_port"}) {
    SCOPED_TRACE(which);
    control_.got.clear();
    standin_.SetSwitches("{}");
    UseHost(which);
    std::shared_ptr<eActionGetFolders> action = Add<eActionGetFolders>();
    bool connected = false;
    // Looked at after each step, because a connection that came up briefly and was closed again
    // would be missed by one check at the end.
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return !control_.got.empty(); }, [&] {
      Step();
      if (action->GetTransport() != nullptr && action->GetTransport()->IsConnected()) connected = true;
    }));
    EXPECT_FALSE(connected);
    // A refused certificate has no result of its own here: the action runs to its deadline and
    // ends as a time-out.
    EXPECT_EQ(Response<xEmail::eResponseFoldersList>().result, xEmail::eFoldersListResult::FAIL_BY_TIMEOUT);
    EXPECT_TRUE(standin_.Requests().empty());
  }
}

// ---------------------------------------------------------------- no network

TEST(GmailActionRules, AnswersForOtherIdsChangeNothingAndTheOwnEndsTheAction) {
  eTestControl control;
  // Without a manager there are no connections, so the states can be walked through by calling the
  // answer methods directly.
  eHTTPControl http(nullptr);
  std::shared_ptr<eActionGetFolders> action = http.AddAction<eActionGetFolders>(nullptr, 7, &control);
  EXPECT_EQ(action->GetState(), eActionBase::READY_TO_SEND);
  http.ProcessRequests();  // no transport: waits for a connection
  EXPECT_EQ(action->GetState(), eActionBase::WAIT_CONNECTION);
  action->OnGetFolders(8, xEmail::eFolders(), 0);
  action->OnGetFolders(-1, xEmail::eFolders(), 0);
  EXPECT_EQ(action->GetState(), eActionBase::WAIT_CONNECTION);
  // Looks at the queue itself, since `got` would stay empty anyway until ProcessResponses() runs.
  EXPECT_EQ(control.responses.Size(), 0u);
  // An answer with an error code ends the action just as a good one does, provided the id is its
  // own.
  action->OnGetFolders(7, xEmail::eFolders(), -3);
  EXPECT_EQ(action->GetState(), eActionBase::DONE);
  action->OnGetFolders(7, xEmail::eFolders(), 0);  // a late duplicate
  control.ProcessResponses();
  ASSERT_EQ(control.got.size(), 1u);
  EXPECT_EQ(control.got[0]->requestId, 7);
  // A finished action is still listed until the control's next pass, which removes it.
  http.ProcessRequests();
  EXPECT_TRUE(http.GetActions().empty());
}

TEST(GmailActionRules, DoneQueuesNothingForActionsInFlight) {
  eTestControl control;
  {
    // The inner scope destroys the control before the queue is read, so the test covers its
    // destructor as well as Done().
    eHTTPControl http(nullptr);
    http.AddAction<eActionGetCount>(nullptr, 1, &control, "INBOX");
    http.AddAction<eActionGetContactsList>(nullptr, 2, &control);
    http.ProcessRequests();
    http.Done();
  }
  control.ProcessResponses();
  EXPECT_TRUE(control.got.empty());
}

TEST(GmailActionRules, TimeOutOutcomesOfEveryKind) {
  // With no time allowed, the deadline has passed at the first ProcessRequests(), and one pass
  // ends all the actions.
  SettingScope<int> wait(xEmail::g_gsuite_action_wait_time, 0);
  eTestControl control;
  eHTTPControl http(nullptr);
  // Both results start as SUCCESS, so finding a time-out in them proves that the callback really
  // ran.
  xEmail::eTokensResult tokens = xEmail::eTokensResult::SUCCESS;
  xEmail::eTokensInfoResult info = xEmail::eTokensInfoResult::SUCCESS;
  http.AddAction<eActionAuth>(nullptr, -1, "id", "secret", "uri", "code", true,
                              [&](const xEmail::eOAuth2Credentials& c, xEmail::eTokensResult r) {
                                EXPECT_TRUE(c.access_token.empty());
                                tokens = r;
                              });
  http.AddAction<eActionGetTokenInfo>(nullptr, -1, nullptr,
                                      [&](const std::string&, const std::string&, xEmail::eTokensInfoResult r) {
                                        info = r;
                                      });
  http.AddAction<eActionSendEmail>(nullptr, 1, &control, xEmail::eEmailMessage());
  http.AddAction<eActionGetFolders>(nullptr, 2, &control);
  http.AddAction<eActionSearch>(nullptr, 3, &control, "INBOX", xEmail::eSearchRange(), xEmail::eSearchFilter());
  http.AddAction<eActionEmailMarkAsReaded>(nullptr, 4, &control, "m1");
  http.AddAction<eActionGetContactsList>(nullptr, 5, &control);
  http.ProcessRequests();
  // These two report through their callbacks within ProcessRequests(), so their results are there
  // before any response is processed.
  EXPECT_EQ(tokens, xEmail::eTokensResult::FAIL_BY_TIMEOUT);
  EXPECT_EQ(info, xEmail::eTokensInfoResult::FAIL_BY_TIMEOUT);
  control.ProcessResponses();
  ASSERT_EQ(control.got.size(), 5u);
  // The numbers differ because each kind of response has its own result enum. They stand in the
  // order the actions were added: send, folders, search, mark as read, contacts.
  const int expected[] = {-6, -6, -9, -7, -5};
  const int got[] = {
      static_cast<int>(dynamic_cast<xEmail::eResponseSendEmail&>(*control.got[0]).result),
      static_cast<int>(dynamic_cast<xEmail::eResponseFoldersList&>(*control.got[1]).result),
      static_cast<int>(dynamic_cast<xEmail::eResponseEmailsSearch&>(*control.got[2]).result),
      static_cast<int>(dynamic_cast<xEmail::eResponseEmailMarkAsReaded&>(*control.got[3]).result),
      static_cast<int>(dynamic_cast<xEmail::eResponseContactsList&>(*control.got[4]).result),
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  EXPECT_TRUE(http.GetActions().empty());
}

// A processor that counts its calls and may add another during a walk.
class eCountingAction : public iTransportProcessor {
 public:
  void OnConnected() override {
    ++connected;
    if (add_during_walk != nullptr) {
      // Changes the list while ForEach() is walking it, which is the situation under test.
      processors->Add(add_during_walk);
      // Cleared so that later walks do not add the same processor again.
      add_during_walk = nullptr;
    }
  }
  int connected = 0;
  eTransportProcessors* processors = nullptr;
  // A plain pointer; the test's own holder keeps the processor alive.
  eTransportProcessor* add_during_walk = nullptr;
};

// Counts calls per walk: a processor added during the first walk is passed over until the second,
// and one removed before the third is no longer called in it.
TEST(GmailTransportProcessors, AdditionsAndRemovalsTakeEffectAtTheNextWalk) {
  eTransportProcessors processors;
  eCountingAction a, b;
  eReferencedHolder<eTransportProcessor> pa = MakeReferenced<eTransportProcessor>(&a);
  eReferencedHolder<eTransportProcessor> pb = MakeReferenced<eTransportProcessor>(&b);
  a.processors = &processors;
  a.add_during_walk = pb.get();
  processors.Add(pa.get());
  processors.ForEach([](eTransportProcessor& p) { p.OnConnected(); });
  EXPECT_EQ(a.connected, 1);
  EXPECT_EQ(b.connected, 0);  // added during the walk
  processors.ForEach([](eTransportProcessor& p) { p.OnConnected(); });
  EXPECT_EQ(a.connected, 2);
  EXPECT_EQ(b.connected, 1);
  processors.Remove(pa.get());
  processors.ForEach([](eTransportProcessor& p) { p.OnConnected(); });
  EXPECT_EQ(a.connected, 2);
  EXPECT_EQ(b.connected, 2);
  // A detached processor reaches nobody.
  pb->Detach();
  // pb was not removed from the list, yet the walk does not reach b: detaching alone cuts the link
  // to the action.
  processors.ForEach([](eTransportProcessor& p) { p.OnConnected(); });
  EXPECT_EQ(b.connected, 2);
}

TEST(GmailTransport, TheTlsSetUpNamesTheHostAndShowsNoKey) {
  // Needs no network: it checks the set-up that a client connection would be given. The server
  // name has to be the host itself, since the certificate is checked against it, and a set-up
  // without a key of its own still has to count as valid.
  const xNet::eSSLSetupInfo setup = xNet::KeylessClientSetup("gmail.googleapis.com");
  EXPECT_TRUE(setup.on);
  EXPECT_TRUE(setup.strong_ciphers_only);
  EXPECT_EQ(setup.server_name, "gmail.googleapis.com");
  EXPECT_EQ(setup.settings.key_source, xNet::SSL_KEY_SOURCE_NONE);
  EXPECT_TRUE(setup.IsValid());
}

// A server that spoils its answer on the wire: the action ends at once with
// the failure that fits, long before its deadline (the reconnect period is
// left at 15 s, so a resend would be late too), and nothing crashes.
TEST_F(GmailActions, ASpoiledAnswerEndsTheActionAtOnce) {
  // A small receive buffer, so that the endless body fills it quickly.
  SettingScope<int> frame_max("zvk_transport_tcp_msgFrameSizeMax", 1 << 20);
  // 2 MiB, twice the frame limit above, so a whole frame still fits in the buffer.
  SettingScope<int> buffered_max("zvk_transport_tcp_receiveBufferedMax", 2 << 20);
  struct eCase {
    const char* mode;
    xEmail::eEmailResult result;
  };
  // The cases fall into three groups: an answer that breaks the rules or cannot be used is the
  // service's failure, one cut off by the connection is a connection failure, and an unusual but
  // complete one is read normally.
  const eCase cases[] = {
      {"endless", xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"huge_length", xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"bad_status", xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"redirect", xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"too_many", xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"reset_mid", xEmail::eEmailResult::FAIL_CONNECT},
      {"close_notify_mid_chunk", xEmail::eEmailResult::FAIL_CONNECT},
      // These two are read as the answers they are.
      {"continue", xEmail::eEmailResult::SUCCESS},
      {"close_delimited", xEmail::eEmailResult::SUCCESS},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.mode);
    control_.got.clear();
    standin_.SetSwitches(std::string(R"({"misbehave": ")") + c.mode + "\"}");
    // Taken before the action is added, so the measured time includes connecting and the TLS
    // handshake.
    const auto start = std::chrono::steady_clock::now();
    Add<eActionGetEmail>("m01");
    ASSERT_TRUE(Answered(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Well inside the 15 s a resend would wait, with room for a busy machine.
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(Response<xEmail::eResponseEmail>().result, c.result);
    if (c.result == xEmail::eEmailResult::SUCCESS) {
      EXPECT_EQ(Response<xEmail::eResponseEmail>().header.subject, "Note m01");
    }
    // Holds for the failures too: once an answer has begun, the request is not repeated, unlike
    // one dropped before any answer.
    EXPECT_EQ(CountRequests("GET /gmail/v1/users/me/messages/m01"), 1u) << "not sent again";
    standin_.SetSwitches("{}");
  }
}

}  // namespace
}  // namespace xEmailGSuite
