// Moving a resource's payload through a data gateway.
//
// The client asks the main service for a transfer session (gateway address,
// session id, 32-byte session key), connects to that gateway, sends the
// start message with the record's processed size and then moves the payload
// in chunks of at most 65536 plain bytes, one chunk in flight. Each chunk is
// encrypted with the session key (AES, ECB, the crypto layer's block
// framing); on the client's side the payload always lives in the crypto
// storage. `eResourceOperationLoading` holds the session life cycle and the
// recovery from lost connections; `eResourceOperationUploading` reads the
// stored file and sends it:
//
//   auto upload = MakeReferenced<eResourceOperationUploading>(client, control, *record, key);
//   action.OperationStart(upload);   // result 0: the gateway holds every byte
//
// `eResourceOperationDownloading` writes what the gateway sends into the
// stored file. It takes only the next sequence number, decrypts each chunk
// (a payload that does not decrypt, with bad padding or longer than one
// chunk, fails the transfer with 12 before anything reaches the storage)
// and takes a chunk shorter than 65536 plain bytes only when it completes
// the content. A chunk is acknowledged as soon as the channel has checked
// it, before it is decrypted and queued for writing, so the gateway sends
// the next one while this one is opened and the storage writes (one that
// does not open fails the transfer all the same); at most
// "client_api_resourceDownloadWriteDepth" writes (8) wait, beyond that the
// acknowledgement waits for a write to finish. The processed size counts only written
// bytes, so a resume always starts from bytes that are in the file. After
// a reconnection the stream reopens at the size that the gateway's start
// acknowledgement names.
//
// The upload reads two chunks ahead from the storage, seals each with the
// session key as soon as the storage has read it and, while the one before
// waits for its acknowledgement, encodes the next chunk's message for the
// gateway's crypto channel too, so it leaves the moment that acknowledgement
// arrives.
//
// A transfer can start ahead of its content (HoldContent): the actions start
// it beside the key derivation (and an upload's caching of a small file), so
// its session, connection and crypto channel are ready when the content is.
// A download started so opens its stream after the gateway's start
// acknowledgement, at the size that names, and keeps the gateway's first
// chunk until then.
//
// The gateway's start acknowledgement names the resume point: what it holds
// already. The record's processed size reaches the database at most every
// "client_api_resourceProcessedSizeWritePeriod", at the end and when the
// gateway connection is lost, so a restarted client resumes from there (or
// from a little earlier); a lost gateway connection resumes with a new
// start, a lost main-service session with a new transfer session.
//
// Result codes (both directions unless named): 1 the storage stream did not open, 2 it reported an error,
// 3 session refused (not the owner, read-only, no space, temporarily not
// valid), 4 the gateway is offline, 6 resource not found, 10 no session
// coder or no gateway transport, 11 the gateway refused the start (or named
// a resume point beyond the resource), 12 a chunk was refused or
// acknowledged out of order (download: out of sequence, of the wrong size,
// undecryptable, or the put-complete before every byte); download only: 5 no
// rights, 7 not ready, 8 recalled by its owner, 9 lost; upload only: 13 the
// user is not the resource's owner.
//
// Everything runs on the client's "CLIENT" thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "cfs/cfs_buffer.h"
#include "client_api/internal/crypto_storage.h"
#include "dg/dg_client.h"
#include "sw/sw_processors.h"
#include "zvk_crypto/cryptopp_cipher.h"

namespace xClientAPI {

class eResourceControlImpl;

class eResourceOperationLoading : public eResourceOperationCFS {
 public:
  enum eTransferState : int {
    kWaitCrypto = 5,
    kReady = 6,
    kWaitEntered = 7,
    kSessionRequest = 8,
    kSessionWait = 9,
    kStarted = 10,
    kTransportTake = 11,
    kConnectWait = 12,
    kStartSend = 13,
    kStartWait = 14,
    kTransferring = 15,
    kAllTransferred = 16,
    kClosing = 17,
    kClosingWait = 18,
    kSessionRelease = 19,
    kSessionReleaseWait = 20,
    kCleanUp = 21,
    kPutCompleteWait = 22,
    kWaitContent = 23,
  };
  enum eResult : int {
    kResultSessionRefused = 3,
    kResultGatewayOffline = 4,
    kResultNoRights = 5,
    kResultNotFound = 6,
    kResultNotReady = 7,
    kResultRecalled = 8,
    kResultLost = 9,
    kResultNoCoder = 10,
    kResultStartRefused = 11,
    kResultChunk = 12,
    kResultNotOwner = 13,
  };

  eResourceOperationLoading(eClientImpl& client, eResourceControlImpl& control,
                            eResourceImpl& record, const std::string& key);
  ~eResourceOperationLoading() override;

  virtual bool IsUpload() const = 0;
  // State 6: 16 when everything is at the other side, otherwise 15.
  virtual void OnStreamReady();
  // State 16.
  virtual void OnAllTransferred() = 0;

  bool IsReadMode() const override { return IsUpload(); }
  uint32_t GetStartOffset() const override { return GetRecord().processedSize; }
  int FinalState() const override { return kCleanUp; }
  void Start() override;
  void Stop() override;
  void Update() override;
  void OnStateChanged(int previous_state) override;

  // Main-service events (through the operation's main-service processor).
  void OnSWDisconnected();
  void OnSWUploadSessionCreateAck(const std::string& link,
                                  xBase::eResourceUploadSessionCreateResult result,
                                  const std::string& address, int32_t session_id,
                                  const std::string& session_key);
  void OnSWDownloadSessionCreateAck(const std::string& link,
                                    xBase::eResourceDownloadSessionCreateResult result,
                                    const std::string& address, int32_t session_id,
                                    const std::string& session_key, uint32_t resource_size);
  void OnSWSessionDestroyAck(const std::string& address, int32_t session_id);
  // The service destroyed the download session: a new one is asked for.
  void OnSWDownloadSessionDestroy(const std::string& address, int32_t session_id);
  // Gateway events (through the operation's gateway processor).
  virtual void OnDGConnected();
  virtual void OnDGDisconnected();
  virtual void OnDGCryptoEstablished();
  virtual void OnDGUploadStartAck(int32_t session_id, uint32_t size,
                                  xTransportClientDG::eResourceUploadStartResult result);
  virtual void OnDGPutAck(int32_t, uint32_t, xTransportClientDG::eResourcePutAckResult) {}
  virtual void OnDGPutCompleteAck(int32_t) {}
  virtual void OnDGDownloadStartAck(int32_t, uint32_t,
                                    xTransportClientDG::eResourceDownloadStartResult) {}
  virtual void OnDGPut(int32_t, uint32_t, const std::string&) {}
  virtual void OnDGPutComplete(int32_t) {}

  // Called before Start: the operation starts ahead of its content (an
  // upload's stored file, either direction's key), which ReleaseContent
  // hands over later. Meanwhile it asks for its transfer session, connects,
  // starts and lets the gateway open the crypto channel; then it waits in
  // state 23 until the content is released, and opens its stream.
  void HoldContent() { content_held_ = true; }
  // The content is ready and `key` opens it: a waiting operation opens its
  // stream; one still connecting opens it when it gets there.
  void ReleaseContent(const std::string& key);
  bool IsContentHeld() const { return content_held_; }

  int GetSessionId() const { return dg_session_id_; }
  // Starts the operation has sent at a gateway (diagnostics, tests).
  int GetStartCount() const { return start_count_; }
  // The most bytes the gateway has confirmed as held during this operation:
  // the resume point of an accepted start, then each acknowledged upload
  // chunk; -1 while no start was accepted. A caller that counts refusals
  // compares it between two refusals to tell a retry that made progress.
  int64_t GetConfirmedSize() const { return confirmed_size_; }

 protected:
  // Stores the processed size; writes it to the database when `force`, at
  // the end, or when the last write is "client_api_resourceProcessedSizeWritePeriod"
  // old (the gateway's start acknowledgement corrects a resume point that
  // lags behind).
  void StoreProcessedSize(uint32_t processed_size, bool force);
  // The gateway confirmed that it holds `size` bytes.
  void ConfirmSize(uint32_t size) {
    confirmed_size_ = std::max<int64_t>(confirmed_size_, size);
  }
  xTransportClientDG::eSessionDG* GatewaySession() const;
  xCrypt::eCipherCoder* GetCoder() const { return coder_.get(); }
  // Unregisters from the gateway transport and gives it back.
  void ReleaseTransport();
  eResourceControlImpl& GetControl() const { return control_; }
  const std::string& GetAddress() const { return dg_address_; }
  // Releases the stream and the gateway transport and asks for a new
  // transfer session once the client is entered.
  void Restart();
  // Closes the stream and opens it again (state 2) once the storage has let
  // go of the file: a writer's file cannot be opened twice.
  void OpenStreamWhenFree();

 private:
  class eSWProcessor;
  class eDGProcessor;

  void SendSessionRequest();
  // The crypto channel is up after the start: an upload opens its stream
  // (or waits for its content), a download goes on to state 6.
  void OnChannelReady();
  void TakeTransport();
  void SendStart();
  void ReleaseSession();
  // Keeps the session key of a new transfer session / wipes the one held.
  void TakeSessionKey(const std::string& session_key);
  void ForgetSessionKey();

  eResourceControlImpl& control_;
  eReferencedHolder<eSWProcessor> sw_processor_;
  eReferencedHolder<eDGProcessor> dg_processor_;
  bool sw_registered_ = false;
  xTransportClientDG::eTransportDG* dg_transport_ = nullptr;  // captured
  std::unique_ptr<xCrypt::eCipherCoder> coder_;
  std::string dg_address_;
  int32_t dg_session_id_ = -1;
  std::string dg_session_key_;  // wiped when replaced, given up and on release
  int start_count_ = 0;
  int64_t confirmed_size_ = -1;
  bool open_pending_ = false;
  bool content_held_ = false;
  int64_t next_size_write_ = 0;  // performance counter; 0: write at once
};

// The upload: reads the stored file chunk by chunk and sends it (kind 10).
class eResourceOperationUploading : public eResourceOperationLoading {
 public:
  static constexpr int kKind = 10;

  using eResourceOperationLoading::eResourceOperationLoading;

  int GetType() const override { return kKind; }
  bool IsUpload() const override { return true; }
  void OnStateChanged(int previous_state) override;
  void OnStreamReady() override;
  void OnAllTransferred() override;
  void OnStreamData(int result, int request_id, xCFS::eBuffer* buffer, uint32_t size) override;
  void OnDGPutAck(int32_t session_id, uint32_t sequence,
                  xTransportClientDG::eResourcePutAckResult result) override;
  void OnDGPutCompleteAck(int32_t session_id) override;

 private:
  // One chunk read ahead from the storage: read, then sealed for the
  // gateway.
  struct eReadAhead {
    eReferencedHolder<xCFS::eBuffer> buffer;
    uint32_t sequence = 0;  // the chunk read or being read; 0 free
    uint32_t size = 0;      // its plain bytes
    bool done = false;      // read and sealed
    std::string sealed;     // the chunk, sealed for the gateway
    unsigned sealed_length = 0;
  };
  // Chunks read ahead at most: the one to send next and the one after it,
  // so a storage read that takes longer than one round trip does not hold
  // up the chunk after it.
  static constexpr int kReadAheadDepth = 2;

  // Queues reads for the chunks after those read or sent so far while a
  // place is free and bytes are left.
  void QueueReads();
  // The place that holds chunk `sequence`, or null.
  eReadAhead* FindRead(uint32_t sequence);
  // Seals the read chunk; false when the coder refuses it.
  bool SealRead(eReadAhead& read);
  // The chunk after the one in flight is encoded and encrypted for the
  // channel now, so that it leaves the moment the acknowledgement comes.
  void PrepareNext();
  // Sends the chunk that was read and frees its place; then reads on, so
  // the storage works while the chunk is on its way (the wire still carries
  // one chunk at a time).
  void SendRead(eReadAhead& read);

  eReadAhead reads_[kReadAheadDepth];
  uint32_t next_read_sequence_ = 0;  // the next chunk to queue a read for
  uint32_t read_ahead_bytes_ = 0;    // plain bytes queued for reading, not sent yet
  // The next chunk's message, encoded for the channel while the chunk
  // before waits for its acknowledgement.
  xTCP::ePreparedMsg prepared_;
  uint32_t prepared_sequence_ = 0;  // its chunk; 0 none
  int32_t prepared_session_id_ = -1;
  uint32_t current_sequence_ = 0;  // the chunk to send or in flight
  bool awaiting_ack_ = false;
};

// The download: writes the chunks that the gateway sends into the stored
// file (kind 11).
class eResourceOperationDownloading : public eResourceOperationLoading {
 public:
  static constexpr int kKind = 11;

  eResourceOperationDownloading(eClientImpl& client, eResourceControlImpl& control,
                                eResourceImpl& record, const std::string& key);
  ~eResourceOperationDownloading() override;

  int GetType() const override { return kKind; }
  bool IsUpload() const override { return false; }
  void OnStateChanged(int previous_state) override;
  void OnStreamReady() override;
  void OnAllTransferred() override;
  void OnStreamData(int result, int request_id, xCFS::eBuffer* buffer, uint32_t size) override;
  void OnDGDownloadStartAck(int32_t session_id, uint32_t size,
                            xTransportClientDG::eResourceDownloadStartResult result) override;
  void OnDGPut(int32_t session_id, uint32_t sequence, const std::string& payload) override;
  void OnDGPutComplete(int32_t session_id) override;

 private:
  // A chunk the gateway should not have sent: the transfer fails with 12
  // once the writes queued before it are done, so the processed size keeps
  // every byte that reached the file.
  void FailChunk();
  // Forgets the queued writes (their stream is gone or being replaced).
  void ForgetWrites();
  // The put-complete once every queued write is done.
  void CompleteWhenWritten();
  [[nodiscard]] bool SendAck(uint32_t sequence);
  // Writes queued before an acknowledgement waits (at least 1).
  static size_t WriteDepth();

  struct eQueuedWrite {
    uint32_t sequence;
    uint32_t size;
  };

  xCFS::eBuffersPool buffers_pool_;
  uint32_t expected_sequence_ = 1;  // the next chunk the gateway may send
  std::deque<eQueuedWrite> writes_;  // queued at the stream, oldest first
  uint32_t queued_bytes_ = 0;        // their plain bytes
  uint32_t held_ack_ = 0;            // a chunk whose acknowledgement waits for room; 0 none
  bool complete_pending_ = false;    // the put-complete came while writes were queued
  bool failing_ = false;             // FailChunk waits for the queued writes
  bool reopening_ = false;          // the stream reopens at a corrected position
  // The gateway's first chunk when it comes while the stream still reopens
  // (it sends one chunk before an acknowledgement, so one place is enough):
  // handled once the stream is ready instead of being lost, which would
  // leave both ends waiting for each other.
  struct eEarlyChunk {
    bool set = false;
    int32_t session_id = -1;
    uint32_t sequence = 0;
    std::string payload;
  } early_chunk_;
  uint32_t stream_position_ = 0;    // where the open stream writes next
};

}  // namespace xClientAPI
