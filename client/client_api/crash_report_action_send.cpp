// The third step of a crash report: the archive uploaded to the collector,
// then deleted.
#include "client_api/internal/crash_report_actions.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "client_api/client_api_settings.h"
#include "client_api/client_core.h"
#include "client_api/internal/client_system_info.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientAPI {

namespace {

using xTransportCrashGatherer::eSessionServer;

// Room for the message around a chunk within the protocol's frame cap.
constexpr int kChunkFrameRoom = 1024;

size_t ChunkSize() {
  const int frame = xTransportCrashGatherer::g_transportFrameSizeMax.Value();
  int size = g_actionMaxChunkSize.Value();
  if (frame > kChunkFrameRoom * 2) size = std::min(size, frame - kChunkFrameRoom);
  return static_cast<size_t>(std::max(size, 1));
}

}  // namespace

std::string eCrashReportActionSend::ModuleVersion(const std::string& library_version) {
  return library_version.empty() ? g_moduleVersion.Value() : library_version;
}

eCrashReportActionSend::eCrashReportActionSend(eCore& core, const eFileName& archive,
                                               int request_id, eConfirmed on_confirmed)
    : eCrashReportAction(core),
      archive_(archive),
      requestId_(request_id),
      onConfirmed_(std::move(on_confirmed)),
      transport_(core.GetThreadPool(), core.GetBreaker()) {
  chunk_.reserve(ChunkSize());
}

eCrashReportActionSend::~eCrashReportActionSend() { Stop(); }

void eCrashReportActionSend::Unregister() {
  if (!registered_) return;
  registered_ = false;
  transport_.ProcessorUnregister(this);
}

void eCrashReportActionSend::Stop() {
  Unregister();
  transport_.Close();
  file_.Close();
}

eReferencedHolder<eSessionServer> eCrashReportActionSend::ConnectedSession() {
  eReferencedHolder<xTransport::eSession> session = AdoptRef(GetSession());
  auto* server = dynamic_cast<eSessionServer*>(session.get());
  if (server == nullptr || !server->IsConnected()) return nullptr;
  return eReferencedHolder<eSessionServer>(server);
}

void eCrashReportActionSend::OnStateChanged(int previous_state) {
  eCrashReportAction::OnStateChanged(previous_state);
  resumeState_ = previous_state;
  Step();
}

void eCrashReportActionSend::Step() {
  switch (GetState()) {
    case RUNNING:
      if (!file_.Open(archive_, IO::eStream::SF_READ) || file_.IsFailed()) {
        SetState(FAILED);
        return;
      }
      size_ = static_cast<int64_t>(file_.GetSize());
      position_ = 0;
      SetState(kStateOpenTransport);
      return;
    case kStateOpenTransport:
      if (!registered_) {
        transport_.ProcessorRegister(this);
        registered_ = true;
      }
      if (!transport_.OpenAddresses(g_addressesCG.Get(), std::string())) {
        SetState(FAILED);
        return;
      }
      SetState(kStateSendStart);
      return;
    case kStateSendStart: {
      eReferencedHolder<eSessionServer> session = ConnectedSession();
      const bool sent = session && session->SendCrashUploadStart(
                                       requestId_, static_cast<xBase::eModuleType>(kModuleTypeClient),
                                       ModuleVersion(GetCore().GetVersion()), std::string(),
                                       eSystemInfo().GetText());
      SetState(sent ? kStateWaitStartAck : kStateWaitConnection);
      return;
    }
    case kStateReadChunk: {
      if (position_ < size_ && !file_.IsFailed()) {
        const size_t n =
            static_cast<size_t>(std::min<int64_t>(size_ - position_, static_cast<int64_t>(ChunkSize())));
        chunk_.resize(n);
        const size_t got = file_.Read(chunk_.data(), n);
        if (got != n) {
          // The archive changed under the upload: what was sent is all there is.
          chunk_.clear();
          SetState(kStateSendFinish);
          return;
        }
        position_ += static_cast<int64_t>(n);
        ++chunkId_;
        SetState(kStateSendChunk);
      } else {
        SetState(kStateSendFinish);
      }
      return;
    }
    case kStateSendChunk: {
      eReferencedHolder<eSessionServer> session = ConnectedSession();
      const bool sent = session && session->SendCrashUploadChunk(uploadId_, chunkId_, chunk_);
      SetState(sent ? kStateWaitChunkAck : kStateWaitConnection);
      return;
    }
    case kStateSendFinish: {
      eReferencedHolder<eSessionServer> session = ConnectedSession();
      const bool sent = session && session->SendCrashUploadFinish(uploadId_);
      SetState(sent ? kStateWaitFinishAck : kStateWaitConnection);
      return;
    }
    case kStateClose: {
      Unregister();
      transport_.Disconnect();
      const int64_t deadline = DeadlineAfter(g_controlTransportCGCloseTimeout.Value());
      while (!transport_.IsIdle() && deadline != 0 && !DeadlineReached(deadline)) {
        transport_.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      transport_.Close();
      SetState(kStateCloseFile);
      return;
    }
    case kStateCloseFile:
      file_.Close();
      SetState(kStateDelete);
      return;
    case kStateDelete: {
      bool deleted = true;
      if (eFileName::Exists(archive_, 0) && !eFileName::Delete(archive_)) {
        xConsole::WarningS(__FILE__, __LINE__, "[eCrashReporter] can't delete processed crash report");
        deleted = false;
      }
      if (onConfirmed_) onConfirmed_(archive_, deleted);
      SetState(COMPLETED);
      return;
    }
    default:
      // 5, 7, 10, 12, 14: waiting.
      return;
  }
}

void eCrashReportActionSend::Update() {
  if (IsFinal()) return;
  transport_.Update();
  if (GetState() == kStateFinished) SetState(kStateClose);
}

void eCrashReportActionSend::OnSessionConnected(eSessionServer*) {
  if (GetState() != kStateWaitConnection) return;
  switch (resumeState_) {
    case kStateSendStart:
    case kStateWaitStartAck:
      SetState(kStateSendStart);
      return;
    case kStateSendChunk:
    case kStateWaitChunkAck:
      SetState(kStateSendChunk);
      return;
    case kStateSendFinish:
    case kStateWaitFinishAck:
      SetState(kStateSendFinish);
      return;
    default:
      return;
  }
}

void eCrashReportActionSend::OnSessionDisconnected(eSessionServer*) {
  const int state = GetState();
  if (state >= kStateSendStart && state <= kStateWaitFinishAck) SetState(kStateWaitConnection);
}

void eCrashReportActionSend::OnCrashUploadStartAck(eSessionServer*, int32_t requestId,
                                                   int64_t uploadId) {
  if (GetState() != kStateWaitStartAck || requestId != requestId_) return;
  uploadId_ = uploadId;
  SetState(kStateReadChunk);
}

void eCrashReportActionSend::OnCrashUploadChunkAck(eSessionServer*, int64_t uploadId,
                                                   int32_t chunkId) {
  if (GetState() != kStateWaitChunkAck || uploadId != uploadId_ || chunkId != chunkId_) return;
  chunk_.clear();
  SetState(kStateReadChunk);
}

void eCrashReportActionSend::OnCrashUploadFinishAck(eSessionServer*, int64_t uploadId) {
  if (GetState() != kStateWaitFinishAck || uploadId != uploadId_) return;
  uploadId_ = -1;
  SetState(kStateFinished);
}

}  // namespace xClientAPI
