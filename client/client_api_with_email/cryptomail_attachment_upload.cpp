// One attachment of a cryptomail being sent, following its content upload.
#include "client_api_with_email/internal/cryptomail_executor_sender.h"

#include <cstring>

#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

#define CMU_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

// Attachments never take the sender's restrictions: copy, forward, reply.
constexpr int kAllRestrictions = 7;

}  // namespace

// ---- eAttachmentUpload ----------------------------------------------------------------

const char* iAttachmentUpload::StateName(int state) {
  switch (state) {
    case STARTING: return "STARTING";
    case CACHING: return "CACHING";
    case UPLOADING: return "UPLOADING";
    case UPLOADED: return "UPLOADED";
    case FAIL: return "FAIL";
    case CANCELLING: return "CANCELLING";
    case CANCELLED: return "CANCELLED";
  }
  return "UNKNOWN";
}

eAttachmentUpload::eAttachmentUpload(std::shared_ptr<iCryptomailSenderAccount> account, int id,
                                     const std::string& name, eAttachmentType type, uint32_t size,
                                     const std::string& path)
    : account_(std::move(account)),
      name_(name),
      id_(id),
      type_(type),
      size_(size),
      isFile_(true),
      path_(path) {
  CMU_LOG("CWE / eAttachmentUpload / constructor");
  content_.HolderSet(eCryptocontentHolder::File(path_));
}

eAttachmentUpload::eAttachmentUpload(std::shared_ptr<iCryptomailSenderAccount> account, int id,
                                     const std::string& name, eAttachmentType type,
                                     const void* bytes, uint32_t size)
    : account_(std::move(account)),
      name_(name),
      id_(id),
      type_(type),
      size_(size),
      isFile_(false) {
  CMU_LOG("CWE / eAttachmentUpload / constructor");
  if (bytes != nullptr && size > 0) {
    bytes_ = MakeReferenced<xCFS::eRefRawBuffer>(size);
    std::memcpy(bytes_->GetData(), bytes, size);
    content_.HolderSet(eCryptocontentHolder::Shared(bytes_));
  }
}

float eAttachmentUpload::ProcessingRate() const {
  if (state_ == UPLOADED) return 1.0f;
  if (state_ == UPLOADING) return 0.5f + 0.5f * progress_;
  return 0.0f;
}

void eAttachmentUpload::SetState(eState state) {
  if (state == state_) return;
  CMU_LOG(format("CWE / eAttachmentUpload / SetState state changed %1% -> %2%") %
          StateName(state_) % StateName(state));
  state_ = state;
  // Only a running upload waits.
  if (state != UPLOADING) waitReason_ = TRANSFER_WAIT_NONE;
  if (callback_) {
    eCallback callback = callback_;
    callback(shared_from_this(), state == UPLOADED);
  }
}

void eAttachmentUpload::SetFailByService(int reason) {
  CMU_LOG(format("CWE / eAttachmentUpload / SetFailByService fail/%1%") %
          ResourceUploadStartResultName(reason));
  failReason_ = reason;
  SetState(FAIL);
}

bool eAttachmentUpload::StartUpload(const eStrings& addressees, eCallback callback) {
  CMU_LOG("CWE / eAttachmentUpload / StartUpload");
  if (done_ || !account_ || (state_ != NOT_STARTED && state_ != FAIL)) {
    CMU_LOG("CWE / eAttachmentUpload / return false");
    return false;
  }
  callback_ = std::move(callback);
  std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor;
  int result = 0;
  if (isFile_) {
    // A file that changed since it was added would be sent with a size
    // that is no longer its own.
    if (!CryptomailFileIsReadable(path_) || !CryptomailFileHasSize(path_, size_)) {
      CMU_LOG("CWE / eAttachmentUpload / return false");
      SetFailByService(-5);
      return false;
    }
    result = account_->CryptocontentUploadFile(path_, kAllRestrictions, addressees,
                                               shared_from_this(), executor);
  } else {
    // No bytes to send: none were given, or they were released.
    if (!bytes_) {
      CMU_LOG("CWE / eAttachmentUpload / return false");
      SetFailByService(-5);
      return false;
    }
    result = account_->CryptocontentUploadShared(bytes_, kAllRestrictions, addressees,
                                                 shared_from_this(), executor);
  }
  if (result != 0 || !executor) {
    CMU_LOG("CWE / eAttachmentUpload / return false");
    SetFailByService(result == -1 ? -9 : -5);
    return false;
  }
  uploader_ = std::move(executor);
  progress_ = 0.0f;
  SetState(STARTING);
  return true;
}

void eAttachmentUpload::OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor,
                                      iRDAExecutor_CryptocontentUpload::eState current,
                                      iRDAExecutor_CryptocontentUpload::eState previous) {
  if (done_ || !executor || state_ == FAIL || state_ == CANCELLED) return;
  CMU_LOG(format("CWE / eCryptomailAddress / OnStateChange %1% -> %2%") %
          CryptocontentUploadStateName(previous) % CryptocontentUploadStateName(current));
  if (state_ == STARTING || state_ == CACHING || state_ == UPLOADING) {
    switch (executor->State()) {
      case iRDAExecutor_CryptocontentUpload::KEY_GENERATING: link_ = executor->Link(); break;
      case iRDAExecutor_CryptocontentUpload::CACHING: SetState(CACHING); break;
      case iRDAExecutor_CryptocontentUpload::PROCESSING:
        // The link is known by now at the latest.
        if (!link_.IsValid) link_ = executor->Link();
        SetState(UPLOADING);
        break;
      case iRDAExecutor_CryptocontentUpload::FAIL:
        SetFailByService(executor->UploadStartResult());
        break;
      default: break;
    }
  } else if (state_ == CANCELLING) {
    if (executor->IsCancelled() || executor->IsCompleted()) SetState(CANCELLED);
  }
}

void eAttachmentUpload::OnUpdateResourceState(
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) {
  if (done_ || !executor || state_ == FAIL || state_ == CANCELLED || state_ == CANCELLING) return;
  CMU_LOG(format("CWE / eCryptomailAddress / OnUpdateResourceState %1%") %
          CryptocontentUploadStateName(executor->State()));
  if (state_ != STARTING && state_ != CACHING && state_ != UPLOADING) return;
  if (!link_.IsValid || !link_.IsEqual(executor->Link())) return;
  // The gateway refused the transfer, which is tried again after a pause.
  const eTransferWaitReason wait =
      state_ == UPLOADING && executor->UploadState() == xRD::kResourceStateUploadRefusedWait
          ? TRANSFER_WAIT_GATEWAY_REFUSED
          : TRANSFER_WAIT_NONE;
  const bool wait_changed = wait != waitReason_;
  waitReason_ = wait;
  float progress = executor->Progress();
  const bool rate_changed = progress != progress_;
  progress_ = progress;
  if ((rate_changed || wait_changed) && callback_) {
    eCallback callback = callback_;
    callback(shared_from_this(), rate_changed);
  }
}

void eAttachmentUpload::OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload> executor) {
  CMU_LOG("CWE / eCryptomailAddress / OnCompleted");
  if (done_ || !executor || state_ == FAIL || state_ == CANCELLED || state_ == CANCELLING) {
    CMU_LOG("CWE / eCryptomailAddress / OnCompleted return");
    return;
  }
  if (executor->IsUploaded()) {
    if (!link_.IsValid) link_ = executor->Link();
    progress_ = 1.0f;
    SetState(UPLOADED);
  } else if (executor->IsFail() && state_ != FAIL) {
    // A failure whose state report did not reach us still ends the upload.
    SetFailByService(executor->UploadStartResult());
  } else if (executor->IsCancelled()) {
    SetState(CANCELLED);
  }
}

void eAttachmentUpload::Cancel() {
  CMU_LOG("CWE / eAttachmentUpload / Cancel");
  switch (state_) {
    case NOT_STARTED:
    case UPLOADED: SetState(CANCELLED); break;
    case STARTING:
    case CACHING:
    case UPLOADING: {
      auto uploader = uploader_;
      SetState(CANCELLING);
      if (uploader) {
        uploader->Cancel();
        // An action that ends at once reports no further change.
        if (state_ == CANCELLING && (uploader->IsCancelled() || uploader->IsCompleted())) {
          SetState(CANCELLED);
        }
      } else {
        SetState(CANCELLED);
      }
      break;
    }
    default: break;
  }
}

void eAttachmentUpload::Done() {
  CMU_LOG("CWE / eAttachmentUpload / Done");
  done_ = true;
  callback_ = nullptr;
  account_.reset();
  uploader_.reset();
}

void eAttachmentUpload::RefreshProgress() {
  if (done_ || state_ != UPLOADING || !uploader_) return;
  uploader_->RefreshState();
}

void eAttachmentUpload::ReleaseContent() {
  if (!isFile_) content_.HolderSet(nullptr);
  bytes_ = nullptr;
  uploader_.reset();
}

}  // namespace xClientWithEmail
