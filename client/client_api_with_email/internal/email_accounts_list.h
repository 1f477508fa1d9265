// The client's list of the user's e-mail accounts.
//
// At start-up `Load` reads the stored accounts (address and kind of each
// row), builds one `eEmailAccount` per row with its services, and lets each
// load its own rows (email_account.h). The list reports its load finished
// once every account is CONFIGURED or has failed its load (LOAD_FAILED): one
// broken row never keeps the others, or the client's start-up, waiting. A
// list that cannot be read at all is reported as a failure.
//
// `Remove` deletes a CONFIGURED account's rows and tells the handler exactly
// once: `OnComplete` when every row was deleted (the account leaves the
// list), `OnFailed` when a row could not be deleted (the account stays,
// CONFIGURED, and can be removed again). An account that is not CONFIGURED
// (loading, being added, already being removed, failed) is FAIL_NOT_FOUND,
// answered at once.
//
// Everything runs on the client's thread and holds no lock; `Update` pumps
// every account in list order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_seams.h"
#include "client_api_with_email/internal/client_with_mail_types.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

class eClient;
class eEmailAccount;
class eEmailAccountAddExecutors;
class eEmailRequisitesDiscoverer;
class iEAExecutor_Add;
class iEAHandler_Add;
class iEmailAccount;

enum class eEAAddStartResult : int {
  SUCCESS = 0,
  FAIL_INVALID_ARGUMENT = -1,
  FAIL_ALREADY_EXISTS = -2,
};

enum class eEARemoveStartResult : int {
  SUCCESS = 0,
  FAIL_INVALID_ARGUMENT = -1,
  FAIL_NOT_FOUND = -2,
};

// Told how a removal that started with SUCCESS ended.
class iEAHandler_Remove {
 public:
  virtual void OnComplete(const eEmail& email) = 0;
  // Some of the account's rows could not be deleted; it stays listed.
  virtual void OnFailed(const eEmail& /*email*/) {}
  virtual ~iEAHandler_Remove() = default;
};

// The host's view of the accounts list.
class iEmailAccounts {
 public:
  // Starts an OAuth2 sign-in (GSUITE or MS_GRAPH); one per kind at a time.
  virtual eEAAddStartResult AccountAddOAuth2(xEmail::eServiceType type,
                                             std::shared_ptr<iEAHandler_Add> handler,
                                             std::shared_ptr<iEAExecutor_Add>& executor) = 0;
  // Starts adding an IMAP/SMTP account (email_account_add_executor.h); the
  // executor comes back through `executor`, which must be empty. An address
  // already listed or being added is FAIL_ALREADY_EXISTS.
  virtual eEAAddStartResult AddSimple(xEmail::eServiceType type, const eEmail& email,
                                      const std::string& login, const std::string& password,
                                      bool send_without_authorize, const std::string& ews_url,
                                      std::shared_ptr<iEAHandler_Add> handler,
                                      std::shared_ptr<iEAExecutor_Add>& executor) = 0;
  virtual eEARemoveStartResult Remove(const eEmail& email,
                                      std::shared_ptr<iEAHandler_Remove> handler) = 0;
  // The first listed account whose address text is exactly `email`'s.
  virtual std::shared_ptr<iEmailAccount> Find(const eEmail& email) const = 0;
  virtual const std::vector<std::shared_ptr<iEmailAccount>>& Items() const = 0;
  virtual ~iEmailAccounts() = default;
};

class eEmailAccounts : public iEmailAccounts,
                       public eEventable,
                       public std::enable_shared_from_this<eEmailAccounts> {
 public:
  explicit eEmailAccounts(eClient& client);
  ~eEmailAccounts() override;
  eEmailAccounts(const eEmailAccounts&) = delete;
  eEmailAccounts& operator=(const eEmailAccounts&) = delete;

  // iEmailAccounts
  eEAAddStartResult AccountAddOAuth2(xEmail::eServiceType type,
                                     std::shared_ptr<iEAHandler_Add> handler,
                                     std::shared_ptr<iEAExecutor_Add>& executor) override;
  eEAAddStartResult AddSimple(xEmail::eServiceType type, const eEmail& email,
                              const std::string& login, const std::string& password,
                              bool send_without_authorize, const std::string& ews_url,
                              std::shared_ptr<iEAHandler_Add> handler,
                              std::shared_ptr<iEAExecutor_Add>& executor) override;
  eEARemoveStartResult Remove(const eEmail& email,
                              std::shared_ptr<iEAHandler_Remove> handler) override;
  std::shared_ptr<iEmailAccount> Find(const eEmail& email) const override;
  const std::vector<std::shared_ptr<iEmailAccount>>& Items() const override { return items_; }

  // Starts the mail-server discoverer's worker.
  void StartDiscoverer();
  // The discoverer that the add executors ask.
  eEmailRequisitesDiscoverer* Discoverer() const { return discoverer_.get(); }
  // Reads the stored accounts; `on_loaded` runs once: true when every
  // account has finished its load (CONFIGURED or LOAD_FAILED), false when
  // the list itself could not be read.
  void Load(std::function<void(bool)> on_loaded);
  // Appends an account whose row an add executor has stored.
  void OnAccountAdded(std::shared_ptr<eEmailAccount> account);
  // The discoverer's answers, a step of every add executor, then one pump
  // step of every listed account, in list order.
  void Update();
  // Shuts every account down and empties the list; no completion follows.
  void Done();
  void GeneralSettingsChanged(const eSettings& previous);
  void Backgrounds(bool on);
  void UpdateUIActive();
  eClient* Client() const { return &client_; }

  // eEventable: the list load's completion.
  void HandleEvent(const eEvent& event) override;

 private:
  void NotifyIfAllLoaded();
  void OnAccountDeleted(const std::shared_ptr<eEmailAccount>& account,
                        const std::shared_ptr<iEAHandler_Remove>& handler, bool deleted);

  eClient& client_;
  std::vector<std::shared_ptr<iEmailAccount>> items_;
  std::function<void(bool)> onLoaded_;
  std::shared_ptr<eEmailAccountAddExecutors> executors_;
  std::shared_ptr<eEmailRequisitesDiscoverer> discoverer_;
};

}  // namespace xClientWithEmail
