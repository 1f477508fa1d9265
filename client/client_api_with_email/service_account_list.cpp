// The service accounts of one e-mail account.
#include "client_api_with_email/internal/service_account_list.h"

#include <algorithm>

#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/service_account_stateprocessor.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// How often the load of the stored accounts is tried before it is given up.
eSet<int> s_rdAccountsLoadAttempts("client_with_email_api_rdAccountsLoadAttempts", 3);

bool SameName(const std::string& a, const std::string& b) {
  return xStringsUtils::ToLower(Trimmed(a)) == xStringsUtils::ToLower(Trimmed(b));
}

void RunOnce(std::function<void()>& callback) {
  std::function<void()> run = std::move(callback);
  callback = nullptr;
  if (run) run();
}

}  // namespace

const char* eRDAccounts::StateName(int state) {
  switch (state) {
    case DUMMY: return "DUMMY";
    case LOADING: return "LOADING";
    case INITIALIZED: return "INITIALIZED";
    case DELETING: return "DELETING";
    case DELETED: return "DELETED";
    case LOAD_FAILED: return "LOAD_FAILED";
    default: return "UNKNOWN";
  }
}

eRDAccounts::eRDAccounts(eEmailAccount* account)
    : eRDAccounts(std::make_shared<eRDEmailAccountHost>(account)) {}

eRDAccounts::eRDAccounts(std::shared_ptr<iRDAccountsHost> host) : host_(std::move(host)) {
  RDA_LOG("CWE / eRDAccounts / constructor");
  // A new e-mail account has nothing stored.
  if (host_->IsWaitForConfiguration()) state_ = INITIALIZED;
}

// After Done the host's client may already be gone (the client shuts its
// accounts down before it goes, the accounts may outlive it): Done has
// cancelled the queued commands then.
eRDAccounts::~eRDAccounts() {
  if (!done_) host_->Cancel(this);
}

void eRDAccounts::SetState(eState state) {
  if (state == state_) return;
  RDA_LOG(format("CWE / eRDAccounts / State change %1% -> %2%") % StateName(state_) %
          StateName(state));
  state_ = state;
}

std::shared_ptr<eRDAccount> eRDAccounts::FindAccount(const std::string& service_name) const {
  for (const std::shared_ptr<iRDAccount>& item : accounts_) {
    if (SameName(item->Service(), service_name)) return std::static_pointer_cast<eRDAccount>(item);
  }
  return nullptr;
}

std::shared_ptr<iRDAccount> eRDAccounts::Find(const std::string& service_name) const {
  return FindAccount(service_name);
}

eRDAccountAddStartResult eRDAccounts::AccountAdd(const std::string& service_name,
                                                 std::shared_ptr<iRDAHandler_Add> handler) {
  RDA_LOG("CWE / eRDAccounts / AccountAdd");
  const std::string name = Trimmed(service_name);
  if (!IsValidServiceName(name) || !handler) return RDA_ADD_FAIL_PARAMETERS;
  const bool pending = std::any_of(pending_.begin(), pending_.end(), [&](const auto& account) {
    return SameName(account->Service(), name);
  });
  if (pending || FindAccount(name)) return RDA_ADD_FAIL_ALREADY_EXISTS;
  auto account = std::make_shared<eRDAccount>(name, host_, weak_from_this());
  pending_.push_back(account);
  std::shared_ptr<eRDAccounts> self = shared_from_this();
  // The callbacks hold the account weakly: the account holds its processor,
  // which holds them.
  std::weak_ptr<eRDAccount> weak = account;
  account->Create(
      [self, weak, handler] {
        if (std::shared_ptr<eRDAccount> created = weak.lock()) self->OnAccountCreated(created, handler);
      },
      [self, weak, handler] {
        if (std::shared_ptr<eRDAccount> failed = weak.lock()) {
          self->OnAccountCreateFailed(failed, handler);
        }
      });
  return RDA_ADD_SUCCESS;
}

void eRDAccounts::OnAccountCreated(const std::shared_ptr<eRDAccount>& account,
                                   const std::shared_ptr<iRDAHandler_Add>& handler) {
  RDA_LOG(format("CWE / eRDAccounts / OnAccountCreated. state/%1%") % StateName(state_));
  const auto it = std::find(pending_.begin(), pending_.end(), account);
  if (it == pending_.end()) return;  // shut down meanwhile
  pending_.erase(it);
  accounts_.push_back(account);
  handler->OnComplete(account->Service(), account);
}

void eRDAccounts::OnAccountCreateFailed(const std::shared_ptr<eRDAccount>& account,
                                       const std::shared_ptr<iRDAHandler_Add>& handler) {
  RDA_LOG(format("CWE / eRDAccounts / OnAccountCreateFailed. service/%1%") % account->Service());
  const auto it = std::find(pending_.begin(), pending_.end(), account);
  if (it == pending_.end()) return;
  pending_.erase(it);
  account->Done();
  // The add ends without an account: the caller hears it instead of
  // waiting for ever.
  handler->OnComplete(account->Service(), nullptr);
}

eRDAccountRemoveStartResult eRDAccounts::AccountRemove(const std::string& service_name,
                                                       std::shared_ptr<iRDAHandler_Remove> handler) {
  RDA_LOG("CWE / eRDAccounts / AccountRemove");
  if (service_name.empty() || !handler) return RDA_REMOVE_FAIL_PARAMETERS;
  std::shared_ptr<eRDAccount> account = FindAccount(service_name);
  if (!account) return RDA_REMOVE_FAIL_NOT_FOUND;
  std::shared_ptr<eRDAccounts> self = shared_from_this();
  std::weak_ptr<eRDAccount> weak = account;
  account->Delete([self, weak, handler] {
    if (std::shared_ptr<eRDAccount> deleted = weak.lock()) self->OnAccountDeleted(deleted, handler);
  });
  return RDA_REMOVE_SUCCESS;
}

void eRDAccounts::OnAccountDeleted(const std::shared_ptr<eRDAccount>& account,
                                   const std::shared_ptr<iRDAHandler_Remove>& handler) {
  RDA_LOG(format("CWE / eRDAccounts / OnAccountDeleted. state/%1%") % StateName(state_));
  const auto it = std::find(accounts_.begin(), accounts_.end(),
                            std::static_pointer_cast<iRDAccount>(account));
  if (it == accounts_.end()) return;  // shut down meanwhile
  accounts_.erase(it);
  account->Done();
  if (handler) handler->OnComplete(account->Service());
  if (deleteCallback_ && accounts_.empty()) {
    SetState(DELETED);
    RunOnce(deleteCallback_);
  }
}

void eRDAccounts::Load(std::function<void()> callback) {
  RDA_LOG("CWE / eRDAccounts / Load");
  loadCallback_ = std::move(callback);
  loadAttempts_ = 0;
  SetState(LOADING);
  StartLoad();
}

void eRDAccounts::StartLoad() {
  ++loadAttempts_;
  loadRetryDue_ = false;
  eReferencedHolder<eDBRDAccountsActivityLoad> load =
      MakeReferenced<eDBRDAccountsActivityLoad>(host_->Email().Value(), this);
  if (!host_->Push(load.get())) OnLoadFailed("activities");
}

void eRDAccounts::OnLoadFailed(const char* what) {
  if (loadAttempts_ < std::max(1, s_rdAccountsLoadAttempts.Value())) {
    loadRetryDue_ = true;  // the next Update tries again
    return;
  }
  RDA_LOG(format("CWE / RDAccounts / Giving up loading the %1% of email '%2%' after %3% attempts") %
          what % host_->Email().Value() % loadAttempts_);
  activities_.reset();
  FinishLoad();
  // Seen by the host: the list is empty because nothing could be read.
  if (state_ == INITIALIZED) SetState(LOAD_FAILED);
}

void eRDAccounts::FinishLoad() {
  SetState(INITIALIZED);
  activities_.reset();
  RunOnce(loadCallback_);
}

void eRDAccounts::HandleEvent(const eEvent& event) {
  if (event.data == nullptr) return;
  if (event.id == cmDBRDAccountsActivityLoad::kId) {
    RDA_LOG("CWE / eRDAccounts / HandleEvent / cmDBRDAccountsActivityLoad. isSuccess");
    if (state_ != LOADING) return;
    const auto* loaded = static_cast<const cmDBRDAccountsActivityLoad*>(event.data);
    if (!loaded->IsSuccess()) {
      RDA_LOG(format("CWE / RDAccounts / Can't load list of rd accounts activities for email '%1%'") %
              host_->Email().Value());
      OnLoadFailed("activities");
      return;
    }
    activities_ = std::make_shared<std::map<std::string, std::string>>();
    if (eDBResult* result = loaded->Result()) {
      for (eDBRow* row : result->rows) {
        const eDBCell* service = row->Find("service");
        const eDBCell* activity = row->Find("activity");
        if (service == nullptr) continue;
        (*activities_)[HexToString(service->AsString())] =
            activity != nullptr ? activity->AsString() : std::string();
      }
    }
    eReferencedHolder<eDBRDAccountsLoad> load =
        MakeReferenced<eDBRDAccountsLoad>(host_->Email().Value(), this);
    if (!host_->Push(load.get())) OnLoadFailed("accounts");
    return;
  }
  if (event.id == cmDBRDAccountsLoad::kId) {
    RDA_LOG("CWE / eRDAccounts / HandleEvent / cmDBRDAccountsLoad. isSuccess");
    const auto* loaded = static_cast<const cmDBRDAccountsLoad*>(event.data);
    if (!loaded->IsSuccess()) {
      RDA_LOG(format("CWE / RDAccounts / Can't load list of rd accounts for email '%1%'") %
              host_->Email().Value());
      if (state_ == LOADING) OnLoadFailed("accounts");
      return;
    }
    if (state_ != LOADING) return;
    for (const eRDAccountSettings& row : loaded->Accounts()) {
      std::string activity;
      if (activities_) {
        const auto it = activities_->find(row.service);
        if (it != activities_->end()) activity = it->second;
      }
      accounts_.push_back(
          std::make_shared<eRDAccount>(row.service, row.type, host_, weak_from_this(), activity));
    }
    FinishLoad();
  }
}

void eRDAccounts::Update() {
  std::shared_ptr<eRDAccounts> self = shared_from_this();
  if (loadRetryDue_ && state_ == LOADING) {
    RDA_LOG(format("CWE / eRDAccounts / Load again. attempt/%1%") % (loadAttempts_ + 1));
    StartLoad();
  }
  // An account's Update may remove it from the list.
  const eItems accounts = accounts_;
  for (const std::shared_ptr<iRDAccount>& account : accounts) {
    std::static_pointer_cast<eRDAccount>(account)->Update();
  }
}

void eRDAccounts::Delete(std::function<void()> callback) {
  RDA_LOG("CWE / eRDAccounts / Delete");
  deleteCallback_ = std::move(callback);
  if (accounts_.empty()) {
    SetState(DELETED);
    RunOnce(deleteCallback_);
    return;
  }
  SetState(DELETING);
  std::shared_ptr<eRDAccounts> self = shared_from_this();
  const eItems accounts = accounts_;
  for (const std::shared_ptr<iRDAccount>& item : accounts) {
    auto account = std::static_pointer_cast<eRDAccount>(item);
    std::weak_ptr<eRDAccount> weak = account;
    account->Delete([self, weak] {
      if (std::shared_ptr<eRDAccount> deleted = weak.lock()) self->OnAccountDeleted(deleted, nullptr);
    });
  }
}

void eRDAccounts::Done() {
  RDA_LOG("CWE / eRDAccounts / Done");
  std::shared_ptr<eRDAccounts> self = shared_from_this();
  host_->Cancel(this);
  done_ = true;
  const eItems accounts = std::move(accounts_);
  const std::vector<std::shared_ptr<eRDAccount>> pending = std::move(pending_);
  accounts_.clear();
  pending_.clear();
  loadCallback_ = nullptr;
  deleteCallback_ = nullptr;
  loadRetryDue_ = false;
  activities_.reset();
  for (const std::shared_ptr<iRDAccount>& account : accounts) {
    std::static_pointer_cast<eRDAccount>(account)->Done();
  }
  for (const std::shared_ptr<eRDAccount>& account : pending) account->Done();
  SetState(DUMMY);
}

void eRDAccounts::Backgrounds(bool on) {
  RDA_LOG(format("CWE / eRDAccounts / Backgrounds. on/%1%") % (on ? 1 : 0));
  const eItems accounts = accounts_;
  for (const auto& account : accounts) std::static_pointer_cast<eRDAccount>(account)->Background(on);
}

void eRDAccounts::UpdateUIActive() {
  const eItems accounts = accounts_;
  for (const auto& account : accounts) std::static_pointer_cast<eRDAccount>(account)->UpdateUIActive();
}

void eRDAccounts::GeneralSettingsChanged(const eSettings& previous) {
  RDA_LOG("CWE / eRDAccounts / GeneralSettingsChanged");
  const eItems accounts = accounts_;
  for (const auto& account : accounts) {
    std::static_pointer_cast<eRDAccount>(account)->GeneralSettingsChanged(previous);
  }
}

}  // namespace xClientWithEmail
