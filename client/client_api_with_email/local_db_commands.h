// The commands of the local database "client_with_mail.db": one `eDBQuery`
// per table and operation, pushed to the client's SQL wrapper, and their
// completion events.
//
// A command copies its arguments and builds its one SQL text when it is
// created; the "DB" thread only runs that text. When the query is done the
// command packs the success flag and what it read into its completion event
// ("cm" in front of the command's name, an id from 20 to 75) and hands it, on
// the thread that pumps the wrapper (inside the client's Update), to the
// owner's HandleEvent:
//
//   client.DB().Push(MakeReferenced<eDBSettingsLoad>(this).get());
//   ...
//   void HandleEvent(const eEvent& event) override {
//     if (event.id == cmDBSettingsLoad::kId)
//       settings_ = static_cast<cmDBSettingsLoad*>(event.data)->Settings();
//   }
//
// A command without owner, or whose owner cancelled it
// (`eSQLQueryExecutor::Cancel`), reaches no one.
//
// Stored forms: key texts (addresses, logins, service names, IMAP paths) are
// written as lower-case hex of their bytes by the commands; secrets arrive
// already enciphered and hex-encoded by the caller (the one exception,
// `eDBAddressCacheInsert`, hex-encodes the cipher bytes it is given); server
// names, the EWS address and resource links are plain text. Every text
// between single quotes has its single quotes doubled; a text holding a NUL
// byte cannot be a literal and makes its command fail without storing
// anything. Values are put into the statement patterns in one pass, so a
// value that looks like a placeholder ("%2%") is stored as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

// The creation statements, exactly as the tables are stored.
extern const char kVersionCreateSQL[];
extern const char kSettingsCreateSQL[];
extern const char kCrashReportSettingsCreateSQL[];
extern const char kEmailAccountsCreateSQL[];
extern const char kAddressesCacheCreateSQL[];
extern const char kRDAccountsCreateSQL[];
extern const char kRDAccountsActivityCreateSQL[];
extern const char kCryptomailImapPathesCreateSQL[];

// ---- completion events --------------------------------------------------

class cmDBCompletion : public eEventData {
 public:
  explicit cmDBCompletion(bool success) : success_(success) {}
  bool IsSuccess() const { return success_; }

 private:
  bool success_;
};

template <int kType, class Base = cmDBCompletion>
class cmDBEvent : public Base {
 public:
  static constexpr int kId = kType;
  using Base::Base;
  int GetId() const override { return kType; }
};

// The first result of the query (null when it produced none); valid only
// while the event is handled.
class cmDBFirstResult : public cmDBCompletion {
 public:
  cmDBFirstResult(bool success, eDBResult* result) : cmDBCompletion(success), result_(result) {}
  eDBResult* Result() const { return result_; }

 private:
  eDBResult* result_;
};

class cmDBVersionLoadData : public cmDBCompletion {
 public:
  cmDBVersionLoadData(bool success, std::string version)
      : cmDBCompletion(success), version_(std::move(version)) {}
  // The stored (enciphered hex) text; empty when there is none.
  const std::string& Version() const { return version_; }

 private:
  std::string version_;
};

class cmDBSettingsLoadData : public cmDBCompletion {
 public:
  cmDBSettingsLoadData(bool success, const eSettings& settings)
      : cmDBCompletion(success), settings_(settings) {}
  const eSettings& Settings() const { return settings_; }

 private:
  eSettings settings_;
};

class cmDBCrashReportSettingsLoadData : public cmDBCompletion {
 public:
  cmDBCrashReportSettingsLoadData(bool success, const eCrashReportSettings& settings)
      : cmDBCompletion(success), settings_(settings) {}
  const eCrashReportSettings& Settings() const { return settings_; }

 private:
  eCrashReportSettings settings_;
};

class cmDBEmailAccountsLoadData : public cmDBCompletion {
 public:
  cmDBEmailAccountsLoadData(bool success, std::vector<std::string> emails, std::vector<int> types)
      : cmDBCompletion(success), emails_(std::move(emails)), types_(std::move(types)) {}
  // Equal lengths, in row order.
  const std::vector<std::string>& Emails() const { return emails_; }
  const std::vector<int>& Types() const { return types_; }

 private:
  std::vector<std::string> emails_;
  std::vector<int> types_;
};

class cmDBEmailAccountData : public cmDBCompletion {
 public:
  cmDBEmailAccountData(bool success, const eEmailAccountSettings& settings)
      : cmDBCompletion(success), settings_(settings) {}
  const eEmailAccountSettings& Settings() const { return settings_; }

 private:
  eEmailAccountSettings settings_;
};

class cmDBRDAccountsLoadData : public cmDBCompletion {
 public:
  cmDBRDAccountsLoadData(bool success, std::vector<eRDAccountSettings> accounts)
      : cmDBCompletion(success), accounts_(std::move(accounts)) {}
  const std::vector<eRDAccountSettings>& Accounts() const { return accounts_; }

 private:
  std::vector<eRDAccountSettings> accounts_;
};

class cmDBImapPathFindData : public cmDBCompletion {
 public:
  cmDBImapPathFindData(bool success, bool found, const eImapPathCache& record)
      : cmDBCompletion(success), found_(found), record_(record) {}
  bool IsFound() const { return found_; }
  const eImapPathCache& Record() const { return record_; }

 private:
  bool found_;
  const eImapPathCache& record_;
};

class cmDBTableExistsData : public cmDBCompletion {
 public:
  cmDBTableExistsData(bool success, bool exists) : cmDBCompletion(success), exists_(exists) {}
  bool Exists() const { return exists_; }

 private:
  bool exists_;
};

using cmDBSettingsCreate = cmDBEvent<20>;
using cmDBSettingsDelete = cmDBEvent<21>;
using cmDBSettingsInsert = cmDBEvent<22>;
using cmDBSettingsUpdate = cmDBEvent<23>;
using cmDBSettingsLoad = cmDBEvent<24, cmDBSettingsLoadData>;
using cmDBEmailAccountsCreate = cmDBEvent<26>;
using cmDBEmailAccountsDelete = cmDBEvent<27>;
using cmDBEmailAccountsInsert = cmDBEvent<28>;
using cmDBEmailAccountUpdate = cmDBEvent<29, cmDBEmailAccountData>;
using cmDBEmailAccountDelete = cmDBEvent<30>;
using cmDBEmailAccountsLoad = cmDBEvent<31, cmDBEmailAccountsLoadData>;
using cmDBEmailAccountLoad = cmDBEvent<32, cmDBEmailAccountData>;
using cmDBRDAccountsCreate = cmDBEvent<34>;
using cmDBRDAccountsLoad = cmDBEvent<35, cmDBRDAccountsLoadData>;
using cmDBRDAccountsDelete = cmDBEvent<36>;
using cmDBRDAccountInsert = cmDBEvent<37>;
using cmDBRDAccountUpdate = cmDBEvent<38>;
using cmDBRDAccountDelete = cmDBEvent<39>;
using cmDBVersionCreate = cmDBEvent<41>;
using cmDBVersionDelete = cmDBEvent<42>;
using cmDBVersionInsert = cmDBEvent<43>;
using cmDBVersionUpdate = cmDBEvent<44>;
using cmDBVersionLoad = cmDBEvent<45, cmDBVersionLoadData>;
using cmDBCryptomailImapPathesCreate = cmDBEvent<47>;
using cmDBCryptomailImapPathesDelete = cmDBEvent<48>;
using cmDBCryptomailImapPathesDeleteByEmail = cmDBEvent<49>;
using cmDBCryptomailImapPathFind = cmDBEvent<50, cmDBImapPathFindData>;
using cmDBCryptomailImapPathesCountLoad = cmDBEvent<51, cmDBFirstResult>;
using cmDBCrashReportSettingsCreate = cmDBEvent<53>;
using cmDBCrashReportSettingsDelete = cmDBEvent<54>;
using cmDBCrashReportSettingsInsert = cmDBEvent<55>;
using cmDBCrashReportSettingsUpdate = cmDBEvent<56>;
using cmDBCrashReportSettingsLoad = cmDBEvent<57, cmDBCrashReportSettingsLoadData>;
using cmDBAddressesCacheCreate = cmDBEvent<59>;
using cmDBAddressesCacheDelete = cmDBEvent<60>;
using cmDBAddressesCacheLoad = cmDBEvent<61, cmDBFirstResult>;
using cmDBAddressCacheDelete = cmDBEvent<63>;
using cmDBRDAccountsActivityCreate = cmDBEvent<65>;
using cmDBRDAccountsActivityDelete = cmDBEvent<66>;
using cmDBRDAccountsActivityLoad = cmDBEvent<67, cmDBFirstResult>;
using cmDBRDAccountActivityLoad = cmDBEvent<68, cmDBFirstResult>;
using cmDBRDAccountActivityUpdate = cmDBEvent<70>;
using cmDBRDAccountActivityDelete = cmDBEvent<71>;
// 73 to 75 belong to the schema conversion.
using cmDBTableExists = cmDBEvent<76, cmDBTableExistsData>;

// ---- commands -----------------------------------------------------------

// The base: the text is fixed when the command is created. OnComplete sends
// the event of class E (when the command has one) to the owner, if any.
class eDBMailCommand : public eDBQuery {
 public:
  eDBMailCommand(std::string sql, eEventable* owner);

  std::string BuildSQL() override { return sql_; }
  void OnComplete() override;

  eEventable* GetOwnerEventable() const { return static_cast<eEventable*>(GetOwner()); }
  // The first result, or null.
  eDBResult* FirstResult();

 protected:
  // Sends the completion to `owner` (not null). Empty for commands without
  // an event.
  virtual void SendCompletion(eEventable* owner) {}
  // Runs on the consumer thread before the owner is looked at.
  virtual void BeforeCompletion() {}

 private:
  const std::string sql_;
};

// A command whose event carries only the success flag.
template <class E>
class eDBSimpleCommand : public eDBMailCommand {
 public:
  using eDBMailCommand::eDBMailCommand;

 protected:
  void SendCompletion(eEventable* owner) override { E(IsSuccess()).Send(owner); }
};

// A command whose event carries the first result.
template <class E>
class eDBFirstResultCommand : public eDBMailCommand {
 public:
  using eDBMailCommand::eDBMailCommand;

 protected:
  void SendCompletion(eEventable* owner) override { E(IsSuccess(), FirstResult()).Send(owner); }
};

// version
class eDBVersionCreate : public eDBSimpleCommand<cmDBVersionCreate> {
 public:
  explicit eDBVersionCreate(eEventable* owner);
};
class eDBVersionDelete : public eDBSimpleCommand<cmDBVersionDelete> {
 public:
  explicit eDBVersionDelete(eEventable* owner);
};
class eDBVersionInsert : public eDBSimpleCommand<cmDBVersionInsert> {
 public:
  eDBVersionInsert(const std::string& version, eEventable* owner);
};
class eDBVersionUpdate : public eDBSimpleCommand<cmDBVersionUpdate> {
 public:
  eDBVersionUpdate(const std::string& version, eEventable* owner);
};
class eDBVersionLoad : public eDBMailCommand {
 public:
  explicit eDBVersionLoad(eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;
};

// settings
class eDBSettingsCreate : public eDBSimpleCommand<cmDBSettingsCreate> {
 public:
  explicit eDBSettingsCreate(eEventable* owner);
};
class eDBSettingsDelete : public eDBSimpleCommand<cmDBSettingsDelete> {
 public:
  explicit eDBSettingsDelete(eEventable* owner);
};
class eDBSettingsInsert : public eDBSimpleCommand<cmDBSettingsInsert> {
 public:
  eDBSettingsInsert(const eSettings& settings, eEventable* owner);
};
class eDBSettingsUpdate : public eDBSimpleCommand<cmDBSettingsUpdate> {
 public:
  eDBSettingsUpdate(const eSettings& settings, eEventable* owner);
};
class eDBSettingsLoad : public eDBMailCommand {
 public:
  explicit eDBSettingsLoad(eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;
};

// crash_report_settings
class eDBCrashReportSettingsCreate : public eDBSimpleCommand<cmDBCrashReportSettingsCreate> {
 public:
  explicit eDBCrashReportSettingsCreate(eEventable* owner);
};
class eDBCrashReportSettingsDelete : public eDBSimpleCommand<cmDBCrashReportSettingsDelete> {
 public:
  explicit eDBCrashReportSettingsDelete(eEventable* owner);
};
class eDBCrashReportSettingsInsert : public eDBSimpleCommand<cmDBCrashReportSettingsInsert> {
 public:
  eDBCrashReportSettingsInsert(const eCrashReportSettings& settings, eEventable* owner);
};
class eDBCrashReportSettingsUpdate : public eDBSimpleCommand<cmDBCrashReportSettingsUpdate> {
 public:
  eDBCrashReportSettingsUpdate(const eCrashReportSettings& settings, eEventable* owner);
};
class eDBCrashReportSettingsLoad : public eDBMailCommand {
 public:
  explicit eDBCrashReportSettingsLoad(eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;
};

// email_accounts
class eDBEmailAccountsCreate : public eDBSimpleCommand<cmDBEmailAccountsCreate> {
 public:
  explicit eDBEmailAccountsCreate(eEventable* owner);
};
class eDBEmailAccountsDelete : public eDBSimpleCommand<cmDBEmailAccountsDelete> {
 public:
  explicit eDBEmailAccountsDelete(eEventable* owner);
};
class eDBEmailAccountsLoad : public eDBMailCommand {
 public:
  explicit eDBEmailAccountsLoad(eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;
};
// Writes the settings in their stored form (secrets already enciphered hex).
class eDBEmailAccountInsert : public eDBSimpleCommand<cmDBEmailAccountsInsert> {
 public:
  eDBEmailAccountInsert(const eEmailAccountSettings& settings, eEventable* owner);
};
// Rewrites the row of the settings' address (the full 64-bit expiry).
class eDBEmailAccountUpdate : public eDBMailCommand {
 public:
  eDBEmailAccountUpdate(const eEmailAccountSettings& settings, eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;

 private:
  const eEmailAccountSettings settings_;
};
class eDBEmailAccountDelete : public eDBSimpleCommand<cmDBEmailAccountDelete> {
 public:
  eDBEmailAccountDelete(const std::string& email, eEventable* owner);
};
// Reads the row of one address; the settings keep the address given here.
class eDBEmailAccountLoad : public eDBMailCommand {
 public:
  eDBEmailAccountLoad(const std::string& email, eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;

 private:
  const std::string email_;
};

// addresses_cache
class eDBAddressesCacheCreate : public eDBSimpleCommand<cmDBAddressesCacheCreate> {
 public:
  explicit eDBAddressesCacheCreate(eEventable* owner);
};
class eDBAddressesCacheDelete : public eDBSimpleCommand<cmDBAddressesCacheDelete> {
 public:
  explicit eDBAddressesCacheDelete(eEventable* owner);
};
class eDBAddressesCacheLoad : public eDBFirstResultCommand<cmDBAddressesCacheLoad> {
 public:
  eDBAddressesCacheLoad(const std::string& email, eEventable* owner);
};
// `address` is the cipher text (bytes) of the recipient address.
class eDBAddressCacheInsert : public eDBMailCommand {
 public:
  eDBAddressCacheInsert(const std::string& email, const std::string& address,
                        const std::string& name, eEventable* owner);
};
class eDBAddressCacheDelete : public eDBSimpleCommand<cmDBAddressCacheDelete> {
 public:
  eDBAddressCacheDelete(const std::string& email, eEventable* owner);
};

// rd_accounts
class eDBRDAccountsCreate : public eDBSimpleCommand<cmDBRDAccountsCreate> {
 public:
  explicit eDBRDAccountsCreate(eEventable* owner);
};
class eDBRDAccountsDelete : public eDBSimpleCommand<cmDBRDAccountsDelete> {
 public:
  explicit eDBRDAccountsDelete(eEventable* owner);
};
class eDBRDAccountsLoad : public eDBMailCommand {
 public:
  eDBRDAccountsLoad(const std::string& email, eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;

 private:
  const std::string email_;
};
class eDBRDAccountInsert : public eDBSimpleCommand<cmDBRDAccountInsert> {
 public:
  eDBRDAccountInsert(const eRDAccountSettings& settings, eEventable* owner);
};
// Rewrites the type of the one row of (service, email).
class eDBRDAccountUpdateType : public eDBSimpleCommand<cmDBRDAccountUpdate> {
 public:
  eDBRDAccountUpdateType(const std::string& service, const std::string& email, int type,
                         eEventable* owner);
};
// A failed delete logs the service name and the address.
class eDBRDAccountDelete : public eDBSimpleCommand<cmDBRDAccountDelete> {
 public:
  eDBRDAccountDelete(const std::string& service, const std::string& email, eEventable* owner);

 protected:
  void BeforeCompletion() override;

 private:
  const std::string service_;
  const std::string email_;
};

// rd_account_activity
class eDBRDAccountsActivityCreate : public eDBSimpleCommand<cmDBRDAccountsActivityCreate> {
 public:
  explicit eDBRDAccountsActivityCreate(eEventable* owner);
};
class eDBRDAccountsActivityDelete : public eDBSimpleCommand<cmDBRDAccountsActivityDelete> {
 public:
  explicit eDBRDAccountsActivityDelete(eEventable* owner);
};
class eDBRDAccountsActivityLoad : public eDBFirstResultCommand<cmDBRDAccountsActivityLoad> {
 public:
  eDBRDAccountsActivityLoad(const std::string& email, eEventable* owner);
};
class eDBRDAccountActivityLoad : public eDBFirstResultCommand<cmDBRDAccountActivityLoad> {
 public:
  eDBRDAccountActivityLoad(const std::string& service, const std::string& email,
                           eEventable* owner);
};
// `activity` is enciphered hex.
class eDBRDAccountActivityUpdate : public eDBSimpleCommand<cmDBRDAccountActivityUpdate> {
 public:
  eDBRDAccountActivityUpdate(const std::string& service, const std::string& email,
                             const std::string& activity, eEventable* owner);
};
// A failed delete logs the service name and the address.
class eDBRDAccountActivityDelete : public eDBSimpleCommand<cmDBRDAccountActivityDelete> {
 public:
  eDBRDAccountActivityDelete(const std::string& service, const std::string& email,
                             eEventable* owner);

 protected:
  void BeforeCompletion() override;

 private:
  const std::string service_;
  const std::string email_;
};

// cryptomail_imap_pathes_cache
class eDBCryptomailImapPathesCreate : public eDBSimpleCommand<cmDBCryptomailImapPathesCreate> {
 public:
  explicit eDBCryptomailImapPathesCreate(eEventable* owner);
};
class eDBCryptomailImapPathesDelete : public eDBSimpleCommand<cmDBCryptomailImapPathesDelete> {
 public:
  explicit eDBCryptomailImapPathesDelete(eEventable* owner);
};
class eDBCryptomailImapPathesDeleteByEmail
    : public eDBSimpleCommand<cmDBCryptomailImapPathesDeleteByEmail> {
 public:
  eDBCryptomailImapPathesDeleteByEmail(const std::string& email, eEventable* owner);
};
class eDBCryptomailImapPathFind : public eDBMailCommand {
 public:
  eDBCryptomailImapPathFind(const std::string& link, const std::string& email, eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;

 private:
  eImapPathCache record_;
};
class eDBCryptomailImapPathCountLoad
    : public eDBFirstResultCommand<cmDBCryptomailImapPathesCountLoad> {
 public:
  explicit eDBCryptomailImapPathCountLoad(eEventable* owner);
};
class eDBCryptomailImapPathInsert : public eDBMailCommand {
 public:
  eDBCryptomailImapPathInsert(const eImapPathCache& record, eEventable* owner);
};
class eDBCryptomailImapPathUpdate : public eDBMailCommand {
 public:
  eDBCryptomailImapPathUpdate(const eImapPathCache& record, eEventable* owner);
};
class eDBCryptomailImapPathDelete : public eDBMailCommand {
 public:
  eDBCryptomailImapPathDelete(const std::string& link, const std::string& email,
                              eEventable* owner);
};

// Whether the file holds a table of that name (the start-up's test of a
// file whose first build was interrupted).
class eDBTableExists : public eDBMailCommand {
 public:
  eDBTableExists(const std::string& table, eEventable* owner);

 protected:
  void SendCompletion(eEventable* owner) override;
};

}  // namespace xClientWithEmail
