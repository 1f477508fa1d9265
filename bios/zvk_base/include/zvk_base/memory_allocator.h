// A block memory allocator: small allocations carved out of large blocks.
//
// `eMemoryAllocator` keeps a list of `eMemoryBlock`s. Each block is one
// buffer whose allocations are chained in address order behind a head node;
// a request is served first-fit from the first block with a large enough gap,
// a new block is added when none has one, and a block that becomes empty is
// given back while another empty block exists, so a burst of allocations does
// not hold on to its memory.
//
// Every allocation carries an 8-byte header in front of its payload: the node
// size (header plus payload, 32 bits) and the offset of the next node from the
// buffer start (32 bits, 0 for none). Offsets instead of pointers keep the
// header at 8 bytes on 64-bit platforms; blocks are at most 4 GiB anyway.
// The allocator aligns payloads to 4 bytes: store types of larger alignment
// through memcpy.
//
// The block size is the setting "zvk_base_memoryManagerBlockSize", at least
// 2 MiB. One process-wide allocator can be created, fetched and deleted with
// the three free functions at the end.
//
//   eMemoryAllocator* allocator = CreateMemoryAllocator();
//   void* p = allocator->Alloc(100);
//   ...
//   allocator->Free(p);
//   DeleteMemoryAllocator();
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvk_base/container_template.h"
#include "zvk_base/referenced.h"

// One buffer with its chain of allocations. Not thread-safe by itself.
class eMemoryBlock {
 public:
  eMemoryBlock() = default;
  eMemoryBlock(const eMemoryBlock&) = delete;
  eMemoryBlock& operator=(const eMemoryBlock&) = delete;
  // Frees the buffer.
  virtual ~eMemoryBlock();

  // Allocates a buffer of `size` bytes and writes the head node; false when
  // size is 7 or less, when the head does not fit, or when the buffer cannot
  // be allocated. An alignment of 0 counts as 1. A block that was
  // initialised before is released first.
  bool Init(uint32_t size, uint8_t alignment);
  // The payload of a new node of header plus `n` bytes (rounded up to the
  // alignment) in the first gap of the chain that holds it; null when the
  // block has no buffer or no gap is large enough.
  void* Alloc(size_t n);
  // Unlinks the node whose payload is `pointer`; false when the pointer lies
  // outside the buffer or is not the payload of a node after the head.
  bool Free(const void* pointer);
  // Frees the buffer and zeroes every field.
  void Release();

  // The header size H: 8 rounded up to a multiple of the alignment.
  uint32_t GetHeaderSize() const { return header_size_; }
  uint32_t GetSize() const { return size_; }
  // Bytes taken by nodes, headers (the head's included) and padding.
  uint32_t GetUsed() const { return used_; }
  uint8_t GetAlignment() const { return alignment_; }
  const uint8_t* GetBuffer() const { return buffer_; }
  // True when the block has a buffer and holds no allocation.
  bool IsEmpty() const { return buffer_ != nullptr && used_ == header_size_; }
  // True when `pointer` lies inside the buffer.
  bool Contains(const void* pointer) const;

 private:
  // A node header inside the buffer, read and written through memcpy so that
  // any alignment is safe.
  struct eNode {
    uint32_t size;  // header plus payload (plus padding)
    uint32_t next;  // offset of the next node from the buffer start; 0: none
  };
  eNode ReadNode(uint32_t offset) const;
  void WriteNode(uint32_t offset, const eNode& node);

  uint8_t* buffer_ = nullptr;
  uint8_t* buffer_end_ = nullptr;
  uint32_t size_ = 0;
  uint32_t used_ = 0;
  uint8_t alignment_ = 0;
  uint32_t header_size_ = 0;
};

// The allocator's list of blocks; it owns and deletes them.
class eMemoryBlocks : public eVectorGeneric<eMemoryBlock, eVectorItemMultiplier_Default> {
 public:
  // Number of blocks that hold no allocation.
  size_t CountEmpty() const;
};

// The thread-safe allocator over a list of blocks.
class eMemoryAllocator {
 public:
  // The block size is the setting's value taken as unsigned, at least 2 MiB.
  eMemoryAllocator();
  eMemoryAllocator(const eMemoryAllocator&) = delete;
  eMemoryAllocator& operator=(const eMemoryAllocator&) = delete;
  // Releases and deletes every block.
  virtual ~eMemoryAllocator();

  // `n` bytes from the first block that has room, or from a new block; null
  // when `n` cannot fit into an empty block (no block is added then) or a new
  // block cannot be allocated.
  virtual void* Alloc(size_t n);
  // Gives the allocation back to its block; a pointer that no block holds is
  // ignored. A block that becomes empty is released while another empty
  // block exists.
  virtual void Free(void* pointer);

  uint32_t GetBlockSize() const { return block_size_; }
  // The blocks, for inspection. Callers that touch them while other threads
  // allocate hold GetLock().
  eMemoryBlocks& GetBlocks() { return blocks_; }
  eCriticalSection& GetLock() { return lock_; }

  // The floor of the block size.
  static constexpr uint32_t kMinBlockSize = 2097152;
  // The alignment of every allocation.
  static constexpr uint8_t kAlignment = 4;

 private:
  uint32_t block_size_;
  eMemoryBlocks blocks_;
  eCriticalSection lock_;
};

// Creates the process-wide allocator with the setting's block size and
// returns it; when it exists already, returns the existing one.
eMemoryAllocator* CreateMemoryAllocator();
// The process-wide allocator, or null before it is created.
eMemoryAllocator* GetMemoryAllocator();
// Deletes the process-wide allocator (if any) and clears the pointer.
void DeleteMemoryAllocator();
