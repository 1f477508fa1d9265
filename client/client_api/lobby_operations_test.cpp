// The lobby operations of a client against the local service on loopback:
// the name server, the locator and the main service each in this process,
// the client stepped by the test (the test thread plays the CLIENT thread).
#include "client_api/internal/lobby_operations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "client_api/client_desc.h"
#include "client_api/internal/lobby_test_support.h"
#include "sw/sw_session.h"
#include "testing/wait_until.h"

namespace xClientAPI {
namespace {

using LobbyOperationsTest = client_api_test::LobbyLocalServiceTest;
using client_api_test::kLogin;

// The whole way of a new device: name server, locator, connect, register, a
// wrong then the right approval code, the channel, a password set and check.
TEST_F(LobbyOperationsTest, RegisterApproveAndAuthorizeAgainstTheLocalService) {
  ASSERT_NO_FATAL_FAILURE(Connect());

  auto reg = MakeReferenced<eLobbyOperationRegister>(Client());
  ASSERT_TRUE(Run(*reg));
  ASSERT_EQ(reg->GetResult(), 0);
  EXPECT_EQ(reg->userPhoneNumberMasked, "+1******0200");
  EXPECT_FALSE(reg->isUserAlreadyRegistered);

  auto wrong = MakeReferenced<eLobbyOperationApproveCode>(Client(), Client().AuthHashCalculate("x"));
  ASSERT_TRUE(Run(*wrong));
  EXPECT_EQ(wrong->GetResult(), 2);
  EXPECT_EQ(wrong->GetAntiBruteForceResult().result, xBase::eAntiBruteForceResult::FAIL);

  const std::string code = service_->GetStore().GetApprovalCode(kLogin);
  ASSERT_FALSE(code.empty());
  const std::string code_hash = Client().AuthHashCalculate(code);
  Session()->SetKeyText(code_hash);
  auto approve = MakeReferenced<eLobbyOperationApproveCode>(Client(), code_hash);
  ASSERT_TRUE(Run(*approve));
  ASSERT_EQ(approve->GetResult(), 0);
  ASSERT_TRUE(zvk_testing::PumpUntil([&] { return Session() != nullptr && Session()->IsCryptoChannelUp(); },
                                     [&] { Client().Update(); }));

  const std::string auth_hash = Client().AuthHashCalculate("correct horse");
  auto set = MakeReferenced<eLobbyOperationAuthSet>(Client(), 7, auth_hash);
  ASSERT_TRUE(Run(*set));
  ASSERT_EQ(set->GetResult(), 0);
  EXPECT_EQ(set->serverECPublicKey, service_->GetMainServiceProcessor().GetServerECPublicKey());

  auto bad = MakeReferenced<eLobbyOperationAuthCheck>(Client(), 8,
                                                      Client().AuthHashCalculate("wrong"));
  ASSERT_TRUE(Run(*bad));
  EXPECT_EQ(bad->GetResult(), 3);

  auto check = MakeReferenced<eLobbyOperationAuthCheck>(Client(), 9, auth_hash);
  ASSERT_TRUE(Run(*check));
  EXPECT_EQ(check->GetResult(), 0);
  EXPECT_FALSE(check->IsAuthObsolete());

  // The client's key and row: what a restarted client logs in with.
  Client().GetDesc().privacy.approveCodeHash = code_hash;
  auto key = MakeReferenced<eLobbyOperationGenerateKeyClient>(Client());
  ASSERT_TRUE(Run(*key));
  ASSERT_EQ(key->GetResult(), 0);
  EXPECT_FALSE(Client().GetDesc().privacy.privateKey.empty());
  const std::string private_key = Client().GetDesc().privacy.privateKey;
  // Operations live inside their client's life.
  reg = nullptr;
  wrong = nullptr;
  approve = nullptr;
  set = nullptr;
  bad = nullptr;
  check = nullptr;
  key = nullptr;

  // Released and made again on the same folder: the row is read back, and
  // the login with the kept code hash as channel key and the password check
  // succeed.
  client_.reset();
  client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/", kLogin);
  ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  EXPECT_EQ(Client().RegistrationStatus(), xRD::REGISTERED);
  EXPECT_EQ(Client().GetDesc().privacy.privateKey, private_key);
  EXPECT_EQ(Client().GetDesc().locatorAddressCache, service_->GetLocatorAddress());
  ASSERT_NO_FATAL_FAILURE(Connect());
  Session()->SetKeyText(Client().GetDesc().privacy.approveCodeHash);
  auto login = MakeReferenced<eLobbyOperationLogin>(Client());
  ASSERT_TRUE(Run(*login));
  ASSERT_EQ(login->GetResult(), 0);
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return Session() != nullptr && Session()->IsCryptoChannelUp(); },
      [&] { Client().Update(); }));
  auto relogin_check = MakeReferenced<eLobbyOperationAuthCheck>(Client(), 0, auth_hash);
  ASSERT_TRUE(Run(*relogin_check));
  EXPECT_EQ(relogin_check->GetResult(), 0);
}

// Kept addresses skip the servers: nothing is opened.
TEST_F(LobbyOperationsTest, KeptAddressesAreUsedWithoutAskingTheServers) {
  Client().GetDesc().locatorAddressCache = "127.0.0.1:1";
  auto locator = MakeReferenced<eLobbyOperationObtainAddressLocator>(Client());
  locator->Start();
  EXPECT_TRUE(locator->IsFinished());
  EXPECT_EQ(locator->GetResult(), 0);
  EXPECT_FALSE(locator->HasTransport());

  Client().GetLobbyControl().swAddress = "127.0.0.1:1";
  Client().GetLobbyControl().swSlotId = 3;
  auto address = MakeReferenced<eLobbyOperationObtainAddressSW>(Client());
  address->Start();
  EXPECT_TRUE(address->IsFinished());
  EXPECT_EQ(address->GetResult(), 0);
  EXPECT_FALSE(address->HasTransport());
}

// A locator that never answers ends the address step with 2 once the
// connect wait is over; a version the locator refuses ends it with 7.
TEST_F(LobbyOperationsTest, LocatorDownAndVersionRefused) {
  {
    zvk_testing::SettingScope<int> wait("client_api_control_operation_obtain_address_sw_waitConnectinTime", 1);
    Client().GetDesc().locatorAddressCache = "127.0.0.1:1";
    auto address = MakeReferenced<eLobbyOperationObtainAddressSW>(Client());
    ASSERT_TRUE(Run(*address));
    EXPECT_EQ(address->GetResult(), 2);
    EXPECT_TRUE(Client().GetLobbyControl().swAddress.empty());
  }
  {
    service_->GetDirectory().SetVersionAllowed(false);
    Client().GetDesc().locatorAddressCache = service_->GetLocatorAddress();
    auto address = MakeReferenced<eLobbyOperationObtainAddressSW>(Client());
    ASSERT_TRUE(Run(*address));
    EXPECT_EQ(address->GetResult(), 7);
    EXPECT_EQ(address->appVersionRequired, options_.mainService.appVersionRequired);
  }
}

// Requests on a client without a main-service session are not sent.
TEST_F(LobbyOperationsTest, NoSessionMeansNotSent) {
  eReferencedHolder<eControlOperation> ops[] = {
      MakeReferenced<eLobbyOperationRegister>(Client()),
      MakeReferenced<eLobbyOperationLogin>(Client()),
      MakeReferenced<eLobbyOperationAuthRestore>(Client()),
      MakeReferenced<eLobbyOperationApproveCode>(Client(), std::string(64, 'h')),
      MakeReferenced<eLobbyOperationAuthCheck>(Client(), 1, std::string(64, 'h')),
      MakeReferenced<eLobbyOperationAuthSet>(Client(), 1, std::string(64, 'h')),
  };
  for (const auto& op : ops) {
    op->Start();
    EXPECT_TRUE(op->IsFinished()) << op->GetType();
    EXPECT_EQ(op->GetResult(), eControlOperation::kResultNotSent) << op->GetType();
    op->Stop();
  }
}

// A blocked service at the name server ends the step with 6 (the answer's
// empty locator address is what the client keeps); a slot the main service
// does not know ends the connect with 6.
TEST_F(LobbyOperationsTest, FailedAnswersStillUpdateAndUnknownSlotIsRefused) {
  service_->GetDirectory().SetInfoResult(xTransportClientNS::eInfoReqAckResult::SERVICE_BLOCKED);
  auto locator = MakeReferenced<eLobbyOperationObtainAddressLocator>(Client());
  ASSERT_TRUE(Run(*locator));
  EXPECT_EQ(locator->GetResult(), 6);
  EXPECT_TRUE(Client().GetDesc().locatorAddressCache.empty());

  Client().GetLobbyControl().swAddress = service_->GetMainServiceAddress();
  Client().GetLobbyControl().swSlotId = 987654;
  auto connect = MakeReferenced<eLobbyOperationConnectSW>(Client());
  ASSERT_TRUE(Run(*connect));
  EXPECT_EQ(connect->GetResult(), 6);
  EXPECT_FALSE(Client().GetTransportSW().HasConnection());  // closed by Stop on failure
}

// The answer tables of the registration and the login.
TEST(LobbyOperationResults, RegistrationAndLoginAnswersMapToTheirResults) {
  using R = xBase::eRegisterResult;
  const std::pair<R, int> registration[] = {
      {R::SUCCESS, 0},
      {R::SERVICE_READ_ONLY, 2},
      {R::ACTIVE_DIRECTORY_UNAVAILABLE, 4},
      {R::SERVICE_SMS_GATE_UNAVAILABLE, 4},
      {R::SERVICE_COMMUTATOR_DISCONNECTED, 4},
      {R::USER_VERIFYING_FAILED, 4},
      {R::USER_DEVICES_LIMIT_REACHED, 5},
      {R::USER_DEVICE_BLOCKED, 6},
      {R::USER_ANTIBRUTEFORCE_CHECK_NOT_ALLOWED, 7},
      {R::USER_NOT_FOUND, 8},
      {R::USER_BLOCKED, 9},
      {R::USER_PHONE_NUMBER_NOT_VALID, 10},
      {R::USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED, 11},
      {R::USER_PHONE_NUMBER_FIXED_LINE, 12},
  };
  for (const auto& [answer, result] : registration) {
    EXPECT_EQ(eLobbyOperationRegister::ResultOf(answer), result) << static_cast<int>(answer);
  }
  using L = xBase::eLoginResult;
  const std::pair<L, int> login[] = {
      {L::SUCCESS, 0},
      {L::USER_PHONE_NUMBER_FIXED_LINE, 2},
      {L::USER_PHONE_NUMBER_COUNTRY_NOT_SUPPORTED, 3},
      {L::USER_PHONE_NUMBER_NOT_VALID, 4},
      {L::SERVICE_KEYS_MANAGER_FAILED, 6},
      {L::USER_VERIFYING_FAILED, 6},
      {L::USER_NOT_FOUND, 7},
      {L::USER_BLOCKED, 8},
      {L::USER_APP_NOT_VALID, 9},
      {L::USER_DEVICE_BLOCKED, 10},
  };
  for (const auto& [answer, result] : login) {
    EXPECT_EQ(eLobbyOperationLogin::ResultOf(answer), result) << static_cast<int>(answer);
  }
  using A = xBase::eAuthRestoreStartResult;
  const std::pair<A, int> restore[] = {
      {A::SUCCESS, 0},
      {A::SERVICE_TEMPORARY_NOT_VALID, 2},
      {A::BLOCKED_BY_BRUTE_FORCE_CHECKER, 3},
      {A::WAIT_ADMIN_PERMISSION, 4},
      {A::USER_PHONE_NUMBER_NOT_VALID, 5},
  };
  for (const auto& [answer, result] : restore) {
    EXPECT_EQ(eLobbyOperationAuthRestore::ResultOf(answer), result) << static_cast<int>(answer);
  }
}

}  // namespace
}  // namespace xClientAPI
