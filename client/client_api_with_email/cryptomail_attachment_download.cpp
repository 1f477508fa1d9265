/*
 * Takes one cryptomail attachment from the start of its load to its extracted content, and turns
 * the reports of the account's load action into states and calls of a single host callback.
 * StartDownload passes this object to the account as the handler; the reports then lead it from
 * DOWNLOADING through CACHED and EXTRACTING to EXTRACTED, or to FAIL or CANCELLED. The action held
 * in load_ ties the reports together: one from any other action is dropped. Read marks and
 * delivery infos are separate requests with their own pending handlers. Close ends all of it and
 * makes later calls and answers have no effect.
 */
#include "client_api_with_email/internal/cryptomail_attachment_download.h"

#include <utility>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

#define CAD_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// xRD::eResourceDownloadStartResult FAIL_BY_SERVICE_TEMPORARY_INVALID.
constexpr int kStartRefused = -9;
// xRD::eResourceDownloadStartResult FAIL_TO_CREATE_LOCAL_RESOURCE: the
// content came but its local copy could not be made (a target folder that
// did not take the file, a key or storage failure).
constexpr int kLocalCopyFailed = -2;

// The reason of a failed load: the start's own when it was refused, else
// the local copy's. A failure never shows as the start's success (0) or as
// a joined start (-1).
int LoadFailReason(int start_result) {
  // A refused start of -9 stays -9, while 0 and -1 both become -2.
  return start_result < -1 ? start_result : kLocalCopyFailed;
}

}  // namespace

// Names the result that a set-read request reports at its end. The refusals SetRead returns by
// itself use some of the same numbers, -3 to -5, with other meanings and should not be looked up
// here.
const char* ResourceSetReadResultName(int result) {
  switch (result) {
    case 0: return "SUCCESS";
    case -1: return "FAIL_UPDATE_DB";
    case -2: return "FAIL_RESOURCE_NOT_FOUND";
    case -3: return "FAIL_BY_SERVICE_RESOURCE_NOT_FOUND";
    case -4: return "FAIL_BY_SERVICE_TEMPORARY_NOT_VALID";
    case -5: return "FAIL_BY_USER_HAS_NO_RIGHTS";
    case -6: return "FAIL_BY_LINK_NOT_VALID";
    default: return "UNKNOWN";
  }
}

// NOT_STARTED has no case, so a change out of it is logged as "UNKNOWN -> DOWNLOADING".
const char* iAttachmentDownload::StateName(int state) {
  switch (state) {
    case DOWNLOADING: return "DOWNLOADING";
    case CACHED: return "CACHED";
    case EXTRACTING: return "EXTRACTING";
    case EXTRACTED: return "EXTRACTED";
    case RECALLED_BY_OWNER: return "RECALLED_BY_OWNER";
    case FAIL: return "FAIL";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
    default: return "UNKNOWN";
  }
}

// The storage kind follows from the holder: FILE when it has a file path, MEMORY when the path is
// empty or the holder is null.
void eCryptocontent::HolderSet(std::shared_ptr<eCryptocontentHolder> holder) {
  holder_ = std::move(holder);
  storage_ = holder_ && !holder_->FilePath().empty() ? FILE : MEMORY;
}

eAttachmentDownload::eAttachmentDownload(std::shared_ptr<iCryptomailLoaderAccount> account,
                                         std::string sender, const xRD::eLink& link,
                                         std::string display_name, int id, int type, int size)
    : account_(std::move(account)),
      sender_(std::move(sender)),
      link_(link),
      displayName_(std::move(display_name)),
      id_(id),
      type_(type),
      size_(size) {}

// EXTRACTED is left out on purpose of the rule: results of set-read requests still arrive after
// the content is there.
bool eAttachmentDownload::IgnoresCallbacks() const {
  return closed_ || state_ == FAIL || state_ == CANCELLED || state_ == RECALLED_BY_OWNER;
}

void eAttachmentDownload::Notify() {
  if (callback_) {
    // The callback may close this download: keep it and ourselves alive.
    eUpdateCallback callback = callback_;
    callback(shared_from_this());
  }
}

// The state and the wait reason are both up to date before the callback runs, so it never sees a
// wait reason on a download that has left DOWNLOADING. Setting the same state again notifies
// nobody.
void eAttachmentDownload::SetState(eState state) {
  if (state == state_) return;
  CAD_LOG(format("CWE / eAttachmentDownload / State change %1% -> %2%") % StateName(state_) %
          StateName(state));
  state_ = state;
  // Only a running download waits.
  if (state != DOWNLOADING) waitReason_ = TRANSFER_WAIT_NONE;
  Notify();
}

// A failed download may be started again. A call in any other state returns false and leaves the
// state and the earlier callback alone, while a start the account refuses returns false with the
// new callback stored and the state FAIL.
bool eAttachmentDownload::StartDownload(const std::string& path, eUpdateCallback callback) {
  if (closed_ || !account_ || (state_ != NOT_STARTED && state_ != FAIL)) return false;
  std::shared_ptr<iRDAExecutor_CryptocontentLoad> action;
  const int result =
      account_->CryptocontentLoad(link_, path, sender_, shared_from_this(), action);
  if (result != RDA_LOAD_SUCCESS || !action) {
    // Also a refusal for parameters or a load of the same link already
    // running: no action will ever report, so the download is not left
    // waiting in DOWNLOADING.
    CAD_LOG(format("CWE / SetFailByService / resource_download_start_result %1%") %
            "FAIL_BY_SERVICE_TEMPORARY_INVALID");
    // Set before SetState so that the callback can read the reason. If a retry is refused too, the
    // state is already FAIL and no callback runs; the return value is then the only sign.
    failReason_ = kStartRefused;
    callback_ = std::move(callback);
    SetState(FAIL);
    return false;
  }
  // The callback and the action are in place before DOWNLOADING is announced, so a callback that
  // cancels right away reaches the action.
  callback_ = std::move(callback);
  load_ = std::move(action);
  rate_ = 0.0f;
  SetState(DOWNLOADING);
  return true;
}

void eAttachmentDownload::OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor,
                                        iRDAExecutor_CryptocontentLoad::eState current,
                                        iRDAExecutor_CryptocontentLoad::eState /*previous*/) {
  // After a retry, a late report of the earlier action no longer matches load_ and cannot disturb
  // the new load.
  if (IgnoresCallbacks() || !executor || executor != load_) return;
  if (state_ == DOWNLOADING || state_ == CACHED || state_ == EXTRACTING) {
    if (current == iRDAExecutor_CryptocontentLoad::EXTRACTING) {
      // The action reports only EXTRACTING, so CACHED is announced here first; a running download
      // gives the host two notifications for one report.
      SetState(CACHED);
      SetState(EXTRACTING);
    } else if (current == iRDAExecutor_CryptocontentLoad::FAIL) {
      failReason_ = LoadFailReason(executor->DownloadStartResult());
      load_.reset();
      SetState(FAIL);
    }
  } else if (state_ == CANCELLING) {
    // Once a cancel was asked for, a failure of the action also ends as CANCELLED, and other
    // reports are ignored until one of the two comes.
    if (current == iRDAExecutor_CryptocontentLoad::CANCELLED ||
        current == iRDAExecutor_CryptocontentLoad::FAIL) {
      load_.reset();
      SetState(CANCELLED);
    }
  }
}

void eAttachmentDownload::OnUpdateResourceState(
    std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) {
  if (IgnoresCallbacks() || state_ == CANCELLING || !executor || executor != load_) return;
  rate_ = executor->Progress();
  // The client's folder did not take the content: the load waits for room.
  waitReason_ = state_ == DOWNLOADING &&
                        executor->DownloadState() == xRD::kResourceStateDownloadStorageWait
                    ? TRANSFER_WAIT_STORAGE_FULL
                    : TRANSFER_WAIT_NONE;
  CAD_LOG(format("CWE / eAttachmentDownload / OnUpdateResourceState / download_rate/%1%") % rate_);
  if (waitReason_ != TRANSFER_WAIT_NONE) {
    CAD_LOG("CWE / eAttachmentDownload / OnUpdateResourceState / waits for room in the data folder");
  }
  // Called although the state has not changed: this is how the host learns of progress.
  Notify();
}

void eAttachmentDownload::OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentLoad> executor) {
  if (IgnoresCallbacks() || state_ == CANCELLING || !executor || executor != load_) return;
  // An action that completes without content is not handled here; its failure or cancel arrives
  // through OnStateChange.
  if (!executor->IsExtracted()) return;
  // The content is taken over before EXTRACTED is announced, so the callback can use it at once.
  content_.HolderSet(executor->Cryptocontent());
  load_.reset();
  rate_ = executor->Progress();
  // Opening the attachment marks it read for the sender's delivery infos.
  std::weak_ptr<eAttachmentDownload> weak = weak_from_this();
  // The answer holds only a weak pointer, so a waiting request does not keep the download alive,
  // and an answer for one that is gone is dropped. If the request cannot start, that is only
  // logged: the attachment becomes EXTRACTED all the same.
  const int started = account_->ResourseSetRead(link_, [weak](int result) {
    if (auto self = weak.lock()) self->OnSetRead(result);
  });
  if (started != RDA_RESOURCE_SUCCESS) {
    CAD_LOG(format("CWE / eAttachmentDownload / OnCompleted / set-read not started %1%") % started);
  }
  CAD_LOG(format("CWE / eAttachmentDownload / OnCompleted / download_rate/%1%") % rate_);
  SetState(EXTRACTED);
}

void eAttachmentDownload::OnSetRead(int result) {
  if (IgnoresCallbacks()) return;
  CAD_LOG(format("CWE / OnResourseSetReadResult / resource_set_read_result %1%") %
          ResourceSetReadResultName(result));
  // The handler is moved out before it is called, so it may call SetRead again from inside
  // OnComplete without getting -3.
  if (auto handler = std::move(pendingSetRead_)) {
    pendingSetRead_.reset();
    handler->OnComplete(link_, result);
  }
}

// Returns -4 once closed, -5 before the content is extracted and -3 while another handler waits;
// otherwise the account's own start result. With a null handler the request still goes out, and
// nothing counts as pending.
int eAttachmentDownload::SetRead(std::shared_ptr<iCryptomailHandler_LoaderSetRead> handler) {
  if (closed_ || !account_) return -4;
  if (state_ != EXTRACTED) return -5;
  if (pendingSetRead_) return -3;
  // Stored before the request is made, so an answer that comes during the call already finds its
  // handler.
  pendingSetRead_ = std::move(handler);
  std::weak_ptr<eAttachmentDownload> weak = weak_from_this();
  const int result = account_->ResourseSetRead(link_, [weak](int set_read_result) {
    if (auto self = weak.lock()) self->OnSetRead(set_read_result);
  });
  // A refused request never completes: its handler is not kept waiting.
  if (result != RDA_RESOURCE_SUCCESS) pendingSetRead_.reset();
  return result;
}

// Unlike SetRead this needs no particular state, so the infos can be asked for before the content
// is extracted.
int eAttachmentDownload::DeliveryInfosGet(
    std::shared_ptr<iCryptomailHandler_LoaderDeliveryInfos> handler) {
  if (closed_ || !account_) return -4;
  if (pendingInfos_) return -3;
  pendingInfos_ = std::move(handler);
  const int result = account_->ResourceDeliveryInfosGet(link_, shared_from_this());
  if (result != RDA_RESOURCE_SUCCESS) pendingInfos_.reset();
  return result;
}

void eAttachmentDownload::OnComplete(std::shared_ptr<iRDAccount> /*account*/,
                                     std::shared_ptr<iRDAExecutor_DeliveryInfosGet> executor) {
  // Matched by link, as this executor is not the one in load_. Only closing stops the answer: it
  // is still delivered after a failed or cancelled download.
  if (closed_ || !executor || !executor->Link().IsEqual(link_)) return;
  // A failed query keeps the infos of the last successful one; the handler gets the result in both
  // cases.
  if (executor->Result() == 0) infos_ = executor->DeliveryInfos();
  if (auto handler = std::move(pendingInfos_)) {
    pendingInfos_.reset();
    handler->OnComplete(link_, executor->Result());
  }
}

// With nothing running the cancel is complete at once, and this includes an attachment already
// extracted. A running load passes through CANCELLING until its action reports the end. FAIL,
// CANCELLED and RECALLED_BY_OWNER stay as they are.
void eAttachmentDownload::Cancel() {
  if (closed_) return;
  if (state_ == NOT_STARTED || state_ == EXTRACTED) {
    SetState(CANCELLED);
  } else if (state_ == DOWNLOADING || state_ == CACHED || state_ == EXTRACTING) {
    // Has to come before the action's Cancel: OnStateChange accepts a CANCELLED report only in
    // this state, and the report may arrive during that call.
    SetState(CANCELLING);
    if (load_) {
      // Keep the action: its CANCELLED report ends the cancel.
      std::shared_ptr<iRDAExecutor_CryptocontentLoad> action = load_;
      // The report can reach OnStateChange inside this call and empty load_; the local copy keeps
      // the action alive until the call returns.
      action->Cancel();
    } else {
      SetState(CANCELLED);
    }
  }
}

// Neither changes the state nor tells the host, and pending handlers are dropped without an
// answer. The load action is released, not cancelled.
void eAttachmentDownload::Close() {
  closed_ = true;
  callback_ = nullptr;
  load_.reset();
  pendingSetRead_.reset();
  pendingInfos_.reset();
  account_.reset();
}

void eAttachmentDownload::Recalled() {
  // Announced before Close, which drops the callback; the other way round the host would never
  // hear of the recall.
  SetState(RECALLED_BY_OWNER);
  Close();
}

}  // namespace xClientWithEmail
