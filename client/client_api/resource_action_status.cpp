// The resource actions after a transfer: aliases, delivery records, state,
// read mark, recall, destroy and cache deletion.
#include "client_api/internal/resource_action_status.h"

#include <utility>

#include "client_api/client_impl.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/resource_action_download.h"
#include "client_api/internal/resource_control.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "zvk_base/format.h"

namespace xClientAPI {

namespace {

// Stores the recall state in the record and writes the four recall columns,
// without waiting for the write.
void SetRecallState(eClientImpl& client, eResourceImpl& record, int state,
                    uint64_t recalled_date_time, uint64_t delayed_date_time, bool delayed) {
  record.StateRecall = state;
  client.GetDB().Push(MakeReferenced<eDBResourceRecallStatusUpdate>(
                          record.Id, state, recalled_date_time, delayed_date_time, delayed)
                          .get());
}

void SetCacheDeleted(eClientImpl& client, eResourceImpl& record, int cache_deleted) {
  record.cacheDeleted = cache_deleted;
  client.GetDB().Push(MakeReferenced<eDBResourceSetCacheDeletedState>(
                          record.Id, cache_deleted, record.IsCached, nullptr)
                          .get());
}

bool DBSuccess(const eEvent& event) {
  return event.data != nullptr && static_cast<cmDBCompletion*>(event.data)->IsSuccess();
}

std::vector<xRD::eDeliveryInfo> RecordsOf(eResourceDeliveryInfos& registry, int64_t id) {
  std::vector<xRD::eDeliveryInfo> infos;
  if (eResourceDeliveryInfo* entry = registry.Find(id)) {
    for (const auto& info : entry->infos) infos.push_back(*info);
  }
  return infos;
}

eDBDeliveryRow RowOf(const xRD::eDeliveryInfo& info) {
  eDBDeliveryRow row;
  row.addressee = info.Addressee();
  row.deviceInfo = info.DeviceInfo();
  row.appType = info.AppType();
  row.location = info.Location();
  row.dateTime = static_cast<int64_t>(info.DateTime());
  row.state = info.Status();
  return row;
}

}  // namespace

bool SendThroughResourceJob(eClientImpl& client,
                            const std::function<bool(xTransportClientSW::eJobSWResource&)>& send) {
  xTransportClientSW::eSessionSW* session = client.GetTransportSW().GetSessionSW();
  if (session == nullptr || !session->IsConnected()) return false;
  eReferencedHolder<xTransportClientSW::eJobSWResource> job =
      AdoptRef(session->FindJob<xTransportClientSW::eJobSWResource>());
  return job != nullptr && send(*job);
}

bool DeleteResourceFile(eClientImpl& client, const eResourceImpl& record) {
  const eFileName path =
      client.GetDesc().folder.AsDirectory() + eFileName(eResourcesImpl::FileName(record));
  if (!eFileName::Exists(path)) return false;
  if (eFileName::Delete(path)) return true;
  const std::string text =
      format("[eResourceActionDestroy] Error destroying resource file: %1%") % path.GetText();
  xConsole::Warning(__FILE__, __LINE__, text.c_str());
  return false;
}

// ---- eResourceOperationDeliveryInfoDownload ----

eResourceOperationDeliveryInfoDownload::eResourceOperationDeliveryInfoDownload(
    eClientImpl& client, std::string link_text)
    : eResourceOperationSW(client), linkText_(std::move(link_text)) {}

bool eResourceOperationDeliveryInfoDownload::SendRequest(xTransportClientSW::eJobSWResource& job) {
  return job.SendResourceDeliveryStatusesReq(linkText_);
}

void eResourceOperationDeliveryInfoDownload::OnResourceDeliveryStatusesAck(
    xTransportClientSW::eSessionSW*, const std::string& link,
    xBase::eResourceDeliveryStatusesResult result, xTransportClientSW::eDeliveryInfos* infos) {
  if (IsFinished() || link != linkText_) return;
  using R = xBase::eResourceDeliveryStatusesResult;
  switch (result) {
    case R::SUCCESS:
      serviceInfos = infos != nullptr ? eReferencedHolder<xTransportClientSW::eDeliveryInfos>(infos)
                                      : MakeReferenced<xTransportClientSW::eDeliveryInfos>();
      Finish(0);
      break;
    case R::SERVICE_TEMPORARY_NOT_VALID: Finish(1); break;
    case R::RESOURCE_NOT_FOUND: Finish(2); break;
    case R::RESOURCE_OWNER_MISSMATCH: Finish(3); break;
    default: break;  // keeps waiting
  }
}

// ---- eResourceOperationDeliveryInfoStore ----

eResourceOperationDeliveryInfoStore::eResourceOperationDeliveryInfoStore(
    eClientImpl& client, eResourceDeliveryInfos& registry, eResourceImpl& resource,
    xTransportClientSW::eDeliveryInfos* service_infos)
    : eControlOperation(client),
      registry_(registry),
      resource_(resource),
      serviceInfos_(service_infos) {}

eResourceOperationDeliveryInfoStore::~eResourceOperationDeliveryInfoStore() { Stop(); }

void eResourceOperationDeliveryInfoStore::Start() {
  std::vector<eDBDeliveryRow> rows;
  if (serviceInfos_ != nullptr) {
    for (size_t i = 0; i < serviceInfos_->size(); ++i) {
      const xTransportClientSW::eDeliveryInfo* info = (*serviceInfos_)[i];
      if (info == nullptr) continue;
      rows.push_back(RowOf(xRD::eDeliveryInfo(info->addressee, info->deviceInfo,
                                              static_cast<int>(info->appType), info->location,
                                              info->dateTime, static_cast<int>(info->status))));
    }
  }
  SetState(STARTED);
  waiting_ = true;
  GetClient().GetDB().Push(MakeReferenced<eDBResourceSWDeliveriesInsert>(
                               static_cast<int64_t>(resource_.Id), rows,
                               static_cast<eEventable*>(this))
                               .get());
}

void eResourceOperationDeliveryInfoStore::Stop() {
  if (!waiting_) return;
  waiting_ = false;
  GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
}

void eResourceOperationDeliveryInfoStore::HandleEvent(const eEvent& event) {
  if (event.id != cmDBResourcesDeliveriesInsert::kId || !waiting_) return;
  waiting_ = false;
  if (!DBSuccess(event)) {
    Finish(1);
    return;
  }
  Merge();
  Finish(0);
}

void eResourceOperationDeliveryInfoStore::Merge() {
  const auto id = static_cast<int64_t>(resource_.Id);
  // The records known before follow the service's list; nothing is merged.
  std::vector<eReferencedHolder<eDeliveryInfoImpl>> known;
  if (eResourceDeliveryInfo* entry = registry_.Find(id)) known = std::move(entry->infos);
  registry_.GetOrCreate(id).infos.clear();
  if (serviceInfos_ != nullptr) {
    for (size_t i = 0; i < serviceInfos_->size(); ++i) {
      const xTransportClientSW::eDeliveryInfo* info = (*serviceInfos_)[i];
      if (info == nullptr) continue;
      eReferencedHolder<eDeliveryInfoImpl> record = MakeReferenced<eDeliveryInfoImpl>(
          info->addressee, info->deviceInfo, static_cast<int>(info->appType), info->location,
          info->dateTime, static_cast<int>(info->status));
      registry_.AddInfo(id, record.get());
    }
  }
  std::vector<eDeliveryInfoImpl*> previous;
  for (const auto& info : known) previous.push_back(info.get());
  if (!previous.empty()) registry_.AddInfos(id, previous);
  resource_.isDeliveryInfosCached = true;
}

// ---- eResourceOperationRecall ----

eResourceOperationRecall::eResourceOperationRecall(eClientImpl& client, std::string link_text,
                                                   uint64_t delayed_date_time)
    : eResourceOperationSW(client),
      linkText_(std::move(link_text)),
      delayedDateTime_(delayed_date_time) {}

bool eResourceOperationRecall::SendRequest(xTransportClientSW::eJobSWResource& job) {
  return job.SendResourceRecall(linkText_, delayedDateTime_);
}

void eResourceOperationRecall::OnResourceRecallAck(xTransportClientSW::eSessionSW*,
                                                   const std::string& link,
                                                   xBase::eResourceRecallResult result,
                                                   uint64_t recalledDT) {
  if (IsFinished() || link != linkText_) return;
  using R = xBase::eResourceRecallResult;
  switch (result) {
    case R::SUCCESS:
      recalledDateTime = recalledDT;
      Finish(0);
      break;
    case R::SERVICE_TEMPORARY_NOT_VALID: Finish(1); break;
    case R::RESOURCE_NOT_FOUND: Finish(2); break;
    case R::RESOURCE_NO_RIGHTS: Finish(3); break;
    default: break;  // keeps waiting
  }
}

// ---- eResourceActionCreateAliases ----

eResourceActionCreateAliases::eResourceActionCreateAliases(eClientImpl& client, int request_id,
                                                           std::string sender_login,
                                                           eLinks* links, eAddressees* addressees,
                                                           int restrictions)
    : eControlActionClient(client),
      requestId_(request_id),
      senderLogin_(std::move(sender_login)),
      links_(links),
      addressees_(addressees),
      restrictions_(restrictions) {}

eResourceActionCreateAliases::~eResourceActionCreateAliases() { Unregister(); }

void eResourceActionCreateAliases::Unregister() {
  if (!registered_) return;
  registered_ = false;
  GetClient().GetTransportSW().ProcessorUnregister(this);
}

void eResourceActionCreateAliases::Stop() {
  Unregister();
  eControlActionClient::Stop();
}

void eResourceActionCreateAliases::Post(int result, const std::vector<xRD::eLink>& aliases) {
  GetClient().EventPost(new xRD::eEventResultResourcesCreateAliases(requestId_, result, aliases));
}

void eResourceActionCreateAliases::OnStateChanged(int previous_state) {
  eControlActionClient::OnStateChanged(previous_state);
  if (GetState() != RUNNING) return;
  GetClient().GetTransportSW().ProcessorRegister(this);
  registered_ = true;
  xBase::eAddresseeList addressees;
  if (addressees_ != nullptr) {
    for (const std::string& login : addressees_->GetLogins()) {
      addressees.emplace_back(login, restrictions_);
    }
  }
  eStrings links;
  bool valid = true;
  if (links_ != nullptr) {
    links = links_->GetLinks();
    for (const std::string& text : links) valid = valid && xRD::eLink(text).IsValid;
  }
  if (!valid) {
    Unregister();
    Post(-10, {});
    SetState(FAILED);
    return;
  }
  const bool sent = SendThroughResourceJob(GetClient(), [&](xTransportClientSW::eJobSWResource& job) {
    return job.SendResourcesCreateAliases(requestId_, senderLogin_, links, addressees);
  });
  if (sent) {
    SetState(4);
    return;
  }
  Unregister();
  Post(-11, {});
  SetState(COMPLETED);
}

void eResourceActionCreateAliases::OnResourcesCreateAliasesAck(
    xTransportClientSW::eSessionSW*, int32_t requestId, xBase::eResourcesCreateAliasesResult result,
    const eStrings& aliases) {
  if (!registered_ || requestId != requestId_) return;
  Unregister();
  using R = xBase::eResourcesCreateAliasesResult;
  int mapped = 1;
  switch (result) {
    case R::SUCCESS: mapped = 0; break;
    case R::FAIL_BY_INVALID_USER_IN_ADDRESSEE: mapped = -2; break;
    case R::FAIL_BY_READ_ONLY_MODE: mapped = -3; break;
    case R::FAIL_BY_RESOURCE_RECALLED_BY_OWNER: mapped = -4; break;
    case R::FAIL_BY_RESOURCE_NOT_READY: mapped = -5; break;
    case R::FAIL_BY_RESOURCE_NOT_FOUND: mapped = -6; break;
    case R::FAIL_BY_ACCESS: mapped = -7; break;
    case R::FAIL_BY_SENDER_MISMATCH: mapped = -8; break;
    case R::FAIL_BY_RESTRICTIONS_INVALID: mapped = -9; break;
    case R::FAIL_BY_SERVICE_TEMPORARY_INVALID: mapped = -11; break;
    case R::FAIL_BY_UNKNOWN_INTERNAL_USER: mapped = -13; break;
    case R::FAIL_BY_UNKNOWN_EXTERNAL_USER: mapped = -12; break;
    default: break;
  }
  if (mapped != 1) {
    std::vector<xRD::eLink> links;
    if (mapped == 0) {
      for (const std::string& alias : aliases) links.emplace_back(alias);
    }
    Post(mapped, links);
  }
  SetState(COMPLETED);
}

void eResourceActionCreateAliases::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  if (!registered_ || GetState() != 4) return;
  Unregister();
  Post(-11, {});
  SetState(COMPLETED);
}

// ---- eResourceActionDeliveryGet ----

eResourceActionDeliveryGet::eResourceActionDeliveryGet(eClientImpl& client,
                                                       eResourceControlImpl& control,
                                                       const xRD::eLink& link)
    : eResourceAction(client, control), link_(link) {}

void eResourceActionDeliveryGet::Update() {
  eResourceAction::Update();
  if (GetState() == RUNNING) SetState(4);
}

void eResourceActionDeliveryGet::Post(int result) {
  posted_ = true;
  GetClient().EventPost(new xRD::eEventResultResourceInfosGet(link_, result, infos_));
}

void eResourceActionDeliveryGet::PostFromRegistry() {
  infos_ = RecordsOf(GetControl().GetDeliveryInfos(), static_cast<int64_t>(resource_->Id));
  Post(0);
}

void eResourceActionDeliveryGet::OnStateChanged(int previous_state) {
  eResourceAction::OnStateChanged(previous_state);
  switch (GetState()) {
    case 4:
      if (!link_.IsValid) {
        Post(-7);
        SetState(FAILED);
      } else {
        SetState(5);
      }
      break;
    case 5:
      resource_ = GetControl().GetResources().FindByLink(link_);
      if (resource_ != nullptr && resource_->isDeliveryInfosCached) {
        PostFromRegistry();
        SetState(COMPLETED);
      } else {
        SetState(6);
      }
      break;
    case 6:
      OperationStart(MakeReferenced<eResourceOperationDeliveryInfoDownload>(GetClient(), link_.Link));
      break;
    case 7:
      OperationStart(MakeReferenced<eResourceOperationObtainResourceDownload>(
          GetClient(), GetControl().GetResources(), link_.Link, GetClient().GetDesc().login));
      break;
    case 8:
      OperationStart(MakeReferenced<eResourceOperationDeliveryInfoStore>(
          GetClient(), GetControl().GetDeliveryInfos(), *resource_, serviceInfos_.get()));
      break;
    default:
      break;
  }
}

void eResourceActionDeliveryGet::OnOperationFinished(eControlOperation& operation) {
  const int code = operation.GetResult();
  const bool failed = code != 0;
  switch (operation.GetType()) {
    case kResourceOperationObtainResource:
      if (failed) {
        Post(-3);
      } else {
        resource_ = static_cast<eResourceOperationObtainResourceDownload&>(operation).record;
      }
      break;
    case kResourceOperationDeliveryInfoDownload: {
      auto& download = static_cast<eResourceOperationDeliveryInfoDownload&>(operation);
      if (download.serviceInfos != nullptr) serviceInfos_ = download.serviceInfos;
      if (failed) Post(code == 2 ? -5 : code == 3 ? -2 : -6);
      break;
    }
    case kResourceOperationDeliveryInfoStore:
      if (failed) {
        Post(-1);
      } else {
        PostFromRegistry();
      }
      break;
    default:
      break;
  }
  if (failed) {
    SetState(FAILED);
    return;
  }
  switch (GetState()) {
    case 6: SetState(resource_ != nullptr ? 8 : 7); break;
    case 7: SetState(resource_ != nullptr ? 8 : FAILED); break;
    case 8: SetState(COMPLETED); break;
    default: break;
  }
}

// ---- eResourceActionGetState ----

eResourceActionGetState::eResourceActionGetState(eClientImpl& client,
                                                 eResourceControlImpl& control,
                                                 const xRD::eLink& link)
    : eResourceAction(client, control), link_(link) {}

void eResourceActionGetState::Update() {
  eResourceAction::Update();
  if (GetState() == RUNNING) SetState(4);
}

void eResourceActionGetState::OnStateChanged(int previous_state) {
  eResourceAction::OnStateChanged(previous_state);
  switch (GetState()) {
    case 4:
      resource_ = GetControl().GetResources().FindByLink(link_);
      result_ = resource_ != nullptr ? 0 : -1;
      SetState(5);
      break;
    case 5: {
      const xRD::eResource copy = resource_ != nullptr ? xRD::eResource(*resource_) : xRD::eResource();
      GetClient().EventPost(new xRD::eEventResultResourceGetState(copy, link_, result_));
      SetState(COMPLETED);
      break;
    }
    default:
      break;
  }
}

// ---- eResourceActionDeliveryStatusUpdate ----

eResourceActionDeliveryStatusUpdate::eResourceActionDeliveryStatusUpdate(
    eClientImpl& client, eResourceControlImpl& control, std::string link_text, int update_id,
    eDeliveryInfoImpl* info)
    : eResourceAction(client, control),
      linkText_(std::move(link_text)),
      updateId_(update_id),
      info_(info) {}

eResourceActionDeliveryStatusUpdate::~eResourceActionDeliveryStatusUpdate() {
  GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
}

void eResourceActionDeliveryStatusUpdate::Start() {
  eResourceAction::Start();
  const xRD::eLink link(linkText_);
  resource_ = link.IsValid ? GetControl().GetResources().FindByLink(link) : nullptr;
  SetState(resource_ != nullptr && info_ != nullptr ? 4 : FAILED);
}

void eResourceActionDeliveryStatusUpdate::Stop() {
  if (GetState() == 5) GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
  eResourceAction::Stop();
}

void eResourceActionDeliveryStatusUpdate::OnStateChanged(int previous_state) {
  eResourceAction::OnStateChanged(previous_state);
  switch (GetState()) {
    case 4: {
      const auto id = static_cast<int64_t>(resource_->Id);
      GetControl().GetDeliveryInfos().AddInfo(id, info_.get());
      SetState(5);
      GetClient().GetDB().Push(MakeReferenced<eDBResourceDeliveryStateUpdate>(
                                   id, RowOf(*info_), static_cast<eEventable*>(this))
                                   .get());
      break;
    }
    case 6: {
      const bool sent =
          SendThroughResourceJob(GetClient(), [&](xTransportClientSW::eJobSWResource& job) {
            return job.SendResourceDeliveryStatusUpdateAck(updateId_);
          });
      SetState(sent ? 7 : FAILED);
      break;
    }
    case 7:
      if (resource_->isDeliveryInfosCached) {
        GetClient().EventPost(
            new xRD::eEventNtfResourceDeliveryUpdate(xRD::eLink(linkText_), *info_));
      }
      SetState(COMPLETED);
      break;
    default:
      break;
  }
}

void eResourceActionDeliveryStatusUpdate::HandleEvent(const eEvent& event) {
  if (GetState() != 5) return;
  if (event.id != cmDBResourcesDeliveryStateUpdate::kId &&
      event.id != cmDBResourcesDeliveryInsert::kId) {
    return;
  }
  SetState(DBSuccess(event) ? 6 : FAILED);
}

// ---- eResourceActionSetReadStatus ----

eResourceActionSetReadStatus::eResourceActionSetReadStatus(eClientImpl& client,
                                                           eResourceControlImpl& control,
                                                           const xRD::eLink& link)
    : eResourceAction(client, control), link_(link) {}

eResourceActionSetReadStatus::~eResourceActionSetReadStatus() {
  Unregister();
  if (waitingDB_) GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
}

void eResourceActionSetReadStatus::Unregister() {
  if (!registered_) return;
  registered_ = false;
  GetClient().GetTransportSW().ProcessorUnregister(this);
}

void eResourceActionSetReadStatus::Start() {
  eResourceAction::Start();
  if (!link_.IsValid) {
    result_ = -6;
    SetState(FAILED);
    return;
  }
  resource_ = GetControl().GetResources().FindByLink(link_);
  if (resource_ != nullptr) {
    SetState(4);
  } else {
    result_ = -2;
    SetState(8);
  }
}

void eResourceActionSetReadStatus::Stop() {
  Unregister();
  if (waitingDB_) {
    waitingDB_ = false;
    GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
  }
  eResourceAction::Stop();
}

void eResourceActionSetReadStatus::OnStateChanged(int previous_state) {
  eResourceAction::OnStateChanged(previous_state);
  switch (GetState()) {
    case 4: {
      GetClient().GetTransportSW().ProcessorRegister(this);
      registered_ = true;
      const bool sent =
          SendThroughResourceJob(GetClient(), [&](xTransportClientSW::eJobSWResource& job) {
            return job.SendResourceSetRead(link_.Link);
          });
      if (sent) {
        SetState(5);
      } else {
        Unregister();
        result_ = -4;
        SetState(8);
      }
      break;
    }
    case 6:
      waitingDB_ = true;
      SetState(7);
      GetClient().GetDB().Push(
          MakeReferenced<eDBResourceSetReadUpdate>(resource_->Id, true,
                                                   static_cast<eEventable*>(this))
              .get());
      break;
    case 8:
      GetClient().EventPost(new xRD::eEventResultResourceSetRead(link_, result_));
      SetState(COMPLETED);
      break;
    default:
      break;
  }
}

void eResourceActionSetReadStatus::OnResourceSetReadAck(xTransportClientSW::eSessionSW*,
                                                        const std::string& link,
                                                        xBase::eResourceSetReadResult result) {
  if (!registered_ || GetState() != 5 || link != link_.Link) return;
  Unregister();
  using R = xBase::eResourceSetReadResult;
  switch (result) {
    case R::SUCCESS: SetState(6); return;
    case R::HAS_NO_RIGHTS: result_ = -5; break;
    case R::RESOURCE_NOT_FOUND: result_ = -3; break;
    default: result_ = -4; break;  // temporarily not valid, or a value the service does not define
  }
  SetState(8);
}

void eResourceActionSetReadStatus::OnSessionDisconnected(xTransportClientSW::eSessionSW*) {
  if (!registered_ || GetState() != 5) return;
  Unregister();
  result_ = -4;
  SetState(8);
}

void eResourceActionSetReadStatus::HandleEvent(const eEvent& event) {
  if (event.id != cmDBResourceSetReadUpdate::kId || !waitingDB_) return;
  waitingDB_ = false;
  if (DBSuccess(event)) {
    result_ = 0;
    resource_->IsRead = true;
  } else {
    result_ = -1;
  }
  SetState(8);
}

// ---- eResourceActionRecall ----

eResourceActionRecall::eResourceActionRecall(eClientImpl& client, eResourceControlImpl& control,
                                             const xRD::eLink& link, uint64_t delayed_date_time)
    : eResourceAction(client, control), link_(link), delayedDateTime_(delayed_date_time) {}

eResourceActionRecall::eResourceActionRecall(eClientImpl& client, eResourceControlImpl& control,
                                             const xRD::eLink& link, uint64_t recalled_date_time,
                                             int request_id)
    : eResourceAction(client, control),
      link_(link),
      recalledDateTime_(recalled_date_time),
      requestId_(request_id),
      notified_(true) {}

void eResourceActionRecall::Resume(eResourceImpl& record) {
  resource_ = &record;
  link_ = record.Link;
  delayedDateTime_ = record.RecallDelayedDateTime;
  requestId_ = -1;
  notified_ = false;
  SetState(7);
}

bool eResourceActionRecall::IsEqual(const eControlActionBase& other) const {
  const auto* recall = dynamic_cast<const eResourceActionRecall*>(&other);
  return recall != nullptr && recall->link_.IsEqual(link_);
}

void eResourceActionRecall::OnDuplicate(eControlActionBase&) {
  result_ = -1;
  SetState(9);
  Stop();
}

void eResourceActionRecall::Update() {
  eResourceAction::Update();
  if (GetState() == 4) SetState(5);
}

void eResourceActionRecall::OnStateChanged(int previous_state) {
  eResourceAction::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  switch (GetState()) {
    case RUNNING:
      if (link_.IsValid) {
        SetState(4);
      } else {
        result_ = -7;
        SetState(FAILED);
      }
      break;
    case 5:
      resource_ = GetControl().GetResources().FindByLink(link_);
      if (resource_ == nullptr) {
        SetState(notified_ ? 11 : 7);
      } else if (resource_->StateRecall == xRD::RESOURCE_STATE_RECALL_RECALLED) {
        result_ = 0;
        SetState(9);
      } else {
        SetState(notified_ ? 8 : 6);
      }
      break;
    case 6:
      if (delayedDateTime_ != 0) {
        SetRecallState(client, *resource_, xRD::RESOURCE_STATE_RECALL_NONE, recalledDateTime_,
                       delayedDateTime_, true);
      } else {
        SetRecallState(client, *resource_, xRD::RESOURCE_STATE_RECALL_RECALLING,
                       recalledDateTime_, 0, false);
      }
      SetState(7);
      break;
    case 7:
      OperationStart(
          MakeReferenced<eResourceOperationRecall>(client, link_.Link, delayedDateTime_));
      break;
    case 8:
      if (resource_ != nullptr) {
        if (!notified_ && result_ != 0) {
          SetRecallState(client, *resource_, xRD::RESOURCE_STATE_RECALL_NONE, 0, 0, false);
        } else if (delayedDateTime_ != 0) {
          // The delayed recall is registered at the service and no longer pending.
          SetRecallState(client, *resource_, xRD::RESOURCE_STATE_RECALL_NONE, recalledDateTime_,
                         delayedDateTime_, false);
        } else {
          resource_->RecalledDateTime = recalledDateTime_;
          SetRecallState(client, *resource_, xRD::RESOURCE_STATE_RECALL_RECALLED,
                         recalledDateTime_, 0, false);
        }
      }
      SetState(9);
      break;
    case 9:
      SetState(notified_ ? 11 : 10);
      break;
    case 10:
      if (notified_) {
        client.EventPost(new xRD::eEventNtfResourceRecalled(link_, recalledDateTime_));
      } else {
        client.EventPost(new xRD::eEventResultResourceRecall(link_, result_, recalledDateTime_));
      }
      SetState(COMPLETED);
      break;
    case 11: {
      const bool sent = SendThroughResourceJob(client, [&](xTransportClientSW::eJobSWResource& job) {
        return job.SendResourceRecallNotificationAck(requestId_);
      });
      SetState(sent ? 10 : FAILED);
      break;
    }
    default:
      break;
  }
}

void eResourceActionRecall::OnOperationFinished(eControlOperation& operation) {
  if (operation.GetType() != kResourceOperationRecall) return;
  const int code = operation.GetResult();
  recalledDateTime_ = static_cast<eResourceOperationRecall&>(operation).recalledDateTime;
  if (resource_ != nullptr) {
    resource_->RecalledDateTime = recalledDateTime_;
    if (code == 0) {
      SetRecallState(GetClient(), *resource_, xRD::RESOURCE_STATE_RECALL_NONE, recalledDateTime_,
                     0, false);
    }
  }
  switch (code) {
    case 0: result_ = 0; break;
    case 2: result_ = -5; break;
    case 3: result_ = -4; break;
    default: result_ = -6; break;  // temporarily unavailable, or a request the service refused
  }
  SetState(8);
}

// ---- eResourceActionDestroy ----

eResourceActionDestroy::eResourceActionDestroy(eClientImpl& client, eResourceControlImpl& control,
                                               int request_id, std::string link_text,
                                               uint64_t destroyed_date_time)
    : eResourceAction(client, control),
      requestId_(request_id),
      linkText_(std::move(link_text)),
      destroyedDateTime_(destroyed_date_time) {}

void eResourceActionDestroy::Start() {
  eResourceAction::Start();
  const xRD::eLink link(linkText_);
  if (!link.IsValid) {
    SetState(FAILED);
    return;
  }
  resource_ = GetControl().GetResources().FindByLink(link);
  if (resource_ == nullptr) {
    SetState(6);
    return;
  }
  eClientImpl& client = GetClient();
  resource_->IsCached = false;
  SetCacheDeleted(client, *resource_, RESOURCE_CACHE_DELETED_DELETED);
  resource_->RecalledDateTime = destroyedDateTime_;
  SetRecallState(client, *resource_, xRD::RESOURCE_STATE_RECALL_RECALLED, destroyedDateTime_, 0,
                 false);
  client.EventPost(new xRD::eEventNtfResourceDestroy(*resource_));
  SetState(resource_->StateDownload == 0 ? 5 : 4);
}

void eResourceActionDestroy::Update() {
  eResourceAction::Update();
  // The running download holds the file until it let go of the record.
  if (GetState() == 4 && resource_ != nullptr && resource_->StateDownload == 0) SetState(5);
}

void eResourceActionDestroy::OnStateChanged(int previous_state) {
  eResourceAction::OnStateChanged(previous_state);
  switch (GetState()) {
    case 5:
      static_cast<void>(DeleteResourceFile(GetClient(), *resource_));  // a failure is logged
      SetState(6);
      break;
    case 6: {
      const bool sent =
          SendThroughResourceJob(GetClient(), [&](xTransportClientSW::eJobSWResource& job) {
            return job.SendResourceDestroyAck(requestId_);
          });
      SetState(sent ? COMPLETED : FAILED);
      break;
    }
    default:
      break;
  }
}

// ---- eResourceActionDeleteCache ----

eResourceActionDeleteCache::eResourceActionDeleteCache(eClientImpl& client,
                                                       eResourceControlImpl& control,
                                                       int request_id,
                                                       std::vector<std::string> link_texts)
    : eControlActionClient(client),
      control_(control),
      requestId_(request_id),
      linkTexts_(std::move(link_texts)) {}

void eResourceActionDeleteCache::Start() {
  eControlActionClient::Start();
  for (const std::string& text : linkTexts_) {
    const xRD::eLink link(text);
    if (!link.IsValid) {
      GetClient().EventPost(
          new xRD::eEventResultResourceDeleteCache(requestId_, -1, foundCount_, deletedCount_));
      SetState(FAILED);
      return;
    }
    if (eResourceImpl* record = control_.GetResources().FindByLink(link)) {
      records_.push_back(record);
      ++foundCount_;
    }
  }
  SetState(4);
}

void eResourceActionDeleteCache::OnStateChanged(int previous_state) {
  eControlActionClient::OnStateChanged(previous_state);
  eClientImpl& client = GetClient();
  switch (GetState()) {
    case 4:
      for (eResourceImpl* record : records_) record->IsCached = false;
      for (eResourceImpl* record : records_) {
        SetCacheDeleted(client, *record, RESOURCE_CACHE_DELETED_DELETING);
      }
      SetState(5);
      break;
    case 5:
      // Only files that were there and are gone now count as deleted.
      for (eResourceImpl* record : records_) {
        if (DeleteResourceFile(client, *record)) ++deletedCount_;
      }
      SetState(6);
      break;
    case 6:
      for (eResourceImpl* record : records_) {
        SetCacheDeleted(client, *record, RESOURCE_CACHE_DELETED_DELETED);
      }
      records_.clear();
      client.EventPost(
          new xRD::eEventResultResourceDeleteCache(requestId_, 0, foundCount_, deletedCount_));
      SetState(COMPLETED);
      break;
    default:
      break;
  }
}

}  // namespace xClientAPI
