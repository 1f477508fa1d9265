// Encrypted asynchronous file streams.
//
// An `xCFS::eStream` is one open file of the local encrypted store, read or
// written strictly in order from a start position. Its owner queues requests
// (a buffer and a size) on its own thread; a balanced worker thread opens the
// file and does the file input and output and the cipher work between the
// request's buffer and the stream's work buffer; the finished steps come back
// as events that the control's Update hands to the owner's
// `xCFS::eStreamCallbacksHandler`, again on the owner's thread.
//
// The file holds nothing but ciphertext, as long as the plaintext: Twofish in
// counter mode with the file's own 32-byte key and the cipher's default
// (all-zero) initial counter block, the whole block counting up as one
// big-endian number. A stream starting at P moves its key stream to P, so any
// stream can read from any offset what any other stream wrote.
//
// Life of a stream (state, changed atomically by the owner and the worker):
//   INIT      the coder is made; waiting for a worker thread
//   OPENING   a worker took it; its next step opens the file (a write
//             stream from 0 empties it: the file grows with the writes)
//   OPENED    requests are processed, one event per request
//   FAILED    opening, a request or the start failed; the next pass of the
//             control delivers the events and closes it
//   CLOSING   Close() on a started stream; the worker's next step ends it
//   CLOSED    the control's next pass finishes it
//   FINISHED  detached, queues dropped, file closed
//
// Requests are processed while OPENED; a failing request delivers its event
// and ends the stream (requests behind it are dropped without events). After
// Close() the owner receives no further event from the stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cfs/cfs_buffer.h"
#include "cfs/internal/cfs_file.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"
#include "zvk_base/thread_balancer.h"
#include "zvk_base/thread_breaker.h"

namespace xCFS {

class eStream;

// One queued read or write.
class eStreamRequest : public eReferenced {
 public:
  // Captures `buffer` (may be null: the request then fails with result 1).
  eStreamRequest(int request_id, eBuffer* buffer, uint32_t size);
  ~eStreamRequest() override;

  const int requestId;
  const eReferencedHolder<eBuffer> buffer;
  // Bytes to read into the buffer, or bytes of the buffer to write.
  const uint32_t size;
};

// The request queue of a stream: first in, first out, under its own lock.
class eStreamRequests : public eSTRefVectorGeneric<eStreamRequest> {
 public:
  ~eStreamRequests() override { Clear(); }
  // Removes the first request and hands its reference to the caller; null
  // when the queue is empty.
  eStreamRequest* PopFront();
  // Whether no request is queued (under the lock).
  bool IsEmpty() const;
};

// Event kinds.
enum eStreamCallbackType {
  STREAM_CALLBACK_OPENED = 0,
  STREAM_CALLBACK_WRITTEN = 1,
  STREAM_CALLBACK_READ = 2,
};

// The base of every event of a stream.
class eStreamCallback {
 public:
  explicit eStreamCallback(int type_value) : type(type_value) {}
  virtual ~eStreamCallback() = default;

  const int type;
};

// The file was opened (result 0) or could not be.
class eStreamCallbackOpened : public eStreamCallback {
 public:
  eStreamCallbackOpened(int result_value, uint32_t position_value)
      : eStreamCallback(STREAM_CALLBACK_OPENED), result(result_value), position(position_value) {}

  const int result;
  const uint32_t position;
};

// A request finished; holds a reference to the request's buffer.
class eStreamCallbackProcessDataBase : public eStreamCallback {
 public:
  eStreamCallbackProcessDataBase(int type_value, int result_value, int request_id,
                                 eBuffer* buffer_value, uint32_t size_value);
  ~eStreamCallbackProcessDataBase() override;

  const int result;
  const int requestId;
  const eReferencedHolder<eBuffer> buffer;
  const uint32_t size;
};

class eStreamCallbackWritten : public eStreamCallbackProcessDataBase {
 public:
  eStreamCallbackWritten(int result_value, int request_id, eBuffer* buffer_value,
                         uint32_t size_value)
      : eStreamCallbackProcessDataBase(STREAM_CALLBACK_WRITTEN, result_value, request_id,
                                       buffer_value, size_value) {}
};

class eStreamCallbackRead : public eStreamCallbackProcessDataBase {
 public:
  eStreamCallbackRead(int result_value, int request_id, eBuffer* buffer_value,
                      uint32_t size_value)
      : eStreamCallbackProcessDataBase(STREAM_CALLBACK_READ, result_value, request_id,
                                       buffer_value, size_value) {}
};

// What the owner of streams implements; every operation runs on the thread
// that calls the control's Update.
class eStreamCallbacksHandler : public virtual eReferenced {
 public:
  ~eStreamCallbacksHandler() override = default;

  // The stream's file was opened (result 0) or not (a result code).
  virtual void OnStreamOpened(eStream* stream, int result, bool isRead, uint32_t position) {}
  // A write request finished; `buffer` is the request's buffer.
  virtual void OnStreamWritten(eStream* stream, int result, int requestId, eBuffer* buffer,
                               uint32_t size) {}
  // A read request finished; on success `buffer` holds `size` plaintext bytes.
  virtual void OnStreamRead(eStream* stream, int result, int requestId, eBuffer* buffer,
                            uint32_t size) {}
};

// The event queue of a stream: the worker adds, the owner's thread
// dispatches. Owns its events; holds a reference to the handler.
class eStreamCallbacks : public eVectorGeneric<eStreamCallback> {
 public:
  explicit eStreamCallbacks(eStreamCallbacksHandler* handler);
  ~eStreamCallbacks() override;

  // Appends an event under the lock.
  void Add(eStreamCallback* event) override;
  // Deletes every queued event under the lock.
  void Clear() override;
  // Moves the queued events out under the lock and delivers them in order,
  // outside it; events left when the stream has been closed meanwhile (by a
  // handler) are deleted undelivered.
  void Dispatch(eStream* stream);
  // Lets go of the handler; no event is delivered afterwards.
  void ReleaseHandler();

 private:
  // Guards the queued events (the base list) and the handler.
  eCriticalSection lock_;
  eReferencedHolder<eStreamCallbacksHandler> handler_ GUARDED_BY(lock_);
  eVectorGeneric<eStreamCallback> dispatching_;  // the owner's thread only
};

// One encrypted file stream. Created by the control (OpenStream).
class eStream : public xThreadBalance::eObject {
 public:
  enum eState {
    INIT = 0,
    OPENING = 1,
    OPENED = 2,
    FAILED = 3,
    CLOSING = 4,
    CLOSED = 5,
    FINISHED = 6,
  };

  // A FINISHED stream without a coder. Captures the manager, the file, the
  // pool and the handler, and borrows a work buffer from the pool.
  eStream(xThreadBalance::eManager* manager, eFile* file, eStreamBuffersPool* buffers_pool,
          eStreamCallbacksHandler* handler, bool is_read, float start_timeout, uint32_t position,
          uint32_t size);
  ~eStream() override;

  // The worker's step; true when requests remain queued.
  bool Update() override;
  // Places the stream on a worker thread of its manager; true when one took it.
  [[nodiscard]] virtual bool Start();
  // Detaches the stream from its worker, drops queued events and requests
  // without delivering them, closes the file and sets FINISHED. May run more
  // than once; never on a worker thread.
  virtual void Finish();

  // Queues a request and wakes the stream's worker. A read stream fills
  // `size` bytes of the buffer; a write stream writes its first `size`
  // bytes. `size` may not exceed the buffer or the work buffer (65,536 bytes
  // by default); a larger request fails with result 1.
  void AddRequest(eBuffer* buffer, uint32_t size, int request_id);
  // As above with the whole buffer.
  void AddRequest(eBuffer* buffer, int request_id);
  // Asks the stream to close: INIT (and a stream no worker holds) becomes
  // CLOSED at once; OPENING, OPENED and FAILED become CLOSING and the worker
  // is woken.
  void Close();

  // For the control.
  int GetState() const { return state_.load(); }
  // Moves from `from` to `to`; false when the state was not `from`.
  bool ChangeState(int from, int to);
  // Sets the state, returning the previous one.
  int ExchangeState(int to) { return state_.exchange(to); }
  // CLOSING, CLOSED or FINISHED.
  bool IsClosed() const;
  // Delivers the queued events to the handler.
  void Dispatch();
  // No worker took the stream before its start deadline: queues the opened
  // event with RESULT_START_TIMEOUT and position 0, and moves INIT to FAILED.
  void FailStart();
  // Deletes the coder (after the stream is detached from its worker).
  void DeleteCoder();
  // Lets go of the handler on the owner's thread.
  void ReleaseHandler();
  // The breaker of the owner's thread, broken whenever the worker queues an
  // event or finishes a close, so that an owner that sleeps between its
  // passes takes them at once. Set before the stream starts (null: none).
  void SetOwnerBreaker(eThreadBreaker* breaker) { owner_breaker_ = breaker; }
  uint64_t GetStartDeadline() const { return start_deadline_; }
  void SetStartDeadline(uint64_t ticks) { start_deadline_ = ticks; }

  bool IsRead() const { return is_read_; }
  uint32_t GetPosition() const { return position_; }
  uint32_t GetSize() const { return size_; }
  float GetStartTimeout() const { return start_timeout_; }
  // Result of the last file or cipher step.
  int GetResult() const { return result_.load(); }
  eFile* GetFile() const { return file_.get(); }
  eBuffer* GetWorkBuffer() const { return work_buffer_; }
  bool HasCoder() const;

 protected:
  // Processes up to cfs_streamUpdateStepProcessRequestsCountMax requests
  // while the stream stays OPENED. Called with work_lock_ held.
  void ProcessRequests();
  // One request; returns its result.
  int ProcessRead(const eStreamRequest& request);
  int ProcessWrite(const eStreamRequest& request);
  // Breaks the owner's breaker, when there is one.
  void WakeOwner();

  std::atomic<int> state_{FINISHED};
  const eReferencedHolder<xThreadBalance::eManager> manager_;
  // Guarded by work_lock_ once the stream is attached to a worker.
  std::unique_ptr<xCrypt::eCipher> coder_;
  const eReferencedHolder<eFile> file_;
  const bool is_read_;
  const float start_timeout_;
  const uint32_t position_;
  const uint32_t size_;
  const eReferencedHolder<eStreamBuffersPool> buffers_pool_;
  eBuffer* work_buffer_ = nullptr;  // lent by the pool
  std::unique_ptr<eStreamRequests> requests_;
  std::unique_ptr<eStreamCallbacks> callbacks_;
  std::atomic<int> result_{0};
  uint64_t start_deadline_ = 0;  // owner's thread only
  // Set before the stream is attached to a worker, read-only afterwards.
  eThreadBreaker* owner_breaker_ = nullptr;

  // Held by the worker's step and by Finish()/DeleteCoder(), so that the
  // file and the coder are never used by two threads, and never after the
  // stream was finished.
  mutable std::mutex work_lock_;
};

// The Twofish-CTR stream that the control creates.
class CryptoFileStreamCoder : public eStream {
 public:
  using eStream::eStream;

  // Makes the coder from a 32-byte key (any other length makes none) and
  // `initial_vector` (16 bytes, or null for the default block), starting at
  // the stream's position; grows the work buffer for 65,536-byte requests;
  // sets INIT and starts the stream (OPENING when a worker took it,
  // otherwise a start deadline of now + the start timeout). False, with a
  // console warning, when no valid coder could be made.
  bool Init(const std::string& key, const void* initial_vector);
};

}  // namespace xCFS
