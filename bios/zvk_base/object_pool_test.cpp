#include "zvk_base/object_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/console_capture.h"

namespace {

int g_alive = 0;

class Buffer : public xObjectPool::eObject {
 public:
  explicit Buffer(int serialNumber) : serial(serialNumber) { ++g_alive; }
  ~Buffer() override { --g_alive; }
  void Reset() override {
    ++resets;
    data.clear();
  }
  const int serial;
  int resets = 0;
  std::vector<char> data;
};

class BufferPool : public xObjectPool::eObjectPool {
 public:
  BufferPool(int step, bool log, int initial) : eObjectPool("buffers", step, log) {
    Expand(initial, false);
  }
  xObjectPool::eObject* CreateObject() override { return new Buffer(created++); }
  Buffer* TakeBuffer() { return TakeAs<Buffer>(); }
  int created = 0;
};

TEST(ObjectPool, LendsInCreationOrderAndGrowsByStepWithReport) {
  zvk_testing::ConsoleCapture console;
  BufferPool pool(4, true, 4);
  EXPECT_EQ(pool.GetCount(), 4);
  EXPECT_FALSE(pool.HasObjectsInUse());
  EXPECT_TRUE(console.file().empty()) << "the constructor's expansion is not reported";

  for (int i = 0; i < 4; ++i) {
    Buffer* buffer = pool.TakeBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->serial, i);
    EXPECT_TRUE(buffer->IsInUse());
    EXPECT_EQ(buffer->GetRefCount(), 1) << "the pool holds the only reference";
  }
  EXPECT_EQ(pool.GetCount(), 4);
  EXPECT_TRUE(console.file().empty());

  Buffer* fifth = pool.TakeBuffer();
  EXPECT_EQ(fifth->serial, 4) << "the first of the new objects is lent";
  EXPECT_EQ(pool.GetCount(), 8);
  ASSERT_EQ(console.file().size(), 1u);
  EXPECT_TRUE(console.FileHas("[eObjectPool][buffers] pool expanded to size: 8"));
  EXPECT_TRUE(console.FileHas("object_pool")) << console.FileText();

  // The next three come from the same expansion, without a further report.
  for (int i = 5; i < 8; ++i) EXPECT_EQ(pool.TakeBuffer()->serial, i);
  EXPECT_EQ(console.file().size(), 1u);
}

TEST(ObjectPool, ReturnedObjectIsLentAgainWhenEarliestFree) {
  BufferPool pool(2, false, 3);
  Buffer* a = pool.TakeBuffer();
  Buffer* b = pool.TakeBuffer();
  Buffer* c = pool.TakeBuffer();
  EXPECT_EQ(pool.GetCount(), 3);

  b->data.assign(10, 'x');
  pool.Return(b);
  EXPECT_EQ(b->resets, 1);
  EXPECT_TRUE(b->data.empty());
  EXPECT_FALSE(b->IsInUse());
  EXPECT_EQ(pool.TakeBuffer(), b);

  pool.Return(c);
  pool.Return(a);
  EXPECT_EQ(pool.TakeBuffer(), a) << "earliest-created free object first";
  EXPECT_EQ(pool.TakeBuffer(), c);
  EXPECT_EQ(pool.GetCount(), 3);

  // One borrower at a time keeps getting the same object.
  for (Buffer* x : {a, b, c}) pool.Return(x);
  for (int i = 0; i < 5; ++i) {
    Buffer* x = pool.TakeBuffer();
    EXPECT_EQ(x, a);
    pool.Return(x);
  }
  EXPECT_FALSE(pool.HasObjectsInUse());
}

TEST(ObjectPool, ReturnResetsEveryTimeAlsoWhenAlreadyFree) {
  BufferPool pool(1, false, 1);
  Buffer* a = pool.TakeBuffer();
  pool.Return(a);
  pool.Return(a);
  pool.Return(a);
  EXPECT_EQ(a->resets, 3);
  EXPECT_FALSE(pool.HasObjectsInUse());
}

TEST(ObjectPool, GrowthStepIsAtLeastOneAndLogFlagOfExpand) {
  zvk_testing::ConsoleCapture console;
  BufferPool pool(0, false, 0);
  EXPECT_EQ(pool.GetGrowthStep(), 1);
  EXPECT_EQ(pool.GetCount(), 0);
  Buffer* first = pool.TakeBuffer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pool.GetCount(), 1);
  EXPECT_NE(pool.TakeBuffer(), first);
  EXPECT_EQ(pool.GetCount(), 2);
  EXPECT_TRUE(console.file().empty()) << "log expansions is off";

  pool.Expand(3, true);
  EXPECT_EQ(pool.GetCount(), 5);
  EXPECT_TRUE(console.FileHas("[eObjectPool][buffers] pool expanded to size: 5"));
}

TEST(ObjectPool, DestructorReleasesEveryObjectLentOrFree) {
  ASSERT_EQ(g_alive, 0);
  {
    BufferPool pool(3, false, 2);
    pool.TakeBuffer();
    pool.TakeBuffer();
    pool.TakeBuffer();  // grows to 5
    EXPECT_EQ(g_alive, 5);
  }
  EXPECT_EQ(g_alive, 0);
}

}  // namespace
