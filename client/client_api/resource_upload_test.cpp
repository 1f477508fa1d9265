// Uploads of a service client against the local service on loopback (main
// service and data gateway in this process; the test thread plays the
// client's CLIENT thread): the events and the stored record of a buffer
// upload, the stored source path of a file upload, the resume after a
// dropped gateway connection and after a restart of the client.
#include "client_api/internal/resource_action_upload.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/internal/client_db.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/dg_transfer.h"
#include "client_api/internal/lobby_test_support.h"
#include "client_api/internal/resource_control.h"
#include "client_api/resource_test_support.h"
#include "sw/sw_session.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace xClientAPI {
namespace {

using client_api_test::kLogin;

constexpr const char* kBob = "bob@example.com";
constexpr const char* kCarol = "carol@example.com";

// One event of a client, with what the upload tests look at.
struct SeenEvent {
  int type;
  int value;       // start result or result; status; upload state
  int request_id;  // -1 when the event has none
  std::string link;
  uint64_t resource_id;
};

using zvk_testing::PseudoRandomBytes;

using zvk_testing::ReadFile;

// The `resources` row of one record, read from the database file itself.
using client_api_test::ReadRow;
using client_api_test::StoredRow;

class ResourceUploadTest : public client_api_test::LobbyLocalServiceTest {
 protected:
  void SetUp() override {
    LobbyLocalServiceTest::SetUp();
    ASSERT_TRUE(service_->GetStore().AddUser(kBob, "+15550100201"));
    ASSERT_TRUE(service_->GetStore().AddUser(kCarol, "+15550100202"));
  }

  eResourceControlImpl& Control() {
    return dynamic_cast<eResourceControlImpl&>(Client().GetResourceControl());
  }
  void Step() {
    client_api_test::StepAndFetch(Client(), [&](const xRD::eClientEvent& e) { Keep(e); });
  }
  bool StepUntil(const std::function<bool()>& done, double seconds = zvk_testing::kWaitSeconds) {
    return zvk_testing::PumpUntil(done, [&] { Step(); }, seconds);
  }

  void Enter() { ASSERT_TRUE(client_api_test::EnterNew(Client(), *service_, kPassword)); }
  void Reenter() { ASSERT_TRUE(client_api_test::EnterAgain(Client(), kPassword)); }

  // Keeps what the tests look at of an event.
  void Keep(const xRD::eClientEvent& e) {
    SeenEvent seen{e.GetType(), 0, -1, "", 0};
    switch (e.GetType()) {
      case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_UPLOAD_START: {
        const auto& start = static_cast<const xRD::eEventRequestStartResult&>(e);
        seen.value = start.GetResult();
        seen.request_id = start.GetRequestId();
        break;
      }
      case xRD::EVENT_RESULT_RESOURCE_UPLOAD_START: {
        const auto& r = static_cast<const xRD::eEventResultResourceUploadStart&>(e);
        seen.value = r.GetResult();
        seen.request_id = r.GetRequestId();
        seen.link = r.GetLink().Link;
        break;
      }
      case xRD::EVENT_RESULT_RESOURCE_UPLOAD: {
        const auto& r = static_cast<const xRD::eEventResultResourceUpload&>(e);
        seen.request_id = r.GetRequestId();
        seen.link = r.GetLink().Link;
        break;
      }
      case xRD::EVENT_UPDATE_RESOURCE_STATUS:
      case xRD::EVENT_UPDATE_RESOURCE_STATE_UPLOADING: {
        const auto& r = static_cast<const xRD::eEventResourceBase&>(e);
        seen.value = e.GetType() == xRD::EVENT_UPDATE_RESOURCE_STATUS ? r.GetResource().Status
                                                                      : r.GetResource().StateUpload;
        seen.link = r.GetResource().Link.Link;
        seen.resource_id = r.GetResource().Id;
        break;
      }
      default:
        return;  // client states and the rest
    }
    events_.push_back(seen);
  }

  const SeenEvent* Find(int type, int request_id) const {
    for (const SeenEvent& e : events_) {
      if (e.type == type && e.request_id == request_id) return &e;
    }
    return nullptr;
  }

  // Waits for the end of the upload of `request_id`; its link.
  std::string WaitUploaded(int request_id, double seconds = zvk_testing::kWaitSeconds) {
    const bool done =
        StepUntil([&] { return Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, request_id); }, seconds);
    EXPECT_TRUE(done);
    return done ? Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, request_id)->link : std::string();
  }

  // Starts the upload of `payload` to Bob and steps until it ends, with its
  // result or the failed status of its resource (each refusal waits 5 s
  // before the next transfer, so the wait is that of a whole exchange).
  // `id` is the request, `link` the resource's link, `failed` the failed
  // status event or null when none came.
  void UploadUntilEnded(const std::string& payload, int& id, std::string& link,
                        const SeenEvent*& failed) {
    ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                                 static_cast<unsigned>(payload.size()), {kBob}, 0),
              0);
    ASSERT_TRUE(StepUntil([&] { return Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, id); }));
    link = Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, id)->link;
    failed = nullptr;
    const auto ended = [&] {
      for (const SeenEvent& e : events_) {
        if (e.type == xRD::EVENT_UPDATE_RESOURCE_STATUS && e.link == link &&
            e.value == xRD::RESOURCE_STATUS_FAILED) {
          failed = &e;
        }
      }
      return failed != nullptr || Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id) != nullptr;
    };
    ASSERT_TRUE(zvk_testing::PumpUntil(ended, [&] { Step(); }, zvk_testing::kExchangeWaitSeconds));
  }

  std::string DBPath() { return dir_.Path("c") + "/client_v7.db"; }

  // The running upload action; null when there is none.
  eResourceActionUpload* RunningUpload() {
    for (eControlActionBase* action : Control().GetActions()) {
      if (auto* upload = dynamic_cast<eResourceActionUpload*>(action)) return upload;
    }
    return nullptr;
  }

  void FlushDB() { ASSERT_TRUE(client_api_test::FlushDB(Client())); }

  static constexpr const char* kPassword = "correct horse";
  std::vector<SeenEvent> events_;
};

// A 200,000-byte buffer to two addressees: the events in order, a valid
// link, the gateway's plaintext, the encrypted local file and the row.
TEST_F(ResourceUploadTest, BufferUploadToTwoAddressees) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  const std::string payload = PseudoRandomBytes(200000, 7);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()),
                                               {kBob, "Carol@Example.com"}, 1 | 4),
            0);
  const std::string link = WaitUploaded(id);
  ASSERT_TRUE(xRD::eLink(link).IsValid) << link;
  // The last upload state arrives in the same step as the result.
  ASSERT_TRUE(StepUntil([&] { return events_.back().type == xRD::EVENT_UPDATE_RESOURCE_STATE_UPLOADING; }));

  using xRD::EVENT_UPDATE_RESOURCE_STATE_UPLOADING;
  using xRD::EVENT_UPDATE_RESOURCE_STATUS;
  const std::vector<std::pair<int, int>> expected = {
      {xRD::EVENT_REQUEST_START_RESULT_RESOURCE_UPLOAD_START, 0},
      {xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, 0},
      {EVENT_UPDATE_RESOURCE_STATUS, xRD::RESOURCE_STATUS_UPLOADING},
      {EVENT_UPDATE_RESOURCE_STATE_UPLOADING, 2},
      {EVENT_UPDATE_RESOURCE_STATE_UPLOADING, 3},
      {EVENT_UPDATE_RESOURCE_STATE_UPLOADING, 4},
      {EVENT_UPDATE_RESOURCE_STATUS, xRD::RESOURCE_STATUS_COMPLETED},
      {xRD::EVENT_RESULT_RESOURCE_UPLOAD, 0},
      {EVENT_UPDATE_RESOURCE_STATE_UPLOADING, 0},
  };
  ASSERT_EQ(events_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events_[i].type, expected[i].first) << i;
    EXPECT_EQ(events_[i].value, expected[i].second) << i;
    if (i > 0) {
      EXPECT_EQ(events_[i].link, link) << i;
    }
  }

  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 300000, stored));
  EXPECT_TRUE(stored == payload);
  const std::optional<xLocalService::eResourceRecord> at_service =
      service_->GetStore().FindResource(link);
  ASSERT_TRUE(at_service.has_value());
  ASSERT_EQ(at_service->addressees.size(), 2u);
  EXPECT_EQ(at_service->addressees[1].email, kCarol);
  EXPECT_EQ(at_service->addressees[1].restrictions, 5);

  const eResourceImpl* record = Control().GetResources().FindByLink(xRD::eLink(link));
  ASSERT_NE(record, nullptr);
  const std::string local = ReadFile(dir_.Path("c") + "/" + std::to_string(record->Id) + ".res");
  EXPECT_EQ(local.size(), payload.size());
  EXPECT_FALSE(local == payload);
  EXPECT_EQ(record->Progress, 1.0f);

  ASSERT_NO_FATAL_FAILURE(FlushDB());
  const StoredRow row = ReadRow(DBPath(), record->Id);
  ASSERT_TRUE(row.found);
  EXPECT_EQ(row.status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_EQ(row.processed_size, 200000);
  EXPECT_EQ(row.is_cached, 1);
  EXPECT_EQ(row.src_file_path, "");
}

// The row of a new upload is inserted uploading: once the insert is done
// (the status event follows its completion) the file holds that status
// without a write of its own, which would wait in front of the key's.
TEST_F(ResourceUploadTest, TheRowIsInsertedUploading) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  const std::string payload = PseudoRandomBytes(1000, 9);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 1),
            0);
  const SeenEvent* status = nullptr;
  ASSERT_TRUE(StepUntil([&] {
    for (const SeenEvent& e : events_) {
      if (e.type == xRD::EVENT_UPDATE_RESOURCE_STATUS) status = &e;
    }
    return status != nullptr;
  }));
  EXPECT_EQ(status->value, xRD::RESOURCE_STATUS_UPLOADING);
  const StoredRow row = ReadRow(DBPath(), status->resource_id);
  ASSERT_TRUE(row.found);
  EXPECT_EQ(row.status, xRD::RESOURCE_STATUS_UPLOADING);
  WaitUploaded(id);
}

// Handed-over bytes are shared with the upload, never copied: the request
// holds a reference to the caller's buffer until it is done with it, and the
// gateway receives exactly those bytes. Bad arguments queue nothing.
TEST_F(ResourceUploadTest, HandedOverBytesAreSharedNotCopied) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  const std::string payload = PseudoRandomBytes(3 * 65536 + 17, 5);
  auto bytes = MakeReferenced<xCFS::eRefRawBuffer>(static_cast<uint32_t>(payload.size()));
  std::memcpy(bytes->GetData(), payload.data(), payload.size());
  int id = -1;
  EXPECT_EQ(Client().ResourceUploadStartShared(id, nullptr, {kBob}, 0), -1);
  EXPECT_EQ(Client().ResourceUploadStartShared(id, bytes.get(), {}, 0), -1);
  auto empty = MakeReferenced<xCFS::eRefRawBuffer>(0);
  EXPECT_EQ(Client().ResourceUploadStartShared(id, empty.get(), {kBob}, 0), -1);
  EXPECT_EQ(id, -1);
  ASSERT_EQ(Client().ResourceUploadStartShared(id, bytes.get(), {kBob}, 0), 0);
  EXPECT_GT(bytes->GetRefCount(), 1);  // the queued request shares the bytes
  const std::string link = WaitUploaded(id);
  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 300000, stored));
  EXPECT_TRUE(stored == payload);
  // Once the upload ended nothing else holds them.
  EXPECT_TRUE(StepUntil([&] { return bytes->GetRefCount() == 1; }));
}

// A file upload keeps its source path as the hex of its UTF-16LE units; an
// empty file and a missing one fail with the source-file result, once, and
// create nothing at the service.
TEST_F(ResourceUploadTest, FileUploadStoresItsPathAndBadSourcesFail) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  const std::string path = dir_.Path("source é.bin");
  const std::string payload = PseudoRandomBytes(65537, 3);  // one whole chunk and one byte
  { std::ofstream(path, std::ios::binary) << payload; }
  const std::string empty_path = dir_.Path("empty.bin");
  { std::ofstream(empty_path, std::ios::binary); }

  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartFilePath(id, eFileNameW(ToStringW(path)), {kBob}, 0), 0);
  int empty_id = -1;
  ASSERT_EQ(Client().ResourceUploadStartFilePath(empty_id, eFileNameW(ToStringW(empty_path)), {kBob}, 0), 0);
  const std::string link = WaitUploaded(id);
  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 100000, stored));
  EXPECT_TRUE(stored == payload);

  const eResourceImpl* record = Control().GetResources().FindByLink(xRD::eLink(link));
  ASSERT_NE(record, nullptr);
  ASSERT_NO_FATAL_FAILURE(FlushDB());
  const StoredRow row = ReadRow(DBPath(), record->Id);
  ASSERT_TRUE(row.found);
  EXPECT_EQ(row.status, xRD::RESOURCE_STATUS_COMPLETED);
  EXPECT_EQ(row.src_file_path, ToHex(ToStringW(path)));
  EXPECT_EQ(SrcFilePathFromStored(row.src_file_path), ToStringW(path));

  const SeenEvent* failed = Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, empty_id);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->value, UPLOAD_START_FAIL_SRC_FILE_INACCESSIBLE);
  int start_results = 0;
  for (const SeenEvent& e : events_) start_results += e.request_id == empty_id ? 1 : 0;
  EXPECT_EQ(start_results, 2);  // the request's start and the one failure
  EXPECT_EQ(Control().GetResources().GetCount(), 1u);
}

// The gateway drops the connection after storing chunk 2 (before its
// acknowledgement): the transfer starts again at the gateway and goes on
// from what the gateway holds.
TEST_F(ResourceUploadTest, DroppedGatewayConnectionResumesFromTheAcknowledgedSize) {
  zvk_testing::SettingScope<float> reconnect("transport_client_dg_transportDGServerReconnectPeriod",
                                             0.2f);
  ASSERT_NO_FATAL_FAILURE(Enter());
  service_->GetGatewayProcessor().DropAfterChunks(2);
  const std::string payload = PseudoRandomBytes(5 * 65536 + 100, 11);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  int starts = 0;
  const bool done = zvk_testing::PumpUntil(
      [&] { return Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id) != nullptr; },
      [&] {
        Step();
        for (eControlActionBase* action : Control().GetActions()) {
          auto* upload = dynamic_cast<eResourceActionUpload*>(action);
          auto* transfer = upload != nullptr
                               ? dynamic_cast<eResourceOperationUploading*>(upload->GetOperation())
                               : nullptr;
          if (transfer != nullptr) starts = std::max(starts, transfer->GetStartCount());
        }
      });
  ASSERT_TRUE(done);
  EXPECT_EQ(starts, 2);  // the same transfer, started again after the drop
  const std::string link = Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id)->link;
  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 1000000, stored));
  EXPECT_TRUE(stored == payload);
  EXPECT_EQ(service_->GetGatewayProcessor().GetUploadsCompleted(), 1);
}

// The transfer connects while the key is derived and the content cached:
// with the caching's write held up (a slow disk), the transfer gets its
// session, start and channel and waits for the cached file; the gateway has
// nothing of it yet. Released, it sends the whole content in that one start.
TEST_F(ResourceUploadTest, ATransferStartedAheadWaitsForTheCachedFileAndSendsItWhole) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  const std::string payload = PseudoRandomBytes(3 * 65536 + 9, 37);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  // Started beside the key's derivation; the caching's write comes after it.
  ASSERT_TRUE(StepUntil([&] {
    const eResourceActionUpload* upload = RunningUpload();
    return upload != nullptr && upload->GetOperationAhead() != nullptr;
  }));
  client_api_test::DatabaseWriteHold hold(DBPath());
  ASSERT_TRUE(hold.IsHeld());
  eResourceOperationUploading* ahead = nullptr;
  ASSERT_TRUE(StepUntil([&] {
    ahead = client_api_test::TransferWaitingForContent<eResourceOperationUploading>(RunningUpload());
    return ahead != nullptr;
  }));
  EXPECT_EQ(ahead->GetStartCount(), 1);
  EXPECT_EQ(service_->GetGatewayProcessor().GetUploadsCompleted(), 0);

  hold.Release();
  const std::string link = WaitUploaded(id);
  ASSERT_FALSE(link.empty());
  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 1000000, stored));
  EXPECT_TRUE(stored == payload);
  EXPECT_EQ(service_->GetGatewayProcessor().GetUploadsCompleted(), 1);
}

// The gateway acknowledges chunk 2 under the number of chunk 3, which was
// never sent: the client must not take it for chunk 2's acknowledgement;
// the transfer fails instead of going on.
TEST_F(ResourceUploadTest, AcknowledgementOfAChunkNeverSentFailsTheTransfer) {
  ASSERT_NO_FATAL_FAILURE(Enter());
  service_->GetGatewayProcessor().MisnumberUploadAck(2);
  const std::string payload = PseudoRandomBytes(5 * 65536 + 100, 17);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  bool transfer_failed = false;
  const bool ended = zvk_testing::PumpUntil(
      [&] { return transfer_failed || Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id) != nullptr; },
      [&] {
        Step();
        for (eControlActionBase* action : Control().GetActions()) {
          auto* upload = dynamic_cast<eResourceActionUpload*>(action);
          if (upload != nullptr && upload->GetState() == eResourceActionUpload::kRetryWait) {
            transfer_failed = true;
          }
        }
        for (const SeenEvent& e : events_) {
          if (e.type == xRD::EVENT_UPDATE_RESOURCE_STATUS &&
              e.value == xRD::RESOURCE_STATUS_FAILED) {
            transfer_failed = true;
          }
        }
      });
  ASSERT_TRUE(ended);
  EXPECT_TRUE(transfer_failed);
  EXPECT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id), nullptr);
  EXPECT_EQ(service_->GetGatewayProcessor().GetUploadsCompleted(), 0);
}

// A client released in the middle of a transfer and made again resumes the
// upload by itself, under the request id -2 minus its record id, and
// completes it from the stored content and processed size.
TEST_F(ResourceUploadTest, ReleasedClientResumesUnderTheNegativeRequestId) {
  // Every chunk's processed size reaches the row; the gateway drops the
  // connection after chunk 3, and the client would wait the default 15 s
  // before it connects again: it is released in that wait.
  zvk_testing::SettingScope<float> every_chunk("client_api_resourceProcessedSizeWritePeriod", 0.0f);
  ASSERT_NO_FATAL_FAILURE(Enter());
  service_->GetGatewayProcessor().DropAfterChunks(3);
  const std::string payload = PseudoRandomBytes(40 * 65536 + 5, 19);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  const SeenEvent* start = nullptr;
  ASSERT_TRUE(StepUntil([&] {
    start = Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, id);
    return start != nullptr && service_->GetContentStore().SizeOf(start->link) >= 3 * 65536;
  }));
  const std::string link = start->link;
  const uint64_t record_id = Control().GetResources().FindByLink(xRD::eLink(link))->Id;
  ASSERT_TRUE(StepUntil(
      [&] { return Control().GetResources().FindById(record_id)->processedSize >= 3 * 65536; }));
  ASSERT_NO_FATAL_FAILURE(FlushDB());
  EXPECT_GE(ReadRow(DBPath(), record_id).processed_size, 3 * 65536);
  ASSERT_LT(service_->GetContentStore().SizeOf(link), payload.size());

  client_.reset();
  events_.clear();
  client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/", kLogin);
  ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  const eResourceImpl* resumed = Control().GetResources().FindById(record_id);
  ASSERT_NE(resumed, nullptr);
  EXPECT_EQ(resumed->Status, xRD::RESOURCE_STATUS_UPLOADING);
  EXPECT_TRUE(resumed->IsCached);
  EXPECT_GT(resumed->processedSize, 0u);
  ASSERT_NO_FATAL_FAILURE(Reenter());

  const int resumed_id = ResumedRequestId(record_id);
  EXPECT_EQ(resumed_id, -2 - static_cast<int>(record_id));
  EXPECT_EQ(WaitUploaded(resumed_id), link);
  const SeenEvent* resumed_start = Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, resumed_id);
  ASSERT_NE(resumed_start, nullptr);
  EXPECT_EQ(resumed_start->value, 0);
  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 4000000, stored));
  EXPECT_TRUE(stored == payload);
}

// A gateway that refuses the upload's start: refused on fewer transfers in a
// row than "client_api_resourceUploadRefusalsMax", the upload is tried again
// on a fresh session and completes; refused on as many, it ends with the
// start result -2 and the failed status (also in its row), and no transfer
// follows.
// Each refusal is followed by the fixed retry wait (5 s) and a whole new
// transfer, and a loaded machine may time a connection out on the way: the
// reconnection comes at once, and the waits for what follows a refusal are
// those of a whole exchange.
TEST_F(ResourceUploadTest, RefusedStartsAreTriedAgainThenEndTheUpload) {
  zvk_testing::SettingScope<int> refusals(g_resourceUploadRefusalsMax, 2);
  zvk_testing::SettingScope<float> reconnect("transport_client_dg_transportDGServerReconnectPeriod",
                                             0.2f);
  constexpr double kRetried = zvk_testing::kExchangeWaitSeconds;
  ASSERT_NO_FATAL_FAILURE(Enter());
  auto& gateway = service_->GetGatewayProcessor();
  const std::string payload = PseudoRandomBytes(3 * 65536 + 10, 21);

  gateway.RefuseUploadStarts(1);
  int id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  const std::string link = WaitUploaded(id, kRetried);
  ASSERT_FALSE(link.empty());
  std::string stored;
  ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 1000000, stored));
  EXPECT_TRUE(stored == payload);
  EXPECT_EQ(gateway.GetUploadStartsRefused(), 1);

  gateway.RefuseUploadStarts(1000);
  int refused_id = -1;
  ASSERT_EQ(Client().ResourceUploadStartBuffer(refused_id, payload.data(),
                                               static_cast<unsigned>(payload.size()), {kBob}, 0),
            0);
  auto start_results = [&] {
    std::vector<int> results;
    for (const SeenEvent& e : events_) {
      if (e.type == xRD::EVENT_RESULT_RESOURCE_UPLOAD_START && e.request_id == refused_id) {
        results.push_back(e.value);
      }
    }
    return results;
  };
  ASSERT_TRUE(StepUntil([&] { return start_results().size() == 2; }, kRetried));
  EXPECT_EQ(start_results(), (std::vector<int>{UPLOAD_START_SUCCESS,
                                               UPLOAD_START_FAIL_TO_CREATE_SERVER_RESOURCE}));
  const std::string refused_link = Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD_START, refused_id)->link;
  bool failed = false;
  uint64_t record_id = 0;
  ASSERT_TRUE(StepUntil([&] {
    for (const SeenEvent& e : events_) {
      if (e.type == xRD::EVENT_UPDATE_RESOURCE_STATUS && e.link == refused_link &&
          e.value == xRD::RESOURCE_STATUS_FAILED) {
        failed = true;
        record_id = e.resource_id;
      }
    }
    return failed;
  }));
  EXPECT_EQ(gateway.GetUploadStartsRefused(), 3);
  // No retry comes after the end (the retry wait is 5 s).
  zvk_testing::PumpUntil([] { return false; }, [&] { Step(); }, 6.0);
  EXPECT_EQ(gateway.GetUploadStartsRefused(), 3);
  EXPECT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, refused_id), nullptr);
  ASSERT_NO_FATAL_FAILURE(FlushDB());
  EXPECT_EQ(ReadRow(DBPath(), record_id).status, xRD::RESOURCE_STATUS_FAILED);
}

// A gateway that refuses a chunk on "client_api_resourceUploadRefusalsMax"
// transfers (3): when each refused transfer had brought more of the content
// to the gateway than the one before, the refusals are not in a row and the
// upload completes with the gateway holding the exact bytes; when none
// brought anything (the first chunk refused each time, or the start and
// then the first chunk), the third refusal ends the upload failed, its row
// too.
TEST_F(ResourceUploadTest, RefusedChunksEndTheUploadOnlyWithoutProgressBetweenThem) {
  ASSERT_EQ(g_resourceUploadRefusalsMax.Value(), 3);
  ASSERT_NO_FATAL_FAILURE(Enter());
  auto& gateway = service_->GetGatewayProcessor();
  const std::string payload = PseudoRandomBytes(8 * 65536 + 100, 23);
  struct Case {
    const char* what;
    int refused_starts;      // refused before any chunk refusal
    uint32_t refused_chunk;  // of each accepted start
    int chunk_refusals;      // on that many accepted starts
    bool completes;
  };
  const Case cases[] = {
      {"two more chunks held at each refusal", 0, 3, 3, true},
      {"nothing held at any refusal", 0, 1, 1000, false},
      {"a refused start, then nothing held", 1, 1, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int chunks_before = gateway.GetUploadChunksRefused();
    const int starts_before = gateway.GetUploadStartsRefused();
    gateway.RefuseUploadStarts(c.refused_starts);
    gateway.RefuseUploadChunk(c.refused_chunk, c.chunk_refusals);
    int id = -1;
    std::string link;
    const SeenEvent* failed = nullptr;
    ASSERT_NO_FATAL_FAILURE(UploadUntilEnded(payload, id, link, failed));
    EXPECT_EQ(gateway.GetUploadStartsRefused() - starts_before, c.refused_starts);
    EXPECT_EQ(gateway.GetUploadChunksRefused() - chunks_before, 3 - c.refused_starts);
    if (c.completes) {
      EXPECT_EQ(failed, nullptr);
      ASSERT_NE(Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id), nullptr);
      std::string stored;
      ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 1000000, stored));
      EXPECT_TRUE(stored == payload);
    } else {
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id), nullptr);
      EXPECT_EQ(service_->GetContentStore().SizeOf(link), 0u);
      const uint64_t record_id = failed->resource_id;
      ASSERT_NO_FATAL_FAILURE(FlushDB());
      EXPECT_EQ(ReadRow(DBPath(), record_id).status, xRD::RESOURCE_STATUS_FAILED);
    }
  }
  gateway.RefuseUploadChunk(0, 0);
}

// Each source of progress alone keeps refused transfers from counting as
// refusals in a row ("client_api_resourceUploadRefusalsMax", 3, of them
// come): chunks the gateway acknowledged while each start resumes from
// nothing (the gateway drops what it held at a refusal, and refuses one
// chunk further each time), or a start's resume point while no chunk is
// ever acknowledged (the refused chunk is stored all the same, its
// acknowledgement lost). Either way the upload completes with the gateway
// holding the exact bytes. While a refused transfer waits to be tried again
// the record's upload state says so (5), and goes back to uploading (4).
TEST_F(ResourceUploadTest, EitherSourceOfProgressAloneEndsARowOfRefusals) {
  ASSERT_EQ(g_resourceUploadRefusalsMax.Value(), 3);
  ASSERT_NO_FATAL_FAILURE(Enter());
  auto& gateway = service_->GetGatewayProcessor();
  using eRefused = xLocalService::eGatewayProcessor::eRefusedChunk;
  const std::string payload = PseudoRandomBytes(8 * 65536 + 100, 29);
  struct Case {
    const char* what;
    uint32_t first_refused;  // the chunk of the first start, then one further each time
    uint32_t step;
    eRefused refused;
  };
  const Case cases[] = {
      {"acknowledged chunks alone", 2, 1, eRefused::kHeldDropped},
      {"resume points alone", 1, 0, eRefused::kStoredAnyway},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    const int refused_before = gateway.GetUploadChunksRefused();
    gateway.RefuseUploadChunk(c.first_refused, 3, c.step, c.refused);
    int id = -1;
    std::string link;
    const SeenEvent* failed = nullptr;
    ASSERT_NO_FATAL_FAILURE(UploadUntilEnded(payload, id, link, failed));
    EXPECT_EQ(gateway.GetUploadChunksRefused() - refused_before, 3);
    EXPECT_EQ(failed, nullptr);
    ASSERT_NE(Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, id), nullptr);
    std::string stored;
    ASSERT_TRUE(service_->GetContentStore().Read(link, 0, 1000000, stored));
    EXPECT_TRUE(stored == payload);
    // The upload states of this resource, each change once: every refusal
    // shows as the wait, and the retry as uploading again.
    std::vector<int> states;
    for (const SeenEvent& e : events_) {
      if (e.type != xRD::EVENT_UPDATE_RESOURCE_STATE_UPLOADING || e.link != link) continue;
      if (states.empty() || states.back() != e.value) states.push_back(e.value);
    }
    const int wait = eResourceActionUpload::kStateUploadRefusedWait;
    const auto first_wait = std::find(states.begin(), states.end(), wait);
    ASSERT_NE(first_wait, states.end());
    EXPECT_EQ(std::vector<int>(first_wait, states.end()),
              (std::vector<int>{wait, 4, wait, 4, wait, 4, 0}));
  }
  gateway.RefuseUploadChunk(0, 0);
}

}  // namespace
}  // namespace xClientAPI
