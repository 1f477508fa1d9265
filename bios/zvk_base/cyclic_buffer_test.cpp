#include "zvk_base/cyclic_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Collects what the stream forms write; has the one member they use.
struct ByteSink {
  std::string bytes;
  ByteSink& Write(const void* data, uint32_t n) {
    bytes.append(static_cast<const char*>(data), n);
    return *this;
  }
};

std::string ReadAll(eBaseCyclicBuffer& ring) {
  std::string out(ring.GetStored(), '\0');
  EXPECT_TRUE(ring.Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

TEST(CyclicBufferTest, FreshBufferIsEmpty) {
  eBaseCyclicBuffer ring;
  EXPECT_TRUE(ring.IsEmptyStorage());
  EXPECT_EQ(ring.GetCapacity(), 0u);
  EXPECT_EQ(ring.GetStored(), 0u);
  EXPECT_EQ(ring.GetFree(), 0u);
  char c = 0;
  EXPECT_FALSE(ring.Write(&c, 1));
  EXPECT_FALSE(ring.Read(&c, 1));
  EXPECT_TRUE(ring.Write(&c, 0));
  EXPECT_TRUE(ring.Read(&c, 0));
  EXPECT_TRUE(ring.PeekAt(&c, 0, 0));
  EXPECT_TRUE(ring.Skip(0));
}

TEST(CyclicBufferTest, WriteWrapsAroundTheEnd) {
  eBaseCyclicBuffer ring;
  ring.Allocate(8);
  const std::string first = "ABCDEF";
  const std::string second = "vwxyz";
  ASSERT_TRUE(ring.Write(first.data(), 6));
  char taken[4];
  ASSERT_TRUE(ring.Read(taken, 4));
  EXPECT_EQ(std::string(taken, 4), "ABCD");
  ASSERT_TRUE(ring.Write(second.data(), 5));
  EXPECT_EQ(ring.GetStored(), 7u);
  EXPECT_EQ(ring.GetReadPosition(), 4u);
  EXPECT_EQ(ring.GetWritePosition(), 3u);
  EXPECT_EQ(ReadAll(ring), "EFvwxyz");
}

TEST(CyclicBufferTest, RefusedRequestsChangeNothing) {
  eBaseCyclicBuffer ring;
  ring.Allocate(8);
  ASSERT_TRUE(ring.Write("abcdef", 6));
  char out[16];
  ByteSink sink;
  EXPECT_FALSE(ring.Write("xyz", 3));  // only 2 free
  EXPECT_FALSE(ring.Read(out, 7));
  EXPECT_FALSE(ring.Read(nullptr, 1));
  EXPECT_FALSE(ring.Skip(7));
  EXPECT_FALSE(ring.PeekAt(out, 5, 2));
  EXPECT_FALSE(ring.PeekAt(out, 1, UINT32_MAX));  // n + offset overflows 32 bits
  EXPECT_FALSE(ring.PeekAt(nullptr, 1, 0));
  EXPECT_FALSE(ring.ReadToStream(sink, 7));
  EXPECT_FALSE(ring.CopyToStream(sink, 7));
  EXPECT_FALSE(ring.Write(nullptr, 1));
  EXPECT_TRUE(sink.bytes.empty());
  EXPECT_EQ(ring.GetStored(), 6u);
  EXPECT_EQ(ring.GetReadPosition(), 0u);
  EXPECT_EQ(ring.GetWritePosition(), 6u);
  EXPECT_EQ(ReadAll(ring), "abcdef");
}

TEST(CyclicBufferTest, PeekAcrossTheWrapPoint) {
  eBaseCyclicBuffer ring;
  ring.Allocate(8);
  ASSERT_TRUE(ring.Write("012345", 6));
  ASSERT_TRUE(ring.Skip(5));              // read position 5, holds "5"
  ASSERT_TRUE(ring.Write("6789abc", 7));  // holds "56789abc", wrapped
  char out[5] = {};
  ASSERT_TRUE(ring.PeekAt(out, 5, 2));
  EXPECT_EQ(std::string(out, 5), "789ab");
  ASSERT_TRUE(ring.PeekAt(out, 1, 7));
  EXPECT_EQ(out[0], 'c');
  EXPECT_EQ(ring.GetStored(), 8u);
  EXPECT_EQ(ring.GetReadPosition(), 5u);
  EXPECT_EQ(ring.GetWritePosition(), 5u);
  ByteSink copy;
  ASSERT_TRUE(ring.CopyToStream(copy, 8));
  EXPECT_EQ(copy.bytes, "56789abc");
  EXPECT_EQ(ring.GetStored(), 8u);
  ByteSink taken;
  ASSERT_TRUE(ring.ReadToStream(taken, 6));
  EXPECT_EQ(taken.bytes, "56789a");
  EXPECT_EQ(ring.GetStored(), 2u);
  EXPECT_EQ(ring.GetReadPosition(), 3u);
}

TEST(CyclicBufferTest, CapacityChangesKeepOrder) {
  struct Case {
    const char* name;
    int op;  // 0 Reserve, 1 EnsureFree, 2 SetCapacity
    uint32_t n;
    uint32_t capacity;
  };
  const Case cases[] = {
      {"reserve larger", 0, 20, 20},     {"reserve smaller is a no-op", 0, 4, 8},
      {"ensure free fits", 1, 1, 8},     {"ensure free grows", 1, 5, 11},
      {"set larger", 2, 32, 32},         {"set below stored", 2, 3, 6},
      {"set exactly stored", 2, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eBaseCyclicBuffer ring;
    ring.Allocate(8);
    ASSERT_TRUE(ring.Write("xxxxx", 5));
    ASSERT_TRUE(ring.Skip(5));
    ASSERT_TRUE(ring.Write("abcdef", 6));  // wrapped: read 5, write 3
    const bool wraps_before = ring.GetWritePosition() < ring.GetReadPosition();
    ASSERT_TRUE(wraps_before);
    switch (c.op) {
      case 0: ring.Reserve(c.n); break;
      case 1: ASSERT_TRUE(ring.EnsureFree(c.n)); break;
      case 2: ring.SetCapacity(c.n); break;
    }
    EXPECT_EQ(ring.GetCapacity(), c.capacity);
    EXPECT_EQ(ring.GetStored(), 6u);
    if (c.capacity != 8) {  // re-allocated: content starts at 0
      EXPECT_EQ(ring.GetReadPosition(), 0u);
      EXPECT_EQ(ring.GetWritePosition(), 6u % c.capacity);
    }
    EXPECT_EQ(ReadAll(ring), "abcdef");
  }
}

TEST(CyclicBufferTest, EnsureFreeRefusesA32BitOverflow) {
  eBaseCyclicBuffer ring;
  ring.Allocate(16);
  ASSERT_TRUE(ring.Write("abcd", 4));
  EXPECT_FALSE(ring.EnsureFree(UINT32_MAX - 2));
  EXPECT_EQ(ring.GetCapacity(), 16u);
  EXPECT_EQ(ReadAll(ring), "abcd");
}

TEST(CyclicBufferTest, AllocateDropsContent) {
  eBaseCyclicBuffer ring;
  ring.Allocate(4);
  ASSERT_TRUE(ring.Write("abcd", 4));
  EXPECT_EQ(ring.GetFree(), 0u);
  ring.Allocate(6);
  EXPECT_EQ(ring.GetStored(), 0u);
  EXPECT_EQ(ring.GetFree(), 6u);
  ring.Allocate(0);
  EXPECT_TRUE(ring.IsEmptyStorage());
}

TEST(CyclicBufferTest, WrapPosition) {
  eBaseCyclicBuffer ring;
  ring.Allocate(8);
  uint32_t p = 8;
  ring.WrapPosition(p);
  EXPECT_EQ(p, 0u);
  p = 7;
  ring.WrapPosition(p);
  EXPECT_EQ(p, 7u);
}

// Random operation sequences against std::deque<uint8_t> as the model.
TEST(CyclicBufferTest, MatchesDequeModel) {
  std::mt19937 rng(12345);
  for (int run = 0; run < 200; ++run) {
    eBaseCyclicBuffer ring;
    std::deque<uint8_t> model;
    uint32_t capacity = 0;
    uint8_t next = 0;
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(rng() % 10);
      const uint32_t n = rng() % 24;
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step << " op " << op
                                      << " n " << n);
      switch (op) {
        case 0:
        case 1:
        case 2: {  // write
          std::vector<uint8_t> data(n + 1);
          data.resize(n);
          for (auto& b : data) b = next++;
          const bool fits = model.size() + n <= capacity;
          ASSERT_EQ(ring.Write(data.data(), n), fits);
          if (fits) model.insert(model.end(), data.begin(), data.end());
          else next -= static_cast<uint8_t>(n);
          break;
        }
        case 3:
        case 4: {  // read
          std::vector<uint8_t> out(n + 1, 0xEE);
          const bool ok = n <= model.size();
          ASSERT_EQ(ring.Read(out.data(), n), ok);
          if (ok) {
            for (uint32_t i = 0; i < n; ++i) {
              ASSERT_EQ(out[i], model.front());
              model.pop_front();
            }
          }
          ASSERT_EQ(out[n], 0xEE);
          break;
        }
        case 5: {  // peek at an offset
          const uint32_t offset = rng() % 16;
          std::vector<uint8_t> out(n + 1);
          const bool ok = n + offset <= model.size();
          ASSERT_EQ(ring.PeekAt(out.data(), n, offset), ok);
          if (ok) {
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], model[offset + i]);
          }
          break;
        }
        case 6: {  // skip
          const bool ok = n <= model.size();
          ASSERT_EQ(ring.Skip(n), ok);
          if (ok) model.erase(model.begin(), model.begin() + n);
          break;
        }
        case 7: {  // stream forms
          ByteSink sink;
          const bool ok = n <= model.size();
          const bool consume = rng() % 2;
          ASSERT_EQ(consume ? ring.ReadToStream(sink, n) : ring.CopyToStream(sink, n), ok);
          if (ok) {
            ASSERT_EQ(sink.bytes, std::string(model.begin(), model.begin() + n));
            if (consume) model.erase(model.begin(), model.begin() + n);
          }
          break;
        }
        case 8: {  // grow
          if (rng() % 2) {
            ring.Reserve(capacity + n);
          } else {
            ASSERT_TRUE(ring.EnsureFree(n));
          }
          ASSERT_GE(ring.GetFree(), 0u);
          capacity = ring.GetCapacity();
          break;
        }
        case 9: {  // resize, possibly below what is stored
          ring.SetCapacity(n);
          capacity = ring.GetCapacity();
          ASSERT_EQ(capacity, std::max<uint32_t>(n, static_cast<uint32_t>(model.size())));
          break;
        }
      }
      ASSERT_EQ(ring.GetStored(), model.size());
      ASSERT_EQ(ring.GetCapacity(), capacity);
      ASSERT_EQ(ring.GetFree(), capacity - model.size());
      if (capacity != 0) {
        ASSERT_LT(ring.GetReadPosition(), capacity);
        ASSERT_LT(ring.GetWritePosition(), capacity);
        ASSERT_EQ(ring.GetWritePosition(), (ring.GetReadPosition() + model.size()) % capacity);
      }
    }
    std::string rest = ReadAll(ring);
    ASSERT_EQ(rest, std::string(model.begin(), model.end()));
  }
}

}  // namespace
