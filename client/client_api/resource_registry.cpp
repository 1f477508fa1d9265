// The resource and delivery registries of a service client.
#include "client_api/internal/resource_registry.h"

#include <algorithm>

#include "client_api/client_api_settings.h"

namespace xClientAPI {

namespace {

int64_t IntOf(eDBRow& row, const char* column) {
  const eDBCell* cell = row.Find(column);
  return cell != nullptr ? cell->GetValue() : 0;
}

std::string TextOf(eDBRow& row, const char* column) {
  const eDBCell* cell = row.Find(column);
  return cell != nullptr ? cell->AsString() : std::string();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- eResourceImpl ----

void eResourceImpl::UpdateProgress() {
  Progress = size == 0 ? 0.0f : static_cast<float>(processedSize) / static_cast<float>(size);
}

void eResourceImpl::SetProcessedSize(uint32_t processed_size) {
  if (processedSize == processed_size) return;
  processedSize = processed_size;
  UpdateProgress();
}

bool eResourceImpl::CanDownload() const {
  return Status >= xRD::RESOURCE_STATUS_UNKNOWN && Status <= xRD::RESOURCE_STATUS_COMPLETED &&
         StateDownload == 0;
}

bool eResourceImpl::IsContentComplete() const {
  return Status == xRD::RESOURCE_STATUS_COMPLETED ||
         (Status == xRD::RESOURCE_STATUS_UPLOADING && StateUpload == 4);
}

eDBResourceRow eResourceImpl::ToRow() const {
  eDBResourceRow row;
  row.id = Id;
  row.link = Link.Link;
  row.status = Status;
  row.isCached = IsCached;
  row.isRead = IsRead;
  row.size = size;
  row.processedSize = processedSize;
  row.key = key;
  row.senderEmail = senderEmail;
  row.srcFilePath = srcFilePath.GetText();
  row.isDeliveryInfosCached = isDeliveryInfosCached;
  row.createDateTime = createDateTime;
  row.cacheDeleted = cacheDeleted;
  row.recallState = StateRecall;
  row.recalledDateTime = RecalledDateTime;
  row.recallDelayedDateTime = RecallDelayedDateTime;
  row.isRecallingDelayed = isRecallingDelayed;
  row.restrictions = Restrictions.Restrictions();
  return row;
}

std::wstring SrcFilePathFromStored(const std::string& stored) {
  if (stored.size() % 4 != 0) return {};
  std::wstring path;
  for (size_t i = 0; i < stored.size(); i += 4) {
    int digits[4];
    for (int k = 0; k < 4; ++k) {
      digits[k] = HexDigit(stored[i + static_cast<size_t>(k)]);
      if (digits[k] < 0) return {};
    }
    const unsigned unit = static_cast<unsigned>((digits[0] << 4) | digits[1]) |
                          (static_cast<unsigned>((digits[2] << 4) | digits[3]) << 8);
    path.push_back(static_cast<wchar_t>(unit));
  }
  return path;
}

// ---- eResourcesImpl ----

eResourceImpl* eResourcesImpl::FindByLink(const xRD::eLink& link) const {
  for (const auto& record : records_) {
    if (record->Link.IsEqual(link)) return record.get();
  }
  return nullptr;
}

eResourceImpl* eResourcesImpl::FindById(uint64_t id) const {
  for (const auto& record : records_) {
    if (record->Id == id) return record.get();
  }
  return nullptr;
}

eResourceImpl* eResourcesImpl::GetOrCreateByLink(const xRD::eLink& link) {
  if (eResourceImpl* found = FindByLink(link)) return found;
  records_.push_back(std::make_unique<eResourceImpl>(NextId(), link));
  return records_.back().get();
}

uint64_t eResourcesImpl::NextId() {
  do {
    ++current_;
    if (current_ == limit_) current_ = restart_;
  } while (FindById(current_) != nullptr);
  return current_;
}

void eResourcesImpl::Load(eDBResult& result) {
  Clear();
  for (eDBRow* row : result.rows) {
    if (row == nullptr) continue;
    auto record = std::make_unique<eResourceImpl>(
        static_cast<uint64_t>(IntOf(*row, "resource_id")), xRD::eLink(TextOf(*row, "link")));
    record->Status = static_cast<int>(IntOf(*row, "status"));
    record->size = static_cast<uint32_t>(IntOf(*row, "size"));
    record->processedSize = static_cast<uint32_t>(IntOf(*row, "processed_size"));
    record->UpdateProgress();
    record->IsCached = IntOf(*row, "is_cached") != 0;
    record->IsRead = IntOf(*row, "is_read") != 0;
    record->key = TextOf(*row, "key");
    record->senderEmail = TextOf(*row, "sender_email");
    record->srcFilePath = eFileNameW(SrcFilePathFromStored(TextOf(*row, "src_file_path")));
    record->isDeliveryInfosCached = IntOf(*row, "is_delivery_infos_cached") != 0;
    // Also the columns a restarted client needs for cache deletion by age,
    // its restrictions and its recall history.
    record->createDateTime = static_cast<uint32_t>(IntOf(*row, "create_date_time"));
    record->cacheDeleted = static_cast<int>(IntOf(*row, "cache_deleted"));
    record->Restrictions = xRD::eRestrictions(static_cast<int>(IntOf(*row, "restrictions")));
    record->RecalledDateTime = static_cast<uint64_t>(IntOf(*row, "recalled_date_and_time"));
    record->StateRecall = static_cast<int>(IntOf(*row, "recall_state"));
    record->RecallDelayedDateTime = static_cast<uint64_t>(IntOf(*row, "recall_delayed_date_time"));
    record->isRecallingDelayed = IntOf(*row, "is_recalling_delayed") != 0;
    records_.push_back(std::move(record));
  }
}

std::string eResourcesImpl::FileName(const eResourceImpl& record) {
  return std::to_string(record.Id) + g_fileExt.Value();
}

// ---- eResourceDeliveryInfos ----

eResourceDeliveryInfo* eResourceDeliveryInfos::Find(int64_t resource_id) {
  for (const auto& entry : entries_) {
    if (entry->resourceId == resource_id) return entry.get();
  }
  return nullptr;
}

eResourceDeliveryInfo& eResourceDeliveryInfos::GetOrCreate(int64_t resource_id) {
  if (eResourceDeliveryInfo* found = Find(resource_id)) return *found;
  entries_.push_back(std::make_unique<eResourceDeliveryInfo>());
  entries_.back()->resourceId = resource_id;
  return *entries_.back();
}

void eResourceDeliveryInfos::AddInfo(int64_t resource_id, eDeliveryInfoImpl* info) {
  if (info != nullptr) GetOrCreate(resource_id).infos.emplace_back(info);
}

void eResourceDeliveryInfos::AddInfos(int64_t resource_id,
                                      const std::vector<eDeliveryInfoImpl*>& infos) {
  eResourceDeliveryInfo& entry = GetOrCreate(resource_id);
  for (eDeliveryInfoImpl* info : infos) {
    if (info != nullptr) entry.infos.emplace_back(info);
  }
}

void eResourceDeliveryInfos::Load(eDBResult& result) {
  Clear();
  for (eDBRow* row : result.rows) {
    if (row == nullptr) continue;
    eReferencedHolder<eDeliveryInfoImpl> info = MakeReferenced<eDeliveryInfoImpl>(
        TextOf(*row, "addresee_login"), TextOf(*row, "device_info"),
        static_cast<int>(IntOf(*row, "app_type")), TextOf(*row, "location"),
        static_cast<uint64_t>(IntOf(*row, "date_and_time")),
        static_cast<int>(IntOf(*row, "state")));
    AddInfo(IntOf(*row, "resource_id"), info.get());
  }
}

}  // namespace xClientAPI
