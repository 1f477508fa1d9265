// Test support for the lobby tests (tests only, header only): a fixture
// with the local service (name server, locator, main service) on loopback
// and a client stepped by the test, whose thread plays the CLIENT thread;
// and LobbyEvents, the events a client handed out with the results of the
// lobby's result events.
//
//   class MyTest : public client_api_test::LobbyLocalServiceTest {};
//   TEST_F(MyTest, X) { ASSERT_NO_FATAL_FAILURE(Connect()); ... }
//
//   client_api_test::LobbyEvents events(*client);
//   ASSERT_TRUE(events.WaitForState(xRD::ENTERED));
//   EXPECT_EQ(events.seen, (std::vector<LobbyEvent>{{kState, xRD::INITIALIZING}, ...}));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/client_desc.h"
#include "client_api/internal/client_events.h"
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

// A client event as (type, value): the state of a state change, the result
// of a start result or of a lobby result event, 0 for the others.
struct LobbyEvent {
  int type;
  int value;
  bool operator==(const LobbyEvent& other) const {
    return type == other.type && value == other.value;
  }
};

inline std::ostream& operator<<(std::ostream& out, const LobbyEvent& event) {
  return out << "{" << event.type << ", " << event.value << "}";
}

inline constexpr int kState = xRD::EVENT_UPDATE_CLIENT_STATE;

inline LobbyEvent DescribeLobbyEvent(const xRD::eClientEvent& event) {
  const int type = event.GetType();
  switch (type) {
    case xRD::EVENT_UPDATE_CLIENT_STATE:
      return {type, static_cast<const xRD::eEventUpdateClientState&>(event).GetState()};
    case xRD::EVENT_RESULT_REGISTER_START:
      return {type, static_cast<const xRD::eEventResultRegisterStart&>(event).GetResult()};
    case xRD::EVENT_RESULT_LOGIN_START:
      return {type, static_cast<const xRD::eEventResultLoginStart&>(event).GetResult()};
    case xRD::EVENT_RESULT_AUTH_SET:
      return {type, static_cast<const xRD::eEventResultAuthSet&>(event).GetResult()};
    case xRD::EVENT_RESULT_APPROVE_CODE:
    case xRD::EVENT_RESULT_AUTH_CHECK:
    case xRD::EVENT_RESULT_AUTH_CHANGE_START:
    case xRD::EVENT_RESULT_AUTH_RESTORE_START:
      return {type, static_cast<const xRD::eEventResultAntiBruteForce&>(event).GetResult()};
    default:
      break;
  }
  if (type <= xRD::EVENT_REQUEST_START_RESULT_RESOURCE_DELETE_CACHE) {
    return {type, static_cast<const xRD::eEventRequestStartResult&>(event).GetResult()};
  }
  return {type, 0};
}

// The events a client handed out, fetched on the test's thread.
class LobbyEvents {
 public:
  explicit LobbyEvents(xRD::eClient& client) : client_(client) {}

  void Fetch() {
    xRD::eEvents* events = client_.EventsGet();
    if (events == nullptr) return;
    for (int i = 0; i < events->GetCount(); ++i) {
      const xRD::eClientEvent* event = events->GetAt(i);
      seen.push_back(DescribeLobbyEvent(*event));
      if (event->GetType() == xRD::EVENT_RESULT_REGISTER_START) {
        masked_phone =
            static_cast<const xRD::eEventResultRegisterStart*>(event)->GetUserPhoneNumberMasked();
      }
    }
    client_.EventsRelease();
  }
  // Fetches (and steps `step`, when given) until a change to `state` came
  // after the events seen when called; false after the wait limit.
  bool WaitForState(int state, const std::function<void()>& step = {},
                    double seconds = zvk_testing::kWaitSeconds) {
    const size_t from = seen.size();
    return zvk_testing::PumpUntil(
        [&] {
          for (size_t i = from; i < seen.size(); ++i) {
            if (seen[i] == LobbyEvent{kState, state}) return true;
          }
          return false;
        },
        [&] {
          if (step) step();
          Fetch();
        },
        seconds);
  }
  // The events seen since `from`, and the next `from`.
  std::vector<LobbyEvent> Since(size_t& from) const {
    std::vector<LobbyEvent> part(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end());
    from = seen.size();
    return part;
  }

  std::vector<LobbyEvent> seen;
  std::string masked_phone;

 private:
  xRD::eClient& client_;
};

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
