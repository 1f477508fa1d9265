// The resource control of a service client.
#include "client_api/internal/resource_control.h"

#include <string>
#include <vector>

#include "client_api/client_impl.h"
#include "client_api/internal/resource_action_download.h"
#include "client_api/internal/resource_action_status.h"
#include "client_api/internal/resource_action_upload.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"

namespace xClientAPI {

eResourceControlImpl::eResourceControlImpl(eClientImpl& client)
    : eResourceControl(client),
      crypto_storage_(std::make_unique<eCryptoStorage>(
          client.GetThreadPool(), client.GetDesc().folder, &client.GetBreaker())),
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
      ResumeRecall(*record);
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

void eResourceControlImpl::ForgetRecords() {
  // No action may keep a pointer to a record dropped here.
  actions_.StopAll();
  actions_.Clear();
  resources_.Clear();
  delivery_infos_->Clear();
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

namespace {

bool IsRecall(eControlActionBase* action) {
  return dynamic_cast<eResourceActionRecall*>(action) != nullptr;
}

}  // namespace

void eResourceControlImpl::ResumeRecall(eResourceImpl& record) {
  if (record.StateRecall != xRD::RESOURCE_STATE_RECALL_RECALLING && !record.isRecallingDelayed) {
    return;
  }
  auto recall = MakeReferenced<eResourceActionRecall>(GetClient(), *this, record.Link, 0);
  if (actions_.Find(*recall, IsRecall) != nullptr) return;
  actions_.Add(recall.get());
  recall->Resume(record);
}

bool eResourceControlImpl::StartAction(const eReferencedHolder<eControlActionBase>& action) {
  if (GetClient().State() != xRD::ENTERED) return false;
  actions_.Add(action.get());
  action->Start();
  return true;
}

bool eResourceControlImpl::ResourcesCreateAliases(int request_id, const std::string& sender_login,
                                                  eLinks* links, eAddressees* addressees,
                                                  int restrictions) {
  return StartAction(MakeReferenced<eResourceActionCreateAliases>(
      GetClient(), request_id, sender_login, links, addressees, restrictions));
}

bool eResourceControlImpl::ResourceSetRead(const xRD::eLink& link) {
  return StartAction(MakeReferenced<eResourceActionSetReadStatus>(GetClient(), *this, link));
}

bool eResourceControlImpl::ResourceInfosGet(const xRD::eLink& link) {
  return StartAction(MakeReferenced<eResourceActionDeliveryGet>(GetClient(), *this, link));
}

bool eResourceControlImpl::ResourceRecall(const xRD::eLink& link, uint64_t recall_date_time) {
  if (GetClient().State() != xRD::ENTERED) return false;
  actions_.FindOrStart(
      MakeReferenced<eResourceActionRecall>(GetClient(), *this, link, recall_date_time), IsRecall);
  return true;
}

bool eResourceControlImpl::ResourceGetState(const xRD::eLink& link) {
  return StartAction(MakeReferenced<eResourceActionGetState>(GetClient(), *this, link));
}

bool eResourceControlImpl::ResourceDeleteCache(int request_id, const xRD::eLink& link) {
  return StartAction(MakeReferenced<eResourceActionDeleteCache>(
      GetClient(), *this, request_id, std::vector<std::string>{link.Link}));
}

bool eResourceControlImpl::ResourcesDeleteCache(int request_id, uint64_t limit) {
  std::vector<std::string> links;
  for (size_t i = 0; i < resources_.GetCount(); ++i) {
    const eResourceImpl* record = resources_.GetAt(i);
    if (record->IsCached && static_cast<uint64_t>(record->createDateTime) <= limit) {
      links.push_back(record->Link.Link);
    }
  }
  return StartAction(
      MakeReferenced<eResourceActionDeleteCache>(GetClient(), *this, request_id, links));
}

void eResourceControlImpl::OnResourceDestroy(xTransportClientSW::eSessionSW*, int32_t requestId,
                                             const std::string& link, uint64_t dateAndTime) {
  auto destroy =
      MakeReferenced<eResourceActionDestroy>(GetClient(), *this, requestId, link, dateAndTime);
  actions_.Add(destroy.get());
  destroy->Start();
}

void eResourceControlImpl::OnResourceDeliveryStatusUpdate(
    xTransportClientSW::eSessionSW*, int32_t updateId, const std::string& link,
    const std::string& userLogin, const std::string& deviceInfo, const std::string&,
    const std::string&, xBase::eAppType appType, const std::string& location,
    uint64_t dateAndTime, xBase::eResourceDeliveryState status) {
  // The record's value constructor keeps states 0 to 3 and maps every other
  // value (the unset one too) to -1.
  auto info = MakeReferenced<eDeliveryInfoImpl>(userLogin, deviceInfo, static_cast<int>(appType),
                                                location, dateAndTime, static_cast<int>(status));
  auto update = MakeReferenced<eResourceActionDeliveryStatusUpdate>(GetClient(), *this, link,
                                                                    updateId, info.get());
  actions_.Add(update.get());
  update->Start();
}

void eResourceControlImpl::OnResourceRecallNotification(xTransportClientSW::eSessionSW* session,
                                                        int32_t requestId,
                                                        const std::string& link,
                                                        uint64_t dateAndTime) {
  const xRD::eLink parsed(link);
  const eResourceImpl* record = resources_.FindByLink(parsed);
  if (record != nullptr && record->StateRecall != xRD::RESOURCE_STATE_RECALL_RECALLED) {
    actions_.FindOrStart(MakeReferenced<eResourceActionRecall>(GetClient(), *this, parsed,
                                                               dateAndTime, requestId),
                         IsRecall);
    return;
  }
  if (session == nullptr) return;
  auto* job = session->FindJob<xTransportClientSW::eJobSWResource>();
  if (job == nullptr) return;
  eReferencedHolder<xTransportClientSW::eJobSWResource> held = AdoptRef(job);
  static_cast<void>(held->SendResourceRecallNotificationAck(requestId));  // best effort: the service sends it again
}

}  // namespace xClientAPI
