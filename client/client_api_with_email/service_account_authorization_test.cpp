// The authorization processor's reactions to the service client's events,
// fed one by one: which states and results they give, what is remembered of
// the password's hash, and which host inputs are taken when. The dialogue
// with the real client library and the local service is in
// service_account_local_service_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/service_account_authorization.h"

namespace xClientWithEmail {
namespace {

using eAuthState = iRDAExecutor_Authorization::eState;

// A service client without the library: every request is refused.
class eBareClient : public iRDServiceClient {
 public:
  int Logout(int& request_id) override {
    request_id = 7;
    return logout_result;
  }
  std::vector<const xRD::eClientEvent*> EventsGet() override { return {}; }
  void EventsRelease() override {}
  std::string AuthHashCalculate(const std::string& password) override {
    return std::string(64 - password.size() % 2, 'h');
  }
  int RegistrationStatus() const override { return xRD::REGISTERED; }
  bool IsUserExternal() const override { return false; }
  std::vector<xRD::eCountryPhoneCode> SupportedCountries() const override { return {}; }
  xRD::eClient* Library() override { return nullptr; }
  int logout_result = 0;
};

class eRecorder : public iRDAHandler_Authorization {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, eAuthState current, eAuthState) override {
    states.push_back(current);
  }
  std::vector<eAuthState> states;
};

class ServiceAccountAuthorizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account_ = std::make_shared<eRDAccount>("svc.example.org",
                                            std::make_shared<eRDClientHost>(nullptr, eEmail("a@b.example")),
                                            std::weak_ptr<eRDAccounts>());
    processor_ = std::make_shared<eRDAccountStateProcessor_Authorize>(*account_, recorder_, &client_);
    processor_->Start();
  }
  void TearDown() override { processor_->Stop(); }
  void ClientState(int state) { processor_->HandleEventRD(xRD::eEventUpdateClientState(state)); }

  eBareClient client_;
  std::shared_ptr<eRecorder> recorder_ = std::make_shared<eRecorder>();
  std::shared_ptr<eRDAccount> account_;
  std::shared_ptr<eRDAccountStateProcessor_Authorize> processor_;
};

TEST_F(ServiceAccountAuthorizationTest, ClientStatesMapToTheProcessorsStates) {
  struct eCase {
    int client_state;
    eAuthState expected;
  };
  const eCase cases[] = {
      {xRD::REGISTRATION_STARTING, eAuthState::REGISTRATION_STARTING},
      {xRD::LOGIN_STARTING, eAuthState::LOGIN_STARTING},
      {xRD::CRYPTO_CHANNEL_STARTING, eAuthState::CRYPTO_CHANNEL_STARTING},
      {xRD::CLEARING_INVALID_DATA, eAuthState::CLEARING_INVALID_DATA},
      {xRD::RELOGIN_STARTING, eAuthState::CLEARING_INVALID_DATA},  // ignored
      {xRD::WAIT_APPROVE_CODE, eAuthState::WAIT_APPROVE_CODE},
      {xRD::START_APPROVE_CODE, eAuthState::START_APPROVE_CODE},
      {xRD::WAIT_AUTH_SET, eAuthState::WAIT_AUTH_SET},
      {xRD::START_AUTH_SET, eAuthState::START_AUTH_SET},
      {xRD::WAIT_AUTH_CHECK, eAuthState::WAIT_AUTH_CHECK},  // no stored hash
      {xRD::START_AUTH_CHECK, eAuthState::START_AUTH_CHECK},
      {xRD::START_AUTH_RESTORE, eAuthState::START_AUTH_RESTORE},
      {xRD::LOGGING_OUT, eAuthState::START_AUTH_RESTORE},  // ignored
      {xRD::READY_TO_ENTER, eAuthState::ENTER_FAIL},  // ready again after the start
  };
  EXPECT_EQ(processor_->State(), eAuthState::INITIALIZING);
  for (const eCase& c : cases) {
    ClientState(c.client_state);
    EXPECT_EQ(processor_->State(), c.expected) << c.client_state;
  }
  EXPECT_TRUE(processor_->IsCompleted());
  EXPECT_EQ(recorder_->states.back(), eAuthState::ENTER_FAIL);
  EXPECT_STREQ(iRDAExecutor_Authorization::StateName(eAuthState::CANCEL_START), "CANCEL_START");
  EXPECT_STREQ(iRDAExecutor_Authorization::StateName(19), "UNKNOWN");
}

TEST_F(ServiceAccountAuthorizationTest, AnswersLeaveTheirResultsAndTheNextTryTime) {
  struct eCase {
    const char* name;
    int client_state;  // where the answer arrives
    std::shared_ptr<xRD::eClientEvent> answer;
    eAuthState expected;
  };
  const std::vector<eCase> cases = {
      {"code refused", xRD::START_APPROVE_CODE, std::make_shared<xRD::eEventResultApproveCode>(-2, 0, 0),
       eAuthState::ENTER_FAIL},
      {"code: try again now", xRD::START_APPROVE_CODE,
       std::make_shared<xRD::eEventResultApproveCode>(-1, 0, 0), eAuthState::START_APPROVE_CODE},
      {"code: try later", xRD::START_APPROVE_CODE,
       std::make_shared<xRD::eEventResultApproveCode>(-1, -1, 1900000000), eAuthState::ENTER_FAIL},
      {"password refused for good", xRD::START_AUTH_CHECK,
       std::make_shared<xRD::eEventResultAuthCheck>(-2, 0, 0), eAuthState::ENTER_FAIL},
      {"restore: try later", xRD::START_AUTH_RESTORE,
       std::make_shared<xRD::eEventResultAuthRestoreStart>(-5, -1, 1900000000, 0, "+1***9"),
       eAuthState::ENTER_FAIL},
      {"restore refused", xRD::START_AUTH_RESTORE,
       std::make_shared<xRD::eEventResultAuthRestoreStart>(-3, 0, 0, 0, ""), eAuthState::ENTER_FAIL},
      {"password not set", xRD::START_AUTH_SET, std::make_shared<xRD::eEventResultAuthSet>(-1),
       eAuthState::ENTER_FAIL},
      {"login refused", xRD::LOGIN_STARTING, std::make_shared<xRD::eEventResultLoginStart>(-12, "2.0", "2.1"),
       eAuthState::ENTER_FAIL},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ClientState(c.client_state);
    processor_->HandleEventRD(*c.answer);
    EXPECT_EQ(processor_->State(), c.expected);
  }
  // The last one: the login's result and versions are kept.
  EXPECT_EQ(processor_->FailEnteringStartResult(), -12);
  EXPECT_EQ(processor_->VersionRecommended(), "2.1");
}

TEST_F(ServiceAccountAuthorizationTest, TheHashIsRememberedOnlyForAnAcceptedPassword) {
  ClientState(xRD::WAIT_AUTH_CHECK);
  // Without the library the check cannot be queued; the hash is taken first.
  EXPECT_EQ(processor_->CheckPassword("secret"), -2);
  EXPECT_EQ(processor_->RequestId(), -1);
  ClientState(xRD::START_AUTH_CHECK);
  EXPECT_EQ(processor_->CheckPassword("secret"), -1);  // not asked for now
  processor_->HandleEventRD(xRD::eEventResultAuthCheck(-1, 0, 0));  // wrong, try again
  EXPECT_TRUE(account_->Activity().Hash().empty());
  EXPECT_EQ(processor_->FailAuthCheckResult(), -1);
  EXPECT_EQ(processor_->State(), eAuthState::START_AUTH_CHECK);

  processor_->HandleEventRD(xRD::eEventResultAuthCheck(0, 0, 0));
  EXPECT_EQ(account_->Activity().Hash(), client_.AuthHashCalculate("secret"));
  EXPECT_FALSE(processor_->AuthorizedByStoredHash());

  // An obsolete password is accepted, but forgotten.
  processor_->HandleEventRD(xRD::eEventResultAuthCheck(1, 0, 0));
  EXPECT_TRUE(processor_->IsPasswordObsolete());
  EXPECT_TRUE(account_->Activity().Hash().empty());
  ClientState(xRD::ENTERED);
  EXPECT_TRUE(processor_->IsEntered());
}

TEST_F(ServiceAccountAuthorizationTest, CancelAndRefusedStartsFollowTheRequestState) {
  // Before the client started anything: cancelled at once.
  processor_->Cancel();
  EXPECT_EQ(processor_->State(), eAuthState::CANCELLED);

  TearDown();
  SetUp();
  ClientState(xRD::WAIT_APPROVE_CODE);
  processor_->HandleEventRD(xRD::eEventRequestStartResultApproveCode(3, -2));
  EXPECT_EQ(processor_->State(), eAuthState::WAIT_APPROVE_CODE);
  EXPECT_EQ(processor_->RequestId(), -1);
  processor_->Cancel();
  EXPECT_EQ(processor_->State(), eAuthState::CANCEL_START);
  EXPECT_EQ(processor_->RequestId(), 7);
  EXPECT_EQ(processor_->SetupApproveCode("123456"), -1);
  // Answers are ignored now, client states are not; the client comes back
  // ready once it logged out.
  processor_->HandleEventRD(xRD::eEventResultApproveCode(-2, 0, 0));
  EXPECT_EQ(processor_->State(), eAuthState::CANCEL_START);
  ClientState(xRD::LOGGING_OUT);
  ClientState(xRD::READY_TO_ENTER);
  EXPECT_EQ(processor_->State(), eAuthState::CANCELLED);
  processor_->Cancel();  // over: nothing happens
  EXPECT_EQ(processor_->State(), eAuthState::CANCELLED);

  // A refused logout ends the cancel at once.
  TearDown();
  SetUp();
  client_.logout_result = -1;
  ClientState(xRD::WAIT_AUTH_CHECK);
  processor_->Cancel();
  EXPECT_EQ(processor_->State(), eAuthState::CANCELLED);

  // A refused login start cannot connect.
  TearDown();
  SetUp();
  ClientState(xRD::READY_TO_ENTER);
  EXPECT_EQ(processor_->State(), eAuthState::CONNECT_FAIL);
}

}  // namespace
}  // namespace xClientWithEmail
