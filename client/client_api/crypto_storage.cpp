// The client's crypto storage and the operations that own one of its streams.
#include "client_api/internal/crypto_storage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "zvk_crypto/crypt.h"

namespace xClientAPI {

// ---- eCryptoStorage ----

eCryptoStorage::eCryptoStorage(eThreadPool* pool, const eFileName& folder, eThreadBreaker* owner)
    : xCFS::eControlWinFileStorage(
          "rd_crypto_storage", g_cryptoStorageStreamStartTimeout.Value(),
          g_cryptoStorageThreadsMaxCount.Value(), g_cryptoStorageThreadsLoadToStartNew.Value(),
          g_cryptoStorageThreadMaxSize.Value(), g_cryptoStorageThreadSleepPeriod.Value(),
          g_cryptoStorageThreadBouncePeriod.Value(), pool, folder) {
  SetOwnerBreaker(owner);
}

// ---- eResourceOperationCFS ----

eResourceOperationCFS::eResourceOperationCFS(eClientImpl& client, eCryptoStorage& storage,
                                             eResourceImpl& record, const std::string& key)
    : eControlOperation(client), storage_(storage), record_(record), key_(key) {}

eResourceOperationCFS::~eResourceOperationCFS() {
  CloseStream();
  xCrypt::SecureWipe(key_);
}

void eResourceOperationCFS::SetKey(const std::string& key) {
  xCrypt::SecureWipe(key_);
  key_ = key;
}

void eResourceOperationCFS::CloseStream() {
  if (stream_ == nullptr) return;
  storage_.CloseStream(stream_.get());
  closing_ = std::move(stream_);
}

bool eResourceOperationCFS::IsStreamGone() {
  if (stream_ != nullptr) return false;
  if (closing_ != nullptr && closing_->GetState() == xCFS::eStream::FINISHED) closing_ = nullptr;
  return closing_ == nullptr;
}

void eResourceOperationCFS::DeliverStreamEvents() {
  const eReferencedHolder<xCFS::eStream> stream = stream_;  // a handler may close it
  if (stream != nullptr && stream->GetState() == xCFS::eStream::OPENED) stream->Dispatch();
}

void eResourceOperationCFS::OnStateChanged(int previous_state) {
  eControlOperation::OnStateChanged(previous_state);
  if (IsFinished()) {
    CloseStream();
    return;
  }
  if (GetState() != kStateOpen) return;
  CloseStream();
  stream_ = AdoptRef(storage_.OpenStream(this, IsReadMode(),
                                         eFileName(eResourcesImpl::FileName(record_)), key_,
                                         GetStartOffset(), record_.size));
  if (GetResult() != 0 || stream_ == nullptr) {
    Finish(kResultStreamOpen);
    return;
  }
  SetState(kStateOpening);
}

void eResourceOperationCFS::OnStreamOpened(xCFS::eStream* stream, int result, bool, uint32_t) {
  if (stream != stream_.get() || GetState() != kStateOpening) return;
  if (result != 0) {
    Finish(kResultStreamOpen);
    return;
  }
  SetState(kStateOpened);
}

void eResourceOperationCFS::OnStreamWritten(xCFS::eStream* stream, int result, int request_id,
                                            xCFS::eBuffer* buffer, uint32_t size) {
  if (stream == stream_.get()) OnStreamData(result, request_id, buffer, size);
}

void eResourceOperationCFS::OnStreamRead(xCFS::eStream* stream, int result, int request_id,
                                         xCFS::eBuffer* buffer, uint32_t size) {
  if (stream == stream_.get()) OnStreamData(result, request_id, buffer, size);
}

void eResourceOperationCFS::OnStreamData(int result, int, xCFS::eBuffer*, uint32_t) {
  if (result != 0 && !IsFinished()) Finish(kResultStreamError);
}

// ---- eResourceOperationLocalStorage ----

namespace {

constexpr int kStateOpenFile = 5;
constexpr int kStateOpenBuffer = 6;
constexpr int kStateCopying = 7;
constexpr int kStateAllWritten = 8;
constexpr int kStateWaitingDB = 9;
constexpr int kStateDone = 10;
constexpr int kStateClosingStream = 11;
constexpr int kResultOuter = 3;
constexpr int kResultDB = 4;

}  // namespace

eResourceOperationLocalStorage::eResourceOperationLocalStorage(
    eClientImpl& client, eCryptoStorage& storage, eResourceImpl& record,
    xCFS::eRefRawBuffer* buffer, const eFileNameW& path, const std::string& key,
    bool read_from_storage)
    : eResourceOperationCFS(client, storage, record, key),
      read_from_storage_(read_from_storage),
      content_buffer_(buffer),
      path_(path) {}

eResourceOperationLocalStorage::~eResourceOperationLocalStorage() {
  if (waiting_db_) GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
  CloseOuter();
}

void eResourceOperationLocalStorage::CloseOuter() {
  // Only a source file is open this way: a read has nothing to lose at close.
  if (outer_file_ != nullptr) static_cast<void>(std::fclose(outer_file_));
  outer_file_ = nullptr;
  // A target that was not committed is removed; the file named by the
  // path keeps what it held before.
  if (target_.IsOpen()) target_.Abandon();
}

void eResourceOperationLocalStorage::Start() {
  SetState(content_buffer_ != nullptr ? kStateOpenBuffer : kStateOpenFile);
}

void eResourceOperationLocalStorage::Stop() {
  if (waiting_db_) {
    waiting_db_ = false;
    GetClient().GetDB().Cancel(static_cast<eEventable*>(this));
  }
  CloseStream();
  CloseOuter();
}

void eResourceOperationLocalStorage::Update() {
  DeliverStreamEvents();
  if (GetState() == kStateClosingStream && IsStreamGone()) SetState(FINISHED);
}

void eResourceOperationLocalStorage::OnStateChanged(int previous_state) {
  eResourceOperationCFS::OnStateChanged(previous_state);
  // A failed copy gives up its partial target at once.
  if (IsFinished() && GetResult() != 0) CloseOuter();
  switch (GetState()) {
    case kStateOpenFile: {
      const std::string narrow = path_.ToNarrow().GetText();
      bool opened = false;
      if (!narrow.empty() && read_from_storage_) {
        // The content goes into a new file beside the target, which takes
        // the target's name only once it is complete and on the disk.
        opened = target_.Open(narrow) >= 0;
      } else if (!narrow.empty()) {
        outer_file_ = std::fopen(narrow.c_str(), "rb");
        opened = outer_file_ != nullptr;
      }
      if (!opened) {
        Finish(kResultOuter);
        return;
      }
      SetState(kStateOpen);
      break;
    }
    case kStateOpenBuffer:
      if (read_from_storage_ && content_buffer_->GetSize() != GetRecord().size) {
        content_buffer_->Reallocate(GetRecord().size);
      }
      outer_position_ = 0;
      SetState(kStateOpen);
      break;
    case kStateOpened:
      SetState(kStateCopying);
      if (total_ == GetRecord().size) {
        SetState(read_from_storage_ ? kStateDone : kStateAllWritten);
      } else {
        NextRequest();
      }
      break;
    case kStateAllWritten:
      GetRecord().IsCached = true;
      waiting_db_ = true;
      SetState(kStateWaitingDB);
      GetClient().GetDB().Push(MakeReferenced<eDBResourceSetStoredLocalyAndSrcFilePathUpdate>(
                                   GetRecord().Id, true, path_.GetText(),
                                   static_cast<eEventable*>(this))
                                   .get());
      break;
    case kStateDone:
      if (target_.IsOpen() && !target_.Commit()) {
        // Closing or renaming failed: the target keeps its earlier content.
        Finish(kResultOuter);
        return;
      }
      CloseOuter();
      CloseStream();
      SetState(kStateClosingStream);
      break;
    default:
      break;
  }
}

void eResourceOperationLocalStorage::NextRequest() {
  xCFS::eStream* stream = GetStream();
  if (stream == nullptr) return;
  while (outstanding_ < kCopyDepth && queued_ < GetRecord().size) {
    eReferencedHolder<xCFS::eBuffer> buffer;
    if (free_buffers_.empty()) {
      buffer = MakeReferenced<xCFS::eBuffer>(kStorageChunkSize);
    } else {
      buffer = std::move(free_buffers_.back());
      free_buffers_.pop_back();
    }
    uint32_t n = 0;
    if (read_from_storage_) {
      n = std::min(kStorageChunkSize, GetRecord().size - queued_);
    } else if (content_buffer_ != nullptr) {
      n = std::min(kStorageChunkSize, content_buffer_->GetSize() - outer_position_);
      std::memcpy(buffer->GetData(), content_buffer_->GetData() + outer_position_, n);
      outer_position_ += n;
    } else if (outer_file_ != nullptr) {
      n = static_cast<uint32_t>(std::fread(buffer->GetData(), 1, kStorageChunkSize, outer_file_));
    }
    // The source is shorter than the record says: it changed since its size
    // was taken.
    if (n == 0 || n > GetRecord().size - queued_) {
      Finish(kResultOuter);
      return;
    }
    queued_ += n;
    ++outstanding_;
    stream->AddRequest(buffer.get(), n, 0);
  }
}

void eResourceOperationLocalStorage::OnStreamData(int result, int request_id,
                                                  xCFS::eBuffer* buffer, uint32_t size) {
  eResourceOperationCFS::OnStreamData(result, request_id, buffer, size);
  if (GetResult() != 0 || IsFinished() || GetState() != kStateCopying) return;
  if (read_from_storage_) {
    if (content_buffer_ != nullptr) {
      std::memcpy(content_buffer_->GetData() + outer_position_, buffer->GetData(), size);
      outer_position_ += size;
    } else if (!target_.IsOpen() || !target_.WriteAll(buffer->GetData(), size)) {
      Finish(kResultOuter);
      return;
    }
  }
  total_ += size;
  --outstanding_;
  if (buffer != nullptr) free_buffers_.emplace_back(buffer);
  if (total_ >= GetRecord().size) {
    SetState(read_from_storage_ ? kStateDone : kStateAllWritten);
  } else {
    NextRequest();
  }
}

void eResourceOperationLocalStorage::HandleEvent(const eEvent& event) {
  if (event.id != cmDBResourceSetStoredLocalyAndSrcFilePathUpdate::kId || !waiting_db_) return;
  waiting_db_ = false;
  if (GetState() != kStateWaitingDB) return;
  if (static_cast<cmDBCompletion*>(event.data)->IsSuccess()) {
    SetState(kStateDone);
  } else {
    Finish(kResultDB);
  }
}

}  // namespace xClientAPI
