// The resource status actions of two service clients against the local
// service on loopback (the test thread plays both clients' CLIENT threads):
// the sender uploads to bob; bob downloads, marks read and sees recalls as
// destroy notices; the sender follows the delivery records, recalls at once
// or at a later time, makes aliases for a further addressee and deletes its
// cached content.
#include "client_api/internal/resource_action_status.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_api/internal/client_events.h"
#include "client_api/internal/lobby_test_support.h"
#include "client_api/internal/resource_control.h"
#include "client_api/resource_test_support.h"
#include "testing/console_capture.h"
#include "testing/wait_until.h"
#include "zvk_base/timer.h"

namespace xClientAPI {
namespace {

using client_api_test::kLogin;

constexpr const char* kBob = "bob@example.com";
constexpr const char* kCarol = "carol@example.com";
constexpr const char* kPassword = "correct horse";

// What the tests look at of one event.
struct Seen {
  int type = 0;
  int request_id = -1;
  int result = 0;
  std::string link;
  uint64_t date_time = 0;
  int found = 0;
  int deleted = 0;
  std::vector<xRD::eDeliveryInfo> infos;
  std::vector<xRD::eLink> aliases;
  xRD::eResource resource;
};

Seen Capture(const xRD::eClientEvent& e) {
  Seen seen;
  seen.type = e.GetType();
  switch (e.GetType()) {
    case xRD::EVENT_RESULT_RESOURCE_UPLOAD: {
      const auto& r = static_cast<const xRD::eEventResultResourceUpload&>(e);
      seen.request_id = r.GetRequestId();
      seen.link = r.GetLink().Link;
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START: {
      const auto& r = static_cast<const xRD::eEventResultResourceDownloadStart&>(e);
      seen.request_id = r.GetRequestId();
      seen.result = r.GetResult();
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_DOWNLOAD: {
      const auto& r = static_cast<const xRD::eEventResultResourceDownload&>(e);
      seen.resource = r.GetResource();
      break;
    }
    case xRD::EVENT_RESULT_RESOURCES_CREATE_ALIASES: {
      const auto& r = static_cast<const xRD::eEventResultResourcesCreateAliases&>(e);
      seen.request_id = r.GetRequestId();
      seen.result = r.GetResult();
      seen.aliases = r.GetAliases();
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_INFOS_GET: {
      const auto& r = static_cast<const xRD::eEventResultResourceInfosGet&>(e);
      seen.link = r.GetLink().Link;
      seen.result = r.GetResult();
      seen.infos = r.GetInfos();
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_GET_STATE: {
      const auto& r = static_cast<const xRD::eEventResultResourceGetState&>(e);
      seen.link = r.GetLink().Link;
      seen.result = r.GetResult();
      seen.resource = r.GetResource();
      break;
    }
    case xRD::EVENT_REQUEST_START_RESULT_RESOURCE_SET_READ: {
      const auto& r = static_cast<const xRD::eEventRequestStartResult&>(e);
      seen.request_id = r.GetRequestId();
      seen.result = r.GetResult();
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_SET_READ: {
      const auto& r = static_cast<const xRD::eEventResultResourceSetRead&>(e);
      seen.link = r.GetLink().Link;
      seen.result = r.GetResult();
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_RECALL: {
      const auto& r = static_cast<const xRD::eEventResultResourceRecall&>(e);
      seen.link = r.GetLink().Link;
      seen.result = r.GetResult();
      seen.date_time = r.GetRecalledDT();
      break;
    }
    case xRD::EVENT_NTF_RESOURCE_RECALLED: {
      const auto& r = static_cast<const xRD::eEventNtfResourceRecalled&>(e);
      seen.link = r.GetLink().Link;
      seen.date_time = r.GetDateAndTime();
      break;
    }
    case xRD::EVENT_NTF_RESOURCE_DESTROY: {
      const auto& r = static_cast<const xRD::eEventNtfResourceDestroy&>(e);
      seen.resource = r.GetResource();
      seen.link = r.GetResource().Link.Link;
      break;
    }
    case xRD::EVENT_NTF_RESOURCE_DELIVERY_UPDATE: {
      const auto& r = static_cast<const xRD::eEventNtfResourceDeliveryUpdate&>(e);
      seen.link = r.GetLink().Link;
      seen.infos = {r.GetDeliveryInfo()};
      break;
    }
    case xRD::EVENT_RESULT_RESOURCE_DELETE_CACHE: {
      const auto& r = static_cast<const xRD::eEventResultResourceDeleteCache&>(e);
      seen.request_id = r.GetRequestId();
      seen.result = r.GetResult();
      seen.found = r.GetFoundCount();
      seen.deleted = r.GetDeletedCount();
      break;
    }
    default:
      break;
  }
  return seen;
}

// One client stepped by the test, with the events it posted so far.
struct Side {
  eClientImpl* client = nullptr;
  std::vector<Seen> events;

  void Step() {
    client_api_test::StepAndFetch(*client, [&](const xRD::eClientEvent& e) {
      events.push_back(Capture(e));
    });
  }
  const Seen* Find(int type, const std::string& link = std::string(), int request_id = -1) const {
    for (const Seen& e : events) {
      if (e.type != type) continue;
      if (!link.empty() && e.link != link) continue;
      if (request_id != -1 && e.request_id != request_id) continue;
      return &e;
    }
    return nullptr;
  }
  size_t Count(int type) const {
    size_t n = 0;
    for (const Seen& e : events) n += e.type == type ? 1 : 0;
    return n;
  }
  eResourceControlImpl& Control() {
    return dynamic_cast<eResourceControlImpl&>(client->GetResourceControl());
  }
  eResourceImpl* Record(const std::string& link) {
    return Control().GetResources().FindByLink(xRD::eLink(link));
  }
};

// The recall columns of one row of a client database.
struct RecallRow {
  int recall_state = -1;
  int64_t recalled = -1;
  int64_t delayed = -1;
  int delayed_flag = -1;
  int cache_deleted = -1;
  int is_read = -1;
  bool operator==(const RecallRow&) const = default;
};

RecallRow ReadRow(const std::string& db_path, uint64_t id) {
  RecallRow row;
  static_cast<void>(client_api_test::ReadResourceRow(
      db_path, id,
      "SELECT recall_state, recalled_date_and_time, recall_delayed_date_time, "
      "is_recalling_delayed, cache_deleted, is_read FROM resources WHERE resource_id = ?;",
      [&](sqlite3_stmt* stmt) {
        row.recall_state = sqlite3_column_int(stmt, 0);
        row.recalled = sqlite3_column_int64(stmt, 1);
        row.delayed = sqlite3_column_int64(stmt, 2);
        row.delayed_flag = sqlite3_column_int(stmt, 3);
        row.cache_deleted = sqlite3_column_int(stmt, 4);
        row.is_read = sqlite3_column_int(stmt, 5);
      }));
  return row;
}

class ResourceStatusTest : public client_api_test::LobbyLocalServiceTest {
 protected:
  void SetUp() override {
    LobbyLocalServiceTest::SetUp();
    ASSERT_TRUE(service_->GetStore().AddUser(kBob, "+15550100201"));
    ASSERT_TRUE(service_->GetStore().AddUser(kCarol, "+15550100202"));
    ASSERT_TRUE(client_api_test::EnterNew(Client(), *service_, kPassword));
    bob_client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("b") + "/", kBob);
    ASSERT_TRUE(bob_client_->StepUntilState(xRD::READY_TO_ENTER));
    ASSERT_TRUE(client_api_test::EnterNew(**bob_client_, *service_, kPassword));
    alice_.client = &Client();
    bob_.client = &**bob_client_;
  }
  void TearDown() override {
    bob_client_.reset();
    LobbyLocalServiceTest::TearDown();
  }

  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [&] {
      alice_.Step();
      bob_.Step();
    });
  }

  // Uploads `payload` as alice, to bob; the link.
  std::string Upload(const std::string& payload) {
    int id = -1;
    EXPECT_EQ(Client().ResourceUploadStartBuffer(id, payload.data(),
                                                 static_cast<unsigned>(payload.size()), {kBob}, 0),
              0);
    EXPECT_TRUE(StepUntil(
        [&] { return alice_.Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, "", id) != nullptr; }));
    const Seen* done = alice_.Find(xRD::EVENT_RESULT_RESOURCE_UPLOAD, "", id);
    return done != nullptr ? done->link : std::string();
  }

  // Bob downloads `link` into memory; true when it completed.
  bool BobDownloads(const std::string& link) {
    int id = -1;
    if (bob_.client->ResourceDownloadStart(id, kLogin, xRD::eLink(link), eFileNameW()) != 0) {
      return false;
    }
    const size_t before = bob_.Count(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD);
    if (!StepUntil([&] { return bob_.Count(xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) > before; })) {
      return false;
    }
    return bob_.events.back().type == xRD::EVENT_RESULT_RESOURCE_DOWNLOAD ||
           bob_.Record(link)->Status == xRD::RESOURCE_STATUS_COMPLETED;
  }

  // Waits for the result event of `type` for `link` and returns a copy.
  Seen WaitFor(Side& side, int type, const std::string& link = std::string(),
               int request_id = -1) {
    EXPECT_TRUE(StepUntil([&] { return side.Find(type, link, request_id) != nullptr; }))
        << "event " << type;
    const Seen* seen = side.Find(type, link, request_id);
    return seen != nullptr ? *seen : Seen{};
  }

  std::string AliceDB() { return dir_.Path("c") + "/client_v7.db"; }
  std::string BobDB() { return dir_.Path("b") + "/client_v7.db"; }
  std::string AliceFile(const eResourceImpl& record) {
    return dir_.Path("c") + "/" + eResourcesImpl::FileName(record);
  }

  std::unique_ptr<client_api_test::ManualClient> bob_client_;
  Side alice_;
  Side bob_;
};

// Bob reads what alice sent: the mark reaches his record and row; alice gets
// the delivery pushes (stored, acknowledged, reported) and her delivery
// records answer from the cache; a link without a record and one that is
// not valid are refused without a message.
TEST_F(ResourceStatusTest, SetReadIsSeenInTheSendersDeliveryRecords) {
  const std::string link = Upload(std::string(5000, 'r'));
  ASSERT_TRUE(xRD::eLink(link).IsValid) << link;
  const std::string unread = Upload(std::string(100, 'u'));
  ASSERT_TRUE(BobDownloads(link));

  int id = -1;
  ASSERT_EQ(bob_.client->ResourceSetRead(id, xRD::eLink(link)), 0);
  EXPECT_EQ(WaitFor(bob_, xRD::EVENT_RESULT_RESOURCE_SET_READ, link).result, 0);
  EXPECT_TRUE(bob_.Record(link)->IsRead);
  EXPECT_TRUE(StepUntil([&] { return ReadRow(BobDB(), bob_.Record(link)->Id).is_read == 1; }));

  // Bob has no record of the second resource: -2 at once, nothing sent;
  // still the request's start result comes first, so that whoever waits
  // for it does not miss the answer.
  bob_.events.clear();
  ASSERT_EQ(bob_.client->ResourceSetRead(id, xRD::eLink(unread)), 0);
  EXPECT_EQ(WaitFor(bob_, xRD::EVENT_RESULT_RESOURCE_SET_READ, unread).result, -2);
  const auto order = [&](int type, int request_id) {
    for (size_t i = 0; i < bob_.events.size(); ++i) {
      if (bob_.events[i].type == type && (request_id == -1 || bob_.events[i].request_id == request_id)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int started = order(xRD::EVENT_REQUEST_START_RESULT_RESOURCE_SET_READ, id);
  ASSERT_GE(started, 0);
  EXPECT_LT(started, order(xRD::EVENT_RESULT_RESOURCE_SET_READ, -1));

  // Pushes for downloading and read; each stored, acknowledged and (the
  // upload fetched the records) reported.
  EXPECT_TRUE(StepUntil([&] {
    return alice_.Count(xRD::EVENT_NTF_RESOURCE_DELIVERY_UPDATE) >= 2 &&
           service_->GetMainServiceProcessor().GetPushesAcknowledged() ==
               service_->GetMainServiceProcessor().GetPushesSent();
  }));
  ASSERT_EQ(ReadRow(AliceDB(), alice_.Record(link)->Id).recall_state, 0);

  ASSERT_EQ(Client().ResourceInfosGet(id, xRD::eLink(link)), 0);
  const Seen infos = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_INFOS_GET, link);
  EXPECT_EQ(infos.result, 0);
  bool read = false;
  for (const xRD::eDeliveryInfo& info : infos.infos) {
    EXPECT_EQ(info.Addressee(), kBob);
    read = read || info.Status() == xRD::RESOURCE_DELIVERY_STATUS_READ;
  }
  EXPECT_TRUE(read);

  // Bob is not the owner: the service refuses him the records.
  ASSERT_EQ(bob_.client->ResourceInfosGet(id, xRD::eLink(link)), 0);
  EXPECT_EQ(WaitFor(bob_, xRD::EVENT_RESULT_RESOURCE_INFOS_GET, link).result, -2);
  ASSERT_EQ(bob_.client->ResourceInfosGet(id, xRD::eLink("not a link")), -1);
}

// Records that are not cached come from the service, written and listed
// ahead of the ones known before, even when they tell the same delivery.
TEST_F(ResourceStatusTest, DeliveryRecordsFromTheServiceComeFirst) {
  const std::string link = Upload(std::string(3000, 'd'));
  ASSERT_TRUE(BobDownloads(link));
  ASSERT_TRUE(StepUntil([&] {
    return alice_.Count(xRD::EVENT_NTF_RESOURCE_DELIVERY_UPDATE) >= 1 &&
           service_->GetMainServiceProcessor().GetPushesAcknowledged() >= 1;
  }));
  eResourceImpl* record = alice_.Record(link);
  ASSERT_NE(record, nullptr);
  eResourceDeliveryInfo* entry = alice_.Control().GetDeliveryInfos().Find(
      static_cast<int64_t>(record->Id));
  ASSERT_NE(entry, nullptr);
  const size_t known = entry->infos.size();
  ASSERT_GE(known, 1u);
  record->isDeliveryInfosCached = false;

  int id = -1;
  ASSERT_EQ(Client().ResourceInfosGet(id, xRD::eLink(link)), 0);
  const Seen infos = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_INFOS_GET, link);
  EXPECT_EQ(infos.result, 0);
  const std::optional<xLocalService::eResourceRecord> at_service =
      service_->GetStore().FindResource(link);
  ASSERT_TRUE(at_service.has_value());
  const size_t from_service = at_service->deliveries.size();
  ASSERT_EQ(infos.infos.size(), from_service + known);
  for (size_t i = 0; i < from_service; ++i) {
    EXPECT_EQ(infos.infos[i].Addressee(), at_service->deliveries[i].addressee);
  }
  EXPECT_TRUE(record->isDeliveryInfosCached);
}

// A recall at once: confirmed with its time, the row recalled; bob's client
// gets the destroy push (record marked, acknowledged) and a new download is
// refused; a second recall queued while the first waits gets -1 at once.
TEST_F(ResourceStatusTest, RecallNowReachesTheAddressee) {
  const std::string link = Upload(std::string(70000, 'n'));
  ASSERT_TRUE(BobDownloads(link));

  int first = -1;
  int second = -1;
  ASSERT_EQ(Client().ResourceRecall(first, xRD::eLink(link), 0), 0);
  ASSERT_EQ(Client().ResourceRecall(second, xRD::eLink(link), 0), 0);
  ASSERT_TRUE(StepUntil([&] { return alice_.Count(xRD::EVENT_RESULT_RESOURCE_RECALL) >= 2; }));
  std::vector<int> results;
  uint64_t recalled = 0;
  for (const Seen& e : alice_.events) {
    if (e.type != xRD::EVENT_RESULT_RESOURCE_RECALL) continue;
    results.push_back(e.result);
    if (e.result == 0) recalled = e.date_time;
  }
  EXPECT_EQ(results, (std::vector<int>{-1, 0}));
  EXPECT_NE(recalled, 0u);
  eResourceImpl* record = alice_.Record(link);
  EXPECT_EQ(record->StateRecall, xRD::RESOURCE_STATE_RECALL_RECALLED);
  EXPECT_EQ(record->RecalledDateTime, recalled);
  const RecallRow recalled_row{2, static_cast<int64_t>(recalled), 0, 0, 0, 0};
  EXPECT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), record->Id) == recalled_row; }));

  const Seen destroy = WaitFor(bob_, xRD::EVENT_NTF_RESOURCE_DESTROY, link);
  EXPECT_EQ(destroy.resource.StateRecall, xRD::RESOURCE_STATE_RECALL_RECALLED);
  EXPECT_EQ(bob_.Record(link)->cacheDeleted, RESOURCE_CACHE_DELETED_DELETED);
  EXPECT_TRUE(StepUntil(
      [&] { return service_->GetMainServiceProcessor().GetRecallPushesAcknowledged() == 1; }));
  EXPECT_TRUE(StepUntil([&] { return ReadRow(BobDB(), bob_.Record(link)->Id).recall_state == 2; }));

  int again = -1;
  ASSERT_EQ(bob_.client->ResourceDownloadStart(again, kLogin, xRD::eLink(link), eFileNameW()), 0);
  const Seen start = WaitFor(bob_, xRD::EVENT_RESULT_RESOURCE_DOWNLOAD_START, "", again);
  EXPECT_NE(start.result, 0);

  // Recalling again what is recalled: confirmed from the record.
  int third = -1;
  ASSERT_EQ(Client().ResourceRecall(third, xRD::eLink(link), 0), 0);
  ASSERT_TRUE(StepUntil([&] { return alice_.Count(xRD::EVENT_RESULT_RESOURCE_RECALL) >= 3; }));
  EXPECT_EQ(alice_.events.back().result, 0);
}

// A delayed recall: the row first pending with its time, then registered
// (flag cleared, time kept) and result 0; when the time comes the service
// notifies the owner (recorded as recalled, acknowledged, reported) and
// destroys bob's copy.
TEST_F(ResourceStatusTest, DelayedRecallTakesEffectWhenDue) {
  const std::string link = Upload(std::string(2000, 'l'));
  ASSERT_TRUE(BobDownloads(link));
  const uint64_t when = GetTimeNow() + 3600;
  eResourceImpl* record = alice_.Record(link);
  ASSERT_NE(record, nullptr);

  int id = -1;
  ASSERT_EQ(Client().ResourceRecall(id, xRD::eLink(link), when), 0);
  // Step alice until her recall waits for the service's answer: the
  // pending row is written then, and nothing overwrites it until she takes
  // the answer in a later step.
  ASSERT_TRUE(zvk_testing::PumpUntil(
      [&] {
        for (eControlActionBase* action : alice_.Control().GetActions()) {
          auto* recall = dynamic_cast<eResourceActionRecall*>(action);
          if (recall != nullptr && recall->GetState() == 7) return true;
        }
        return false;
      },
      [&] { Client().Update(); }));
  const RecallRow pending{0, 0, static_cast<int64_t>(when), 1, 0, 0};
  const RecallRow registered{0, 0, static_cast<int64_t>(when), 0, 0, 0};
  EXPECT_TRUE(zvk_testing::WaitUntil([&] { return ReadRow(AliceDB(), record->Id) == pending; },
                                     zvk_testing::kWaitSeconds));
  const Seen done = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_RECALL, link);
  EXPECT_EQ(done.result, 0);
  EXPECT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), record->Id) == registered; }));
  EXPECT_EQ(record->StateRecall, xRD::RESOURCE_STATE_RECALL_NONE);
  EXPECT_TRUE(service_->GetStore().FindResource(link)->recallDelayedTime == when);

  service_->GetMainServiceProcessor().RecallDue(when);
  const Seen notified = WaitFor(alice_, xRD::EVENT_NTF_RESOURCE_RECALLED, link);
  EXPECT_EQ(notified.date_time, when);
  EXPECT_EQ(record->StateRecall, xRD::RESOURCE_STATE_RECALL_RECALLED);
  const RecallRow recalled{2, static_cast<int64_t>(when), 0, 0, 0, 0};
  EXPECT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), record->Id) == recalled; }));
  WaitFor(bob_, xRD::EVENT_NTF_RESOURCE_DESTROY, link);
  EXPECT_TRUE(StepUntil(
      [&] { return service_->GetMainServiceProcessor().GetRecallPushesAcknowledged() == 2; }));
}

// A recall the service refuses (bob does not own the resource): -4, and
// the row's recall columns return to 0.
TEST_F(ResourceStatusTest, RefusedRecallResetsTheRecord) {
  const std::string link = Upload(std::string(1200, 'f'));
  ASSERT_TRUE(BobDownloads(link));
  int id = -1;
  ASSERT_EQ(bob_.client->ResourceRecall(id, xRD::eLink(link), 0), 0);
  EXPECT_EQ(WaitFor(bob_, xRD::EVENT_RESULT_RESOURCE_RECALL, link).result, -4);
  eResourceImpl* record = bob_.Record(link);
  EXPECT_EQ(record->StateRecall, xRD::RESOURCE_STATE_RECALL_NONE);
  const RecallRow reset{0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(StepUntil([&] { return ReadRow(BobDB(), record->Id) == reset; }));
  EXPECT_FALSE(service_->GetStore().FindResource(link)->recalled);
}

// A delayed recall that a stopped client left unconfirmed is sent again by
// the next run of the client, once it has entered.
TEST_F(ResourceStatusTest, UnconfirmedDelayedRecallIsResumedAtStart) {
  const std::string link = Upload(std::string(1800, 'p'));
  const uint64_t record_id = alice_.Record(link)->Id;
  const uint64_t when = GetTimeNow() + 7200;
  Client().GetDB().Push(
      MakeReferenced<eDBResourceRecallStatusUpdate>(record_id, 0, 0, when, true).get());
  const RecallRow pending{0, 0, static_cast<int64_t>(when), 1, 0, 0};
  ASSERT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), record_id) == pending; }));

  client_.reset();
  alice_.events.clear();
  client_ = std::make_unique<client_api_test::ManualClient>(dir_.Path("c") + "/", kLogin);
  alice_.client = &Client();
  ASSERT_TRUE(client_->StepUntilState(xRD::READY_TO_ENTER));
  ASSERT_TRUE(alice_.Record(link)->isRecallingDelayed);
  ASSERT_TRUE(client_api_test::EnterAgain(Client(), kPassword));
  EXPECT_EQ(WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_RECALL, link).result, 0);
  const RecallRow registered{0, 0, static_cast<int64_t>(when), 0, 0, 0};
  EXPECT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), record_id) == registered; }));
  EXPECT_EQ(service_->GetStore().FindResource(link)->recallDelayedTime, when);
}

// A destroy of a resource whose download still runs deletes the file only
// once the download let go of the record; the record is marked at once.
TEST_F(ResourceStatusTest, DestroyWaitsForARunningDownload) {
  const std::string link = Upload(std::string(3000, 'w'));
  eResourceImpl* record = alice_.Record(link);
  ASSERT_NE(record, nullptr);
  const std::string file = AliceFile(*record);
  ASSERT_TRUE(std::filesystem::exists(file));
  record->StateDownload = 3;  // as a download that is transferring
  alice_.Control().OnResourceDestroy(Client().GetTransportSW().GetSessionSW(), 55, link, 1234);
  const Seen destroy = WaitFor(alice_, xRD::EVENT_NTF_RESOURCE_DESTROY, link);
  EXPECT_EQ(destroy.resource.StateRecall, xRD::RESOURCE_STATE_RECALL_RECALLED);
  EXPECT_EQ(record->cacheDeleted, RESOURCE_CACHE_DELETED_DELETED);
  EXPECT_FALSE(record->IsCached);
  for (int i = 0; i < 20; ++i) alice_.Step();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(alice_.Control().GetActions().empty());

  record->StateDownload = 0;
  EXPECT_TRUE(StepUntil([&] { return alice_.Control().GetActions().empty(); }));
  EXPECT_FALSE(std::filesystem::exists(file));
  const RecallRow destroyed{2, 1234, 0, 0, 2, 0};
  EXPECT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), record->Id) == destroyed; }));
}

// A delivery push for a resource whose records were never fetched is
// stored and acknowledged, but not reported.
TEST_F(ResourceStatusTest, DeliveryPushWithoutFetchedRecordsIsNotReported) {
  const std::string link = Upload(std::string(2500, 'v'));
  eResourceImpl* record = alice_.Record(link);
  ASSERT_NE(record, nullptr);
  record->isDeliveryInfosCached = false;
  ASSERT_TRUE(BobDownloads(link));
  auto& main = service_->GetMainServiceProcessor();
  ASSERT_TRUE(StepUntil(
      [&] { return main.GetPushesSent() >= 1 && main.GetPushesAcknowledged() == main.GetPushesSent(); }));
  EXPECT_EQ(alice_.Count(xRD::EVENT_NTF_RESOURCE_DELIVERY_UPDATE), 0u);
  eResourceDeliveryInfo* entry =
      alice_.Control().GetDeliveryInfos().Find(static_cast<int64_t>(record->Id));
  ASSERT_NE(entry, nullptr);
  ASSERT_FALSE(entry->infos.empty());
  EXPECT_EQ(entry->infos.back()->Addressee(), kBob);
}

// Cache deletion of one link and of every cached record up to a time: the
// found count counts records, the deleted count only files that are gone
// (a second deletion finds the file missing; one that cannot be deleted is
// logged and not counted); a link that is not valid fails the request.
TEST_F(ResourceStatusTest, CacheDeletionCountsOnlyDeletedFiles) {
  const std::string first = Upload(std::string(4000, '1'));
  const std::string second = Upload(std::string(4000, '2'));
  const std::string third = Upload(std::string(4000, '3'));
  eResourceImpl* one = alice_.Record(first);
  eResourceImpl* two = alice_.Record(second);
  eResourceImpl* three = alice_.Record(third);
  ASSERT_TRUE(one != nullptr && two != nullptr && three != nullptr);
  ASSERT_TRUE(one->IsCached && two->IsCached && three->IsCached);
  ASSERT_TRUE(std::filesystem::exists(AliceFile(*one)));

  int id = -1;
  ASSERT_EQ(Client().ResourceDeleteCache(id, xRD::eLink(first)), 0);
  Seen done = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_DELETE_CACHE, "", id);
  EXPECT_EQ(done.result, 0);
  EXPECT_EQ(done.found, 1);
  EXPECT_EQ(done.deleted, 1);
  EXPECT_FALSE(std::filesystem::exists(AliceFile(*one)));
  EXPECT_FALSE(one->IsCached);
  EXPECT_EQ(one->cacheDeleted, RESOURCE_CACHE_DELETED_DELETED);
  EXPECT_TRUE(StepUntil([&] { return ReadRow(AliceDB(), one->Id).cache_deleted == 2; }));

  ASSERT_EQ(Client().ResourceDeleteCache(id, xRD::eLink(first)), 0);
  done = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_DELETE_CACHE, "", id);
  EXPECT_EQ(done.found, 1);
  EXPECT_EQ(done.deleted, 0);

  // The second record's file cannot be deleted: a directory took its name.
  std::filesystem::remove(AliceFile(*two));
  std::filesystem::create_directories(AliceFile(*two) + "/inside");
  zvk_testing::ConsoleCapture console;
  ASSERT_EQ(Client().ResourcesDeleteCache(id, ~uint64_t{0} - 1), 0);
  done = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_DELETE_CACHE, "", id);
  EXPECT_EQ(done.result, 0);
  EXPECT_EQ(done.found, 2);  // the first is no longer cached
  EXPECT_EQ(done.deleted, 1);
  EXPECT_FALSE(std::filesystem::exists(AliceFile(*three)));
  EXPECT_TRUE(console.Has("[eResourceActionDestroy] Error destroying resource file"));

  // Through the control: a list with a link that is not valid.
  auto bad = MakeReferenced<eResourceActionDeleteCache>(
      Client(), alice_.Control(), 77, std::vector<std::string>{first, "no link"});
  alice_.Control().GetActions().Add(bad.get());
  bad->Start();
  done = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_DELETE_CACHE, "", 77);
  EXPECT_EQ(done.result, -1);
  EXPECT_EQ(done.found, 1);
}

// Aliases of alice's resource for carol: a new link that carol may read; a
// list with a link that is not valid, and a link alice does not own, are
// refused.
TEST_F(ResourceStatusTest, AliasesForAFurtherAddressee) {
  const std::string link = Upload(std::string(1000, 'a'));
  int id = -1;
  ASSERT_EQ(Client().ResourcesCreateAliases(id, kLogin, {xRD::eLink(link)}, {kCarol}, 0), 0);
  Seen done = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCES_CREATE_ALIASES, "", id);
  EXPECT_EQ(done.result, 0);
  ASSERT_EQ(done.aliases.size(), 1u);
  EXPECT_TRUE(done.aliases[0].IsValid);
  EXPECT_NE(done.aliases[0].Link, link);
  const auto alias = service_->GetStore().FindResource(done.aliases[0].Link);
  ASSERT_TRUE(alias.has_value());
  EXPECT_TRUE(alias->MayRead(kCarol));

  auto invalid = MakeReferenced<eResourceActionCreateAliases>(
      Client(), 91, kLogin, MakeReferenced<eLinks>(std::vector<xRD::eLink>{xRD::eLink("x")}).get(),
      MakeReferenced<eAddressees>(eStrings{kCarol}).get(), 0);
  alice_.Control().GetActions().Add(invalid.get());
  invalid->Start();
  EXPECT_EQ(WaitFor(alice_, xRD::EVENT_RESULT_RESOURCES_CREATE_ALIASES, "", 91).result, -10);

  ASSERT_EQ(bob_.client->ResourcesCreateAliases(id, kBob, {xRD::eLink(link)}, {kCarol}, 0), 0);
  EXPECT_EQ(WaitFor(bob_, xRD::EVENT_RESULT_RESOURCES_CREATE_ALIASES, "", id).result, -7);
}

// The local record, or the empty one.
TEST_F(ResourceStatusTest, GetStateCopiesTheRecord) {
  const std::string link = Upload(std::string(1500, 's'));
  int id = -1;
  ASSERT_EQ(Client().ResourceGetState(id, xRD::eLink(link)), 0);
  Seen state = WaitFor(alice_, xRD::EVENT_RESULT_RESOURCE_GET_STATE, link);
  EXPECT_EQ(state.result, 0);
  EXPECT_EQ(state.resource.Id, alice_.Record(link)->Id);
  EXPECT_EQ(state.resource.Status, xRD::RESOURCE_STATUS_COMPLETED);

  ASSERT_EQ(bob_.client->ResourceGetState(id, xRD::eLink(link)), 0);
  state = WaitFor(bob_, xRD::EVENT_RESULT_RESOURCE_GET_STATE, link);
  EXPECT_EQ(state.result, -1);
  EXPECT_EQ(state.resource.Id, xRD::eResource::kNoId);
  EXPECT_TRUE(state.resource.Link.Link.empty());
}

}  // namespace
}  // namespace xClientAPI
