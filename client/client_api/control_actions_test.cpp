#include "client_api/internal/control_actions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client_api/internal/client_impl_test_support.h"
#include "client_api/internal/lobby_control.h"
#include "testing/temp_dir.h"
#include "zvk_base/thread_breaker.h"

namespace xClientAPI {
namespace {

using Transitions = std::vector<std::pair<int, int>>;

// An action that records every transition, step and stop; `chain` makes a
// handler move on at once (nested SetState).
class eRecordingAction : public eControlActionBase {
 public:
  explicit eRecordingAction(eThreadBreaker* breaker, int action_key = 0)
      : eControlActionBase(breaker), key(action_key) {}
  void Stop() override { ++stops; }
  void Update() override { ++updates; }
  bool IsEqual(const eControlActionBase& other) const override {
    const auto* same = dynamic_cast<const eRecordingAction*>(&other);
    return same != nullptr && same->key == key;
  }
  void OnDuplicate(eControlActionBase& running) override {
    joined = &running;
    eControlActionBase::OnDuplicate(running);
  }
  void OnStateChanged(int previous) override {
    transitions.emplace_back(previous, GetState());
    eControlActionBase::OnStateChanged(previous);
    const auto next = chain.find(GetState());
    if (next != chain.end()) SetState(next->second);
  }

  const int key;
  std::map<int, int> chain;
  Transitions transitions;
  int stops = 0;
  int updates = 0;
  eControlActionBase* joined = nullptr;
};

TEST(ControlActionTest, SetStateReportsEachTransitionOnceAlsoWhenHandlersNest) {
  eThreadBreaker breaker(20, 0.0f);
  eRecordingAction action(&breaker);
  action.chain = {{1, 4}, {4, 5}, {5, 2}};
  action.Start();
  EXPECT_EQ(action.transitions, (Transitions{{0, 1}, {1, 4}, {4, 5}, {5, 2}}));
  EXPECT_EQ(action.GetState(), eControlActionBase::COMPLETED);
  EXPECT_TRUE(action.IsFinal());

  eRecordingAction quiet(&breaker);
  quiet.SetState(0);  // the current state: no handler
  EXPECT_TRUE(quiet.transitions.empty());
  quiet.Start();
  quiet.Start();  // running already
  quiet.SetState(1);
  EXPECT_EQ(quiet.transitions, (Transitions{{0, 1}}));
}

TEST(ControlActionTest, ReachingAFinalStateWakesTheOwnerThread) {
  for (const int final_state : {eControlActionBase::COMPLETED, eControlActionBase::FAILED}) {
    eThreadBreaker breaker(20, 600000.0f);
    eRecordingAction action(&breaker);
    action.Start();
    action.SetState(7);
    EXPECT_FALSE(breaker.IsBouncing()) << "state 7 is not final";
    action.SetState(final_state);
    EXPECT_TRUE(breaker.IsBouncing()) << final_state;
  }
}

class ControlActionsTest : public ::testing::Test {
 protected:
  eReferencedHolder<eRecordingAction> Make(int key) {
    return MakeReferenced<eRecordingAction>(&breaker_, key);
  }
  static bool IsRecording(eControlActionBase* action) {
    return dynamic_cast<eRecordingAction*>(action) != nullptr;
  }
  std::vector<int> Keys() const {
    std::vector<int> keys;
    for (eControlActionBase* action : actions_) {
      keys.push_back(static_cast<eRecordingAction*>(action)->key);
    }
    return keys;
  }

  eThreadBreaker breaker_{20, 0.0f};
  eControlActions actions_;
};

TEST_F(ControlActionsTest, FinalActionsAreStoppedAndRemovedWithTheRestKeepingTheirOrder) {
  std::vector<eReferencedHolder<eRecordingAction>> made;
  for (int key = 0; key < 6; ++key) {
    made.push_back(Make(key));
    actions_.Add(made.back().get());
    made.back()->Start();
  }
  made[1]->SetState(eControlActionBase::COMPLETED);
  made[2]->SetState(eControlActionBase::FAILED);
  made[5]->SetState(eControlActionBase::COMPLETED);
  actions_.Update();
  EXPECT_EQ(Keys(), (std::vector<int>{0, 3, 4}));
  for (const int key : {1, 2, 5}) {
    EXPECT_EQ(made[key]->stops, 1) << key;
    EXPECT_EQ(made[key]->updates, 0) << key;
    EXPECT_EQ(made[key]->GetRefCount(), 1) << "the list let go of " << key;
  }
  for (const int key : {0, 3, 4}) EXPECT_EQ(made[key]->updates, 1) << key;

  // An action that gets final during its step goes on the next one.
  made[3]->SetState(eControlActionBase::COMPLETED);
  actions_.Update();
  EXPECT_EQ(Keys(), (std::vector<int>{0, 4}));
  actions_.StopAll();
  EXPECT_EQ(made[0]->stops, 1);
  EXPECT_EQ(made[4]->stops, 1);
}

TEST_F(ControlActionsTest, FindOrStartJoinsAnEqualRunningActionAndStartsAnyOther) {
  eReferencedHolder<eRecordingAction> first = Make(7);
  EXPECT_EQ(actions_.FindOrStart(first, IsRecording), first.get());
  EXPECT_EQ(first->GetState(), eControlActionBase::RUNNING);

  eReferencedHolder<eRecordingAction> again = Make(7);
  EXPECT_EQ(actions_.FindOrStart(again, IsRecording), first.get());
  EXPECT_EQ(again->joined, first.get());
  EXPECT_EQ(again->stops, 1) << "the base OnDuplicate stops the candidate";
  EXPECT_EQ(again->GetState(), eControlActionBase::CREATED);
  EXPECT_EQ(again->GetRefCount(), 1);

  eReferencedHolder<eRecordingAction> other = Make(8);
  EXPECT_EQ(actions_.FindOrStart(other, IsRecording), other.get());
  EXPECT_EQ(Keys(), (std::vector<int>{7, 8}));

  // Another class never matches, however equal its IsEqual says it is.
  eReferencedHolder<eRecordingAction> foreign = Make(7);
  EXPECT_EQ(actions_.FindOrStart(foreign, [](eControlActionBase*) { return false; }),
            foreign.get());
  EXPECT_EQ(Keys(), (std::vector<int>{7, 8, 7}));

  // A final action that the list has not removed yet is joined by nothing:
  // an equal candidate starts as an action of its own.
  first->SetState(eControlActionBase::COMPLETED);
  eReferencedHolder<eRecordingAction> after = Make(7);
  EXPECT_EQ(actions_.Find(*after, IsRecording), foreign.get());
  foreign->SetState(eControlActionBase::FAILED);
  EXPECT_EQ(actions_.Find(*after, IsRecording), nullptr);
  EXPECT_EQ(actions_.FindOrStart(after, IsRecording), after.get());
  EXPECT_EQ(after->joined, nullptr);
  EXPECT_EQ(after->GetState(), eControlActionBase::RUNNING);
  actions_.Update();
  EXPECT_EQ(Keys(), (std::vector<int>{8, 7}));
}

TEST(ControlTimeTest, DeadlinesOfZeroSecondsNeverPass) {
  EXPECT_EQ(DeadlineAfter(0), 0);
  EXPECT_EQ(DeadlineAfter(-1), 0);
  EXPECT_FALSE(DeadlineReached(0));
  EXPECT_TRUE(DeadlineReached(1));
  EXPECT_FALSE(DeadlineReached(DeadlineAfter(3600)));
}

// ---- client actions and their operations ----

// An operation that finishes in its Start (a cached answer) or on its
// `steps_to_finish`-th Update, with `result`.
class eTestOperation : public eControlOperation {
 public:
  eTestOperation(eClientImpl& client, int type, int steps_to_finish, int result)
      : eControlOperation(client), type_(type), steps_(steps_to_finish), result_(result) {}
  int GetType() const override { return type_; }
  void Start() override {
    if (steps_ == 0) {
      Finish(result_);
      return;
    }
    SetState(STARTED);
  }
  void Update() override {
    ++updates;
    if (updates == steps_) Finish(result_);
  }
  void Stop() override { ++stops; }

  int updates = 0;
  int stops = 0;

 private:
  const int type_;
  const int steps_;
  const int result_;
};

// Runs the operations of `plan` one after another, recording each end.
class eChainAction : public eControlActionClient {
 public:
  struct Step {
    int steps_to_finish;
    int result;
  };
  eChainAction(eClientImpl& client, std::vector<Step> plan)
      : eControlActionClient(client), plan_(std::move(plan)) {}

  void OnStateChanged(int previous) override {
    eControlActionClient::OnStateChanged(previous);
    if (GetState() == RUNNING) Next();
  }
  void OnOperationFinished(eControlOperation& operation) override {
    finished.emplace_back(operation.GetType(), operation.GetResult());
    EXPECT_TRUE(operation.IsFinished());
    EXPECT_EQ(GetOperation(), nullptr) << "taken out before the handler";
    ops.emplace_back(static_cast<eTestOperation*>(&operation));  // captures
    if (operation.GetResult() != 0) {
      SetState(FAILED);
      return;
    }
    Next();
  }

  Transitions finished;
  std::vector<eReferencedHolder<eTestOperation>> ops;

 private:
  void Next() {
    if (next_ == plan_.size()) {
      SetState(COMPLETED);
      return;
    }
    const Step& step = plan_[next_];
    OperationStart(MakeReferenced<eTestOperation>(GetClient(), static_cast<int>(next_),
                                                  step.steps_to_finish, step.result));
    ++next_;
  }

  std::vector<Step> plan_;
  size_t next_ = 0;
};

class ClientActionTest : public ::testing::Test {
 protected:
  zvk_testing::TempDir dir_;
  client_api_test::ManualClient client_{dir_.Path("client") + "/"};
};

TEST_F(ClientActionTest, OperationsRunOneAtATimeAndEachEndIsHandledOnce) {
  // Finishes in its Start, after two steps, in its Start again.
  eReferencedHolder<eChainAction> action =
      MakeReferenced<eChainAction>(*client_, std::vector<eChainAction::Step>{{0, 0}, {2, 0}, {0, 0}});
  action->Start();
  ASSERT_NE(action->GetOperation(), nullptr);
  EXPECT_TRUE(action->GetOperation()->IsFinished()) << "finished inside its Start";
  EXPECT_TRUE(action->finished.empty()) << "noticed only on the next step";

  std::vector<size_t> ends_per_step;
  for (int i = 0; i < 6 && !action->IsFinal(); ++i) {
    action->Update();
    ends_per_step.push_back(action->finished.size());
  }
  // Step 1 ends op 0 and starts op 1; steps 2 and 3 update op 1 (it finishes
  // on its second update); step 4 ends it and starts op 2, which finished in
  // its Start; step 5 ends op 2 and completes the action.
  EXPECT_EQ(ends_per_step, (std::vector<size_t>{1, 1, 1, 2, 3}));
  EXPECT_EQ(action->finished, (Transitions{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(action->GetState(), eControlActionBase::COMPLETED);
  for (const auto& op : action->ops) EXPECT_EQ(op->stops, 1);
  EXPECT_EQ(action->ops[1]->updates, 2);
  EXPECT_EQ(action->GetOperation(), nullptr);
}

TEST_F(ClientActionTest, AFailedOperationEndsTheChainAndStopReleasesARunningOne) {
  eReferencedHolder<eChainAction> failing = MakeReferenced<eChainAction>(
      *client_, std::vector<eChainAction::Step>{{1, eControlOperation::kResultNotSent}, {0, 0}});
  failing->Start();
  failing->Update();  // op 0 finishes on this update
  failing->Update();  // and is handed over here
  EXPECT_EQ(failing->finished, (Transitions{{0, 1}}));
  EXPECT_EQ(failing->GetState(), eControlActionBase::FAILED);

  eReferencedHolder<eChainAction> stopped =
      MakeReferenced<eChainAction>(*client_, std::vector<eChainAction::Step>{{5, 0}});
  stopped->Start();
  eReferencedHolder<eControlOperation> running(stopped->GetOperation());
  stopped->Stop();
  EXPECT_EQ(stopped->GetOperation(), nullptr);
  EXPECT_EQ(static_cast<eTestOperation*>(running.get())->stops, 1);
  EXPECT_TRUE(stopped->finished.empty()) << "a stopped operation is not handed over";
  stopped->Stop();  // again: harmless
}

// A request on the main-service session that records its sends.
class eTestSWOperation : public eLobbyOperationSW {
 public:
  using eLobbyOperationSW::eLobbyOperationSW;
  int GetType() const override { return 8; }
  bool SendRequest(xTransportClientSW::eSessionSW&) override {
    ++sends;
    return true;
  }
  int sends = 0;
};

TEST_F(ClientActionTest, AServiceRequestWithoutSessionFinishesAsNotSent) {
  eReferencedHolder<eTestSWOperation> op = MakeReferenced<eTestSWOperation>(*client_);
  op->OnSessionDisconnected(nullptr);
  EXPECT_EQ(op->GetState(), eControlOperation::CREATED) << "not started: a loss means nothing";
  op->Start();
  EXPECT_TRUE(op->IsFinished());
  EXPECT_EQ(op->GetResult(), eControlOperation::kResultNotSent);
  EXPECT_EQ(op->sends, 0);
  op->Stop();
  op->Stop();  // unregisters once

  // Waiting for an answer when the session goes.
  eReferencedHolder<eTestSWOperation> waiting = MakeReferenced<eTestSWOperation>(*client_);
  waiting->SetState(eLobbyOperationSW::kStateWaiting);
  waiting->OnSessionDisconnected(nullptr);
  EXPECT_TRUE(waiting->IsFinished());
  EXPECT_EQ(waiting->GetResult(), eControlOperation::kResultNotSent);
  waiting->OnSessionDisconnected(nullptr);  // finished already: nothing more
  EXPECT_EQ(waiting->GetState(), eControlOperation::FINISHED);
}

}  // namespace
}  // namespace xClientAPI
