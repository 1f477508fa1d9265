// The local service's data gateway.
#include "local_service/internal/data_gateway.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/auth_hash.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "sw/sw_fields.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xLocalService {

using xTransportClientDG::eResourceDownloadStartResult;
using xTransportClientDG::eResourcePutAckResult;
using xTransportClientDG::eResourceUploadStartResult;

namespace {

// One chunk through the session key's coder (AES, ECB) into `out`, whose
// room is reused; false (and `out` empty) when the coder refuses it (a bad
// key, or ciphertext that does not open).
bool Code(xCrypt::eCipherCoder* coder, const std::string& input, std::string& out) {
  out.clear();
  if (coder == nullptr || input.empty()) return false;
  const unsigned capacity = coder->GetOutputSize(static_cast<unsigned>(input.size()));
  if (capacity == 0) return false;
  out.resize(capacity);
  const unsigned n =
      coder->Process(out.data(), capacity, input.data(), static_cast<unsigned>(input.size()));
  out.resize(n);
  return n != 0;
}

}  // namespace

eGatewayProcessor::eGatewayProcessor(eLocalStore* store, eContentStore* content)
    : store_(store), content_(content) {}

eGatewayProcessor::~eGatewayProcessor() {
  eCriticalSectionScope guard(lock_);
  for (auto& entry : transfers_) xTransportClientSW::xFields::Wipe(entry.second.key);
  transfers_.clear();
}

int eGatewayProcessor::GetUploadsCompleted() const {
  eCriticalSectionScope guard(lock_);
  return uploads_completed_;
}

int eGatewayProcessor::GetDownloadsCompleted() const {
  eCriticalSectionScope guard(lock_);
  return downloads_completed_;
}

void eGatewayProcessor::OnSessionConnected(eSessionClient* s) {
  eCriticalSectionScope guard(lock_);
  eTransfer& t = transfers_[s];
  t = eTransfer();
  t.session = eReferencedHolder<eSessionClient>(s);
}

void eGatewayProcessor::OnSessionDisconnected(eSessionClient* s) {
  eCriticalSectionScope guard(lock_);
  auto it = transfers_.find(s);
  if (it == transfers_.end()) return;
  xTransportClientSW::xFields::Wipe(it->second.key);
  transfers_.erase(it);
}

eGatewayProcessor::eTransfer* eGatewayProcessor::BoundLocked(eSessionClient* s, int32_t sessionId,
                                                             const char* what) {
  auto it = transfers_.find(s);
  if (it == transfers_.end() || it->second.sessionId == -1 || it->second.sessionId != sessionId) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / data gateway / %1% for session %2%, which this connection "
                              "did not start; ignored") %
                           what % sessionId);
    return nullptr;
  }
  return &it->second;
}

bool eGatewayProcessor::AcceptLocked(eSessionClient* s, int32_t sessionId, bool upload,
                                     eTransfer& t) {
  const std::optional<eGatewaySession> session = store_->FindGatewaySession(sessionId);
  if (!session || session->upload != upload) return false;
  const std::optional<eResourceRecord> resource = store_->FindResource(session->link);
  if (!resource || resource->recalled) return false;
  std::string approve_hash = store_->ApproveCodeHashOf(session->login, session->deviceInfo);
  if (approve_hash.empty()) return false;
  std::string key_text = xBase::MakeHash64(approve_hash, session->key);
  xTransportClientSW::xFields::Wipe(approve_hash);
  if (key_text.empty()) return false;
  s->SetKeyText(key_text);
  xTransportClientSW::xFields::Wipe(key_text);
  xTransportClientSW::xFields::Wipe(t.key);
  t.sessionId = sessionId;
  t.upload = upload;
  t.link = session->link;
  t.key = session->key;
  // Uploads open the chunks, downloads seal them.
  t.coder = std::make_unique<xCrypt::eCipherCoder>(!upload, xCrypt::kAES, xCrypt::kECB,
                                                   t.key.data(),
                                                   static_cast<unsigned>(t.key.size()), nullptr, 0);
  if (!t.coder->IsKeyValid()) t.coder.reset();
  t.total = resource->payloadSize;
  t.offset = 0;
  t.sequence = 0;
  t.inFlight = 0;
  t.completeSent = false;
  t.failed = false;
  return true;
}

void eGatewayProcessor::OnResourceUploadStart(eSessionClient* s, int32_t sessionId, uint32_t) {
  eCriticalSectionScope guard(lock_);
  eTransfer& t = transfers_[s];
  if (!t.session) t.session = eReferencedHolder<eSessionClient>(s);
  eResourceUploadStartResult result = eResourceUploadStartResult::SESSION_NOT_FOUND;
  if (refuse_upload_starts_ > 0) {
    --refuse_upload_starts_;
    ++upload_starts_refused_;
    t.sessionId = -1;
  } else if (AcceptLocked(s, sessionId, true, t)) {
    t.offset = content_->SizeOf(t.link);
    result = eResourceUploadStartResult::SUCCESS;
    t.refuseChunk = 0;
    if (refuse_upload_chunk_starts_ > 0) {
      --refuse_upload_chunk_starts_;
      t.refuseChunk = refuse_upload_chunk_;
      refuse_upload_chunk_ += refuse_upload_chunk_step_;
    }
    if (t.offset > t.total) {
      // More than the resource can hold: the file is not this resource's.
      xConsole::WarningS(__FILE__, __LINE__,
                         format("LOCAL / data gateway / content of session %1% is longer than "
                                "its resource") %
                             sessionId);
      t.sessionId = -1;
      result = eResourceUploadStartResult::SERVICE_TEMPORARY_NOT_VALID;
    }
  } else {
    t.sessionId = -1;
  }
  const uint32_t held = result == eResourceUploadStartResult::SUCCESS
                            ? static_cast<uint32_t>(t.offset)
                            : 0;
  if (!s->SendResourceUploadStartAck(sessionId, held, result)) return;
  if (result == eResourceUploadStartResult::SUCCESS && !s->IsCryptoChannelUp()) {
    static_cast<void>(s->StartCryptoChannel());  // a failure closes the connection
  }
}

eResourcePutAckResult eGatewayProcessor::StoreChunkLocked(eTransfer& t, const std::string& payload) {
  std::string& plain = t.plain;
  plain.clear();
  if (!Code(t.coder.get(), payload, plain) || plain.size() > kGatewayChunkSize ||
      t.offset + plain.size() > t.total || !content_->Append(t.link, plain)) {
    return eResourcePutAckResult::SERVICE_TEMPORARY_NOT_VALID;
  }
  t.offset += plain.size();
  return eResourcePutAckResult::SUCCESS;
}

void eGatewayProcessor::AckPutLocked(eSessionClient* s, int32_t sessionId, uint32_t sequenceNumber,
                                     eResourcePutAckResult result) {
  const bool misnumber = result == eResourcePutAckResult::SUCCESS && misnumber_after_chunks_ > 0 &&
                         --misnumber_after_chunks_ == 0;
  static_cast<void>(
      s->SendResourcePutAck(sessionId, misnumber ? sequenceNumber + 1 : sequenceNumber, result));
}

void eGatewayProcessor::OnResourcePut(eSessionClient* s, int32_t sessionId,
                                      uint32_t sequenceNumber, const std::string& payload) {
  bool drop = false;
  {
    eCriticalSectionScope guard(lock_);
    eTransfer* t = BoundLocked(s, sessionId, "chunk");
    if (t == nullptr) return;
    eResourcePutAckResult result = eResourcePutAckResult::SUCCESS;
    // The channel checked the chunk's tag before it came here. A chunk that
    // cannot be the last one is acknowledged at once, so the client's next
    // chunk is on its way while this one is opened and stored; one that
    // then fails to store fails the upload all the same: the chunk after it
    // is refused and nothing more is stored. The last chunk is acknowledged
    // only once it is stored, so an acknowledged last chunk means the
    // content is whole. (A test's cut connection needs the late answer.)
    const bool due = t->upload && sequenceNumber == t->sequence + 1;
    const bool refuse = due && t->refuseChunk != 0 && sequenceNumber == t->refuseChunk;
    const bool early = due && !refuse && !t->failed && t->total - t->offset > kGatewayChunkSize &&
                       drop_after_chunks_ != 1;
    if (early) AckPutLocked(s, sessionId, sequenceNumber, eResourcePutAckResult::SUCCESS);
    if (!due) {
      result = eResourcePutAckResult::CONNECTION_BROKEN;  // not the chunk that was due
    } else if (refuse) {
      t->refuseChunk = 0;
      ++upload_chunks_refused_;
      if (refused_chunk_ == eRefusedChunk::kStoredAnyway) {
        static_cast<void>(StoreChunkLocked(*t, payload));  // refused all the same
      } else if (refused_chunk_ == eRefusedChunk::kHeldDropped) {
        if (content_->Discard(t->link)) t->offset = 0;
      }
      result = eResourcePutAckResult::SERVICE_TEMPORARY_NOT_VALID;  // tests
    } else if (t->failed) {
      result = eResourcePutAckResult::SERVICE_TEMPORARY_NOT_VALID;  // one before it was lost
    } else {
      result = StoreChunkLocked(*t, payload);
    }
    if (result == eResourcePutAckResult::SUCCESS) {
      t->sequence = sequenceNumber;
      if (drop_after_chunks_ > 0 && --drop_after_chunks_ == 0) drop = true;
    } else if (early) {
      // Taken for the next number, so the chunk after it is refused.
      t->sequence = sequenceNumber;
      t->failed = true;
      xConsole::WarningS(__FILE__, __LINE__,
                         format("LOCAL / data gateway / chunk %1% of session %2% acknowledged but "
                                "not stored (%3%); the upload fails at its next chunk") %
                             sequenceNumber % sessionId % result);
    } else {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("LOCAL / data gateway / chunk %1% of session %2% refused (%3%)") %
                             sequenceNumber % sessionId % result);
    }
    if (!early && !drop) {
      AckPutLocked(s, sessionId, sequenceNumber, result);
      return;
    }
  }
  // Outside the lock: the transport calls in here with its own lock held.
  if (drop) s->Disconnect();
}

void eGatewayProcessor::RefuseUploadStarts(int count) {
  eCriticalSectionScope guard(lock_);
  refuse_upload_starts_ = count;
}

int eGatewayProcessor::GetUploadStartsRefused() const {
  eCriticalSectionScope guard(lock_);
  return upload_starts_refused_;
}

void eGatewayProcessor::RefuseUploadChunk(uint32_t index, int count, uint32_t step,
                                          eRefusedChunk what) {
  eCriticalSectionScope guard(lock_);
  refuse_upload_chunk_ = index;
  refuse_upload_chunk_starts_ = count;
  refuse_upload_chunk_step_ = step;
  refused_chunk_ = what;
}

int eGatewayProcessor::GetUploadChunksRefused() const {
  eCriticalSectionScope guard(lock_);
  return upload_chunks_refused_;
}

void eGatewayProcessor::DropAfterChunks(int count) {
  eCriticalSectionScope guard(lock_);
  drop_after_chunks_ = count;
}

void eGatewayProcessor::SpoilDownloadChunk(int index, eChunkFault fault) {
  eCriticalSectionScope guard(lock_);
  spoil_after_chunks_ = index;
  spoil_fault_ = fault;
}

void eGatewayProcessor::MisnumberUploadAck(int index) {
  eCriticalSectionScope guard(lock_);
  misnumber_after_chunks_ = index;
}

void eGatewayProcessor::ResumeNextDownloadFrom(uint32_t offset) {
  eCriticalSectionScope guard(lock_);
  resume_download_from_ = offset;
}

void eGatewayProcessor::OnResourcePutComplete(eSessionClient* s, int32_t sessionId) {
  {
    eCriticalSectionScope guard(lock_);
    eTransfer* t = BoundLocked(s, sessionId, "completion");
    if (t == nullptr || !t->upload) return;
    if (t->offset == t->total) {
      static_cast<void>(store_->MarkUploaded(t->link));
      if (s->SendResourcePutCompleteAck(sessionId)) ++uploads_completed_;
      return;
    }
    // The client is ahead of what was stored: it starts again from the
    // gateway's resume point on its next connection.
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / data gateway / session %1% completed with %2% of %3% "
                              "bytes; connection closed") %
                           sessionId % t->offset % t->total);
  }
  // Outside the lock: the transport calls in here with its own lock held.
  s->Disconnect();
}

void eGatewayProcessor::OnResourceDownloadStart(eSessionClient* s, int32_t sessionId,
                                                uint32_t processedSize) {
  if (!StartDownload(s, sessionId, processedSize)) s->Disconnect();
}

bool eGatewayProcessor::StartDownload(eSessionClient* s, int32_t sessionId,
                                            uint32_t processedSize) {
  eCriticalSectionScope guard(lock_);
  eTransfer& t = transfers_[s];
  if (!t.session) t.session = eReferencedHolder<eSessionClient>(s);
  t.next.prepared.Clear();  // made for an earlier start
  eResourceDownloadStartResult result = eResourceDownloadStartResult::SESSION_NOT_FOUND;
  if (AcceptLocked(s, sessionId, false, t)) {
    result = eResourceDownloadStartResult::SUCCESS;
    if (content_->SizeOf(t.link) != t.total) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("LOCAL / data gateway / content of session %1% is not whole") %
                             sessionId);
      t.sessionId = -1;
      result = eResourceDownloadStartResult::SERVICE_TEMPORARY_NOT_VALID;
    }
    // A client that claims more than there is starts over.
    t.offset = processedSize <= t.total ? processedSize : 0;
    if (resume_download_from_ >= 0 && t.offset > static_cast<uint64_t>(resume_download_from_)) {
      t.offset = static_cast<uint64_t>(resume_download_from_);
      resume_download_from_ = -1;
    }
  } else {
    t.sessionId = -1;
  }
  const uint32_t from = result == eResourceDownloadStartResult::SUCCESS
                            ? static_cast<uint32_t>(t.offset)
                            : 0;
  if (!s->SendResourceDownloadStartAck(sessionId, from, result)) return true;
  if (result != eResourceDownloadStartResult::SUCCESS) return true;
  if (s->IsCryptoChannelUp()) return SendNextLocked(t);
  static_cast<void>(s->StartCryptoChannel());  // chunks follow once it is up
  return true;
}

void eGatewayProcessor::OnSessionCryptoEstablished(eSessionClient* s) {
  bool keep = true;
  {
    eCriticalSectionScope guard(lock_);
    auto it = transfers_.find(s);
    if (it == transfers_.end()) return;
    eTransfer& t = it->second;
    if (t.sessionId != -1 && !t.upload && t.sequence == 0) keep = SendNextLocked(t);
  }
  if (!keep) s->Disconnect();
}

bool eGatewayProcessor::SendNextLocked(eTransfer& t) {
  if (t.offset >= t.total) {
    t.next.prepared.Clear();
    if (!t.completeSent) t.completeSent = t.session->SendResourcePutComplete(t.sessionId);
    return true;
  }
  bool sent;
  if (!t.next.prepared.IsEmpty() && t.next.offset == t.offset && t.next.sequence == t.sequence + 1) {
    t.inFlight = t.next.length;
    ++t.sequence;
    sent = t.session->SendPrepared(t.next.prepared);
  } else {
    std::string sealed;
    uint32_t length = 0;
    uint32_t sequence = 0;
    if (!MakeChunkLocked(t, t.offset, t.sequence + 1, sealed, length, sequence)) return false;
    t.inFlight = length;
    ++t.sequence;
    sent = t.session->SendResourcePut(t.sessionId, sequence, std::move(sealed));
  }
  t.next.prepared.Clear();
  if (!sent) return false;
  PrepareNextLocked(t);
  return true;
}

bool eGatewayProcessor::MakeChunkLocked(eTransfer& t, uint64_t offset, uint32_t due,
                                        std::string& sealed, uint32_t& length,
                                        uint32_t& sequence) {
  length = static_cast<uint32_t>(std::min<uint64_t>(kGatewayChunkSize, t.total - offset));
  std::string& plain = t.plain;
  const eChunkFault fault = spoil_after_chunks_ > 0 && --spoil_after_chunks_ == 0
                                ? spoil_fault_
                                : eChunkFault::kNone;
  if (content_->Read(t.link, offset, length, plain) && plain.size() == length) {
    if (fault == eChunkFault::kShortChunk) plain.pop_back();
    static_cast<void>(Code(t.coder.get(), plain, sealed));
    // The last unit claims padding that its block does not carry.
    if (fault == eChunkFault::kBadPadding && !sealed.empty()) sealed.back() ^= 0x10;
  }
  if (sealed.empty()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / data gateway / chunk at %1% of session %2% cannot be read; "
                              "connection closed") %
                           offset % t.sessionId);
    return false;
  }
  sequence = fault == eChunkFault::kSequenceSkipped ? due + 1 : due;
  return true;
}

void eGatewayProcessor::PrepareNextLocked(eTransfer& t) {
  // The chunk after the one in flight is read, sealed and encrypted for the
  // channel while the client works on this one, so it leaves the moment the
  // acknowledgement arrives. One that cannot be made now is made then (and
  // its failure reported then).
  const uint64_t offset = t.offset + t.inFlight;
  if (offset >= t.total || !t.session->IsCryptoChannelUp()) return;
  std::string sealed;
  uint32_t length = 0;
  uint32_t sequence = 0;
  if (!MakeChunkLocked(t, offset, t.sequence + 1, sealed, length, sequence)) return;
  if (!t.session->PrepareResourcePut(t.sessionId, sequence, std::move(sealed), t.next.prepared)) {
    return;
  }
  t.next.offset = offset;
  t.next.sequence = t.sequence + 1;
  t.next.length = length;
}

void eGatewayProcessor::OnResourcePutAck(eSessionClient* s, int32_t sessionId,
                                         uint32_t sequenceNumber, eResourcePutAckResult result) {
  bool keep = true;
  {
    eCriticalSectionScope guard(lock_);
    eTransfer* t = BoundLocked(s, sessionId, "chunk acknowledgement");
    if (t == nullptr || t->upload || t->inFlight == 0) return;
    if (sequenceNumber != t->sequence || result != eResourcePutAckResult::SUCCESS) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("LOCAL / data gateway / chunk %1% of session %2% acknowledged "
                                "with %3%; the download stops") %
                             sequenceNumber % sessionId % result);
      t->inFlight = 0;
      t->next.prepared.Clear();
      return;
    }
    t->offset += t->inFlight;
    t->inFlight = 0;
    if (drop_after_chunks_ > 0 && --drop_after_chunks_ == 0) {
      keep = false;  // tests: the connection is cut instead of the next chunk
    } else {
      keep = SendNextLocked(*t);
    }
  }
  if (!keep) s->Disconnect();
}

void eGatewayProcessor::OnResourcePutCompleteAck(eSessionClient* s, int32_t sessionId) {
  eCriticalSectionScope guard(lock_);
  eTransfer* t = BoundLocked(s, sessionId, "completion acknowledgement");
  if (t == nullptr || t->upload || !t->completeSent) return;
  ++downloads_completed_;
}

// ---------------------------------------------------------------- endpoint

eGatewayEndpoint::eGatewayEndpoint(eThreadPool* pool, eGatewayProcessor* processor,
                                   const std::string& address)
    : listeners_(pool), processor_(processor), address_(address) {}

eGatewayEndpoint::~eGatewayEndpoint() { Close(); }

bool eGatewayEndpoint::Open() {
  if (open_) return true;
  listeners_.ProcessorRegister(processor_.get());
  bool opened = false;
  if (listeners_.GetCount() > 0) {
    // Opened before: the same listener (its certificate, so the pin holds)
    // on the address it had.
    opened = listeners_.GetListener(0)->Open(address_);
    if (!opened) listeners_.GetListener(0)->Close();
  } else {
    const size_t colon = address_.rfind(':');
    const std::string host = colon == std::string::npos ? address_ : address_.substr(0, colon);
    const int port = colon == std::string::npos ? 0 : std::atoi(address_.c_str() + colon + 1);
    opened = port >= 0 && port <= 65535 && listeners_.Open(host, static_cast<uint16_t>(port), 1);
    if (!opened) listeners_.Stop();
  }
  if (!opened) {
    listeners_.ProcessorUnregister(processor_.get());
    return false;
  }
  open_ = true;
  const xNet::eAddress bound = listeners_.GetListener(0)->GetBoundAddress();
  eCriticalSectionScope guard(bound_lock_);
  bound_ = bound.IsValid() ? bound.ToString(true) : std::string();
  // The port chosen now is kept for a reopen.
  if (!bound_.empty()) address_ = bound_;
  return true;
}

void eGatewayEndpoint::Close() {
  {
    eCriticalSectionScope guard(bound_lock_);
    bound_.clear();
  }
  // The listener stays (closed) for a reopen with the same certificate.
  listeners_.CloseAll();
  if (open_) listeners_.ProcessorUnregister(processor_.get());
  open_ = false;
}

std::string eGatewayEndpoint::GetAddress() const {
  eCriticalSectionScope guard(bound_lock_);
  return bound_;
}

std::string eGatewayEndpoint::GetListenAddress() const { return address_; }

std::string eGatewayEndpoint::GetPin() const {
  return listeners_.GetCount() == 0 ? std::string() : listeners_.GetListener(0)->GetPinSha256();
}

}  // namespace xLocalService
