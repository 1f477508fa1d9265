// The lobby operations of a client against the local service on loopback:
// the name server, the locator and the main service each in this process,
// the client stepped by the test (the test thread plays the CLIENT thread).
#include "lobby_operations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_api_settings.h"
#include "client_desc.h"
#include "client_impl_test_support.h"
#include "local_service.h"
#include "sw_session.h"
#include "sw_transport.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xClientAPI {
namespace {

constexpr const char* kLogin = "alice@example.com";

class LobbyOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = "svc";
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kLogin, "+15550100200"));
    ns_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    g_addressesNS.Reset();
    client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/", kLogin);
    ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  }
  void TearDown() override {
    client_.reset();
    service_.reset();
    g_addressesNS.Reset();
  }

  eClientImpl& Client() { return **client_; }

  // Starts `op` and steps the client and the operation until it finished;
  // false when it did not in time.
  bool Run(eControlOperation& op, double seconds = zvk_testing::kWaitSeconds) {
    op.Start();
    const bool finished = zvk_testing::PumpUntil([&] { return op.IsFinished(); },
                                                 [&] {
                                                   Client().Update();
                                                   op.Update();
                                                 },
                                                 seconds);
    op.Stop();
    return finished;
  }

  // Name server, locator and main-service connect; asserts each succeeded.
  void Connect() {
    auto locator = MakeReferenced<eLobbyOperationObtainAddressLocator>(Client());
    ASSERT_TRUE(Run(*locator));
    ASSERT_EQ(locator->GetResult(), 0);
    EXPECT_EQ(Client().GetDesc().locatorAddressCache, service_->GetLocatorAddress());
    EXPECT_FALSE(locator->HasTransport());

    auto address = MakeReferenced<eLobbyOperationObtainAddressSW>(Client());
    ASSERT_TRUE(Run(*address));
    ASSERT_EQ(address->GetResult(), 0);
    EXPECT_EQ(Client().GetLobbyControl().swAddress, service_->GetMainServiceAddress());
    EXPECT_NE(Client().GetLobbyControl().swSlotId, -1);

    auto connect = MakeReferenced<eLobbyOperationConnectSW>(Client());
    ASSERT_TRUE(Run(*connect));
    ASSERT_EQ(connect->GetResult(), 0);
    EXPECT_EQ(connect->appVersionRequired, options_.mainService.appVersionRequired);
    EXPECT_TRUE(Client().GetTransportSW().HasConnection());
  }

  xTransportClientSW::eSessionSW* Session() { return Client().GetTransportSW().GetSessionSW(); }

  zvk_testing::SettingScope<int> stock_min_{"transport_client_sw_rsaKeyGenCountMin", 2};
  zvk_testing::SettingScope<int> stock_max_{"transport_client_sw_rsaKeyGenCountMax", 3};
  zvk_testing::TempDir dir_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_address_;
  std::unique_ptr<client_api_test::ManualClient> client_;
};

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

}  // namespace
}  // namespace xClientAPI
