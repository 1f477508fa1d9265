// Downloads of a service client against the local service on loopback (main
// service and data gateway in this process; the test thread plays both
// clients' CLIENT threads): a second client of another login downloads
// what the first uploaded, into memory and into an existing longer file; a
// duplicate request is refused; a malformed chunk from the gateway never
// reaches the storage and the retried transfer delivers intact content.
#include "client_api/internal/resource_action_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/dg_transfer.h"
#include "client_api/internal/lobby_test_support.h"
#include "client_api/internal/resource_control.h"
#include "client_api/resource_test_support.h"
#include "testing/setting_scope.h"
#include "testing/small_fs.h"
#include "testing/wait_until.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"
#include "zvk_base/to_string.h"

namespace xClientAPI {
namespace {

using client_api_test::kLogin;

constexpr const char* kBob = "bob@example.com";
constexpr const char* kPassword = "correct horse";

using zvk_testing::PseudoRandomBytes;

using zvk_testing::ReadFile;

// One event of the downloading client.
struct SeenEvent {
  int type;
  int request_id;
  int value;  // start result
  std::string data;
  std::wstring path;
  int status;
  bool loaded;
  uint64_t resource_id = 0;  // status updates
};

class ResourceDownloadTest : public client_api_test::LobbyLocalServiceTest {
 protected:
  void SetUp() override {
    LobbyLocalServiceTest::SetUp();
    ASSERT_TRUE(service_->GetStore().AddUser(kBob, "+15550100201"));
    ASSERT_TRUE(client_api_test::EnterNew(Client(), *service_, kPassword));
    bob_ = std::make_unique<client_api_test::ManualClient>(BobFolder(), kBob);
    ASSERT_TRUE(bob_->StepUntilState(xRD::READY_TO_ENTER));
    ASSERT_TRUE(client_api_test::EnterNew(Bob(), *service_, kPassword));
  }
  void TearDown() override {
    bob_.reset();
    LobbyLocalServiceTest::TearDown();
  }

  // The folder of bob's client.
  virtual std::string BobFolder() { return dir_.Path("b") + "/"; }

  eClientImpl& Bob() { return **bob_; }
  eResourceControlImpl& BobControl() {
    return dynamic_cast<eResourceControlImpl&>(Bob().GetResourceControl());
  }

  // Uploads `payload` as the first client, to bob; the link.
  std::string Upload(const std::string& payload) { return UploadRestricted(payload, 0); }
  // The same with bob's `restrictions`.
  std::string UploadRestricted(const std::string& payload, int restrictions) {
    int id = -1;
    EXPECT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                                 static_cast<unsigned>(payload.size()), {kBob},
                                                 restrictions),
              0);
    std::string link;
    EXPECT_TRUE(zvk_testing::PumpUntil([&] { return !link.empty(); }, [&] {
      client_api_test::StepAndFetch(Client(), [&](const xRD::eClientEvent& e) {
        if (e.GetType() != xRD::EVENT_RESULT_RESOURCE_UPLOAD) return;
        const auto& r = static_cast<const xRD::eEventResultResourceUpload&>(e);
        if (r.GetRequestId() == id) link = r.GetLink().Link;
      });
    }));
    return link;
  }

  void Step() {
    client_api_test::StepAndFetch(Bob(), [&](const xRD::eClientEvent& e) {
      SeenEvent seen{e.GetType(), -1, 0, "", L"", 0, true};
      switch (e.GetType()) {
        case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START: {
          const auto& r = static_cast<const xRD::eEventResultResourceDownloadStart&>(e);
          seen.request_id = r.GetRequestId();
          seen.value = r.GetResult();
          break;
        }
        case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD: {
          const auto& r = static_cast<const xRD::eEventResultResourceDownload&>(e);
          if (r.GetData() != nullptr) {
            seen.data.assign(reinterpret_cast<const char*>(r.GetData()),
                             static_cast<size_t>(r.GetDataSize()));
          }
          seen.path = r.GetFilePath();
          seen.status = r.GetResource().Status;
          seen.loaded = r.IsLoaded();
          break;
        }
        case xRD::EVENT_UPDATE_RESOURCE_STATUS:
        case xRD::EVENT_UPDATE_RESOURCE_STATE_DOWNLOADING: {
          const auto& r = static_cast<const xRD::eEventResourceBase&>(e);
          seen.status = r.GetResource().Status;
          seen.resource_id = r.GetResource().Id;
          seen.value = r.GetResource().StateDownload;
          break;
        }
        default:
          return;
      }
      events_.push_back(seen);
    });
  }
  bool StepUntil(const std::function<bool()>& done, double seconds = zvk_testing::kWaitSeconds) {
    return zvk_testing::PumpUntil(done, [&] { Step(); }, seconds);
  }

  const SeenEvent* Find(int type, int request_id = -1) const {
    for (const SeenEvent& e : events_) {
      if (e.type == type && (request_id == -1 || e.request_id == request_id)) return &e;
    }
    return nullptr;
  }
  // Waits for the load result (one download runs at a time here).
  const SeenEvent* WaitLoaded(double seconds = zvk_testing::kWaitSeconds) {
    EXPECT_TRUE(StepUntil([&] { return Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) != nullptr; },
                          seconds));
    return Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
  }

  // Downloads `payload` (uploaded before, with the gateway set to cut the
  // connection): the same transfer starts again after the cut (a loaded
  // machine may time a connection out once more) and ends with the content
  // intact.
  void DownloadsIntactThroughACut(const std::string& link, const std::string& payload) {
    int id = -1;
    ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
    const int starts = StartsUntilLoaded();
    const SeenEvent* loaded = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
    ASSERT_NE(loaded, nullptr);
    EXPECT_GE(starts, 2);
    EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
    EXPECT_EQ(loaded->data.size(), payload.size());
    EXPECT_TRUE(loaded->data == payload);
  }
  // Bob's running download action; null when there is none.
  eResourceActionDownload* BobDownload() {
    for (eControlActionBase* action : BobControl().GetActions()) {
      if (auto* download = dynamic_cast<eResourceActionDownload*>(action)) return download;
    }
    return nullptr;
  }
  // Starts bob's download of `link` with the key's write held up (the hold
  // is taken once the new row is in, before the key's write, and kept in
  // `hold`); the transfer started ahead once it waits for the key, null when
  // a step failed.
  eResourceOperationDownloading* DownloadWaitingForItsKey(
      const std::string& link, std::unique_ptr<client_api_test::DatabaseWriteHold>& hold) {
    int id = -1;
    if (Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()) != 0) {
      return nullptr;
    }
    // The key's write follows the check.
    const bool checking = StepUntil([&] {
      const eResourceActionDownload* download = BobDownload();
      return download != nullptr && download->GetState() == eResourceActionDownload::kCheck;
    });
    if (!checking) return nullptr;
    hold = std::make_unique<client_api_test::DatabaseWriteHold>(dir_.Path("b") + "/client_v7.db");
    if (!hold->IsHeld()) return nullptr;
    eResourceOperationDownloading* ahead = nullptr;
    StepUntil([&] {
      ahead =
          client_api_test::TransferWaitingForContent<eResourceOperationDownloading>(BobDownload());
      return ahead != nullptr;
    });
    return ahead;
  }
  // Steps until the load result came (or the wait ran out); the largest
  // start count the running transfer showed meanwhile.
  int StartsUntilLoaded() {
    int starts = 0;
    EXPECT_TRUE(StepUntil([&] {
      starts = std::max(starts, DownloadStartCount());
      return Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) != nullptr;
    }));
    return starts;
  }
  // The largest start count among bob's running download transfers.
  int DownloadStartCount() {
    int starts = 0;
    for (eControlActionBase* action : BobControl().GetActions()) {
      auto* download = dynamic_cast<eResourceActionDownload*>(action);
      auto* transfer = download != nullptr ? dynamic_cast<eResourceOperationDownloading*>(
                                                 download->GetOperation())
                                           : nullptr;
      if (transfer != nullptr) starts = std::max(starts, transfer->GetStartCount());
    }
    return starts;
  }

  std::unique_ptr<client_api_test::ManualClient> bob_;
  std::vector<SeenEvent> events_;
};

// Into memory, then (the record complete) again into a file that held more
// bytes than the content: equal bytes both times, the file cut to size; a
// second request for a running download is refused under its own id.
TEST_F(ResourceDownloadTest, MemoryAndLongerFileGetTheUploadedBytes) {
  const std::string payload = PseudoRandomBytes(3 * 65536 + 1234, 5);
  const std::string link = Upload(payload);
  ASSERT_TRUE(xRD::eLink(link).IsValid) << link;

  int id = -1;
  int duplicate = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
  ASSERT_EQ(Bob().ResourceDownloadStart(duplicate, kLogin, xRD::eLink(link), eFileNameW()), 0);
  const SeenEvent* loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_EQ(loaded->data.size(), payload.size());
  EXPECT_TRUE(loaded->data == payload);
  const SeenEvent* start = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START, id);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->value, DOWNLOAD_START_SUCCESS);
  const SeenEvent* refused = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START, duplicate);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->value, DOWNLOAD_START_FAIL_BY_ALREADY_STARTED);
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);

  const std::string target = dir_.Path("target.bin");
  { std::ofstream(target, std::ios::binary) << PseudoRandomBytes(payload.size() + 70000, 9); }
  events_.clear();
  int again = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(again, kLogin, xRD::eLink(link),
                                        eFileNameW(ToStringW(target))),
            0);
  loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->path, ToStringW(target));
  EXPECT_TRUE(ReadFile(target) == payload);
  // Loaded from the storage: no second transfer.
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}

// The row of a resource met for the first time is inserted downloading:
// once the insert is done (the status event follows its completion) the
// file holds that status without a write of its own, which would wait in
// front of the key's. What the service's check brought (creation time,
// restrictions) is written behind the key and is in the row at the end.
TEST_F(ResourceDownloadTest, TheRowOfANewResourceIsInsertedDownloading) {
  const std::string link = UploadRestricted(PseudoRandomBytes(1000, 6), 4);
  ASSERT_TRUE(xRD::eLink(link).IsValid) << link;
  int id = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
  ASSERT_TRUE(StepUntil([&] { return Find(xRD::EVENT_UPDATE_RESOURCE_STATUS) != nullptr; }));
  const SeenEvent status = *Find(xRD::EVENT_UPDATE_RESOURCE_STATUS);
  EXPECT_EQ(status.status, xRD::RESOURCE_STATUS_DOWNLOADING);
  const client_api_test::StoredRow row = client_api_test::ReadRow(
      dir_.Path("b") + "/" + xClientAPI::kClientDBFileName, status.resource_id);
  ASSERT_TRUE(row.found);
  EXPECT_EQ(row.status, xRD::RESOURCE_STATUS_DOWNLOADING);
  const SeenEvent* loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
  ASSERT_TRUE(client_api_test::FlushDB(Bob()));
  const eResourceImpl* record = BobControl().GetResources().FindById(status.resource_id);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->createDateTime, 0u);
  const client_api_test::StoredRow done = client_api_test::ReadRow(
      dir_.Path("b") + "/" + xClientAPI::kClientDBFileName, status.resource_id);
  EXPECT_EQ(done.status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_EQ(done.create_date_time, static_cast<int64_t>(record->createDateTime));
  EXPECT_NE(record->Restrictions.Restrictions(), 0);
  EXPECT_EQ(done.restrictions, static_cast<int>(record->Restrictions.Restrictions()));
}

// Loads onto a file system without room for the content: a new target never
// appears and an existing one keeps its bytes, the result says that nothing
// was loaded, and nothing is left beside the target. The record stays
// complete, so a target with room then gets the content.
TEST_F(ResourceDownloadTest, ALoadThatDoesNotFitLeavesTheTargetAsItWas) {
  zvk_testing::SmallFileSystem fs(1 << 20);
  if (!fs.Mounted()) GTEST_SKIP() << fs.SkipReason();
  const std::string payload = PseudoRandomBytes(3 << 20, 21);
  const std::string link = Upload(payload);
  ASSERT_TRUE(xRD::eLink(link).IsValid) << link;
  const std::string before = PseudoRandomBytes(100 * 1024, 22);
  const std::string existing = fs.Path("existing.bin");
  ASSERT_TRUE(zvk_testing::WriteFile(existing, before));
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(fs.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };

  struct Case {
    const char* what;
    std::string target;
  };
  const Case cases[] = {
      {"a new target", fs.Path("new.bin")},
      {"an existing target", existing},
  };
  for (const Case& c : cases) {
    events_.clear();
    int id = -1;
    ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link),
                                          eFileNameW(ToStringW(c.target))),
              0)
        << c.what;
    const SeenEvent* loaded = WaitLoaded();
    ASSERT_NE(loaded, nullptr) << c.what;
    EXPECT_FALSE(loaded->loaded) << c.what;
    EXPECT_TRUE(loaded->path.empty()) << c.what;
    EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED) << c.what;
    EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin"})) << c.what;
    EXPECT_TRUE(ReadFile(existing) == before) << c.what;
  }

  const std::string roomy = dir_.Path("roomy.bin");
  events_.clear();
  int id = -1;
  ASSERT_EQ(
      Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW(ToStringW(roomy))), 0);
  const SeenEvent* loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->loaded);
  EXPECT_EQ(loaded->path, ToStringW(roomy));
  EXPECT_TRUE(ReadFile(roomy) == payload);
}

// With room for one queued write only, every acknowledgement waits for its
// chunk's write: the download still completes, byte for byte, into a file.
TEST_F(ResourceDownloadTest, AcknowledgementsThatWaitForTheirWriteCompleteTheDownload) {
  zvk_testing::SettingScope<int> depth("client_api_resourceDownloadWriteDepth", 1);
  const std::string payload = PseudoRandomBytes(9 * 65536 + 77, 12);
  const std::string link = Upload(payload);
  const std::string target = dir_.Path("held.bin");
  int id = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW(ToStringW(target))),
            0);
  const SeenEvent* loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_TRUE(ReadFile(target) == payload);
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}

// A memory load larger than the client's buffer limit fails without
// content; the record stays complete.
TEST_F(ResourceDownloadTest, MemoryLoadBeyondTheBufferLimitFails) {
  const std::string payload = PseudoRandomBytes(70000, 6);
  const std::string link = Upload(payload);
  zvk_testing::SettingScope<int> limit(g_clientResourceBufferSizeMax, 65536);
  int id = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
  const SeenEvent* loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->data.empty());
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
}

// A malformed chunk (out of sequence, short before the last, bad padding)
// fails the transfer before it reaches the storage: only the chunk before
// it is held. The retried transfer goes on from there and the content is
// intact. With room for one queued write only, the acknowledgement of every
// chunk is held back until its write is done; a chunk found bad after its
// acknowledgement was held fails the transfer all the same, instead of
// leaving it neither acknowledged nor failed.
// Each case's load waits out the fixed retry wait (5 s) and a whole new
// transfer, and a loaded machine may time a connection out on the way: the
// reconnection comes at once, and the wait for the result is that of a
// whole exchange.
TEST_F(ResourceDownloadTest, MalformedChunkNeverReachesTheStorage) {
  using Fault = xLocalService::eGatewayProcessor::eChunkFault;
  zvk_testing::SettingScope<float> reconnect("transport_client_dg_transportDGServerReconnectPeriod",
                                             0.2f);
  const std::string payload = PseudoRandomBytes(3 * 65536 + 77, 8);
  const std::string link = Upload(payload);
  struct Case {
    Fault fault;
    int write_depth;
  };
  const int depth = g_resourceDownloadWriteDepth.Value();
  const Case cases[] = {
      {Fault::kSequenceSkipped, depth}, {Fault::kShortChunk, depth}, {Fault::kBadPadding, depth},
      {Fault::kShortChunk, 1},          {Fault::kBadPadding, 1},
  };
  for (const Case& c : cases) {
    const Fault fault = c.fault;
    SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << ", write depth "
                                      << c.write_depth);
    zvk_testing::SettingScope<int> write_depth(g_resourceDownloadWriteDepth, c.write_depth);
    events_.clear();
    // Each case starts from an empty storage file.
    eResourceImpl* record = BobControl().GetResources().FindByLink(xRD::eLink(link));
    if (record != nullptr) {
      record->Status = xRD::RESOURCE_STATUS_DOWNLOADING;
      record->SetProcessedSize(0);
    }
    service_->GetGatewayProcessor().SpoilDownloadChunk(2, fault);
    int id = -1;
    ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
    ASSERT_TRUE(StepUntil(
        [&] {
          for (eControlActionBase* action : BobControl().GetActions()) {
            if (action->GetState() == eResourceActionDownload::kRetryWait) return true;
          }
          return false;
        },
        zvk_testing::kExchangeWaitSeconds));
    record = BobControl().GetResources().FindByLink(xRD::eLink(link));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->processedSize, 65536u);
    const SeenEvent* loaded = WaitLoaded(zvk_testing::kExchangeWaitSeconds);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->data == payload);
  }
}

// The service withdraws the download session in the middle of the
// transfer: the client acknowledges, asks for a new session and goes on
// from what it holds; the content is intact.
TEST_F(ResourceDownloadTest, SessionDestroyedMidwayGetsANewSession) {
  const std::string payload = PseudoRandomBytes(24 * 65536 + 3, 12);
  const std::string link = Upload(payload);
  int id = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
  int32_t first_session = -1;
  ASSERT_TRUE(StepUntil([&] {
    const eResourceImpl* record = BobControl().GetResources().FindByLink(xRD::eLink(link));
    if (record == nullptr || record->processedSize < 65536) return false;
    for (eControlActionBase* action : BobControl().GetActions()) {
      auto* download = dynamic_cast<eResourceActionDownload*>(action);
      auto* transfer = download != nullptr ? dynamic_cast<eResourceOperationDownloading*>(
                                                 download->GetOperation())
                                           : nullptr;
      if (transfer != nullptr) first_session = transfer->GetSessionId();
    }
    return first_session != -1;
  }));
  const uint32_t held = BobControl().GetResources().FindByLink(xRD::eLink(link))->processedSize;
  ASSERT_LT(held, payload.size());
  ASSERT_TRUE(service_->GetMainServiceProcessor().DestroyDownloadSession(first_session));
  int32_t second_session = -1;
  bool retried = false;
  const SeenEvent* loaded = nullptr;
  ASSERT_TRUE(StepUntil([&] {
    for (eControlActionBase* action : BobControl().GetActions()) {
      retried = retried || action->GetState() == eResourceActionDownload::kRetryWait;
      auto* download = dynamic_cast<eResourceActionDownload*>(action);
      auto* transfer = download != nullptr ? dynamic_cast<eResourceOperationDownloading*>(
                                                 download->GetOperation())
                                           : nullptr;
      if (transfer != nullptr && transfer->GetSessionId() != -1 &&
          transfer->GetSessionId() != first_session) {
        second_session = transfer->GetSessionId();
      }
    }
    loaded = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
    return loaded != nullptr;
  }));
  EXPECT_NE(second_session, -1);
  EXPECT_FALSE(retried);  // the same transfer went on
  EXPECT_EQ(loaded->data.size(), payload.size());
  EXPECT_TRUE(loaded->data == payload);
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}


// The gateway cuts the connection after chunk 2 of a download: the same
// transfer connects again, starts from the bytes it holds and the content
// is intact.
TEST_F(ResourceDownloadTest, CutGatewayConnectionResumesWithIntactContent) {
  zvk_testing::SettingScope<float> reconnect("transport_client_dg_transportDGServerReconnectPeriod",
                                             0.2f);
  const std::string payload = PseudoRandomBytes(6 * 65536 + 500, 21);
  const std::string link = Upload(payload);
  service_->GetGatewayProcessor().DropAfterChunks(2);
  ASSERT_NO_FATAL_FAILURE(DownloadsIntactThroughACut(link, payload));
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}

// After a cut the gateway resumes from an earlier point than the client
// holds: the client must write what follows at the gateway's point, not
// where its stream stood, and the content is intact.
// The gateway's first chunk may come while the stream still reopens at its
// point: it is handled once the stream is ready.
TEST_F(ResourceDownloadTest, GatewayResumingEarlierThanTheClientHoldsKeepsTheContent) {
  zvk_testing::SettingScope<float> reconnect("transport_client_dg_transportDGServerReconnectPeriod",
                                             0.2f);
  const std::string payload = PseudoRandomBytes(6 * 65536 + 321, 29);
  const std::string link = Upload(payload);
  service_->GetGatewayProcessor().DropAfterChunks(3);
  service_->GetGatewayProcessor().ResumeNextDownloadFrom(65536);
  ASSERT_NO_FATAL_FAILURE(DownloadsIntactThroughACut(link, payload));
}

// A client released in the middle of a download (waiting to reconnect after
// a cut) and made again on its folder resumes the download by itself from
// the size its database holds; a later load gives the uploaded bytes.
TEST_F(ResourceDownloadTest, RestartedClientResumesTheDownload) {
  // Every chunk's processed size reaches the row; after the cut the client
  // would wait the default reconnect period: it is released in that wait.
  zvk_testing::SettingScope<float> every_chunk("client_api_resourceProcessedSizeWritePeriod", 0.0f);
  const std::string payload = PseudoRandomBytes(40 * 65536 + 5, 23);
  const std::string link = Upload(payload);
  service_->GetGatewayProcessor().DropAfterChunks(3);
  int id = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()), 0);
  ASSERT_TRUE(StepUntil([&] {
    const eResourceImpl* record = BobControl().GetResources().FindByLink(xRD::eLink(link));
    return record != nullptr && record->processedSize >= 3 * 65536;
  }));
  const uint64_t record_id = BobControl().GetResources().FindByLink(xRD::eLink(link))->Id;
  ASSERT_TRUE(client_api_test::FlushDB(Bob()));
  ASSERT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD), nullptr);

  bob_.reset();
  events_.clear();
  bob_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("b") + "/", kBob);
  ASSERT_TRUE(bob_->StepUntilState(xRD::READY_TO_ENTER));
  const eResourceImpl* resumed = BobControl().GetResources().FindById(record_id);
  ASSERT_NE(resumed, nullptr);
  EXPECT_EQ(resumed->Status, xRD::RESOURCE_STATUS_DOWNLOADING);
  EXPECT_GE(resumed->processedSize, 3u * 65536u);
  EXPECT_LT(resumed->processedSize, payload.size());
  ASSERT_TRUE(client_api_test::EnterAgain(Bob(), kPassword));

  ASSERT_TRUE(StepUntil([&] {
    const eResourceImpl* record = BobControl().GetResources().FindById(record_id);
    return record != nullptr && record->Status == xRD::RESOURCE_STATUS_COMPLETED &&
           BobControl().GetActions().empty();
  }));
  EXPECT_EQ(BobControl().GetResources().FindById(record_id)->processedSize, payload.size());
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
  events_.clear();
  int again = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(again, kLogin, xRD::eLink(link), eFileNameW()), 0);
  const SeenEvent* loaded = WaitLoaded();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->data.size(), payload.size());
  EXPECT_TRUE(loaded->data == payload);
  // Loaded from the storage: no second transfer.
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}

// The transfer connects while the key is derived and stored: with the key's
// write held up (a slow disk), it gets its session, start and channel and
// waits for the key, and the gateway's first chunk arrives meanwhile. Once
// the key is stored the stream opens at the start's size, that chunk is
// written first, and every byte arrives in the one start.
TEST_F(ResourceDownloadTest, ATransferStartedAheadOfItsKeyKeepsWhatArrivesMeanwhile) {
  const std::string payload = PseudoRandomBytes(3 * 65536 + 7, 31);
  const std::string link = Upload(payload);
  std::unique_ptr<client_api_test::DatabaseWriteHold> hold;
  eResourceOperationDownloading* ahead = DownloadWaitingForItsKey(link, hold);
  ASSERT_NE(ahead, nullptr);
  EXPECT_EQ(ahead->GetStartCount(), 1);
  // The gateway sent its first chunk when the channel came up; it gets here
  // while the key still waits.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  ASSERT_TRUE(StepUntil([&] { return std::chrono::steady_clock::now() >= until; }));
  ASSERT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD), nullptr);

  hold->Release();
  const int starts = StartsUntilLoaded();
  const SeenEvent* loaded = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(starts, 1);  // the stream opened on the connection made ahead
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_EQ(loaded->data.size(), payload.size());
  EXPECT_TRUE(loaded->data == payload);
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}

// The transfer session ends while the transfer waits for its key: the same
// transfer asks for a new one (with the key released meanwhile or not) and
// delivers every byte; nothing of the first session's stream state is
// carried over.
TEST_F(ResourceDownloadTest, ASessionLostWhileTheKeyIsStoredIsReplacedAndTheContentArrives) {
  const std::string payload = PseudoRandomBytes(2 * 65536 + 11, 41);
  const std::string link = Upload(payload);
  std::unique_ptr<client_api_test::DatabaseWriteHold> hold;
  eResourceOperationDownloading* ahead = DownloadWaitingForItsKey(link, hold);
  ASSERT_NE(ahead, nullptr);
  const int32_t first_session = ahead->GetSessionId();
  ASSERT_TRUE(service_->GetMainServiceProcessor().DestroyDownloadSession(first_session));
  ASSERT_TRUE(StepUntil([&] { return ahead->GetState() < eResourceOperationLoading::kStarted; }));
  hold->Release();

  const int starts = StartsUntilLoaded();
  const SeenEvent* loaded = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(starts, 2);  // one start per session
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_TRUE(loaded->data == payload);
  EXPECT_EQ(service_->GetGatewayProcessor().GetDownloadsCompleted(), 1);
}

// Bob's client folder on a small file system of its own, which the test
// fills.
class ResourceDownloadFullFolderTest : public ResourceDownloadTest {
 protected:
  void SetUp() override {
    if (!fs_.Mounted()) GTEST_SKIP() << fs_.SkipReason();
    ResourceDownloadTest::SetUp();
  }
  std::string BobFolder() override { return fs_.Path("b") + "/"; }

  // The download states of bob's events so far, each change once.
  std::vector<int> DownloadStates() const {
    std::vector<int> states;
    for (const SeenEvent& e : events_) {
      if (e.type != xRD::EVENT_UPDATE_RESOURCE_STATE_DOWNLOADING) continue;
      if (states.empty() || states.back() != e.value) states.push_back(e.value);
    }
    return states;
  }

  zvk_testing::SmallFileSystem fs_{16 << 20};
};

// The client's folder fills up in the middle of a download: the storage
// does not take the next chunk, and the download waits and tries again as
// after a lost connection. The host sees why within seconds: the download
// state 5, while the status stays downloading and no result comes. Once
// there is room again the download goes on from the bytes written (the
// state back at 3) and the target gets exactly the content.
TEST_F(ResourceDownloadFullFolderTest, ADownloadWaitsForRoomSaysWhyAndThenCompletes) {
  const std::string payload = PseudoRandomBytes(4 << 20, 31);
  const std::string link = Upload(payload);
  ASSERT_TRUE(xRD::eLink(link).IsValid) << link;
  // Room for the record's row and key, not for the content.
  const std::string room = fs_.Path("room");
  ASSERT_TRUE(zvk_testing::WriteFile(room, std::string(1 << 20, 'r')));
  fs_.Fill();
  ASSERT_TRUE(std::filesystem::remove(room));
  ASSERT_LT(fs_.FreeBytes(), payload.size() / 2);

  const std::string target = dir_.Path("target.bin");
  int id = -1;
  ASSERT_EQ(Bob().ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW(ToStringW(target))),
            0);
  ASSERT_TRUE(StepUntil([&] {
    const std::vector<int> states = DownloadStates();
    return !states.empty() && states.back() == eResourceActionDownload::kStateDownloadStorageWait;
  }));
  const eResourceImpl* record = BobControl().GetResources().FindByLink(xRD::eLink(link));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Status, xRD::RESOURCE_STATUS_DOWNLOADING);
  EXPECT_LT(record->processedSize, payload.size());
  EXPECT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD), nullptr);
  // The next tries find no room either: the download keeps waiting, and says so.
  const eResourceActionDownload* download = BobDownload();
  ASSERT_NE(download, nullptr);
  zvk_testing::PumpUntil([] { return false; }, [&] { Step(); }, 6.0);
  EXPECT_EQ(DownloadStates().back(), eResourceActionDownload::kStateDownloadStorageWait);
  EXPECT_EQ(BobDownload(), download);
  EXPECT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD), nullptr);

  fs_.Release();
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] { return Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) != nullptr; }, [&] { Step(); },
      zvk_testing::kExchangeWaitSeconds));
  const SeenEvent* loaded = Find(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
  EXPECT_TRUE(loaded->loaded);
  EXPECT_EQ(loaded->status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_TRUE(ReadFile(target) == payload);
  const std::vector<int> states = DownloadStates();
  const auto wait = std::find(states.begin(), states.end(),
                              eResourceActionDownload::kStateDownloadStorageWait);
  ASSERT_NE(wait, states.end());
  EXPECT_EQ(std::vector<int>(wait, states.end()),
            (std::vector<int>{eResourceActionDownload::kStateDownloadStorageWait, 3, 4, 0}));
}

}  // namespace
}  // namespace xClientAPI
