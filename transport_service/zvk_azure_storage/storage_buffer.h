// xAzure::eBuffer: the pooled, reference-counted byte buffer that file
// stream reads and writes carry through their operation chain, and its
// byte block, xAzure::eByteBlock, which the range cryptor reads from and
// writes into.
//
// A block only grows: Reserve(n) keeps the bytes when the capacity is
// already n or more, and otherwise replaces them by n zero bytes (the old
// contents are dropped, never carried over). So a stream that moves blocks
// of a steady size allocates once.
//
//   eReferencedHolder<xAzure::eBuffer> buffer = MakeReferenced<xAzure::eBuffer>();
//   buffer->Block().Reserve(4096);
//   std::memcpy(buffer->Block().Data(), bytes, 4096);
//   stream->Write(buffer.get(), 4096, [](bool ok, xAzure::eBuffer*, unsigned) { ... });
#pragma once

#include <cstdint>
#include <memory>

#include "zvk_base/object_pool.h"
#include "zvk_base/referenced.h"

namespace xAzure {

class eByteBlock {
 public:
  eByteBlock() = default;
  eByteBlock(const eByteBlock&) = delete;
  eByteBlock& operator=(const eByteBlock&) = delete;

  // Null while the capacity is 0.
  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }
  uint32_t Capacity() const { return capacity_; }

  // Grows the block to at least `size` bytes (see the header comment).
  void Reserve(uint32_t size) {
    if (capacity_ >= size) return;
    data_.reset();
    capacity_ = 0;
    data_ = std::make_unique<uint8_t[]>(size);  // value-initialised: zero bytes
    capacity_ = size;
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t capacity_ = 0;
};

class eBuffer : public xObjectPool::eObject {
 public:
  eBuffer() = default;

  eByteBlock& Block() { return block_; }
  const eByteBlock& Block() const { return block_; }
  // Reserve of the block.
  void Reserve(uint32_t size) { block_.Reserve(size); }

  // Back in the pool the block is kept, so the next borrower need not
  // allocate again.
  void Reset() override {}

 private:
  eByteBlock block_;
};

// The pool of work buffers of one storage object.
class eBufferPool : public xObjectPool::eObjectPool {
 public:
  eBufferPool() : eObjectPool("azure_buffers", 4, false) {}
  xObjectPool::eObject* CreateObject() override { return new eBuffer; }
};

}  // namespace xAzure
