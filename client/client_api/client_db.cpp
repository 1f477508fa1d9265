#include "client_api/internal/client_db.h"

#include <initializer_list>

#include "client_api/client_desc.h"
#include "zvk_db/sql_db_wrapper.h"
#include "zvk_db/sql_text.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {

const char kClientDBFileName[] = "client_v7.db";
const char* const kClientDBOldFileNames[6] = {"client.db",    "client_v2.db", "client_v3.db",
                                              "client_v4.db", "client_v5.db", "client_v6.db"};

const char kClientTableCreateSQL[] =
    "CREATE TABLE client(service_name\t\t\tTEXT,locator_address_cache\tTEXT,login\t\t\t\t\tTEXT,"
    "privacy\t\t\t\tTEXT);";
const char kResourcesTableCreateSQL[] =
    "CREATE TABLE resources(resource_id\t\t\t\tUNSIGNED INTEGER PRIMARY KEY,link\t\t\t\t\t\tTEXT,"
    "status\t\t\t\t\t\tUNSIGNED INTEGER,is_cached\t\t\t\t\tUNSIGNED INTEGER,is_read\t\t\t\t\t"
    "UNSIGNED INTEGER,size\t\t\t\t\t\tUNSIGNED INTEGER,processed_size\t\t\t\tUNSIGNED INTEGER,"
    "key\t\t\t\t\t\tTEXT,sender_email\t\t\t\tTEXT,src_file_path\t\t\t\tTEXT,"
    "is_delivery_infos_cached\tUNSIGNED INTEGER,create_date_time\t\t\tUNSIGNED INTEGER,"
    "cache_deleted\t\t\t\tUNSIGNED INTEGER,recall_state\t\t\t\tUNSIGNED INTEGER,"
    "recalled_date_and_time\t\tUNSIGNED INTEGER,recall_delayed_date_time\tUNSIGNED INTEGER,"
    "is_recalling_delayed\t\tUNSIGNED INTEGER,restrictions\t\t\t\tUNSIGNED INTEGER);";
const char kResourcesDeliveryTableCreateSQL[] =
    "CREATE TABLE resources_delivery(resource_id\tINTEGER,addresee_login\tTEXT,device_info\tTEXT,"
    "app_type\t\tINTEGER,location\t\tTEXT,date_and_time\tINTEGER,state\t\t\tINTEGER,"
    "PRIMARY KEY(resource_id, addresee_login, device_info, app_type, date_and_time, state));";

namespace {

const char kDeliveryBatchHeader[] =
    "INSERT OR REPLACE INTO resources_delivery (resource_id, addresee_login, device_info, "
    "location, date_and_time, state, app_type) VALUES ";


// A text for use between single quotes (a NUL byte makes it fail).
std::string Text(const std::string& text) { return eSQLDBWrapper::EscapeString(text); }
std::string Number(uint64_t value) { return std::to_string(value); }
std::string Number(int64_t value) { return std::to_string(value); }
std::string Number(int value) { return std::to_string(value); }
std::string Flag(bool value) { return value ? "1" : "0"; }

std::string DeliveryRowText(int64_t resource_id, const eDBDeliveryRow& info) {
  return xDB::FillSQL("(%1%,'%2%','%3%','%4%',%5%, %6%, %7%)",
              {Number(resource_id), Text(info.addressee), Text(info.deviceInfo),
               Text(info.location), Number(info.dateTime), Number(info.state),
               Number(info.appType)});
}

}  // namespace

std::string SrcFilePathToStored(const std::wstring& path) { return ToHex(path); }

// ---- base -----------------------------------------------------------------

eDBClientCommand::eDBClientCommand(std::string sql, eDBCompletionSender sender, eEventable* owner,
                                   bool use_transaction)
    : eDBQuery(0, owner, -1, -1, use_transaction), sql_(std::move(sql)), sender_(sender) {}

void eDBClientCommand::OnComplete() {
  eEventable* const owner = GetOwnerEventable();
  // A cancelled command reaches nobody: its targets may be gone.
  if (owner == nullptr) return;
  OnCompleteTarget();
  if (sender_ != nullptr) sender_(IsSuccess(), owner);
}

// ---- client table -----------------------------------------------------------

eDBClientTableCreate::eDBClientTableCreate(eEventable* owner)
    : eDBClientCommand(kClientTableCreateSQL, &SendDBCompletion<cmDBClientTableCreate>, owner) {}

eDBClientInsert::eDBClientInsert(const eClientDesc& desc, eEventable* owner)
    : eDBClientCommand(
          xDB::FillSQL("INSERT INTO client(service_name,login,locator_address_cache,privacy)"
               "VALUES('%1%','%2%','%3%','%4%');",
               {Text(desc.serviceName), Text(desc.login), Text(desc.locatorAddressCache),
                Text(desc.GetStoredPrivacy())}),
          &SendDBCompletion<cmDBClientInsert>, owner) {}

eDBClientLoad::eDBClientLoad(eClientDesc& desc, eEventable* owner)
    : eDBClientCommand("SELECT service_name,locator_address_cache,login,privacy FROM client;",
                       &SendDBCompletion<cmDBClientLoad>, owner),
      desc_(desc) {}

void eDBClientLoad::OnCompleteTarget() {
  if (!IsSuccess() || GetResults().empty()) return;
  eDBResult* result = GetResults()[0];
  if (result != nullptr && !result->rows.empty()) desc_.LoadRow(*result->rows[0]);
}

eDBClientLocatorAddressUpdate::eDBClientLocatorAddressUpdate(const std::string& locator_address)
    : eDBClientCommand(
          xDB::FillSQL("UPDATE client SET locator_address_cache='%1%';", {Text(locator_address)}),
          nullptr, nullptr) {}

eDBClientTableClear::eDBClientTableClear()
    : eDBClientCommand("DELETE FROM client;", nullptr, nullptr) {}

// ---- resources table ----------------------------------------------------------

eDBResourcesTableCreate::eDBResourcesTableCreate(eEventable* owner)
    : eDBClientCommand(kResourcesTableCreateSQL, &SendDBCompletion<cmDBResourcesTableCreate>,
                       owner) {}

eDBResourcesTableDelete::eDBResourcesTableDelete(eEventable* owner)
    : eDBClientCommand("DROP TABLE IF EXISTS resources;",
                       &SendDBCompletion<cmDBResourcesTableDelete>, owner) {}

eDBResourcesTableClear::eDBResourcesTableClear()
    : eDBClientCommand("DELETE FROM resources;", nullptr, nullptr) {}

eDBResourcesLoad::eDBResourcesLoad(iDBResultLoader* loader, eEventable* owner)
    : eDBClientCommand("SELECT * FROM resources;", &SendDBCompletion<cmDBResourcesLoad>, owner),
      loader_(loader) {}

void eDBResourcesLoad::OnCompleteTarget() {
  if (!IsSuccess() || GetResults().empty() || loader_ == nullptr) return;
  if (eDBResult* result = GetResults()[0]) loader_->Load(*result);
}

eDBResourceInsert::eDBResourceInsert(const eDBResourceRow& row, eEventable* owner)
    : eDBClientCommand(
          xDB::FillSQL("INSERT INTO resources(resource_id, link, status, is_cached, is_read, size, "
               "processed_size, key, sender_email, src_file_path, is_delivery_infos_cached, "
               "create_date_time, cache_deleted, recall_state, recalled_date_and_time, "
               "recall_delayed_date_time, is_recalling_delayed, restrictions)"
               "VALUES(%1%,'%2%',%3%,%4%,%5%,%6%,%7%,'%8%','%9%','%10%',%11%, %12%, %13%, %14%, "
               "%15%, %16%, %17%, %18%);",
               {Number(row.id), Text(row.link), Number(row.status), Flag(row.isCached),
                Flag(row.isRead), Number(uint64_t{row.size}), Number(uint64_t{row.processedSize}),
                Text(row.key), Text(row.senderEmail), Text(SrcFilePathToStored(row.srcFilePath)),
                Flag(row.isDeliveryInfosCached), Number(uint64_t{row.createDateTime}),
                Number(row.cacheDeleted), Number(row.recallState), Number(row.recalledDateTime),
                Number(row.recallDelayedDateTime), Flag(row.isRecallingDelayed),
                Number(row.restrictions)}),
          &SendDBCompletion<cmDBResourceInsert>, owner) {}

eDBResourceDelete::eDBResourceDelete(uint64_t resource_id, eEventable* owner)
    : eDBClientCommand(xDB::FillSQL("DELETE FROM resources WHERE resource_id=%1%;", {Number(resource_id)}),
                       &SendDBCompletion<cmDBResourceDelete>, owner) {}

eDBResourceKeyUpdate::eDBResourceKeyUpdate(uint64_t resource_id, const std::string& key,
                                           eEventable* owner)
    : eDBClientCommand(xDB::FillSQL("UPDATE resources SET key='%1%' WHERE resource_id=%2%;",
                            {Text(key), Number(resource_id)}),
                       &SendDBCompletion<cmDBResourceKeyUpdate>, owner) {}

eDBResourceSetReadUpdate::eDBResourceSetReadUpdate(uint64_t resource_id, bool is_read,
                                                   eEventable* owner)
    : eDBClientCommand(xDB::FillSQL("UPDATE resources SET is_read='%1%' WHERE resource_id=%2%;",
                            {Flag(is_read), Number(resource_id)}),
                       &SendDBCompletion<cmDBResourceSetReadUpdate>, owner) {}

eDBResourceSetStoredLocalyAndSrcFilePathUpdate::eDBResourceSetStoredLocalyAndSrcFilePathUpdate(
    uint64_t resource_id, bool is_cached, const std::wstring& src_file_path, eEventable* owner)
    : eDBClientCommand(
          xDB::FillSQL("UPDATE resources SET is_cached=%1%,src_file_path='%2%' WHERE resource_id=%3%;",
               {Flag(is_cached), Text(SrcFilePathToStored(src_file_path)), Number(resource_id)}),
          &SendDBCompletion<cmDBResourceSetStoredLocalyAndSrcFilePathUpdate>, owner) {}

eDBResourceSizeUpdate::eDBResourceSizeUpdate(uint64_t resource_id, uint32_t size)
    : eDBClientCommand(xDB::FillSQL("UPDATE resources SET size=%1% WHERE resource_id=%2%;",
                            {Number(uint64_t{size}), Number(resource_id)}),
                       nullptr, nullptr) {}

eDBResourceProcessedSizeUpdate::eDBResourceProcessedSizeUpdate(uint64_t resource_id,
                                                               uint32_t processed_size)
    : eDBClientCommand(xDB::FillSQL("UPDATE resources SET processed_size=%1% WHERE resource_id=%2%;",
                            {Number(uint64_t{processed_size}), Number(resource_id)}),
                       nullptr, nullptr) {}

eDBResourceStatusUpdate::eDBResourceStatusUpdate(uint64_t resource_id, int status)
    : eDBClientCommand(xDB::FillSQL("UPDATE resources SET status=%1% WHERE resource_id=%2%;",
                            {Number(status), Number(resource_id)}),
                       nullptr, nullptr) {}

eDBResourceCreateTimeDateRestrictionsUpdate::eDBResourceCreateTimeDateRestrictionsUpdate(
    uint64_t resource_id, uint64_t create_date_time, int restrictions)
    : eDBClientCommand(xDB::FillSQL("UPDATE resources SET create_date_time =%1%, restrictions =%2% "
                            "WHERE resource_id=%3%;",
                            {Number(create_date_time), Number(restrictions), Number(resource_id)}),
                       nullptr, nullptr) {}

eDBResourceRecallStatusUpdate::eDBResourceRecallStatusUpdate(uint64_t resource_id,
                                                             int recall_state,
                                                             uint64_t recalled_date_time,
                                                             uint64_t recall_delayed_date_time,
                                                             bool is_recalling_delayed)
    : eDBClientCommand(
          xDB::FillSQL("UPDATE resources SET recall_state =%1%, recalled_date_and_time =%2%, "
               "recall_delayed_date_time =%3%, is_recalling_delayed = %4% WHERE resource_id=%5%;",
               {Number(recall_state), Number(recalled_date_time), Number(recall_delayed_date_time),
                Flag(is_recalling_delayed), Number(resource_id)}),
          nullptr, nullptr) {}

eDBResourceRecallDelayedDateTimeUpdate::eDBResourceRecallDelayedDateTimeUpdate(
    uint64_t resource_id, uint64_t recall_delayed_date_time)
    : eDBClientCommand(
          xDB::FillSQL("UPDATE resources SET recall_delayed_date_time =%1% WHERE resource_id=%2%;",
               {Number(recall_delayed_date_time), Number(resource_id)}),
          nullptr, nullptr) {}

eDBResourceSetCacheDeletedState::eDBResourceSetCacheDeletedState(uint64_t resource_id,
                                                                 int cache_deleted,
                                                                 bool is_cached,
                                                                 eEventable* owner)
    : eDBClientCommand(
          xDB::FillSQL("UPDATE resources SET cache_deleted=%1%, is_cached=%2% WHERE resource_id=%3%;",
               {Number(cache_deleted), Flag(is_cached), Number(resource_id)}),
          nullptr, owner) {}

// ---- delivery table -----------------------------------------------------------

eDBResourcesDeliveryTableCreate::eDBResourcesDeliveryTableCreate(eEventable* owner)
    : eDBClientCommand(kResourcesDeliveryTableCreateSQL,
                       &SendDBCompletion<cmDBResourcesDeliveryTableCreate>, owner) {}

eDBResourcesDeliveryTableDelete::eDBResourcesDeliveryTableDelete(eEventable* owner)
    : eDBClientCommand("DROP TABLE IF EXISTS resources_delivery;",
                       &SendDBCompletion<cmDBResourcesDeliveryTableDelete>, owner) {}

eDBResourcesDeliveryLoad::eDBResourcesDeliveryLoad(iDBResultLoader* loader, eEventable* owner)
    : eDBClientCommand("SELECT * FROM resources_delivery;",
                       &SendDBCompletion<cmDBResourcesDeliveryLoad>, owner),
      loader_(loader) {}

void eDBResourcesDeliveryLoad::OnCompleteTarget() {
  if (!IsSuccess() || GetResults().empty() || loader_ == nullptr) return;
  if (eDBResult* result = GetResults()[0]) loader_->Load(*result);
}

eDBResourceDeliveryStateUpdate::eDBResourceDeliveryStateUpdate(int64_t resource_id,
                                                               const eDBDeliveryRow& info,
                                                               eEventable* owner)
    : eDBClientCommand(
          xDB::FillSQL("INSERT OR REPLACE INTO resources_delivery(device_info, location, date_and_time, "
               "state, resource_id, addresee_login, app_type) VALUES('%1%','%2%', %3%, %4%, %5%, "
               "'%6%', %7%);",
               {Text(info.deviceInfo), Text(info.location), Number(info.dateTime),
                Number(info.state), Number(resource_id), Text(info.addressee),
                Number(info.appType)}),
          &SendDBCompletion<cmDBResourcesDeliveryStateUpdate>, owner) {}

eDBResourceDeliveryInsert::eDBResourceDeliveryInsert(int64_t resource_id,
                                                     const eDBDeliveryRow& info, eEventable* owner)
    : eDBClientCommand(kDeliveryBatchHeader + DeliveryRowText(resource_id, info) + ";",
                       &SendDBCompletion<cmDBResourcesDeliveryInsert>, owner) {}

eDBResourceSWDeliveriesInsert::eDBResourceSWDeliveriesInsert(
    int64_t resource_id, const std::vector<eDBDeliveryRow>& infos, eEventable* owner)
    : eDBClientCommand(BuildBatch(resource_id, infos),
                       &SendDBCompletion<cmDBResourcesDeliveriesInsert>, owner,
                       /*use_transaction=*/true) {}

std::string eDBResourceSWDeliveriesInsert::BuildBatch(int64_t resource_id,
                                                      const std::vector<eDBDeliveryRow>& infos) {
  std::string text;
  unsigned rows_in_statement = 0;
  for (const eDBDeliveryRow& info : infos) {
    const std::string row = DeliveryRowText(resource_id, info);
    if (rows_in_statement == 0) {
      text = kDeliveryBatchHeader + row;
      rows_in_statement = 1;
    } else if (text.size() + row.size() < kDeliveryBatchTextLimit &&
               rows_in_statement < kDeliveryBatchRows) {
      text += ", ";
      text += row;
      ++rows_in_statement;
    } else {
      text += "; ";
      text += kDeliveryBatchHeader;
      text += row;
      rows_in_statement = 1;
    }
  }
  if (!infos.empty()) text += ";";
  text += xDB::FillSQL("UPDATE resources SET is_delivery_infos_cached=1 WHERE resource_id=%1%;",
               {Number(resource_id)});
  return text;
}

}  // namespace xClientAPI
