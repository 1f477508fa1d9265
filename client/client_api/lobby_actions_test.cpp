// The lobby actions run by the lobby control of a client against the local
// service on loopback.
#include "client_api/internal/lobby_actions.h"

#include <gtest/gtest.h>

#include <vector>

#include "client_api/internal/client_controls.h"
#include "client_api/internal/lobby_test_support.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"

namespace xClientAPI {
namespace {

class LobbyActionsTest : public client_api_test::LobbyLocalServiceTest {
 protected:
  void SetUp() override {
    saved_ = GetClientControlParts();
    eClientControlParts parts;
    parts.lobby_actions = LobbyActionFactory();
    SetClientControlParts(parts);
    client_api_test::LobbyLocalServiceTest::SetUp();
  }
  void TearDown() override {
    client_api_test::LobbyLocalServiceTest::TearDown();
    SetClientControlParts(saved_);
  }
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] { Client().Update(); });
  }

  eClientControlParts saved_;
};

// A logout from a connected client: the transport closes, the kept hash, the
// main-service address and the slot are gone, the client is ready again.
// With a close time-out of 0 the transport is closed at the first step.
TEST_F(LobbyActionsTest, LogoutClosesTheTransportAndForgetsTheSession) {
  for (const float timeout : {2.0f, 0.0f}) {
    SCOPED_TRACE(timeout);
    zvk_testing::SettingScope<float> close("client_api_loby_controlTransportSWCloseTimeout",
                                           timeout);
    Client().GetDesc().locatorAddressCache.clear();
    ASSERT_NO_FATAL_FAILURE(Connect());
    Client().GetLobbyControl().AuthHashSet(std::string(64, 'h'));
    Client().StateSet(xRD::ENTERED);

    ASSERT_TRUE(Client().GetLobbyControl().Logout());
    EXPECT_EQ(Client().State(), xRD::LOGGING_OUT);
    ASSERT_TRUE(StepUntil([&] { return Client().State() == xRD::READY_TO_ENTER; }));
    EXPECT_FALSE(Client().GetTransportSW().HasConnection());
    EXPECT_TRUE(Client().GetLobbyControl().GetAuthHash().empty());
    EXPECT_TRUE(Client().GetLobbyControl().swAddress.empty());
    EXPECT_EQ(Client().GetLobbyControl().swSlotId, -1);
    EXPECT_FALSE(Client().GetLobbyControl().IsBusy());
  }
}

// A kept main-service slot that the service no longer knows: the connect is
// refused with SW_SLOT_NOT_FOUND, the address and slot are forgotten and the
// locator is asked again, and the registration goes on without an event of
// its own for the detour.
TEST_F(LobbyActionsTest, AnUnknownKeptSlotSendsTheEntryBackToTheLocator) {
  eLobbyControl& lobby = Client().GetLobbyControl();
  lobby.swAddress = service_->GetMainServiceAddress();
  lobby.swSlotId = options_.mainService.swSlotId + 6;
  client_api_test::LobbyEvents events(Client());
  events.Fetch();
  events.seen.clear();
  ASSERT_TRUE(lobby.RegisterStart());
  ASSERT_TRUE(events.WaitForState(xRD::WAIT_APPROVE_CODE, [&] { Client().Update(); }));
  EXPECT_EQ(lobby.swSlotId, options_.mainService.swSlotId);
  EXPECT_EQ(lobby.swAddress, service_->GetMainServiceAddress());
  using client_api_test::kState;
  EXPECT_EQ(events.seen, (std::vector<client_api_test::LobbyEvent>{
                             {kState, xRD::REGISTRATION_STARTING},
                             {xRD::EVENT_RESULT_REGISTER_START, 0},
                             {kState, xRD::WAIT_APPROVE_CODE},
                         }));
}

}  // namespace
}  // namespace xClientAPI
