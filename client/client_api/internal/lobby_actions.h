// The lobby actions of a service client that the lobby control runs through
// the factory of client_controls.h. So far: the logout, which asks the
// main-service transport to disconnect, forgets the kept authorization hash
// and the main-service address and slot, waits until the transport is closed
// (or "client_api_loby_controlTransportSWCloseTimeout" seconds), closes it
// and returns the client to READY_TO_ENTER.
//
//   eClientControlParts parts;
//   parts.lobby_actions = LobbyActionFactory();
//   SetClientControlParts(parts);   // before the clients are made
//
// Everything runs on the client's CLIENT thread.
#pragma once

#include <cstdint>

#include "client_api/internal/lobby_control.h"

namespace xClientAPI {

class eLogoutAction : public eLobbyActionAuth {
 public:
  // Waiting for the transport to close.
  static constexpr int kStateClosing = 10;

  using eLobbyActionAuth::eLobbyActionAuth;

  void Update() override;
  void OnStateChanged(int previous_state) override;

  int64_t GetCloseDeadline() const { return closeDeadline_; }

 private:
  int64_t closeDeadline_ = 0;
};

// The lobby actions built so far (the others stay empty, so their requests
// are refused).
eLobbyActionFactory LobbyActionFactory();

}  // namespace xClientAPI
