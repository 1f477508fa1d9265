// The start-up and shut-down work of the accounts list and the cryptomail
// facade.
#include "client_api_with_email/internal/client_with_mail_seams.h"

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

// Runs a kept completion once.
void RunOnce(std::function<void()>& callback) {
  std::function<void()> run = std::move(callback);
  callback = nullptr;
  if (run) run();
}

}  // namespace

// ---- eEmailAccounts -------------------------------------------------------------

eEmailAccounts::~eEmailAccounts() = default;

void eEmailAccounts::StartDiscoverer() {}

void eEmailAccounts::Load(std::function<void()> callback) {
  load_callback_ = std::move(callback);
  client_.DB().Push(MakeReferenced<eDBEmailAccountsLoad>(this).get());
}

void eEmailAccounts::HandleEvent(const eEvent& event) {
  if (event.id != cmDBEmailAccountsLoad::kId || event.data == nullptr) return;
  const auto* loaded = static_cast<const cmDBEmailAccountsLoad*>(event.data);
  loaded_emails_ = loaded->Emails();
  RunOnce(load_callback_);
}

void eEmailAccounts::Update() {}

void eEmailAccounts::Done() {
  load_callback_ = nullptr;
  client_.DB().Cancel(static_cast<eEventable*>(this));
}

void eEmailAccounts::GeneralSettingsChanged(const eSettings&) {}
void eEmailAccounts::Backgrounds(bool) {}
void eEmailAccounts::UpdateUIActive() {}

// ---- eCryptomail ----------------------------------------------------------------

eCryptomail::eCryptomail(eClient& client)
    : cache_(std::make_unique<eCryptomailImapPathesCache>(client)) {}
eCryptomail::~eCryptomail() = default;

void eCryptomail::Update() {}
void eCryptomail::Done() { cache_->Clear(); }

}  // namespace xClientWithEmail
