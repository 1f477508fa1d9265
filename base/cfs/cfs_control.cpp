// The control of the encrypted file streams: opening, the owner's pass over
// the streams, closing and stopping.
#include "cfs/cfs_control.h"

#include <algorithm>
#include <utility>

#include "cfs/cfs_settings.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xCFS {

namespace {

uint64_t SecondsToTicks(float seconds) {
  if (!(seconds > 0.0f)) return 0;
  return static_cast<uint64_t>(seconds * static_cast<float>(GetPerformanceFrequency()));
}

uint64_t Now() { return static_cast<uint64_t>(GetPerformanceCounter()); }

}  // namespace

// ---------------------------------------------------------------------------
// eStreams

bool eStreams::Remove(eStream* item) {
  eCriticalSectionScope lock(GetLock());
  for (auto it = begin(); it != end(); ++it) {
    if (*it == item) {
      eStream* held = *it;
      erase(it);
      ReleaseItem(&held);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// eControl

eControl::eControl(const std::string& name, float startTimeout, int maxThreads,
                   float loadToStartNew, int maxObjectsPerThread, int threadSleepPeriod,
                   float threadBouncePeriod, eThreadPool* threadPool)
    : startTimeout_(startTimeout) {
  manager_ = MakeReferenced<xThreadBalance::eManager>(
      "CFS_CONTROL", static_cast<uint32_t>(std::max(maxThreads, 0)), loadToStartNew,
      static_cast<uint32_t>(std::max(maxObjectsPerThread, 0)), threadSleepPeriod,
      threadBouncePeriod, threadPool);
  buffersPool_ =
      MakeReferenced<eStreamBuffersPool>(std::string(format("%1%_stream_buffers_pool") % name));
  streams_ = std::make_unique<eStreams>();
}

eControl::~eControl() {
  eControl::Stop();
  // The streams go first, then the pool and the manager they use.
  streams_.reset();
  buffersPool_.reset();
  manager_.reset();
}

bool eControl::Start() { return true; }

void eControl::Stop() {
  // Finishing detaches each stream from its worker (a worker left without
  // streams is joined there); stopping the manager joins the rest. Only then
  // do the coders go, so no worker can be inside a cipher step.
  {
    eCriticalSectionScope lock(streams_->GetLock());
    for (eStream* stream : *streams_) {
      if (stream != nullptr) stream->Finish();
    }
  }
  manager_->Stop();
  eCriticalSectionScope lock(streams_->GetLock());
  for (eStream* stream : *streams_) {
    if (stream == nullptr) continue;
    stream->DeleteCoder();
    stream->ReleaseHandler();
  }
  streams_->Clear();
}

void eControl::CloseAll() {
  eCriticalSectionScope lock(streams_->GetLock());
  for (eStream* stream : *streams_) {
    if (stream != nullptr) stream->Close();
  }
}

bool eControl::IsIdle() {
  eCriticalSectionScope lock(streams_->GetLock());
  return std::none_of(streams_->begin(), streams_->end(),
                      [](const eStream* stream) { return stream != nullptr; });
}

size_t eControl::GetStreamCount() {
  eCriticalSectionScope lock(streams_->GetLock());
  return static_cast<size_t>(std::count_if(streams_->begin(), streams_->end(),
                                           [](const eStream* stream) { return stream != nullptr; }));
}

eStream* eControl::OpenStream(eStreamCallbacksHandler* handler, bool isRead,
                              const eFileName& fileName, const std::string& key, uint32_t position,
                              uint32_t size) {
  const eReferencedHolder<eFile> file = AdoptRef(CreateFile(fileName, isRead));
  if (file == nullptr) return nullptr;
  auto stream = MakeReferenced<CryptoFileStreamCoder>(manager_.get(), file.get(),
                                                      buffersPool_.get(), handler, isRead,
                                                      startTimeout_, position, size);
  stream->SetOwnerBreaker(ownerBreaker_);
  if (stream->Init(key, nullptr)) {
    streams_->Add(stream.get());
    return stream.release();  // the caller's reference
  }
  stream->Finish();
  stream->DeleteCoder();
  stream->ReleaseHandler();
  return nullptr;
}

void eControl::CloseStream(eStream* stream) {
  if (stream != nullptr) stream->Close();
}

bool eControl::UpdateStream(eStream* stream) {
  switch (stream->GetState()) {
    case eStream::INIT:
      if (stream->GetStartDeadline() != 0) {
        if (stream->Start()) {
          stream->SetStartDeadline(0);
          stream->ChangeState(eStream::INIT, eStream::OPENING);
          stream->WakeThread();
        } else if (Now() >= stream->GetStartDeadline()) {
          stream->SetStartDeadline(0);
          stream->FailStart();
        }
      }
      break;
    case eStream::CLOSED:
      stream->Finish();
      break;
    case eStream::OPENED:
      stream->Dispatch();
      break;
    case eStream::FAILED:
      stream->Dispatch();
      stream->ChangeState(eStream::FAILED, eStream::CLOSED);
      break;
    case eStream::CLOSING:
      // Nobody but a worker leaves CLOSING: a stream that has none is closed.
      if (stream->GetThreadId() == -1) stream->ChangeState(eStream::CLOSING, eStream::CLOSED);
      break;
    default:
      break;
  }
  if (stream->GetState() != eStream::FINISHED) return false;
  stream->Finish();
  stream->DeleteCoder();
  stream->ReleaseHandler();
  return true;
}

bool eControl::IsClosedStream(const eStream* stream) {
  const int state = stream->GetState();
  return state == eStream::CLOSED || state == eStream::FINISHED ||
         (state == eStream::CLOSING && stream->GetThreadId() == -1);
}

bool eControl::HasClosedStream() {
  eCriticalSectionScope lock(streams_->GetLock());
  return std::any_of(streams_->begin(), streams_->end(), [](const eStream* stream) {
    return stream != nullptr && IsClosedStream(stream);
  });
}

void eControl::Update() {
  const uint64_t now = Now();
  // Between the periodic passes, only streams that closed are finished: their
  // owners wait for them to go, and nothing else of a pass is due yet.
  const bool closed_only = nextUpdate_ != 0 && now < nextUpdate_;
  if (closed_only && !HasClosedStream()) return;
  if (!closed_only) nextUpdate_ = now + SecondsToTicks(g_controlUpdatePeriod.Value());

  bool compact = false;
  // By index: a handler may open streams (the list grows) during the pass.
  for (size_t i = 0;; ++i) {
    eReferencedHolder<eStream> stream;  // a handler may stop the control meanwhile
    {
      eCriticalSectionScope lock(streams_->GetLock());
      if (i >= streams_->size()) break;
      if ((*streams_)[i] == nullptr) continue;
      stream = eReferencedHolder<eStream>((*streams_)[i]);
    }
    if (closed_only && !IsClosedStream(stream.get())) continue;
    if (UpdateStream(stream.get())) {
      eCriticalSectionScope lock(streams_->GetLock());
      if (i < streams_->size() && (*streams_)[i] == stream.get()) {
        // Takes over the list's reference, released at the end of the pass.
        const eReferencedHolder<eStream> slot = AdoptRef(std::exchange((*streams_)[i], nullptr));
        compact = true;
      }
    }
  }
  if (compact) {
    eCriticalSectionScope lock(streams_->GetLock());
    streams_->erase(std::remove(streams_->begin(), streams_->end(), nullptr), streams_->end());
  }
}

// ---------------------------------------------------------------------------
// eControlWinFileStorage

eControlWinFileStorage::eControlWinFileStorage(const std::string& name, float startTimeout,
                                               int maxThreads, float loadToStartNew,
                                               int maxObjectsPerThread, int threadSleepPeriod,
                                               float threadBouncePeriod, eThreadPool* threadPool,
                                               const eFileName& rootFolder)
    : eControl(name, startTimeout, maxThreads, loadToStartNew, maxObjectsPerThread,
               threadSleepPeriod, threadBouncePeriod, threadPool),
      rootFolder_(rootFolder) {
  rootFolder_.Normalize();
}

eFile* eControlWinFileStorage::CreateFile(const eFileName& fileName, bool isRead) {
  return new eFileWin(rootFolder_, fileName, isRead);
}

}  // namespace xCFS
