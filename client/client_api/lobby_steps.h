// The steps of a client's entry to the service as the lobby actions number
// them (every lobby action shares the numbers; 0 to 3 are those of every
// action: created, running, completed, failed), the step of a client's
// running lobby action, and the installation of the lobby actions.
//
// For programs that time or show the entry step by step (the benchmark):
//
//   xClientAPI::InstallLobbyActions();      // before the clients are made
//   ... on the client's thread, after each step:
//   if (xClientAPI::RunningLobbyStep(client) == xClientAPI::eLobbyStep::kAskLocator) ...
#pragma once

namespace xClientAPI {

class eClientImpl;

struct eLobbyStep {
  // A new password is wanted, being set, was set.
  static constexpr int kWaitAuthSet = 4;
  static constexpr int kAuthSetting = 5;
  static constexpr int kAuthSetDone = 6;
  // The password (or the kept hash) is wanted, being checked, was accepted.
  static constexpr int kWaitAuthCheck = 7;
  static constexpr int kAuthChecking = 8;
  static constexpr int kAuthAccepted = 9;
  // The way to the main service: name server, locator, connect, connected.
  static constexpr int kAskNameServer = 10;
  static constexpr int kAskLocator = 11;
  static constexpr int kConnecting = 12;
  static constexpr int kConnected = 13;
  // The approval code is wanted, being sent, was accepted.
  static constexpr int kWaitApproveCode = 14;
  static constexpr int kApproving = 15;
  static constexpr int kApproved = 16;
  // Waiting for the service's crypto channel; it is up.
  static constexpr int kWaitCryptoChannel = 17;
  static constexpr int kCryptoChannelUp = 18;
  // The session was lost while connecting: connect again.
  static constexpr int kReconnecting = 19;
  // M_REGISTER or M_LOGIN is out.
  static constexpr int kEntering = 20;
  // The client's key pair and row (registration), or the password restore
  // (login).
  static constexpr int kKeyOrRestore = 21;
};

// The state of the client's running lobby action; -1 when none runs. On the
// client's thread only (the thread that steps it).
int RunningLobbyStep(const eClientImpl& client);

// Installs the lobby actions for the clients made afterwards, into the
// slots of the client control parts that are still empty. LibraryInit does
// it.
void InstallLobbyActions();

}  // namespace xClientAPI
