#include "client_api/internal/lobby_actions.h"

#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "sw/sw_transport.h"

namespace xClientAPI {

void eLogoutAction::OnStateChanged(int previous_state) {
  eLobbyActionAuth::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  switch (GetState()) {
    case RUNNING: {
      client.GetTransportSW().Disconnect();
      eLobbyControl& lobby = client.GetLobbyControl();
      lobby.AuthHashSet(std::string());
      lobby.swAddress.clear();
      lobby.swSlotId = -1;
      closeDeadline_ = DeadlineAfter(g_controlTransportSWCloseTimeout.Value());
      SetState(kStateClosing);
      return;
    }
    case COMPLETED:
      client.StateSet(xRD::READY_TO_ENTER);
      return;
    default:
      return;
  }
}

void eLogoutAction::Update() {
  eLobbyActionAuth::Update();
  if (GetState() != kStateClosing) return;
  xTransportClientSW::eTransportSW& transport = GetClient().GetTransportSW();
  // Closed: no connection, or one that has closed (or waits to reconnect),
  // as the client's own logout step sees it; a deadline of 0 (a time-out of
  // 0 or less) does not wait.
  const bool closed = transport.IsIdle();
  if (!closed && closeDeadline_ != 0 && !DeadlineReached(closeDeadline_)) return;
  transport.Close();
  SetState(COMPLETED);
}

eLobbyActionFactory LobbyActionFactory() {
  eLobbyActionFactory factory;
  factory.logout_action = [](eClientImpl& client) -> eReferencedHolder<eLobbyActionAuth> {
    return MakeReferenced<eLogoutAction>(client);
  };
  return factory;
}

}  // namespace xClientAPI
