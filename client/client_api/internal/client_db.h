// The local SQLite database of one service client: its file, its three
// tables and every statement run on it.
//
// Each service client keeps "client_v7.db" in its own folder: one row that
// describes the client (`client`), one row per resource that it uploaded or
// loaded (`resources`) and the delivery states of those resources per
// addressee and device (`resources_delivery`). Databases of earlier versions
// are never opened or migrated: the init control wipes them.
//
// Every statement is a command (an `eDBQuery`) run on the client's SQL
// wrapper. A command builds its whole text when it is created, on the thread
// that queues it, from copies of the values it needs; the "DB" thread then
// only runs that text, and nothing the client owns is read there. A command
// with an owner sends it, on the client's thread, one completion event whose
// id is the event's type number and whose flag says whether every statement
// succeeded:
//
//   db.Push(MakeReferenced<eDBClientLoad>(desc, this).get());
//   ...
//   void HandleEvent(const eEvent& event) override {
//     if (event.id == cmDBClientLoad::kId)
//       ... static_cast<cmDBClientLoad*>(event.data)->IsSuccess() ...
//   }
//
// The owner is the `eEventable` part of the receiver; an owner that goes away
// first cancels its commands with `Cancel(static_cast<eEventable*>(this))`.
// A cancelled command still runs but neither fills its target (description,
// registry) nor sends its event.
//
// Text values. Every text between single quotes goes through the SQLite
// escaping of the database layer (single quotes doubled, nothing else
// changed); a text holding a NUL byte cannot be a literal and makes its
// command fail without storing anything. Values are put into the statement
// patterns in one pass, so a value that itself looks like a placeholder
// ("%2%") is stored as it is. Numbers are decimal, flags "1" or "0".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvk_db/sql_db_query.h"
#include "zvk_base/events.h"

namespace xClientAPI {

class eClientDesc;

// File names of the per-client database, inside the client's folder.
extern const char kClientDBFileName[];  // "client_v7.db"
// Databases of earlier versions, wiped when found.
extern const char* const kClientDBOldFileNames[6];

// The creation statements, exactly as stored in the database file.
extern const char kClientTableCreateSQL[];
extern const char kResourcesTableCreateSQL[];
extern const char kResourcesDeliveryTableCreateSQL[];

// A batch statement of delivery rows holds at most this many rows.
inline constexpr unsigned kDeliveryBatchRows = 500;
// A batch text grows by a row only while it stays below this length.
inline constexpr size_t kDeliveryBatchTextLimit = 1000000000;

// The completion event of a command: its type number and the success flag.
class cmDBCompletion : public eEventData {
 public:
  explicit cmDBCompletion(bool success) : success_(success) {}
  bool IsSuccess() const { return success_; }

 private:
  bool success_;
};

template <int kType>
class cmDBEvent : public cmDBCompletion {
 public:
  static constexpr int kId = kType;
  using cmDBCompletion::cmDBCompletion;
  int GetId() const override { return kType; }
};

using cmDBClientTableCreate = cmDBEvent<19>;
using cmDBClientInsert = cmDBEvent<20>;
using cmDBClientLoad = cmDBEvent<21>;
using cmDBResourcesTableDelete = cmDBEvent<23>;
using cmDBResourcesTableCreate = cmDBEvent<24>;
using cmDBResourcesLoad = cmDBEvent<25>;
using cmDBResourceInsert = cmDBEvent<26>;
using cmDBResourceDelete = cmDBEvent<27>;
using cmDBResourceKeyUpdate = cmDBEvent<28>;
using cmDBResourceSetReadUpdate = cmDBEvent<29>;
using cmDBResourceSetStoredLocalyAndSrcFilePathUpdate = cmDBEvent<30>;
using cmDBResourcesDeliveryTableDelete = cmDBEvent<32>;
using cmDBResourcesDeliveryTableCreate = cmDBEvent<33>;
using cmDBResourcesDeliveryLoad = cmDBEvent<34>;
using cmDBResourcesDeliveryInsert = cmDBEvent<35>;
using cmDBResourcesDeliveriesInsert = cmDBEvent<36>;
using cmDBResourcesDeliveryStateUpdate = cmDBEvent<37>;

// The receiver of the rows of a table load (the resource registry and the
// registry of delivery infos). Called on the client's thread with the first
// result of a load that succeeded.
class iDBResultLoader {
 public:
  virtual ~iDBResultLoader() = default;
  virtual void Load(eDBResult& result) = 0;
};

// The values of one `resources` row, copied from a resource record.
struct eDBResourceRow {
  uint64_t id = 0;
  std::string link;
  int status = -1;
  bool isCached = false;
  bool isRead = false;
  uint32_t size = 0;
  uint32_t processedSize = 0;
  std::string key;  // the stored (hexadecimal) form
  std::string senderEmail;
  std::wstring srcFilePath;
  bool isDeliveryInfosCached = false;
  uint32_t createDateTime = 0;
  int cacheDeleted = 0;
  int recallState = 0;
  uint64_t recalledDateTime = 0;
  uint64_t recallDelayedDateTime = 0;
  bool isRecallingDelayed = false;
  int restrictions = 0;
};

// The values of one `resources_delivery` row, copied from a delivery info.
struct eDBDeliveryRow {
  std::string addressee;
  std::string deviceInfo;
  int appType = -1;
  std::string location;
  int64_t dateTime = 0;
  int state = -1;
};

// The stored form of a source path: lower-case hex of its UTF-16 code units,
// low byte first ("A" is "4100").
std::string SrcFilePathToStored(const std::wstring& path);

// Sends a completion event of class E to the owner.
using eDBCompletionSender = void (*)(bool success, eEventable* owner);
template <class E>
void SendDBCompletion(bool success, eEventable* owner) {
  E(success).Send(owner);
}

// The base of the commands: the text is fixed when the command is created;
// the completion (none when `sender` is null) goes to the owner.
class eDBClientCommand : public eDBQuery {
 public:
  eDBClientCommand(std::string sql, eDBCompletionSender sender, eEventable* owner,
                   bool use_transaction = false);

  std::string BuildSQL() override { return sql_; }
  void OnComplete() override;

  eEventable* GetOwnerEventable() const { return static_cast<eEventable*>(GetOwner()); }

 protected:
  // Runs on the client's thread before the event is sent, only while the
  // owner is set.
  virtual void OnCompleteTarget() {}

 private:
  const std::string sql_;
  const eDBCompletionSender sender_;
};

// ---- client table -----------------------------------------------------

class eDBClientTableCreate : public eDBClientCommand {
 public:
  explicit eDBClientTableCreate(eEventable* owner);
};

// Writes the description's service name, login, locator address and stored
// privacy value, as they are when the command is created.
class eDBClientInsert : public eDBClientCommand {
 public:
  eDBClientInsert(const eClientDesc& desc, eEventable* owner);
};

// Reads the client row into the description (its LoadRow) when the load
// succeeded and found a row.
class eDBClientLoad : public eDBClientCommand {
 public:
  eDBClientLoad(eClientDesc& desc, eEventable* owner);

 protected:
  void OnCompleteTarget() override;

 private:
  eClientDesc& desc_;
};

class eDBClientLocatorAddressUpdate : public eDBClientCommand {
 public:
  explicit eDBClientLocatorAddressUpdate(const std::string& locator_address);
};

class eDBClientTableClear : public eDBClientCommand {
 public:
  eDBClientTableClear();
};

// ---- resources table --------------------------------------------------

class eDBResourcesTableCreate : public eDBClientCommand {
 public:
  explicit eDBResourcesTableCreate(eEventable* owner);
};

class eDBResourcesTableDelete : public eDBClientCommand {
 public:
  explicit eDBResourcesTableDelete(eEventable* owner);
};

class eDBResourcesTableClear : public eDBClientCommand {
 public:
  eDBResourcesTableClear();
};

// Hands the rows of "SELECT * FROM resources;" to the loader (may be null).
class eDBResourcesLoad : public eDBClientCommand {
 public:
  eDBResourcesLoad(iDBResultLoader* loader, eEventable* owner);

 protected:
  void OnCompleteTarget() override;

 private:
  iDBResultLoader* const loader_;
};

class eDBResourceInsert : public eDBClientCommand {
 public:
  eDBResourceInsert(const eDBResourceRow& row, eEventable* owner);
};

class eDBResourceDelete : public eDBClientCommand {
 public:
  eDBResourceDelete(uint64_t resource_id, eEventable* owner);
};

class eDBResourceKeyUpdate : public eDBClientCommand {
 public:
  // `key` is the stored (hexadecimal) form.
  eDBResourceKeyUpdate(uint64_t resource_id, const std::string& key, eEventable* owner);
};

class eDBResourceSetReadUpdate : public eDBClientCommand {
 public:
  eDBResourceSetReadUpdate(uint64_t resource_id, bool is_read, eEventable* owner);
};

class eDBResourceSetStoredLocalyAndSrcFilePathUpdate : public eDBClientCommand {
 public:
  eDBResourceSetStoredLocalyAndSrcFilePathUpdate(uint64_t resource_id, bool is_cached,
                                                 const std::wstring& src_file_path,
                                                 eEventable* owner);
};

class eDBResourceSizeUpdate : public eDBClientCommand {
 public:
  eDBResourceSizeUpdate(uint64_t resource_id, uint32_t size);
};

class eDBResourceProcessedSizeUpdate : public eDBClientCommand {
 public:
  eDBResourceProcessedSizeUpdate(uint64_t resource_id, uint32_t processed_size);
};

class eDBResourceStatusUpdate : public eDBClientCommand {
 public:
  eDBResourceStatusUpdate(uint64_t resource_id, int status);
};

class eDBResourceCreateTimeDateRestrictionsUpdate : public eDBClientCommand {
 public:
  eDBResourceCreateTimeDateRestrictionsUpdate(uint64_t resource_id, uint64_t create_date_time,
                                              int restrictions);
};

class eDBResourceRecallStatusUpdate : public eDBClientCommand {
 public:
  eDBResourceRecallStatusUpdate(uint64_t resource_id, int recall_state,
                                uint64_t recalled_date_time, uint64_t recall_delayed_date_time,
                                bool is_recalling_delayed);
};

class eDBResourceRecallDelayedDateTimeUpdate : public eDBClientCommand {
 public:
  eDBResourceRecallDelayedDateTimeUpdate(uint64_t resource_id, uint64_t recall_delayed_date_time);
};

// The owner is kept (its cancellation applies) but gets no event.
class eDBResourceSetCacheDeletedState : public eDBClientCommand {
 public:
  eDBResourceSetCacheDeletedState(uint64_t resource_id, int cache_deleted, bool is_cached,
                                  eEventable* owner);
};

// ---- delivery table ---------------------------------------------------

class eDBResourcesDeliveryTableCreate : public eDBClientCommand {
 public:
  explicit eDBResourcesDeliveryTableCreate(eEventable* owner);
};

class eDBResourcesDeliveryTableDelete : public eDBClientCommand {
 public:
  explicit eDBResourcesDeliveryTableDelete(eEventable* owner);
};

// Hands the rows of "SELECT * FROM resources_delivery;" to the loader.
class eDBResourcesDeliveryLoad : public eDBClientCommand {
 public:
  eDBResourcesDeliveryLoad(iDBResultLoader* loader, eEventable* owner);

 protected:
  void OnCompleteTarget() override;

 private:
  iDBResultLoader* const loader_;
};

// Stores one delivery state (a repeated one replaces its row).
class eDBResourceDeliveryStateUpdate : public eDBClientCommand {
 public:
  eDBResourceDeliveryStateUpdate(int64_t resource_id, const eDBDeliveryRow& info,
                                 eEventable* owner);
};

// Stores one delivery row in the batch form, without the cached flag.
class eDBResourceDeliveryInsert : public eDBClientCommand {
 public:
  eDBResourceDeliveryInsert(int64_t resource_id, const eDBDeliveryRow& info, eEventable* owner);
};

// Stores the delivery list that the service returned, in statements of at
// most 500 rows, and marks the resource's delivery infos cached: all in one
// transaction, so the rows and the flag are stored together or not at all.
class eDBResourceSWDeliveriesInsert : public eDBClientCommand {
 public:
  eDBResourceSWDeliveriesInsert(int64_t resource_id, const std::vector<eDBDeliveryRow>& infos,
                                eEventable* owner);

  // The text of the batch (also what the command runs).
  static std::string BuildBatch(int64_t resource_id, const std::vector<eDBDeliveryRow>& infos);
};

}  // namespace xClientAPI
