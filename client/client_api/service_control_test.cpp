// The service control of a client against the local service on loopback: the
// client registers and authorizes for real, then checks users, sets phone
// numbers and follows the service mode the service pushes.
#include "client_api/internal/service_control.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client_api/internal/lobby_test_support.h"
#include "sw/sw_peer_jobs.h"
#include "sw/sw_peer_session.h"
#include "testing/wait_until.h"

namespace xClientAPI {
namespace {

using client_api_test::kLogin;

// What the client handed out: start results and final results by request
// id, service-mode changes in order.
struct eSeen {
  std::map<int, int> starts;   // request id -> start result
  std::map<int, std::pair<int, int>> results;  // request id -> (event type, result)
  std::vector<std::pair<int, int>> modes;      // (mode, reason)
};

class ServiceControlTest : public client_api_test::LobbyLocalServiceTest {
 protected:
  void Fetch() {
    xRD::eEvents* events = Client().EventsGet();
    if (events == nullptr) return;
    for (int i = 0; i < events->GetCount(); ++i) {
      const xRD::eClientEvent& event = *events->GetAt(i);
      const int type = event.GetType();
      if (type == xRD::EVENT_REQUEST_START_RESULT_USER_CHECK ||
          type == xRD::EVENT_REQUEST_START_RESULT_USER_PHONE_SET) {
        const auto& start = static_cast<const xRD::eEventRequestStartResult&>(event);
        seen_.starts[start.GetRequestId()] = start.GetResult();
      } else if (type == xRD::EVENT_RESULT_USER_CHECK ||
                 type == xRD::EVENT_RESULT_USER_PHONE_NUMBER_SET) {
        const auto& result = static_cast<const xRD::eEventRequestResult&>(event);
        EXPECT_EQ(seen_.results.count(result.GetRequestId()), 0u)
            << "a second result for " << result.GetRequestId();
        seen_.results[result.GetRequestId()] = {type, result.GetResult()};
      } else if (type == xRD::EVENT_UPDATE_SERVICE_MODE) {
        const auto& mode = static_cast<const xRD::eEventUpdateServiceMode&>(event);
        seen_.modes.emplace_back(mode.GetServiceMode(), mode.GetReadOnlyReason());
      }
    }
    Client().EventsRelease();
  }
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] {
      Client().Update();
      Fetch();
    });
  }
  bool HasResult(int request_id) { return seen_.results.count(request_id) != 0; }

  // Registration, approval code, channel and password: an authorized
  // session, and the client ENTERED.
  void Enter() {
    ASSERT_NO_FATAL_FAILURE(Connect());
    auto reg = MakeReferenced<eLobbyOperationRegister>(Client());
    ASSERT_TRUE(Run(*reg));
    ASSERT_EQ(reg->GetResult(), 0);
    const std::string code_hash =
        Client().AuthHashCalculate(service_->GetStore().GetApprovalCode(kLogin));
    Session()->SetKeyText(code_hash);
    auto approve = MakeReferenced<eLobbyOperationApproveCode>(Client(), code_hash);
    ASSERT_TRUE(Run(*approve));
    ASSERT_EQ(approve->GetResult(), 0);
    ASSERT_TRUE(StepUntil([&] { return Session() != nullptr && Session()->IsCryptoChannelUp(); }));
    auto set = MakeReferenced<eLobbyOperationAuthSet>(Client(), 1000,
                                                      Client().AuthHashCalculate("pass word"));
    ASSERT_TRUE(Run(*set));
    ASSERT_EQ(set->GetResult(), 0);
    Client().StateSet(xRD::ENTERED);
  }

  eServiceControlImpl& Control() {
    return dynamic_cast<eServiceControlImpl&>(Client().GetServiceControl());
  }

  eSeen seen_;
};

// Every request through the client interface, answered by the service:
// each has its own action, start result 0 and exactly one result event.
TEST_F(ServiceControlTest, UserChecksAndPhoneNumbersGetTheServicesAnswers) {
  // Before the client entered: refused, no action, no result.
  int refused = -1;
  ASSERT_EQ(Client().UserCheck(refused, kLogin), 0);
  ASSERT_TRUE(StepUntil([&] { return seen_.starts.count(refused) != 0; }));
  EXPECT_EQ(seen_.starts[refused], -2);
  EXPECT_TRUE(Control().GetActions().empty());

  ASSERT_NO_FATAL_FAILURE(Enter());
  struct Case {
    const char* what;
    bool phone;
    std::string login;
    std::string number;
    int expected_type;
    int expected;
  };
  const int kCheck = xRD::EVENT_RESULT_USER_CHECK;
  const int kPhone = xRD::EVENT_RESULT_USER_PHONE_NUMBER_SET;
  // Within a round requests do not depend on each other; rounds follow in
  // order.
  const std::vector<std::vector<Case>> rounds = {
      {
          {"internal user", false, kLogin, "", kCheck, 0},
          {"the same login again", false, "ALICE@example.com", "", kCheck, 0},
          {"unknown outside user", false, "bob@example.org", "", kCheck, -1},
          {"not an address", false, "no address", "", kCheck, -2},
          {"number of an internal user", true, kLogin, "+15550100999", kPhone, -5},
          {"number that is not one", true, "carol@example.org", "call me", kPhone, -1},
          {"login that is not one", true, "not a login", "+15550100999", kPhone, -3},
      },
      {{"outside user's number", true, "bob@example.org", "+15550100300", kPhone, 0}},
      {
          {"outside user with a number", false, "Bob@Example.org", "", kCheck, 1},
          {"number set already", true, "bob@example.org", "+15550100301", kPhone, -6},
      },
  };
  for (const auto& round : rounds) {
    std::vector<std::pair<int, const Case*>> sent;
    for (const Case& c : round) {
      int id = -1;
      ASSERT_EQ(c.phone ? Client().UserPhoneNumberSet(id, c.login, c.number)
                        : Client().UserCheck(id, c.login),
                0)
          << c.what;
      sent.emplace_back(id, &c);
    }
    ASSERT_TRUE(StepUntil([&] {
      for (const auto& [id, c] : sent) {
        if (!HasResult(id)) return false;
      }
      return true;
    }));
    for (const auto& [id, c] : sent) {
      SCOPED_TRACE(c->what);
      EXPECT_EQ(seen_.starts[id], 0);
      EXPECT_EQ(seen_.results[id], std::make_pair(c->expected_type, c->expected));
    }
  }
  // Finished actions are gone on the following step.
  ASSERT_TRUE(StepUntil([&] { return Control().GetActions().empty(); }));
  EXPECT_FALSE(Control().IsBusy());
}

// A main service that takes requests and never answers (its behaviour
// unregistered): the actions wait with no time-out of their own, then the
// service goes away and each reports its failure value; requests made
// without a session are not sent and report it at once.
TEST_F(ServiceControlTest, ALostOrMissingSessionGivesTheFailureResult) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  service_->GetMainServiceTransport().ProcessorUnregister(&service_->GetMainServiceProcessor());
  auto phone = MakeReferenced<eServiceActionUserPhoneNumberSet>(Client(), 41, "bob@example.org",
                                                                "+15550100300");
  auto check = MakeReferenced<eServiceActionUserCheck>(Client(), 42, "bob@example.org");
  phone->Start();
  check->Start();
  EXPECT_EQ(phone->GetState(), eServiceActionUser::kStateWaiting);
  EXPECT_EQ(check->GetState(), eServiceActionUser::kStateWaiting);
  for (int i = 0; i < 20; ++i) Client().Update();
  EXPECT_EQ(phone->GetState(), eServiceActionUser::kStateWaiting);

  service_->Stop();
  ASSERT_TRUE(StepUntil([&] { return phone->IsFinal() && check->IsFinal(); }));
  EXPECT_EQ(phone->GetState(), eControlActionBase::COMPLETED);
  EXPECT_EQ(phone->GetResult(), -7);
  EXPECT_EQ(check->GetResult(), -3);
  ASSERT_TRUE(StepUntil([&] { return HasResult(41) && HasResult(42); }));
  EXPECT_EQ(seen_.results[41], std::make_pair(int{xRD::EVENT_RESULT_USER_PHONE_NUMBER_SET}, -7));
  EXPECT_EQ(seen_.results[42], std::make_pair(int{xRD::EVENT_RESULT_USER_CHECK}, -3));
  phone->Stop();
  check->Stop();

  // The lost session took the client out of ENTERED: new requests are
  // refused. Actions that find no session send nothing and report at once.
  ASSERT_TRUE(StepUntil([&] { return !Client().GetTransportSW().HasConnection(); }));
  int refused = -1;
  ASSERT_EQ(Client().UserCheck(refused, kLogin), 0);
  ASSERT_TRUE(StepUntil([&] { return seen_.starts.count(refused) != 0; }));
  EXPECT_EQ(seen_.starts[refused], -2);
  EXPECT_FALSE(HasResult(refused));
  auto unsent_check = MakeReferenced<eServiceActionUserCheck>(Client(), 43, kLogin);
  auto unsent_phone =
      MakeReferenced<eServiceActionUserPhoneNumberSet>(Client(), 44, kLogin, "+15550100300");
  unsent_check->Start();
  unsent_phone->Start();
  EXPECT_EQ(unsent_check->GetState(), eControlActionBase::COMPLETED);
  EXPECT_EQ(unsent_check->GetResult(), -3);
  EXPECT_EQ(unsent_phone->GetResult(), -7);
  ASSERT_TRUE(StepUntil([&] { return HasResult(43) && HasResult(44); }));
  EXPECT_EQ(seen_.results[43].second, -3);
  EXPECT_EQ(seen_.results[44].second, -7);
}

// A stand-in for the service's user answers: each check is answered first
// for another request id, then for its own as an outside user.
class eWrongThenRightAnswers : public xTransportClientSW::eProcessorClientUser {
 public:
  void OnUserCheck(xTransportClientSW::eSessionClient* session, int32_t requestId,
                   const std::string&) override {
    eReferencedHolder<xTransportClientSW::eJobClientUser> job =
        AdoptRef(session->FindJob<xTransportClientSW::eJobClientUser>());
    if (!job) return;
    EXPECT_TRUE(job->SendUserCheckAck(requestId + 1000,
                                      xBase::eUserCheckResult::VALID_INTERNAL_USER));
    EXPECT_TRUE(job->SendUserCheckAck(requestId, xBase::eUserCheckResult::VALID_EXTERNAL_USER));
  }
};

TEST_F(ServiceControlTest, AnAnswerForAnotherRequestIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  auto& server = service_->GetMainServiceTransport();
  server.ProcessorUnregister(&service_->GetMainServiceProcessor());
  eReferencedHolder<eWrongThenRightAnswers> standin = MakeReferenced<eWrongThenRightAnswers>();
  server.ProcessorRegister(standin.get());
  int first = -1, second = -1;
  ASSERT_EQ(Client().UserCheck(first, "dave@example.org"), 0);
  ASSERT_EQ(Client().UserCheck(second, "dave@example.org"), 0);
  ASSERT_TRUE(StepUntil([&] { return HasResult(first) && HasResult(second); }));
  // Each action took only the answer for its own id.
  EXPECT_EQ(seen_.results[first].second, 1);
  EXPECT_EQ(seen_.results[second].second, 1);
  service_->Stop();
  server.ProcessorUnregister(standin.get());
}

// The service mode is reported when it changes, with the mapped reason; the
// same mode again is not reported, whatever the reason.
TEST_F(ServiceControlTest, ServiceModeIsReportedOncePerChange) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  using R = xBase::eServiceReadOnlyModeReason;
  struct Push {
    bool read_only;
    R reason;
  };
  const Push pushes[] = {
      {true, R::USER_LOCKED_FOR_WRITING},   // -> 2, 4
      {true, R::USER_LOCKED_FOR_WRITING},   // nothing
      {true, R::SPACE_LIMIT_REACHED},       // nothing: same mode
      {false, xBase::InvalidEnum<R>()},     // -> 1, 0
      {true, R::USER_SPACE_LIMIT_REACHED},  // -> 2, 3
      {false, R::SPACE_LIMIT_REACHED},      // -> 1, 1
      {true, R::SPACE_LIMIT_REACHED},       // -> 2, 1
  };
  int sent = 0;
  for (const Push& push : pushes) {
    service_->GetMainServiceProcessor().PushServiceMode(push.read_only, push.reason);
    ++sent;
    ASSERT_TRUE(zvk_testing::WaitUntil(
        [&] { return service_->GetMainServiceProcessor().GetServiceModesSent() == sent; }));
  }
  // Messages of one connection arrive in order: the last change seen means
  // every message was handled.
  ASSERT_TRUE(StepUntil([&] { return seen_.modes.size() >= 5; }));
  EXPECT_EQ(seen_.modes, (std::vector<std::pair<int, int>>{{2, 4}, {1, 0}, {2, 3}, {1, 1}, {2, 1}}));
  EXPECT_EQ(Client().ServiceMode(), 2);
}

// The answer tables.
TEST(ServiceControlResults, AnswersMapToTheClientsResults) {
  using C = xBase::eUserCheckResult;
  const std::pair<C, int> checks[] = {
      {C::VALID_INTERNAL_USER, 0},  {C::VALID_EXTERNAL_USER, 1},
      {C::PHONE_NUMBER_REQUIRED, -1}, {C::INVALID_EMAIL, -2},
      {C::UNKNOWN_INTERNAL_USER, -4}, {C::SERVICE_TEMPORARY_NOT_VALID, -3},
      {static_cast<C>(0), -3},        {xBase::InvalidEnum<C>(), -3},
  };
  for (const auto& [answer, result] : checks) {
    EXPECT_EQ(UserCheckResultOf(answer), result) << static_cast<int>(answer);
  }
  using P = xBase::eUserPhoneNumberSetResult;
  const std::pair<P, int> phones[] = {
      {P::SUCCESS, 0},
      {P::PHONE_NUMBER_INVALID, -1},
      {P::COUNTRY_NOT_SUPPORTED, -2},
      {P::LOGIN_INVALID, -3},
      {P::HAS_NO_RIGHTS, -4},
      {P::INTERNAL_USER_LOGIN, -5},
      {P::PHONE_NUMBER_ALREADY_SET, -6},
      {P::PHONE_NUMBER_FIXED_LINE, -8},
      {P::SERVICE_TEMPORARY_NOT_VALID, -7},
      {static_cast<P>(5), -7},
  };
  for (const auto& [answer, result] : phones) {
    EXPECT_EQ(UserPhoneNumberSetResultOf(answer), result) << static_cast<int>(answer);
  }
  using R = xBase::eServiceReadOnlyModeReason;
  const std::pair<R, int> reasons[] = {
      {R::SPACE_LIMIT_REACHED, 1},
      {R::USER_SPACE_LIMIT_REACHED, 3},
      {R::USER_LOCKED_FOR_WRITING, 4},
      {static_cast<R>(-3), 0},
      {xBase::InvalidEnum<R>(), 0},
  };
  for (const auto& [reason, value] : reasons) {
    EXPECT_EQ(ServiceReadOnlyReasonOf(reason), value) << static_cast<int>(reason);
  }
}

}  // namespace
}  // namespace xClientAPI
