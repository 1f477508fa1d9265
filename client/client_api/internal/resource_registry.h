// The resources a service client knows and the delivery records of each.
//
// Every resource that a client uploaded, downloaded or asked about is one
// record (`eResourceImpl`) in the client's registry (`eResourcesImpl`) and
// one row of its `resources` table; the delivery records the service
// reported (which addressee reached which state on which device) live in
// `eResourceDeliveryInfos` and the `resources_delivery` table. The init
// control's loads fill both registries when the client starts, so an
// interrupted upload resumes from its record:
//
//   eResourceImpl* record = registry.GetOrCreateByLink(xRD::eLink(text));
//   record->SetProcessedSize(65536);      // also refreshes Progress
//   db.Push(MakeReferenced<eDBResourceInsert>(record->ToRow(), this).get());
//
// Everything here belongs to the client's "CLIENT" thread; nothing locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_values.h"
#include "client_api/internal/client_db.h"
#include "zvk_base/referenced.h"
#include "zvk_io/system_w.h"

namespace xClientAPI {

enum eResourceCacheDeleted : int {
  RESOURCE_CACHE_DELETED_NONE = 0,
  RESOURCE_CACHE_DELETED_DELETING = 1,
  RESOURCE_CACHE_DELETED_DELETED = 2,
};

// One row of `resources`: the caller's view plus what only the client keeps.
class eResourceImpl : public xRD::eResource {
 public:
  using xRD::eResource::eResource;

  // Progress = processedSize / size, 0 for an empty resource.
  virtual void UpdateProgress();
  // Stores the processed size and refreshes the progress when it changed.
  void SetProcessedSize(uint32_t processed_size);
  // True while no download runs and the status allows one.
  bool CanDownload() const;
  // The whole content is in the crypto storage.
  bool IsContentComplete() const;
  // The values of the record's row.
  eDBResourceRow ToRow() const;

  uint32_t size = 0;
  uint32_t processedSize = 0;
  std::string key;  // stored (hexadecimal) form of the encrypted client key part
  std::string senderEmail;
  eFileNameW srcFilePath;
  bool isDeliveryInfosCached = false;
  int cacheDeleted = RESOURCE_CACHE_DELETED_NONE;
  uint32_t createDateTime = 0;
  bool isRecallingDelayed = false;
};

// The inverse of SrcFilePathToStored; text that is not whole UTF-16LE hex
// units gives an empty path.
std::wstring SrcFilePathFromStored(const std::string& stored);

// The resource registry: records in creation (or load) order, keyed by id.
class eResourcesImpl : public iDBResultLoader {
 public:
  eResourcesImpl() = default;
  eResourcesImpl(const eResourcesImpl&) = delete;
  eResourcesImpl& operator=(const eResourcesImpl&) = delete;

  eResourceImpl* FindByLink(const xRD::eLink& link) const;
  eResourceImpl* FindById(uint64_t id) const;
  // FindByLink, or a new record with a fresh id and that link.
  eResourceImpl* GetOrCreateByLink(const xRD::eLink& link);
  // The next id that no record holds (1 first in a run).
  uint64_t NextId();
  // Replaces the records by the rows of "SELECT * FROM resources;", every
  // column read.
  void Load(eDBResult& result) override;
  void Clear() { records_.clear(); }

  size_t GetCount() const { return records_.size(); }
  eResourceImpl* GetAt(size_t index) const { return records_[index].get(); }

  // The name of the record's content file in the client's folder: the
  // decimal id and "client_api_resource_impl_fileExt".
  static std::string FileName(const eResourceImpl& record);

 private:
  std::vector<std::unique_ptr<eResourceImpl>> records_;
  uint64_t current_ = 0;
  uint64_t restart_ = 0;
  uint64_t limit_ = ~uint64_t{0};
};

// A delivery record that several lists may hold.
class eDeliveryInfoImpl : public xRD::eDeliveryInfo, public eReferenced {
 public:
  using xRD::eDeliveryInfo::eDeliveryInfo;
};

// The delivery records of one resource.
struct eResourceDeliveryInfo {
  int64_t resourceId = 0;
  std::vector<eReferencedHolder<eDeliveryInfoImpl>> infos;
};

// The delivery registry, keyed by resource id.
class eResourceDeliveryInfos : public eReferenced, public iDBResultLoader {
 public:
  eResourceDeliveryInfo& GetOrCreate(int64_t resource_id);
  eResourceDeliveryInfo* Find(int64_t resource_id);
  void AddInfo(int64_t resource_id, eDeliveryInfoImpl* info);
  void AddInfos(int64_t resource_id, const std::vector<eDeliveryInfoImpl*>& infos);
  // Replaces the entries by the rows of "SELECT * FROM resources_delivery;".
  void Load(eDBResult& result) override;
  void Clear() { entries_.clear(); }
  size_t GetCount() const { return entries_.size(); }

 private:
  std::vector<std::unique_ptr<eResourceDeliveryInfo>> entries_;
};

}  // namespace xClientAPI
