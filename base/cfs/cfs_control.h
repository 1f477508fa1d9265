// The control of the encrypted file streams.
//
// An `xCFS::eControl` owns every open stream, the pool of work buffers and a
// set of balanced worker threads ("CFS_CONTROL_THREAD_<n>"). One thread owns
// a control: it opens streams, queues their requests, calls Update
// periodically (every handler call happens inside Update, on that thread),
// closes the streams and finally stops the control.
//
//   xCFS::eControlWinFileStorage control("storage", 10.0f, 4, 0.7f, 5, 300, 20.0f,
//                                        &threadPool, "/data/store/");
//   eReferencedHolder<xCFS::eStream> stream =
//       AdoptRef(control.OpenStream(handler, /*isRead=*/false, "r1.res", key32, 0, total));
//   stream->AddRequest(chunk, chunkSize, 1);     // chunks of at most 64 KiB
//   ... control.Update() on every loop turn; handler->OnStreamWritten(...)
//   control.CloseStream(stream.get());
//   stream.reset();
//   ... while (!control.IsIdle()) control.Update();
//   control.Stop();
//
// Each stream file has its own key, given when the stream is opened; the
// control keeps no key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cfs/cfs_buffer.h"
#include "cfs/internal/cfs_file.h"
#include "cfs/internal/cfs_stream.h"
#include "zvk_io/system_w.h"
#include "zvk_base/container_template.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_balancer.h"

namespace xCFS {

// The streams of a control, with the list's own lock.
class eStreams : public eSTRefVectorGeneric<eStream> {
 public:
  ~eStreams() override { Clear(); }
  // Removes and releases the first entry equal to `item`, under the lock.
  bool Remove(eStream* item) override;
};

class eControl {
 public:
  // Creates the manager "CFS_CONTROL" from the thread values (`maxThreads`
  // 0 = no limit, `loadToStartNew` the average load at which a further
  // worker starts, `maxObjectsPerThread` 0 = no limit, the sleep period in
  // milliseconds and the bounce period in milliseconds) and `threadPool`
  // (not owned, may be null), and the buffers pool "<name>_stream_buffers_pool".
  // `startTimeout` is how long a new stream may wait for a worker thread.
  eControl(const std::string& name, float startTimeout, int maxThreads, float loadToStartNew,
           int maxObjectsPerThread, int threadSleepPeriod, float threadBouncePeriod,
           eThreadPool* threadPool);
  eControl(const eControl&) = delete;
  eControl& operator=(const eControl&) = delete;
  // Stops the control when its owner did not, then lets go of the streams,
  // the pool and the manager.
  virtual ~eControl();

  // Returns true; there is nothing to start.
  virtual bool Start();
  // Finishes every stream (detaching it from its worker), joins every worker
  // thread, then deletes the coders and empties the stream list.
  virtual void Stop();
  // Asks every stream to close.
  virtual void CloseAll();
  // True when the control holds no stream.
  virtual bool IsIdle();
  // One pass over the streams, at most once per cfs_controlUpdatePeriod:
  // starts streams that wait for a worker (or fails them at their start
  // deadline), delivers events, and finishes and drops closed streams.
  // Between two such passes it finishes and drops the streams that closed
  // since, at once: an owner that closed a stream waits for it to go.
  virtual void Update();
  // A new, unopened file for `fileName`; null when none can be made.
  virtual eFile* CreateFile(const eFileName& fileName, bool isRead) = 0;

  // Opens a stream of `fileName` encrypted with the 32-byte `key`, starting
  // at `position`; a write stream starting at 0 empties its file, which then
  // grows with each successful write up to `size` (the expected length).
  // Null (with a console warning) when the key is not 32 bytes or no coder
  // could be made; no file is opened then and no event is sent. The caller
  // holds one reference to the stream, the control another.
  eStream* OpenStream(eStreamCallbacksHandler* handler, bool isRead, const eFileName& fileName,
                      const std::string& key, uint32_t position, uint32_t size);
  // Asks the stream to close; the caller then releases its reference. No
  // event of the stream is delivered afterwards.
  void CloseStream(eStream* stream);

  // The breaker of the owner's thread: every stream opened from now on
  // breaks it when its worker has queued events or finished a close, so that
  // an owner that sleeps between its Update calls is woken for them (null:
  // the owner's own period alone). Set from the owner's thread.
  void SetOwnerBreaker(eThreadBreaker* breaker) { ownerBreaker_ = breaker; }

  float GetStartTimeout() const { return startTimeout_; }
  xThreadBalance::eManager* GetManager() const { return manager_.get(); }
  eStreamBuffersPool* GetBuffersPool() const { return buffersPool_.get(); }
  // Number of streams held (for diagnostics).
  size_t GetStreamCount();

 private:
  // The pass of Update over one stream (held by the caller).
  bool UpdateStream(eStream* stream);
  // The stream was closed (or ended) and waits for a pass to finish it.
  static bool IsClosedStream(const eStream* stream);
  // Some stream waits for a pass to finish it.
  bool HasClosedStream();

  const float startTimeout_;
  eReferencedHolder<xThreadBalance::eManager> manager_;
  eReferencedHolder<eStreamBuffersPool> buffersPool_;
  std::unique_ptr<eStreams> streams_;
  uint64_t nextUpdate_ = 0;
  eThreadBreaker* ownerBreaker_ = nullptr;
};

// A control whose stream files live in one folder.
class eControlWinFileStorage : public eControl {
 public:
  // As eControl, with the folder of the files; the folder's text ends with a
  // separator, since file paths are the folder's text followed by the name.
  eControlWinFileStorage(const std::string& name, float startTimeout, int maxThreads,
                         float loadToStartNew, int maxObjectsPerThread, int threadSleepPeriod,
                         float threadBouncePeriod, eThreadPool* threadPool,
                         const eFileName& rootFolder);

  // An eFileWin for the root folder and `fileName`.
  eFile* CreateFile(const eFileName& fileName, bool isRead) override;

  const eFileName& GetRootFolder() const { return rootFolder_; }

 private:
  eFileName rootFolder_;
};

}  // namespace xCFS
