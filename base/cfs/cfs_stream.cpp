// Encrypted asynchronous file streams: requests, events and the worker step.
#include "cfs/internal/cfs_stream.h"

#include <algorithm>

#include "cfs/cfs_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/timer.h"

namespace xCFS {

namespace {

// The request size the work buffer must always hold.
constexpr uint32_t kLargestRequest = 65536;

}  // namespace

// ---------------------------------------------------------------------------
// Requests

eStreamRequest::eStreamRequest(int request_id, eBuffer* buffer_value, uint32_t size_value)
    : requestId(request_id), buffer(buffer_value), size(size_value) {}

eStreamRequest::~eStreamRequest() = default;

eStreamRequest* eStreamRequests::PopFront() {
  eCriticalSectionScope lock(GetLock());
  if (empty()) return nullptr;
  eStreamRequest* request = front();
  erase(begin());  // the reference passes to the caller
  return request;
}

bool eStreamRequests::IsEmpty() const {
  eCriticalSectionScope lock(GetLock());
  return empty();
}

// ---------------------------------------------------------------------------
// Events

eStreamCallbackProcessDataBase::eStreamCallbackProcessDataBase(int type_value, int result_value,
                                                               int request_id,
                                                               eBuffer* buffer_value,
                                                               uint32_t size_value)
    : eStreamCallback(type_value),
      result(result_value),
      requestId(request_id),
      buffer(buffer_value),
      size(size_value) {}

eStreamCallbackProcessDataBase::~eStreamCallbackProcessDataBase() = default;

eStreamCallbacks::eStreamCallbacks(eStreamCallbacksHandler* handler) : handler_(handler) {}

eStreamCallbacks::~eStreamCallbacks() {
  Clear();
  dispatching_.Clear();
  ReleaseHandler();
}

void eStreamCallbacks::Add(eStreamCallback* event) {
  eCriticalSectionScope lock(lock_);
  eVectorGeneric<eStreamCallback>::Add(event);
}

void eStreamCallbacks::Clear() {
  eCriticalSectionScope lock(lock_);
  eVectorGeneric<eStreamCallback>::Clear();
}

void eStreamCallbacks::ReleaseHandler() {
  // Released outside the lock: the last reference may delete the handler.
  eReferencedHolder<eStreamCallbacksHandler> handler;
  {
    eCriticalSectionScope lock(lock_);
    handler = std::move(handler_);
  }
}

void eStreamCallbacks::Dispatch(eStream* stream) {
  {
    eCriticalSectionScope lock(lock_);
    if (empty()) return;
    MoveAllTo(dispatching_);
  }
  // A handler may close the stream (or stop the control) while it runs: from
  // then on nothing more is delivered.
  for (size_t i = 0; i < dispatching_.size(); ++i) {
    eStreamCallback* event = dispatching_[i];
    if (event == nullptr || stream->IsClosed()) continue;
    eReferencedHolder<eStreamCallbacksHandler> handler;
    {
      eCriticalSectionScope lock(lock_);
      handler = handler_;
    }
    if (handler == nullptr) continue;
    switch (event->type) {
      case STREAM_CALLBACK_OPENED: {
        const auto* opened = static_cast<const eStreamCallbackOpened*>(event);
        handler->OnStreamOpened(stream, opened->result, stream->IsRead(), opened->position);
        break;
      }
      case STREAM_CALLBACK_WRITTEN: {
        const auto* done = static_cast<const eStreamCallbackProcessDataBase*>(event);
        handler->OnStreamWritten(stream, done->result, done->requestId, done->buffer.get(),
                                  done->size);
        break;
      }
      case STREAM_CALLBACK_READ: {
        const auto* done = static_cast<const eStreamCallbackProcessDataBase*>(event);
        handler->OnStreamRead(stream, done->result, done->requestId, done->buffer.get(),
                              done->size);
        break;
      }
      default:
        break;
    }
  }
  dispatching_.Clear();
}

// ---------------------------------------------------------------------------
// eStream

eStream::eStream(xThreadBalance::eManager* manager, eFile* file, eStreamBuffersPool* buffers_pool,
                 eStreamCallbacksHandler* handler, bool is_read, float start_timeout,
                 uint32_t position, uint32_t size)
    : manager_(manager),
      file_(file),
      is_read_(is_read),
      start_timeout_(start_timeout),
      position_(position),
      size_(size),
      buffers_pool_(buffers_pool) {
  if (buffers_pool_ != nullptr) work_buffer_ = buffers_pool_->GetBuffer();
  requests_ = std::make_unique<eStreamRequests>();
  callbacks_ = std::make_unique<eStreamCallbacks>(handler);
}

// The events, requests and coder go first; the held pool, file and manager
// are released after them, in that order, by the members' destruction.
eStream::~eStream() {
  callbacks_.reset();
  requests_.reset();
  coder_.reset();
  if (buffers_pool_ != nullptr && work_buffer_ != nullptr) buffers_pool_->Return(work_buffer_);
  if (file_ != nullptr) file_->Close();
}

bool eStream::ChangeState(int from, int to) { return state_.compare_exchange_strong(from, to); }

bool eStream::IsClosed() const {
  const int state = state_.load();
  return state == CLOSING || state == CLOSED || state == FINISHED;
}

bool eStream::HasCoder() const {
  std::lock_guard<std::mutex> guard(work_lock_);
  return coder_ != nullptr;
}

bool eStream::Start() { return manager_ != nullptr && Attach(manager_.get()); }

void eStream::Finish() {
  // Detaching may join the worker, which may be waiting for work_lock_ in
  // this stream's step: take the lock only afterwards.
  if (manager_ != nullptr) Detach(manager_.get());
  std::lock_guard<std::mutex> guard(work_lock_);
  callbacks_->Clear();
  requests_->Clear();
  if (file_ != nullptr) file_->Close();
  state_.exchange(FINISHED);
}

void eStream::DeleteCoder() {
  std::lock_guard<std::mutex> guard(work_lock_);
  coder_.reset();
}

void eStream::ReleaseHandler() { callbacks_->ReleaseHandler(); }

void eStream::Dispatch() { callbacks_->Dispatch(this); }

void eStream::FailStart() {
  if (state_.load() != INIT) return;
  result_.store(RESULT_START_TIMEOUT);
  callbacks_->Add(new eStreamCallbackOpened(RESULT_START_TIMEOUT, 0));
  ChangeState(INIT, FAILED);
}

void eStream::AddRequest(eBuffer* buffer, uint32_t size, int request_id) {
  const auto request = MakeReferenced<eStreamRequest>(request_id, buffer, size);
  requests_->Add(request.get());  // captured by the queue
  WakeThread();
}

void eStream::AddRequest(eBuffer* buffer, int request_id) {
  AddRequest(buffer, buffer != nullptr ? buffer->GetSize() : 0, request_id);
}

void eStream::Close() {
  int state = state_.load();
  for (;;) {
    int next;
    switch (state) {
      case INIT:
        next = CLOSED;
        break;
      case OPENING:
      case OPENED:
      case FAILED:
        // A stream that no worker holds (one whose start timed out) would
        // never leave CLOSING: it is closed at once.
        next = GetThreadId() == -1 ? CLOSED : CLOSING;
        break;
      default:
        return;
    }
    if (state_.compare_exchange_weak(state, next)) {
      if (next == CLOSING) WakeThread();
      return;
    }
  }
}

void eStream::WakeOwner() {
  if (owner_breaker_ != nullptr) owner_breaker_->Break();
}

bool eStream::Update() {
  std::lock_guard<std::mutex> guard(work_lock_);
  switch (state_.load()) {
    case OPENING: {
      int result = RESULT_SIZE_MISMATCH;
      if (coder_ != nullptr && file_ != nullptr) {
        result = file_->Open(coder_->GetEncryptedSize(position_));
        if (result == RESULT_OK && !is_read_ && position_ == 0) {
          // A new content replaces the file's. The file holds no length or
          // check value, so it never claims more than was written: it is cut
          // here and grows with each successful write (a write that fails
          // leaves nothing of itself).
          result = file_->SetSize(0);
        }
      }
      result_.store(result);
      if (result == RESULT_OK) ChangeState(OPENING, OPENED);
      callbacks_->Add(new eStreamCallbackOpened(result, position_));
      if (result != RESULT_OK) ChangeState(OPENING, FAILED);
      WakeOwner();
      return true;
    }
    case OPENED:
      ProcessRequests();
      return !requests_->IsEmpty() && state_.load() == OPENED;
    case CLOSING:
      ChangeState(CLOSING, CLOSED);
      // The owner waits for the control to finish the stream.
      WakeOwner();
      return false;
    default:
      return false;
  }
}

void eStream::ProcessRequests() {
  const int limit = std::max(1, g_streamUpdateStepProcessRequestsCountMax.Value());
  bool queued = false;
  for (int i = 0; i < limit && state_.load() == OPENED; ++i) {
    const eReferencedHolder<eStreamRequest> request = AdoptRef(requests_->PopFront());
    if (request == nullptr) break;
    queued = true;
    int result;
    if (is_read_) {
      result = ProcessRead(*request);
      callbacks_->Add(
          new eStreamCallbackRead(result, request->requestId, request->buffer.get(),
                                  request->size));
    } else {
      result = ProcessWrite(*request);
      callbacks_->Add(
          new eStreamCallbackWritten(result, request->requestId, request->buffer.get(),
                                     request->size));
    }
    result_.store(result);
    if (result != RESULT_OK) {
      ChangeState(OPENED, FAILED);
      break;
    }
  }
  if (queued) WakeOwner();
}

int eStream::ProcessRead(const eStreamRequest& request) {
  eBuffer* buffer = request.buffer.get();
  const uint32_t size = request.size;
  if (coder_ == nullptr || work_buffer_ == nullptr || buffer == nullptr) {
    return RESULT_SIZE_MISMATCH;
  }
  const uint32_t expected = coder_->GetEncryptedSize(size);
  // The file bytes must fit the work buffer and the plaintext the request's
  // buffer: a larger request is refused before anything is read.
  if (size > buffer->GetSize() || expected > work_buffer_->GetSize() ||
      (expected == 0 && size != 0)) {
    return RESULT_SIZE_MISMATCH;
  }
  if (size == 0) return RESULT_OK;
  uint32_t count = expected;
  const int result = file_->Read(work_buffer_->GetData(), count);
  if (result != RESULT_OK) return result;
  const unsigned produced =
      count == 0 ? 0
                 : coder_->Decrypt(buffer->GetData(), buffer->GetSize(), work_buffer_->GetData(),
                                   count);
  return produced == size ? RESULT_OK : RESULT_SIZE_MISMATCH;
}

int eStream::ProcessWrite(const eStreamRequest& request) {
  eBuffer* buffer = request.buffer.get();
  const uint32_t size = request.size;
  if (coder_ == nullptr || work_buffer_ == nullptr || buffer == nullptr) {
    return RESULT_SIZE_MISMATCH;
  }
  // Never read past the request's buffer.
  if (size > buffer->GetSize()) return RESULT_SIZE_MISMATCH;
  if (size == 0) return RESULT_OK;
  const uint32_t expected = coder_->GetEncryptedSize(size);
  const unsigned produced = coder_->Encrypt(work_buffer_->GetData(), work_buffer_->GetSize(),
                                            buffer->GetData(), size);
  if (produced == 0 || produced != expected) return RESULT_SIZE_MISMATCH;
  return file_->Write(work_buffer_->GetData(), produced);
}

// ---------------------------------------------------------------------------
// CryptoFileStreamCoder

bool CryptoFileStreamCoder::Init(const std::string& key, const void* initial_vector) {
  {
    std::lock_guard<std::mutex> guard(work_lock_);
    if (key.size() == 32) {
      coder_ = std::make_unique<xCrypt::eCipher>(xCrypt::kTwofish, xCrypt::kCTR, key.data(),
                                                 static_cast<unsigned>(key.size()),
                                                 initial_vector, position_);
    }
    if (coder_ == nullptr || !coder_->IsValid()) {
      xConsole::Warning(__FILE__, __LINE__, "[CryptoFileStreamCoder][Init] crypto coder is invalid");
      return false;
    }
    if (work_buffer_ != nullptr) work_buffer_->EnsureSize(coder_->GetEncryptedSize(kLargestRequest));
  }
  state_.exchange(INIT);
  if (Start()) {
    // A worker may already have stepped over the stream while it was INIT;
    // the wake-up makes it step again.
    ChangeState(INIT, OPENING);
    WakeThread();
  } else {
    const float seconds = std::max(start_timeout_, 0.0f);
    uint64_t deadline = static_cast<uint64_t>(GetPerformanceCounter()) +
                        static_cast<uint64_t>(seconds * static_cast<float>(GetPerformanceFrequency()));
    if (deadline == 0) deadline = 1;  // 0 means "no deadline"
    start_deadline_ = deadline;
  }
  return true;
}

}  // namespace xCFS
