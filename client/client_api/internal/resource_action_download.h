// The download of a resource by its link, and the load of its content into
// a file or into memory.
//
// A new download makes sure a local record exists for the link (state 6),
// checks the resource at the main service (4), which answers with the
// server's part of the key, derives the resource key (5), moves the payload
// from a data gateway into the crypto storage (7; a failed transfer waits 5
// seconds in 9 and tries again, for as long as the client runs) unless the
// storage already holds it, and
// loads the content (8): into the target file, which is cut to the
// content's size, or into memory. A load into memory larger than
// "client_api_clientResourceBufferSizeMax" fails instead of allocating what
// the service claims. A download that a restart interrupted is resumed from
// its record and ends once the payload is stored.
//
//   auto download = MakeReferenced<eResourceActionDownload>(client, control, request_id,
//                                                           sender, link_text, L"/tmp/out");
//   control.GetActions().FindOrStart(download, ...);
//
// The record's `StateDownload` while the action runs: 1 checking at the
// service, 2 generating the key, 3 downloading, 4 loading into the target,
// and 5 waiting because the client's folder did not take the content (a
// write into the storage failed: a full or read-only disk). Such a transfer
// is tried again every 5 seconds like one whose connection was lost; the
// state goes back to 3 once the storage has taken bytes again, and the
// download goes on from the bytes written.
//
// Start results (`xRD::eEventResultResourceDownloadStart`): 0 success, -1 a
// download of the link runs, -2 no local record, -3 the record cannot be
// downloaded, -4 recalled by its owner, -5 no rights, -6 sender mismatch,
// -8 not found, -9 service temporarily not valid, -10 its cache is being
// deleted, -11 lost at the service, -12 not a valid link.
//
// Everything runs on the client's "CLIENT" thread.
#pragma once

#include <cstdint>
#include <string>

#include "client_api/internal/resource_action_upload.h"

namespace xClientAPI {

enum eResourceDownloadStartResult : int {
  DOWNLOAD_START_SUCCESS = 0,
  DOWNLOAD_START_FAIL_BY_ALREADY_STARTED = -1,
  DOWNLOAD_START_FAIL_TO_CREATE_LOCAL_RESOURCE = -2,
  DOWNLOAD_START_FAIL_BY_RESOURCE_STATUS = -3,
  DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_RECALLED_BY_OWNER = -4,
  DOWNLOAD_START_FAIL_BY_SERVICE_HAS_NO_RIGHTS = -5,
  DOWNLOAD_START_FAIL_BY_SERVICE_SENDER_MISMATCH = -6,
  DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_UPLOADED = -7,
  DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_FOUND = -8,
  DOWNLOAD_START_FAIL_BY_SERVICE_TEMPORARY_INVALID = -9,
  DOWNLOAD_START_FAIL_BY_CACHE_IS_DELETING = -10,
  DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_LOST = -11,
  DOWNLOAD_START_FAIL_BY_LINK_NOT_VALID = -12,
};

// The record of a link: found, or new (status -1) with its row written.
class eResourceOperationObtainResourceDownload : public eResourceOperationRecordInsert {
 public:
  eResourceOperationObtainResourceDownload(eClientImpl& client, eResourcesImpl& registry,
                                           std::string link_text, std::string sender_email);
  void Start() override;

  // The record was made here: its row was inserted downloading.
  bool inserted = false;

 private:
  const std::string linkText_;
  const std::string senderEmail_;
};

class eResourceActionDownload : public eResourceActionLoad {
 public:
  enum eDownloadState : int {
    kCheck = 4,
    kKeyGenerate = 5,
    kObtainResource = 6,
    kDownloading = 7,
    kLoad = 8,
    kRetryWait = 9,
  };
  // The record's download state while the storage does not take the content.
  static constexpr int kStateDownloadStorageWait = xRD::kResourceStateDownloadStorageWait;

  eResourceActionDownload(eClientImpl& client, eResourceControlImpl& control, int request_id,
                          std::string sender_login, std::string link_text,
                          const eFileNameW& target_path);
  ~eResourceActionDownload() override;

  // Takes a record left in status 1 and moves to the check (without Start).
  void Resume(eResourceImpl& record);

  bool IsEqual(const eControlActionBase& other) const override;
  void OnDuplicate(eControlActionBase& running) override;
  void Update() override;
  void Stop() override;
  void OnStateChanged(int previous_state) override;
  void OnOperationFinished(eControlOperation& operation) override;

  void PostDownloadStartResult(int result);
  // Stores and posts a changed download state.
  void SetStateDownload(eResourceImpl& record, int state);
  const std::string& GetLinkText() const { return linkText_; }

 private:
  void Fail(const eControlOperation& operation);
  void OnCheckFinished(eResourceOperationCheck& check);
  // Writes what the check brought (creation time, restrictions, delayed
  // recall) into the record's row.
  void StoreChecked();
  void PostLoadResult(bool success);

  eFileNameW targetPath_;
  bool resumed_ = false;
  bool toFile_ = false;
  uint64_t recalledDateTime_ = 0;
  uint64_t checkedRecallDelayedDateTime_ = 0;  // the last successful check's
  int64_t retryDeadline_ = 0;
  // The last transfer ended on a write the storage refused; the processed
  // size then.
  bool storageWait_ = false;
  uint32_t storageWaitFrom_ = 0;
};

}  // namespace xClientAPI
