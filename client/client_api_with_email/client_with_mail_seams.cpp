// The start-up and shut-down work of the service accounts and the
// cryptomail facade.
#include "client_api_with_email/internal/client_with_mail_seams.h"

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

}  // namespace

// ---- eRDAccounts ----------------------------------------------------------------

void eRDAccounts::Load(std::function<void()> callback) {
  Log("CWE / eRDAccounts / Load");
  if (callback) callback();
}

void eRDAccounts::Delete(std::function<void()> callback) {
  Log("CWE / eRDAccounts / Delete");
  if (callback) callback();
}

void eRDAccounts::Done() { Log("CWE / eRDAccounts / Done"); }
void eRDAccounts::Update() {}
void eRDAccounts::Backgrounds(bool on) {
  Log(format("CWE / eRDAccounts / Backgrounds. on/%1%") % on);
}
void eRDAccounts::UpdateUIActive() {}
void eRDAccounts::GeneralSettingsChanged(const eSettings&) {
  Log("CWE / eRDAccounts / GeneralSettingsChanged");
}

// ---- eCryptomail ----------------------------------------------------------------

eCryptomail::eCryptomail(eClient& client)
    : cache_(std::make_unique<eCryptomailImapPathesCache>(client)) {}
eCryptomail::~eCryptomail() = default;

void eCryptomail::Update() {}
void eCryptomail::Done() { cache_->Clear(); }

}  // namespace xClientWithEmail
