#include "zvk_base/memory_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "zvk_base/set.h"

namespace {

constexpr const char* kBlockSizeSet = "zvk_base_memoryManagerBlockSize";

// Restores the block-size setting when a test ends.
class BlockSizeGuard {
 public:
  BlockSizeGuard() : saved_(GetSetValue<int>(kBlockSizeSet)) {}
  ~BlockSizeGuard() { SetupSetValue(kBlockSizeSet, saved_, false); }

 private:
  int saved_;
};

TEST(MemoryBlockTest, InitRefusesTinyBlocksAndWritesTheHead) {
  eMemoryBlock block;
  EXPECT_FALSE(block.Init(0, 4));
  EXPECT_FALSE(block.Init(7, 4));
  EXPECT_EQ(block.Alloc(1), nullptr);  // no buffer
  EXPECT_FALSE(block.Init(8, 16));     // the head (16 bytes) does not fit
  ASSERT_TRUE(block.Init(8, 4));
  EXPECT_EQ(block.GetHeaderSize(), 8u);
  EXPECT_EQ(block.GetUsed(), 8u);
  EXPECT_TRUE(block.IsEmpty());
  EXPECT_EQ(block.Alloc(0), nullptr);  // nothing left for a node
  ASSERT_TRUE(block.Init(64, 16));
  EXPECT_EQ(block.GetHeaderSize(), 16u);
  EXPECT_EQ(block.GetUsed(), 16u);
  block.Release();
  EXPECT_EQ(block.GetBuffer(), nullptr);
  EXPECT_EQ(block.GetSize(), 0u);
  EXPECT_EQ(block.GetUsed(), 0u);
  EXPECT_FALSE(block.IsEmpty());
}

// The 64-byte block of alignment 4, step by step: each row allocates or frees
// and states the used bytes afterwards.
TEST(MemoryBlockTest, SixtyFourByteBlockTable) {
  eMemoryBlock block;
  ASSERT_TRUE(block.Init(64, 4));
  const uint8_t* base = block.GetBuffer();

  void* a = block.Alloc(10);  // 8 + 12 = 20 bytes after the head
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(a) - base, 16);
  EXPECT_EQ(block.GetUsed(), 28u);

  void* b = block.Alloc(10);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(b) - base, 36);
  EXPECT_EQ(block.GetUsed(), 48u);

  EXPECT_EQ(block.Alloc(10), nullptr);  // 16 bytes left, 20 needed
  EXPECT_EQ(block.GetUsed(), 48u);
  void* c = block.Alloc(8);  // exactly 16
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(block.GetUsed(), 64u);
  EXPECT_EQ(block.Alloc(0), nullptr);

  // Freeing the first leaves a 20-byte gap that the next request reuses.
  EXPECT_TRUE(block.Free(a));
  EXPECT_EQ(block.GetUsed(), 44u);
  EXPECT_FALSE(block.Free(a));  // already free
  void* again = block.Alloc(10);
  EXPECT_EQ(again, a);
  EXPECT_EQ(block.GetUsed(), 64u);

  // Payloads are distinct and usable.
  std::memset(again, 0x11, 10);
  std::memset(b, 0x22, 10);
  std::memset(c, 0x33, 8);
  EXPECT_EQ(static_cast<uint8_t*>(again)[9], 0x11);
  EXPECT_EQ(static_cast<uint8_t*>(b)[0], 0x22);

  EXPECT_TRUE(block.Free(b));
  EXPECT_TRUE(block.Free(c));
  EXPECT_TRUE(block.Free(again));
  EXPECT_TRUE(block.IsEmpty());
  EXPECT_EQ(block.GetUsed(), 8u);
}

TEST(MemoryBlockTest, AllocationsRoundUpToTheAlignment) {
  struct Row {
    uint8_t alignment;
    size_t n;
    uint32_t used_after;  // head + one node
  };
  const Row rows[] = {
      {4, 0, 16},  {4, 1, 20},  {4, 4, 20},  {4, 5, 24},   {1, 3, 19},
      {2, 3, 20},  {8, 1, 24},  {8, 9, 32},  {16, 1, 48},  {3, 1, 21},
  };
  for (const Row& row : rows) {
    eMemoryBlock block;
    ASSERT_TRUE(block.Init(256, row.alignment));
    void* p = block.Alloc(row.n);
    ASSERT_NE(p, nullptr) << int(row.alignment) << " " << row.n;
    EXPECT_EQ(block.GetUsed(), row.used_after) << int(row.alignment) << " " << row.n;
    EXPECT_EQ((static_cast<const uint8_t*>(p) - block.GetBuffer()) % row.alignment, 0);
  }
}

TEST(MemoryBlockTest, FreeRefusesForeignAndHeadPointers) {
  eMemoryBlock first;
  eMemoryBlock second;
  ASSERT_TRUE(first.Init(128, 4));
  ASSERT_TRUE(second.Init(128, 4));
  void* a = first.Alloc(10);
  void* b = second.Alloc(10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint32_t used = first.GetUsed();
  int outside = 0;
  const void* refused[] = {
      b,                                         // another block's payload
      first.GetBuffer(),                         // the head itself
      first.GetBuffer() + first.GetHeaderSize(), // the head's "payload"
      static_cast<uint8_t*>(a) + 1,              // inside a payload
      static_cast<uint8_t*>(a) - 8,              // a node header
      first.GetBuffer() + first.GetSize(),       // one past the end
      &outside,                                  // outside every buffer
      nullptr,
  };
  for (const void* p : refused) {
    EXPECT_FALSE(first.Free(p));
    EXPECT_EQ(first.GetUsed(), used);
  }
  EXPECT_TRUE(first.Free(a));
  EXPECT_TRUE(second.Free(b));
}

// Random allocations and frees against a model of the taken ranges: nodes
// never overlap, stay inside the buffer, and used equals the model's sum.
TEST(MemoryBlockTest, RandomAllocationsNeverOverlap) {
  eMemoryBlock block;
  ASSERT_TRUE(block.Init(4096, 4));
  std::mt19937 random(12345);
  struct Taken {
    uint8_t* p;
    size_t n;
    uint8_t fill;
  };
  std::vector<Taken> taken;
  uint32_t expected_used = 8;
  for (int step = 0; step < 5000; ++step) {
    if (taken.empty() || random() % 3 != 0) {
      const size_t n = random() % 200;
      auto* p = static_cast<uint8_t*>(block.Alloc(n));
      if (p == nullptr) continue;
      const uint8_t fill = static_cast<uint8_t>(random());
      std::memset(p, fill, n);
      taken.push_back({p, n, fill});
      expected_used += static_cast<uint32_t>((8 + n + 3) / 4 * 4);
    } else {
      const size_t index = random() % taken.size();
      const Taken item = taken[index];
      for (size_t i = 0; i < item.n; ++i) ASSERT_EQ(item.p[i], item.fill);
      ASSERT_TRUE(block.Free(item.p));
      taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(index));
      expected_used -= static_cast<uint32_t>((8 + item.n + 3) / 4 * 4);
    }
    ASSERT_EQ(block.GetUsed(), expected_used);
  }
  for (const Taken& item : taken) {
    for (size_t i = 0; i < item.n; ++i) ASSERT_EQ(item.p[i], item.fill);
    ASSERT_GE(item.p, block.GetBuffer() + 16);
    ASSERT_LE(item.p + item.n, block.GetBuffer() + block.GetSize());
  }
  for (const Taken& item : taken) ASSERT_TRUE(block.Free(item.p));
  EXPECT_TRUE(block.IsEmpty());
}

TEST(MemoryAllocatorTest, BlockSizeFollowsTheSettingWithAFloor) {
  BlockSizeGuard guard;
  struct Row {
    int setting;
    uint32_t block_size;
  };
  const Row rows[] = {
      {0, 2097152},       {1000, 2097152},    {2097151, 2097152},
      {2097152, 2097152}, {4194304, 4194304}, {3000001, 3000001},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(SetupSetValue(kBlockSizeSet, row.setting, false));
    eMemoryAllocator allocator;
    EXPECT_EQ(allocator.GetBlockSize(), row.block_size) << row.setting;
    ASSERT_NE(allocator.Alloc(1), nullptr);
    ASSERT_EQ(allocator.GetBlocks().size(), 1u);
    EXPECT_EQ(allocator.GetBlocks()[0]->GetSize(), row.block_size);
    EXPECT_EQ(allocator.GetBlocks()[0]->GetAlignment(), 4);
  }
}

TEST(MemoryAllocatorTest, AddsBlocksWhenFullAndRefusesOversizedRequests) {
  BlockSizeGuard guard;
  ASSERT_TRUE(SetupSetValue(kBlockSizeSet, 0, false));
  eMemoryAllocator allocator;
  const uint32_t size = allocator.GetBlockSize();
  // An oversized request adds no block.
  EXPECT_EQ(allocator.Alloc(size), nullptr);
  EXPECT_EQ(allocator.Alloc(size - 7), nullptr);
  EXPECT_TRUE(allocator.GetBlocks().empty());
  // A request that fills an empty block exactly.
  void* whole = allocator.Alloc(size - 16);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(allocator.GetBlocks().size(), 1u);
  EXPECT_EQ(allocator.GetBlocks()[0]->GetUsed(), size);
  // The next one goes into a second block.
  void* small = allocator.Alloc(10);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(allocator.GetBlocks().size(), 2u);
  EXPECT_TRUE(allocator.GetBlocks()[1]->Contains(small));
  // First fit: once the first block has room again, it serves.
  allocator.Free(whole);
  ASSERT_EQ(allocator.GetBlocks().size(), 2u);  // only one empty block
  void* next = allocator.Alloc(10);
  EXPECT_TRUE(allocator.GetBlocks()[0]->Contains(next));
  allocator.Free(next);
  allocator.Free(small);
  // Both blocks became empty in turn: the second empty one was given back.
  EXPECT_EQ(allocator.GetBlocks().size(), 1u);
  // Pointers that no block holds change nothing.
  int outside = 0;
  allocator.Free(&outside);
  allocator.Free(nullptr);
  EXPECT_EQ(allocator.GetBlocks().size(), 1u);
}

// Blocks placed by hand: three blocks, the first holding one allocation and
// the other two empty.
TEST(MemoryAllocatorTest, EmptyBlocksBeyondOneAreReleased) {
  eMemoryAllocator allocator;
  for (int i = 0; i < 3; ++i) {
    auto* block = new eMemoryBlock;
    ASSERT_TRUE(block->Init(1024, 4));
    allocator.GetBlocks().Add(block);
  }
  eMemoryBlock* second = allocator.GetBlocks()[1];
  eMemoryBlock* third = allocator.GetBlocks()[2];
  void* p = allocator.Alloc(10);
  ASSERT_TRUE(allocator.GetBlocks()[0]->Contains(p));
  allocator.Free(p);
  ASSERT_EQ(allocator.GetBlocks().size(), 2u);
  EXPECT_EQ(allocator.GetBlocks()[0], second);
  EXPECT_EQ(allocator.GetBlocks()[1], third);
  EXPECT_EQ(allocator.GetBlocks().CountEmpty(), 2u);

  // A block that still holds allocations is never released.
  void* a = allocator.Alloc(10);
  void* b = allocator.Alloc(10);
  ASSERT_TRUE(second->Contains(a));
  ASSERT_TRUE(second->Contains(b));
  allocator.Free(a);
  EXPECT_EQ(allocator.GetBlocks().size(), 2u);
  allocator.Free(b);  // second empty again, third empty: second goes
  ASSERT_EQ(allocator.GetBlocks().size(), 1u);
  EXPECT_EQ(allocator.GetBlocks()[0], third);
  // With a single block, freeing its last allocation keeps it.
  void* c = allocator.Alloc(10);
  allocator.Free(c);
  ASSERT_EQ(allocator.GetBlocks().size(), 1u);
  EXPECT_TRUE(third->IsEmpty());
}

TEST(MemoryAllocatorTest, ProcessWideInstance) {
  EXPECT_EQ(GetMemoryAllocator(), nullptr);
  eMemoryAllocator* created = CreateMemoryAllocator();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(GetMemoryAllocator(), created);
  EXPECT_EQ(CreateMemoryAllocator(), created);  // no second instance
  void* p = created->Alloc(32);
  EXPECT_NE(p, nullptr);
  created->Free(p);
  DeleteMemoryAllocator();
  EXPECT_EQ(GetMemoryAllocator(), nullptr);
  DeleteMemoryAllocator();  // harmless
}

TEST(MemoryAllocatorTest, ConcurrentAllocationsStayDisjoint) {
  eMemoryAllocator allocator;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<bool> failed{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&allocator, &failed, t] {
      std::mt19937 random(t);
      std::vector<std::pair<uint8_t*, size_t>> mine;
      for (int i = 0; i < 3000; ++i) {
        if (mine.empty() || random() % 2 == 0) {
          const size_t n = 1 + random() % 5000;
          auto* p = static_cast<uint8_t*>(allocator.Alloc(n));
          if (p == nullptr) {
            failed = true;
            return;
          }
          std::memset(p, t + 1, n);
          mine.emplace_back(p, n);
        } else {
          auto [p, n] = mine.back();
          mine.pop_back();
          for (size_t k = 0; k < n; ++k) {
            if (p[k] != t + 1) failed = true;
          }
          allocator.Free(p);
        }
      }
      for (auto [p, n] : mine) allocator.Free(p);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(failed.load());
  EXPECT_LE(allocator.GetBlocks().size(), 1u);
}

}  // namespace
