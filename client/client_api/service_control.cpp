// The service control and the user actions of a service client.
#include "client_api/internal/service_control.h"

#include <utility>

#include "client_api/client_impl.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "sw/sw_transport.h"

namespace xClientAPI {

int ServiceReadOnlyReasonOf(xBase::eServiceReadOnlyModeReason reason) {
  using R = xBase::eServiceReadOnlyModeReason;
  switch (reason) {
    case R::SPACE_LIMIT_REACHED:
      return 1;
    case R::USER_SPACE_LIMIT_REACHED:
      return 3;
    case R::USER_LOCKED_FOR_WRITING:
      return 4;
  }
  return 0;
}

int UserCheckResultOf(xBase::eUserCheckResult answer) {
  using R = xBase::eUserCheckResult;
  switch (answer) {
    case R::VALID_INTERNAL_USER:
      return 0;
    case R::VALID_EXTERNAL_USER:
      return 1;
    case R::PHONE_NUMBER_REQUIRED:
      return -1;
    case R::INVALID_EMAIL:
      return -2;
    case R::UNKNOWN_INTERNAL_USER:
      return -4;
    case R::SERVICE_TEMPORARY_NOT_VALID:
      break;
  }
  return -3;
}

int UserPhoneNumberSetResultOf(xBase::eUserPhoneNumberSetResult answer) {
  using R = xBase::eUserPhoneNumberSetResult;
  switch (answer) {
    case R::SUCCESS:
      return 0;
    case R::PHONE_NUMBER_INVALID:
      return -1;
    case R::COUNTRY_NOT_SUPPORTED:
      return -2;
    case R::LOGIN_INVALID:
      return -3;
    case R::HAS_NO_RIGHTS:
      return -4;
    case R::INTERNAL_USER_LOGIN:
      return -5;
    case R::PHONE_NUMBER_ALREADY_SET:
      return -6;
    case R::PHONE_NUMBER_FIXED_LINE:
      return -8;
    case R::SERVICE_TEMPORARY_NOT_VALID:
      break;
  }
  return -7;
}

// ---- eServiceActionUser ----

eServiceActionUser::eServiceActionUser(eClientImpl& client, int request_id, std::string login,
                                       int failure)
    : eControlActionClient(client),
      requestId_(request_id),
      login_(std::move(login)),
      failure_(failure),
      result_(failure) {}

eServiceActionUser::~eServiceActionUser() = default;

void eServiceActionUser::Register() {
  if (registered_) return;
  GetClient().GetTransportSW().ProcessorRegister(this);
  registered_ = true;
}

void eServiceActionUser::Unregister() {
  if (!registered_) return;
  registered_ = false;
  GetClient().GetTransportSW().ProcessorUnregister(this);
}

void eServiceActionUser::Start() {
  eControlActionClient::Start();
  SetState(kStateSending);
}

void eServiceActionUser::Stop() {
  eControlActionClient::Stop();
  Unregister();
}

void eServiceActionUser::OnStateChanged(int previous_state) {
  eControlActionClient::OnStateChanged(previous_state);
  switch (GetState()) {
    case kStateSending: {
      Register();
      // The user job of the session, held for the send.
      eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
      auto* session_sw = dynamic_cast<xTransportClientSW::eSessionSW*>(session.get());
      bool sent = false;
      if (session_sw != nullptr) {
        if (xTransportClientSW::eJobSWUser* found =
                session_sw->FindJob<xTransportClientSW::eJobSWUser>()) {
          eReferencedHolder<xTransportClientSW::eJobSWUser> job = AdoptRef(found);
          sent = Send(*job);
        }
      }
      if (sent) {
        SetState(kStateWaiting);
      } else {
        Unregister();
        result_ = failure_;
        SetState(kStateReporting);
      }
      return;
    }
    case kStateReporting:
      PostResult();
      SetState(COMPLETED);
      return;
    default:
      return;
  }
}

void eServiceActionUser::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  if (GetState() != kStateWaiting) return;
  Unregister();
  result_ = failure_;
  SetState(kStateReporting);
}

void eServiceActionUser::Answered(int32_t request_id, int result) {
  if (GetState() != kStateWaiting || request_id != requestId_) return;
  Unregister();
  result_ = result;
  SetState(kStateReporting);
}

// ---- eServiceActionUserCheck ----

eServiceActionUserCheck::eServiceActionUserCheck(eClientImpl& client, int request_id,
                                                 const std::string& login)
    : eServiceActionUser(client, request_id, login, -3) {}

bool eServiceActionUserCheck::Send(xTransportClientSW::eJobSWUser& job) {
  return job.SendUserCheck(GetRequestId(), GetLogin());
}

void eServiceActionUserCheck::PostResult() {
  GetClient().EventPost(new xRD::eEventResultUserCheck(GetRequestId(), GetResult()));
}

void eServiceActionUserCheck::OnUserCheckAck(xTransportClientSW::eSessionSW*, int32_t requestId,
                                             xBase::eUserCheckResult result) {
  Answered(requestId, UserCheckResultOf(result));
}

// ---- eServiceActionUserPhoneNumberSet ----

eServiceActionUserPhoneNumberSet::eServiceActionUserPhoneNumberSet(eClientImpl& client,
                                                                   int request_id,
                                                                   const std::string& login,
                                                                   std::string phone_number)
    : eServiceActionUser(client, request_id, login, -7), phoneNumber_(std::move(phone_number)) {}

bool eServiceActionUserPhoneNumberSet::Send(xTransportClientSW::eJobSWUser& job) {
  return job.SendUserPhoneNumberSet(GetRequestId(), GetLogin(), phoneNumber_);
}

void eServiceActionUserPhoneNumberSet::PostResult() {
  GetClient().EventPost(new xRD::eEventResultUserPhoneNumberSet(GetRequestId(), GetResult()));
}

void eServiceActionUserPhoneNumberSet::OnUserPhoneNumberSetAck(
    xTransportClientSW::eSessionSW*, int32_t requestId, xBase::eUserPhoneNumberSetResult result) {
  Answered(requestId, UserPhoneNumberSetResultOf(result));
}

// ---- eServiceControlImpl ----

eServiceControlImpl::eServiceControlImpl(eClientImpl& client) : eServiceControl(client) {}

eServiceControlImpl::~eServiceControlImpl() {
  actions_.StopAll();
  actions_.Clear();
}

void eServiceControlImpl::Start() {
  if (registered_) return;
  GetClient().GetTransportSW().ProcessorRegister(this);
  registered_ = true;
}

void eServiceControlImpl::Stop() {
  if (registered_) {
    registered_ = false;
    GetClient().GetTransportSW().ProcessorUnregister(this);
  }
  actions_.StopAll();
  actions_.Clear();
}

void eServiceControlImpl::Update() { actions_.Update(); }

bool eServiceControlImpl::StartAction(eReferencedHolder<eControlActionBase> action) {
  if (GetClient().State() != xRD::ENTERED) return false;
  // These actions never compare equal: every request runs its own.
  static_cast<void>(actions_.FindOrStart(
      action, [](eControlActionBase* a) { return dynamic_cast<eServiceActionUser*>(a) != nullptr; }));
  return true;
}

bool eServiceControlImpl::UserCheck(int request_id, const std::string& login) {
  if (GetClient().State() != xRD::ENTERED) return false;
  return StartAction(MakeReferenced<eServiceActionUserCheck>(GetClient(), request_id, login));
}

bool eServiceControlImpl::UserPhoneNumberSet(int request_id, const std::string& login,
                                             const std::string& phone_number) {
  if (GetClient().State() != xRD::ENTERED) return false;
  return StartAction(MakeReferenced<eServiceActionUserPhoneNumberSet>(GetClient(), request_id,
                                                                      login, phone_number));
}

void eServiceControlImpl::OnServiceMode(xTransportClientSW::eSessionSW*, bool isReadOnlyMode,
                                        xBase::eServiceReadOnlyModeReason reason) {
  GetClient().ServiceModeSet(isReadOnlyMode ? kServiceModeReadOnly : kServiceModeReadWrite,
                             ServiceReadOnlyReasonOf(reason));
}

std::function<eReferencedHolder<eServiceControl>(eClientImpl&)> ServiceControlFactory() {
  return [](eClientImpl& client) -> eReferencedHolder<eServiceControl> {
    return MakeReferenced<eServiceControlImpl>(client);
  };
}

namespace {

// Installs the service control for the clients made after the library loads.
const bool s_installed = [] {
  eClientControlParts parts;
  parts.service_control = ServiceControlFactory();
  SetClientControlParts(parts);
  return true;
}();

}  // namespace

}  // namespace xClientAPI
