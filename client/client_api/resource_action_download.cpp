// The resource download and the load of its content.
#include "client_api/internal/resource_action_download.h"

#include <utility>

#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/internal/crypto_storage.h"
#include "client_api/internal/dg_transfer.h"
#include "client_api/internal/resource_control.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"
#include "zvk_crypto/crypt.h"

namespace xClientAPI {

// ---- eResourceOperationObtainResourceDownload ----

eResourceOperationObtainResourceDownload::eResourceOperationObtainResourceDownload(
    eClientImpl& client, eResourcesImpl& registry, std::string link_text, std::string sender_email)
    : eResourceOperationRecordInsert(client, registry),
      linkText_(std::move(link_text)),
      senderEmail_(std::move(sender_email)) {}

// Looks for a record of the link before making one, so a repeated download works on the record
// that is there. `inserted` is set only on the path that makes a new one, and OnOperationFinished
// reads it to tell the two apart.
void eResourceOperationObtainResourceDownload::Start() {
  const xRD::eLink link(linkText_);
  record = registry_.FindByLink(link);
  if (record != nullptr) {
    SetState(FINISHED);
    return;
  }
  record = registry_.GetOrCreateByLink(link);
  // A new record is downloaded from here on: its row is made so, instead of
  // a status write of its own that would wait in front of the key's.
  record->Status = xRD::RESOURCE_STATUS_DOWNLOADING;
  record->senderEmail = senderEmail_;
  inserted = true;
  InsertRecord(STARTED);
}

// ---- eResourceActionDownload ----

namespace {

// Changes the record in memory and queues the same values for its row, so the two stay in step. A
// pending delayed recall is cleared because the recall has now taken effect. No event is posted
// here; that is left to the caller.
void SetRecalled(eClientImpl& client, eResourceImpl& record, uint64_t recalled_date_time) {
  record.StateRecall = xRD::RESOURCE_STATE_RECALL_RECALLED;
  record.RecalledDateTime = recalled_date_time;
  record.RecallDelayedDateTime = 0;
  record.isRecallingDelayed = false;
  client.GetDB().Push(MakeReferenced<eDBResourceRecallStatusUpdate>(
                          record.Id, record.StateRecall, recalled_date_time, 0, false)
                          .get());
}

}  // namespace

// An empty target path means that the content is wanted in memory; toFile_ keeps that choice for
// kLoad and PostLoadResult.
eResourceActionDownload::eResourceActionDownload(eClientImpl& client,
                                                 eResourceControlImpl& control, int request_id,
                                                 std::string sender_login, std::string link_text,
                                                 const eFileNameW& target_path)
    : eResourceActionLoad(client, control),
      targetPath_(target_path),
      toFile_(!target_path.IsEmpty()) {
  requestId_ = request_id;
  senderLogin_ = std::move(sender_login);
  linkText_ = std::move(link_text);
}

// OnStateChanged wipes the key on COMPLETED and FAILED; this covers an action destroyed in another
// state.
eResourceActionDownload::~eResourceActionDownload() { xCrypt::SecureWipe(resourceKey_); }

// Enters at kCheck, since the record is already known and kObtainResource has nothing to find. The
// state is set last because the kCheck step reads the record, sender, link and request id filled
// in above it.
void eResourceActionDownload::Resume(eResourceImpl& record) {
  resource_ = &record;
  senderLogin_ = record.senderEmail;
  linkText_ = record.Link.Link;
  resumed_ = true;
  toFile_ = false;
  requestId_ = ResumedRequestId(record.Id);
  SetState(kCheck);
}

// The link alone decides: a second download of the same link counts as equal even with another
// target path, sender or request id. An action of another kind gives a null cast and is never
// equal.
bool eResourceActionDownload::IsEqual(const eControlActionBase& other) const {
  const auto* download = dynamic_cast<const eResourceActionDownload*>(&other);
  return download != nullptr && download->linkText_ == linkText_;
}

void eResourceActionDownload::OnDuplicate(eControlActionBase&) {
  PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_ALREADY_STARTED);
  Stop();
}

// Sends recalledDateTime_ along with whatever the result is, so OnCheckFinished has to set that
// field before it calls this.
void eResourceActionDownload::PostDownloadStartResult(int result) {
  GetClient().EventPost(
      new xRD::eEventResultResourceDownloadStart(requestId_, result, recalledDateTime_));
}

// Posts an event only when the number changes. The steps use 1 for the check, 2 for the key, 3 for
// the transfer, 4 for the load and 0 for none; waiting for storage has its own value.
void eResourceActionDownload::SetStateDownload(eResourceImpl& record, int state) {
  if (record.StateDownload == state) return;
  record.StateDownload = state;
  GetClient().EventPost(new xRD::eEventUpdateResourceStateDownloading(record));
}

// Clears the record's download state directly, so no event goes out, unlike SetStateDownload.
// resource_ is still null when the action stops before a record was accepted.
void eResourceActionDownload::Stop() {
  eResourceActionLoad::Stop();
  if (resource_ != nullptr) resource_->StateDownload = 0;
}

// Only logs and ends the action. The host learns nothing from it, so callers post their result or
// set the record's status first.
void eResourceActionDownload::Fail(const eControlOperation& operation) {
  const std::string text = format("eResourceActionDownload: operation fail (type:%1%, err/%2%") %
                           operation.GetType() % operation.GetResult();
  xConsole::Warning(__FILE__, __LINE__, text.c_str());
  SetState(FAILED);
}

// Starts the work of the state just entered; OnOperationFinished then picks the next one. The
// usual path is RUNNING, kObtainResource, kCheck, kKeyGenerate, kDownloading, kLoad, COMPLETED,
// without kDownloading when the content is already complete. kRetryWait starts no operation here:
// Update leaves it once its deadline is reached.
void eResourceActionDownload::OnStateChanged(int previous_state) {
  eResourceActionLoad::OnStateChanged(previous_state);
  eResourceControlImpl& control = GetControl();
  switch (GetState()) {
    case RUNNING:
      if (xRD::eLink(linkText_).IsValid) {
        SetState(kObtainResource);
      } else {
        PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_LINK_NOT_VALID);
        SetState(FAILED);
      }
      break;
    case kObtainResource:
      OperationStart(MakeReferenced<eResourceOperationObtainResourceDownload>(
          GetClient(), control.GetResources(), linkText_, senderLogin_));
      break;
    case kCheck:
      OperationStart(MakeReferenced<eResourceOperationCheck>(GetClient(), requestId_,
                                                             senderLogin_, linkText_));
      SetStateDownload(*resource_, 1);
      break;
    case kKeyGenerate:
      OperationStart(
          MakeReferenced<eResourceOperationKeyGenerate>(GetClient(), *resource_, serverKeyPart_));
      SetStateDownload(*resource_, 2);
      // The transfer's session, connection and crypto channel are made while
      // the key is derived.
      if (!resource_->IsContentComplete()) {
        // The key is passed empty because it is still being derived; AdoptTransferAhead hands it
        // over when kDownloading begins.
        StartTransferAhead(MakeReferenced<eResourceOperationDownloading>(
            GetClient(), control, *resource_, std::string()));
      }
      break;
    case kDownloading:
      // Without a transfer to take over, a new operation starts with the key in hand. After
      // kRetryWait the key is still held, as it is wiped only at the end, so a retry does not
      // derive it again.
      if (!AdoptTransferAhead(resourceKey_)) {
        OperationStart(MakeReferenced<eResourceOperationDownloading>(GetClient(), control,
                                                                     *resource_, resourceKey_));
      }
      // storageWait_ outlives the retry, so the host keeps seeing the storage wait, and not 3,
      // until Update notices that content is being stored again.
      SetStateDownload(*resource_, storageWait_ ? kStateDownloadStorageWait : 3);
      break;
    case kLoad: {
      eFileNameW path;
      if (toFile_) {
        path = targetPath_;
      } else {
        // The size comes from the service: never allocate beyond the
        // client's limit for content in memory.
        const int64_t limit = g_clientResourceBufferSizeMax.Value();
        // A size equal to the limit still loads; one byte more is refused. The start result has
        // already reported success by now, so the refusal goes out as a failed load result. A
        // download into a file skips this test.
        if (static_cast<int64_t>(resource_->size) > limit) {
          xConsole::Warning(__FILE__, __LINE__,
                            "eResourceActionDownload: content larger than the memory limit");
          PostLoadResult(false);
          SetState(FAILED);
          return;
        }
        contentBuffer_ = MakeReferenced<xCFS::eRefRawBuffer>(resource_->size);
      }
      // Exactly one target is set: for a file the buffer is null, for memory the path is empty.
      OperationStart(MakeReferenced<eResourceOperationLocalStorage>(
          GetClient(), control.GetCryptoStorage(), *resource_, contentBuffer_.get(), path,
          resourceKey_, true));
      SetStateDownload(*resource_, 4);
      break;
    }
    case COMPLETED:
    case FAILED:
      // resource_ is null when the link was not valid or the record was refused; the record's
      // download state is then left alone.
      if (resource_ != nullptr) SetStateDownload(*resource_, 0);
      // PostLoadResult reads this buffer, so it has to run before the state becomes COMPLETED or
      // FAILED.
      contentBuffer_ = nullptr;
      xCrypt::SecureWipe(resourceKey_);
      break;
    default:
      break;
  }
}

void eResourceActionDownload::StoreChecked() {
  if (resource_ == nullptr) return;
  GetClient().GetDB().Push(MakeReferenced<eDBResourceCreateTimeDateRestrictionsUpdate>(
                               resource_->Id, resource_->createDateTime,
                               resource_->Restrictions.Restrictions())
                               .get());
  // The new time waits in checkedRecallDelayedDateTime_ until here, so this compares it with the
  // record's own value and writes the row only when they differ.
  if (checkedRecallDelayedDateTime_ != resource_->RecallDelayedDateTime) {
    resource_->RecallDelayedDateTime = checkedRecallDelayedDateTime_;
    GetClient().GetDB().Push(MakeReferenced<eDBResourceRecallDelayedDateTimeUpdate>(
                                 resource_->Id, checkedRecallDelayedDateTime_)
                                 .get());
  }
}

// Turns the service's answer into record fields, a status and a start result for the host. It
// leaves the action's state alone; OnOperationFinished moves on or fails afterwards.
void eResourceActionDownload::OnCheckFinished(eResourceOperationCheck& check) {
  const int result = check.GetResult();
  // Only the answers 0 (accepted) and 5 (recalled) carry a recall time; with 3, for example, the
  // host gets 0.
  recalledDateTime_ = result == 0 || result == 5 ? check.recalledDateTime : 0;
  resource_->RecalledDateTime = recalledDateTime_;
  switch (result) {
    case 0:
      serverKeyPart_ = check.serverKeyPart;
      // Keeps the low 32 bits: values up to 4294967295 pass unchanged.
      resource_->createDateTime = static_cast<uint32_t>(check.createDateTime & 0xFFFFFFFFu);
      resource_->Restrictions = xRD::eRestrictions(check.restrictions);
      resource_->SenderLogin = check.emailSenderLogin;
      resource_->Addressees = check.addressees;
      // A recall reported with result 0 marks the record but lets the download go on; result 5
      // ends it.
      if (check.isRecalled) {
        SetRecalled(GetClient(), *resource_, recalledDateTime_);
        GetClient().EventPost(new xRD::eEventUpdateResourceStatus(*resource_));
      }
      PostDownloadStartResult(DOWNLOAD_START_SUCCESS);
      // Written by StoreChecked once the key's write is queued.
      checkedRecallDelayedDateTime_ = check.recallDelayedDateTime;
      break;
    // The record keeps its status here, while 2 to 5 set it to UNKNOWN. Unlisted results are
    // reported in the same way as this one.
    case 1:
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_TEMPORARY_INVALID);
      break;
    case 2:
      SetStatus(*resource_, xRD::RESOURCE_STATUS_UNKNOWN);
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_NOT_FOUND);
      break;
    case 3:
      SetStatus(*resource_, xRD::RESOURCE_STATUS_UNKNOWN);
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_SENDER_MISMATCH);
      break;
    case 4:
      SetStatus(*resource_, xRD::RESOURCE_STATUS_UNKNOWN);
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_HAS_NO_RIGHTS);
      break;
    case 5:
      SetStatus(*resource_, xRD::RESOURCE_STATUS_UNKNOWN);
      SetRecalled(GetClient(), *resource_, recalledDateTime_);
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_RECALLED_BY_OWNER);
      break;
    default:
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_TEMPORARY_INVALID);
      break;
  }
}

// A failure carries neither content nor path, a file download carries its path, and a memory
// download carries the buffer. Without a buffer the event gets a null pointer and size 0.
void eResourceActionDownload::PostLoadResult(bool success) {
  if (!success) {
    GetClient().EventPost(
        new xRD::eEventResultResourceDownload(*resource_, nullptr, 0, std::wstring(), false));
  } else if (toFile_) {
    GetClient().EventPost(
        new xRD::eEventResultResourceDownload(*resource_, nullptr, 0, targetPath_.GetText()));
  } else {
    const bool has = contentBuffer_ != nullptr;
    GetClient().EventPost(new xRD::eEventResultResourceDownload(
        *resource_, has ? contentBuffer_->GetData() : nullptr,
        has ? static_cast<int>(contentBuffer_->GetSize()) : 0, std::wstring()));
  }
}

void eResourceActionDownload::OnOperationFinished(eControlOperation& operation) {
  const int result = operation.GetResult();
  switch (GetState()) {
    case kObtainResource: {
      if (result != 0) {
        PostDownloadStartResult(DOWNLOAD_START_FAIL_TO_CREATE_LOCAL_RESOURCE);
        Fail(operation);
        return;
      }
      auto& obtained = static_cast<eResourceOperationObtainResourceDownload&>(operation);
      eResourceImpl* record = obtained.record;
      // A record sent by this client's own login passes whatever its status; others must be
      // downloadable or already complete.
      const bool own = record->senderEmail == GetClient().GetDesc().login;
      if (!(record->CanDownload() || record->IsContentComplete() || own)) {
        PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_RESOURCE_STATUS);
        SetState(FAILED);
        return;
      }
      // Set only once the record is accepted, so a refused download does not reset the
      // StateDownload of a record that it never worked on.
      resource_ = record;
      // A new record's row was already made with DOWNLOADING, so only the host has to be told; an
      // old UNKNOWN record has its status changed.
      if (obtained.inserted) {
        PostStatus(*record);  // inserted downloading
      } else if (record->Status == xRD::RESOURCE_STATUS_UNKNOWN) {
        SetStatus(*record, xRD::RESOURCE_STATUS_DOWNLOADING);
      }
      SetState(kCheck);
      break;
    }
    case kCheck:
      OnCheckFinished(static_cast<eResourceOperationCheck&>(operation));
      if (result != 0) {
        Fail(operation);
        return;
      }
      SetState(kKeyGenerate);
      // Behind the key's write (a new record's), which the key waits for:
      // the database writes one command after the other, and nothing waits
      // for these. The content comes after both.
      StoreChecked();
      break;
    case kKeyGenerate:
      // Success was already posted as the start result after the check, so this failure shows in
      // the record's status instead.
      if (result != 0) {
        SetStatus(*resource_, xRD::RESOURCE_STATUS_FAILED);
        Fail(operation);
        return;
      }
      resourceKey_ = static_cast<eResourceOperationKeyGenerate&>(operation).resourceKey;
      // Content that is already complete needs only the key and goes straight to the load.
      SetState(resource_->IsContentComplete() ? kLoad : kDownloading);
      break;
    case kDownloading:
      switch (result) {
        case 0:
          SetStatus(*resource_, xRD::RESOURCE_STATUS_COMPLETED);
          // A resumed download stops once the content is stored: Resume sets toFile_ to false, so
          // kLoad would read it all into memory.
          SetState(resumed_ ? static_cast<int>(COMPLETED) : static_cast<int>(kLoad));
          break;
        // A recall or a loss met during the transfer is final: it is told by another start result,
        // after the success of the check, and is not tried again.
        case eResourceOperationLoading::kResultRecalled:
          PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_RECALLED_BY_OWNER);
          SetState(FAILED);
          break;
        case eResourceOperationLoading::kResultLost:
          PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_SERVICE_RESOURCE_LOST);
          SetState(FAILED);
          break;
        case eResourceOperationCFS::kResultStreamOpen:
        case eResourceOperationCFS::kResultStreamError:
          // The client's folder did not take the content (a full or
          // read-only disk): tried again like a lost connection, and the
          // host sees why the download waits.
          if (!storageWait_) {
            xConsole::Warning(__FILE__, __LINE__,
                              "eResourceActionDownload: the storage did not take the content; "
                              "the download waits for room");
          }
          storageWait_ = true;
          // Marks how far the content got. If the mark is 1000, a retry that stops at 1000 again
          // keeps the wait, and one that reaches 1001 lets Update end it.
          storageWaitFrom_ = resource_->processedSize;
          SetStateDownload(*resource_, kStateDownloadStorageWait);
          SetState(kRetryWait);
          break;
        // Any other result is taken as passing trouble and tried again after the wait; no count of
        // attempts is kept here.
        default:
          SetState(kRetryWait);
          break;
      }
      break;
    case kLoad:
      // Posted before either state change below, since both final states drop the buffer that the
      // event is made from.
      PostLoadResult(result == 0);
      if (result != 0) {
        Fail(operation);
        return;
      }
      SetState(COMPLETED);
      break;
    default:
      break;
  }
}

void eResourceActionDownload::Update() {
  eResourceActionLoad::Update();
  // The base class's Update may have ended the action, and a finished one must not be failed or
  // retried below.
  if (IsFinal()) return;
  // Deleting the record's cache ends a running download in whatever step it is.
  if (resource_ != nullptr && resource_->cacheDeleted == RESOURCE_CACHE_DELETED_DELETING) {
    // Only a download that has not posted its start result yet.
    if (GetState() <= kCheck || GetState() == kObtainResource) {
      PostDownloadStartResult(DOWNLOAD_START_FAIL_BY_CACHE_IS_DELETING);
    }
    SetStatus(*resource_, xRD::RESOURCE_STATUS_FAILED);
    SetState(FAILED);
    return;
  }
  // Progress beyond the mark is the proof that storage works; entering kDownloading again is not
  // enough, as that happens on each retry.
  if (storageWait_ && GetState() == kDownloading && resource_ != nullptr &&
      resource_->processedSize > storageWaitFrom_) {
    // The storage takes the content again.
    storageWait_ = false;
    SetStateDownload(*resource_, 3);
  }
  if (GetState() != kRetryWait) return;
  // Zero means that no deadline is set. The first Update in kRetryWait sets it, later ones only
  // test it, and it goes back to zero before the download restarts so that the next wait gets its
  // full length.
  if (retryDeadline_ == 0) {
    retryDeadline_ = DeadlineAfter(5.0);
  } else if (DeadlineReached(retryDeadline_)) {
    retryDeadline_ = 0;
    SetState(kDownloading);
  }
}

}  // namespace xClientAPI
