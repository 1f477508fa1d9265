// Byte buffers of the encrypted file streams and the pools they come from.
//
// A request hands its data to a stream's worker thread, and the event that
// completes it hands the same bytes back, without copying: both hold counted
// references to one `xCFS::eBuffer`. Each stream also borrows one work buffer
// (the ciphertext side of every read and write) from a pool of equally sized
// buffers that the control and its streams share.
//
//   auto pool = MakeReferenced<xCFS::eStreamBuffersPool>("storage");  // sizes from settings
//   xCFS::eBuffer* work = pool->GetBuffer();           // lent; the pool owns it
//   ...
//   pool->Return(work);
//
//   auto chunk = MakeReferenced<xCFS::eBuffer>(65536);  // a caller's own buffer
//   stream->AddRequest(chunk.get(), 7);                 // the request captures it
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zvk_base/object_pool.h"
#include "zvk_base/referenced.h"

namespace xCFS {

// An owned byte array with its size, shared by counted references.
class eRefRawBuffer : public eReferenced {
 public:
  // `size` bytes, contents not initialised.
  explicit eRefRawBuffer(uint32_t size);
  ~eRefRawBuffer() override;

  // The bytes; null when the size is 0.
  uint8_t* GetData() const { return data_.get(); }
  uint32_t GetSize() const { return size_; }
  // Frees the bytes and allocates `size` zero bytes in their place.
  void Reallocate(uint32_t size);

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
};

// A counted byte buffer that can live in an object pool.
class eBuffer : public xObjectPool::eObject {
 public:
  // Allocates `size` bytes (not initialised).
  explicit eBuffer(uint32_t size);
  // Wraps an existing array (captured; null makes an empty buffer).
  explicit eBuffer(eRefRawBuffer* raw);
  ~eBuffer() override;

  // Pool reset: a buffer keeps its bytes.
  void Reset() override {}

  // The bytes; null when the size is 0.
  uint8_t* GetData() const;
  uint32_t GetSize() const;
  // When the buffer is smaller than `size`, replaces its bytes by `size` zero
  // bytes (the old contents are lost); a buffer at least that large is left
  // alone.
  void EnsureSize(uint32_t size);
  // Copies the first min(length, size) bytes of `source`; nothing for a null
  // source or a zero length.
  void CopyFrom(const void* source, uint32_t length);

 private:
  eReferencedHolder<eRefRawBuffer> raw_;
};

// A pool of buffers of one size. The control's thread and the threads that
// let go of a stream's last reference both reach it, so its lending is
// guarded by a lock of its own.
class eBuffersPool : public xObjectPool::eObjectPool {
 public:
  // A pool named `name` that holds `initial_count` buffers of `buffer_size`
  // bytes at once (without a log line) and grows by `growth_step` buffers,
  // logging each growth.
  eBuffersPool(const std::string& name, int initial_count, int growth_step, int buffer_size);
  ~eBuffersPool() override;

  // A new buffer of the pool's size.
  xObjectPool::eObject* CreateObject() override;

  // Lends the first free buffer, growing the pool when none is free. The
  // pool keeps its reference: the borrower gives the buffer back by Return.
  eBuffer* GetBuffer();
  // Takes a lent buffer back for reuse.
  void Return(xObjectPool::eObject* buffer);

  int GetBufferSize() const { return buffer_size_; }

 private:
  const int buffer_size_;
  std::mutex lock_;
};

// The pool of stream work buffers that a control shares with its streams,
// sized by the "cfs_streamBuffer…" settings read when it is created. The
// counted base comes first so that it is built before the pool's buffers.
class eStreamBuffersPool : public eReferenced, public eBuffersPool {
 public:
  explicit eStreamBuffersPool(const std::string& name);
};

}  // namespace xCFS
