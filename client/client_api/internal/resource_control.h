// The resource control of a service client: its registries, its crypto
// storage, its data-gateway transports and its running resource actions.
//
// The client's resource requests reach it on the "CLIENT" thread; each is
// taken only while the client is entered and becomes an action in the
// control's list, stepped by every Update together with the storage and the
// gateway transports. At Start (once the database is loaded) it registers
// for the main service's resource pushes (recall notices, destroys and
// delivery-state changes, each handled by an action of its own) and resumes
// every upload, download and recall that a previous run left unfinished:
//
//   eClientControlParts parts;
//   parts.resource_control = [](eClientImpl& c) { return MakeReferenced<eResourceControlImpl>(c); };
//   SetClientControlParts(parts);
#pragma once

#include <memory>

#include "client_api/internal/client_controls.h"
#include "client_api/internal/crypto_storage.h"
#include "client_api/internal/resource_registry.h"
#include "dg/dg_client.h"
#include "sw/sw_processors.h"

namespace xClientAPI {

class eResourceControlImpl : public eResourceControl,
                             public xTransportClientSW::eProcessorSWResource {
 public:
  explicit eResourceControlImpl(eClientImpl& client);
  ~eResourceControlImpl() override;

  void Start() override;
  void Stop() override;
  void Update() override;
  // While actions run: transfers wait for network, storage and deadlines.
  bool IsBusy() const override;

  bool ResourceUploadStartFilePath(int request_id, const eFileNameW& file,
                                   eAddressees* addressees, int restrictions) override;
  bool ResourceUploadStartBuffer(int request_id, xCFS::eRefRawBuffer* data,
                                 eAddressees* addressees, int restrictions) override;
  bool ResourceDownloadStart(int request_id, const std::string& sender_login,
                             const xRD::eLink& link, const eFileNameW& target) override;
  bool ResourcesCreateAliases(int request_id, const std::string& sender_login, eLinks* links,
                              eAddressees* addressees, int restrictions) override;
  bool ResourceSetRead(const xRD::eLink& link) override;
  bool ResourceInfosGet(const xRD::eLink& link) override;
  bool ResourceRecall(const xRD::eLink& link, uint64_t recall_date_time) override;
  bool ResourceGetState(const xRD::eLink& link) override;
  bool ResourceDeleteCache(int request_id, const xRD::eLink& link) override;
  // Every cached record whose create date-time is not after `limit`.
  bool ResourcesDeleteCache(int request_id, uint64_t limit) override;
  iDBResultLoader* ResourcesLoader() override { return &resources_; }
  iDBResultLoader* DeliveriesLoader() override { return delivery_infos_.get(); }
  void ForgetRecords() override;

  // A recall notification that no record needs is acknowledged at once;
  // otherwise a notified recall records it.
  void OnResourceRecallNotification(xTransportClientSW::eSessionSW* session, int32_t requestId,
                                    const std::string& link, uint64_t dateAndTime) override;
  void OnResourceDestroy(xTransportClientSW::eSessionSW* session, int32_t requestId,
                         const std::string& link, uint64_t dateAndTime) override;
  void OnResourceDeliveryStatusUpdate(xTransportClientSW::eSessionSW* session, int32_t updateId,
                                      const std::string& link, const std::string& userLogin,
                                      const std::string& deviceInfo,
                                      const std::string& deviceName,
                                      const std::string& deviceDesc, xBase::eAppType appType,
                                      const std::string& location, uint64_t dateAndTime,
                                      xBase::eResourceDeliveryState status) override;

  eResourcesImpl& GetResources() { return resources_; }
  eResourceDeliveryInfos& GetDeliveryInfos() { return *delivery_infos_; }
  eCryptoStorage& GetCryptoStorage() { return *crypto_storage_; }
  xTransportClientDG::eTransportsManagerDG& GetTransportsDG() { return *transports_dg_; }
  eControlActions& GetActions() { return actions_; }

 private:
  // Adds and starts `action` (no merging with running ones); false unless
  // the client is entered.
  // Resumes the recall of a record left recalling, unless one runs.
  void ResumeRecall(eResourceImpl& record);
  bool StartAction(const eReferencedHolder<eControlActionBase>& action);
  bool StartUpload(int request_id, xCFS::eRefRawBuffer* data, const eFileNameW& file,
                   eAddressees* addressees, int restrictions);

  std::unique_ptr<eCryptoStorage> crypto_storage_;
  eResourcesImpl resources_;
  eReferencedHolder<eResourceDeliveryInfos> delivery_infos_;
  eControlActions actions_;
  std::unique_ptr<xTransportClientDG::eTransportsManagerDG> transports_dg_;
  bool registered_ = false;
};

}  // namespace xClientAPI
