// The crash-report protocol: known bytes of its messages, unsigned upload
// ids, validity, and an upload between the client transport and a collector
// listener on loopback, by the owner's updates and by the client's own
// thread.
#include "crash_gatherer/crash_gatherer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/thread_seen.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace xTransportCrashGatherer {
namespace {

using zvk_testing::SpacedHex;
using zvk_testing::WaitUntil;

// Each expected string can be read by hand. In "64 03 80 01 07", 64 is the APPLICATION class (40)
// with the constructed bit (20) and type 4, 03 counts the bytes that follow, and 80 01 07 is field
// [0], one byte long, holding 7.
TEST(CrashMessages, KnownBytes) {
  eMsgCrashUploadFinish finish;
  finish.uploadId = 7;
  EXPECT_EQ(SpacedHex(finish.Encode()), "64 03 80 01 07");
  eMsgCrashUploadStart start;
  start.requestId = 1;
  start.moduleType = static_cast<xBase::eModuleType>(105);
  start.moduleVersion = "1.0";
  // The length 0f is 3 + 3 + 5 + 2 + 2 = 15 bytes. 69 is 105, and the unset moduleInfo and
  // systemInfo still appear as 83 00 and 84 00.
  EXPECT_EQ(SpacedHex(start.Encode()), "60 0f 80 01 01 81 01 69 82 03 31 2e 30 83 00 84 00");
  EXPECT_TRUE(start.IsValid());
  // An empty version makes the message invalid, while the two empty info texts above did not.
  start.moduleVersion.clear();
  EXPECT_FALSE(start.IsValid());
}

TEST(CrashMessages, LargeUploadIdsAreUnsigned) {
  eMsgCrashUploadChunkAck ack;
  // 2147483648 is 2^31, one past the largest int32_t. It travels as the four bytes 80 00 00 00,
  // without the leading zero byte that a signed DER integer would need.
  ack.uploadId = 2147483648LL;
  ack.chunkId = 3;
  EXPECT_EQ(SpacedHex(ack.Encode()), "63 09 80 04 80 00 00 00 81 01 03");
  EXPECT_NE(ack.GetLogText().find("uploadId/2147483648, chunkId/3"), std::string::npos);
  ack.chunkId = -1;
  EXPECT_FALSE(ack.IsValid());
  // The log prints the chunk id as unsigned too, so -1 shows as 2^32 - 1.
  EXPECT_NE(ack.GetLogText().find("chunkId/4294967295"), std::string::npos);
  // The types run from 0 to 5, so 6 is the first unknown one.
  EXPECT_EQ(MsgCreate(6), nullptr);
}

class eTestCollector : public eProcessorClient {
 public:
  void OnCrashUploadStart(eSessionClient* s, int32_t requestId, xBase::eModuleType,
                          const std::string&, const std::string&, const std::string&) override {
    // Answering with 2^31 makes the whole upload carry an id that a 32-bit signed field would
    // lose.
    EXPECT_TRUE(s->SendCrashUploadStartAck(requestId, 2147483648LL));
  }
  void OnCrashUploadChunk(eSessionClient* s, int64_t uploadId, int32_t chunkId,
                          const std::string& data) override {
    {
      // The test thread reads `stored` under the same lock. The data is appended before the
      // acknowledgement goes out, so it is complete once the sender has its finish answer.
      std::lock_guard<std::mutex> guard(lock);
      stored += data;
    }
    EXPECT_TRUE(s->SendCrashUploadChunkAck(uploadId, chunkId));
  }
  void OnCrashUploadFinish(eSessionClient* s, int64_t uploadId) override {
    EXPECT_TRUE(s->SendCrashUploadFinishAck(uploadId));
  }
  std::mutex lock;
  std::string stored;
};

// Drives the upload purely from the answers: connected sends the start, its ack sends chunk 0,
// that ack sends chunk 1, and the ack of chunk 1 sends the finish.
class eTestSender : public eProcessorServer {
 public:
  void OnSessionConnected(eSessionServer* s) override {
    EXPECT_TRUE(s->SendCrashUploadStart(1, static_cast<xBase::eModuleType>(105), "1.0", "", ""));
  }
  void OnCrashUploadStartAck(eSessionServer* s, int32_t, int64_t id) override {
    uploadId = id;
    // The explicit length 5 keeps the zero byte and "cd"; built from the literal alone, the string
    // would end after "ab".
    EXPECT_TRUE(s->SendCrashUploadChunk(id, 0, std::string("ab\0cd", 5)));
  }
  void OnCrashUploadChunkAck(eSessionServer* s, int64_t id, int32_t chunk) override {
    if (chunk == 0) {
      EXPECT_TRUE(s->SendCrashUploadChunk(id, 1, "ef"));
    } else if (chunk == 1) {
      EXPECT_TRUE(s->SendCrashUploadFinish(id));
    }
  }
  void OnCrashUploadFinishAck(eSessionServer*, int64_t) override {
    // Mark comes before the atomic `done`, so a test that has seen `done` can read `seen` and
    // `uploadId` without a lock.
    seen.Mark();
    done = true;
  }
  int64_t uploadId = -1;
  std::atomic<bool> done{false};
  zvk_testing::eThreadSeen seen;
};

TEST(CrashLoopback, UploadInChunks) {
  eThreadPool pool(8);
  eThreadBreaker breaker(5, 1.0f);
  auto collector = MakeReferenced<eTestCollector>();
  auto sender = MakeReferenced<eTestSender>();
  {
    eTransportClient server(&pool, 0);
    server.ProcessorRegister(collector.get());
    // Port 0 lets the system pick a free port, which is why the client asks GetBoundAddress for
    // the real one.
    ASSERT_TRUE(server.Open("127.0.0.1:0"));
    eTransportServer client(&pool, &breaker);
    client.ProcessorRegister(sender.get());
    ASSERT_TRUE(client.Open(server.GetBoundAddress().ToString(true), ""));
    EXPECT_TRUE(WaitUntil([&] {
      // This client has no thread running its updates, so the upload advances only while the wait
      // keeps calling Update.
      client.Update();
      return sender->done.load();
    }));
    EXPECT_EQ(sender->uploadId, 2147483648LL);
    {
      std::lock_guard<std::mutex> guard(collector->lock);
      EXPECT_EQ(collector->stored, std::string("ab\0cdef", 7));
    }
    client.Close();
    client.ProcessorUnregister(sender.get());
    server.Close();
    server.ProcessorUnregister(collector.get());
  }
  // The processors are released only after the inner scope has destroyed both transports that they
  // were registered with.
  sender = nullptr;
  collector = nullptr;
  pool.StopAll();
}

// The client on a thread of its own: its settings shape the thread; opened,
// it uploads in chunks with nobody calling Update (the answers arrive on its
// thread), and Close joins every thread it started.
TEST(CrashLoopback, TheThreadedClientUploadsInChunksAndStopsWithItsThreadsJoined) {
  // The settings are changed before the client is built, because the checks below expect a newly
  // constructed client to have picked them up.
  zvk_testing::SettingScope<int> sleep("transport_crash_gatherer_transportServerThreadSleepPeriod",
                                       11);
  zvk_testing::SettingScope<float> bounce(
      "transport_crash_gatherer_transportServerThreadBouncePeriod", 55.0f);
  zvk_testing::SettingScope<float> ping("transport_crash_gatherer_transportPingPeriod", 6.0f);
  zvk_testing::SettingScope<float> reconnect(
      "transport_crash_gatherer_transportServerReconnectPeriod", 0.5f);
  eThreadPool server_pool(8);
  eThreadPool client_pool(8);  // only the client's threads
  auto collector = MakeReferenced<eTestCollector>();
  auto sender = MakeReferenced<eTestSender>();
  {
    eTransportClient server(&server_pool, 0);
    server.ProcessorRegister(collector.get());
    ASSERT_TRUE(server.Open("127.0.0.1:0"));
    eTransportServerWithThread client(&client_pool);
    EXPECT_EQ(client.eThreadRunner::GetName(), "TRANSPORT_CRASH_GATHERER");
    eThreadBreaker& breaker = client.eThreadRunnerWithBreaker::GetBreaker();
    EXPECT_EQ(breaker.GetSleepPeriod(), 11u);
    EXPECT_EQ(breaker.GetBouncePeriod(), eThreadBreaker(11, 55.0f).GetBouncePeriod());
    // Comparing with a 100.0 breaker as well proves that the 55.0 setting took effect and not the
    // default.
    EXPECT_NE(breaker.GetBouncePeriod(), eThreadBreaker(11, 100.0f).GetBouncePeriod());
    EXPECT_EQ(client.GetPingPeriod(), 6.0f);
    EXPECT_EQ(client.GetReconnectPeriod().initial, 0.5f);
    // An empty address must fail before a thread is started, and the same client must still open
    // properly afterwards.
    EXPECT_FALSE(client.Open("", ""));
    EXPECT_FALSE(client.HasThread());

    client.SetPinSha256(server.GetPinSha256());
    client.ProcessorRegister(sender.get());
    ASSERT_TRUE(client.Open(server.GetBoundAddress().ToString(true), ""));
    EXPECT_TRUE(client.HasThread());
    EXPECT_TRUE(WaitUntil([&] { return sender->done.load(); }));
    EXPECT_EQ(sender->uploadId, 2147483648LL);
    // These are the first 15 characters of "TRANSPORT_CRASH_GATHERER", the most Linux keeps of a
    // thread name. They show that the finish answer arrived on the client's thread.
    EXPECT_EQ(sender->seen.Name(), "TRANSPORT_CRASH");
    {
      std::lock_guard<std::mutex> guard(collector->lock);
      EXPECT_EQ(collector->stored, std::string("ab\0cdef", 7));
    }
    client.Close();
    EXPECT_FALSE(client.HasThread());
    // The count can be expected to reach zero because the collector's threads live in the other
    // pool.
    EXPECT_EQ(client_pool.GetCount(), 0u);
    client.ProcessorUnregister(sender.get());
    server.Close();
    server.ProcessorUnregister(collector.get());
  }
  sender = nullptr;
  collector = nullptr;
  client_pool.StopAll();
  server_pool.StopAll();
}

}  // namespace
}  // namespace xTransportCrashGatherer
