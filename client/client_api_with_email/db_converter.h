// The upgrade of "client_with_mail.db" files written by older releases
// (schema versions "1.0.2" to "1.0.6") to the current schema.
//
// The client creates one `eDBConverter` when the stored version is older than
// its own and starts it; the converter runs a fixed chain of database
// commands, each only after the previous one completed, beginning at the step
// that matches the stored version:
//
//   CrashReportSettingsCreate       ("1.0.2")
//   CrashReportSettingsInsert
//   AddressesCacheCreate
//   RDAccountActivityTableCreate    ("1.0.3")
//   EmailAccountChange              ("1.0.4": email_accounts to the 1.0.5 layout)
//   ConvertUnhexStringsToHexStrings ("1.0.5": key texts to hex)
//   ConvertEmailSettingsTo107       ("1.0.6": email_accounts to the 1.0.7 layout)
//   VersionInfoUpdate               (stamps the current version)
//
// The conversion never leaves a half-converted file: before the first step
// the file is copied aside (the same name with ".bak" appended, owner-only,
// written beside it and renamed, so that the name never holds a part of a
// copy; removed once a start on the converted file has succeeded), and the
// whole chain, the version stamp included, runs inside one transaction that
// is committed only after every step succeeded. The first step that fails
// rolls everything back, so the file stays byte for byte what it was, and
// the callback is told the conversion failed. A version the converter does
// not know (an empty one too) starts nothing: Start answers false.
//
//   converter = std::make_shared<eDBConverter>(client, stored, "1.0.7");
//   if (!converter->Start([](bool ok) { ... })) ...  // file untouched
#pragma once

#include <functional>
#include <string>

#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/events.h"
#include "zvk_base/referenced.h"

namespace xClientWithEmail {

class eClient;

// Completions of the conversion commands: only the success flag.
using cmDBConvertEmailSettingsTo105 = cmDBEvent<73>;
using cmDBConvertUnhexStringsToHexStrings = cmDBEvent<74>;
using cmDBConvertEmailSettingsTo107 = cmDBEvent<75>;
// The converter's own transaction bounds.
using cmDBConvertBegin = cmDBEvent<90>;
using cmDBConvertCommit = cmDBEvent<91>;

// The SQL texts of the three conversion commands (without the savepoint
// that wraps each of them).
extern const char kConvertEmailSettingsSQL[];
extern const char kConvertUnhexStringsToHexStringsSQL[];
extern const char kConvertEmailSettings107SQL[];

// The conversion commands. Each runs its statements inside a savepoint of its
// own: alone it is a transaction; inside the converter's transaction a
// failing statement rolls back that whole transaction.
class eDBConvertEmailSettings : public eDBSimpleCommand<cmDBConvertEmailSettingsTo105> {
 public:
  explicit eDBConvertEmailSettings(eEventable* owner);
};
class eDBConvertUnhexStringsToHexStrings
    : public eDBSimpleCommand<cmDBConvertUnhexStringsToHexStrings> {
 public:
  explicit eDBConvertUnhexStringsToHexStrings(eEventable* owner);
};
class eDBConvertEmailSettings107 : public eDBSimpleCommand<cmDBConvertEmailSettingsTo107> {
 public:
  explicit eDBConvertEmailSettings107(eEventable* owner);
};
// "BEGIN IMMEDIATE;" and "COMMIT;" around the chain.
class eDBConvertBegin : public eDBSimpleCommand<cmDBConvertBegin> {
 public:
  explicit eDBConvertBegin(eEventable* owner);
};
class eDBConvertCommit : public eDBSimpleCommand<cmDBConvertCommit> {
 public:
  explicit eDBConvertCommit(eEventable* owner);
};

class eDBConverter : public eEventable {
 public:
  // The stored version (deciphered) and the version to reach.
  eDBConverter(eClient& client, std::string version_from_db, std::string version_from_code);
  ~eDBConverter() override;

  // Copies the file aside and starts the chain at the stored version's step;
  // `callback` runs once: true when the file is converted and stamped, false
  // when a step failed (nothing in the file changed). False at once, with
  // the reason logged and nothing started, for a version that cannot be
  // converted or a file that cannot be copied aside.
  [[nodiscard]] bool Start(std::function<void(bool)> callback);
  // Removes the copy aside ("client_with_mail.db.bak" in `folder`), if there
  // is one. The client calls it once a start on the (converted) file has
  // succeeded: the copy holds the accounts and their enciphered passwords
  // as they were, also those removed since, and is of no use any more.
  static void RemoveBackup(const std::string& folder);
  // Drops the callback and cancels the converter's queries; an open
  // transaction is lost with the connection, which leaves the file as it was.
  void Stop();
  eClient& Client() const { return client_; }

  void HandleEvent(const eEvent& event) override;

  // The steps, one command each.
  void CrashReportSettingsCreate();
  void CrashReportSettingsInsert();
  void AddressesCacheCreate();
  void RDAccountActivityTableCreate();
  void EmailAccountChange();
  void ConvertUnhexStringsToHexStrings();
  void ConvertEmailSettingsTo107();
  void VersionInfoUpdate();

 private:
  // Logs the step and pushes its command.
  void Step(const char* name, const eReferencedHolder<eDBQuery>& query);
  void Finish(bool success);

  eClient& client_;
  const std::string version_from_db_;
  const std::string version_from_code_;
  std::function<void(bool)> callback_;
  // The step the chain begins with, chosen by Start.
  void (eDBConverter::*first_step_)() = nullptr;
};

}  // namespace xClientWithEmail
