// The service accounts of one e-mail account.
//
// `eRDAccounts` loads the service accounts of its address from
// `rd_account_activity` and `rd_accounts` (each with its remembered
// authorization), adds and removes accounts on the host's request (at most
// one per service name, matched without regard to case and surrounding
// blanks), and passes the client's periodic calls on to each account.
//
//   auto list = std::make_shared<eRDAccounts>(host);
//   list->Load([] { ... });                          // LOADING, then INITIALIZED
//   list->AccountAdd("svc.example.org", add_handler); // CREATING, then OnComplete
//   ... each step: list->Update();
//
// A load that fails is retried on later Updates, at most
// "client_with_email_api_rdAccountsLoadAttempts" times in all; then the list
// is LOAD_FAILED, empty, the failure logged and the load callback called.
// An account whose row cannot be stored is dropped from the pending accounts
// (logged) and its add handler told without an account, so that AccountAdd
// may try again; a row of the same service and address is never written
// twice.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

enum eRDAccountAddStartResult : int {
  RDA_ADD_SUCCESS = 0,
  RDA_ADD_FAIL_PARAMETERS = -1,
  RDA_ADD_FAIL_ALREADY_EXISTS = -2,
};

enum eRDAccountRemoveStartResult : int {
  RDA_REMOVE_SUCCESS = 0,
  RDA_REMOVE_FAIL_PARAMETERS = -1,
  RDA_REMOVE_FAIL_NOT_FOUND = -2,
};

// Told once when an add ends: with the account when it is stored, with
// none when its row could not be written (the name is free again).
class iRDAHandler_Add {
 public:
  virtual void OnComplete(const std::string& service_name, std::shared_ptr<iRDAccount> account) = 0;
  virtual ~iRDAHandler_Add() = default;
};

class iRDAccounts {
 public:
  using eItems = std::vector<std::shared_ptr<iRDAccount>>;
  virtual eRDAccountAddStartResult AccountAdd(const std::string& service_name,
                                              std::shared_ptr<iRDAHandler_Add> handler) = 0;
  virtual eRDAccountRemoveStartResult AccountRemove(const std::string& service_name,
                                                    std::shared_ptr<iRDAHandler_Remove> handler) = 0;
  virtual std::shared_ptr<iRDAccount> Find(const std::string& service_name) const = 0;
  virtual const eItems& UpdateItems() const = 0;
  virtual ~iRDAccounts() = default;
};

class eRDAccounts : public iRDAccounts,
                    public eEventable,
                    public std::enable_shared_from_this<eRDAccounts> {
 public:
  // LOAD_FAILED: the stored accounts could not be read; the list is empty
  // and works on (an add of a stored name keeps the stored row).
  enum eState : int {
    DUMMY = 0,
    LOADING = 1,
    INITIALIZED = 2,
    DELETING = 3,
    DELETED = 4,
    LOAD_FAILED = 5,
  };
  static const char* StateName(int state);

  // The service accounts of an e-mail account (its client object, through
  // its list).
  explicit eRDAccounts(eEmailAccount* account);
  explicit eRDAccounts(std::shared_ptr<iRDAccountsHost> host);
  ~eRDAccounts() override;
  eRDAccounts(const eRDAccounts&) = delete;
  eRDAccounts& operator=(const eRDAccounts&) = delete;

  // iRDAccounts
  eRDAccountAddStartResult AccountAdd(const std::string& service_name,
                                      std::shared_ptr<iRDAHandler_Add> handler) override;
  eRDAccountRemoveStartResult AccountRemove(const std::string& service_name,
                                            std::shared_ptr<iRDAHandler_Remove> handler) override;
  std::shared_ptr<iRDAccount> Find(const std::string& service_name) const override;
  const eItems& UpdateItems() const override { return accounts_; }

  // Loads the accounts of the address; `callback` runs once when they are
  // loaded (or the load finally failed).
  void Load(std::function<void()> callback);
  // Deletes every account; `callback` runs once when all are gone.
  void Delete(std::function<void()> callback);
  void Done();
  void Update();
  void Backgrounds(bool on);
  void UpdateUIActive();
  void GeneralSettingsChanged(const eSettings& previous);

  void HandleEvent(const eEvent& event) override;

  eState State() const { return state_; }
  iRDAccountsHost& Host() const { return *host_; }
  // The account of a matching name among the accounts (not the pending ones).
  std::shared_ptr<eRDAccount> FindAccount(const std::string& service_name) const;
  size_t PendingCount() const { return pending_.size(); }
  int LoadAttempts() const { return loadAttempts_; }
  // A load failed and the next Update tries again.
  bool IsLoadRetryDue() const { return loadRetryDue_; }

 private:
  void OnAccountCreated(const std::shared_ptr<eRDAccount>& account,
                        const std::shared_ptr<iRDAHandler_Add>& handler);
  void OnAccountCreateFailed(const std::shared_ptr<eRDAccount>& account,
                             const std::shared_ptr<iRDAHandler_Add>& handler);
  void OnAccountDeleted(const std::shared_ptr<eRDAccount>& account,
                        const std::shared_ptr<iRDAHandler_Remove>& handler);
  void SetState(eState state);
  void StartLoad();
  void OnLoadFailed(const char* what);
  void FinishLoad();

  std::shared_ptr<iRDAccountsHost> host_;
  eItems accounts_;
  std::vector<std::shared_ptr<eRDAccount>> pending_;
  std::function<void()> loadCallback_;
  std::function<void()> deleteCallback_;
  eState state_ = DUMMY;
  std::shared_ptr<std::map<std::string, std::string>> activities_;
  int loadAttempts_ = 0;
  // A failed load waits for the next Update to try again.
  bool loadRetryDue_ = false;
  bool done_ = false;  // Done ran: the queued commands are cancelled
};

}  // namespace xClientWithEmail
