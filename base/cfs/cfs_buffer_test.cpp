// Tests of the counted buffers and the buffer pools.
#include "cfs/cfs_buffer.h"

#include <cstring>
#include <string>

#include "cfs/cfs_settings.h"
#include "gtest/gtest.h"
#include "testing/console_capture.h"

namespace xCFS {
namespace {

// The 0x5A fill tells kept bytes from replaced ones. The three cases are a buffer that is large
// enough, one that must grow and one that starts with no bytes.
TEST(CfsBufferTest, EnsureSizeKeepsALargeEnoughBufferAndZeroesAGrownOne) {
  auto* big = new eBuffer(65536);
  std::memset(big->GetData(), 0x5A, big->GetSize());
  uint8_t* before = big->GetData();
  // An equal size and a smaller one both leave the array in place, so the pointer saved before
  // still matches.
  big->EnsureSize(65536);
  big->EnsureSize(100);
  EXPECT_EQ(big->GetData(), before);
  EXPECT_EQ(big->GetSize(), 65536u);
  EXPECT_EQ(big->GetData()[65535], 0x5A);
  big->Release();

  auto* small = new eBuffer(1024);
  std::memset(small->GetData(), 0x5A, small->GetSize());
  small->EnsureSize(65536);
  // An assertion that stops the test, because the comparison below reads 65536 bytes.
  ASSERT_EQ(small->GetSize(), 65536u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small->GetData()), 65536),
            std::string(65536, '\0'));
  small->Release();

  // The suffix in 0u selects the size constructor; a plain 0 could equally mean a null raw array
  // and would not compile.
  auto* empty = new eBuffer(0u);
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(empty->GetSize(), 0u);
  empty->EnsureSize(8);
  EXPECT_EQ(empty->GetSize(), 8u);
  empty->Release();
}

TEST(CfsBufferTest, CopyFromCopiesAtMostTheBufferSize) {
  auto* buffer = new eBuffer(4);
  std::memset(buffer->GetData(), '-', 4);
  buffer->CopyFrom("ab", 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->GetData()), 4), "ab--");
  // Ten bytes offered to a four-byte buffer: min(10, 4) = 4 are copied.
  buffer->CopyFrom("0123456789", 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->GetData()), 4), "0123");
  buffer->CopyFrom(nullptr, 3);
  buffer->CopyFrom("zz", 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->GetData()), 4), "0123");
  buffer->Release();
}

TEST(CfsBufferTest, BuffersShareOneRawArray) {
  auto* raw = new eRefRawBuffer(16);
  auto* a = new eBuffer(raw);
  auto* b = new eBuffer(raw);
  // The count goes from 1 at creation to 3 with the two buffers, and this release leaves 2.
  raw->Release();
  EXPECT_EQ(raw->GetRefCount(), 2);
  a->GetData()[0] = 'q';
  EXPECT_EQ(b->GetData()[0], 'q');
  // The array outlives the first buffer because the second still holds a reference.
  a->Release();
  EXPECT_EQ(b->GetSize(), 16u);
  b->Release();
}

TEST(CfsBufferTest, PoolGrowsByItsStepAndReusesReturnedBuffers) {
  zvk_testing::ConsoleCapture console;
  eBuffersPool pool("test_pool", 1, 1, 128);
  EXPECT_EQ(pool.GetCount(), 1);
  EXPECT_FALSE(console.FileHas("pool expanded"));  // the initial buffers are not logged

  eBuffer* first = pool.GetBuffer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSize(), 128u);
  // The only buffer is lent, so the pool grows by its step, from 1 to 2.
  eBuffer* second = pool.GetBuffer();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(pool.GetCount(), 2);
  // Logged once, with the new size.
  const std::string text = console.FileText();
  ASSERT_TRUE(console.FileHas("[eObjectPool][test_pool] pool expanded to size: 2"));
  // The first and last occurrence coincide only when the text appears once.
  EXPECT_EQ(text.find("pool expanded"), text.rfind("pool expanded"));

  pool.Return(first);
  EXPECT_EQ(pool.GetBuffer(), first);  // the earliest free buffer
  EXPECT_EQ(pool.GetCount(), 2);
  // The first buffer was lent a second time above, so it must be returned again.
  pool.Return(first);
  pool.Return(second);
  EXPECT_FALSE(pool.HasObjectsInUse());
}

TEST(CfsBufferTest, StreamPoolTakesItsSizesFromSettings) {
  // The settings are shared by the whole process, so their values are saved here and put back
  // below.
  const int old_size = g_streamBufferSize.Value();
  const int old_initial = g_streamBuffersPoolInitialSize.Value();
  const int old_step = g_streamBuffersPoolAutoExpandStepSize.Value();
  g_streamBufferSize.Set(1000);
  g_streamBuffersPoolInitialSize.Set(3);
  g_streamBuffersPoolAutoExpandStepSize.Set(2);

  auto* pool = new eStreamBuffersPool("settings");
  EXPECT_TRUE(pool->IsHeapOwned());
  EXPECT_EQ(pool->GetRefCount(), 1);
  EXPECT_EQ(pool->GetCount(), 3);
  EXPECT_EQ(pool->GetBufferSize(), 1000);
  // Three loans use up the initial buffers, and the fourth adds two: 3 + 2 = 5.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pool->GetBuffer()->GetSize(), 1000u);
  EXPECT_EQ(pool->GetCount(), 5);
  pool->Release();

  // Restored before the next pool is made, since a pool reads its sizes at creation.
  g_streamBufferSize.Set(old_size);
  g_streamBuffersPoolInitialSize.Set(old_initial);
  g_streamBuffersPoolAutoExpandStepSize.Set(old_step);
  // The defaults.
  auto* defaults = new eStreamBuffersPool("defaults");
  EXPECT_EQ(defaults->GetBufferSize(), 65536);
  EXPECT_EQ(defaults->GetCount(), 1);
  defaults->Release();
}

}  // namespace
}  // namespace xCFS
