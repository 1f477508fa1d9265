// The lobby control of a service client: the one running lobby action
// (connect, register, log in, authorize, change the password, log out) and
// what the main-service session tells about authorization and disconnection.
//
// The lobby actions themselves derive `eLobbyActionAuth` and come from the
// factory of client_controls.h; the control asks them through the virtual
// questions below which requests they take. Without a factory the matching
// request is refused (start result -2).
//
// Everything runs on the client's CLIENT thread.
#pragma once

#include <cstdint>
#include <string>

#include "client_api/internal/client_controls.h"
#include "client_api/internal/control_actions.h"
#include "client_api/lobby_steps.h"
#include "transport/transport_session.h"
// after the session: its processors hold lists of sessions
#include "sw/sw_processors.h"

namespace xTransportClientSW {
class eSessionSW;
}

namespace xClientAPI {

// An operation that sends one request on the client's main-service session
// and waits for its answer: Start registers it with the transport (state 2),
// which sends at once (state 3, waiting) or finishes with 1 (not sent: no
// session, no job, or the send failed); a lost session while it waits
// finishes it with 1 as well. The answer handler (a processor slot of the
// subclass) ends it with SetState(1) or Finish(code).
class eLobbyOperationSW : public eControlOperation,
                          public virtual xTransportClientSW::eProcessorSW {
 public:
  // Sent, waiting for the answer.
  static constexpr int kStateWaiting = 3;

  using eControlOperation::eControlOperation;

  void Start() override;
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;

  // Sends the request on `session`; true when it went out.
  virtual bool SendRequest(xTransportClientSW::eSessionSW& session) = 0;

  // Calls `send` with the session's first job of class J (held for the
  // call); false without such a job.
  template <class J, class F>
  static bool SendThroughJob(xTransport::eSession& session, F&& send) {
    J* job = session.FindJob<J>();
    if (job == nullptr) return false;
    eReferencedHolder<J> held = AdoptRef(job);
    return send(*held);
  }

 private:
  bool registered_ = false;
};

// The base of the lobby actions: the authorization steps they share. A new
// password is taken in state 4 (within
// "client_api_lobby_action_auth_waitForAuthSetTimeout" seconds) and set in
// state 5; a password or a kept hash is taken in state 7 and checked in state
// 8. The results of both operations are handled here (OnOperationFinished);
// the subclasses say where each leads. The control asks the virtual
// questions below which requests an action takes.
class eLobbyActionAuth : public eControlActionClient, public eLobbyStep {
 public:
  using eControlActionClient::eControlActionClient;

  // A register or login action (one that may wait for a code or password).
  virtual bool IsEnterAction() const { return false; }
  // A login action (one that may restore the authorization).
  virtual bool IsLoginAction() const { return false; }
  // A new password / a password check / a kept hash, offered by a request;
  // true when the action takes it (states 4, 7 and 7, a hash that is not
  // empty).
  virtual bool AuthSet(const std::string& password, int request_id);
  virtual bool AuthCheck(const std::string& password, int request_id);
  virtual bool AuthCheckByHash(const std::string& hash, int request_id);
  // The hash of the approval code; then the action moves on to approving.
  virtual void ApproveCodeHashSet(const std::string& hash);
  // Moves a login action on to restoring the authorization.
  virtual void AuthRestoreStart() {}
  // Posts the result of an authorization check (eEventResultAuthCheck).
  virtual void PostAuthCheckResult(int result, int anti_brute_force_result,
                                   uint64_t next_try_date_time);
  // Whether a failed check goes back to waiting for the password.
  virtual bool CanRetryAuthCheck(uint64_t next_try_date_time) const;

  // The chained operations, then the time-out of the new-password wait.
  void Update() override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;

  int GetRequestId() const { return requestId_; }
  bool IsAuthObsolete() const { return authObsolete_; }
  int64_t GetAuthSetDeadline() const { return authSetDeadline_; }

  // The event value of an anti-brute-force verdict: -2 and 0 stay, every
  // other value (FAIL, or none when no answer came) becomes -1.
  static int AntiBruteForceEventValue(int result);

 protected:
  void RequestIdSet(int request_id) { requestId_ = request_id; }

 private:
  int requestId_ = 0;
  bool authObsolete_ = false;
  int64_t authSetDeadline_ = 0;
};

class eLobbyControl : public eControl, public xTransportClientSW::eProcessorSWAuth {
 public:
  eLobbyControl(eClientImpl& client, eLobbyActionFactory factory);
  ~eLobbyControl() override;

  // Registers with the main-service transport.
  void Start() override;
  // Drops the running action (a logout too: a closed client never reports
  // READY_TO_ENTER afterwards), unregisters, closes the transport; client
  // state LOGGING_OUT, then CLOSED.
  void Stop() override;
  // Steps the action; stops and releases it once final.
  void Update() override;
  // While an action runs.
  bool IsBusy() const override { return static_cast<bool>(action_); }

  // ---- request entry points; true when taken ----
  bool RegisterStart();
  bool LoginStart();
  bool Logout();
  bool ApproveCode(const std::string& code);
  bool AuthSet(const std::string& password, int request_id);
  bool AuthCheck(const std::string& password, int request_id);
  bool AuthCheckByHash(const std::string& hash, int request_id);
  bool AuthChangeStart(const std::string& password, int request_id);
  bool AuthRestoreStart();

  // ---- processor slots ----
  void OnAuthExpiry(xTransportClientSW::eSessionSW* session, uint64_t expiryDateTime) override;
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;

  // ---- for the lobby actions ----
  eLobbyActionAuth* GetAction() const { return action_.get(); }
  std::string swAddress;
  int swSlotId = -1;
  // The kept authorization hash (a secret: wiped when replaced, never logged).
  const std::string& GetAuthHash() const { return authHash_; }
  void AuthHashSet(const std::string& hash);

 private:
  // Stops and releases the running action.
  void ActionDrop();
  // Makes `action` the running one and starts it; false for none.
  bool ActionStart(eReferencedHolder<eLobbyActionAuth> action);
  // Client state LOGGING_OUT, the old action dropped, a logout action
  // started when there is one; otherwise the transport is asked to close and
  // the client's LOGGING_OUT step ends the logout.
  void LogoutStart();

  const eLobbyActionFactory factory_;
  eReferencedHolder<eLobbyActionAuth> action_;
  std::string authHash_;
  bool registered_ = false;
};

}  // namespace xClientAPI
