// The upload of a file or a memory buffer as a resource, and what it shares
// with the download: the resource action bases, the main-service resource
// operations, the check and the key generation.
//
// A new upload takes the size of its source (state 1), creates the resource
// at the main service, which hands out the link and the server's part of the
// key (7), makes the local record and its row (8), derives the resource key
// (5), encrypts the content into the crypto storage (9) and sends the stored
// file to a data gateway (10); a transfer that failed on what can change (the
// connection, a gateway offline, a session the service refused for now)
// waits 5 seconds (11) and tries again, for as long as the client runs. A
// refusal that cannot change ends the upload at once (the resource is gone
// at the service, the user is not its owner), a refused start or chunk once
// it came back on "client_api_resourceUploadRefusalsMax" transfers in a row
// (each on a fresh transfer session) with no progress between them: a
// refusal after the gateway confirmed more bytes than at the one before
// starts the count again. Then the record is marked failed and the
// requester hears the refusal as a start result (-8 not found, -7 not the
// owner, -2 refused) and the failed status. An upload that a restart
// interrupted is resumed from its record: it checks the resource at the
// service (4) and goes on from the key.
//
//   auto upload = MakeReferenced<eResourceActionUpload>(client, control, request_id, buffer,
//                                                       L"", addressees, restrictions);
//   control.GetActions().FindOrStart(upload, ...);
//
// Start results (`xRD::eEventResultResourceUploadStart`): 0 success, -1 the
// local record could not be made, -2 the create request could not be sent,
// -3 an invalid addressee, -4 read-only service, -5 the source is missing,
// empty or larger than 4 GiB, -6 no rights, -7 sender mismatch, -8 resource
// not found, -9 service temporarily not valid, -10/-11 an unknown external /
// internal addressee; a resumed upload of a recalled resource gets -8.
//
// Everything runs on the client's "CLIENT" thread, except the derivation of a
// content key (eContentKeyDerivation): a new upload starts it as soon as the
// service handed out the server's part of the key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cfs/cfs_buffer.h"
#include "client_api/internal/client_controls.h"
#include "client_api/internal/content_key_derivation.h"
#include "client_api/internal/control_actions.h"
#include "client_api/internal/resource_registry.h"
#include "sw/sw_jobs.h"
#include "sw/sw_processors.h"
#include "zvk_base/events.h"

namespace xClientAPI {

class eResourceControlImpl;

enum eResourceOperationKind : int {
  kResourceOperationUploading = 10,
  kResourceOperationDownloading = 11,
  kResourceOperationKeyGenerate = 12,
  kResourceOperationLocalStorage = 13,
  kResourceOperationCheck = 14,
  kResourceOperationObtainSize = 16,
  kResourceOperationObtainLink = 17,
  kResourceOperationObtainResource = 18,
};

enum eResourceUploadStartResult : int {
  UPLOAD_START_SUCCESS = 0,
  UPLOAD_START_FAIL_TO_CREATE_LOCAL_RESOURCE = -1,
  UPLOAD_START_FAIL_TO_CREATE_SERVER_RESOURCE = -2,
  UPLOAD_START_FAIL_BY_INVALID_ADDRESSEE = -3,
  UPLOAD_START_FAIL_BY_READ_ONLY_MODE = -4,
  UPLOAD_START_FAIL_SRC_FILE_INACCESSIBLE = -5,
  UPLOAD_START_FAIL_BY_SERVICE_HAS_NO_RIGHTS = -6,
  UPLOAD_START_FAIL_BY_SERVICE_SENDER_MISMATCH = -7,
  UPLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_FOUND = -8,
  UPLOAD_START_FAIL_BY_SERVICE_TEMPORARY_INVALID = -9,
  UPLOAD_START_FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE = -10,
  UPLOAD_START_FAIL_BY_UNKNOWN_INTERNAL_USER_IN_ADDRESSEE = -11,
};

// The request id of an action that the client resumed by itself.
int ResumedRequestId(uint64_t record_id);

class eResourceOperationLoading;

// A resource action that works on one record.
class eResourceAction : public eControlActionClient, public eEventable {
 public:
  eResourceAction(eClientImpl& client, eResourceControlImpl& control);

  eResourceImpl* GetResource() const { return resource_; }
  eResourceControlImpl& GetControl() const { return control_; }

 protected:
  eResourceImpl* resource_ = nullptr;

 private:
  eResourceControlImpl& control_;
};

// The common part of upload and download.
class eResourceActionLoad : public eResourceAction {
 public:
  using eResourceAction::eResourceAction;

  // Stores the status, posts it and writes it (also when unchanged).
  void SetStatus(eResourceImpl& record, int status);
  // Posts the record's status, which its row already holds (a row just
  // inserted with it): no write of its own.
  void PostStatus(eResourceImpl& record);
  // Stores and posts a changed upload state.
  void SetStateUpload(eResourceImpl& record, int state);
  void PostUploadStartResult(int result);
  // Starts `transfer` ahead of its content, beside the running operation
  // (eResourceOperationLoading::HoldContent).
  void StartTransferAhead(const eReferencedHolder<eResourceOperationLoading>& transfer);
  // Makes the transfer started ahead the running operation and releases
  // its content under `key`; false when none was started.
  [[nodiscard]] bool AdoptTransferAhead(const std::string& key);

  int GetRequestId() const { return requestId_; }

 protected:
  std::string senderLogin_;
  int requestId_ = -1;
  std::string linkText_;
  std::string serverKeyPart_;
  std::string resourceKey_;
  eReferencedHolder<xCFS::eRefRawBuffer> contentBuffer_;
};

// The base of the operations that send one main-service resource request:
// state 2 waits for an entered client with a connected session, 3 sends,
// 4 waits for the answer. A lost session sends again once entered. A
// request that a connected session with its job refuses to send is not
// valid and finishes with kResultInvalidRequest, once.
class eResourceOperationSW : public eControlOperation,
                             public virtual xTransportClientSW::eProcessorSWResource {
 public:
  static constexpr int kResultInvalidRequest = 100;

  using eControlOperation::eControlOperation;

  void Start() override;
  void Stop() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;
  void OnSessionDisconnected(xTransportClientSW::eSessionSW* session) override;

  virtual bool SendRequest(xTransportClientSW::eJobSWResource& job) = 0;

 private:
  bool registered_ = false;
};

// M_RESOURCE_CHECK_REQ. Results: 1 temporarily not valid, 2 not found,
// 3 sender mismatch, 4 no rights, 5 recalled by the owner.
class eResourceOperationCheck : public eResourceOperationSW {
 public:
  eResourceOperationCheck(eClientImpl& client, int request_id, std::string sender_login,
                          std::string link);
  int GetType() const override { return kResourceOperationCheck; }
  bool SendRequest(xTransportClientSW::eJobSWResource& job) override;
  void OnResourceCheckAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                          const std::string& link, xBase::eResourceCheckResult result,
                          bool isRecalled, uint64_t recallDelayedDateTime,
                          uint64_t recalledDateTime, const std::string& resourceServerKeyPart,
                          uint64_t createDateTime, int32_t restrictions,
                          const std::string& emailSenderLogin, const eStrings& addressees) override;

  bool isRecalled = false;
  uint64_t recallDelayedDateTime = 0;
  uint64_t recalledDateTime = 0;
  std::string serverKeyPart;
  uint64_t createDateTime = 0;
  int restrictions = 0;
  std::string emailSenderLogin;
  eStrings addressees;

 private:
  const int requestId_;
  const std::string senderLogin_;
  const std::string linkText_;
};

// M_RESOURCE_CREATE. Results: 2 temporarily not valid, 3 read-only, 4 an
// invalid addressee, 5 unknown internal, 6 unknown external addressee.
class eResourceOperationObtainLink : public eResourceOperationSW {
 public:
  eResourceOperationObtainLink(eClientImpl& client, int request_id, uint32_t payload_size,
                               eAddressees* addressees, int restrictions);
  int GetType() const override { return kResourceOperationObtainLink; }
  bool SendRequest(xTransportClientSW::eJobSWResource& job) override;
  void OnResourceCreateAck(xTransportClientSW::eSessionSW* session, int32_t requestId,
                           xBase::eResourceCreateResult result, const std::string& link,
                           const std::string& resourceServerKeyPart,
                           uint64_t createDateTime) override;

  std::string link;
  std::string serverKeyPart;
  uint64_t createDateTime = 0;

 private:
  const int requestId_;
  const uint32_t payloadSize_;
  eReferencedHolder<eAddressees> addressees_;
  const int restrictions_;
};

// The size of the source: 1 when it is missing, empty or beyond 32 bits.
class eResourceOperationObtainSize : public eControlOperation {
 public:
  eResourceOperationObtainSize(eClientImpl& client, xCFS::eRefRawBuffer* buffer,
                               const eFileNameW& path);
  int GetType() const override { return kResourceOperationObtainSize; }
  void Start() override;

  uint32_t size = 0;

 private:
  eReferencedHolder<xCFS::eRefRawBuffer> buffer_;
  const eFileNameW path_;
};

// The base of the operations that obtain a resource's local record: a new
// record's row is written, and the operation finishes once it is stored
// (result 1 when it could not be written).
class eResourceOperationRecordInsert : public eControlOperation, public eEventable {
 public:
  ~eResourceOperationRecordInsert() override;
  int GetType() const override { return kResourceOperationObtainResource; }
  void Stop() override;
  void HandleEvent(const eEvent& event) override;

  eResourceImpl* record = nullptr;

 protected:
  eResourceOperationRecordInsert(eClientImpl& client, eResourcesImpl& registry);
  // Moves to `state` and writes `record`'s row.
  void InsertRecord(int state);

  eResourcesImpl& registry_;

 private:
  bool waiting_ = false;
};

// The local record of an uploaded resource and its row.
class eResourceOperationObtainResource : public eResourceOperationRecordInsert {
 public:
  struct eUploadValues {
    std::string linkText;
    std::string senderEmail;
    uint32_t size = 0;
    uint64_t createDateTime = 0;
    eFileNameW sourcePath;
    int restrictions = 0;
  };

  eResourceOperationObtainResource(eClientImpl& client, eResourcesImpl& registry,
                                   eUploadValues values);
  void Start() override;

 private:
  const eUploadValues values_;
};

// The resource key from the server's part and the client's own part (kept
// encrypted in the record). Results: 2 no resource cipher, 3 the key could
// not be stored. A new record's key is derived while its sealed part is
// written, and handed on once both are done; `early` is a derivation the
// upload started from a fresh client part and the same server part before
// the record existed (used for a record without a key, dropped otherwise).
class eResourceOperationKeyGenerate : public eControlOperation, public eEventable {
 public:
  eResourceOperationKeyGenerate(eClientImpl& client, eResourceImpl& record,
                                std::string server_key_part,
                                std::unique_ptr<eContentKeyDerivation> early = nullptr);
  ~eResourceOperationKeyGenerate() override;
  int GetType() const override { return kResourceOperationKeyGenerate; }
  void Start() override;
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void HandleEvent(const eEvent& event) override;

  void Update() override;

  std::string resourceKey;

 private:
  // Finishes once the key is stored (or needs no storing) and derived.
  void FinishWhenReady();

  eResourceImpl& record_;
  const std::string serverKeyPart_;
  bool waiting_ = false;
  std::unique_ptr<eContentKeyDerivation> early_;
  std::unique_ptr<eContentKeyDerivation> derivation_;
};

class eResourceActionUpload : public eResourceActionLoad {
 public:
  enum eUploadState : int {
    kResumed = 4,
    kKeyGenerate = 5,
    kObtainLink = 7,
    kObtainResource = 8,
    kLocalStorage = 9,
    kUploading = 10,
    kRetryWait = 11,
  };
  // The record's upload state while a refused transfer waits to be tried
  // again.
  static constexpr int kStateUploadRefusedWait = xRD::kResourceStateUploadRefusedWait;

  eResourceActionUpload(eClientImpl& client, eResourceControlImpl& control, int request_id,
                        xCFS::eRefRawBuffer* buffer, const eFileNameW& source_path,
                        eAddressees* addressees, int restrictions);
  ~eResourceActionUpload() override;

  // Takes a record left in status 0 and moves to the check (without Start).
  void Resume(eResourceImpl& record);

  void Update() override;
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;

 private:
  void Fail(const eControlOperation& operation);
  // Ends the upload for a transfer refusal that will not change; false when
  // the result may change and the transfer is to be tried again.
  bool FailIfFinal(const eControlOperation& operation);

  eReferencedHolder<eAddressees> addressees_;
  int restrictions_ = 0;
  eFileNameW sourcePath_;
  uint32_t payloadSize_ = 0;
  uint64_t createDateTime_ = 0;
  // The new resource's key, derived from the moment the service handed out
  // the server's part, while the record is made.
  std::unique_ptr<eContentKeyDerivation> early_key_;
  int64_t retryDeadline_ = 0;
  // Transfers in a row whose start or chunk the gateway refused with no
  // progress between them.
  int refusals_ = 0;
  // The most bytes a gateway had confirmed at a refusal so far (0 before
  // the first): a refusal beyond it came after progress.
  int64_t refusedAt_ = 0;
};

}  // namespace xClientAPI
