// The resource actions that follow a resource after its transfer: aliases
// for further addressees, delivery records, the local state, the read mark,
// recalls (at once or at a later date-time), the service's destroy and
// delivery-status pushes, and the deletion of cached content.
//
// Each is one action of the resource control's list, made by a request
// entry point or by a push slot of the control and stepped on the client's
// "CLIENT" thread:
//
//   auto recall = MakeReferenced<eResourceActionRecall>(client, control, link, 0);
//   control.GetActions().FindOrStart(recall, IsRecall);   // a second recall of the link gets -1
//
// Results reach the caller as the library's result and notification events.
// Nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client_api/internal/resource_action_upload.h"
#include "sw/sw_processors.h"

namespace xClientAPI {

enum eResourceStatusOperationKind : int {
  kResourceOperationDeliveryInfoDownload = 19,
  kResourceOperationDeliveryInfoStore = 20,
  kResourceOperationRecall = 21,
};

// Sends through the resource job of the client's main-service session;
// false when there is no connected session, no job, or the send failed.
bool SendThroughResourceJob(eClientImpl& client,
                            const std::function<bool(xTransportClientSW::eJobSWResource&)>& send);

// M_RESOURCE_DELIVERY_STATUSES_REQ. Results: 1 temporarily not valid, 2 not
// found, 3 the requester does not own the resource.
class eResourceOperationDeliveryInfoDownload : public eResourceOperationSW {
 public:
  eResourceOperationDeliveryInfoDownload(eClientImpl& client, std::string link_text);
  int GetType() const override { return kResourceOperationDeliveryInfoDownload; }
  bool SendRequest(xTransportClientSW::eJobSWResource& job) override;
  void OnResourceDeliveryStatusesAck(xTransportClientSW::eSessionSW* session,
                                     const std::string& link,
                                     xBase::eResourceDeliveryStatusesResult result,
                                     xTransportClientSW::eDeliveryInfos* infos) override;

  eReferencedHolder<xTransportClientSW::eDeliveryInfos> serviceInfos;

 private:
  const std::string linkText_;
};

// Writes the service's delivery records and puts them in the registry ahead
// of the ones known before. Result 1: the write failed.
class eResourceOperationDeliveryInfoStore : public eControlOperation, public eEventable {
 public:
  eResourceOperationDeliveryInfoStore(eClientImpl& client, eResourceDeliveryInfos& registry,
                                      eResourceImpl& resource,
                                      xTransportClientSW::eDeliveryInfos* service_infos);
  ~eResourceOperationDeliveryInfoStore() override;
  int GetType() const override { return kResourceOperationDeliveryInfoStore; }
  void Start() override;
  void Stop() override;
  void HandleEvent(const eEvent& event) override;

 private:
  void Merge();

  eResourceDeliveryInfos& registry_;
  eResourceImpl& resource_;
  eReferencedHolder<xTransportClientSW::eDeliveryInfos> serviceInfos_;
  bool waiting_ = false;
};

// M_RESOURCE_RECALL. Results: 1 temporarily not valid, 2 not found, 3 no
// rights.
class eResourceOperationRecall : public eResourceOperationSW {
 public:
  eResourceOperationRecall(eClientImpl& client, std::string link_text,
                           uint64_t delayed_date_time);
  int GetType() const override { return kResourceOperationRecall; }
  bool SendRequest(xTransportClientSW::eJobSWResource& job) override;
  void OnResourceRecallAck(xTransportClientSW::eSessionSW* session, const std::string& link,
                           xBase::eResourceRecallResult result, uint64_t recalledDT) override;

  uint64_t recalledDateTime = 0;

 private:
  const std::string linkText_;
  const uint64_t delayedDateTime_;
};

// Alias links of existing resources for further addressees. Results: 0,
// -2 to -9 and -11 to -13 from the service, -10 a link is not valid, -11 not
// sent or the session was lost.
class eResourceActionCreateAliases : public eControlActionClient,
                                     public xTransportClientSW::eProcessorSWResource {
 public:
  eResourceActionCreateAliases(eClientImpl& client, int request_id, std::string sender_login,
                               eLinks* links, eAddressees* addressees, int restrictions);
  ~eResourceActionCreateAliases() override;

  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void OnResourcesCreateAliasesAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                                   xBase::eResourcesCreateAliasesResult result,
                                   const eStrings& aliases) override;
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;

 private:
  void Unregister();
  void Post(int result, const std::vector<xRD::eLink>& aliases);

  const int requestId_;
  const std::string senderLogin_;
  eReferencedHolder<eLinks> links_;
  eReferencedHolder<eAddressees> addressees_;
  const int restrictions_;
  bool registered_ = false;
};

// A resource's delivery records: from the registry once they were fetched,
// otherwise from the service (then stored). Results: 0, -1 the store failed,
// -2 not the owner, -3 no local record, -5 unknown to the service, -6 the
// service is temporarily unavailable, -7 the link is not valid.
class eResourceActionDeliveryGet : public eResourceAction,
                                   public xTransportClientSW::eProcessorSWResource {
 public:
  eResourceActionDeliveryGet(eClientImpl& client, eResourceControlImpl& control,
                             const xRD::eLink& link);

  void Update() override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;

 private:
  void PostFromRegistry();
  void Post(int result);

  const xRD::eLink link_;
  std::vector<xRD::eDeliveryInfo> infos_;
  eReferencedHolder<xTransportClientSW::eDeliveryInfos> serviceInfos_;
  bool posted_ = false;
};

// A copy of the local record; result 0 found, -1 none.
class eResourceActionGetState : public eResourceAction {
 public:
  eResourceActionGetState(eClientImpl& client, eResourceControlImpl& control,
                          const xRD::eLink& link);
  void Update() override;
  void OnStateChanged(int previous_state) override;

 private:
  const xRD::eLink link_;
  int result_ = -1;
};

// A pushed delivery state: stored, acknowledged, and reported once the
// resource's records were fetched.
class eResourceActionDeliveryStatusUpdate : public eResourceAction,
                                            public xTransportClientSW::eProcessorSWResource {
 public:
  eResourceActionDeliveryStatusUpdate(eClientImpl& client, eResourceControlImpl& control,
                                      std::string link_text, int update_id,
                                      eDeliveryInfoImpl* info);
  ~eResourceActionDeliveryStatusUpdate() override;

  void Start() override;
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void HandleEvent(const eEvent& event) override;

 private:
  const std::string linkText_;
  const int updateId_;
  eReferencedHolder<eDeliveryInfoImpl> info_;
};

// The read mark at the service and in the record. Results: 0, -1 the local
// update failed, -2 no record, -3 unknown to the service, -4 not sent or
// the service is not reachable, -5 no rights, -6 the link is not valid (no
// event).
class eResourceActionSetReadStatus : public eResourceAction,
                                     public xTransportClientSW::eProcessorSWResource {
 public:
  eResourceActionSetReadStatus(eClientImpl& client, eResourceControlImpl& control,
                               const xRD::eLink& link);
  ~eResourceActionSetReadStatus() override;

  void Start() override;
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void HandleEvent(const eEvent& event) override;
  void OnResourceSetReadAck(xTransportClientSW::eSessionSW* session, const std::string& link,
                            xBase::eResourceSetReadResult result) override;
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;

 private:
  void Unregister();

  const xRD::eLink link_;
  int result_ = -4;
  bool registered_ = false;
  bool waitingDB_ = false;
};

// A recall asked by the user (at once, or at `delayed_date_time`), a recall
// the service notified, or one resumed from a record. Results: 0, -1 a
// recall of the link already runs, -4 no rights, -5 unknown to the service,
// -6 the service is temporarily unavailable, -7 the link is not valid (no
// event).
class eResourceActionRecall : public eResourceAction,
                              public xTransportClientSW::eProcessorSWResource {
 public:
  // Asked by the user.
  eResourceActionRecall(eClientImpl& client, eResourceControlImpl& control,
                        const xRD::eLink& link, uint64_t delayed_date_time);
  // Notified by the service.
  eResourceActionRecall(eClientImpl& client, eResourceControlImpl& control,
                        const xRD::eLink& link, uint64_t recalled_date_time, int request_id);

  // Sends the recall of a record left recalling (without Start).
  void Resume(eResourceImpl& record);

  void Update() override;
  bool IsEqual(const eControlActionBase& other) const override;
  void OnDuplicate(eControlActionBase& running) override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;

  const xRD::eLink& GetLink() const { return link_; }

 private:
  xRD::eLink link_;
  uint64_t delayedDateTime_ = 0;
  uint64_t recalledDateTime_ = 0;
  int result_ = 0;
  int requestId_ = -1;
  bool notified_ = false;
};

// The service destroyed a resource: the record is marked, its file deleted
// (after a running download let go of it) and the push acknowledged.
class eResourceActionDestroy : public eResourceAction,
                               public xTransportClientSW::eProcessorSWResource {
 public:
  eResourceActionDestroy(eClientImpl& client, eResourceControlImpl& control, int request_id,
                         std::string link_text, uint64_t destroyed_date_time);

  void Start() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;

 private:
  const int requestId_;
  const std::string linkText_;
  const uint64_t destroyedDateTime_;
};

// Deletes the cached content files of the records of `link_texts`. Result
// 0, or -1 for a link that is not valid; the counts say how many records
// were found and how many files were actually deleted.
class eResourceActionDeleteCache : public eControlActionClient, public eEventable {
 public:
  eResourceActionDeleteCache(eClientImpl& client, eResourceControlImpl& control, int request_id,
                             std::vector<std::string> link_texts);

  void Start() override;
  void OnStateChanged(int previous_state) override;
  void HandleEvent(const eEvent&) override {}

 private:
  eResourceControlImpl& control_;
  const int requestId_;
  const std::vector<std::string> linkTexts_;
  std::vector<eResourceImpl*> records_;
  int foundCount_ = 0;
  int deletedCount_ = 0;
};

// Deletes the content file of `record` in the client's folder when it
// exists; true when a file was there and is gone now. A failure is logged.
bool DeleteResourceFile(eClientImpl& client, const eResourceImpl& record);

}  // namespace xClientAPI
