#include "client_api/internal/control_actions.h"

#include "client_api/client_core.h"
#include "client_api/client_impl.h"
#include "zvk_base/thread_breaker.h"
#include "zvk_base/timer.h"

namespace xClientAPI {

int64_t DeadlineAfter(double seconds) {
  if (seconds <= 0) return 0;
  return GetPerformanceCounter() +
         static_cast<int64_t>(seconds * static_cast<double>(GetPerformanceFrequency()));
}

bool DeadlineReached(int64_t deadline) {
  return deadline != 0 && GetPerformanceCounter() >= deadline;
}

// ---- eControlActionBase ----

void eControlActionBase::Start() {
  if (state_ != RUNNING) SetState(RUNNING);
}

bool eControlActionBase::IsEqual(const eControlActionBase&) const { return false; }

void eControlActionBase::OnDuplicate(eControlActionBase&) { Stop(); }

void eControlActionBase::OnStateChanged(int) {
  if (IsFinal() && breaker_ != nullptr) breaker_->Break();
}

void eControlActionBase::SetState(int state) {
  if (state_ == state) return;
  const int previous = state_;
  state_ = state;
  OnStateChanged(previous);
}

eControlActionCore::eControlActionCore(eCore& core)
    : eControlActionBase(core.GetBreaker()), core_(core) {}

// ---- eControlOperation ----

void eControlOperation::OnStateChanged(int) {
  if (IsFinished()) client_.GetBreaker().Break();
}

void eControlOperation::SetState(int state) {
  if (state_ == state) return;
  const int previous = state_;
  state_ = state;
  OnStateChanged(previous);
}

void eControlOperation::Finish(int result) {
  result_ = result;
  SetState(FinalState());
}

// ---- eControlActionClient ----

eControlActionClient::eControlActionClient(eClientImpl& client)
    : eControlActionBase(&client.GetBreaker()), client_(client) {}

void eControlActionClient::Stop() {
  if (ahead_) {
    eReferencedHolder<eControlOperation> ahead = std::move(ahead_);
    ahead->Stop();
  }
  if (!operation_) return;
  eReferencedHolder<eControlOperation> operation = std::move(operation_);
  operation->Stop();
}

void eControlActionClient::Update() {
  if (ahead_ && !ahead_->IsFinished()) ahead_->Update();
  if (!operation_) return;
  if (!operation_->IsFinished()) {
    operation_->Update();
    return;
  }
  // Taken out first, so that the handler may start the next operation.
  eReferencedHolder<eControlOperation> finished = std::move(operation_);
  OnOperationFinished(*finished);
  finished->Stop();
}

void eControlActionClient::OnOperationFinished(eControlOperation&) {}

void eControlActionClient::OperationStart(eReferencedHolder<eControlOperation> operation) {
  operation_ = std::move(operation);
  if (operation_) operation_->Start();
}

void eControlActionClient::OperationStartAhead(eReferencedHolder<eControlOperation> operation) {
  if (ahead_) {
    eReferencedHolder<eControlOperation> replaced = std::move(ahead_);
    replaced->Stop();
  }
  ahead_ = std::move(operation);
  if (ahead_) ahead_->Start();
}

eControlOperation* eControlActionClient::OperationAdoptAhead() {
  if (!ahead_) return nullptr;
  operation_ = std::move(ahead_);
  return operation_.get();
}

// ---- eControlActions ----

void eControlActions::Update() {
  if (empty()) return;
  bool removed = false;
  // Indexes, not iterators: an action's step may add actions to the list.
  for (size_type i = 0; i < size(); ++i) {
    eControlActionBase* action = (*this)[i];
    if (action == nullptr) continue;
    if (action->IsFinal()) {
      action->Stop();
      ReleaseItem(&(*this)[i]);
      (*this)[i] = nullptr;
      removed = true;
    } else {
      action->Update();
    }
  }
  if (!removed) return;
  size_type kept = 0;
  for (size_type i = 0; i < size(); ++i) {
    if ((*this)[i] != nullptr) (*this)[kept++] = (*this)[i];
  }
  erase(begin() + static_cast<std::ptrdiff_t>(kept), end());
}

void eControlActions::StopAll() {
  for (size_type i = 0; i < size(); ++i) {
    if ((*this)[i] != nullptr) (*this)[i]->Stop();
  }
}

eControlActionBase* eControlActions::Find(const eControlActionBase& candidate,
                                          const eMatcher& is_same_class) const {
  // A final action only waits for the next Update to remove it: it does no
  // more work, so nothing can join it (a service push that arrives in that
  // step would be answered and never carried out).
  for (eControlActionBase* action : *this) {
    if (action != nullptr && !action->IsFinal() && is_same_class(action) &&
        action->IsEqual(candidate)) {
      return action;
    }
  }
  return nullptr;
}

eControlActionBase* eControlActions::FindOrStart(
    const eReferencedHolder<eControlActionBase>& candidate, const eMatcher& is_same_class) {
  if (!candidate) return nullptr;
  if (eControlActionBase* running = Find(*candidate, is_same_class)) {
    candidate->OnDuplicate(*running);
    return running;
  }
  Add(candidate.get());
  candidate->Start();
  return candidate.get();
}

}  // namespace xClientAPI
