// The crash-report protocol: known bytes of its messages, unsigned upload
// ids, validity, and an upload between the client transport and a collector
// listener on loopback.
#include "crash_gatherer/crash_gatherer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "testing/hex_text.h"
#include "testing/wait_until.h"
#include "zvk_base/thread.h"

namespace xTransportCrashGatherer {
namespace {

using zvk_testing::SpacedHex;
using zvk_testing::WaitUntil;

TEST(CrashMessages, KnownBytes) {
  eMsgCrashUploadFinish finish;
  finish.uploadId = 7;
  EXPECT_EQ(SpacedHex(finish.Encode()), "64 03 80 01 07");
  eMsgCrashUploadStart start;
  start.requestId = 1;
  start.moduleType = static_cast<xBase::eModuleType>(105);
  start.moduleVersion = "1.0";
  EXPECT_EQ(SpacedHex(start.Encode()), "60 0f 80 01 01 81 01 69 82 03 31 2e 30 83 00 84 00");
  EXPECT_TRUE(start.IsValid());
  start.moduleVersion.clear();
  EXPECT_FALSE(start.IsValid());
}

TEST(CrashMessages, LargeUploadIdsAreUnsigned) {
  eMsgCrashUploadChunkAck ack;
  ack.uploadId = 2147483648LL;
  ack.chunkId = 3;
  EXPECT_EQ(SpacedHex(ack.Encode()), "63 09 80 04 80 00 00 00 81 01 03");
  EXPECT_NE(ack.GetLogText().find("uploadId/2147483648, chunkId/3"), std::string::npos);
  ack.chunkId = -1;
  EXPECT_FALSE(ack.IsValid());
  EXPECT_NE(ack.GetLogText().find("chunkId/4294967295"), std::string::npos);
  EXPECT_EQ(MsgCreate(6), nullptr);
}

class eTestCollector : public eProcessorClient {
 public:
  void OnCrashUploadStart(eSessionClient* s, int32_t requestId, xBase::eModuleType,
                          const std::string&, const std::string&, const std::string&) override {
    EXPECT_TRUE(s->SendCrashUploadStartAck(requestId, 2147483648LL));
  }
  void OnCrashUploadChunk(eSessionClient* s, int64_t uploadId, int32_t chunkId,
                          const std::string& data) override {
    {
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

class eTestSender : public eProcessorServer {
 public:
  void OnSessionConnected(eSessionServer* s) override {
    EXPECT_TRUE(s->SendCrashUploadStart(1, static_cast<xBase::eModuleType>(105), "1.0", "", ""));
  }
  void OnCrashUploadStartAck(eSessionServer* s, int32_t, int64_t id) override {
    uploadId = id;
    EXPECT_TRUE(s->SendCrashUploadChunk(id, 0, std::string("ab\0cd", 5)));
  }
  void OnCrashUploadChunkAck(eSessionServer* s, int64_t id, int32_t chunk) override {
    if (chunk == 0) {
      EXPECT_TRUE(s->SendCrashUploadChunk(id, 1, "ef"));
    } else if (chunk == 1) {
      EXPECT_TRUE(s->SendCrashUploadFinish(id));
    }
  }
  void OnCrashUploadFinishAck(eSessionServer*, int64_t) override { done = true; }
  int64_t uploadId = -1;
  std::atomic<bool> done{false};
};

TEST(CrashLoopback, UploadInChunks) {
  eThreadPool pool(8);
  eThreadBreaker breaker(5, 1.0f);
  auto collector = MakeReferenced<eTestCollector>();
  auto sender = MakeReferenced<eTestSender>();
  {
    eTransportClient server(&pool, 0);
    server.ProcessorRegister(collector.get());
    ASSERT_TRUE(server.Open("127.0.0.1:0"));
    eTransportServer client(&pool, &breaker);
    client.ProcessorRegister(sender.get());
    ASSERT_TRUE(client.Open(server.GetBoundAddress().ToString(true), ""));
    EXPECT_TRUE(WaitUntil([&] {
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
  sender = nullptr;
  collector = nullptr;
  pool.StopAll();
}

}  // namespace
}  // namespace xTransportCrashGatherer
