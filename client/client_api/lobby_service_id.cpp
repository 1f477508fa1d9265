#include "client_api/internal/lobby_service_id.h"

#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_events.h"

namespace xClientAPI {

// ---- eActionNSObtainServiceIds ----

eActionNSObtainServiceIds::eActionNSObtainServiceIds(eCore& core, int request_id,
                                                     const eStrings& email_logins)
    : eControlActionCore(core), requestId_(request_id), emailLogins_(email_logins) {}

eActionNSObtainServiceIds::~eActionNSObtainServiceIds() { eActionNSObtainServiceIds::Stop(); }

void eActionNSObtainServiceIds::Stop() {
  if (!transport_) return;
  std::unique_ptr<xTransportClientNS::eTransportNS> transport = std::move(transport_);
  transport->ProcessorUnregister(this);
  transport->Close();
}

void eActionNSObtainServiceIds::EndWithoutAnswer() {
  GetCore().EventPost(new xRD::eEventResultServiceIds(requestId_, -1, {}));
  SetState(COMPLETED);
}

void eActionNSObtainServiceIds::OnStateChanged(int previous_state) {
  eControlActionCore::OnStateChanged(previous_state);
  switch (GetState()) {
    case RUNNING: {
      eCore& core = GetCore();
      transport_ = std::make_unique<xTransportClientNS::eTransportNS>(core.GetThreadPool(),
                                                                      core.GetBreaker());
      const eStrings addresses = g_addressesNS.Get();
      if (addresses.empty() || !transport_->OpenAddresses(addresses, "", 0, 0)) {
        transport_->Close();
        transport_.reset();
        EndWithoutAnswer();
        return;
      }
      transport_->ProcessorRegister(this);
      deadline_ = DeadlineAfter(g_controlTransportNSCloseTimeout.Value());
      SetState(kStateWaitSession);
      return;
    }
    case kStateSend: {
      eReferencedHolder<xTransportClientNS::eSessionNS> session = AdoptRef(GetSessionNS());
      if (session && session->SendServiceIdReq(requestId_, emailLogins_)) {
        SetState(kStateWaitAnswer);
      } else {
        SetState(kStateWaitSession);
      }
      return;
    }
    default:
      return;
  }
}

void eActionNSObtainServiceIds::Update() {
  if (transport_) transport_->Update();
  // The wait covers the answer too: a name server that takes the request
  // and never answers ends the lookup at the same deadline.
  const int state = GetState();
  if (state >= kStateWaitSession && state <= kStateWaitAnswer && DeadlineReached(deadline_)) {
    EndWithoutAnswer();
  }
}

void eActionNSObtainServiceIds::OnSessionConnected(xTransportClientNS::eSessionNS*,
                                                   const std::string&) {
  if (GetState() == kStateWaitSession) SetState(kStateSend);
}

void eActionNSObtainServiceIds::OnSessionDisconnected(xTransportClientNS::eSessionNS*) {
  const int state = GetState();
  if (state >= kStateWaitSession && state <= kStateWaitAnswer) SetState(kStateWaitSession);
}

void eActionNSObtainServiceIds::OnServiceIdAck(xTransportClientNS::eSessionNS*, int32_t requestId,
                                               const xBase::eServiceIdResolveResults& results) {
  if (IsFinal() || requestId != requestId_) return;
  std::vector<xBase::eServiceIdResolveResult> answers;
  answers.reserve(results.size());
  for (const xBase::eServiceIdResolveResult* result : results) answers.push_back(*result);
  GetCore().EventPost(new xRD::eEventResultServiceIds(requestId_, 0, answers));
  SetState(COMPLETED);
}

// ---- eServiceIdResolver ----

eServiceIdResolver::~eServiceIdResolver() { eServiceIdResolver::Stop(); }

bool eServiceIdResolver::Start(eCore& core, int request_id, const eStrings& email_logins) {
  actions_.FindOrStart(MakeReferenced<eActionNSObtainServiceIds>(core, request_id, email_logins),
                       [](eControlActionBase* action) {
                         return dynamic_cast<eActionNSObtainServiceIds*>(action) != nullptr;
                       });
  return true;
}

void eServiceIdResolver::Update() { actions_.Update(); }

void eServiceIdResolver::Stop() {
  actions_.StopAll();
  actions_.Clear();
}

void InstallServiceIdResolver() {
  eCoreParts parts;
  parts.service_id_resolver = [](eCore&) -> std::unique_ptr<eServiceIdResolverBase> {
    return std::make_unique<eServiceIdResolver>();
  };
  SetCoreParts(parts);
}

namespace {

// Installs the lookup when the library is loaded.
const bool s_installed = [] {
  InstallServiceIdResolver();
  return true;
}();

}  // namespace

}  // namespace xClientAPI
