// The data-gateway transfer operations: the session life cycle, the upload
// of a stored payload and the download into the storage.
#include "client_api/internal/dg_transfer.h"

#include <algorithm>

#include "base/auth_hash.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/internal/resource_control.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "zvk_crypto/crypt.h"

namespace xClientAPI {

namespace {

using UploadSessionResult = xBase::eResourceUploadSessionCreateResult;
using DownloadSessionResult = xBase::eResourceDownloadSessionCreateResult;

template <class F>
bool SendThroughResourceJob(xTransport::eSession* session, F&& send) {
  if (session == nullptr) return false;
  auto* job = session->FindJob<xTransportClientSW::eJobSWResource>();
  if (job == nullptr) return false;
  eReferencedHolder<xTransportClientSW::eJobSWResource> held = AdoptRef(job);
  return send(*held);
}

}  // namespace

// The operation's processor at the main service; forwards to the operation
// until it lets go.
class eResourceOperationLoading::eSWProcessor : public xTransportClientSW::eProcessorSWResource {
 public:
  explicit eSWProcessor(eResourceOperationLoading* owner) : owner_(owner) {}
  void Drop() { owner_ = nullptr; }

  void OnSessionDisconnected(xTransportClientSW::eSessionSW*) override {
    if (owner_ != nullptr) owner_->OnSWDisconnected();
  }
  void OnResourceUploadSessionCreateAck(xTransportClientSW::eSessionSW*, const std::string& link,
                                        UploadSessionResult result, const std::string& address,
                                        int32_t session_id, const std::string& key) override {
    if (owner_ != nullptr) owner_->OnSWUploadSessionCreateAck(link, result, address, session_id, key);
  }
  void OnResourceDownloadSessionCreateAck(xTransportClientSW::eSessionSW*, const std::string& link,
                                          DownloadSessionResult result, const std::string& address,
                                          int32_t session_id, const std::string& key,
                                          uint32_t resource_size) override {
    if (owner_ != nullptr) {
      owner_->OnSWDownloadSessionCreateAck(link, result, address, session_id, key, resource_size);
    }
  }
  void OnResourceDownloadSessionDestroy(xTransportClientSW::eSessionSW*, const std::string& address,
                                        int32_t session_id) override {
    if (owner_ != nullptr && !owner_->IsUpload()) owner_->OnSWDownloadSessionDestroy(address, session_id);
  }
  void OnResourceUploadSessionDestroyAck(xTransportClientSW::eSessionSW*,
                                         const std::string& address, int32_t session_id) override {
    if (owner_ != nullptr && owner_->IsUpload()) owner_->OnSWSessionDestroyAck(address, session_id);
  }
  void OnResourceDownloadSessionDestroyAck(xTransportClientSW::eSessionSW*,
                                           const std::string& address,
                                           int32_t session_id) override {
    if (owner_ != nullptr && !owner_->IsUpload()) owner_->OnSWSessionDestroyAck(address, session_id);
  }

 private:
  eResourceOperationLoading* owner_;
};

// The operation's processor at its gateway transport.
class eResourceOperationLoading::eDGProcessor : public xTransportClientDG::eProcessorDG {
 public:
  explicit eDGProcessor(eResourceOperationLoading* owner) : owner_(owner) {}
  void Drop() { owner_ = nullptr; }

  void OnSessionConnected(xTransportClientDG::eSessionDG*) override {
    if (owner_ != nullptr) owner_->OnDGConnected();
  }
  void OnSessionDisconnected(xTransportClientDG::eSessionDG*) override {
    if (owner_ != nullptr) owner_->OnDGDisconnected();
  }
  void OnSessionCryptoEstablished(xTransportClientDG::eSessionDG*) override {
    if (owner_ != nullptr) owner_->OnDGCryptoEstablished();
  }
  void OnResourceUploadStartAck(xTransportClientDG::eSessionDG*, int32_t session_id, uint32_t size,
                                xTransportClientDG::eResourceUploadStartResult result) override {
    if (owner_ != nullptr) owner_->OnDGUploadStartAck(session_id, size, result);
  }
  void OnResourcePutAck(xTransportClientDG::eSessionDG*, int32_t session_id, uint32_t sequence,
                        xTransportClientDG::eResourcePutAckResult result) override {
    if (owner_ != nullptr) owner_->OnDGPutAck(session_id, sequence, result);
  }
  void OnResourcePutCompleteAck(xTransportClientDG::eSessionDG*, int32_t session_id) override {
    if (owner_ != nullptr) owner_->OnDGPutCompleteAck(session_id);
  }
  void OnResourceDownloadStartAck(xTransportClientDG::eSessionDG*, int32_t session_id,
                                  uint32_t size,
                                  xTransportClientDG::eResourceDownloadStartResult result) override {
    if (owner_ != nullptr) owner_->OnDGDownloadStartAck(session_id, size, result);
  }
  void OnResourcePut(xTransportClientDG::eSessionDG*, int32_t session_id, uint32_t sequence,
                     const std::string& payload) override {
    if (owner_ != nullptr) owner_->OnDGPut(session_id, sequence, payload);
  }
  void OnResourcePutComplete(xTransportClientDG::eSessionDG*, int32_t session_id) override {
    if (owner_ != nullptr) owner_->OnDGPutComplete(session_id);
  }

 private:
  eResourceOperationLoading* owner_;
};

// ---- eResourceOperationLoading ----

eResourceOperationLoading::eResourceOperationLoading(eClientImpl& client,
                                                     eResourceControlImpl& control,
                                                     eResourceImpl& record, const std::string& key)
    : eResourceOperationCFS(client, control.GetCryptoStorage(), record, key),
      control_(control),
      sw_processor_(MakeReferenced<eSWProcessor>(this)),
      dg_processor_(MakeReferenced<eDGProcessor>(this)) {}

eResourceOperationLoading::~eResourceOperationLoading() {
  Stop();
  ReleaseTransport();
  sw_processor_->Drop();
  dg_processor_->Drop();
  ForgetSessionKey();
}

void eResourceOperationLoading::ForgetSessionKey() { xCrypt::SecureWipe(dg_session_key_); }

void eResourceOperationLoading::TakeSessionKey(const std::string& session_key) {
  ForgetSessionKey();
  dg_session_key_ = session_key;
}

void eResourceOperationLoading::Start() {
  GetClient().GetTransportSW().ProcessorRegister(sw_processor_.get());
  sw_registered_ = true;
  SetState(kWaitEntered);
}

void eResourceOperationLoading::Stop() {
  if (!sw_registered_) return;
  sw_registered_ = false;
  GetClient().GetTransportSW().ProcessorUnregister(sw_processor_.get());
}

void eResourceOperationLoading::ReleaseTransport() {
  if (dg_transport_ == nullptr) return;
  dg_transport_->ProcessorUnregister(dg_processor_.get());
  if (!control_.GetTransportsDG().TransportRelease(dg_transport_) && dg_transport_ != nullptr) {
    dg_transport_->Release();
    dg_transport_ = nullptr;
  }
}

xTransportClientDG::eSessionDG* eResourceOperationLoading::GatewaySession() const {
  return dg_transport_ != nullptr ? dg_transport_->GetSessionDG() : nullptr;
}

void eResourceOperationLoading::StoreProcessedSize(uint32_t processed_size, bool force) {
  GetRecord().SetProcessedSize(processed_size);
  if (!force && processed_size != GetRecord().size && next_size_write_ != 0 &&
      !DeadlineReached(next_size_write_)) {
    return;
  }
  next_size_write_ = DeadlineAfter(g_resourceProcessedSizeWritePeriod.Value());
  GetClient().GetDB().Push(
      MakeReferenced<eDBResourceProcessedSizeUpdate>(GetRecord().Id, processed_size).get());
}

void eResourceOperationLoading::OpenStreamWhenFree() {
  CloseStream();
  if (IsStreamGone()) {
    SetState(kStateOpen);
  } else {
    open_pending_ = true;
  }
}

void eResourceOperationLoading::Update() {
  DeliverStreamEvents();
  if (open_pending_ && (IsFinished() || GetResult() != 0)) open_pending_ = false;
  if (open_pending_ && IsStreamGone()) {
    open_pending_ = false;
    SetState(kStateOpen);
    return;
  }
  switch (GetState()) {
    case kWaitEntered:
      if (GetClient().State() == xRD::ENTERED && GetResult() == 0) SetState(kSessionRequest);
      break;
    case kConnectWait:
      // A connection that stayed up (a chunk that could not be sent) gets no
      // new connected event.
      if (GatewaySession() != nullptr && GatewaySession()->IsConnected()) SetState(kStartSend);
      break;
    case kClosing:
      CloseStream();
      if (dg_transport_ != nullptr) dg_transport_->Disconnect();
      SetState(kClosingWait);
      break;
    case kClosingWait:
      // A download is done once the storage has closed the file it wrote:
      // the load reads it next.
      if ((dg_transport_ == nullptr || dg_transport_->IsClosed()) && (IsUpload() || IsStreamGone())) {
        ReleaseTransport();
        coder_.reset();
        SetState(kSessionRelease);
      }
      break;
    case kCleanUp:
      CloseStream();
      ReleaseTransport();
      coder_.reset();
      SetState(GetResult() == kResultRecalled ? static_cast<int>(FINISHED) : static_cast<int>(kSessionRelease));
      break;
    default:
      break;
  }
}

void eResourceOperationLoading::OnStateChanged(int previous_state) {
  eResourceOperationCFS::OnStateChanged(previous_state);
  switch (GetState()) {
    case kSessionRequest:
      SendSessionRequest();
      break;
    case kTransportTake:
      TakeTransport();
      break;
    case kStartSend:
      SendStart();
      break;
    case kStarted: {
      xTransportClientDG::eSessionDG* session = GatewaySession();
      if (session != nullptr && session->IsCryptoChannelUp()) {
        OnChannelReady();
      } else {
        SetState(kWaitCrypto);
      }
      break;
    }
    case kStateOpened:
      SetState(IsUpload() ? kReady : kTransportTake);
      break;
    case kReady:
      OnStreamReady();
      break;
    case kAllTransferred:
      OnAllTransferred();
      break;
    case kSessionRelease:
      ReleaseSession();
      break;
    case FINISHED:
      // A success that left bytes over asks for a new session.
      if (GetResult() == 0 && GetRecord().processedSize != GetRecord().size) {
        dg_address_.clear();
        dg_session_id_ = -1;
        ForgetSessionKey();
        SetState(kWaitEntered);
      }
      break;
    default:
      break;
  }
}

void eResourceOperationLoading::SendSessionRequest() {
  eReferencedHolder<xTransport::eSession> session = AdoptRef(sw_processor_->GetSession());
  const std::string& link = GetRecord().Link.Link;
  const bool sent = SendThroughResourceJob(session.get(), [&](auto& job) {
    return IsUpload() ? job.SendResourceUploadSessionCreate(link)
                      : job.SendResourceDownloadSessionCreate(link);
  });
  SetState(sent ? kSessionWait : kWaitEntered);
}

void eResourceOperationLoading::OnSWUploadSessionCreateAck(const std::string& link,
                                                           UploadSessionResult result,
                                                           const std::string& address,
                                                           int32_t session_id,
                                                           const std::string& session_key) {
  if (!IsUpload() || GetState() != kSessionWait || link != GetRecord().Link.Link) return;
  switch (result) {
    case UploadSessionResult::SUCCESS:
      dg_address_ = address;
      dg_session_id_ = session_id;
      TakeSessionKey(session_key);
      SetState(kTransportTake);
      break;
    case UploadSessionResult::DG_USER_NOT_RESOURCE_OWNER:
      Finish(kResultNotOwner);
      break;
    case UploadSessionResult::DG_IN_READ_ONLY_MODE:
    case UploadSessionResult::DG_HAS_NO_ENOUGH_SPACE_AVAILABLE:
    case UploadSessionResult::SERVICE_TEMPORARY_NOT_VALID:
      Finish(kResultSessionRefused);
      break;
    case UploadSessionResult::DG_IS_OFFLINE:
      Finish(kResultGatewayOffline);
      break;
    case UploadSessionResult::RESOURCE_NOT_FOUND:
      Finish(kResultNotFound);
      break;
    default:
      break;  // a value the protocol does not list
  }
}

void eResourceOperationLoading::TakeTransport() {
  // The coder takes exactly 32 key bytes; a key of another length is never
  // read past its end and counts as no coder.
  if (dg_session_key_.size() == 32) {
    coder_ = std::make_unique<xCrypt::eCipherCoder>(IsUpload(), xCrypt::kAES, xCrypt::kECB,
                                                    dg_session_key_.data(), 32u, nullptr, 0u);
  }
  if (coder_ == nullptr || !coder_->IsKeyValid()) {
    coder_.reset();
    Finish(kResultNoCoder);
    return;
  }
  ReleaseTransport();
  dg_transport_ = control_.GetTransportsDG().TransportGet(dg_address_, "", -1);
  if (dg_transport_ == nullptr) {
    Finish(kResultNoCoder);
    return;
  }
  dg_transport_->ProcessorRegister(dg_processor_.get());
  SetState(kConnectWait);
}

void eResourceOperationLoading::OnDGConnected() {
  if (GetState() == kConnectWait) SetState(kStartSend);
}

void eResourceOperationLoading::SendStart() {
  xTransportClientDG::eSessionDG* session = GatewaySession();
  const uint32_t processed = GetRecord().processedSize;
  const bool sent = session != nullptr &&
                    (IsUpload() ? session->SendResourceUploadStart(dg_session_id_, processed)
                                : session->SendResourceDownloadStart(dg_session_id_, processed));
  if (!sent) {
    SetState(kConnectWait);
    return;
  }
  ++start_count_;
  std::string key_text =
      xBase::MakeHash64(GetClient().GetDesc().privacy.approveCodeHash, dg_session_key_);
  session->SetKeyText(key_text);
  xCrypt::SecureWipe(key_text);
  // The gateway opens the crypto channel once it has taken the start: this
  // side's key pairs are made while it does (what the start's answer then
  // waits for is the agreement alone). Without them the SIN makes its own.
  static_cast<void>(session->PrepareCryptoChannelAnswer());
  SetState(kStartWait);
}

void eResourceOperationLoading::OnDGUploadStartAck(
    int32_t session_id, uint32_t size, xTransportClientDG::eResourceUploadStartResult result) {
  if (GetState() != kStartWait || session_id != dg_session_id_) return;
  // A resume point beyond the resource cannot be right: nothing is sent
  // from there.
  if (result != xTransportClientDG::eResourceUploadStartResult::SUCCESS ||
      size > GetRecord().size) {
    Finish(kResultStartRefused);
    return;
  }
  ConfirmSize(size);
  StoreProcessedSize(size, true);
  SetState(kStarted);
}

void eResourceOperationLoading::OnDGCryptoEstablished() {
  if (GetState() == kWaitCrypto) OnChannelReady();
}

void eResourceOperationLoading::OnChannelReady() {
  if (!IsUpload()) {
    SetState(kReady);
  } else {
    SetState(content_held_ ? kWaitContent : kStateOpen);
  }
}

void eResourceOperationLoading::ReleaseContent(const std::string& key) {
  if (!content_held_) return;
  content_held_ = false;
  SetKey(key);
  if (GetState() != kWaitContent) return;
  if (IsUpload()) {
    SetState(kStateOpen);
  } else {
    OpenStreamWhenFree();
  }
}

void eResourceOperationLoading::OnDGDisconnected() {
  if (GetState() == kClosingWait || GetResult() != 0 || IsFinished() || dg_transport_ == nullptr) {
    return;
  }
  // An interruption: the row holds where the transfer stands.
  if (GetState() == kTransferring) StoreProcessedSize(GetRecord().processedSize, true);
  SetState(kConnectWait);
}

void eResourceOperationLoading::OnStreamReady() {
  SetState(GetRecord().processedSize == GetRecord().size ? kAllTransferred : kTransferring);
}

void eResourceOperationLoading::ReleaseSession() {
  CloseStream();
  // The transfer is over: only the address and id name the session now.
  ForgetSessionKey();
  eReferencedHolder<xTransport::eSession> session = AdoptRef(sw_processor_->GetSession());
  if (session != nullptr && !dg_address_.empty() && dg_session_id_ != -1) {
    const bool sent = SendThroughResourceJob(session.get(), [&](auto& job) {
      return IsUpload() ? job.SendResourceUploadSessionDestroy(dg_address_, dg_session_id_)
                        : job.SendResourceDownloadSessionDestroy(dg_address_, dg_session_id_);
    });
    if (sent) {
      SetState(kSessionReleaseWait);
      return;
    }
  }
  SetState(FINISHED);
}

void eResourceOperationLoading::OnSWSessionDestroyAck(const std::string& address,
                                                      int32_t session_id) {
  if (GetState() != kSessionReleaseWait || address != dg_address_ || session_id != dg_session_id_) {
    return;
  }
  SetState(FINISHED);
}

void eResourceOperationLoading::OnSWDisconnected() {
  if (IsFinished() || GetState() == CREATED || GetResult() != 0) return;
  if (GetState() == kSessionReleaseWait) {
    SetState(FINISHED);
    return;
  }
  Restart();
}

void eResourceOperationLoading::Restart() {
  open_pending_ = false;
  CloseStream();
  ReleaseTransport();
  coder_.reset();
  ForgetSessionKey();  // a new session brings its own
  SetState(kWaitEntered);
}

void eResourceOperationLoading::OnSWDownloadSessionCreateAck(const std::string& link,
                                                             DownloadSessionResult result,
                                                             const std::string& address,
                                                             int32_t session_id,
                                                             const std::string& session_key,
                                                             uint32_t resource_size) {
  if (IsUpload() || GetState() != kSessionWait || link != GetRecord().Link.Link) return;
  switch (result) {
    case DownloadSessionResult::SUCCESS:
      dg_address_ = address;
      dg_session_id_ = session_id;
      TakeSessionKey(session_key);
      // Bytes already held beyond the size the service names cannot belong
      // to this content.
      if (GetRecord().processedSize > resource_size) StoreProcessedSize(0, true);
      if (GetRecord().size != resource_size) {
        GetRecord().size = resource_size;
        GetClient().GetDB().Push(
            MakeReferenced<eDBResourceSizeUpdate>(GetRecord().Id, resource_size).get());
      }
      if (content_held_) {
        // The stream opens once the key is there, after the start.
        SetState(kTransportTake);
      } else {
        // A stream closed for an earlier session may still hold the file.
        OpenStreamWhenFree();
      }
      break;
    case DownloadSessionResult::SERVICE_TEMPORARY_NOT_VALID: Finish(kResultSessionRefused); break;
    case DownloadSessionResult::DG_OFFLINE: Finish(kResultGatewayOffline); break;
    case DownloadSessionResult::HAS_NO_RIGHTS: Finish(kResultNoRights); break;
    case DownloadSessionResult::RESOURCE_NOT_FOUND: Finish(kResultNotFound); break;
    case DownloadSessionResult::RESOURCE_NOT_READY: Finish(kResultNotReady); break;
    case DownloadSessionResult::RESOURCE_RECALLED_BY_OWNER: Finish(kResultRecalled); break;
    case DownloadSessionResult::RESOURCE_LOST: Finish(kResultLost); break;
    default:
      break;  // a value the protocol does not list
  }
}

void eResourceOperationLoading::OnSWDownloadSessionDestroy(const std::string& address,
                                                           int32_t session_id) {
  if (address != dg_address_ || session_id != dg_session_id_) return;
  eReferencedHolder<xTransport::eSession> session = AdoptRef(sw_processor_->GetSession());
  static_cast<void>(SendThroughResourceJob(session.get(), [&](auto& job) {
    return job.SendResourceDownloadSessionDestroyAck(address, session_id);
  }));  // best effort: an unanswered push is sent again by the service
  if (IsFinished() || GetResult() != 0 || GetState() < kStarted || GetState() == kSessionReleaseWait) {
    return;
  }
  dg_address_.clear();
  dg_session_id_ = -1;
  Restart();
}

// ---- eResourceOperationUploading ----

void eResourceOperationUploading::OnStateChanged(int previous_state) {
  // The stream is reopened at the acknowledged resume point after the next
  // start.
  if (GetState() == kConnectWait) CloseStream();
  eResourceOperationLoading::OnStateChanged(previous_state);
}

void eResourceOperationUploading::QueueReads() {
  for (eReadAhead& read : reads_) {
    if (read.sequence != 0) continue;
    const uint32_t left = GetRecord().size - GetRecord().processedSize - read_ahead_bytes_;
    if (left == 0) return;
    xCFS::eStream* stream = GetStream();
    if (stream == nullptr) {
      SetState(kConnectWait);
      return;
    }
    read.sequence = next_read_sequence_++;
    read.size = std::min(left, kStorageChunkSize);
    read.done = false;
    read_ahead_bytes_ += read.size;
    stream->AddRequest(read.buffer.get(), read.size, static_cast<int>(read.sequence));
  }
}

eResourceOperationUploading::eReadAhead* eResourceOperationUploading::FindRead(uint32_t sequence) {
  if (sequence == 0) return nullptr;
  for (eReadAhead& read : reads_) {
    if (read.sequence == sequence) return &read;
  }
  return nullptr;
}

void eResourceOperationUploading::OnStreamReady() {
  eResourceOperationLoading::OnStreamReady();
  if (GetState() != kTransferring) return;
  current_sequence_ = 1;
  awaiting_ack_ = false;
  // Made for the connection before; this start may be on another.
  prepared_.Clear();
  prepared_sequence_ = 0;
  // A read queued at a stream closed before may still hold the old buffers.
  for (eReadAhead& read : reads_) {
    read.buffer = MakeReferenced<xCFS::eBuffer>(kStorageChunkSize);
    read.sequence = 0;
    read.done = false;
  }
  next_read_sequence_ = 1;
  read_ahead_bytes_ = 0;
  QueueReads();
}

void eResourceOperationUploading::OnStreamData(int result, int request_id, xCFS::eBuffer*,
                                               uint32_t size) {
  eResourceOperationLoading::OnStreamData(result, request_id, nullptr, size);
  if (GetResult() != 0 || IsFinished() || GetState() != kTransferring) return;
  eReadAhead* read = FindRead(static_cast<uint32_t>(request_id));
  if (read == nullptr || read->done) return;
  // The stream reads in order, so a chunk shorter than asked for leaves its
  // bytes to the reads after it.
  if (size < read->size) {
    read_ahead_bytes_ -= read->size - size;
    read->size = size;
  }
  // Sealed while the chunk before is still on its way.
  if (!SealRead(*read)) {
    SetState(kConnectWait);
    return;
  }
  read->done = true;
  if (read->sequence == current_sequence_ && !awaiting_ack_) {
    SendRead(*read);
    return;
  }
  // The chunk before is on its way.
  if (read->sequence == current_sequence_ + 1) PrepareNext();
}

bool eResourceOperationUploading::SealRead(eReadAhead& read) {
  xCrypt::eCipherCoder* coder = GetCoder();
  const unsigned needed = coder != nullptr ? coder->GetOutputSize(read.size) : 0;
  if (needed == 0) return false;
  if (read.sealed.size() < needed) read.sealed.assign(needed, '\0');
  read.sealed_length = coder->Process(read.sealed.data(), static_cast<unsigned>(read.sealed.size()),
                                      read.buffer->GetData(), read.size);
  return read.sealed_length != 0;
}

void eResourceOperationUploading::PrepareNext() {
  const uint32_t sequence = current_sequence_ + 1;
  eReadAhead* read = FindRead(sequence);
  if (!awaiting_ack_ || read == nullptr || !read->done || prepared_sequence_ == sequence) return;
  xTransportClientDG::eSessionDG* session = GatewaySession();
  if (session != nullptr &&
      session->PrepareResourcePut(GetSessionId(), sequence, read->sealed, read->sealed_length,
                                  prepared_)) {
    prepared_sequence_ = sequence;
    prepared_session_id_ = GetSessionId();
  }
}

void eResourceOperationUploading::SendRead(eReadAhead& read) {
  xTransportClientDG::eSessionDG* session = GatewaySession();
  const bool prepared = !prepared_.IsEmpty() && prepared_sequence_ == read.sequence &&
                        prepared_session_id_ == GetSessionId();
  prepared_sequence_ = 0;
  const bool sent =
      session != nullptr &&
      (prepared ? session->SendPrepared(prepared_)
                : session->SendResourcePut(GetSessionId(), read.sequence, read.sealed,
                                           read.sealed_length));
  prepared_.Clear();
  if (!sent) {
    SetState(kConnectWait);
    return;
  }
  awaiting_ack_ = true;
  const uint32_t size = read.size;
  read.sequence = 0;
  read.done = false;
  read_ahead_bytes_ -= size;
  StoreProcessedSize(GetRecord().processedSize + size, false);
  QueueReads();
  // The chunk after this one may be read already; it waited for this one
  // to leave before it could be encoded for the channel.
  PrepareNext();
}

void eResourceOperationUploading::OnDGPutAck(int32_t session_id, uint32_t sequence,
                                             xTransportClientDG::eResourcePutAckResult result) {
  if (GetState() != kTransferring || session_id != GetSessionId()) return;
  if (result != xTransportClientDG::eResourcePutAckResult::SUCCESS ||
      sequence != current_sequence_ || !awaiting_ack_) {
    Finish(kResultChunk);
    return;
  }
  awaiting_ack_ = false;
  // One chunk is in flight at a time: what was sent is what the gateway holds.
  ConfirmSize(GetRecord().processedSize);
  if (GetRecord().processedSize == GetRecord().size) {
    SetState(kAllTransferred);
    return;
  }
  ++current_sequence_;
  eReadAhead* read = FindRead(current_sequence_);
  if (read != nullptr && read->done) SendRead(*read);
}

void eResourceOperationUploading::OnAllTransferred() {
  xTransportClientDG::eSessionDG* session = GatewaySession();
  if (session != nullptr && session->SendResourcePutComplete(GetSessionId())) {
    SetState(kPutCompleteWait);
  } else {
    SetState(kConnectWait);
  }
}

void eResourceOperationUploading::OnDGPutCompleteAck(int32_t session_id) {
  if (GetState() == kPutCompleteWait && session_id == GetSessionId()) SetState(kClosing);
}

// ---- eResourceOperationDownloading ----

eResourceOperationDownloading::eResourceOperationDownloading(eClientImpl& client,
                                                             eResourceControlImpl& control,
                                                             eResourceImpl& record,
                                                             const std::string& key)
    : eResourceOperationLoading(client, control, record, key),
      buffers_pool_("rd_resource_operation_downloading_cfs_buffers_pool",
                    g_resourceOperationDownloadingCFSBuffersPoolInitialSize.Value(),
                    std::max(1, g_resourceOperationDownloadingCFSBuffersPoolAutoExpandStepSize.Value()),
                    static_cast<int>(kStorageChunkSize)) {}

eResourceOperationDownloading::~eResourceOperationDownloading() = default;

void eResourceOperationDownloading::OnStateChanged(int previous_state) {
  // A new transfer session: a reopening of the last one's stream is over.
  if (GetState() == kWaitEntered) {
    reopening_ = false;
    early_chunk_ = eEarlyChunk();
  }
  // A new stream: nothing is queued at it yet.
  if (GetState() == kStateOpened) ForgetWrites();
  if (GetState() == kStateOpened && reopening_) {
    // The stream reopened at the acknowledged size; the gateway session is
    // already started.
    eResourceOperationCFS::OnStateChanged(previous_state);
    reopening_ = false;
    stream_position_ = GetRecord().processedSize;
    if (!IsFinished() && GetResult() == 0) SetState(kReady);
    return;
  }
  if (GetState() == kStateOpened) stream_position_ = GetRecord().processedSize;
  eResourceOperationLoading::OnStateChanged(previous_state);
}

void eResourceOperationDownloading::ForgetWrites() {
  writes_.clear();
  queued_bytes_ = 0;
  held_ack_ = 0;
  complete_pending_ = false;
  failing_ = false;
}

void eResourceOperationDownloading::OnDGDownloadStartAck(
    int32_t session_id, uint32_t size, xTransportClientDG::eResourceDownloadStartResult result) {
  if (GetState() != kStartWait || session_id != GetSessionId()) return;
  if (result != xTransportClientDG::eResourceDownloadStartResult::SUCCESS ||
      size > GetRecord().size) {
    Finish(kResultStartRefused);
    return;
  }
  expected_sequence_ = 1;
  early_chunk_ = eEarlyChunk();  // chunks of an earlier start
  // Writes still queued, or a stream that stands elsewhere, would put the
  // gateway's chunks at the wrong offset.
  const bool moved = size != stream_position_ || !writes_.empty();
  ForgetWrites();
  StoreProcessedSize(size, true);
  if (moved && GetStream() != nullptr) {
    // The open stream writes where the earlier start stood: reopen it at
    // the position the gateway sends from.
    reopening_ = true;
    OpenStreamWhenFree();
    return;
  }
  SetState(kStarted);
}

void eResourceOperationDownloading::OnStreamReady() {
  if (GetStream() == nullptr) {
    // Started ahead of its key: the stream opens at the size the start
    // acknowledgement named, and the gateway's first chunk waits for it.
    reopening_ = true;
    if (IsContentHeld()) {
      SetState(kWaitContent);
    } else {
      OpenStreamWhenFree();
    }
    return;
  }
  SetState(kTransferring);
  if (!early_chunk_.set) return;
  eEarlyChunk chunk = std::move(early_chunk_);
  early_chunk_ = eEarlyChunk();
  OnDGPut(chunk.session_id, chunk.sequence, chunk.payload);
}

void eResourceOperationDownloading::FailChunk() {
  if (writes_.empty()) {
    Finish(kResultChunk);
    return;
  }
  failing_ = true;
  held_ack_ = 0;
  complete_pending_ = false;
}

size_t eResourceOperationDownloading::WriteDepth() {
  return static_cast<size_t>(std::max(1, g_resourceDownloadWriteDepth.Value()));
}

bool eResourceOperationDownloading::SendAck(uint32_t sequence) {
  xTransportClientDG::eSessionDG* session = GatewaySession();
  return session != nullptr &&
         session->SendResourcePutAck(GetSessionId(), sequence,
                                     xTransportClientDG::eResourcePutAckResult::SUCCESS);
}

void eResourceOperationDownloading::OnDGPut(int32_t session_id, uint32_t sequence,
                                            const std::string& payload) {
  if (reopening_ && session_id == GetSessionId() && !early_chunk_.set) {
    early_chunk_ = eEarlyChunk{true, session_id, sequence, payload};
    return;
  }
  if (GetState() != kTransferring || session_id != GetSessionId() || failing_) return;
  xCrypt::eCipherCoder* coder = GetCoder();
  xCFS::eStream* stream = GetStream();
  const uint32_t left = GetRecord().size - GetRecord().processedSize - queued_bytes_;
  // A chunk while the acknowledgement of the one before is held, or after
  // the put-complete, was not asked for.
  if (sequence != expected_sequence_ || held_ack_ != 0 || complete_pending_ || coder == nullptr ||
      stream == nullptr || payload.empty() || payload.size() > 0xFFFFFFFFu) {
    FailChunk();
    return;
  }
  const unsigned length = static_cast<unsigned>(payload.size());
  if (coder->GetOutputSize(length) == 0 || coder->GetOutputSize(length) > kStorageChunkSize) {
    FailChunk();
    return;
  }
  // The channel has checked the chunk's tag already: the acknowledgement
  // leaves before the chunk is decrypted, so the gateway's next chunk is on
  // its way while this one is opened and queued. A chunk that then does not
  // open still fails the transfer before it reaches the storage. With the
  // write queue full the acknowledgement waits for a write to finish.
  const bool hold = writes_.size() + 1 >= WriteDepth();
  const bool acked = hold || SendAck(sequence);
  xCFS::eBuffer* buffer = buffers_pool_.GetBuffer();
  const unsigned plain = buffer != nullptr
                             ? coder->Process(buffer->GetData(), kStorageChunkSize, payload.data(),
                                              length)
                             : 0;
  // Every chunk but the one that completes the content is a whole chunk.
  const bool right_size = plain != 0 && plain <= left &&
                          (plain == kStorageChunkSize || plain == left);
  if (!right_size) {
    if (buffer != nullptr) buffers_pool_.Return(buffer);
    FailChunk();
    return;
  }
  ++expected_sequence_;
  stream_position_ += plain;
  writes_.push_back({sequence, plain});
  queued_bytes_ += plain;
  stream->AddRequest(buffer, plain, static_cast<int>(sequence));
  if (hold) {
    held_ack_ = sequence;
  } else if (!acked) {
    SetState(kConnectWait);
  }
}

void eResourceOperationDownloading::OnStreamData(int result, int request_id,
                                                 xCFS::eBuffer* buffer, uint32_t size) {
  if (buffer != nullptr) buffers_pool_.Return(buffer);
  eResourceOperationLoading::OnStreamData(result, request_id, buffer, size);
  if (GetResult() != 0 || IsFinished()) return;
  if (writes_.empty() || static_cast<uint32_t>(request_id) != writes_.front().sequence) return;
  const uint32_t queued = writes_.front().size;
  writes_.pop_front();
  queued_bytes_ -= queued;
  // Only what the storage has written counts: a resume starts from there.
  StoreProcessedSize(GetRecord().processedSize + size, false);
  GetClient().EventPost(new xRD::eEventUpdateResourceStateDownloading(GetRecord()));
  if (failing_) {
    if (writes_.empty()) Finish(kResultChunk);
    return;
  }
  if (GetState() != kTransferring) return;
  if (held_ack_ != 0 && writes_.size() < WriteDepth()) {
    const uint32_t sequence = held_ack_;
    held_ack_ = 0;
    if (!SendAck(sequence)) {
      SetState(kConnectWait);
      return;
    }
  }
  if (complete_pending_ && writes_.empty()) CompleteWhenWritten();
}

void eResourceOperationDownloading::OnDGPutComplete(int32_t session_id) {
  if (GetState() != kTransferring || session_id != GetSessionId() || failing_) return;
  if (held_ack_ != 0 || complete_pending_ ||
      GetRecord().processedSize + queued_bytes_ != GetRecord().size) {
    FailChunk();
    return;
  }
  complete_pending_ = true;
  if (writes_.empty()) CompleteWhenWritten();
}

void eResourceOperationDownloading::CompleteWhenWritten() {
  complete_pending_ = false;
  if (GetRecord().processedSize != GetRecord().size) {
    Finish(kResultChunk);
    return;
  }
  StoreProcessedSize(GetRecord().processedSize, true);
  xTransportClientDG::eSessionDG* session = GatewaySession();
  if (session == nullptr || !session->SendResourcePutCompleteAck(GetSessionId())) {
    SetState(kConnectWait);
    return;
  }
  SetState(kAllTransferred);
}

void eResourceOperationDownloading::OnAllTransferred() { SetState(kClosing); }

}  // namespace xClientAPI
