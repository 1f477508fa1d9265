// Graph transport and actions over real TLS to the loopback stand-in of
// testing/graph_standin.sh: verified connections, pipelined answers paired by
// action id, paged lists and their ending rules, time-outs, token waits,
// reconnects after a dropped connection and refused certificates.
#include "zvk_email_ms_graph/ms_graph_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_net/net_settings.h"
#include "transport_tcp/tcp_settings.h"
#include "testing/graph_standin.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"
#include "zvk_base/timer.h"

namespace xEmailMSGraph {
namespace {

using graph_test::eStandIn;
using zvk_testing::SettingScope;

// An authorizer whose refresh runs until FinishRefresh hands out the token
// "fresh" (AUTHORIZED again) or RefuseRefresh signs the account out, the way
// the real one ends a refresh.
class eTestAuthorizer : public xEmail::eAuthorizer {
 public:
  explicit eTestAuthorizer(const std::string& access_token) : xEmail::eAuthorizer(nullptr, nullptr) {
    credentials = std::make_shared<xEmail::eOAuth2Credentials>("user@example.com", access_token,
                                                               4102444800, "refresh");
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
  }
  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>&) override {}
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>&) override {}
  void RefreshTokens() override {
    ++refresh_calls;
    SetState(xEmail::AUTH_STATE_REFRESHING_TOKENS);
  }
  // The refresh is refused: the account is signed out.
  void RefuseRefresh() { SetState(xEmail::AUTH_STATE_NOT_AUTHORIZED); }
  void FinishRefresh() {
    credentials = std::make_shared<xEmail::eOAuth2Credentials>("user@example.com", "fresh",
                                                               4102444800, "refresh");
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
  }
  int refresh_calls = 0;
};

// Port of every request line ("METHOD PATH TOKEN CLIENT_PORT").
std::set<std::string> ClientPorts(const std::vector<std::string>& lines) {
  std::set<std::string> ports;
  for (const std::string& line : lines) ports.insert(line.substr(line.rfind(' ') + 1));
  return ports;
}

std::vector<std::string> Names(const xEmail::eFolders& folders) {
  std::vector<std::string> names;
  for (const auto& folder : folders) names.push_back(folder->name);
  return names;
}

class GraphActions : public ::testing::Test {
 protected:
  GraphActions() : standin_(eStandIn::Shared()), breaker_(5, 0.0f), pool_(4) {}
  ~GraphActions() override {
    actions_.Done();
    actions_.Clear();
    if (transport_) transport_->Close();
  }

  void SetUp() override {
    ZVK_REQUIRE_OR_SKIP(standin_.Running(), "graph_standin.sh: " + standin_.Error());
    ca_ = std::make_unique<SettingScope<std::string>>(xNet::settings::g_sslCAFile, standin_.CaFile());
    standin_.SetSwitches("{}");
    authorizer_ = std::make_unique<eTestAuthorizer>("good");
  }

  // A Graph transport to one listener of the stand-in.
  void Connect(const std::string& which = "port", float reconnect_period = 0.2f) {
    // The scope of an earlier call goes first: it puts back the value from
    // before it, which must not replace the new one.
    host_.reset();
    host_ = std::make_unique<SettingScope<std::string>>(g_graphHost, standin_.Host(which));
    transport_ = std::make_unique<eTransport>(&pool_, &breaker_, reconnect_period);
    ASSERT_TRUE(transport_->OpenBaseUrl(GraphBaseUrl()));
  }

  // One pass of the service thread: the transport, then the owner.
  void Step() {
    transport_->Update();
    actions_.Process();
    breaker_.Sleep();
  }
  bool Finish(double seconds = zvk_testing::kWaitSeconds) {
    return zvk_testing::PumpUntil([&] { return actions_.Size() == 0; }, [&] { Step(); }, seconds);
  }
  template <class A, class... Args>
  A* Start(Args&&... args) {
    eReferencedHolder<A> action =
        AdoptRef(new A(transport_.get(), authorizer_.get(), std::forward<Args>(args)...));
    actions_.Add(action.get());
    action->Start();
    return action.get();  // the list keeps it alive until it has reported
  }

  const eStandIn& standin_;
  eThreadBreaker breaker_;
  eThreadPool pool_;
  std::unique_ptr<SettingScope<std::string>> ca_;
  std::unique_ptr<SettingScope<std::string>> host_;
  std::unique_ptr<eTestAuthorizer> authorizer_;
  std::unique_ptr<eTransport> transport_;
  eActions actions_;
};

TEST_F(GraphActions, PipelinedActionsOnOneVerifiedConnectionEachTakeTheirOwnAnswer) {
  Connect();
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));

  std::map<std::string, std::string> subjects;
  xEmail::eEmailResult email_results[2] = {xEmail::eEmailResult::FAIL_CONNECT,
                                           xEmail::eEmailResult::FAIL_CONNECT};
  std::vector<std::string> folders;
  auto folder_result = xEmail::eFoldersListResult::FAIL_CONNECT;
  uint32_t count = 0;
  const char* ids[] = {"m01", "m02"};
  for (int i = 0; i < 2; ++i) {
    Start<eActionGetEmail>(ids[i], [&, i](const xEmail::eEmailHeader& header, const std::string& body,
                                          xEmail::eEmailResult result) {
      subjects[ids[i]] = header.subject + "|" + body;
      email_results[i] = result;
    });
  }
  Start<eActionGetFolders>("", [&](const xEmail::eFolders& got, xEmail::eFoldersListResult result) {
    folders = Names(got);
    folder_result = result;
  });
  Start<eActionGetCountMessagesInFolder>("F1", [&](uint32_t got, xEmail::eEmailsCountResult) { count = got; });
  // All four are sent on the same pass, before any answer is read.
  ASSERT_TRUE(Finish());

  EXPECT_EQ(email_results[0], xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(email_results[1], xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(subjects["m01"], "Note m01|<p>body of m01</p>");
  EXPECT_EQ(subjects["m02"], "Note m02|<p>body of m02</p>");
  // Three pages of two, in page order, once.
  EXPECT_EQ(folder_result, xEmail::eFoldersListResult::SUCCESS);
  EXPECT_EQ(folders, (std::vector<std::string>{"F0", "F1", "F2", "F3", "F4", "F5"}));
  EXPECT_EQ(count, 3u);
  const std::vector<std::string> requests = standin_.Requests();
  EXPECT_EQ(requests.size(), 6u);
  EXPECT_EQ(ClientPorts(requests).size(), 1u) << "one kept-alive connection";
  EXPECT_EQ(transport_->GetProcessors().Count(), 0u) << "finished actions leave the transport";
}

TEST_F(GraphActions, PagedListsEndOnTheirLastPageARepeatedLinkOrAForeignLink) {
  struct Case {
    const char* switches;
    std::vector<std::string> folders;
    xEmail::eFoldersListResult result;
    size_t requests;
    int pages_max = 1000;
  };
  const Case cases[] = {
      {"{}", {"F0", "F1", "F2", "F3", "F4", "F5"}, xEmail::eFoldersListResult::SUCCESS, 3},
      // The second page names itself: the list ends there, not at the
      // time-out, with what it has and as a partial list.
      {R"({"repeat_link": true})", {"F0", "F1", "F2", "F3"}, xEmail::eFoldersListResult::FAIL_BY_SERVICE, 2},
      // The third page names the second again: the cycle ends at once.
      {R"({"cycle_link": true})", {"F0", "F1", "F2", "F3", "F4", "F5"},
       xEmail::eFoldersListResult::FAIL_BY_SERVICE, 3},
      // At the page bound the list ends with what it has, as a partial list.
      {"{}", {"F0", "F1", "F2", "F3"}, xEmail::eFoldersListResult::FAIL_BY_SERVICE, 2, 2},
      // A bound the list stays within changes nothing.
      {"{}", {"F0", "F1", "F2", "F3", "F4", "F5"}, xEmail::eFoldersListResult::SUCCESS, 3, 3},
      // A link to another host is never followed (the token stays home).
      {R"({"foreign_link": true})", {"F0", "F1"}, xEmail::eFoldersListResult::FAIL_BY_SERVICE, 1},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    SettingScope<int> pages_max(xEmail::g_pagesMax, c.pages_max);
    standin_.SetSwitches(c.switches);
    std::vector<std::string> folders;
    auto result = xEmail::eFoldersListResult::FAIL_CONNECT;
    Start<eActionGetFolders>("", [&](const xEmail::eFolders& got, xEmail::eFoldersListResult r) {
      folders = Names(got);
      result = r;
    });
    ASSERT_TRUE(Finish());
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(standin_.Requests().size(), c.requests);
  }

  // The contact list pages the same way.
  standin_.SetSwitches("{}");
  std::vector<std::string> addresses;
  Start<eActionGetContactsList>([&](const std::vector<xEmail::eContact>& got, xEmail::eContactsListResult r) {
    EXPECT_EQ(r, xEmail::eContactsListResult::SUCCESS);
    for (const auto& contact : got) {
      for (const auto& address : contact.addresses) addresses.push_back(address.address);
    }
  });
  ASSERT_TRUE(Finish());
  EXPECT_EQ(addresses, (std::vector<std::string>{"ann@example.com", "bob@example.com", "carol@example.com"}));
}

TEST_F(GraphActions, AnActionWithoutAnAnswerEndsAtItsDeadline) {
  std::vector<std::string> lines;
  SetLogObserver([&](const std::string& line) { lines.push_back(line); });
  Connect();
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  standin_.SetSwitches(R"({"silent": true})");
  uint32_t count = 99;
  auto result = xEmail::eEmailsCountResult::SUCCESS;
  int calls = 0;
  eAction* action = Start<eActionGetCountMessagesInFolder>("F1", [&](uint32_t got, xEmail::eEmailsCountResult r) {
    count = got;
    result = r;
    ++calls;
  });
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return standin_.Requests().size() == 1; }, [&] { Step(); }));
  EXPECT_EQ(action->GetState(), eAction::S_PROCESSED_WAIT_ACK);
  // The clock reaches the deadline.
  action->deadline = GetPerformanceCounter() - 1;
  ASSERT_TRUE(Finish());
  SetLogObserver(nullptr);
  standin_.SetSwitches("{}");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, xEmail::eEmailsCountResult::FAIL_BY_TIMEOUT);
  EXPECT_EQ(count, 0u);
  bool logged = false;
  for (const std::string& line : lines) logged |= line.find("Action timeout. timeout60") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(GraphActions, ExpiredTokenWaitsForOneRefreshAndTheActionsResumeWhenAuthorized) {
  authorizer_ = std::make_unique<eTestAuthorizer>("expired");
  Connect();
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  std::vector<xEmail::eEmailResult> results;
  auto keep = [&](const xEmail::eEmailHeader&, const std::string&, xEmail::eEmailResult r) {
    results.push_back(r);
  };
  eAction* first = Start<eActionGetEmail>("m03", keep);
  eAction* second = Start<eActionGetEmail>("m04", keep);
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return first->GetState() == eAction::S_WAIT_TOKEN && second->GetState() == eAction::S_WAIT_TOKEN; },
      [&] { Step(); }));
  EXPECT_EQ(authorizer_->refresh_calls, 1) << "the second action found the refresh running";
  authorizer_->FinishRefresh();
  // No reconnect is needed: the connection stays up and the requests go again.
  ASSERT_TRUE(Finish());
  EXPECT_EQ(results, (std::vector<xEmail::eEmailResult>{xEmail::eEmailResult::SUCCESS,
                                                        xEmail::eEmailResult::SUCCESS}));
  const std::vector<std::string> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[2].find(" fresh "), std::string::npos) << requests[2];
  EXPECT_EQ(ClientPorts(requests).size(), 1u);
}

// A refresh that is refused leaves nothing to wait for: every action that
// waited ends with FAIL_UNAUTHORIZED on its next step, long before its
// deadline, and nothing is sent again.
TEST_F(GraphActions, ARefusedRefreshEndsEveryWaitingActionWithUnauthorized) {
  authorizer_ = std::make_unique<eTestAuthorizer>("expired");
  Connect();
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  std::vector<int> results;
  std::vector<eAction*> started = {
      Start<eActionGetEmail>("m03", [&](const xEmail::eEmailHeader&, const std::string&,
                                        xEmail::eEmailResult r) { results.push_back(static_cast<int>(r)); }),
      Start<eActionGetFolders>("", [&](const xEmail::eFolders&, xEmail::eFoldersListResult r) {
        results.push_back(static_cast<int>(r));
      }),
      Start<eActionGetContactsList>([&](const std::vector<xEmail::eContact>&, xEmail::eContactsListResult r) {
        results.push_back(static_cast<int>(r));
      }),
  };
  ASSERT_TRUE(zvk_testing::PumpUntil([&] {
    for (eAction* action : started) {
      if (action->GetState() != eAction::S_WAIT_TOKEN) return false;
    }
    return true;
  }, [&] { Step(); }));
  authorizer_->RefuseRefresh();
  ASSERT_TRUE(Finish()) << "waited for the deadline (60 s)";
  EXPECT_EQ(results, std::vector<int>(3, -1)) << "FAIL_UNAUTHORIZED of each kind";
  EXPECT_EQ(standin_.Requests().size(), 3u);
}

TEST_F(GraphActions, AfterADroppedConnectionTheTransportReconnectsAndTheRequestIsSentAgain) {
  Connect("port", 0.1f);
  standin_.SetSwitches(R"({"drop": 1})");
  std::string subject;
  auto result = xEmail::eEmailResult::FAIL_CONNECT;
  Start<eActionGetEmailHeader>("m05", [&](const xEmail::eEmailHeader& header, xEmail::eEmailResult r) {
    subject = header.subject;
    result = r;
  });
  ASSERT_TRUE(Finish());
  EXPECT_EQ(result, xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(subject, "Note m05");
  const std::vector<std::string> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(ClientPorts(requests).size(), 2u) << "the second try came on a new connection";
}

// A send whose request reached Graph is never sent again: the stand-in
// drops the connection after reading sendMail; a resend (the reconnect is
// due after 0.1 s) would show a second POST and SUCCESS.
TEST_F(GraphActions, ASendLostWhileItsAnswerIsAwaitedIsNotSentAgainAndFails) {
  Connect("port", 0.1f);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  standin_.SetSwitches(R"({"drop": 1})");
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("", "user@example.com");
  message.to.push_back(xEmail::eEmailBox("", "bob@example.com"));
  message.subject = "once";
  message.text = "only once";
  auto result = xEmail::eSendEmailResult::SUCCESS;
  int calls = 0;
  Start<eActionSendEmail>(message, [&](xEmail::eSendEmailResult r) {
    result = r;
    ++calls;
  });
  ASSERT_TRUE(Finish());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, xEmail::eSendEmailResult::FAIL_CONNECT);
  // Time for a resend to show, had one been made.
  zvk_testing::PumpUntil([] { return false; }, [&] { Step(); }, 0.5);
  size_t posts = 0;
  for (const std::string& line : standin_.Requests()) posts += line.rfind("POST /v1.0/me/sendMail ", 0) == 0;
  EXPECT_EQ(posts, 1u);
  EXPECT_TRUE(standin_.Sent().empty()) << "the stand-in dropped it before sending";
}

// The reconnect period of the transports of the tests below, and how long a
// request may take on a behaving server right after a hostile one: well
// below that period, so a request that waited for it (or for a stuck answer)
// fails the bound, while a busy machine's slow TLS set-up still fits.
constexpr float kLongReconnectSeconds = 60.0f;
constexpr double kPromptSeconds = 20.0;

// Seconds since `start`.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every way a server can hold or spoil an answer: the action ends (at its
// deadline, or at once when the answer can be seen to be bad), and the
// next request on the same transport succeeds at once when the server
// behaves again.
TEST_F(GraphActions, AfterAStalledOrSpoiledAnswerTheNextRequestGoesOutOnANewConnectionAtOnce) {
  // A small receive buffer, so that the endless body fills it quickly.
  SettingScope<int> frame_max(xTCP::settings::g_msgFrameSizeMax, 1 << 20);
  SettingScope<int> buffered_max(xTCP::settings::g_receiveBufferedMax, 2 << 20);
  struct Case {
    const char* mode;
    // The server stalls: only the deadline ends the action.
    bool stalls;
    xEmail::eEmailResult result;
  };
  const Case cases[] = {
      {"slow", true, xEmail::eEmailResult::FAIL_BY_TIMEOUT},
      {"half", true, xEmail::eEmailResult::FAIL_BY_TIMEOUT},
      {"endless", false, xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"huge_length", false, xEmail::eEmailResult::FAIL_BY_SERVICE},
      {"bad_status", false, xEmail::eEmailResult::FAIL_BY_SERVICE},
  };
  Connect("port", kLongReconnectSeconds);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    standin_.SetSwitches(std::string(R"({"misbehave": ")") + c.mode + "\"}");
    auto result = xEmail::eEmailResult::SUCCESS;
    eAction* action = Start<eActionGetEmail>("m01", [&](const xEmail::eEmailHeader&, const std::string&,
                                                        xEmail::eEmailResult r) { result = r; });
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return standin_.Requests().size() == 1; }, [&] { Step(); }));
    if (c.stalls) {
      ASSERT_FALSE(zvk_testing::PumpUntil([&] { return actions_.Size() == 0; }, [&] { Step(); }, 1.0));
      action->deadline = GetPerformanceCounter() - 1;  // the clock reaches the deadline
    }
    const auto failing = std::chrono::steady_clock::now();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result, c.result);
    if (!c.stalls) {
      EXPECT_LT(SecondsSince(failing), kPromptSeconds) << "failed when the answer was seen";
    }

    standin_.SetSwitches("{}");
    std::string subject;
    result = xEmail::eEmailResult::FAIL_CONNECT;
    const auto next = std::chrono::steady_clock::now();
    Start<eActionGetEmail>("m02", [&](const xEmail::eEmailHeader& header, const std::string&,
                                      xEmail::eEmailResult r) {
      subject = header.subject;
      result = r;
    });
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result, xEmail::eEmailResult::SUCCESS);
    EXPECT_EQ(subject, "Note m02");
    EXPECT_LT(SecondsSince(next), kPromptSeconds);
  }
}

// A message id with a line break never leaves: the action ends at once with
// the parameter failure, not at its deadline.
TEST_F(GraphActions, ARequestThatCannotBeSentEndsAtOnce) {
  Connect("port", kLongReconnectSeconds);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  auto result = xEmail::eEmailResult::SUCCESS;
  const auto start = std::chrono::steady_clock::now();
  Start<eActionGetEmailHeader>("m01\r\nX-Injected: 1", [&](const xEmail::eEmailHeader&, xEmail::eEmailResult r) {
    result = r;
  });
  ASSERT_TRUE(Finish());
  EXPECT_EQ(result, xEmail::eEmailResult::PARAM_EMAIL_ID_INVALID);
  EXPECT_LT(SecondsSince(start), kPromptSeconds);
  EXPECT_TRUE(standin_.Requests().empty());
}

// Interim answers are read past, pipelined answers stay paired; an answer
// without a length that the server ends by closing is read to the close, and
// the requests that waited behind it go out on a new connection at once
// (not after the transport's reconnect period).
TEST_F(GraphActions, InterimAndCloseDelimitedAnswersAreReadWhole) {
  Connect("port", kLongReconnectSeconds);
  for (const char* mode : {"continue", "close_delimited"}) {
    SCOPED_TRACE(mode);
    standin_.SetSwitches(std::string(R"({"misbehave": ")") + mode + "\"}");
    std::map<std::string, std::string> subjects;
    std::vector<xEmail::eEmailResult> results;
    for (const char* id : {"m01", "m02", "m03"}) {
      Start<eActionGetEmail>(id, [&, id](const xEmail::eEmailHeader& header, const std::string& body,
                                         xEmail::eEmailResult r) {
        subjects[id] = header.subject + "|" + body;
        results.push_back(r);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Finish());
    EXPECT_LT(SecondsSince(start), kPromptSeconds);
    EXPECT_EQ(results, std::vector<xEmail::eEmailResult>(3, xEmail::eEmailResult::SUCCESS));
    for (const char* id : {"m01", "m02", "m03"}) {
      EXPECT_EQ(subjects[id], std::string("Note ") + id + "|<p>body of " + id + "</p>");
    }
    standin_.SetSwitches("{}");
  }
}

// How a server ends a working connection, and what the request that met it
// and the next one see: with a reconnect period of a minute, each is
// answered well within half of it, so none waited for the period. A read
// lost with its connection goes out again on the new one; a send never
// does (the stand-in may have taken it), so it fails with FAIL_CONNECT.
TEST_F(GraphActions, AfterTheServerEndsAWorkingConnectionTheNextRequestConnectsAtOnce) {
  struct Case {
    const char* name;
    const char* switches;
    bool first_is_send;
    int first_result;
    size_t first_requests;  // of the first request's path
    bool next_is_send;
  };
  const int kConnect = static_cast<int>(xEmail::eSendEmailResult::FAIL_CONNECT);
  const Case cases[] = {
      // The first request is answered, then the idle connection is closed
      // (the server's keep-alive time-out).
      {"idle close, then a read", R"({"idle_close": 0.3})", false, 0, 1, false},
      {"idle close, then a send", R"({"idle_close": 0.3})", false, 0, 1, true},
      {"reset in the middle of a read's answer", R"({"reset_mid": 1})", false, 0, 2, false},
      {"reset in the middle of a send's answer", R"({"reset_mid": 1})", true, kConnect, 1, true},
      {"closed before a read's answer", R"({"drop": 1})", false, 0, 2, true},
      {"closed before a send's answer", R"({"drop": 1})", true, kConnect, 1, false},
  };
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("", "user@example.com");
  message.to.push_back(xEmail::eEmailBox("", "bob@example.com"));
  message.subject = "after a close";
  message.text = "text";
  // Starts a read of `id` or a send; `result` gets its result as a number.
  auto start = [&](bool send, const char* id, int& result) {
    result = 1;
    if (send) {
      Start<eActionSendEmail>(message, [&result](xEmail::eSendEmailResult r) { result = static_cast<int>(r); });
    } else {
      Start<eActionGetEmailHeader>(id, [&result](const xEmail::eEmailHeader&, xEmail::eEmailResult r) {
        result = static_cast<int>(r);
      });
    }
  };
  auto count = [&](const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : standin_.Requests()) n += line.rfind(prefix, 0) == 0;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin_.SetSwitches("{}");
    Connect("port", kLongReconnectSeconds);
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
    standin_.SetSwitches(c.switches);

    int first = 1;
    auto begin = std::chrono::steady_clock::now();
    start(c.first_is_send, "m01", first);
    ASSERT_TRUE(Finish());
    EXPECT_LT(SecondsSince(begin), kPromptSeconds);
    EXPECT_EQ(first, c.first_result);
    EXPECT_EQ(count(c.first_is_send ? "POST /v1.0/me/sendMail " : "GET /v1.0/me/messages/m01"),
              c.first_requests);
    if (c.first_is_send) {
      EXPECT_LE(standin_.Sent().size(), 1u);
    }
    if (std::string(c.switches).find("idle_close") != std::string::npos) {
      // The idle connection is closed by the server after its keep-alive
      // time.
      ASSERT_TRUE(zvk_testing::PumpUntil([&] { return !transport_->IsConnected(); }, [&] { Step(); }))
          << "the server kept the connection";
    }

    int next = 1;
    begin = std::chrono::steady_clock::now();
    start(c.next_is_send, "m02", next);
    ASSERT_TRUE(Finish());
    EXPECT_LT(SecondsSince(begin), kPromptSeconds) << "waited for the reconnect period";
    EXPECT_EQ(next, 0);
    EXPECT_GE(ClientPorts(standin_.Requests()).size(), 2u) << "a new connection";
    actions_.Clear();
    transport_.reset();
  }
}

// A server that closes every connection with the request unanswered gets
// two quick attempts in a row; then the reconnect period holds, so the
// transport does not connect in a loop. An answer makes the next close
// quick again.
TEST_F(GraphActions, AServerThatNeverAnswersGetsTwoQuickRetriesThenThePeriod) {
  Connect("port", kLongReconnectSeconds);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }));
  standin_.SetSwitches(R"({"drop": 100})");
  auto result = xEmail::eEmailResult::SUCCESS;
  eAction* action = Start<eActionGetEmailHeader>("m01", [&](const xEmail::eEmailHeader&, xEmail::eEmailResult r) {
    result = r;
  });
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return standin_.Requests().size() >= 3; }, [&] { Step(); }));
  // Time for a fourth, had the quick attempts gone on.
  EXPECT_FALSE(zvk_testing::PumpUntil([&] { return standin_.Requests().size() > 3; }, [&] { Step(); }, 1.5));
  EXPECT_EQ(standin_.Requests().size(), 3u);
  EXPECT_EQ(ClientPorts(standin_.Requests()).size(), 3u);
  EXPECT_EQ(action->GetState(), eAction::S_STARTING) << "waits for the period's attempt";
  action->deadline = GetPerformanceCounter() - 1;  // the clock reaches the deadline
  ASSERT_TRUE(Finish());
  EXPECT_EQ(result, xEmail::eEmailResult::FAIL_BY_TIMEOUT);
}

TEST_F(GraphActions, ATenMegabyteMessageArrivesWhole) {
  ASSERT_TRUE(zvk_testing::WriteFile(standin_.Folder() + "/big_size", std::to_string(10 << 20)));
  Connect();
  size_t size = 0;
  auto result = xEmail::eEmailResult::FAIL_CONNECT;
  Start<eActionGetEmail>("big", [&](const xEmail::eEmailHeader&, const std::string& body, xEmail::eEmailResult r) {
    size = body.size();
    result = r;
  });
  const bool finished = Finish();
  static_cast<void>(zvk_testing::WriteFile(standin_.Folder() + "/big_size", std::to_string(1 << 20)));
  ASSERT_TRUE(finished);
  EXPECT_EQ(result, xEmail::eEmailResult::SUCCESS);
  EXPECT_EQ(size, size_t{10} << 20);
}

TEST_F(GraphActions, AnUnverifiableCertificateMakesNoConnection) {
  for (const char* which : {"wrong_host_port", "untrusted_port"}) {
    SCOPED_TRACE(which);
    Connect(which);
    eAction* action = Start<eActionGetEmail>("m01", [](const xEmail::eEmailHeader&, const std::string&,
                                                       xEmail::eEmailResult) {});
    // Several connection attempts pass; none gets through the handshake.
    EXPECT_FALSE(zvk_testing::PumpUntil([&] { return transport_->IsConnected(); }, [&] { Step(); }, 1.0));
    EXPECT_EQ(action->GetState(), eAction::S_STARTING);
    EXPECT_TRUE(standin_.Requests().empty());
    actions_.Done();
    actions_.Clear();
    transport_->Close();
  }
}

TEST(GraphTransport, OpenRefusesAnAddressWithoutTls) {
  eThreadBreaker breaker(5, 0.0f);
  eTransport transport(nullptr, &breaker, 10.0f);
  EXPECT_FALSE(transport.OpenBaseUrl("http://127.0.0.1:1/v1.0/me"));
  EXPECT_FALSE(transport.OpenBaseUrl("https:///v1.0/me"));
}

TEST(GraphActionList, ARestartKeepsOneRegistrationAndAFinishedActionLeavesBothLists) {
  eThreadBreaker breaker(5, 0.0f);
  eTransport transport(nullptr, &breaker, 10.0f);  // never opened: no session
  eTestAuthorizer authorizer("good");
  eActions actions;
  int calls = 0;
  eReferencedHolder<eActionGetEmail> action = AdoptRef(new eActionGetEmail(
      &transport, &authorizer, "m01",
      [&](const xEmail::eEmailHeader&, const std::string&, xEmail::eEmailResult r) {
        ++calls;
        EXPECT_EQ(r, xEmail::eEmailResult::FAIL_BY_TIMEOUT);
      }));
  actions.Add(action.get());
  action->Start();
  EXPECT_EQ(action->GetState(), eAction::S_STARTING);
  actions.UpdateToken();
  EXPECT_EQ(transport.GetProcessors().Count(), 1u);
  action->deadline = GetPerformanceCounter() - 1;
  actions.Process();  // times out
  EXPECT_EQ(action->GetState(), eAction::S_COMPLETED);
  EXPECT_EQ(calls, 0) << "reports on the following pass";
  actions.Process();
  actions.Process();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(actions.Size(), 0u);
  EXPECT_EQ(transport.GetProcessors().Count(), 0u);
}

TEST(GraphActionLinks, OnlyHttpsLinksToTheGraphHostAndPortAreFollowed) {
  SettingScope<std::string> host(g_graphHost, "graph.example:8443");
  struct Case {
    const char* link;
    bool followed;
  };
  const Case cases[] = {
      {"https://graph.example:8443/v1.0/me/mailFolders?%24skip=2", true},
      {"http://graph.example:8443/v1.0/me/mailFolders", false},
      {"https://graph.example/v1.0/me/mailFolders", false},
      {"https://other.example:8443/v1.0/me/mailFolders", false},
      {"https://graph.example:8443.other.example/v1.0/me", false},
      {"https://user@graph.example:8443/v1.0/me", false},
      {"HTTPS://Graph.Example:8443/v1.0/me/contacts", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsGraphLink(c.link), c.followed) << c.link;
}

TEST(GraphActionState, AChangeWritesOneLineWithBothNamesAndNoChangeWritesNone) {
  std::vector<std::string> lines;
  SetLogObserver([&](const std::string& line) {
    if (line.find("Action state change") != std::string::npos) lines.push_back(line);
  });
  eThreadBreaker breaker(5, 0.0f);
  eTransport transport(nullptr, &breaker, 10.0f);
  eReferencedHolder<eActionGetEmail> action = AdoptRef(new eActionGetEmail(
      &transport, nullptr, "m01", [](const xEmail::eEmailHeader&, const std::string&, xEmail::eEmailResult) {}));
  action->State(eAction::S_OPENED);
  EXPECT_TRUE(lines.empty());
  action->State(eAction::S_PROCESSED);
  SetLogObserver(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Action state change S_OPENED -> S_PROCESSED"), std::string::npos) << lines[0];
  EXPECT_STREQ(eAction::StateName(99), "UNKNOWN");
  EXPECT_STREQ(eAction::StateName(-1), "UNKNOWN");
}

}  // namespace
}  // namespace xEmailMSGraph
