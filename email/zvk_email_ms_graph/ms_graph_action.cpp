// The Graph action engine: state machine, deadline, token wait, lists.
#include "zvk_email_ms_graph/internal/ms_graph_action.h"

#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xEmailMSGraph {

eSet<int> g_actionTimeout("zvk_email_ms_graph_actionTimeout", 60);

namespace {

constexpr const char* kStateNames[] = {"S_OPENED",    "S_STARTING", "S_PROCESSED",
                                       "S_PROCESSED_WAIT_ACK", "S_WAIT_TOKEN", "S_COMPLETED",
                                       "S_FAILED",    "S_LAST"};

}  // namespace

eAction::eAction(eTransport* transport, xEmail::eAuthorizer* authorizer)
    : transport_(transport), authorizer_(authorizer) {
  if (!id_.Create()) {
    // Without random bytes the id stays all ones; such an action still runs,
    // its answers pair by request order.
    LogLine(__FILE__, "xEmailMSGraph::eAction::eAction", __LINE__, "action id not created.");
  }
}

eAction::~eAction() = default;

const char* eAction::StateName(int state) {
  if (state < S_OPENED || state > S_LAST) return "UNKNOWN";
  return kStateNames[state];
}

void eAction::State(eState state) {
  if (state == state_) return;
  LogLine(__FILE__, "State", __LINE__,
          (format("Action state change %1% -> %2%") % StateName(state_) % StateName(state)).str());
  state_ = state;
}

void eAction::Start() {
  eLogFunction scope(__FILE__, "xEmailMSGraph::eAction::Start", __LINE__);
  const int64_t seconds = g_actionTimeout.Value() > 0 ? g_actionTimeout.Value() : 0;
  deadline = GetPerformanceCounter() + seconds * GetPerformanceFrequency();
  transport_->GetProcessors().Add(this);
  State(transport_->IsConnected() ? S_PROCESSED : S_STARTING);
}

void eAction::Done() { transport_->GetProcessors().Remove(this); }

void eAction::Update() {
  if (IsFinished()) return;
  if (deadline != 0 && GetPerformanceCounter() >= deadline) {
    LogLine(__FILE__, "Update", __LINE__,
            (format("Action timeout. timeout%1%") % g_actionTimeout.Value()).str());
    deadline = 0;
    const bool in_flight = state_ == S_PROCESSED_WAIT_ACK;
    OnTimeout();
    State(S_COMPLETED);
    // The overdue answer would hold up every request pipelined behind it:
    // the connection goes, the others are sent again on a new one.
    if (in_flight) transport_->ResetConnection();
    return;
  }
  if (state_ == S_WAIT_TOKEN) {
    const int32_t auth = authorizer_ != nullptr ? authorizer_->GetState() : xEmail::AUTH_STATE_NOT_AUTHORIZED;
    if (auth == xEmail::AUTH_STATE_NOT_AUTHORIZED) {
      // No refresh runs and none will bring tokens: it was refused, or the
      // account was signed out meanwhile. Waiting on would only end at the
      // deadline as a time-out.
      LogLine(__FILE__, "Update", __LINE__, "tokens refused while the action waited for them.");
      OnTokensRefused();
      State(S_COMPLETED);
      return;
    }
    if (auth != xEmail::AUTH_STATE_AUTHORIZED) return;
    token_waited_ = true;
    // Authorized again: a connected transport sends at once on this pass,
    // otherwise the next connected session does.
    State(transport_->IsConnected() ? S_PROCESSED : S_STARTING);
  }
  if (state_ == S_PROCESSED) SendNow();
}

void eAction::SendNow() {
  sent_ = false;
  Processed();
  if (IsFinished()) return;
  // Not taken by a connection that is not up: sent when it is.
  State(sent_ ? S_PROCESSED_WAIT_ACK : S_STARTING);
}

void eAction::Sent(bool sent) {
  sent_ = sent;
  if (sent || !transport_->IsConnected()) return;
  // The connection is up and did not take the request: it is not valid
  // (a line break in an id, a control character in the token) or too
  // large. It would never go out, so the action ends now.
  LogLine(__FILE__, "xEmailMSGraph::eAction::Sent", __LINE__, "request refused before sending.");
  OnRequestRefused();
  State(S_COMPLETED);
}

void eAction::OnSessionConnected() {
  if (state_ != S_STARTING) return;
  // Sent once per connection: a later connected event of the same
  // connection must not send the request again.
  SendNow();
}

void eAction::OnSessionDisconnected() {
  if (state_ == S_PROCESSED_WAIT_ACK && !ResendsAfterDrop()) {
    // The request may have reached the server: it is never sent twice.
    LogLine(__FILE__, "xEmailMSGraph::eAction::OnSessionDisconnected", __LINE__,
            "connection lost while the answer was awaited; not sent again.");
    OnConnectionLost();
    State(S_COMPLETED);
    return;
  }
  if (state_ == S_PROCESSED || state_ == S_PROCESSED_WAIT_ACK) State(S_STARTING);
}

void eAction::WaitToken() {
  if (authorizer_ != nullptr && authorizer_->GetState() == xEmail::AUTH_STATE_AUTHORIZED) {
    authorizer_->RefreshTokens();
  }
  State(S_WAIT_TOKEN);
}

std::string eAction::GetAccessToken() const {
  if (authorizer_ == nullptr) return std::string();
  auto credentials = std::dynamic_pointer_cast<xEmail::eOAuth2Credentials>(authorizer_->credentials);
  return credentials ? credentials->access_token : std::string();
}

void eAction::AfterAnswer(int32_t result, bool more_pages) {
  if (result == -1 && !token_waited_) {
    WaitToken();
  } else if (result == 0 && more_pages) {
    State(S_PROCESSED);
  } else {
    State(S_COMPLETED);
  }
}

// ---------------------------------------------------------------- list

void eActions::Add(eAction* action) {
  eCriticalSectionScope lock(lock_);
  actions_.emplace_back(action);
}

std::vector<eReferencedHolder<eAction>> eActions::Copy() const {
  eCriticalSectionScope lock(lock_);
  return actions_;
}

void eActions::Done() {
  eLogFunction scope(__FILE__, "xEmailMSGraph::eActions::Done", __LINE__);
  for (const eReferencedHolder<eAction>& action : Copy()) action->Done();
}

void eActions::WaitToken() {
  eLogFunction scope(__FILE__, "xEmailMSGraph::eActions::WaitToken", __LINE__);
  for (const eReferencedHolder<eAction>& action : Copy()) action->WaitToken();
}

void eActions::UpdateToken() {
  eLogFunction scope(__FILE__, "xEmailMSGraph::eActions::UpdateToken", __LINE__);
  for (const eReferencedHolder<eAction>& action : Copy()) {
    if (!action->IsFinished()) action->Start();
  }
}

void eActions::Process() {
  const std::vector<eReferencedHolder<eAction>> copy = Copy();
  for (const eReferencedHolder<eAction>& action : copy) {
    if (action->IsFinished()) action->OnComplete();
  }
  std::vector<eReferencedHolder<eAction>> finished;
  {
    eCriticalSectionScope lock(lock_);
    for (auto it = actions_.begin(); it != actions_.end();) {
      if ((*it)->IsFinished()) {
        finished.push_back(std::move(*it));
        it = actions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const eReferencedHolder<eAction>& action : finished) action->Done();
  for (const eReferencedHolder<eAction>& action : Copy()) action->Update();
}

void eActions::Clear() {
  std::vector<eReferencedHolder<eAction>> gone;
  eCriticalSectionScope lock(lock_);
  gone.swap(actions_);
}

size_t eActions::Size() const {
  eCriticalSectionScope lock(lock_);
  return actions_.size();
}

}  // namespace xEmailMSGraph
