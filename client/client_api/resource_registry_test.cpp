// The resource registry of a client: rows stored in a real client database
// and loaded by a client made again on the folder, the ids it hands out, and
// the uploads that its start resumes.
#include "client_api/internal/resource_registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "client_api/internal/client_impl_test_support.h"
#include "client_api/internal/resource_action_upload.h"
#include "client_api/internal/resource_control.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "base/resource_link.h"
#include "client_api/client_desc.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {
namespace {

int CountRows(const std::string& db_path) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM resources;", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      count = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

std::string LinkText(int64_t number) {
  xBase::eLink link;
  link.serviceName = "svc";
  link.number1 = number;
  link.number2 = 1000 + static_cast<uint64_t>(number);
  link.number3 = 7;
  link.SetDateTime(1700000000);
  return link.ToString();
}

// Counts the completions of the commands it owns.
class Completions : public eEventable {
 public:
  void HandleEvent(const eEvent& event) override {
    (static_cast<cmDBCompletion*>(event.data)->IsSuccess() ? succeeded : failed)++;
  }
  int succeeded = 0;
  int failed = 0;
};

eResourceControlImpl& ControlOf(client_api_test::ManualClient& client) {
  return dynamic_cast<eResourceControlImpl&>(client->GetResourceControl());
}

// Every column of a stored row comes back, ids 1, 2 and 4 are skipped by
// the next ids, and only the record left uploading gets a resumed upload.
TEST(ResourceRegistryTest, RowsLoadWholeAndOnlyUnfinishedUploadsResume) {
  zvk_testing::TempDir dir;
  const std::string folder = dir.Path("c") + "/";
  eDBResourceRow rows[3];
  rows[0].id = 1;
  rows[0].link = LinkText(1);
  rows[0].status = xRD::RESOURCE_STATUS_UPLOADING;
  rows[0].isCached = true;
  rows[0].size = 1000;
  rows[0].processedSize = 250;
  rows[0].key = "00ff";
  rows[0].senderEmail = "alice@example.com";
  rows[0].srcFilePath = L"/tmp/\u00e9t\u00e9 'quoted'.txt";
  rows[0].isDeliveryInfosCached = true;
  rows[0].createDateTime = 1700000000;
  rows[0].cacheDeleted = 1;
  rows[0].recallState = 2;
  rows[0].recalledDateTime = 1700000100;
  rows[0].recallDelayedDateTime = 1700000200;
  rows[0].isRecallingDelayed = true;
  rows[0].restrictions = 5;
  rows[1].id = 2;
  rows[1].link = LinkText(2);
  rows[1].status = xRD::RESOURCE_STATUS_COMPLETED;
  rows[2].id = 4;
  rows[2].link = LinkText(3);
  rows[2].status = xRD::RESOURCE_STATUS_FAILED;
  {
    client_api_test::ManualClient client(folder);
    ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
    // A registered client's row, so the next start keeps the data.
    client->GetDesc().privacy.approveCodeHash = std::string(64, 'h');
    client->GetDesc().privacy.privateKey = std::string(32, 'p');
    Completions done;
    client->GetDB().Push(MakeReferenced<eDBClientInsert>(client->GetDesc(), &done).get());
    for (const eDBResourceRow& row : rows) {
      client->GetDB().Push(MakeReferenced<eDBResourceInsert>(row, &done).get());
    }
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return done.succeeded + done.failed == 4; },
                                       [&] { client.Step(); }));
    ASSERT_EQ(done.failed, 0);
    EXPECT_EQ(CountRows(folder + "client_v7.db"), 3);
  }

  client_api_test::ManualClient client(folder);
  ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
  eResourcesImpl& registry = ControlOf(client).GetResources();
  ASSERT_EQ(registry.GetCount(), 3u);
  const eResourceImpl& a = *registry.FindById(1);
  const eDBResourceRow back = a.ToRow();
  EXPECT_EQ(back.link, rows[0].link);
  EXPECT_EQ(back.status, rows[0].status);
  EXPECT_EQ(back.isCached, rows[0].isCached);
  EXPECT_EQ(back.size, rows[0].size);
  EXPECT_EQ(back.processedSize, rows[0].processedSize);
  EXPECT_FLOAT_EQ(a.Progress, 0.25f);
  EXPECT_EQ(back.key, rows[0].key);
  EXPECT_EQ(back.senderEmail, rows[0].senderEmail);
  EXPECT_EQ(back.srcFilePath, rows[0].srcFilePath);
  EXPECT_EQ(back.isDeliveryInfosCached, rows[0].isDeliveryInfosCached);
  EXPECT_EQ(back.createDateTime, rows[0].createDateTime);
  EXPECT_EQ(back.cacheDeleted, rows[0].cacheDeleted);
  EXPECT_EQ(back.recallState, rows[0].recallState);
  EXPECT_EQ(back.recalledDateTime, rows[0].recalledDateTime);
  EXPECT_EQ(back.recallDelayedDateTime, rows[0].recallDelayedDateTime);
  EXPECT_EQ(back.isRecallingDelayed, rows[0].isRecallingDelayed);
  EXPECT_EQ(back.restrictions, rows[0].restrictions);

  EXPECT_EQ(registry.NextId(), 3u);
  EXPECT_EQ(registry.NextId(), 5u);

  int uploads = 0;
  for (eControlActionBase* action : ControlOf(client).GetActions()) {
    auto* upload = dynamic_cast<eResourceActionUpload*>(action);
    if (upload == nullptr) continue;
    ++uploads;
    EXPECT_EQ(upload->GetResource(), &a);
    EXPECT_EQ(upload->GetRequestId(), -3);
    EXPECT_EQ(upload->GetState(), eResourceActionUpload::kResumed);
  }
  EXPECT_EQ(uploads, 1);
}

// The service refuses the stored data: the wipe that follows takes the
// records and delivery infos in memory with it, so the client made ready
// again resumes nothing and holds no record of the wiped rows.
TEST(ResourceRegistryTest, ClearingInvalidDataForgetsTheRecordsInMemory) {
  zvk_testing::TempDir dir;
  const std::string folder = dir.Path("c") + "/";
  eDBResourceRow rows[2];
  rows[0].id = 1;
  rows[0].link = LinkText(1);
  rows[0].status = xRD::RESOURCE_STATUS_UPLOADING;
  rows[0].size = 1000;
  rows[1].id = 2;
  rows[1].link = LinkText(2);
  rows[1].status = xRD::RESOURCE_STATUS_DOWNLOADING;
  rows[1].senderEmail = "bob@example.com";
  std::vector<eDBDeliveryRow> infos(1);
  infos[0].addressee = "bob@example.com";
  {
    client_api_test::ManualClient client(folder);
    ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
    client->GetDesc().privacy.approveCodeHash = std::string(64, 'h');
    client->GetDesc().privacy.privateKey = std::string(32, 'p');
    Completions done;
    client->GetDB().Push(MakeReferenced<eDBClientInsert>(client->GetDesc(), &done).get());
    for (const eDBResourceRow& row : rows) {
      client->GetDB().Push(MakeReferenced<eDBResourceInsert>(row, &done).get());
    }
    client->GetDB().Push(MakeReferenced<eDBResourceSWDeliveriesInsert>(1, infos, &done).get());
    ASSERT_TRUE(zvk_testing::PumpUntil([&] { return done.succeeded + done.failed == 4; },
                                       [&] { client.Step(); }));
    ASSERT_EQ(done.failed, 0);
  }
  ASSERT_TRUE(zvk_testing::WriteFile(folder + "1.res", std::string(250, 'x')));

  client_api_test::ManualClient client(folder);
  ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
  ASSERT_EQ(client->RegistrationStatus(), xRD::REGISTERED);
  ASSERT_EQ(ControlOf(client).GetResources().GetCount(), 2u);
  ASSERT_EQ(ControlOf(client).GetDeliveryInfos().GetCount(), 1u);
  ASSERT_EQ(ControlOf(client).GetActions().size(), 2u) << "the upload and the download resume";

  client->StateSet(xRD::CLEARING_INVALID_DATA);
  ASSERT_TRUE(client.StepUntilState(xRD::READY_TO_ENTER));
  EXPECT_EQ(client->RegistrationStatus(), xRD::NOT_REGISTERED);
  EXPECT_EQ(CountRows(folder + "client_v7.db"), 0);
  EXPECT_FALSE(eFileName::Exists(folder + "1.res"));
  EXPECT_EQ(ControlOf(client).GetResources().GetCount(), 0u);
  EXPECT_EQ(ControlOf(client).GetResources().FindById(1), nullptr);
  EXPECT_EQ(ControlOf(client).GetDeliveryInfos().GetCount(), 0u);
  EXPECT_EQ(ControlOf(client).GetActions().size(), 0u) << "nothing resumed";
}

// The stored form of a source path decodes back; text that is not whole
// UTF-16LE hex units gives an empty path.
TEST(ResourceRegistryTest, StoredSourcePaths) {
  const std::wstring path = L"C:/d\u00e9j\u00e0/\u4e2d.bin";
  EXPECT_EQ(SrcFilePathFromStored(SrcFilePathToStored(path)), path);
  EXPECT_EQ(SrcFilePathToStored(L"A"), "4100");
  for (const char* bad : {"410", "41zz", "4"}) EXPECT_EQ(SrcFilePathFromStored(bad), L"") << bad;
  EXPECT_EQ(SrcFilePathFromStored(""), L"");
}

}  // namespace
}  // namespace xClientAPI
