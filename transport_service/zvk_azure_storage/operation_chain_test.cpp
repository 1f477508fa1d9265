// The operation chain, the pooled buffers and the default range cryptor:
// order, cancellation at shut-down, a throwing callback, operations before
// start, buffer lifetime, the growth rule and the cryptor's copies.
#include "zvk_azure_storage/operation_chain.h"

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "testing/console_capture.h"
#include "testing/wait_until.h"
#include "zvk_azure_storage/range_cryptor.h"
#include "zvk_azure_storage/storage_buffer.h"

namespace xAzure {
namespace {

// Checks the background chain against real worker threads, then the buffer, pool and default
// cryptor that streams build on. The chain tests steer timing with promises and polling instead of
// fixed sleeps, and read the outcome from the returned task: pplx::completed for an item that ran,
// pplx::canceled for one that never did. Items capture the test's locals by reference, so a test
// must wait for its items or shut the chain down before those locals go. Expected warnings are
// counted through a console capture created before the chain.
TEST(OperationChain, RunsItemsOneAtATimeInCallOrder) {
  eOperationChain chain;
  chain.Start();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  pplx::task<void> last;
  for (int i = 0; i < 20; ++i) {
    last = chain.Append("test", [&, i] {
      // fetch_add returns the earlier value, so anything but 0 means another item was still
      // between the two counter updates.
      if (running.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
    });
  }
  // Each item continues the one before it, so waiting for the last one covers all 20, and `order`
  // can then be read without the mutex.
  EXPECT_EQ(last.wait(), pplx::completed);
  EXPECT_FALSE(overlapped);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  chain.ShutDown();
}

TEST(OperationChain, ShutDownCancelsQueuedItemsAndWaitsForTheRunningOne) {
  eOperationChain chain;
  chain.Start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<int> later_runs{0};
  static_cast<void>(chain.Append("test", [&] {
    started = true;
    released.wait();
    finished = true;
  }));
  std::vector<pplx::task<void>> queued;
  for (int i = 0; i < 3; ++i) queued.push_back(chain.Append("test", [&] { ++later_runs; }));
  // Without this wait shut-down could cancel the first item before it began, and `finished` would
  // stay false.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return started.load(); }));
  // ShutDown blocks until the running item ends, and that item ends only after set_value below, so
  // it needs a thread of its own.
  std::thread closer([&] { chain.ShutDown(); });
  // The running item is let go only once shut-down has cancelled the token.
  ASSERT_TRUE(zvk_testing::WaitUntil([&] { return chain.IsClosed(); }));
  release.set_value();
  closer.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(later_runs, 0);
  for (auto& task : queued) EXPECT_EQ(task.wait(), pplx::canceled);
  // Closed for good: a later item is cancelled at once, also after a restart.
  EXPECT_EQ(chain.Append("test", [&] { ++later_runs; }).wait(), pplx::canceled);
  // Start builds a new first task from the same cancelled token, so the restarted chain is born
  // cancelled.
  chain.Start();
  EXPECT_EQ(chain.Append("test", [&] { ++later_runs; }).wait(), pplx::canceled);
  EXPECT_EQ(later_runs, 0);
  chain.ShutDown();
}

TEST(OperationChain, AThrowingItemIsReportedAndTheChainGoesOn) {
  zvk_testing::ConsoleCapture console;
  eOperationChain chain;
  chain.Start();
  static_cast<void>(chain.Append("test", [] { throw std::runtime_error("callback failure"); }));
  // An int is no std::exception, so this one takes the catch-all branch, whose warning has no
  // detail text.
  static_cast<void>(chain.Append("test", [] { throw 7; }));
  std::atomic<bool> ran{false};
  // Completed, not faulted: the chain catches inside the item, so the following continuation still
  // runs.
  EXPECT_EQ(chain.Append("test", [&] { ran = true; }).wait(), pplx::completed);
  EXPECT_TRUE(ran);
  EXPECT_EQ(console.Count("[test] a completion callback threw: callback failure"), 1);
  // The shorter text is also contained in the first warning, hence 2 and not 1.
  EXPECT_EQ(console.Count("[test] a completion callback threw"), 2);
  chain.ShutDown();  // no exception comes out
}

TEST(OperationChain, AnItemBeforeStartIsNotRunAndTheLockIsFree) {
  zvk_testing::ConsoleCapture console;
  eOperationChain chain;
  std::atomic<bool> ran{false};
  EXPECT_EQ(chain.Append("eStorageBase", [&] { ran = true; }).wait(), pplx::canceled);
  EXPECT_FALSE(ran);
  EXPECT_EQ(console.Count("[eStorageBase] an operation before set-up is not run"), 1);
  // The lock is recursive, so only another thread can show that the refused Append released it; a
  // lock still held would block Start here.
  std::thread other([&] {
    chain.Start();
    EXPECT_EQ(chain.Append("x", [&] { ran = true; }).wait(), pplx::completed);
  });
  other.join();
  EXPECT_TRUE(ran);
  chain.ShutDown();
}

TEST(OperationChain, AnItemHoldsItsBufferUntilItIsDestroyed) {
  eOperationChain chain;
  chain.Start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Keeps the chain busy, so the next item is certainly still queued when the caller's holder goes
  // out of scope.
  static_cast<void>(chain.Append("test", [released] { released.wait(); }));
  eBuffer* raw = nullptr;
  std::atomic<int> seen_count{0};
  pplx::task<void> task;
  {
    eReferencedHolder<eBuffer> buffer = MakeReferenced<eBuffer>();
    raw = buffer.get();
    task = chain.Append("test", [holder = buffer, &seen_count] {
      seen_count = holder->GetRefCount();
    });
  }  // the caller's reference is gone here
  // The raw pointer may be used here only because the queued item's captured holder keeps the
  // buffer alive.
  EXPECT_GE(raw->GetRefCount(), 1);
  release.set_value();
  EXPECT_EQ(task.wait(), pplx::completed);
  EXPECT_GE(seen_count, 1);
  chain.ShutDown();
}

TEST(StorageBuffer, ReserveGrowsOnlyAndZeroFillsANewBlock) {
  eBuffer buffer;
  EXPECT_EQ(buffer.Block().Data(), nullptr);
  buffer.Reserve(0);
  EXPECT_EQ(buffer.Block().Capacity(), 0u);
  buffer.Reserve(8);
  ASSERT_EQ(buffer.Block().Capacity(), 8u);
  std::memcpy(buffer.Block().Data(), "abcdefgh", 8);
  buffer.Reserve(5);  // not above the capacity: bytes and capacity stay
  EXPECT_EQ(buffer.Block().Capacity(), 8u);
  EXPECT_EQ(std::memcmp(buffer.Block().Data(), "abcdefgh", 8), 0);
  buffer.Reserve(12);  // larger: a fresh zero block of exactly 12
  ASSERT_EQ(buffer.Block().Capacity(), 12u);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(buffer.Block().Data()[i], 0) << i;
}

TEST(StorageBuffer, PoolLendsBuffersAndKeepsTheirBlocks) {
  eBufferPool pool;
  eBuffer* first = pool.TakeAs<eBuffer>();
  ASSERT_NE(first, nullptr);
  first->Reserve(64);
  pool.Return(first);
  // Getting the same pointer back shows reuse, and the capacity of 64 shows that Return did not
  // free the block.
  eBuffer* again = pool.TakeAs<eBuffer>();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->Block().Capacity(), 64u);
  pool.Return(again);
}

// Copies the text without its terminating zero. Capacity equals the text length only for a fresh
// block, since Reserve never shrinks one.
void Fill(eByteBlock& block, const char* text) {
  block.Reserve(static_cast<uint32_t>(std::strlen(text)));
  std::memcpy(block.Data(), text, std::strlen(text));
}

TEST(RangeCryptor, DefaultCopiesAndGrowsOnlyWhenNeeded) {
  struct Case {
    const char* name;
    const char* input;
    uint32_t length;
    const char* output_before;  // nullptr: an empty output block
    bool ok;
    uint32_t out_capacity;
    const char* output_after;  // the first out_capacity bytes
  };
  const Case cases[] = {
      {"zero length leaves the output alone", "abc", 0, "xyz", true, 3, "xyz"},
      {"small output grows to exactly the length", "abcdef", 6, "xy", true, 6, "abcdef"},
      {"empty output grows", "abcd", 4, nullptr, true, 4, "abcd"},
      {"larger output keeps its tail", "ab", 2, "wxyz", true, 4, "abyz"},
      {"prefix of the input", "abcdef", 3, nullptr, true, 3, "abc"},
      {"count beyond the input block fails", "ab", 3, "wxyz", false, 4, "wxyz"},
  };
  eCryptorDefault cryptor;
  for (const Case& c : cases) {
    for (const bool encrypt : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (encrypt ? " (encrypt)" : " (decrypt)"));
      // Fresh blocks for each run, because an output grown by one case would hide the growth
      // expected in the next.
      eByteBlock in;
      Fill(in, c.input);
      eByteBlock out;
      if (c.output_before != nullptr) Fill(out, c.output_before);
      // A start value no case produces, so the failing case proves that the count is really set to
      // 0.
      uint32_t produced = 12345;
      const bool ok = encrypt ? cryptor.Encrypt(in, c.length, out, &produced)
                              : cryptor.Decrypt(in, c.length, out, &produced);
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(produced, c.ok ? c.length : 0u);
      ASSERT_EQ(out.Capacity(), c.out_capacity);
      // Compares the whole block, not just `length` bytes: copying "ab" into "wxyz" must give
      // "abyz".
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Capacity()),
                c.output_after);
    }
  }
}

TEST(RangeCryptor, DefaultMapsSizesUnchanged) {
  eCryptorDefault cryptor;
  for (const uint32_t value : {0u, 1u, 4096u, 0xFFFFFFFFu}) {
    EXPECT_EQ(cryptor.ToStoredSize(value), value);
    EXPECT_EQ(cryptor.ToPlainSize(value), value);
  }
  EXPECT_TRUE(cryptor.Begin(1, "params", 0));
}

}  // namespace
}  // namespace xAzure
