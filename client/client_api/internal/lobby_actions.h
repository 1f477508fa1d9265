// The lobby actions of a service client that the lobby control runs through
// the factory of client_controls.h: registration, login (the user's, and the
// automatic re-login with the kept authorization hash after a lost
// session), password change and logout.
//
// The entry of a register or login action: name server (skipped with a
// cached locator address), locator (skipped with a kept main-service address
// and slot), main-service connect, then M_REGISTER with the approval code
// and a new or checked password and the client's key pair and row, or
// M_LOGIN with the password check (the kept hash when there is one) or a
// password restore; then ENTERED. Each step changes the client state and
// posts its result events; a failure returns the client to READY_TO_ENTER
// and closes the main-service transport.
//
// The logout asks the main-service transport to disconnect, forgets the kept
// authorization hash and the main-service address and slot, waits until the
// transport is closed (or "client_api_loby_controlTransportSWCloseTimeout"
// seconds), closes it and returns the client to READY_TO_ENTER.
//
//   InstallLobbyActions();   // lobby_steps.h; LibraryInit does it
//
// Everything runs on the client's CLIENT thread.
#pragma once

#include <cstdint>
#include <string>

#include "client_api/internal/lobby_control.h"
#include "sw/sw_processors.h"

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

// What registration and login share: the way to the main service, the
// approval code, the crypto channel, and the waits for the user.
class eLobbyActionEnter : public eLobbyActionAuth, public virtual xTransportClientSW::eProcessorSW {
 public:
  explicit eLobbyActionEnter(eClientImpl& client);
  ~eLobbyActionEnter() override;

  bool IsEnterAction() const override { return true; }
  bool AuthSet(const std::string& password, int request_id) override;
  bool AuthCheck(const std::string& password, int request_id) override;
  bool AuthCheckByHash(const std::string& hash, int request_id) override;
  void ApproveCodeHashSet(const std::string& hash) override;

  // State 1, then the name server (10).
  void Start() override;
  // The running operation stopped, the processor unregistered; a failed
  // entry also closes the main-service transport.
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;

  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;
  void OnSessionCryptoEstablished(xTransportClientSW::eSessionSW* session) override;

  // True where the action waits for the user or the crypto channel.
  virtual bool IsWaiting() const;
  // Posts the action's final failure result.
  virtual void PostEnterResult(int result) = 0;

  const std::string& GetApproveCodeHash() const { return approveCodeHash_; }
  std::string appVersionRequired;
  std::string appVersionRecommended;

 protected:
  // Ends the entry with `result` (its event), then state 3.
  void Fail(int result);
  // Gives the session the approval-code hash as its crypto-channel key text.
  void SessionKeySet(const std::string& key_text);
  // The session's crypto channel is up already.
  bool IsCryptoChannelUp();

 private:
  void ProcessorSet(bool registered);

  std::string approveCodeHash_;
  bool registered_ = false;
};

class eLobbyActionRegister : public eLobbyActionEnter {
 public:
  using eLobbyActionEnter::eLobbyActionEnter;

  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;
  bool IsWaiting() const override;
  void PostEnterResult(int result) override;
  // The handling of a finished registration operation.
  virtual void OnRegisterFinished(eControlOperation& operation);

  bool isUserAlreadyRegistered = false;
};

class eLobbyActionLogin : public eLobbyActionEnter {
 public:
  // `automatic`: the re-login after a lost session (never waits for the
  // user: it checks the kept hash).
  eLobbyActionLogin(eClientImpl& client, bool automatic);

  bool IsLoginAction() const override { return true; }
  void AuthRestoreStart() override;
  bool CanRetryAuthCheck(uint64_t next_try_date_time) const override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;
  void PostEnterResult(int result) override;

  bool IsAutomatic() const { return automatic_; }

 private:
  const bool automatic_;
};

// The password change of an entered client: the current password is checked,
// then the new one is set; the client stays ENTERED throughout.
class eLobbyActionAuthChange : public eLobbyActionAuth {
 public:
  eLobbyActionAuthChange(eClientImpl& client, const std::string& password, int request_id);
  ~eLobbyActionAuthChange() override;

  bool AuthSet(const std::string& password, int request_id) override;
  // State 1, the request id, the current password's hash as the kept hash,
  // then the check (8).
  void Start() override;
  // Posts eEventResultAuthChangeStart (-1) when the change had not ended.
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;
  // eEventResultAuthChangeStart with the check's result: -2 → -3, -1 → -2,
  // 0 and 1 → 0.
  void PostAuthCheckResult(int result, int anti_brute_force_result,
                           uint64_t next_try_date_time) override;
  bool CanRetryAuthCheck(uint64_t) const override { return false; }

 private:
  std::string hash_;
  // The kept hash before the change, back in place when the current password
  // was wrong.
  std::string previousHash_;
  const int startRequestId_;
};

// The lobby actions: every member of the factory.
eLobbyActionFactory LobbyActionFactory();

}  // namespace xClientAPI
