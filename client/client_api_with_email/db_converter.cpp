// The schema converter and its conversion commands.
#include "client_api_with_email/db_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "client_api_with_email/client_settings.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"
#include "zvk_io/file_replace.h"

namespace xClientWithEmail {

const char kConvertEmailSettingsSQL[] =
    "DROP TABLE IF EXISTS temp_email_accounts;CREATE TABLE temp_email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,"
    "login\t\t\t\t\tTEXT NOT NULL DEFAULT '',password\t\t\t\tTEXT,imap_server\t\t\tTEXT,imap_port\t\t\t\tINTEGER,"
    "imap_ssl\t\t\t\tINTEGER,smtp_server\t\t\tTEXT,smtp_port\t\t\t\tINTEGER,smtp_ssl\t\t\t\tINTEGER,"
    "smtp_anonymous_auth\tINTEGER DEFAULT 0); INSERT INTO temp_email_accounts(email, password,"
    " imap_server, imap_port, imap_ssl, smtp_server, smtp_port, smtp_ssl) SELECT email, password,"
    " imap_server, imap_port, imap_ssl, smtp_server, smtp_port, smtp_ssl FROM email_accounts;"
    "DROP TABLE IF EXISTS email_accounts;CREATE TABLE email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,"
    "login\t\t\t\t\tTEXT,password\t\t\t\tTEXT,imap_server\t\t\tTEXT,imap_port\t\t\t\tINTEGER,"
    "imap_ssl\t\t\t\tINTEGER,smtp_server\t\t\tTEXT,smtp_port\t\t\t\tINTEGER,smtp_ssl\t\t\t\tINTEGER,"
    "smtp_anonymous_auth\tINTEGER DEFAULT 0);INSERT INTO email_accounts SELECT * FROM temp_email_accounts;"
    "DROP TABLE IF EXISTS temp_email_accounts;";

const char kConvertUnhexStringsToHexStringsSQL[] =
    "DROP TABLE IF EXISTS temp_table_rd_accounts;CREATE TABLE temp_table_rd_accounts(service\tTEXT,"
    "email\t\tTEXT,type\t\tINTEGER);INSERT INTO temp_table_rd_accounts(service, email, type) SELECT lower(HEX(service)),"
    " lower(HEX(email)), type FROM rd_accounts;DELETE FROM rd_accounts;INSERT INTO rd_accounts SELECT * FROM temp_table_rd_accounts;"
    "DROP TABLE IF EXISTS temp_table_rd_accounts;DROP TABLE IF EXISTS temp_table_email_accounts;"
    "CREATE TABLE temp_table_email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,login\t\t\t\t\tTEXT,"
    "password\t\t\t\tTEXT,imap_server\t\t\tTEXT,imap_port\t\t\t\tINTEGER,imap_ssl\t\t\t\tINTEGER,"
    "smtp_server\t\t\tTEXT,smtp_port\t\t\t\tINTEGER,smtp_ssl\t\t\t\tINTEGER,smtp_anonymous_auth\tINTEGER DEFAULT 0);"
    "INSERT INTO temp_table_email_accounts SELECT lower(HEX(email)), lower(HEX(login)), password,"
    " imap_server, imap_port, imap_ssl, smtp_server, smtp_port, smtp_ssl, smtp_anonymous_auth FROM email_accounts;"
    "DELETE FROM email_accounts;INSERT INTO email_accounts SELECT * FROM temp_table_email_accounts;"
    "DROP TABLE IF EXISTS temp_table_email_accounts;DROP TABLE IF EXISTS temp_table_cryptomail_imap_pathes_cache;"
    "CREATE TABLE temp_table_cryptomail_imap_pathes_cache(rd_link\tTEXT NOT NULL,email\t\tTEXT NOT NULL,"
    "imap_path\tTEXT,email_id\tINTEGER,PRIMARY KEY(rd_link,email));INSERT INTO temp_table_cryptomail_imap_pathes_cache SELECT rd_link,"
    " lower(HEX(email)), lower(HEX(imap_path)), email_id FROM cryptomail_imap_pathes_cache;"
    "DELETE FROM cryptomail_imap_pathes_cache;INSERT INTO cryptomail_imap_pathes_cache SELECT * FROM temp_table_cryptomail_imap_pathes_cache;"
    "DROP TABLE IF EXISTS temp_table_cryptomail_imap_pathes_cache;DROP TABLE IF EXISTS temp_table_addresses_cache;"
    "CREATE TABLE temp_table_addresses_cache(email\t\tTEXT NOT NULL,address\tTEXT NOT NULL,"
    "name\t\tTEXT,PRIMARY KEY(email,address));INSERT INTO temp_table_addresses_cache SELECT lower(HEX(email)),"
    " lower(HEX(address)), lower(HEX(name)) FROM addresses_cache;DELETE FROM addresses_cache;"
    "INSERT INTO addresses_cache SELECT * FROM temp_table_addresses_cache;DROP TABLE IF EXISTS temp_table_addresses_cache;"
    "DROP TABLE IF EXISTS temp_table_rd_account_activity;CREATE TABLE temp_table_rd_account_activity(service\tTEXT NOT NULL,"
    "email\t\tTEXT NOT NULL,activity\tTEXT,PRIMARY KEY(service,email));INSERT INTO temp_table_rd_account_activity SELECT lower(HEX(service)),"
    " lower(HEX(email)), activity FROM rd_account_activity;DELETE FROM rd_account_activity;"
    "INSERT INTO rd_account_activity SELECT * FROM temp_table_rd_account_activity;DROP TABLE IF EXISTS temp_table_rd_account_activity;";

const char kConvertEmailSettings107SQL[] =
    "DROP TABLE IF EXISTS temp_email_accounts;CREATE TABLE temp_email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,"
    "login\t\t\t\t\tTEXT NOT NULL DEFAULT '',type\t\t\t\t\tINTEGER DEFAULT 0,password\t\t\t\tTEXT,"
    "receiver_server\t\tTEXT,receiver_port\t\t\tINTEGER,receiver_ssl\t\t\tINTEGER,sender_server\t\t\tTEXT,"
    "sender_port\t\t\tINTEGER,sender_ssl\t\t\t\tINTEGER,ews_url\t\t\t\tTEXT DEFAULT '',access_token\t\t\tTEXT DEFAULT '',"
    "refresh_token\t\t\tTEXT DEFAULT '',access_token_expdt \tINTEGER DEFAULT 0,smtp_anonymous_auth\tINTEGER DEFAULT 0);"
    " INSERT INTO temp_email_accounts(email, login, password, receiver_server, receiver_port,"
    " receiver_ssl, sender_server, sender_port, sender_ssl, smtp_anonymous_auth) SELECT email, login, password,"
    " imap_server, imap_port, imap_ssl, smtp_server, smtp_port, smtp_ssl, smtp_anonymous_auth FROM email_accounts;"
    "DROP TABLE IF EXISTS email_accounts;"
    "CREATE TABLE email_accounts(email\t\t\t\t\tTEXT PRIMARY KEY,login\t\t\t\t\tTEXT NOT NULL DEFAULT '',"
    "type\t\t\t\t\tINTEGER,password\t\t\t\tTEXT,receiver_server\t\tTEXT,receiver_port\t\t\tINTEGER,"
    "receiver_ssl\t\t\tINTEGER,sender_server\t\t\tTEXT,sender_port\t\t\tINTEGER,sender_ssl\t\t\t\tINTEGER,"
    "ews_url\t\t\t\tTEXT,access_token\t\t\tTEXT,refresh_token\t\t\tTEXT,access_token_expdt \tINTEGER DEFAULT 0,"
    "smtp_anonymous_auth\tINTEGER DEFAULT 0);INSERT INTO email_accounts SELECT * FROM temp_email_accounts;"
    "DROP TABLE IF EXISTS temp_email_accounts;";

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

// A conversion text inside a savepoint of its own.
std::string InSavepoint(const char* sql) {
  return std::string("SAVEPOINT convert_step;") + sql + "RELEASE convert_step;";
}

// Ends the chain's transaction when the converter is stopped while it runs
// (a failed step needs none: the wrapper rolls back a transaction that a
// failed query left open, and a file that left its path is reconnected). It
// has no owner, so cancelling the converter's queries leaves it queued.
class eDBConvertRollback : public eDBMailCommand {
 public:
  eDBConvertRollback() : eDBMailCommand("ROLLBACK;", nullptr) {}
};

// Copies the database file to `to`, owner-only (the copy holds the same
// account data). The copy is written beside `to` and takes its name only
// when complete, so a start killed or failing in the middle leaves the
// earlier copy (or none), never a part of one. False with the reason in
// `error`.
bool CopyAside(const std::string& from, const std::string& to, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = std::strerror(errno);
    return false;
  }
  IO::eFileReplacement out;
  bool ok = out.Open(to, 0600) >= 0 && (out.IsInPlace() || ::fchmod(out.fd(), 0600) == 0);
  std::vector<char> buffer(1 << 16);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.WriteAll(buffer.data(), static_cast<size_t>(n));
  }
  if (ok) ok = out.Commit();
  if (!ok) error = std::strerror(errno);
  out.Abandon();
  ::close(in);
  return ok;
}

}  // namespace

eDBConvertEmailSettings::eDBConvertEmailSettings(eEventable* owner)
    : eDBSimpleCommand(InSavepoint(kConvertEmailSettingsSQL), owner) {}
eDBConvertUnhexStringsToHexStrings::eDBConvertUnhexStringsToHexStrings(eEventable* owner)
    : eDBSimpleCommand(InSavepoint(kConvertUnhexStringsToHexStringsSQL), owner) {}
eDBConvertEmailSettings107::eDBConvertEmailSettings107(eEventable* owner)
    : eDBSimpleCommand(InSavepoint(kConvertEmailSettings107SQL), owner) {}
eDBConvertBegin::eDBConvertBegin(eEventable* owner)
    : eDBSimpleCommand("BEGIN IMMEDIATE;", owner) {}
eDBConvertCommit::eDBConvertCommit(eEventable* owner) : eDBSimpleCommand("COMMIT;", owner) {}

// ---- eDBConverter ---------------------------------------------------------------

eDBConverter::eDBConverter(eClient& client, std::string version_from_db,
                           std::string version_from_code)
    : client_(client),
      version_from_db_(std::move(version_from_db)),
      version_from_code_(std::move(version_from_code)) {}

eDBConverter::~eDBConverter() = default;

void eDBConverter::RemoveBackup(const std::string& folder) {
  const std::string path = eSQLiteEnvironment(folder, kDBFileName).GetFilePath() + ".bak";
  std::error_code code;
  if (!std::filesystem::exists(path, code)) return;
  if (std::filesystem::remove(path, code)) {
    Log(format("CWE / eDBConverter / RemoveBackup. The copy from before the conversion is "
               "removed. path/%1%") %
        path);
  } else {
    Log(format("CWE / eDBConverter / RemoveBackup. The copy cannot be removed. path/%1%, "
               "error/%2%") %
        path % code.message());
  }
}

bool eDBConverter::Start(std::function<void(bool)> callback) {
  Log(format("CWE / eDBConverter / Start. version_from_db/%1%, version_from_code/%2%") %
      version_from_db_ % version_from_code_);
  const struct {
    const char* version;
    void (eDBConverter::*step)();
  } kFirstSteps[] = {
      {"1.0.2", &eDBConverter::CrashReportSettingsCreate},
      {"1.0.3", &eDBConverter::RDAccountActivityTableCreate},
      {"1.0.4", &eDBConverter::EmailAccountChange},
      {"1.0.5", &eDBConverter::ConvertUnhexStringsToHexStrings},
      {"1.0.6", &eDBConverter::ConvertEmailSettingsTo107},
  };
  first_step_ = nullptr;
  for (const auto& entry : kFirstSteps) {
    if (version_from_db_ == entry.version) first_step_ = entry.step;
  }
  if (first_step_ == nullptr) {
    Log(format("CWE / DBConverter / Not support convert from versions old/%1%, new/%2%") %
        version_from_db_ % version_from_code_);
    return false;
  }
  // The worker is idle here (start-up waits for the converter), so the file
  // on disk is complete and the copy consistent.
  const eSQLiteEnvironment environment(client_.Folder(), kDBFileName);
  const std::string path = environment.GetFilePath();
  std::string error;
  if (!CopyAside(path, path + ".bak", error)) {
    Log(format("CWE / eDBConverter / Start. The file cannot be copied aside. path/%1%, "
               "error/%2%") %
        (path + ".bak") % error);
    return false;
  }
  callback_ = std::move(callback);
  client_.DB().Push(MakeReferenced<eDBConvertBegin>(this).get());
  return true;
}

void eDBConverter::Stop() {
  Log("CWE / eDBConverter / Stop.");
  // A running chain has its transaction open (or about to be): it is rolled
  // back after the command in flight, so the file stays as it was and is not
  // left locked.
  if (callback_) client_.DB().Push(MakeReferenced<eDBConvertRollback>().get());
  callback_ = nullptr;
  client_.DB().Cancel(static_cast<eEventable*>(this));
}

void eDBConverter::Step(const char* name, const eReferencedHolder<eDBQuery>& query) {
  Log(format("CWE / eDBConverter / %1%.") % name);
  client_.DB().Push(query.get());
}

void eDBConverter::CrashReportSettingsCreate() {
  Step("CrashReportSettingsCreate", MakeReferenced<eDBCrashReportSettingsCreate>(this));
}
void eDBConverter::CrashReportSettingsInsert() {
  Step("CrashReportSettingsInsert",
       MakeReferenced<eDBCrashReportSettingsInsert>(*client_.CrashReportSettings(), this));
}
void eDBConverter::AddressesCacheCreate() {
  Step("AddressesCacheCreate", MakeReferenced<eDBAddressesCacheCreate>(this));
}
void eDBConverter::RDAccountActivityTableCreate() {
  Step("RDAccountActivityTableCreate", MakeReferenced<eDBRDAccountsActivityCreate>(this));
}
void eDBConverter::EmailAccountChange() {
  Step("EmailAccountChange", MakeReferenced<eDBConvertEmailSettings>(this));
}
void eDBConverter::ConvertUnhexStringsToHexStrings() {
  Step("ConvertUnhexStringsToHexStrings", MakeReferenced<eDBConvertUnhexStringsToHexStrings>(this));
}
void eDBConverter::ConvertEmailSettingsTo107() {
  Step("ConvertEmailSettingsTo107", MakeReferenced<eDBConvertEmailSettings107>(this));
}
void eDBConverter::VersionInfoUpdate() {
  Step("VersionInfoUpdate",
       MakeReferenced<eDBVersionUpdate>(client_.EncipherToHex(version_from_code_), this));
}

void eDBConverter::HandleEvent(const eEvent& event) {
  if (!callback_ || event.data == nullptr) return;
  Log(format("CWE / eDBConverter / HandleEvent. event id/%1%") % event.id);
  const struct {
    int id;
    const char* log;
    void (eDBConverter::*next)();
  } kChain[] = {
      {cmDBCrashReportSettingsCreate::kId, "OnDBCrashReportSettingsCreate",
       &eDBConverter::CrashReportSettingsInsert},
      {cmDBCrashReportSettingsInsert::kId, "OnDBCrashReportSettingsInsert",
       &eDBConverter::AddressesCacheCreate},
      {cmDBAddressesCacheCreate::kId, "OnDBAddressesCacheCreate",
       &eDBConverter::RDAccountActivityTableCreate},
      {cmDBRDAccountsActivityCreate::kId, "OnDBRDAccountsActivityCreate",
       &eDBConverter::EmailAccountChange},
      {cmDBConvertEmailSettingsTo105::kId, "OnEmailAccountChange",
       &eDBConverter::ConvertUnhexStringsToHexStrings},
      {cmDBConvertUnhexStringsToHexStrings::kId, "OnDBConvertUnhexStringsToHexStrings",
       &eDBConverter::ConvertEmailSettingsTo107},
      {cmDBConvertEmailSettingsTo107::kId, "OnConvertEmailSettingsTo107",
       &eDBConverter::VersionInfoUpdate},
      {cmDBVersionUpdate::kId, "OnDBVersionUpdate", nullptr},
      {cmDBConvertBegin::kId, "OnDBConvertBegin", nullptr},
      {cmDBConvertCommit::kId, "OnDBConvertCommit", nullptr},
  };
  for (const auto& link : kChain) {
    if (link.id != event.id) continue;
    Log(format("CWE / eDBConverter / %1%.") % link.log);
    // A failed step has rolled the whole chain back: nothing more runs and
    // nothing is stamped.
    if (!static_cast<const cmDBCompletion*>(event.data)->IsSuccess()) {
      Log(format("CWE / eDBConverter / Step failed; the file is left as it was. event id/%1%") %
          event.id);
      Finish(false);
      return;
    }
    if (link.next != nullptr) {
      (this->*link.next)();
    } else if (event.id == cmDBConvertBegin::kId) {
      (this->*first_step_)();
    } else if (event.id == cmDBVersionUpdate::kId) {
      client_.DB().Push(MakeReferenced<eDBConvertCommit>(this).get());
    } else {
      Finish(true);
    }
    return;
  }
}

void eDBConverter::Finish(bool success) {
  // The callback may stop or drop the converter: it is taken out first.
  std::function<void(bool)> callback = std::move(callback_);
  callback_ = nullptr;
  if (callback) callback(success);
}

}  // namespace xClientWithEmail
