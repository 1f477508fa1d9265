// The accounts list: the start-up load of the stored accounts, removal,
// lookup, the pump step and shut-down.
#include "client_api_with_email/internal/email_accounts_list.h"

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/email_account_add_executor.h"
#include "client_api_with_email/mail_server_discovery.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_email_base/email_model.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

void Log(const std::string& text) { xConsole::WarningS(__FILE__, __LINE__, text); }

std::shared_ptr<eEmailAccount> AsAccount(const std::shared_ptr<iEmailAccount>& item) {
  // Every listed item is an eEmailAccount.
  return std::static_pointer_cast<eEmailAccount>(item);
}

}  // namespace

eEmailAccounts::eEmailAccounts(eClient& client)
    : client_(client),
      executors_(std::make_shared<eEmailAccountAddExecutors>(
          this,
          [this](std::shared_ptr<iEAExecutor_Add> executor) {
            if (executor) OnAccountAdded(executor->EmailAccount());
          })),
      discoverer_(std::make_shared<eEmailRequisitesDiscoverer>()) {}

eEmailAccounts::~eEmailAccounts() {
  if (discoverer_) discoverer_->Shutdown();
}

void eEmailAccounts::StartDiscoverer() {
  if (discoverer_ && !discoverer_->Start()) {
    Log("CWE / EmailAccounts / The mail-server discoverer could not start");
  }
}

eEAAddStartResult eEmailAccounts::AccountAddOAuth2(xEmail::eServiceType type,
                                                   std::shared_ptr<iEAHandler_Add> handler,
                                                   std::shared_ptr<iEAExecutor_Add>& executor) {
  if ((type != xEmail::GSUITE && type != xEmail::MS_GRAPH) || !handler || executor) {
    return eEAAddStartResult::FAIL_INVALID_ARGUMENT;
  }
  if (executors_->IsAddingType(type)) return eEAAddStartResult::FAIL_ALREADY_EXISTS;
  executors_->CreateOAuth2Executor(type, std::move(handler), executor);
  return eEAAddStartResult::SUCCESS;
}

eEAAddStartResult eEmailAccounts::AddSimple(xEmail::eServiceType type, const eEmail& email,
                                            const std::string& login, const std::string& password,
                                            bool send_without_authorize,
                                            const std::string& ews_url,
                                            std::shared_ptr<iEAHandler_Add> handler,
                                            std::shared_ptr<iEAExecutor_Add>& executor) {
  if (!email.IsValid() || password.empty() || !handler || executor) {
    return eEAAddStartResult::FAIL_INVALID_ARGUMENT;
  }
  // The login, the password and the EWS address go into protocol lines.
  if (xEmail::HasControlCharacter(login) || !xEmail::IsLineSafeSecret(password) ||
      xEmail::HasControlCharacter(ews_url)) {
    Log("CWE / EmailAccounts / AddSimple. A control character in the login, password or URL");
    return eEAAddStartResult::FAIL_INVALID_ARGUMENT;
  }
  if (type != xEmail::SMTP_IMAP && type != xEmail::EWS) {
    // The OAuth2 kinds sign in through AccountAddOAuth2.
    Log(format("CWE / EmailAccounts / AddSimple. Service type %1% is added by AccountAddOAuth2") %
        static_cast<int>(type));
    return eEAAddStartResult::FAIL_INVALID_ARGUMENT;
  }
  if (executors_->IsAddingEmail(email) || Find(email)) {
    return eEAAddStartResult::FAIL_ALREADY_EXISTS;
  }
  if (type == xEmail::EWS) {
    executors_->CreateEWSExecutor(type, email, login, password, ews_url, std::move(handler),
                                  executor);
    return eEAAddStartResult::SUCCESS;
  }
  executors_->CreateAddExecutor(type, email, login, password, send_without_authorize,
                                std::move(handler), executor);
  return eEAAddStartResult::SUCCESS;
}

void eEmailAccounts::Load(std::function<void(bool)> on_loaded) {
  onLoaded_ = std::move(on_loaded);
  client_.DB().Push(MakeReferenced<eDBEmailAccountsLoad>(this).get());
}

void eEmailAccounts::HandleEvent(const eEvent& event) {
  if (event.id != cmDBEmailAccountsLoad::kId || event.data == nullptr || !onLoaded_) return;
  const auto* loaded = static_cast<const cmDBEmailAccountsLoad*>(event.data);
  if (!loaded->IsSuccess()) {
    xConsole::Warning(__FILE__, __LINE__, "CWE / EmailAccounts / Can't load list of email accounts");
    std::function<void(bool)> done = std::move(onLoaded_);
    onLoaded_ = nullptr;
    done(false);
    return;
  }
  const std::vector<std::string>& emails = loaded->Emails();
  const std::vector<int>& types = loaded->Types();
  std::vector<std::shared_ptr<eEmailAccount>> loading;
  for (size_t i = 0; i < emails.size() && i < types.size(); ++i) {
    const int type = types[i];
    const bool known = type >= xEmail::SMTP_IMAP && type <= xEmail::EWS;
    auto account = std::make_shared<eEmailAccount>(
        known ? static_cast<xEmail::eServiceType>(type) : xEmail::SMTP_IMAP, eEmail(emails[i]),
        this);
    items_.push_back(account);
    if (!known) {
      Log(format("CWE / EmailAccounts / Unknown service type %1% of email account '%2%'") % type %
          emails[i]);
      account->SetStatus(iEmailAccount::LOAD_FAILED);
      continue;
    }
    account->CreateServices();
    loading.push_back(std::move(account));
  }
  // The loads start once every account is listed, so that the first to
  // finish does not find the list complete.
  for (const std::shared_ptr<eEmailAccount>& account : loading) {
    account->Load([this] { NotifyIfAllLoaded(); });
  }
  NotifyIfAllLoaded();
}

void eEmailAccounts::NotifyIfAllLoaded() {
  if (!onLoaded_) return;
  for (const std::shared_ptr<iEmailAccount>& item : items_) {
    if (!item->IsConfigured() && item->Status() != iEmailAccount::LOAD_FAILED) return;
  }
  std::function<void(bool)> done = std::move(onLoaded_);
  onLoaded_ = nullptr;
  done(true);
}

void eEmailAccounts::OnAccountAdded(std::shared_ptr<eEmailAccount> account) {
  if (account) items_.push_back(std::move(account));
}

std::shared_ptr<iEmailAccount> eEmailAccounts::Find(const eEmail& email) const {
  for (const std::shared_ptr<iEmailAccount>& item : items_) {
    if (item->Email().Value() == email.Value()) return item;
  }
  return nullptr;
}

eEARemoveStartResult eEmailAccounts::Remove(const eEmail& email,
                                            std::shared_ptr<iEAHandler_Remove> handler) {
  if (!email.IsValid() || !handler) return eEARemoveStartResult::FAIL_INVALID_ARGUMENT;
  const std::shared_ptr<iEmailAccount> found = Find(email);
  if (!found) return eEARemoveStartResult::FAIL_NOT_FOUND;
  if (!found->IsConfigured() && found->Status() != iEmailAccount::LOAD_FAILED) {
    // Only a stored account can be removed (a usable one, or one whose rows
    // could not be read); answering at once keeps a removal from waiting for
    // a completion that would never come.
    Log(format("CWE / EmailAccounts / Remove. '%1%' is %2%, neither CONFIGURED nor LOAD_FAILED") %
        email.Value() % iEmailAccount::StatusName(found->Status()));
    return eEARemoveStartResult::FAIL_NOT_FOUND;
  }
  std::shared_ptr<eEmailAccount> account = AsAccount(found);
  std::weak_ptr<eEmailAccount> weak = account;
  account->Delete([this, weak, handler](bool deleted) {
    if (std::shared_ptr<eEmailAccount> gone = weak.lock()) OnAccountDeleted(gone, handler, deleted);
  });
  return eEARemoveStartResult::SUCCESS;
}

void eEmailAccounts::OnAccountDeleted(const std::shared_ptr<eEmailAccount>& account,
                                      const std::shared_ptr<iEAHandler_Remove>& handler,
                                      bool deleted) {
  const eEmail email = account->Email();
  if (!deleted) {
    handler->OnFailed(email);
    return;
  }
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if ((*it)->Email().Value() != email.Value()) continue;
    items_.erase(it);
    handler->OnComplete(email);
    // Nothing of the account is left to serve: its service thread and
    // processors stop now.
    account->Shutdown();
    return;
  }
}

void eEmailAccounts::Update() {
  // Held for the step: the host may shut the list down from a callback.
  if (std::shared_ptr<eEmailRequisitesDiscoverer> discoverer = discoverer_) {
    discoverer->DeliverResults();
  }
  if (std::shared_ptr<eEmailAccountAddExecutors> executors = executors_) executors->Update();
  // A copy: a handler called from an account's step may remove accounts.
  const std::vector<std::shared_ptr<iEmailAccount>> items = items_;
  for (const std::shared_ptr<iEmailAccount>& item : items) AsAccount(item)->Update();
}

void eEmailAccounts::Done() {
  onLoaded_ = nullptr;
  if (discoverer_) discoverer_->Shutdown();
  if (executors_) executors_->DropAll();
  client_.DB().Cancel(static_cast<eEventable*>(this));
  const std::vector<std::shared_ptr<iEmailAccount>> items = std::move(items_);
  items_.clear();
  for (const std::shared_ptr<iEmailAccount>& item : items) AsAccount(item)->Shutdown();
}

void eEmailAccounts::GeneralSettingsChanged(const eSettings& previous) {
  for (const std::shared_ptr<iEmailAccount>& item : items_) {
    AsAccount(item)->GeneralSettingsChanged(previous);
  }
}

void eEmailAccounts::Backgrounds(bool on) {
  for (const std::shared_ptr<iEmailAccount>& item : items_) AsAccount(item)->Backgrounds(on);
}

void eEmailAccounts::UpdateUIActive() {
  for (const std::shared_ptr<iEmailAccount>& item : items_) AsAccount(item)->UpdateUIActive();
}

}  // namespace xClientWithEmail
