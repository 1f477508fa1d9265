// The data gateway of the local service: the gateway end of the
// data-gateway protocol with the behaviour of a gateway, on the sessions the
// main service endpoint hands out (the store's session table).
//
// A client connects, sends its start message in the clear with a session id
// from the main service, and the gateway answers:
//  - a session the main service did not give (or of the other direction, or
//    of a device that is no longer approved) gets "SESSION_NOT_FOUND" and no
//    channel;
//  - otherwise the gateway sets the connection's key text to
//    MakeHash64(device's approval-code hash, session key), answers
//    "SUCCESS" with the resume point (upload: the bytes it holds; download:
//    where it starts sending) and opens the crypto channel as its initiator.
// Inside the channel the chunks move one at a time, each encrypted with the
// session key (AES, ECB, the system's block framing):
//  - upload: chunk n + 1 after chunk n, at most 65536 plain bytes, never past
//    the resource's announced size; each chunk is acknowledged once the
//    channel has checked it (one that then cannot be stored fails the upload:
//    the chunk after it is refused), the last one once it is stored, and
//    "M_RESOURCE_PUT_COMPLETE" with every byte held marks the resource
//    uploaded; one that comes early closes the connection, so the client
//    starts again from what the gateway holds;
//  - download: the gateway sends chunks of 65536 plain bytes (the last may be
//    shorter), each after the previous one's acknowledgement, then
//    "M_RESOURCE_PUT_COMPLETE".
// A message that names another session id than the connection's start is
// ignored (logged). The plain payloads live in the content store on disk.
//
//   xLocalService::eGatewayProcessor* gateway = new eGatewayProcessor(&store, &content);
//   eGatewayEndpoint endpoint(&pool, gateway, "127.0.0.1:0");
//   endpoint.Open(); ... endpoint.Close();
//   gateway->Release();
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "local_service/internal/content_store.h"
#include "dg/dg_peer.h"
#include "local_service/internal/local_endpoint.h"
#include "local_service/internal/local_store.h"
#include "zvk_base/referenced.h"
#include "zvk_crypto/cryptopp_cipher.h"

namespace xLocalService {

// Largest plain chunk the gateway takes or sends (the clients' chunk size).
inline constexpr uint32_t kGatewayChunkSize = 65536;

class eGatewayProcessor : public xTransportClientDG::eProcessorClient {
 public:
  using eSessionClient = xTransportClientDG::eSessionClient;

  eGatewayProcessor(eLocalStore* store, eContentStore* content);
  ~eGatewayProcessor() override;

  // Uploads completed and downloads acknowledged as complete so far.
  int GetUploadsCompleted() const;
  int GetDownloadsCompleted() const;
  // Tests: once `count` more chunks were moved, the connection that moved
  // the last of them is closed (once): an upload chunk is stored but not
  // acknowledged, a download chunk is acknowledged but no next one is sent.
  void DropAfterChunks(int count);
  // Tests: the next `count` upload starts are refused (SESSION_NOT_FOUND,
  // as a gateway that lost its sessions answers); `GetUploadStartsRefused`
  // counts them.
  void RefuseUploadStarts(int count);
  int GetUploadStartsRefused() const;
  // Tests: what a refused upload chunk leaves at the gateway.
  enum class eRefusedChunk {
    kNotStored,     // nothing: the chunk is not stored
    kStoredAnyway,  // the chunk is stored, its acknowledgement lost
    kHeldDropped,   // everything held so far is dropped, the chunk too
  };
  // Tests: on each of the next `count` accepted upload starts, the chunk
  // numbered `index` of that start is refused (SERVICE_TEMPORARY_NOT_VALID,
  // as a gateway that could not store it) after the chunks before it were
  // stored; each later start refuses the chunk `step` further. `what` says
  // what the refusal leaves. `GetUploadChunksRefused` counts the refusals.
  void RefuseUploadChunk(uint32_t index, int count, uint32_t step = 0,
                         eRefusedChunk what = eRefusedChunk::kNotStored);
  int GetUploadChunksRefused() const;
  // Tests: what is wrong with one download chunk.
  enum class eChunkFault { kNone, kSequenceSkipped, kShortChunk, kBadPadding };
  // Tests: the `index`-th download chunk sent from now on (1 the next one)
  // carries `fault` (once).
  void SpoilDownloadChunk(int index, eChunkFault fault);
  // Tests: the `index`-th upload chunk stored from now on (1 the next one) is
  // acknowledged under the number of the chunk after it (once).
  void MisnumberUploadAck(int index);
  // Tests: the next download start that asks to resume past `offset` (once)
  // is answered with `offset` as the point the gateway sends from (a gateway
  // that resumes at a point of its own, before the client's).
  void ResumeNextDownloadFrom(uint32_t offset);

  void OnSessionConnected(eSessionClient* s) override;
  void OnSessionDisconnected(eSessionClient* s) override;
  void OnSessionCryptoEstablished(eSessionClient* s) override;
  void OnResourceUploadStart(eSessionClient* s, int32_t sessionId, uint32_t size) override;
  void OnResourcePut(eSessionClient* s, int32_t sessionId, uint32_t sequenceNumber,
                     const std::string& payload) override;
  void OnResourcePutComplete(eSessionClient* s, int32_t sessionId) override;
  void OnResourceDownloadStart(eSessionClient* s, int32_t sessionId,
                               uint32_t processedSize) override;
  void OnResourcePutAck(eSessionClient* s, int32_t sessionId, uint32_t sequenceNumber,
                        xTransportClientDG::eResourcePutAckResult result) override;
  void OnResourcePutCompleteAck(eSessionClient* s, int32_t sessionId) override;

 private:
  // What one connection is doing; the transfer is bound by a start.
  struct eTransfer {
    eReferencedHolder<eSessionClient> session;
    int32_t sessionId = -1;  // -1: no accepted start yet
    bool upload = false;
    std::string link;
    std::string key;        // the session key, for the chunk coder
    uint64_t total = 0;     // the resource's size
    uint64_t offset = 0;    // upload: bytes held; download: next byte to send
    uint32_t sequence = 0;  // upload: last chunk stored; download: chunk in flight
    uint32_t inFlight = 0;  // download: plain bytes of the chunk in flight
    bool completeSent = false;
    // Upload (tests): the chunk number of this start to refuse; 0 none.
    uint32_t refuseChunk = 0;
    // Upload: a chunk acknowledged before it was stored could not be
    // stored; every chunk after it is refused.
    bool failed = false;
    // The session key's coder (upload: opening, download: sealing), made
    // once per start; `plain` keeps its room from chunk to chunk.
    std::unique_ptr<xCrypt::eCipherCoder> coder;
    std::string plain;
    // Download: the chunk after the one in flight, made ahead.
    struct eNextChunk {
      xTCP::ePreparedMsg prepared;
      uint64_t offset = 0;
      uint32_t sequence = 0;  // the chunk number it is made for
      uint32_t length = 0;    // its plain bytes
    } next;
  };

  // The connection's transfer when `sessionId` is the one it started;
  // null (logged) otherwise.
  eTransfer* BoundLocked(eSessionClient* s, int32_t sessionId, const char* what)
      REQUIRES(lock_);
  // Checks the session and the resource for a start; fills `t` and the key
  // text; false when the session is not one the main service gave.
  bool AcceptLocked(eSessionClient* s, int32_t sessionId, bool upload, eTransfer& t)
      REQUIRES(lock_);
  // The download start's work; false when the connection must close (the
  // caller closes it outside the lock, since the transport calls the
  // processor with its own lock held).
  bool StartDownload(eSessionClient* s, int32_t sessionId, uint32_t processedSize);
  // Download: the next chunk, or the completion when everything was sent;
  // false when the connection must close.
  bool SendNextLocked(eTransfer& t) REQUIRES(lock_);
  // Upload: acknowledges chunk `sequenceNumber` with `result` (the test fault
  // that misnumbers a successful acknowledgement applied).
  void AckPutLocked(eSessionClient* s, int32_t sessionId, uint32_t sequenceNumber,
                    xTransportClientDG::eResourcePutAckResult result) REQUIRES(lock_);
  // Upload: opens one chunk with the session key and appends it to the
  // content; the offset moves on only when it is stored.
  xTransportClientDG::eResourcePutAckResult StoreChunkLocked(eTransfer& t,
                                                             const std::string& payload)
      REQUIRES(lock_);
  // Reads and seals the chunk at `offset`, due as chunk `due` (the test
  // faults applied: `sequence` is the number it carries); false (logged)
  // when it cannot be read.
  bool MakeChunkLocked(eTransfer& t, uint64_t offset, uint32_t due, std::string& sealed,
                       uint32_t& length, uint32_t& sequence) REQUIRES(lock_);
  // Makes the chunk after the one in flight ready to leave.
  void PrepareNextLocked(eTransfer& t) REQUIRES(lock_);

  eLocalStore* store_;
  eContentStore* content_;
  mutable eCriticalSection lock_;
  std::map<eSessionClient*, eTransfer> transfers_ GUARDED_BY(lock_);
  int uploads_completed_ GUARDED_BY(lock_) = 0;
  int downloads_completed_ GUARDED_BY(lock_) = 0;
  int drop_after_chunks_ GUARDED_BY(lock_) = 0;  // 0: never
  int refuse_upload_starts_ GUARDED_BY(lock_) = 0;
  int upload_starts_refused_ GUARDED_BY(lock_) = 0;
  uint32_t refuse_upload_chunk_ GUARDED_BY(lock_) = 0;
  int refuse_upload_chunk_starts_ GUARDED_BY(lock_) = 0;
  uint32_t refuse_upload_chunk_step_ GUARDED_BY(lock_) = 0;
  eRefusedChunk refused_chunk_ GUARDED_BY(lock_) = eRefusedChunk::kNotStored;
  int upload_chunks_refused_ GUARDED_BY(lock_) = 0;
  int spoil_after_chunks_ GUARDED_BY(lock_) = 0;  // 0: never
  eChunkFault spoil_fault_ GUARDED_BY(lock_) = eChunkFault::kNone;
  int misnumber_after_chunks_ GUARDED_BY(lock_) = 0;  // 0: never
  int64_t resume_download_from_ GUARDED_BY(lock_) = -1;  // -1: the client's point
};

// The gateway's listener with its processor, registered while it is open.
class eGatewayEndpoint : public eLocalEndpoint {
 public:
  // `address` is "host:port" (port 0: any free port).
  eGatewayEndpoint(eThreadPool* pool, eGatewayProcessor* processor, const std::string& address);
  ~eGatewayEndpoint() override;

  std::string GetName() const override { return "data gateway"; }
  bool Open() override;
  void Close() override;
  std::string GetAddress() const override;
  std::string GetListenAddress() const override;
  std::string GetPin() const override;

  xTransportClientDG::eTransportClients& GetTransport() { return listeners_; }

 private:
  xTransportClientDG::eTransportClients listeners_;
  eReferencedHolder<eGatewayProcessor> processor_;
  // Where it opens: as configured, then the bound address once it was
  // open (the owner's thread only).
  std::string address_;
  bool open_ = false;
  // The bound address, also read by the main service's threads when they
  // hand out sessions.
  mutable eCriticalSection bound_lock_;
  std::string bound_ GUARDED_BY(bound_lock_);
};

}  // namespace xLocalService
