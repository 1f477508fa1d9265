// The resource control of a service client.
#include "client_api/internal/resource_control.h"

#include "client_api/client_impl.h"
#include "client_api/internal/resource_action_download.h"
#include "client_api/internal/resource_action_upload.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"

namespace xClientAPI {

eResourceControlImpl::eResourceControlImpl(eClientImpl& client)
    : eResourceControl(client),
      crypto_storage_(std::make_unique<eCryptoStorage>(client.GetThreadPool(),
                                                       client.GetDesc().folder)),
      delivery_infos_(MakeReferenced<eResourceDeliveryInfos>()),
      transports_dg_(std::make_unique<xTransportClientDG::eTransportsManagerDG>(
          client.GetThreadPool(), &client.GetBreaker())) {}

eResourceControlImpl::~eResourceControlImpl() {
  actions_.StopAll();
  actions_.Clear();
  transports_dg_->CloseAll();
  transports_dg_.reset();
  crypto_storage_->Stop();
  resources_.Clear();
  delivery_infos_->Clear();
}

void eResourceControlImpl::Start() {
  if (!registered_) {
    GetClient().GetTransportSW().ProcessorRegister(this);
    registered_ = true;
  }
  for (size_t i = 0; i < resources_.GetCount(); ++i) {
    eResourceImpl* record = resources_.GetAt(i);
    if (record->Status != xRD::RESOURCE_STATUS_UPLOADING &&
        record->Status != xRD::RESOURCE_STATUS_DOWNLOADING) {
      continue;
    }
    bool running = false;
    for (eControlActionBase* action : actions_) {
      auto* resource_action = dynamic_cast<eResourceAction*>(action);
      running = running || (resource_action != nullptr && resource_action->GetResource() == record);
    }
    if (running) continue;
    if (record->Status == xRD::RESOURCE_STATUS_DOWNLOADING) {
      auto download = MakeReferenced<eResourceActionDownload>(GetClient(), *this, -1, std::string(),
                                                              std::string(), eFileNameW());
      actions_.Add(download.get());
      download->Resume(*record);
      continue;
    }
    auto upload = MakeReferenced<eResourceActionUpload>(GetClient(), *this, -1, nullptr,
                                                        eFileNameW(), nullptr, 0);
    actions_.Add(upload.get());
    upload->Resume(*record);
  }
}

void eResourceControlImpl::Stop() {
  if (registered_) {
    registered_ = false;
    GetClient().GetTransportSW().ProcessorUnregister(this);
  }
  actions_.StopAll();
  actions_.Clear();
  transports_dg_->CloseAll();
  crypto_storage_->Stop();
}

void eResourceControlImpl::Update() {
  transports_dg_->Update();
  crypto_storage_->Update();
  actions_.Update();
}

bool eResourceControlImpl::IsBusy() const {
  for (const eControlActionBase* action : actions_) {
    if (action != nullptr && !action->IsFinal()) return true;
  }
  return false;
}

bool eResourceControlImpl::StartUpload(int request_id, xCFS::eRefRawBuffer* data,
                                       const eFileNameW& file, eAddressees* addressees,
                                       int restrictions) {
  if (GetClient().State() != xRD::ENTERED) return false;
  auto upload = MakeReferenced<eResourceActionUpload>(GetClient(), *this, request_id, data, file,
                                                      addressees, restrictions);
  actions_.FindOrStart(upload, [](eControlActionBase* action) {
    return dynamic_cast<eResourceActionUpload*>(action) != nullptr;
  });
  return true;
}

bool eResourceControlImpl::ResourceUploadStartFilePath(int request_id, const eFileNameW& file,
                                                       eAddressees* addressees, int restrictions) {
  return StartUpload(request_id, nullptr, file, addressees, restrictions);
}

bool eResourceControlImpl::ResourceUploadStartBuffer(int request_id, xCFS::eRefRawBuffer* data,
                                                     eAddressees* addressees, int restrictions) {
  if (data == nullptr) return false;
  return StartUpload(request_id, data, eFileNameW(), addressees, restrictions);
}

bool eResourceControlImpl::ResourceDownloadStart(int request_id, const std::string& sender_login,
                                                 const xRD::eLink& link,
                                                 const eFileNameW& target) {
  if (GetClient().State() != xRD::ENTERED) return false;
  auto download = MakeReferenced<eResourceActionDownload>(GetClient(), *this, request_id,
                                                          sender_login, link.Link, target);
  actions_.FindOrStart(download, [](eControlActionBase* action) {
    return dynamic_cast<eResourceActionDownload*>(action) != nullptr;
  });
  return true;
}

void eResourceControlImpl::OnResourceRecallNotification(xTransportClientSW::eSessionSW* session,
                                                        int32_t requestId,
                                                        const std::string& link, uint64_t) {
  const eResourceImpl* record = resources_.FindByLink(xRD::eLink(link));
  if (record != nullptr && record->StateRecall != xRD::RESOURCE_STATE_RECALL_RECALLED) return;
  if (session == nullptr) return;
  auto* job = session->FindJob<xTransportClientSW::eJobSWResource>();
  if (job == nullptr) return;
  eReferencedHolder<xTransportClientSW::eJobSWResource> held = AdoptRef(job);
  static_cast<void>(held->SendResourceRecallNotificationAck(requestId));  // best effort: the service sends it again
}

}  // namespace xClientAPI
