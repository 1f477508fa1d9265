/*
 * Drives a client's entry to the service through one action at a time, held in action_ and made by
 * the functions of factory_. Requests check the client's state first, then start an action or pass
 * data to the current one; Update steps that action and drops it once it is final. A logout or a
 * lost session replaces it. Between Start and Stop the control is registered with the transport,
 * as is each eLobbyOperationSW, which carries one request over the session.
 */
#include "client_api/internal/lobby_control.h"

#include <utility>

#include "client_api/client_impl.h"
#include "zvk_crypto/crypt.h"
#include "sw/sw_session.h"

namespace xClientAPI {

// ---- eLobbyOperationSW ----

void eLobbyOperationSW::Start() {
  // Registered before STARTED is set, because that state sends the request and can already finish
  // the operation.
  GetClient().GetTransportSW().ProcessorRegister(this);
  registered_ = true;
  SetState(STARTED);
}

void eLobbyOperationSW::Stop() {
  if (!registered_) return;
  registered_ = false;
  GetClient().GetTransportSW().ProcessorUnregister(this);
}

void eLobbyOperationSW::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  if (GetState() != STARTED) return;
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  auto* session_sw = dynamic_cast<xTransportClientSW::eSessionSW*>(session.get());
  // A missing session, one of another type and a failed send all end in kResultNotSent.
  if (session_sw != nullptr && SendRequest(*session_sw)) {
    SetState(kStateWaiting);
  } else {
    Finish(kResultNotSent);
  }
}

void eLobbyOperationSW::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  // Also ends an operation whose request has gone out, so kResultNotSent does not prove that the
  // service never got it.
  if (!IsFinished() && GetState() != CREATED) Finish(kResultNotSent);
}

// ---- eLobbyControl ----

eLobbyControl::eLobbyControl(eClientImpl& client, eLobbyActionFactory factory)
    : eControl(client), factory_(std::move(factory)) {}

eLobbyControl::~eLobbyControl() {
  ActionDrop();
  xCrypt::SecureWipe(authHash_);
}

void eLobbyControl::AuthHashSet(const std::string& hash) {
  // Wiped before the assignment, which could free the old buffer with the hash still in it. The
  // argument must not refer to authHash_ itself.
  xCrypt::SecureWipe(authHash_);
  authHash_ = hash;
}

void eLobbyControl::Start() {
  if (registered_) return;
  GetClient().GetTransportSW().ProcessorRegister(this);
  registered_ = true;
}

void eLobbyControl::Stop() {
  eClientImpl& client = GetClient();
  // The logout that closing implies: the state tells it, the action and the
  // connection end here; nothing is left to report READY_TO_ENTER later.
  client.StateSet(xRD::LOGGING_OUT);
  ActionDrop();
  if (registered_) {
    client.GetTransportSW().ProcessorUnregister(this);
    registered_ = false;
  }
  client.GetTransportSW().Close();
  client.StateSet(xRD::CLOSED);
}

void eLobbyControl::Update() {
  if (!action_) return;
  action_->Update();
  // Tested again because a step that leads to ActionDrop leaves action_ empty.
  if (action_ && action_->IsFinal()) ActionDrop();
}

void eLobbyControl::ActionDrop() {
  if (!action_) return;
  // Moved out first, so a nested ActionDrop finds nothing to stop, while the local holder keeps
  // the action alive through Stop.
  eReferencedHolder<eLobbyActionAuth> action = std::move(action_);
  action->Stop();
}

bool eLobbyControl::ActionStart(eReferencedHolder<eLobbyActionAuth> action) {
  if (!action) return false;
  // An action still held is not stopped here; callers that may have one running call ActionDrop
  // first.
  action_ = std::move(action);
  action_->Start();
  return true;
}

bool eLobbyControl::RegisterStart() {
  eClientImpl& client = GetClient();
  if (client.State() != xRD::READY_TO_ENTER ||
      client.RegistrationStatus() != xRD::NOT_REGISTERED || !factory_.register_action) {
    return false;
  }
  return ActionStart(factory_.register_action(client));
}

bool eLobbyControl::LoginStart() {
  eClientImpl& client = GetClient();
  if (client.State() != xRD::READY_TO_ENTER || client.RegistrationStatus() != xRD::REGISTERED ||
      !factory_.login_action) {
    return false;
  }
  return ActionStart(factory_.login_action(client));
}

void eLobbyControl::LogoutStart() {
  eClientImpl& client = GetClient();
  // Set before the connection closes, so that OnSessionDisconnected no longer sees ENTERED and
  // starts no re-login.
  client.StateSet(xRD::LOGGING_OUT);
  ActionDrop();
  if (factory_.logout_action && ActionStart(factory_.logout_action(client))) return;
  // No logout action: the connection is asked to close, and the client's
  // LOGGING_OUT step finishes once it has.
  client.GetTransportSW().Disconnect();
}

bool eLobbyControl::Logout() {
  const int state = GetClient().State();
  // Relies on the numeric order of the xRD states: a new state between these two can be logged out
  // from.
  if (state < xRD::REGISTRATION_STARTING || state > xRD::ENTERED) return false;
  LogoutStart();
  return true;
}

bool eLobbyControl::ApproveCode(const std::string& code) {
  eClientImpl& client = GetClient();
  if (!action_ || !action_->IsEnterAction() || client.State() != xRD::WAIT_APPROVE_CODE) {
    return false;
  }
  std::string hash = client.AuthHashCalculate(code);
  if (hash.empty()) return false;
  action_->ApproveCodeHashSet(hash);
  xCrypt::SecureWipe(hash);
  return true;
}

bool eLobbyControl::AuthSet(const std::string& password, int request_id) {
  return action_ && action_->AuthSet(password, request_id);
}

bool eLobbyControl::AuthCheck(const std::string& password, int request_id) {
  return action_ && action_->IsEnterAction() && action_->AuthCheck(password, request_id);
}

bool eLobbyControl::AuthCheckByHash(const std::string& hash, int request_id) {
  return action_ && action_->IsEnterAction() && action_->AuthCheckByHash(hash, request_id);
}

bool eLobbyControl::AuthChangeStart(const std::string& password, int request_id) {
  eClientImpl& client = GetClient();
  if (client.State() != xRD::ENTERED || !factory_.auth_change_action) return false;
  eReferencedHolder<eLobbyActionAuth> action =
      factory_.auth_change_action(client, password, request_id);
  // Checked before ActionDrop, so a refusal by the factory leaves the current action running.
  if (!action) return false;
  ActionDrop();
  return ActionStart(std::move(action));
}

bool eLobbyControl::AuthRestoreStart() {
  if (!action_ || !action_->IsLoginAction() || GetClient().State() != xRD::WAIT_AUTH_CHECK) {
    return false;
  }
  action_->AuthRestoreStart();
  return true;
}

void eLobbyControl::OnAuthExpiry(xTransportClientSW::eSessionSW*, uint64_t expiryDateTime) {
  GetClient().EventPost(new xRD::eEventNtfAuthWillExpire(expiryDateTime));
}

void eLobbyControl::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  eClientImpl& client = GetClient();
  if (client.State() != xRD::ENTERED) return;
  if (authHash_.empty() || !factory_.relogin_action) {
    LogoutStart();
    return;
  }
  // Leaving ENTERED makes a repeated disconnect notice return early instead of starting a second
  // re-login.
  client.StateSet(xRD::CONNECTION_LOST);
  ActionDrop();
  if (!ActionStart(factory_.relogin_action(client))) LogoutStart();
}

}  // namespace xClientAPI
