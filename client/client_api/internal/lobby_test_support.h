// Test support for the lobby tests (tests only, header only): a fixture
// with the local service (name server, locator, main service) on loopback
// and a client stepped by the test, whose thread plays the CLIENT thread.
//
//   class MyTest : public client_api_test::LobbyLocalServiceTest {};
//   TEST_F(MyTest, X) { ASSERT_NO_FATAL_FAILURE(Connect()); ... }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_api/client_api_settings.h"
#include "client_api/client_desc.h"
#include "client_api/internal/client_impl_test_support.h"
#include "local_service/local_service.h"
#include "client_api/internal/lobby_operations.h"
#include "sw/sw_session.h"
#include "sw/sw_transport.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace client_api_test {

using xClientAPI::eClientImpl;
using xClientAPI::eControlOperation;
using xClientAPI::eLobbyOperationConnectSW;
using xClientAPI::eLobbyOperationObtainAddressLocator;
using xClientAPI::eLobbyOperationObtainAddressSW;

inline constexpr const char* kLogin = "alice@example.com";

class LobbyLocalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = "svc";
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ASSERT_TRUE(service_->GetStore().AddUser(kLogin, "+15550100200"));
    ns_address_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    xClientAPI::g_addressesNS.Reset();
    client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/", kLogin);
    ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  }
  void TearDown() override {
    client_.reset();
    service_.reset();
    xClientAPI::g_addressesNS.Reset();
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

}  // namespace client_api_test
