// Test and benchmark support for the resource work (tests and benchmarks
// only, header only): a client stepped by the caller's thread (ManualClient,
// with the library's events, StepAndFetch), brought to
// ENTERED against the local service with the lobby operations, as a new
// registration or as a login of a client made again on a kept folder.
//
//   xLocalService::eLocalService service(options);      // started, user added
//   client_api_test::ManualClient client(folder, login);
//   client.StepUntilState(xRD::READY_TO_ENTER);
//   if (!client_api_test::EnterNew(*client, service, "password")) ...
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

#include "client_api/client_desc.h"
#include "client_api/client_impl.h"
#include "client_api/internal/client_db.h"
#include "client_api/internal/client_events.h"
#include "client_api/internal/client_impl_test_support.h"
#include "client_api/internal/control_actions.h"
#include "client_api/internal/dg_transfer.h"
#include "client_api/internal/lobby_operations.h"
#include "local_service/local_service.h"
#include "sw/sw_session.h"
#include "testing/wait_until.h"

namespace client_api_test {

// What the tests look at of a row of the resources table in the client's
// database file, read directly with SQLite while the client may be writing
// (found false when there is none).
struct StoredRow {
  bool found = false;
  int status = -1;
  int64_t processed_size = -1;
  int is_cached = -1;
  std::string src_file_path;
  int64_t create_date_time = -1;
  int restrictions = -1;
};

// Runs `sql` (one parameter: the resource id) on the client's database file,
// read-only and waiting out the client's own writes, and hands the first
// row to `fill`; false when there is none.
inline bool ReadResourceRow(const std::string& db_path, uint64_t id, const char* sql,
                            const std::function<void(sqlite3_stmt*)>& fill) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 30000);
  sqlite3_stmt* stmt = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(id));
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      found = true;
      fill(stmt);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return found;
}

inline StoredRow ReadRow(const std::string& db_path, uint64_t id) {
  StoredRow row;
  row.found = ReadResourceRow(
      db_path, id,
      "SELECT status, processed_size, is_cached, src_file_path, create_date_time, restrictions "
      "FROM resources WHERE resource_id=?;",
      [&](sqlite3_stmt* stmt) {
        row.status = sqlite3_column_int(stmt, 0);
        row.processed_size = sqlite3_column_int64(stmt, 1);
        row.is_cached = sqlite3_column_int(stmt, 2);
        const unsigned char* text = sqlite3_column_text(stmt, 3);
        row.src_file_path = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        row.create_date_time = sqlite3_column_int64(stmt, 4);
        row.restrictions = sqlite3_column_int(stmt, 5);
      });
  return row;
}

// Holds the write lock of a client's database file, as another process or a
// slow disk would (an exclusive transaction of a connection of its own):
// the client's writes wait for it, up to the database's busy time-out.
class DatabaseWriteHold {
 public:
  explicit DatabaseWriteHold(const std::string& db_path) {
    if (sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 30000);
    held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  DatabaseWriteHold(const DatabaseWriteHold&) = delete;
  DatabaseWriteHold& operator=(const DatabaseWriteHold&) = delete;
  ~DatabaseWriteHold() { Release(); }

  bool IsHeld() const { return held_; }
  void Release() {
    if (held_) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    held_ = false;
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// The transfer that `action` (may be null) started ahead of its content,
// once it waits for that content; null before.
template <class Transfer>
Transfer* TransferWaitingForContent(const xClientAPI::eControlActionClient* action) {
  auto* transfer =
      action != nullptr ? dynamic_cast<Transfer*>(action->GetOperationAhead()) : nullptr;
  return transfer != nullptr &&
                 transfer->GetState() == xClientAPI::eResourceOperationLoading::kWaitContent
             ? transfer
             : nullptr;
}

// One step of a client that the test's thread runs: Update, then each event
// the client handed out since the last step goes to `each`, in order (the
// events are released afterwards).
//
//   StepAndFetch(client, [&](const xRD::eClientEvent& e) { seen.push_back(e.GetType()); });
inline void StepAndFetch(xClientAPI::eClientImpl& client,
                         const std::function<void(const xRD::eClientEvent&)>& each) {
  client.Update();
  xRD::eEvents* events = client.EventsGet();
  if (events == nullptr) return;
  for (int i = 0; i < events->GetCount(); ++i) each(*events->GetAt(i));
  client.EventsRelease();
}

// Starts `op` and steps the client and the operation until it finished;
// true when it finished with result 0.
inline bool RunOk(xClientAPI::eClientImpl& client, xClientAPI::eControlOperation& op) {
  op.Start();
  const bool finished = zvk_testing::PumpUntil([&] { return op.IsFinished(); },
                                               [&] {
                                                 client.Update();
                                                 op.Update();
                                               });
  op.Stop();
  return finished && op.GetResult() == 0;
}

inline bool WaitChannelUp(xClientAPI::eClientImpl& client) {
  return zvk_testing::PumpUntil(
      [&] {
        xTransportClientSW::eSessionSW* session = client.GetTransportSW().GetSessionSW();
        return session != nullptr && session->IsCryptoChannelUp();
      },
      [&] { client.Update(); });
}

// Locator address, main-service address and connect.
inline bool ConnectToService(xClientAPI::eClientImpl& client) {
  auto locator = MakeReferenced<xClientAPI::eLobbyOperationObtainAddressLocator>(client);
  auto address = MakeReferenced<xClientAPI::eLobbyOperationObtainAddressSW>(client);
  auto connect = MakeReferenced<xClientAPI::eLobbyOperationConnectSW>(client);
  return RunOk(client, *locator) && RunOk(client, *address) && RunOk(client, *connect);
}

inline void KeepServerKey(xClientAPI::eClientImpl& client, const std::string& key) {
  client.GetDesc().serverPublicKey = key;
  client.GetDesc().OnServerKeyChanged();
}

// Registration, approval code, password set, the client's key; ENTERED.
inline bool EnterNew(xClientAPI::eClientImpl& client, xLocalService::eLocalService& service,
                     const std::string& password) {
  if (!ConnectToService(client)) return false;
  auto reg = MakeReferenced<xClientAPI::eLobbyOperationRegister>(client);
  if (!RunOk(client, *reg)) return false;
  const std::string code_hash =
      client.AuthHashCalculate(service.GetStore().GetApprovalCode(client.GetDesc().login));
  client.GetTransportSW().GetSessionSW()->SetKeyText(code_hash);
  auto approve = MakeReferenced<xClientAPI::eLobbyOperationApproveCode>(client, code_hash);
  if (!RunOk(client, *approve) || !WaitChannelUp(client)) return false;
  auto set = MakeReferenced<xClientAPI::eLobbyOperationAuthSet>(client, 1,
                                                                client.AuthHashCalculate(password));
  if (!RunOk(client, *set)) return false;
  client.GetDesc().privacy.approveCodeHash = code_hash;
  KeepServerKey(client, set->serverECPublicKey);
  auto key = MakeReferenced<xClientAPI::eLobbyOperationGenerateKeyClient>(client);
  if (!RunOk(client, *key)) return false;
  client.StateSet(xRD::ENTERED);
  return true;
}

// Login of a registered client with its kept code hash, password check;
// ENTERED.
inline bool EnterAgain(xClientAPI::eClientImpl& client, const std::string& password) {
  if (!ConnectToService(client)) return false;
  client.GetTransportSW().GetSessionSW()->SetKeyText(client.GetDesc().privacy.approveCodeHash);
  auto login = MakeReferenced<xClientAPI::eLobbyOperationLogin>(client);
  if (!RunOk(client, *login) || !WaitChannelUp(client)) return false;
  auto check = MakeReferenced<xClientAPI::eLobbyOperationAuthCheck>(
      client, 2, client.AuthHashCalculate(password));
  if (!RunOk(client, *check)) return false;
  KeepServerKey(client, check->serverECPublicKey);
  client.StateSet(xRD::ENTERED);
  return true;
}

// Waits until every command queued on the client's database so far has run
// (commands run in order), so the file can be read, or the client released,
// without racing the client's writer.
inline bool FlushDB(xClientAPI::eClientImpl& client) {
  struct Marker : eEventable {
    void HandleEvent(const eEvent&) override { done = true; }
    bool done = false;
  } marker;
  client.GetDB().Push(
      MakeReferenced<xClientAPI::eDBResourceSetReadUpdate>(~uint64_t{0} >> 1, false, &marker).get());
  return zvk_testing::PumpUntil([&] { return marker.done; }, [&] { client.Update(); });
}

// Queues `count` processed-size writes for a record id that no row has, as
// a transfer queues one per chunk (benchmarks: their cost to the caller).
inline void QueueProcessedSizeWrites(xClientAPI::eClientImpl& client, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    client.GetDB().Push(MakeReferenced<xClientAPI::eDBResourceProcessedSizeUpdate>(
                            ~uint64_t{0} >> 1, static_cast<uint32_t>(i))
                            .get());
  }
}

}  // namespace client_api_test
