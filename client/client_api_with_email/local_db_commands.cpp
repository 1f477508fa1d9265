// The commands of the local database "client_with_mail.db".
#include "client_api_with_email/local_db_commands.h"

#include <initializer_list>

#include "zvk_db/sql_db_wrapper.h"
#include "zvk_db/sql_text.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

const char kVersionCreateSQL[] = "CREATE TABLE version(version\tTEXT);";
const char kSettingsCreateSQL[] =
    "CREATE TABLE settings(use_fingerprint\t\t\tINTEGER,drop_authorization_timeout\tINTEGER);";
const char kCrashReportSettingsCreateSQL[] =
    "CREATE TABLE crash_report_settings(enabled\t\t\tINTEGER,only_with_wifi\t\tINTEGER,"
    "send_automatically\tINTEGER);";
const char kEmailAccountsCreateSQL[] =
    "CREATE TABLE email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,login\t\t\t\t\tTEXT,"
    "type\t\t\t\t\tINTEGER,password\t\t\t\tTEXT,receiver_server\t\tTEXT,"
    "receiver_port\t\t\tINTEGER,receiver_ssl\t\t\tINTEGER,sender_server\t\t\tTEXT,"
    "sender_port\t\t\tINTEGER,sender_ssl\t\t\t\tINTEGER,ews_url\t\t\t\tTEXT,"
    "access_token\t\t\tTEXT,refresh_token\t\t\tTEXT,access_token_expdt \tINTEGER DEFAULT 0,"
    "smtp_anonymous_auth\tINTEGER DEFAULT 0);";
const char kAddressesCacheCreateSQL[] =
    "CREATE TABLE addresses_cache(email\tTEXT NOT NULL,address\tTEXT NOT NULL,name\tTEXT,"
    "PRIMARY KEY(email,address));";
const char kRDAccountsCreateSQL[] =
    "CREATE TABLE rd_accounts(service\tTEXT,email\t\tTEXT,type\t\tINTEGER);";
const char kRDAccountsActivityCreateSQL[] =
    "CREATE TABLE rd_account_activity(service\t\tTEXT NOT NULL,email\t\tTEXT NOT NULL,"
    "activity\tTEXT,PRIMARY KEY(service,email));";
const char kCryptomailImapPathesCreateSQL[] =
    "CREATE TABLE cryptomail_imap_pathes_cache(rd_link\tTEXT NOT NULL,email\t\tTEXT NOT NULL,"
    "imap_path\tTEXT,email_id\tINTEGER,PRIMARY KEY(rd_link,email));";

namespace {


// A text for use between single quotes (a NUL byte makes the command fail).
std::string Text(const std::string& text) { return eSQLDBWrapper::EscapeString(text); }
// Hex text never holds a quote.
std::string Hex(const std::string& bytes) { return ToHex(bytes); }
std::string Number(uint64_t value) { return std::to_string(value); }
std::string Number(int value) { return std::to_string(value); }
std::string Flag(bool value) { return value ? "1" : "0"; }

eDBRow* FirstRow(eDBResult* result) {
  if (result == nullptr || result->rows.empty()) return nullptr;
  return result->rows[0];
}

int64_t NumberOf(eDBRow& row, const char* column) {
  const eDBCell* cell = row.Find(column);
  return cell == nullptr ? 0 : cell->GetValue();
}

std::string TextOf(eDBRow& row, const char* column) {
  const eDBCell* cell = row.Find(column);
  return cell == nullptr ? std::string() : cell->AsString();
}

}  // namespace

// ---- base -------------------------------------------------------------------

eDBMailCommand::eDBMailCommand(std::string sql, eEventable* owner)
    : eDBQuery(0, owner, -1, -1, false), sql_(std::move(sql)) {}

void eDBMailCommand::OnComplete() {
  BeforeCompletion();
  // A cancelled command reaches nobody: its owner may be gone.
  if (eEventable* const owner = GetOwnerEventable()) SendCompletion(owner);
}

eDBResult* eDBMailCommand::FirstResult() {
  eDBResults& results = GetResults();
  return results.empty() ? nullptr : results[0];
}

// ---- version ----------------------------------------------------------------

eDBVersionCreate::eDBVersionCreate(eEventable* owner)
    : eDBSimpleCommand(kVersionCreateSQL, owner) {}
eDBVersionDelete::eDBVersionDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS version;", owner) {}
eDBVersionInsert::eDBVersionInsert(const std::string& version, eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("INSERT INTO version(version) VALUES('%1%');", {Text(version)}),
                       owner) {}
eDBVersionUpdate::eDBVersionUpdate(const std::string& version, eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("UPDATE version SET version='%1%';", {Text(version)}), owner) {}
eDBVersionLoad::eDBVersionLoad(eEventable* owner)
    : eDBMailCommand("SELECT * FROM version;", owner) {}

void eDBVersionLoad::SendCompletion(eEventable* owner) {
  std::string version;
  if (IsSuccess()) {
    if (eDBRow* row = FirstRow(FirstResult())) version = TextOf(*row, "version");
  }
  cmDBVersionLoad(IsSuccess(), std::move(version)).Send(owner);
}

// ---- settings ---------------------------------------------------------------

eDBSettingsCreate::eDBSettingsCreate(eEventable* owner)
    : eDBSimpleCommand(kSettingsCreateSQL, owner) {}
eDBSettingsDelete::eDBSettingsDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS settings;", owner) {}
eDBSettingsInsert::eDBSettingsInsert(const eSettings& settings, eEventable* owner)
    : eDBSimpleCommand(
          xDB::FillSQL("INSERT INTO settings(use_fingerprint,drop_authorization_timeout)VALUES(%1%,%2%);",
               {Flag(settings.UseExtraLock), Number(settings.DropAuthorizationTimeout)}),
          owner) {}
eDBSettingsUpdate::eDBSettingsUpdate(const eSettings& settings, eEventable* owner)
    : eDBSimpleCommand(
          xDB::FillSQL("UPDATE settings SET use_fingerprint=%1%, drop_authorization_timeout=%2%;",
               {Flag(settings.UseExtraLock), Number(settings.DropAuthorizationTimeout)}),
          owner) {}
eDBSettingsLoad::eDBSettingsLoad(eEventable* owner)
    : eDBMailCommand("SELECT * FROM settings;", owner) {}

void eDBSettingsLoad::SendCompletion(eEventable* owner) {
  eSettings settings;
  settings.UseExtraLock = false;
  settings.DropAuthorizationTimeout = ON_1_DAY;
  if (IsSuccess()) {
    if (eDBRow* row = FirstRow(FirstResult())) {
      settings.UseExtraLock = NumberOf(*row, "use_fingerprint") != 0;
      settings.DropAuthorizationTimeout = static_cast<eDropAuthorizationTimeout>(
          static_cast<int32_t>(NumberOf(*row, "drop_authorization_timeout")));
    }
  }
  cmDBSettingsLoad(IsSuccess(), settings).Send(owner);
}

// ---- crash_report_settings --------------------------------------------------

eDBCrashReportSettingsCreate::eDBCrashReportSettingsCreate(eEventable* owner)
    : eDBSimpleCommand(kCrashReportSettingsCreateSQL, owner) {}
eDBCrashReportSettingsDelete::eDBCrashReportSettingsDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS crash_report_settings;", owner) {}
eDBCrashReportSettingsInsert::eDBCrashReportSettingsInsert(const eCrashReportSettings& settings,
                                                           eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("INSERT INTO crash_report_settings(enabled,only_with_wifi,"
                            "send_automatically) VALUES(%1%,%2%,%3%);",
                            {Flag(settings.Enabled), Flag(settings.OnlyWithWifi),
                             Flag(settings.SendAutomatically)}),
                       owner) {}
eDBCrashReportSettingsUpdate::eDBCrashReportSettingsUpdate(const eCrashReportSettings& settings,
                                                           eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("UPDATE crash_report_settings SET enabled=%1%, only_with_wifi=%2%, "
                            "send_automatically=%3%;",
                            {Flag(settings.Enabled), Flag(settings.OnlyWithWifi),
                             Flag(settings.SendAutomatically)}),
                       owner) {}
eDBCrashReportSettingsLoad::eDBCrashReportSettingsLoad(eEventable* owner)
    : eDBMailCommand("SELECT * FROM crash_report_settings;", owner) {}

void eDBCrashReportSettingsLoad::SendCompletion(eEventable* owner) {
  eCrashReportSettings settings;
  if (IsSuccess()) {
    if (eDBRow* row = FirstRow(FirstResult())) {
      settings.Enabled = NumberOf(*row, "enabled") != 0;
      settings.OnlyWithWifi = NumberOf(*row, "only_with_wifi") != 0;
      settings.SendAutomatically = NumberOf(*row, "send_automatically") != 0;
    }
  }
  cmDBCrashReportSettingsLoad(IsSuccess(), settings).Send(owner);
}

// ---- email_accounts ---------------------------------------------------------

eDBEmailAccountsCreate::eDBEmailAccountsCreate(eEventable* owner)
    : eDBSimpleCommand(kEmailAccountsCreateSQL, owner) {}
eDBEmailAccountsDelete::eDBEmailAccountsDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS email_accounts;", owner) {}
eDBEmailAccountsLoad::eDBEmailAccountsLoad(eEventable* owner)
    : eDBMailCommand("SELECT email, type FROM email_accounts;", owner) {}

void eDBEmailAccountsLoad::SendCompletion(eEventable* owner) {
  std::vector<std::string> emails;
  std::vector<int> types;
  eDBResult* result = IsSuccess() ? FirstResult() : nullptr;
  if (result != nullptr) {
    for (size_t i = 0; i < result->rows.size(); ++i) {
      eDBRow& row = *result->rows[i];
      emails.push_back(HexToString(TextOf(row, "email")));
      types.push_back(static_cast<int32_t>(NumberOf(row, "type")));
    }
  }
  cmDBEmailAccountsLoad(IsSuccess(), std::move(emails), std::move(types)).Send(owner);
}

eDBEmailAccountInsert::eDBEmailAccountInsert(const eEmailAccountSettings& s, eEventable* owner)
    : eDBSimpleCommand(
          xDB::FillSQL("INSERT INTO email_accounts(email,login,type,password,receiver_server,"
               "receiver_port,receiver_ssl,sender_server,sender_port,sender_ssl,ews_url,"
               "access_token,refresh_token,access_token_expdt,smtp_anonymous_auth)VALUES("
               "'%1%','%2%', %3% , '%4%' , '%5%' , %6% , %7%, '%8%' , %9% , %10% , '%11%', "
               "'%12%' , '%13%' , %14% , %15%);",
               {Hex(s.email.Value()), Hex(s.login), Number(static_cast<int>(s.type)),
                Text(s.password), Text(s.receiver.Server), Number(int{s.receiver.Port}),
                Number(static_cast<int>(s.receiver.Encryption)), Text(s.sender.Server),
                Number(int{s.sender.Port}), Number(static_cast<int>(s.sender.Encryption)),
                Text(s.ews_url), Text(s.access_token), Text(s.refresh_token),
                Number(s.access_token_expdt), Flag(s.smtp_anonymous_auth)}),
          owner) {}

// The expiry is written whole, as the insert writes it, so that an update
// never cuts a time beyond 2038 to its low 32 bits.
eDBEmailAccountUpdate::eDBEmailAccountUpdate(const eEmailAccountSettings& s, eEventable* owner)
    : eDBMailCommand(
          xDB::FillSQL("UPDATE email_accounts SET login='%1%',password='%2%',receiver_server='%3%',"
               "receiver_port=%4%,receiver_ssl=%5%,sender_server='%6%',sender_port=%7%,"
               "sender_ssl=%8%,ews_url='%9%',access_token='%10%' ,refresh_token='%11%' ,"
               "access_token_expdt=%12% ,smtp_anonymous_auth=%13% WHERE email='%14%';",
               {Hex(s.login), Text(s.password), Text(s.receiver.Server),
                Number(int{s.receiver.Port}), Number(static_cast<int>(s.receiver.Encryption)),
                Text(s.sender.Server), Number(int{s.sender.Port}),
                Number(static_cast<int>(s.sender.Encryption)), Text(s.ews_url),
                Text(s.access_token), Text(s.refresh_token), Number(s.access_token_expdt),
                Flag(s.smtp_anonymous_auth), Hex(s.email.Value())}),
          owner),
      settings_(s) {}

void eDBEmailAccountUpdate::SendCompletion(eEventable* owner) {
  cmDBEmailAccountUpdate(IsSuccess(), settings_).Send(owner);
}

eDBEmailAccountDelete::eDBEmailAccountDelete(const std::string& email, eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("DELETE FROM email_accounts WHERE email='%1%';", {Hex(email)}),
                       owner) {}

eDBEmailAccountLoad::eDBEmailAccountLoad(const std::string& email, eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("SELECT * FROM email_accounts WHERE email='%1%';", {Hex(email)}), owner),
      email_(email) {}

void eDBEmailAccountLoad::SendCompletion(eEventable* owner) {
  eEmailAccountSettings s;
  if (eDBRow* row = IsSuccess() ? FirstRow(FirstResult()) : nullptr) {
    s.receiver.Server = TextOf(*row, "receiver_server");
    s.sender.Server = TextOf(*row, "sender_server");
    s.receiver.Port = static_cast<uint16_t>(NumberOf(*row, "receiver_port"));
    s.sender.Port = static_cast<uint16_t>(NumberOf(*row, "sender_port"));
    s.receiver.Encryption =
        static_cast<xEmail::eEncryption>(static_cast<int32_t>(NumberOf(*row, "receiver_ssl")));
    s.sender.Encryption =
        static_cast<xEmail::eEncryption>(static_cast<int32_t>(NumberOf(*row, "sender_ssl")));
    s.login = HexToString(TextOf(*row, "login"));
    s.email.Value(email_);
    s.type = static_cast<xEmail::eServiceType>(static_cast<int32_t>(NumberOf(*row, "type")));
    s.password = TextOf(*row, "password");
    s.ews_url = TextOf(*row, "ews_url");
    s.access_token = TextOf(*row, "access_token");
    s.refresh_token = TextOf(*row, "refresh_token");
    // The whole 64-bit value, as it was written.
    s.access_token_expdt = static_cast<uint64_t>(NumberOf(*row, "access_token_expdt"));
    s.smtp_anonymous_auth =
        row->Find("smtp_anonymous_auth") != nullptr && NumberOf(*row, "smtp_anonymous_auth") != 0;
  }
  cmDBEmailAccountLoad(IsSuccess(), s).Send(owner);
}

// ---- addresses_cache --------------------------------------------------------

eDBAddressesCacheCreate::eDBAddressesCacheCreate(eEventable* owner)
    : eDBSimpleCommand(kAddressesCacheCreateSQL, owner) {}
eDBAddressesCacheDelete::eDBAddressesCacheDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS addresses_cache;", owner) {}
eDBAddressesCacheLoad::eDBAddressesCacheLoad(const std::string& email, eEventable* owner)
    : eDBFirstResultCommand(xDB::FillSQL("SELECT * FROM addresses_cache WHERE email='%1%';", {Hex(email)}),
                            owner) {}
eDBAddressCacheInsert::eDBAddressCacheInsert(const std::string& email, const std::string& address,
                                             const std::string& name, eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("INSERT INTO addresses_cache(email,address,name) "
                          "VALUES('%1%','%2%','%3%');",
                          {Hex(email), Hex(address), Hex(name)}),
                     owner) {}
eDBAddressCacheDelete::eDBAddressCacheDelete(const std::string& email, eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("DELETE FROM addresses_cache WHERE email='%1%';", {Hex(email)}),
                       owner) {}

// ---- rd_accounts ------------------------------------------------------------

eDBRDAccountsCreate::eDBRDAccountsCreate(eEventable* owner)
    : eDBSimpleCommand(kRDAccountsCreateSQL, owner) {}
eDBRDAccountsDelete::eDBRDAccountsDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS rd_accounts;", owner) {}
eDBRDAccountsLoad::eDBRDAccountsLoad(const std::string& email, eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("SELECT * FROM rd_accounts WHERE email='%1%';", {Hex(email)}), owner),
      email_(email) {}

void eDBRDAccountsLoad::SendCompletion(eEventable* owner) {
  std::vector<eRDAccountSettings> accounts;
  eDBResult* result = IsSuccess() ? FirstResult() : nullptr;
  if (result != nullptr) {
    for (size_t i = 0; i < result->rows.size(); ++i) {
      eDBRow& row = *result->rows[i];
      accounts.push_back(eRDAccountSettings{HexToString(TextOf(row, "service")), email_,
                                            static_cast<int32_t>(NumberOf(row, "type"))});
    }
  }
  cmDBRDAccountsLoad(IsSuccess(), std::move(accounts)).Send(owner);
}

eDBRDAccountInsert::eDBRDAccountInsert(const eRDAccountSettings& s, eEventable* owner)
    // The table has no key: a row already stored for the service and the
    // address (a list whose load failed does not know it) is kept, never
    // written twice.
    : eDBSimpleCommand(
          xDB::FillSQL("INSERT INTO rd_accounts(service,email,type)SELECT '%1%','%2%',%3% WHERE NOT "
                       "EXISTS(SELECT 1 FROM rd_accounts WHERE service='%1%' AND email='%2%');",
                       {Hex(s.service), Hex(s.email), Number(s.type)}),
          owner) {}
eDBRDAccountUpdateType::eDBRDAccountUpdateType(const std::string& service,
                                               const std::string& email, int type,
                                               eEventable* owner)
    : eDBSimpleCommand(
          xDB::FillSQL("UPDATE rd_accounts SET type='%2%' WHERE service='%1%' AND email='%3%';",
                       {Hex(service), Number(type), Hex(email)}),
          owner) {}
eDBRDAccountDelete::eDBRDAccountDelete(const std::string& service, const std::string& email,
                                       eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("DELETE FROM rd_accounts WHERE service='%1%' AND email='%2%';",
                            {Hex(service), Hex(email)}),
                       owner),
      service_(service),
      email_(email) {}

void eDBRDAccountDelete::BeforeCompletion() {
  if (IsSuccess()) return;
  xConsole::WarningS(__FILE__, __LINE__,
                     format("CWE / DBRDAccountDelete / Can't delete record in db for serviceName "
                            "'%1%' in email '%2%'") %
                         service_ % email_);
}

// ---- rd_account_activity ----------------------------------------------------

eDBRDAccountsActivityCreate::eDBRDAccountsActivityCreate(eEventable* owner)
    : eDBSimpleCommand(kRDAccountsActivityCreateSQL, owner) {}
eDBRDAccountsActivityDelete::eDBRDAccountsActivityDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS rd_account_activity;", owner) {}
eDBRDAccountsActivityLoad::eDBRDAccountsActivityLoad(const std::string& email, eEventable* owner)
    : eDBFirstResultCommand(
          xDB::FillSQL("SELECT * FROM rd_account_activity WHERE email='%1%';", {Hex(email)}), owner) {}
eDBRDAccountActivityLoad::eDBRDAccountActivityLoad(const std::string& service,
                                                   const std::string& email, eEventable* owner)
    : eDBFirstResultCommand(
          xDB::FillSQL("SELECT * FROM rd_account_activity WHERE email='%1%' AND service='%2%';",
               {Hex(email), Hex(service)}),
          owner) {}
eDBRDAccountActivityUpdate::eDBRDAccountActivityUpdate(const std::string& service,
                                                       const std::string& email,
                                                       const std::string& activity,
                                                       eEventable* owner)
    : eDBSimpleCommand(xDB::FillSQL("INSERT OR REPLACE INTO rd_account_activity(service,email,activity) "
                            "VALUES('%1%','%2%','%3%');",
                            {Hex(service), Hex(email), Text(activity)}),
                       owner) {}
eDBRDAccountActivityDelete::eDBRDAccountActivityDelete(const std::string& service,
                                                       const std::string& email,
                                                       eEventable* owner)
    : eDBSimpleCommand(
          xDB::FillSQL("DELETE FROM rd_account_activity WHERE service='%1%' AND email='%2%';",
               {Hex(service), Hex(email)}),
          owner),
      service_(service),
      email_(email) {}

void eDBRDAccountActivityDelete::BeforeCompletion() {
  if (IsSuccess()) return;
  xConsole::WarningS(__FILE__, __LINE__,
                     format("CWE / DBRDAccountActivityDelete / Can't delete record in db for "
                            "serviceName '%1%' in email '%2%'") %
                         service_ % email_);
}

// ---- cryptomail_imap_pathes_cache -------------------------------------------

eDBCryptomailImapPathesCreate::eDBCryptomailImapPathesCreate(eEventable* owner)
    : eDBSimpleCommand(kCryptomailImapPathesCreateSQL, owner) {}
eDBCryptomailImapPathesDelete::eDBCryptomailImapPathesDelete(eEventable* owner)
    : eDBSimpleCommand("DROP TABLE IF EXISTS cryptomail_imap_pathes_cache;", owner) {}
eDBCryptomailImapPathesDeleteByEmail::eDBCryptomailImapPathesDeleteByEmail(
    const std::string& email, eEventable* owner)
    : eDBSimpleCommand(
          xDB::FillSQL("DELETE FROM cryptomail_imap_pathes_cache WHERE email='%1%';", {Hex(email)}),
          owner) {}
eDBCryptomailImapPathFind::eDBCryptomailImapPathFind(const std::string& link,
                                                     const std::string& email, eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("SELECT * FROM cryptomail_imap_pathes_cache WHERE rd_link='%1%' AND "
                          "email='%2%';",
                          {Text(link), Hex(email)}),
                     owner) {
  record_.rd_link = link;
  record_.email = email;
}

void eDBCryptomailImapPathFind::SendCompletion(eEventable* owner) {
  bool found = false;
  if (eDBRow* row = IsSuccess() ? FirstRow(FirstResult()) : nullptr) {
    record_.imap_path = HexToString(TextOf(*row, "imap_path"));
    record_.email_id = static_cast<uint64_t>(NumberOf(*row, "email_id"));
    found = true;
  }
  cmDBCryptomailImapPathFind(IsSuccess(), found, record_).Send(owner);
}

eDBCryptomailImapPathCountLoad::eDBCryptomailImapPathCountLoad(eEventable* owner)
    : eDBFirstResultCommand("SELECT email, imap_path, COUNT(*) FROM cryptomail_imap_pathes_cache "
                            "GROUP BY email, imap_path;",
                            owner) {}
eDBCryptomailImapPathInsert::eDBCryptomailImapPathInsert(const eImapPathCache& r,
                                                         eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("INSERT INTO cryptomail_imap_pathes_cache(rd_link,email,imap_path,"
                          "email_id) VALUES('%1%','%2%','%3%', %4%);",
                          {Text(r.rd_link), Hex(r.email), Hex(r.imap_path), Number(r.email_id)}),
                     owner) {}
eDBCryptomailImapPathUpdate::eDBCryptomailImapPathUpdate(const eImapPathCache& r,
                                                         eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("UPDATE cryptomail_imap_pathes_cache SET imap_path='%1%',email_id=%2% "
                          "WHERE rd_link='%3%' AND email='%4%';",
                          {Hex(r.imap_path), Number(r.email_id), Text(r.rd_link), Hex(r.email)}),
                     owner) {}
eDBCryptomailImapPathDelete::eDBCryptomailImapPathDelete(const std::string& link,
                                                         const std::string& email,
                                                         eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("DELETE FROM cryptomail_imap_pathes_cache WHERE rd_link='%1%' AND "
                          "email='%2%';",
                          {Text(link), Hex(email)}),
                     owner) {}

// ---- start-up test ------------------------------------------------------------

eDBTableExists::eDBTableExists(const std::string& table, eEventable* owner)
    : eDBMailCommand(xDB::FillSQL("SELECT name FROM sqlite_master WHERE type='table' AND name='%1%';",
                          {Text(table)}),
                     owner) {}

void eDBTableExists::SendCompletion(eEventable* owner) {
  const bool exists = IsSuccess() && FirstRow(FirstResult()) != nullptr;
  cmDBTableExists(IsSuccess(), exists).Send(owner);
}

}  // namespace xClientWithEmail
