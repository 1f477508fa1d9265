// The user check, phone-number set-up and password change actions against a
// recording service client whose events the tests hand in: the paths the
// local service cannot produce on demand (refused requests and start
// results, foreign request ids, lost connections, anti-brute-force answers,
// local cancels) and how the actions list steps and drops them.
#include "client_api_with_email/internal/service_account_action_user.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace xClientWithEmail {
namespace {

// Records the requests; refuses them all while `refuse` is set.
class eRecordingClient : public xRD::eClient {
 public:
  int RegisterStart(int&) override { return -1; }
  int LoginStart(int&) override { return -1; }
  int Logout(int&) override { return -1; }
  int ApproveCode(int&, const std::string&) override { return -1; }
  int AuthSet(int& request_id, const std::string& password) override {
    return Queue(request_id, "AuthSet " + password);
  }
  int AuthCheck(int&, const std::string&) override { return -1; }
  int AuthCheckByHash(int&, const std::string&) override { return -1; }
  int AuthChangeStart(int& request_id, const std::string& password) override {
    return Queue(request_id, "AuthChangeStart " + password);
  }
  int AuthRestoreStart(int&) override { return -1; }
  int UserCheck(int& request_id, const std::string& login) override {
    return Queue(request_id, "UserCheck " + login);
  }
  int UserPhoneNumberSet(int& request_id, const std::string& login,
                         const std::string& phone_number) override {
    return Queue(request_id, "UserPhoneNumberSet " + login + " " + phone_number);
  }
  int ResourceUploadStartFilePath(int&, const eFileNameW&, const eStrings&, int) override { return -1; }
  int ResourceUploadStartBuffer(int&, const void*, unsigned, const eStrings&, int) override { return -1; }
  int ResourceDownloadStart(int&, const std::string&, const xRD::eLink&, const eFileNameW&) override {
    return -1;
  }
  int ResourcesCreateAliases(int&, const std::string&, const std::vector<xRD::eLink>&, const eStrings&,
                             int) override {
    return -1;
  }
  int ResourceSetRead(int&, const xRD::eLink&) override { return -1; }
  int ResourceInfosGet(int&, const xRD::eLink&) override { return -1; }
  int ResourceRecall(int&, const xRD::eLink&, uint64_t) override { return -1; }
  int ResourceGetState(int&, const xRD::eLink&) override { return -1; }
  int ResourcesDeleteCache(int&, uint64_t) override { return -1; }
  int ResourceDeleteCache(int&, const xRD::eLink&) override { return -1; }
  xRD::eEvents* EventsGet() override { return nullptr; }
  xRD::eEvents* EventsRelease() override { return nullptr; }
  std::string AuthHashCalculate(const std::string& password) override { return "hash:" + password; }

  bool refuse = false;
  int nextId = 3;
  std::vector<std::string> requests;

 private:
  int Queue(int& request_id, const std::string& request) {
    if (refuse) return -1;
    requests.push_back(request);
    request_id = nextId++;
    return 0;
  }
};

class eUserCheckDone : public iRDAHandler_UserCheck {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>, std::shared_ptr<iRDAExecutor_UserCheck> executor) override {
    executors.push_back(executor);
  }
  std::vector<std::shared_ptr<iRDAExecutor_UserCheck>> executors;
};
class ePhoneSetDone : public iRDAHandler_UserPhoneNumberSet {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>,
                  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> executor) override {
    executors.push_back(executor);
  }
  std::vector<std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>> executors;
};
using ePwState = iRDAExecutor_PasswordChange::eState;
class ePasswordStates : public iRDAHandler_ChangePassword {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, ePwState current, ePwState previous) override {
    changes.emplace_back(previous, current);
  }
  std::vector<std::pair<ePwState, ePwState>> changes;  // (previous, current)
};

using eCheck = iRDAExecutor_UserCheck;

class UserCheckActionTest : public ::testing::Test {
 public:  // the case table's steps drive the fixture
  std::shared_ptr<eRDAccountAction_UserCheck> StartCheck(const std::string& login = "bob@example.org") {
    auto action = std::make_shared<eRDAccountAction_UserCheck>(login, nullptr, &client_, done_);
    EXPECT_TRUE(action->Start());
    actions_.Add(action);
    return action;
  }
  // Offers an event the way the account does.
  bool Offer(const xRD::eClientEvent& event) { return actions_.HandleEventRD(event); }
  bool StartResult(int request_id, int result) {
    return Offer(xRD::eEventRequestStartResultUserCheck(request_id, result));
  }
  bool Result(int request_id, int result) { return Offer(xRD::eEventResultUserCheck(request_id, result)); }

  eRecordingClient client_;
  std::shared_ptr<eUserCheckDone> done_ = std::make_shared<eUserCheckDone>();
  eRDAccountActions actions_;
};

TEST_F(UserCheckActionTest, RunsItsOwnRequestToTheResultAndIsDroppedOnce) {
  std::shared_ptr<eRDAccountAction_UserCheck> action = StartCheck();
  EXPECT_EQ(action->State(), eCheck::START);
  EXPECT_EQ(action->Result(), -2);
  // A start result before the request went out is not this action's.
  EXPECT_FALSE(StartResult(3, 0));
  EXPECT_EQ(action->State(), eCheck::START);

  actions_.Update();
  EXPECT_EQ(client_.requests, std::vector<std::string>{"UserCheck bob@example.org"});
  EXPECT_EQ(action->State(), eCheck::STARTING);
  EXPECT_FALSE(StartResult(9, 0));  // another request's
  EXPECT_TRUE(StartResult(3, 0));
  EXPECT_TRUE(action->IsProcessing());
  EXPECT_FALSE(Result(9, 0));  // another request's: still processing
  EXPECT_TRUE(action->IsProcessing());
  EXPECT_TRUE(done_->executors.empty());

  EXPECT_TRUE(Result(3, 1));
  EXPECT_TRUE(action->IsChecked());
  EXPECT_EQ(action->Result(), 1);
  ASSERT_EQ(done_->executors.size(), 1u);
  EXPECT_EQ(done_->executors[0], action);
  EXPECT_FALSE(Result(3, 1));  // completed: ignores everything
  actions_.Update();
  EXPECT_TRUE(actions_.IsEmpty());
  EXPECT_TRUE(action->IsStopped());
  EXPECT_EQ(done_->executors.size(), 1u);
  EXPECT_EQ(action->Login(), "bob@example.org");
  EXPECT_EQ(action->RDAccount(), nullptr);
}

// How each way of ending reaches the final state and the handler.
TEST_F(UserCheckActionTest, EveryEndingCompletesOnceWithItsState) {
  struct eCase {
    const char* name;
    std::function<void(UserCheckActionTest&, eRDAccountAction_UserCheck&)> end;
    eCheck::eState state;
    int result;
  };
  const std::vector<eCase> cases = {
      {"check failed", [](UserCheckActionTest& t, eRDAccountAction_UserCheck&) { t.Result(3, -3); },
       eCheck::FAIL, -3},
      {"late start result", [](UserCheckActionTest& t, eRDAccountAction_UserCheck&) {
         // Processing already: a late start result changes nothing.
         EXPECT_FALSE(t.StartResult(3, -2));
         t.Result(3, -1);
       },
       eCheck::CHECKED, -1},
      {"connection lost", [](UserCheckActionTest& t, eRDAccountAction_UserCheck&) {
         EXPECT_FALSE(t.Offer(xRD::eEventUpdateClientState(xRD::CONNECTION_LOST)));  // seen by all
         EXPECT_FALSE(t.Result(3, 0));  // too late
       },
       eCheck::DISCONNECTED, -2},
      {"relogin", [](UserCheckActionTest& t, eRDAccountAction_UserCheck&) {
         t.Offer(xRD::eEventUpdateClientState(xRD::ENTERED));  // still connected
         t.Offer(xRD::eEventUpdateClientState(xRD::RELOGIN_STARTING));
       },
       eCheck::DISCONNECTED, -2},
      {"cancel", [](UserCheckActionTest& t, eRDAccountAction_UserCheck& a) {
         a.Cancel();
         EXPECT_TRUE(a.IsCancelling());
         EXPECT_FALSE(a.IsCompleted());
         EXPECT_FALSE(t.Result(3, 0));  // the outstanding answer is ignored
         EXPECT_TRUE(t.done_->executors.empty());
         t.actions_.Update();
       },
       eCheck::CANCELLED, -2},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    done_ = std::make_shared<eUserCheckDone>();
    client_.nextId = 3;
    std::shared_ptr<eRDAccountAction_UserCheck> action = StartCheck();
    actions_.Update();
    ASSERT_TRUE(StartResult(3, 0));
    c.end(*this, *action);
    EXPECT_EQ(action->State(), c.state);
    EXPECT_EQ(action->Result(), c.result);
    EXPECT_TRUE(action->IsCompleted());
    EXPECT_EQ(done_->executors.size(), 1u);
    action->Cancel();  // completed: ignored
    EXPECT_EQ(action->State(), c.state);
    actions_.Update();
    EXPECT_TRUE(actions_.IsEmpty());
  }
}

TEST_F(UserCheckActionTest, ARefusedRequestOrStartFailsAndTheNewestMatchingActionTakesAnEvent) {
  client_.refuse = true;
  std::shared_ptr<eRDAccountAction_UserCheck> refused = StartCheck();
  actions_.Update();  // refused, failed and dropped in the same update
  EXPECT_TRUE(refused->IsFail());
  EXPECT_EQ(refused->Result(), -2);
  EXPECT_TRUE(actions_.IsEmpty());
  EXPECT_EQ(done_->executors.size(), 1u);

  client_.refuse = false;
  std::shared_ptr<eRDAccountAction_UserCheck> older = StartCheck("a@example.org");
  std::shared_ptr<eRDAccountAction_UserCheck> newer = StartCheck("b@example.org");
  actions_.Update();  // newest first: the newer sends request 3, the older 4
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"UserCheck b@example.org", "UserCheck a@example.org"}));
  EXPECT_TRUE(StartResult(4, 0));
  EXPECT_TRUE(older->IsProcessing());
  EXPECT_EQ(newer->State(), eCheck::STARTING);
  EXPECT_TRUE(StartResult(3, -2));
  EXPECT_TRUE(newer->IsFail());
  EXPECT_TRUE(Result(4, 0));
  EXPECT_TRUE(older->IsChecked());

  // The list's Done ends a running action DISCONNECTED, its handler hears
  // it once, and from then on the stopped action calls nobody.
  std::shared_ptr<eRDAccountAction_UserCheck> stopped = StartCheck();
  actions_.Update();
  const size_t calls = done_->executors.size();
  actions_.Done();
  EXPECT_EQ(stopped->State(), eCheck::DISCONNECTED);
  EXPECT_EQ(done_->executors.size(), calls + 1);
  EXPECT_FALSE(StartResult(5, 0));
  EXPECT_FALSE(Offer(xRD::eEventUpdateClientState(xRD::CONNECTION_LOST)));
  EXPECT_EQ(done_->executors.size(), calls + 1);
  EXPECT_EQ(stopped->State(), eCheck::DISCONNECTED);
}

using ePhone = iRDAExecutor_UserPhoneNumberSet;

TEST(UserPhoneNumberSetActionTest, TheServicesAnswerGivesAssignedOrFail) {
  struct eCase {
    bool refuse;
    int start_result;
    int result;
    ePhone::eState state;
    int kept;
  };
  const std::vector<eCase> cases = {
      {false, 0, 0, ePhone::ASSIGNED, 0},  {false, 0, -6, ePhone::FAIL, -6},
      {false, 0, -1, ePhone::FAIL, -1},    {false, -2, 0, ePhone::FAIL, -1},
      {true, 0, 0, ePhone::FAIL, -7},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "refuse " << c.refuse << " start " << c.start_result << " result "
                                    << c.result);
    eRecordingClient client;
    client.refuse = c.refuse;
    auto done = std::make_shared<ePhoneSetDone>();
    eRDAccountActions actions;
    auto action = std::make_shared<eRDAccountAction_UserPhoneNumberSet>("carol@example.net", "+15550100300",
                                                                        nullptr, &client, done);
    ASSERT_TRUE(action->Start());
    actions.Add(action);
    EXPECT_EQ(action->Result(), -1);
    actions.Update();
    if (!c.refuse) {
      EXPECT_EQ(client.requests,
                std::vector<std::string>{"UserPhoneNumberSet carol@example.net +15550100300"});
      EXPECT_FALSE(actions.HandleEventRD(xRD::eEventRequestStartResultUserCheck(3, 0)));  // other kind
      EXPECT_TRUE(actions.HandleEventRD(xRD::eEventRequestStartResultUserPhoneSet(3, c.start_result)));
      EXPECT_FALSE(actions.HandleEventRD(xRD::eEventResultUserCheck(3, 0)));  // other kind
      actions.HandleEventRD(xRD::eEventResultUserPhoneNumberSet(3, c.result));
    }
    EXPECT_EQ(action->State(), c.state);
    EXPECT_EQ(action->Result(), c.kept);
    EXPECT_EQ(done->executors.size(), 1u);
    EXPECT_EQ(action->PhoneNumber(), "+15550100300");
    actions.Update();
    EXPECT_TRUE(actions.IsEmpty());
  }
}

class ChangePasswordActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    actions_.Done();  // a case table starts afresh
    action_ = std::make_shared<eRDAccountAction_ChangePassword>(nullptr, &client_, states_);
    ASSERT_TRUE(action_->Start());
    actions_.Add(action_);
    actions_.Update();
    ASSERT_EQ(action_->State(), ePwState::WAIT_CURRENT_PASSWORD);
  }
  bool Offer(const xRD::eClientEvent& event) { return actions_.HandleEventRD(event); }
  // Sends the current password and lets the service start the check.
  void Check(const std::string& password) {
    ASSERT_EQ(action_->CheckPasswordCurrent(password), 0);
    ASSERT_EQ(action_->State(), ePwState::CHECKING_CURRENT_PASSWORD);
    ASSERT_TRUE(Offer(xRD::eEventRequestStartResultAuthChangeStart(client_.nextId - 1, 0)));
  }
  bool CheckAnswer(int result, int anti_brute_force = 0, uint64_t next_try = 0) {
    return Offer(xRD::eEventResultAuthChangeStart(client_.nextId - 1, result, anti_brute_force, next_try));
  }

  eRecordingClient client_;
  std::shared_ptr<ePasswordStates> states_ = std::make_shared<ePasswordStates>();
  eRDAccountActions actions_;
  std::shared_ptr<eRDAccountAction_ChangePassword> action_;
};

TEST_F(ChangePasswordActionTest, CurrentThenNewPasswordEndsSuccessSetWithEveryStateReported) {
  EXPECT_EQ(action_->SetupPasswordNew("new"), -1);  // not asked for yet
  ASSERT_NO_FATAL_FAILURE(Check("old"));
  EXPECT_EQ(action_->CheckPasswordCurrent("old"), -1);  // checking already
  EXPECT_FALSE(Offer(xRD::eEventResultAuthSet(0)));     // not waiting for it
  EXPECT_TRUE(CheckAnswer(0));
  EXPECT_EQ(action_->State(), ePwState::WAIT_NEW_PASSWORD);
  ASSERT_EQ(action_->SetupPasswordNew("new"), 0);
  // Outstanding until its start result arrives.
  EXPECT_EQ(action_->SetupPasswordNew("new"), -1);
  EXPECT_TRUE(Offer(xRD::eEventRequestStartResultAuthSet(4, 0)));
  EXPECT_TRUE(Offer(xRD::eEventResultAuthSet(0)));
  EXPECT_TRUE(action_->IsSuccess());
  EXPECT_TRUE(action_->IsCompleted());
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"AuthChangeStart old", "AuthSet new"}));
  using P = std::pair<ePwState, ePwState>;
  EXPECT_EQ(states_->changes,
            (std::vector<P>{{ePwState::START, ePwState::WAIT_CURRENT_PASSWORD},
                            {ePwState::WAIT_CURRENT_PASSWORD, ePwState::CHECKING_CURRENT_PASSWORD},
                            {ePwState::CHECKING_CURRENT_PASSWORD, ePwState::WAIT_NEW_PASSWORD},
                            {ePwState::WAIT_NEW_PASSWORD, ePwState::SET_NEW_PASSWORD},
                            {ePwState::SET_NEW_PASSWORD, ePwState::SUCCESS_SET}}));
  EXPECT_EQ(action_->CheckPasswordCurrent("old"), -1);
  actions_.Update();
  EXPECT_TRUE(actions_.IsEmpty());
}

TEST_F(ChangePasswordActionTest, AnswersOfTheCheckGiveTheNextState) {
  struct eCase {
    int result;
    uint64_t next_try;
    ePwState state;
  };
  const std::vector<eCase> cases = {
      {-2, 0, ePwState::WAIT_CURRENT_PASSWORD},  // wrong, may try again at once
      {-2, 1900000000, ePwState::FAIL},          // wrong, blocked until then
      {-1, 0, ePwState::FAIL},
      {-3, 0, ePwState::FAIL},
      {5, 0, ePwState::CHECKING_CURRENT_PASSWORD},  // unknown: left as it is
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.result << " " << c.next_try);
    SetUp();
    ASSERT_NO_FATAL_FAILURE(Check("guess"));
    EXPECT_TRUE(CheckAnswer(c.result, c.result == -2 ? -1 : 0, c.next_try));
    EXPECT_EQ(action_->State(), c.state);
    EXPECT_EQ(action_->FailAuthChangeStartResult(), c.result);
    EXPECT_EQ(action_->NextTryAfter(), c.next_try);
  }
  // Back to waiting: the user may try again.
  SetUp();
  ASSERT_NO_FATAL_FAILURE(Check("guess"));
  EXPECT_TRUE(CheckAnswer(-2, -1, 0));
  EXPECT_EQ(action_->FailAntiBruteForceResult(), -1);
  EXPECT_NO_FATAL_FAILURE(Check("second guess"));
}

TEST_F(ChangePasswordActionTest, RefusalsCancelAndDisconnection) {
  client_.refuse = true;
  EXPECT_EQ(action_->CheckPasswordCurrent("old"), -2);
  EXPECT_EQ(action_->State(), ePwState::WAIT_CURRENT_PASSWORD);
  client_.refuse = false;

  // A start result the client refused falls back to waiting.
  ASSERT_EQ(action_->CheckPasswordCurrent("old"), 0);
  EXPECT_FALSE(Offer(xRD::eEventRequestStartResultAuthChangeStart(99, -2)));  // not ours
  EXPECT_TRUE(Offer(xRD::eEventRequestStartResultAuthChangeStart(3, -2)));
  EXPECT_EQ(action_->State(), ePwState::WAIT_CURRENT_PASSWORD);
  ASSERT_NO_FATAL_FAILURE(Check("old"));
  ASSERT_TRUE(CheckAnswer(0));
  ASSERT_EQ(action_->SetupPasswordNew("new"), 0);
  EXPECT_TRUE(Offer(xRD::eEventRequestStartResultAuthSet(client_.nextId - 1, -2)));
  EXPECT_EQ(action_->State(), ePwState::WAIT_NEW_PASSWORD);
  ASSERT_EQ(action_->SetupPasswordNew("new"), 0);
  EXPECT_TRUE(Offer(xRD::eEventResultAuthSet(-1)));
  EXPECT_EQ(action_->State(), ePwState::FAIL);
  EXPECT_EQ(action_->FailAuthSetResult(), -1);

  // A cancel ignores the answers and ends at the next update.
  SetUp();
  ASSERT_NO_FATAL_FAILURE(Check("old"));
  action_->Cancel();
  EXPECT_TRUE(action_->IsCancelling());
  EXPECT_FALSE(CheckAnswer(0));
  EXPECT_FALSE(action_->IsCompleted());
  actions_.Update();
  EXPECT_EQ(action_->State(), ePwState::CANCELLED);

  // Losing the connection ends it; the event is left for the others.
  SetUp();
  EXPECT_FALSE(Offer(xRD::eEventUpdateClientState(xRD::READY_TO_ENTER)));
  EXPECT_EQ(action_->State(), ePwState::DISCONNECTED);
  const size_t reported = states_->changes.size();
  action_->Stop();
  EXPECT_EQ(action_->CheckPasswordCurrent("old"), -1);
  EXPECT_EQ(states_->changes.size(), reported);
}

}  // namespace
}  // namespace xClientWithEmail
