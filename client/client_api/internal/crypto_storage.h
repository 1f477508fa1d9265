// The crypto storage of a service client and the operations that own one
// stream of it.
//
// Every resource's content lies in the client's folder as "<id>.res":
// Twofish in counter mode under the record's 32-byte resource key, no header,
// exactly as long as the content, so any offset can be read or written on
// its own. `eCryptoStorage` is the client's storage ("rd_crypto_storage", its
// worker threads in the "CFS_CONTROL" manager); `eResourceOperationCFS` is
// the base of an operation that opens one stream of a record's file, and
// `eResourceOperationLocalStorage` copies a whole content between a file or
// a memory buffer and the storage:
//
//   auto copy = MakeReferenced<eResourceOperationLocalStorage>(
//       client, storage, *record, buffer, L"", resource_key, /*read_from_storage=*/false);
//   action.OperationStart(copy);     // result 0: the file holds the content
//
// A buffer target of a read from the storage is sized to the content. A file
// target is written as a new file beside it, which is renamed over the
// target only once the whole content is written and flushed: a full disk or
// any other failure leaves the target as it was (or absent) and fails the
// operation.
//
// The operations run on the client's "CLIENT" thread; the file work and the
// cipher run on the storage's workers, whose events the storage's Update
// delivers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cfs/cfs_control.h"
#include "zvk_io/file_replace.h"
#include "client_api/internal/control_actions.h"
#include "client_api/internal/resource_registry.h"
#include "zvk_base/events.h"

class eThreadPool;

namespace xClientAPI {

inline constexpr uint32_t kStorageChunkSize = 65536;
// Requests of one copy between the storage and a file or buffer that may be
// queued at once (writes into the storage, or reads out of it).
inline constexpr int kCopyDepth = 8;

// The client's instance of the encrypted file streams, rooted in `folder`,
// with the "client_api_cryptoStorage…" settings. `owner`, when given, is the
// breaker of the thread that steps the storage (the client's): its streams
// wake it for their events instead of waiting for its next step.
class eCryptoStorage : public xCFS::eControlWinFileStorage {
 public:
  eCryptoStorage(eThreadPool* pool, const eFileName& folder, eThreadBreaker* owner = nullptr);
};

// An operation that owns one stream of a record's file. States 2 (open),
// 3 (waiting for the opened event) and 4 (opened) are the base's; a
// subclass takes over from 4.
class eResourceOperationCFS : public eControlOperation, public xCFS::eStreamCallbacksHandler {
 public:
  static constexpr int kStateOpen = 2;
  static constexpr int kStateOpening = 3;
  static constexpr int kStateOpened = 4;
  // Result codes of the base.
  static constexpr int kResultStreamOpen = 1;
  static constexpr int kResultStreamError = 2;

  eResourceOperationCFS(eClientImpl& client, eCryptoStorage& storage, eResourceImpl& record,
                        const std::string& key);
  ~eResourceOperationCFS() override;

  // True when the stream reads (and decrypts) the file.
  virtual bool IsReadMode() const = 0;
  // The plain offset at which the stream opens; the base answers 0.
  virtual uint32_t GetStartOffset() const { return 0; }
  // A finished read or write; the base finishes with 2 on an error.
  virtual void OnStreamData(int result, int request_id, xCFS::eBuffer* buffer, uint32_t size);

  void OnStateChanged(int previous_state) override;
  void OnStreamOpened(xCFS::eStream* stream, int result, bool is_read, uint32_t position) override;
  void OnStreamWritten(xCFS::eStream* stream, int result, int request_id, xCFS::eBuffer* buffer,
                       uint32_t size) override;
  void OnStreamRead(xCFS::eStream* stream, int result, int request_id, xCFS::eBuffer* buffer,
                    uint32_t size) override;

  eResourceImpl& GetRecord() const { return record_; }

 protected:
  // Asks the stream to close; the storage closes its file on a later update.
  void CloseStream();
  // True once no stream of this operation holds its file any more (a
  // writer's lock would keep the next stream of the file from opening).
  bool IsStreamGone();
  // Hands the open stream's finished requests to this operation now, on
  // the operation's own step, instead of waiting for the storage's next
  // paced pass over all streams: one request is in flight at a time, so
  // that pace would otherwise set the transfer rate.
  void DeliverStreamEvents();
  xCFS::eStream* GetStream() const { return stream_.get(); }
  eCryptoStorage& GetStorage() const { return storage_; }
  // The key of the streams opened from now on (the one before is wiped).
  void SetKey(const std::string& key);

 private:
  eCryptoStorage& storage_;
  eResourceImpl& record_;
  eReferencedHolder<xCFS::eStream> stream_;
  eReferencedHolder<xCFS::eStream> closing_;  // asked to close, file maybe still open
  std::string key_;  // wiped when replaced and on release
};

// Copies a record's whole content between a file or memory buffer and the
// storage (kind 13). Results: 1 the storage stream did not open, 2 it
// reported an error, 3 the file or buffer on the other side did not open or
// failed, 4 the database write failed.
class eResourceOperationLocalStorage : public eResourceOperationCFS, public eEventable {
 public:
  static constexpr int kKind = 13;

  // `buffer` (captured; may be null) or `path` is the other side.
  eResourceOperationLocalStorage(eClientImpl& client, eCryptoStorage& storage,
                                 eResourceImpl& record, xCFS::eRefRawBuffer* buffer,
                                 const eFileNameW& path, const std::string& key,
                                 bool read_from_storage);
  ~eResourceOperationLocalStorage() override;

  int GetType() const override { return kKind; }
  bool IsReadMode() const override { return read_from_storage_; }
  void Start() override;
  void Stop() override;
  // Success is reported once the storage has closed the file.
  void Update() override;
  void OnStateChanged(int previous_state) override;
  void OnStreamData(int result, int request_id, xCFS::eBuffer* buffer, uint32_t size) override;
  void HandleEvent(const eEvent& event) override;

  uint32_t GetTotal() const { return total_; }

 private:
  // The next read or write request.
  void NextRequest();
  void CloseOuter();

  const bool read_from_storage_;
  // Buffers not held by a queued request. Up to kCopyDepth requests are
  // queued at once, so the storage's worker never waits for this thread
  // between two chunks: it reads and decrypts the next chunks while this
  // thread writes one out, or encrypts and writes while this thread reads
  // the next. The stream answers its requests in order.
  std::vector<eReferencedHolder<xCFS::eBuffer>> free_buffers_;
  uint32_t queued_ = 0;       // plain bytes asked for or handed over
  int outstanding_ = 0;       // requests queued and not yet completed
  eReferencedHolder<xCFS::eRefRawBuffer> content_buffer_;
  const eFileNameW path_;
  std::FILE* outer_file_ = nullptr;  // the source file of a write into the storage
  IO::eFileReplacement target_;       // the file target of a read from it
  uint32_t outer_position_ = 0;  // of the memory buffer
  uint32_t total_ = 0;
  bool waiting_db_ = false;
};

}  // namespace xClientAPI
