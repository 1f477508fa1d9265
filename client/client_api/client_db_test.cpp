// The client database against real SQLite files: the exact schema as the
// sqlite3 tool reads it back, the client row round trip with hostile texts,
// the stored form of every resource column, the delivery batch in one
// transaction (and its roll-back), and what a cancelled command does.
#include "client_api/internal/client_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_api/client_desc.h"
#include "zvk_db/db_test_support.h"
#include "zvk_db/sqlite_wrap.h"
#include "testing/hex_text.h"
#include "testing/temp_dir.h"

namespace xClientAPI {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

const char kDevice[] = "00112233445566778899aabbccddeeff";

class eRecorder : public eEventable {
 public:
  void HandleEvent(const eEvent& event) override {
    const auto* completion = dynamic_cast<const cmDBCompletion*>(event.data);
    events.push_back({event.id, completion != nullptr && completion->IsSuccess()});
  }
  struct Event {
    int id;
    bool success;
    bool operator==(const Event& other) const { return id == other.id && success == other.success; }
  };
  std::vector<Event> events;
};

class eRowsLoader : public iDBResultLoader {
 public:
  void Load(eDBResult& result) override {
    ++calls;
    rows = result.rows.size();
    if (!result.rows.empty()) {
      if (eDBCell* cell = result.rows[0]->Find(column)) first = cell->AsString();
    }
  }
  std::string column;
  int calls = 0;
  size_t rows = 0;
  std::string first;
};

class ClientDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
    ASSERT_TRUE(db_->Open(eSQLiteEnvironment(dir_.path(), kClientDBFileName)));
  }
  void TearDown() override { db_->Close(); }

  // Runs one command until it has been delivered; its success flag.
  bool Run(const eReferencedHolder<eDBClientCommand>& command) {
    db_->Push(command.get());
    EXPECT_TRUE(zvk_db_testing::UpdateUntil(*db_, [this] { return db_->IsEmpty(); }));
    return command->IsSuccess();
  }
  void CreateTables() {
    ASSERT_TRUE(Run(MakeReferenced<eDBClientTableCreate>(&owner_)));
    ASSERT_TRUE(Run(MakeReferenced<eDBResourcesTableCreate>(&owner_)));
    ASSERT_TRUE(Run(MakeReferenced<eDBResourcesDeliveryTableCreate>(&owner_)));
    owner_.events.clear();
  }
  // The sqlite3 tool's output for `sql` on the database file.
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result =
        RunCommand("sqlite3 " + ShellQuote(dir_.Path(kClientDBFileName)) + " " + ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }

  zvk_testing::TempDir dir_;
  eReferencedHolder<eSQLiteWrap> db_;
  eRecorder owner_;
};

TEST_F(ClientDBTest, TheSchemaIsExactlyTheCreationTexts) {
  ASSERT_TRUE(zvk_testing::HaveProgram("sqlite3"));
  EXPECT_TRUE(Run(MakeReferenced<eDBClientTableCreate>(&owner_)));
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesTableCreate>(&owner_)));
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesDeliveryTableCreate>(&owner_)));
  EXPECT_EQ(Sql(".schema"), std::string(kClientTableCreateSQL) + "\n" + kResourcesTableCreateSQL +
                                "\n" + kResourcesDeliveryTableCreateSQL + "\n");
  // A second creation fails; the drops succeed also when the table is gone.
  EXPECT_FALSE(Run(MakeReferenced<eDBClientTableCreate>(&owner_)));
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesTableDelete>(&owner_)));
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesTableDelete>(&owner_)));
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesDeliveryTableDelete>(&owner_)));
  EXPECT_EQ(Sql(".tables"), "client\n");
  const std::vector<eRecorder::Event> expected = {{19, true},  {24, true}, {33, true}, {19, false},
                                                  {23, true},  {23, true}, {32, true}};
  EXPECT_EQ(owner_.events, expected);
}

TEST_F(ClientDBTest, TheClientRowRoundTripsEveryText) {
  CreateTables();
  struct Case {
    const char* what;
    std::string service;
    std::string login;
    std::string locator;
  };
  const Case cases[] = {
      {"plain", "svc", "alice@example.com", "ns1.example:3001"},
      {"quotes", "o'svc", "o'brien@example.com", "it's:1"},
      {"statement ender", "svc", "x'); DROP TABLE client; --", "';--"},
      {"placeholder lookalikes", "svc%2%", "%1%%4%@example.com", "%3%"},
      {"non-ASCII", "сервис", "ünïcødé@example.com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Run(MakeReferenced<eDBClientTableClear>()));
    eClientDesc written(1, "1.0", c.service, c.login, dir_.path() + "/", kDevice);
    written.locatorAddressCache = c.locator;
    written.privacy.approveCodeHash = std::string("\x00hash'", 6);
    written.privacy.privateKey = std::string(66, '\x27');
    ASSERT_TRUE(Run(MakeReferenced<eDBClientInsert>(written, &owner_)));
    // The tool reads back the very bytes.
    EXPECT_EQ(Sql("SELECT hex(service_name), hex(login), hex(locator_address_cache) FROM client;"),
              zvk_testing::HexText(c.service, true) + "|" + zvk_testing::HexText(c.login, true) +
                  "|" + zvk_testing::HexText(c.locator, true) + "\n");
    const std::string privacy = Sql("SELECT privacy FROM client;");
    EXPECT_EQ(privacy.size() % 34, 1u) << "whole 17-byte units in hex and a line end";

    eClientDesc loaded(1, "1.0", c.service, c.login, dir_.path() + "/", kDevice);
    ASSERT_TRUE(Run(MakeReferenced<eDBClientLoad>(loaded, &owner_)));
    EXPECT_EQ(loaded.locatorAddressCache, c.locator);
    EXPECT_EQ(loaded.privacy.approveCodeHash, written.privacy.approveCodeHash);
    EXPECT_EQ(loaded.privacy.privateKey, written.privacy.privateKey);
    EXPECT_TRUE(loaded.IsComplete());

    ASSERT_TRUE(Run(MakeReferenced<eDBClientLocatorAddressUpdate>(c.locator + "'new")));
    EXPECT_EQ(Sql("SELECT locator_address_cache FROM client;"), c.locator + "'new\n");
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM client;"), "1\n");

  // A client table without rows loads with success and leaves the record.
  ASSERT_TRUE(Run(MakeReferenced<eDBClientTableClear>()));
  eClientDesc empty(1, "1.0", "svc", "alice@example.com", dir_.path() + "/", kDevice);
  owner_.events.clear();
  EXPECT_TRUE(Run(MakeReferenced<eDBClientLoad>(empty, &owner_)));
  EXPECT_FALSE(empty.IsComplete());
  const std::vector<eRecorder::Event> expected = {{21, true}};
  EXPECT_EQ(owner_.events, expected);
}

TEST_F(ClientDBTest, ATextHoldingANulByteStoresNothing) {
  CreateTables();
  const std::string nul("ns\0x", 4);
  EXPECT_FALSE(Run(MakeReferenced<eDBClientLocatorAddressUpdate>(nul)));
  eDBDeliveryRow info;
  info.addressee = "bob";
  info.deviceInfo = nul;
  EXPECT_FALSE(Run(MakeReferenced<eDBResourceDeliveryStateUpdate>(1, info, &owner_)));
  eDBResourceRow row;
  row.id = 5;
  row.link = nul;
  EXPECT_FALSE(Run(MakeReferenced<eDBResourceInsert>(row, &owner_)));
  EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM resources) + (SELECT count(*) FROM "
                "resources_delivery);"),
            "0\n");
}

TEST_F(ClientDBTest, ResourceColumnsKeepTheirStoredForms) {
  CreateTables();
  eDBResourceRow row;
  row.id = 18446744073709551615ull;  // written as unsigned decimal
  row.link = "zvk://svc/1/o'link";
  row.status = 0;
  row.isCached = true;
  row.isRead = false;
  row.size = 4294967295u;
  row.processedSize = 65536;
  row.key = "00ff";
  row.senderEmail = "alice@example.com";
  row.srcFilePath = L"A";
  row.isDeliveryInfosCached = false;
  row.createDateTime = 1700000000;
  row.cacheDeleted = 2;
  row.recallState = 1;
  row.recalledDateTime = 1700000001;
  row.recallDelayedDateTime = 1700000002;
  row.isRecallingDelayed = true;
  row.restrictions = 7;
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceInsert>(row, &owner_)));
  // SQLite keeps a number past the signed range as a real; the text form of
  // the id is what the statement wrote.
  EXPECT_EQ(Sql("SELECT link, status, is_cached, is_read, size, processed_size, key, "
                "sender_email, src_file_path, is_delivery_infos_cached, create_date_time, "
                "cache_deleted, recall_state, recalled_date_and_time, recall_delayed_date_time, "
                "is_recalling_delayed, restrictions FROM resources;"),
            "zvk://svc/1/o'link|0|1|0|4294967295|65536|00ff|alice@example.com|4100|0|1700000000|"
            "2|1|1700000001|1700000002|1|7\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM resources WHERE resource_id=18446744073709551615;"), "1\n");

  const uint64_t id = 42;
  row.id = id;
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceInsert>(row, &owner_)));
  struct Case {
    const char* what;
    eReferencedHolder<eDBClientCommand> command;
    const char* select;
    const char* expected;
  };
  const Case cases[] = {
      {"key", MakeReferenced<eDBResourceKeyUpdate>(id, "abcdef", &owner_), "key", "abcdef"},
      {"read as a number", MakeReferenced<eDBResourceSetReadUpdate>(id, true, &owner_),
       "typeof(is_read) || is_read", "integer1"},
      {"stored locally and path",
       MakeReferenced<eDBResourceSetStoredLocalyAndSrcFilePathUpdate>(
           id, false, L"C:/d\u00e9j\u00e0/\U0001F600.txt", &owner_),
       "is_cached || '|' || src_file_path",
       "0|43003a002f006400e9006a00e0002f003dd800de2e00740078007400"},
      {"size", MakeReferenced<eDBResourceSizeUpdate>(id, 123u), "size", "123"},
      {"processed size", MakeReferenced<eDBResourceProcessedSizeUpdate>(id, 99u),
       "processed_size", "99"},
      {"status", MakeReferenced<eDBResourceStatusUpdate>(id, 3), "status", "3"},
      {"create time and restrictions",
       MakeReferenced<eDBResourceCreateTimeDateRestrictionsUpdate>(id, 1800000000ull, 4),
       "create_date_time || '|' || restrictions", "1800000000|4"},
      {"recall status",
       MakeReferenced<eDBResourceRecallStatusUpdate>(id, 2, 11ull, 12ull, false),
       "recall_state || '|' || recalled_date_and_time || '|' || recall_delayed_date_time || '|' "
       "|| is_recalling_delayed",
       "2|11|12|0"},
      {"delayed recall", MakeReferenced<eDBResourceRecallDelayedDateTimeUpdate>(id, 13ull),
       "recall_delayed_date_time", "13"},
      {"cache deleted", MakeReferenced<eDBResourceSetCacheDeletedState>(id, 1, true, &owner_),
       "cache_deleted || '|' || is_cached", "1|1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Run(c.command));
    EXPECT_EQ(Sql(std::string("SELECT ") + c.select + " FROM resources WHERE resource_id=42;"),
              std::string(c.expected) + "\n");
  }
  // Only the commands with a completion told the owner; the cache-deleted
  // update has an owner but no event.
  const std::vector<eRecorder::Event> expected = {{26, true}, {26, true}, {28, true},
                                                  {29, true}, {30, true}};
  EXPECT_EQ(owner_.events, expected);

  EXPECT_TRUE(Run(MakeReferenced<eDBResourceDelete>(id, &owner_)));
  EXPECT_EQ(owner_.events.back(), (eRecorder::Event{27, true}));
  EXPECT_EQ(Sql("SELECT count(*) FROM resources;"), "1\n");
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesTableClear>()));
  EXPECT_EQ(Sql("SELECT count(*) FROM resources;"), "0\n");
}

std::vector<eDBDeliveryRow> Deliveries(int count) {
  std::vector<eDBDeliveryRow> infos;
  for (int i = 0; i < count; ++i) {
    eDBDeliveryRow info;
    info.addressee = "user" + std::to_string(i);
    info.deviceInfo = "dev'" + std::to_string(i % 3);
    info.appType = i % 5;
    info.location = "loc";
    info.dateTime = 1700000000 + i;
    info.state = i % 4;
    infos.push_back(info);
  }
  return infos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ClientDBBatchTest, DeliveryRowsGoInStatementsOfAtMost500) {
  struct Case {
    int rows;
    size_t statements;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {500, 1}, {501, 2}, {1000, 2}, {1001, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string text = eDBResourceSWDeliveriesInsert::BuildBatch(-7, Deliveries(c.rows));
    EXPECT_EQ(Count(text, "INSERT OR REPLACE INTO resources_delivery (resource_id, addresee_login, "
                          "device_info, location, date_and_time, state, app_type) VALUES "),
              c.statements);
    EXPECT_EQ(Count(text, "(-7,'user"), static_cast<size_t>(c.rows));
    const std::string update = "UPDATE resources SET is_delivery_infos_cached=1 WHERE resource_id=-7;";
    ASSERT_GE(text.size(), update.size());
    EXPECT_EQ(text.substr(text.size() - update.size()), update);
    if (c.rows == 0) {
      EXPECT_EQ(text, update);
    }
  }
  const std::string two = eDBResourceSWDeliveriesInsert::BuildBatch(3, Deliveries(2));
  EXPECT_EQ(two,
            "INSERT OR REPLACE INTO resources_delivery (resource_id, addresee_login, device_info, "
            "location, date_and_time, state, app_type) VALUES (3,'user0','dev''0','loc',1700000000, "
            "0, 0), (3,'user1','dev''1','loc',1700000001, 1, 1);UPDATE resources SET "
            "is_delivery_infos_cached=1 WHERE resource_id=3;");
  // The third statement of 1,001 rows holds the last row alone.
  const std::string big = eDBResourceSWDeliveriesInsert::BuildBatch(3, Deliveries(1001));
  EXPECT_NE(big.find("1700000999, 3, 4); INSERT OR REPLACE INTO resources_delivery (resource_id, "
                     "addresee_login, device_info, location, date_and_time, state, app_type) "
                     "VALUES (3,'user1000',"),
            std::string::npos);
}

TEST_F(ClientDBTest, ADeliveryBatchIsStoredWholeOrNotAtAll) {
  CreateTables();
  eDBResourceRow resource;
  resource.id = 9;
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceInsert>(resource, &owner_)));
  eDBDeliveryRow earlier;
  earlier.addressee = "earlier";
  earlier.deviceInfo = "d";
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceDeliveryInsert>(9, earlier, &owner_)));

  // A failure injected at row 750 (in the second statement) undoes the
  // 500 rows of the first statement and leaves the flag.
  Sql("CREATE TRIGGER injected BEFORE INSERT ON resources_delivery WHEN "
      "NEW.addresee_login='user750' BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  owner_.events.clear();
  EXPECT_FALSE(Run(MakeReferenced<eDBResourceSWDeliveriesInsert>(9, Deliveries(1001), &owner_)));
  EXPECT_EQ(Sql("SELECT count(*), (SELECT is_delivery_infos_cached FROM resources) FROM "
                "resources_delivery;"),
            "1|0\n");

  Sql("DROP TRIGGER injected;");
  EXPECT_TRUE(Run(MakeReferenced<eDBResourceSWDeliveriesInsert>(9, Deliveries(1001), &owner_)));
  EXPECT_EQ(Sql("SELECT count(*), (SELECT is_delivery_infos_cached FROM resources) FROM "
                "resources_delivery;"),
            "1002|1\n");
  EXPECT_EQ(Sql("SELECT device_info, app_type, state FROM resources_delivery WHERE "
                "addresee_login='user1000';"),
            "dev'1|0|0\n");
  const std::vector<eRecorder::Event> expected = {{36, false}, {36, true}};
  EXPECT_EQ(owner_.events, expected);
}

TEST_F(ClientDBTest, ARepeatedDeliveryStateReplacesItsRow) {
  CreateTables();
  eDBDeliveryRow info;
  info.addressee = "bob@example.com";
  info.deviceInfo = "phone";
  info.appType = 4;
  info.location = "Berlin";
  info.dateTime = 100;
  info.state = 1;
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceDeliveryStateUpdate>(-3, info, &owner_)));
  info.location = "Paris";
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceDeliveryStateUpdate>(-3, info, &owner_)));
  info.dateTime = 200;
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceDeliveryStateUpdate>(-3, info, &owner_)));
  EXPECT_EQ(Sql("SELECT resource_id, location, date_and_time FROM resources_delivery ORDER BY "
                "date_and_time;"),
            "-3|Paris|100\n-3|Paris|200\n");
  EXPECT_EQ(owner_.events.size(), 3u);
  EXPECT_EQ(owner_.events[0], (eRecorder::Event{37, true}));
}

TEST_F(ClientDBTest, LoadsHandTheirRowsOverAndCancelledCommandsReachNobody) {
  CreateTables();
  eDBResourceRow resource;
  resource.id = 1;
  resource.link = "first";
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceInsert>(resource, &owner_)));
  resource.id = 2;
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceInsert>(resource, &owner_)));
  ASSERT_TRUE(Run(MakeReferenced<eDBResourceSWDeliveriesInsert>(1, Deliveries(3), &owner_)));
  owner_.events.clear();

  eRowsLoader resources;
  resources.column = "link";
  eRowsLoader deliveries;
  deliveries.column = "addresee_login";
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesLoad>(&resources, &owner_)));
  EXPECT_TRUE(Run(MakeReferenced<eDBResourcesDeliveryLoad>(&deliveries, &owner_)));
  EXPECT_EQ(resources.calls, 1);
  EXPECT_EQ(resources.rows, 2u);
  EXPECT_EQ(resources.first, "first");
  EXPECT_EQ(deliveries.rows, 3u);
  EXPECT_EQ(deliveries.first, "user0");
  const std::vector<eRecorder::Event> expected = {{25, true}, {34, true}};
  EXPECT_EQ(owner_.events, expected);

  // A failed load does not reach its loader.
  ASSERT_TRUE(Run(MakeReferenced<eDBResourcesDeliveryTableDelete>(&owner_)));
  EXPECT_FALSE(Run(MakeReferenced<eDBResourcesDeliveryLoad>(&deliveries, &owner_)));
  EXPECT_EQ(deliveries.calls, 1);

  // Cancelled before it ran: it runs, but neither loads nor tells.
  owner_.events.clear();
  eClientDesc desc(1, "1.0", "svc", "alice", dir_.path() + "/", kDevice);
  desc.privacy.privateKey = "kept";
  auto load = MakeReferenced<eDBResourcesLoad>(&resources, &owner_);
  auto client_load = MakeReferenced<eDBClientLoad>(desc, &owner_);
  db_->Push(load.get());
  db_->Push(client_load.get());
  db_->Cancel(static_cast<eEventable*>(&owner_));
  EXPECT_TRUE(zvk_db_testing::UpdateUntil(*db_, [this] { return db_->IsEmpty(); }));
  EXPECT_EQ(resources.calls, 1);
  EXPECT_EQ(desc.privacy.privateKey, "kept");
  EXPECT_TRUE(owner_.events.empty());
}

}  // namespace
}  // namespace xClientAPI
