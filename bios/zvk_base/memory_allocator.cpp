// The block memory allocator.
#include "zvk_base/memory_allocator.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "zvk_base/set.h"

namespace {

eSet<int> s_memoryManagerBlockSize("zvk_base_memoryManagerBlockSize", 2097152);

// `value` rounded up to a multiple of `alignment` (which is at least 1).
uint64_t RoundUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// ---------------------------------------------------------------------------
// eMemoryBlock

eMemoryBlock::~eMemoryBlock() { Release(); }

eMemoryBlock::eNode eMemoryBlock::ReadNode(uint32_t offset) const {
  eNode node;
  std::memcpy(&node, buffer_ + offset, sizeof(node));
  return node;
}

void eMemoryBlock::WriteNode(uint32_t offset, const eNode& node) {
  std::memcpy(buffer_ + offset, &node, sizeof(node));
}

bool eMemoryBlock::Init(uint32_t size, uint8_t alignment) {
  Release();
  if (size <= 7) return false;
  if (alignment == 0) alignment = 1;
  const uint64_t header = RoundUp(sizeof(eNode), alignment);
  if (header > size) return false;
  buffer_ = new (std::nothrow) uint8_t[size];
  if (buffer_ == nullptr) return false;
  buffer_end_ = buffer_ + size;
  size_ = size;
  alignment_ = alignment;
  header_size_ = static_cast<uint32_t>(header);
  WriteNode(0, eNode{header_size_, 0});
  used_ = header_size_;
  return true;
}

void* eMemoryBlock::Alloc(size_t n) {
  if (buffer_ == nullptr || size_ - used_ < n) return nullptr;
  const uint64_t needed = RoundUp(uint64_t{header_size_} + n, alignment_);
  if (needed > size_) return nullptr;
  uint32_t offset = 0;
  while (true) {
    eNode node = ReadNode(offset);
    const uint64_t gap_start = uint64_t{offset} + node.size;
    const uint64_t gap_end = node.next != 0 ? node.next : size_;
    if (gap_end >= gap_start && gap_end - gap_start >= needed) {
      const uint32_t fresh = static_cast<uint32_t>(gap_start);
      WriteNode(fresh, eNode{static_cast<uint32_t>(needed), node.next});
      node.next = fresh;
      WriteNode(offset, node);
      used_ += static_cast<uint32_t>(needed);
      return buffer_ + fresh + header_size_;
    }
    if (node.next == 0) return nullptr;
    offset = node.next;
  }
}

bool eMemoryBlock::Contains(const void* pointer) const {
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  return buffer_ != nullptr && p >= buffer_ && p < buffer_end_;
}

bool eMemoryBlock::Free(const void* pointer) {
  if (!Contains(pointer)) return false;
  const uint64_t target = static_cast<uint64_t>(static_cast<const uint8_t*>(pointer) - buffer_);
  uint32_t previous = 0;
  eNode previous_node = ReadNode(0);
  uint32_t current = previous_node.next;
  while (current != 0) {
    const eNode node = ReadNode(current);
    if (uint64_t{current} + header_size_ == target) {
      previous_node.next = node.next;
      WriteNode(previous, previous_node);
      used_ -= node.size;
      return true;
    }
    previous = current;
    previous_node = node;
    current = node.next;
  }
  return false;
}

void eMemoryBlock::Release() {
  delete[] buffer_;
  buffer_ = nullptr;
  buffer_end_ = nullptr;
  size_ = 0;
  used_ = 0;
  alignment_ = 0;
  header_size_ = 0;
}

// ---------------------------------------------------------------------------
// eMemoryBlocks

size_t eMemoryBlocks::CountEmpty() const {
  size_t count = 0;
  for (const eMemoryBlock* block : *this) {
    if (block != nullptr && block->IsEmpty()) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// eMemoryAllocator

eMemoryAllocator::eMemoryAllocator() {
  const uint32_t configured = static_cast<uint32_t>(s_memoryManagerBlockSize.Value());
  block_size_ = configured < kMinBlockSize ? kMinBlockSize : configured;
}

eMemoryAllocator::~eMemoryAllocator() {
  eCriticalSectionScope lock(lock_);
  for (eMemoryBlock* block : blocks_) {
    if (block != nullptr) block->Release();
  }
  blocks_.Clear();
}

void* eMemoryAllocator::Alloc(size_t n) {
  eCriticalSectionScope lock(lock_);
  for (eMemoryBlock* block : blocks_) {
    if (block == nullptr) continue;
    if (void* p = block->Alloc(n)) return p;
  }
  // A request that cannot fit into an empty block would only add a block
  // that stays empty; refuse it here.
  const uint64_t header = RoundUp(8, kAlignment);
  if (uint64_t{n} > block_size_ - header) return nullptr;
  auto* block = new (std::nothrow) eMemoryBlock;
  if (block == nullptr) return nullptr;
  if (!block->Init(block_size_, kAlignment)) {
    delete block;
    return nullptr;
  }
  blocks_.Add(block);
  return block->Alloc(n);
}

void eMemoryAllocator::Free(void* pointer) {
  if (pointer == nullptr) return;
  eCriticalSectionScope lock(lock_);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    eMemoryBlock* block = blocks_[i];
    if (block == nullptr || !block->Free(pointer)) continue;
    if (block->IsEmpty() && blocks_.CountEmpty() > 1) {
      block->Release();
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
      delete block;
    }
    return;
  }
}

// ---------------------------------------------------------------------------
// The process-wide instance.

namespace {

std::mutex& InstanceLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::atomic<eMemoryAllocator*> g_allocator{nullptr};

}  // namespace

eMemoryAllocator* CreateMemoryAllocator() {
  std::lock_guard<std::mutex> guard(InstanceLock());
  eMemoryAllocator* existing = g_allocator.load();
  if (existing != nullptr) return existing;
  auto* allocator = new eMemoryAllocator;
  g_allocator.store(allocator);
  return allocator;
}

eMemoryAllocator* GetMemoryAllocator() { return g_allocator.load(); }

void DeleteMemoryAllocator() {
  std::lock_guard<std::mutex> guard(InstanceLock());
  delete g_allocator.exchange(nullptr);
}
