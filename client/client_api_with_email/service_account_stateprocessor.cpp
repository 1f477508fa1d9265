// The create, delete and logging-out processors of a service account.
#include "client_api_with_email/internal/service_account_stateprocessor.h"

#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// Runs a kept callback once and drops it.
void RunOnce(std::function<void()>& callback) {
  std::function<void()> run = std::move(callback);
  callback = nullptr;
  if (run) run();
}

}  // namespace

// ---- create ------------------------------------------------------------------

eRDAccountStateProcessor_Create::eRDAccountStateProcessor_Create(eRDAccount& account,
                                                                 std::function<void()> callback,
                                                                 std::function<void()> on_failed)
    : eRDAccountStateProcessor(account),
      callback_(std::move(callback)),
      onFailed_(std::move(on_failed)) {
  RDA_LOG("CWE / eRDAccountStateProcessor_Create / constructor");
}

eRDAccountStateProcessor_Create::~eRDAccountStateProcessor_Create() {
  host_->Cancel(this);
}

void eRDAccountStateProcessor_Create::Start() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Create / Start");
  eReferencedHolder<eDBRDAccountInsert> insert = MakeReferenced<eDBRDAccountInsert>(
      eRDAccountSettings{account_.Service(), account_.Email().Value(), account_.Type()}, this);
  if (!account_.Host().Push(insert.get())) {
    // Nothing can be stored: the creation fails at once.
    RunOnce(onFailed_);
  }
}

void eRDAccountStateProcessor_Create::HandleEvent(const eEvent& event) {
  if (stopped_ || event.id != cmDBRDAccountInsert::kId || event.data == nullptr) return;
  // Held for the call: the account drops its processor while it completes.
  std::shared_ptr<eRDAccountStateProcessor> self = shared_from_this();
  if (!static_cast<const cmDBRDAccountInsert*>(event.data)->IsSuccess()) {
    RDA_LOG(format("CWE / RDAccount / Can't created record in db for serviceName '%1%' in email "
                   "'%2%'") %
            account_.Service() % account_.Email().Value());
    callback_ = nullptr;
    RunOnce(onFailed_);
    return;
  }
  if (account_.IsCreating()) account_.State_OnCompleted(self);
}

void eRDAccountStateProcessor_Create::Accept() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Create / Accept");
  onFailed_ = nullptr;
  RunOnce(callback_);
}

void eRDAccountStateProcessor_Create::Stop() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Create / Stop");
  stopped_ = true;
  callback_ = nullptr;
  onFailed_ = nullptr;
}

// ---- delete ------------------------------------------------------------------

eRDAccountStateProcessor_Delete::eRDAccountStateProcessor_Delete(eRDAccount& account,
                                                                 std::function<void()> callback)
    : eRDAccountStateProcessor(account), callback_(std::move(callback)) {
  RDA_LOG("CWE / eRDAccountStateProcessor_Delete / constructor");
}

eRDAccountStateProcessor_Delete::~eRDAccountStateProcessor_Delete() {
  host_->Cancel(this);
}

void eRDAccountStateProcessor_Delete::Start() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Delete / Start");
  const std::string& service = account_.Service();
  const std::string& email = account_.Email().Value();
  eReferencedHolder<eDBRDAccountDelete> rows = MakeReferenced<eDBRDAccountDelete>(service, email, this);
  eReferencedHolder<eDBRDAccountActivityDelete> activity =
      MakeReferenced<eDBRDAccountActivityDelete>(service, email, this);
  const bool pushed_rows = account_.Host().Push(rows.get());
  const bool pushed_activity = account_.Host().Push(activity.get());
  if (!pushed_rows || !pushed_activity) {
    // Without a database there is nothing to delete.
    mask_ = kAccountGone | kActivityGone;
    if (account_.IsDeleting()) account_.State_OnCompleted(shared_from_this());
  }
}

void eRDAccountStateProcessor_Delete::HandleEvent(const eEvent& event) {
  if (stopped_) return;
  if (event.id == cmDBRDAccountDelete::kId) {
    RDA_LOG("CWE / eRDAccountStateProcessor_Delete / HandleEvent/ cmDBRDAccountDelete");
    mask_ |= kAccountGone;
  } else if (event.id == cmDBRDAccountActivityDelete::kId) {
    RDA_LOG("CWE / eRDAccountStateProcessor_Delete / HandleEvent/ cmDBRDAccountActivityDelete");
    mask_ |= kActivityGone;
  } else {
    return;
  }
  if (mask_ == (kAccountGone | kActivityGone) && account_.IsDeleting()) {
    RDA_LOG("CWE / eRDAccountStateProcessor_Delete / HandleEvent/ State_OnComplete");
    std::shared_ptr<eRDAccountStateProcessor> self = shared_from_this();
    account_.State_OnCompleted(self);
  }
}

void eRDAccountStateProcessor_Delete::AddCallback(std::function<void()> callback) {
  if (stopped_ || !callback) return;
  if (!callback_) {
    callback_ = std::move(callback);
    return;
  }
  callback_ = [first = std::move(callback_), second = std::move(callback)] {
    first();
    second();
  };
}

void eRDAccountStateProcessor_Delete::Accept() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Delete / Accept");
  RunOnce(callback_);
}

void eRDAccountStateProcessor_Delete::Stop() {
  RDA_LOG("CWE / eRDAccountStateProcessor_Delete / Stop");
  stopped_ = true;
  callback_ = nullptr;
}

// ---- logging out -------------------------------------------------------------

const char* eRDAccountStateProcessor_LoggingOut::StateName(int state) {
  switch (static_cast<eState>(state)) {
    case eState::START: return "START";
    case eState::REQUEST_STARTED: return "REQUEST_STARTED";
    case eState::LOGGING_OUT: return "LOGGING_OUT";
    case eState::LOGGED_OUT: return "LOGGED_OUT";
  }
  return "UNKNOWN";
}

eRDAccountStateProcessor_LoggingOut::eRDAccountStateProcessor_LoggingOut(
    eRDAccount& account, std::shared_ptr<iRDAHandler_Logout> handler, iRDServiceClient* client)
    : eRDAccountStateProcessor(account), client_(client), handler_(std::move(handler)) {
  RDA_LOG("CWE / eRDAccountStateProcessor_LoggingOut / constryctor");
}

void eRDAccountStateProcessor_LoggingOut::Start() {
  RDA_LOG("CWE / eRDAccountStateProcessor_LoggingOut / Start");
  // A refused request does not end the processor: it waits for the client's states.
  if (client_ != nullptr) static_cast<void>(client_->Logout(requestId_));
}

void eRDAccountStateProcessor_LoggingOut::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccountStateProcessor_LoggingOut / SetState %1% -> %2%") %
          StateName(static_cast<int>(state_)) % StateName(static_cast<int>(state)));
  state_ = state;
}

void eRDAccountStateProcessor_LoggingOut::HandleEventRD(const xRD::eClientEvent& event) {
  if (stopped_) return;
  if (event.GetType() == xRD::EVENT_REQUEST_START_RESULT_LOGOUT) {
    SetState(eState::REQUEST_STARTED);
    return;
  }
  if (event.GetType() != xRD::EVENT_UPDATE_CLIENT_STATE) return;
  const int client_state = static_cast<const xRD::eEventUpdateClientState&>(event).GetState();
  if (client_state == xRD::LOGGING_OUT) {
    SetState(eState::LOGGING_OUT);
  } else if (client_state == xRD::READY_TO_ENTER) {
    SetState(eState::LOGGED_OUT);
    if (account_.IsLoggingOut()) {
      std::shared_ptr<eRDAccountStateProcessor> self = shared_from_this();
      account_.State_OnCompleted(self);
    }
  }
}

void eRDAccountStateProcessor_LoggingOut::Accept() {
  RDA_LOG("CWE / eRDAccountStateProcessor_LoggingOut / Accepted");
  std::shared_ptr<iRDAHandler_Logout> handler = std::move(handler_);
  handler_.reset();
  if (handler) handler->OnComplete(account_.shared_from_this());
}

void eRDAccountStateProcessor_LoggingOut::Stop() {
  RDA_LOG("CWE / eRDAccountStateProcessor_LoggingOut / Stop");
  stopped_ = true;
  handler_.reset();
}

}  // namespace xClientWithEmail
