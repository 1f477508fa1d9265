// The receiver processor: the link search window and filter by the
// settings, the POP3 check by domain, the login state machine, and the
// waiting calls matched by request id. The authorizer is the real
// IMAP/SMTP service's; the receiver control is a stand-in that numbers the
// requests and keeps what it was asked, so answers can come in any order.
#include "client_api_with_email/internal/email_receiverprocessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "zvk_email_base/email_service.h"
#include "base/resource_link.h"
#include "testing/setting_scope.h"

namespace xClientWithEmail {
namespace {

// Hands out an id for folder lists, searches and headers and refuses the other requests with -1.
// It sends no answers of its own: a test delivers them by calling the processor's handler methods
// with the id it wants.
class eReceiverStandIn : public xEmail::iReceiverControl {
 public:
  explicit eReceiverStandIn(xEmail::eAuthorizer* authorizer) : authorizer_(authorizer) {}
  void ProcessResponses() override {}
  const xEmail::eAuthorizer* Authorizer() const override { return authorizer_; }
  xEmail::eAuthorizer* Authorizer() override { return authorizer_; }
  int RequestFoldersList(const std::string&) override { return Next(); }
  int RequestEmailsCount(const std::string&) override { return -1; }
  int RequestEmailsSearch(const std::string&, const xEmail::eSearchRange& range,
                          const xEmail::eSearchFilter& filter) override {
    // Kept as copies, so a test can look at what the processor asked for after the call has
    // returned.
    last_range = range;
    last_filter = filter;
    return Next();
  }
  int RequestEmail(const std::string&, const std::string&) override { return -1; }
  int RequestEmailHeader(const std::string&, const std::string&) override { return Next(); }
  int RequestEmailContent(const std::string&, const std::string&) override { return -1; }
  int RequestEmailMarkAsRead(const std::string&, const std::string&) override { return -1; }

  // While set, the three numbered requests answer -1 and use up no id, so the numbering goes on
  // without a gap afterwards.
  bool refuse = false;
  int last_id = 0;
  xEmail::eSearchRange last_range;
  xEmail::eSearchFilter last_filter;

 private:
  // Counts before returning, so the first request of a test gets id 1.
  int Next() { return refuse ? -1 : ++last_id; }
  xEmail::eAuthorizer* authorizer_;
};

// Each test gets a processor of its own, started with a callback that notes the state left at
// every change. The notes show the order of the changes and also that an ignored call made none.
class ReceiverProcessorTest : public ::testing::Test {
 protected:
  std::shared_ptr<eEmailReceiverProcessor> Make(xEmail::eServiceType type) {
    // Has to be a shared_ptr, because Start registers the processor through shared_from_this.
    auto processor = std::make_shared<eEmailReceiverProcessor>(&control_, type);
    processor->Start(
        [this](eEmailConnectionState previous) { previous_.push_back(previous); },
        [](const eEmailAccountSettings&) {});
    processor_ = processor;
    return processor;
  }
  void TearDown() override {
    // Takes the processor off the control and the authorizer while both still exist; the members
    // are destroyed after TearDown. A test that made no processor has nothing to stop.
    if (processor_) processor_->Stop();
  }
  // The login is left as it is, and no server has to listen at this port: the tests deliver the
  // outcome of the log-in themselves.
  static eEmailAccountSettings Settings() {
    eEmailAccountSettings settings;
    settings.email.Value("user@example.org");
    settings.password = "pw";
    settings.receiver.Server = "127.0.0.1";
    settings.receiver.Port = 1;
    return settings;
  }
  void LogIn(eEmailReceiverProcessor& receiver) {
    ASSERT_TRUE(receiver.Login(Settings()));
    // Called directly in place of an answer from the authorizer. It has to follow Login, since the
    // processor ignores it while LOGGED_OUT.
    receiver.OnAuthCompleted(xEmail::iAuthCredentials());
    ASSERT_EQ(receiver.State(), LOGGED_IN);
  }

  // Has to be declared before control_, whose initializer takes the authorizer from this service;
  // members are built in the order of their declaration.
  xEmail::eEmailAccount service_{xEmail::SMTP_IMAP, nullptr, nullptr, nullptr};
  eReceiverStandIn control_{service_.service->Receiver()->Authorizer()};
  std::shared_ptr<eEmailReceiverProcessor> processor_;
  std::vector<eEmailConnectionState> previous_;
};

// The link is written out as text and read back by LinkSearchOf, so the date expected in the
// window has gone through the parser and was not handed over directly.
TEST(LinkSearch, WindowAndFilterFollowTheSettings) {
  xBase::eLink link;
  link.serviceName = "example.org";
  link.number1 = 1;
  link.number2 = 2;
  link.SetDateTime(1600000000);
  const std::string text = link.ToString();
  ASSERT_FALSE(text.empty());
  struct Case {
    const char* name;
    std::string link;
    bool in_header;
    bool round_days;
    int64_t from, to;
  };
  // With the margin the window runs from 1599913600 to 1600086400. The unreadable link counts as
  // time 0: the margin moves the upper end to 86400, while the lower end stays at 0.
  const Case cases[] = {
      {"a day either side", text, false, true, 1600000000 - 86400, 1600000000 + 86400},
      {"header condition too", text, true, true, 1600000000 - 86400, 1600000000 + 86400},
      {"no margin", text, false, false, 1600000000, 1600000000},
      {"unreadable link, margin", "not a link", false, true, 0, 86400},
      {"unreadable link, no margin", "not a link", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are global, so the scopes are opened inside the loop, before LinkSearchOf
    // reads the values, and end with the round.
    zvk_testing::SettingScope<bool> header(g_emailImapprocessorSearchInHeader, c.in_header);
    zvk_testing::SettingScope<bool> round(g_emailImapprocessorSearchDateRoundDays, c.round_days);
    xEmail::eSearchRange range;
    xEmail::eSearchFilter filter;
    LinkSearchOf(c.link, range, filter);
    EXPECT_EQ(range.from_index, -1);
    EXPECT_EQ(range.from_date, c.from);
    EXPECT_EQ(range.to_date, c.to);
    EXPECT_EQ(range.max_count, 0u);
    EXPECT_EQ(filter.body, c.link);
    EXPECT_EQ(filter.logic_operator, xEmail::SEARCH_LOGIC_OR);
    // Without the setting the header condition must stay empty, although the operator is OR in
    // every case.
    EXPECT_EQ(filter.header.name, c.in_header ? kLinkHeaderName : "");
    EXPECT_EQ(filter.header.value, c.in_header ? c.link : "");
  }
}

TEST_F(ReceiverProcessorTest, LoginStateMachine) {
  auto receiver = Make(xEmail::SMTP_IMAP);
  // Refused because no log-in has taken place; a code comes back and the callback is not kept.
  EXPECT_EQ(receiver->GetFolders("", [](const std::string&, const xEmail::eFolders&, bool) {}),
            eEmailReceiverProcessor::kNotLoggedIn);
  ASSERT_TRUE(receiver->Login(Settings()));
  // The first attempt is still in LOGIN_STARTED, from which a new one may not begin.
  EXPECT_FALSE(receiver->Login(Settings()));
  receiver->OnAuthRequestedURL("https://sign-in.example");  // an IMAP account: ignored
  EXPECT_EQ(receiver->State(), LOGIN_STARTED);
  receiver->OnAuthCompleted(xEmail::iAuthCredentials());
  receiver->LoginProcessRedirectURLWithToken("https://back.example");  // LOGGED_IN: nothing
  EXPECT_EQ(receiver->State(), LOGGED_IN);
  receiver->Logout();
  receiver->Logout();  // already LOGGED_OUT: no callback
  // The list holds the states that were left: LOGGED_OUT by Login, LOGIN_STARTED by the completed
  // log-in and LOGGED_IN by Logout. The calls that were refused or ignored in between added no
  // entry.
  EXPECT_EQ(previous_, (std::vector<eEmailConnectionState>{LOGGED_OUT, LOGIN_STARTED, LOGGED_IN}));

  ASSERT_TRUE(receiver->Login(Settings()));
  // The denial arrives in LOGIN_STARTED. The general reason is derived from the service's own, and
  // both can be read afterwards.
  receiver->OnAuthFailed(xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED);
  EXPECT_EQ(receiver->State(), LOGIN_FAILED);
  EXPECT_EQ(receiver->ConnectionFailReason(), FAIL_PASSWORD_OR_LOGIN);
  EXPECT_EQ(receiver->LoginFailReason(), xEmail::AUTH_FAIL_BY_SERVICE_LOGIN_DENIED);
  EXPECT_EQ(receiver->GetFolders("", [](const std::string&, const xEmail::eFolders&, bool) {}),
            eEmailReceiverProcessor::kNotLoggedIn);
  EXPECT_TRUE(receiver->Login(Settings()));  // a new attempt from LOGIN_FAILED
}

TEST_F(ReceiverProcessorTest, AnswersCompleteTheirOwnCallsInAnyOrder) {
  auto receiver = Make(xEmail::SMTP_IMAP);
  LogIn(*receiver);
  std::vector<std::string> done;
  // Writes folder, mail id, subject and result into one string, so a header that reached the wrong
  // call would show as a wrong pair, such as "INBOX/11 two".
  auto on_header = [&](const std::string& folder, std::string id, const xEmail::eEmailHeader& h,
                       bool success) {
    done.push_back(folder + "/" + id + " " + h.subject + (success ? " ok" : " failed"));
  };
  ASSERT_EQ(receiver->GetEmailHeader("INBOX", "11", on_header), 0);
  ASSERT_EQ(receiver->GetEmailHeader("INBOX", "12", on_header), 0);
  ASSERT_EQ(receiver->GetFolders("", [&](const std::string&, const xEmail::eFolders&,
                                         bool success) {
    done.push_back(std::string("folders") + (success ? " ok" : " failed"));
  }), 0);
  ASSERT_EQ(receiver->SearchLink("INBOX", "swc://link", [&](const std::string& folder,
                                                            const std::string& link,
                                                            const std::vector<xEmail::eEmailDesc>& d,
                                                            bool success) {
    done.push_back(folder + " " + link + " " + std::to_string(d.size()) + (success ? " ok" : ""));
  }), 0);
  EXPECT_EQ(control_.last_filter.body, "swc://link");

  xEmail::eEmailHeader second;
  second.subject = "two";
  xEmail::eEmailHeader first;
  first.subject = "one";
  receiver->OnEmailHeader(2, second, xEmail::eEmailResult::SUCCESS);
  receiver->OnEmailHeader(7, first, xEmail::eEmailResult::SUCCESS);  // no such call
  // A failed answer completes its call as well: the callback runs with false and the request
  // leaves the queue.
  receiver->OnEmailHeader(1, first, xEmail::eEmailResult::FAIL_BY_SERVICE);
  receiver->OnFoldersList(3, xEmail::eFolders(), xEmail::eFoldersListResult::FAIL_BY_SERVICE);
  receiver->OnEmailsSearch(4, {xEmail::eEmailDesc("5", 0)}, xEmail::eEmailsSearchResult::SUCCESS);
  // The order is that of the answers, 2, 1, 3, 4; id 7 was not handed out and left no trace.
  EXPECT_EQ(done, (std::vector<std::string>{"INBOX/12 two ok", "INBOX/11 one failed",
                                            "folders failed", "INBOX swc://link 1 ok"}));
  EXPECT_EQ(receiver->QueuedRequests(), 0u);
}

// Covers both ends of a waiting call that gets no answer: one that is refused and not queued at
// all, and one that is queued and then dropped by Logout.
TEST_F(ReceiverProcessorTest, RefusalsQueueNothingAndLogoutDropsWaitingCalls) {
  auto receiver = Make(xEmail::SMTP_IMAP);
  LogIn(*receiver);
  int called = 0;
  auto on_folders = [&](const std::string&, const xEmail::eFolders&, bool) { ++called; };
  // A call without a callback could not report its answer, so it is refused before the control is
  // asked.
  EXPECT_EQ(receiver->GetFolders("", nullptr), eEmailReceiverProcessor::kRefused);
  EXPECT_EQ(receiver->SearchLink("INBOX", "", [](const std::string&, const std::string&,
                                                 const std::vector<xEmail::eEmailDesc>&, bool) {}),
            eEmailReceiverProcessor::kRefused);
  control_.refuse = true;  // not authorized at the control: refused now, not kept forever
  EXPECT_EQ(receiver->GetFolders("", on_folders), eEmailReceiverProcessor::kRefused);
  control_.refuse = false;
  EXPECT_EQ(receiver->QueuedRequests(), 0u);

  ASSERT_EQ(receiver->GetFolders("", on_folders), 0);
  receiver->Logout();
  EXPECT_EQ(receiver->QueuedRequests(), 0u);
  // Uses the id of the dropped call, so the answer would have matched before Logout. Now the
  // processor is logged out and its queue is empty, and the callback must not run.
  receiver->OnFoldersList(control_.last_id, xEmail::eFolders(),
                          xEmail::eFoldersListResult::SUCCESS);
  EXPECT_EQ(called, 0);
}

}  // namespace
}  // namespace xClientWithEmail
