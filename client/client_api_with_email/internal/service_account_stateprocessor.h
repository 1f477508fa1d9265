// The state processors of a service account: one small object per state
// that needs work (CREATING: store the `rd_accounts` row; DELETING: delete
// both rows of the account; LOGGING_OUT: log the service client out;
// AUTHORIZING: the authorization dialogue, built on
// `eRDAccountStateProcessor_AuthorizeBase`).
//
// The account makes the processor, switches to its state and calls Start.
// While it is current it gets the service client's events (HandleEventRD);
// database completions reach it through eEventable. When its work is done it
// calls the account's State_OnCompleted, which changes the account's state
// and then calls Accept, so whoever asked hears of the outcome only after
// the state changed. Stop abandons a processor: it then ignores everything
// and calls no one. A completion that arrives after the account left the
// processor's state is dropped.
#pragma once

#include <functional>
#include <memory>

#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

class eRDAccountStateProcessor : public std::enable_shared_from_this<eRDAccountStateProcessor> {
 public:
  explicit eRDAccountStateProcessor(eRDAccount& account)
      : account_(account), host_(account.HostRef()) {}
  virtual ~eRDAccountStateProcessor() = default;
  eRDAccountStateProcessor(const eRDAccountStateProcessor&) = delete;
  eRDAccountStateProcessor& operator=(const eRDAccountStateProcessor&) = delete;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Accept() = 0;
  virtual void HandleEventRD(const xRD::eClientEvent&) {}
  bool IsStopped() const { return stopped_; }

 protected:
  eRDAccount& account_;
  // Kept for the destructor, which cancels what the database still owes.
  std::shared_ptr<iRDAccountsHost> host_;
  bool stopped_ = false;
};

// Stores the account's `rd_accounts` row. A failed insert is logged and
// ends the creation: the account reports it through its callback's absence
// and the list drops the pending account (see eRDAccounts).
class eRDAccountStateProcessor_Create : public eRDAccountStateProcessor, public eEventable {
 public:
  // `on_failed` runs once when the row could not be stored.
  eRDAccountStateProcessor_Create(eRDAccount& account, std::function<void()> callback,
                                  std::function<void()> on_failed);
  ~eRDAccountStateProcessor_Create() override;
  void Start() override;
  void Stop() override;
  void Accept() override;
  void HandleEvent(const eEvent& event) override;

 private:
  std::function<void()> callback_;
  std::function<void()> onFailed_;
};

// Deletes the account's rows of `rd_accounts` and `rd_account_activity`;
// completes once both commands answered, in either order, whatever their
// outcome.
class eRDAccountStateProcessor_Delete : public eRDAccountStateProcessor, public eEventable {
 public:
  static constexpr int kAccountGone = 1;
  static constexpr int kActivityGone = 2;

  eRDAccountStateProcessor_Delete(eRDAccount& account, std::function<void()> callback);
  ~eRDAccountStateProcessor_Delete() override;
  void Start() override;
  void Stop() override;
  void Accept() override;
  void HandleEvent(const eEvent& event) override;
  int Mask() const { return mask_; }
  // A second caller of the running deletion: `callback` runs after the
  // first one, when the rows are gone.
  void AddCallback(std::function<void()> callback);

 private:
  std::function<void()> callback_;
  int mask_ = 0;
};

// Logs the service client out and follows its states: the logout's start
// result (REQUEST_STARTED), client state 18 (LOGGING_OUT), client state 3
// (LOGGED_OUT, and the processor completes).
class eRDAccountStateProcessor_LoggingOut : public eRDAccountStateProcessor, public eEventable {
 public:
  // Scoped: the names repeat the client's and the e-mail account's states.
  enum class eState : int { START = 0, REQUEST_STARTED = 1, LOGGING_OUT = 2, LOGGED_OUT = 3 };
  static const char* StateName(int state);

  eRDAccountStateProcessor_LoggingOut(eRDAccount& account,
                                      std::shared_ptr<iRDAHandler_Logout> handler,
                                      iRDServiceClient* client);
  void Start() override;
  void Stop() override;
  void Accept() override;
  void HandleEventRD(const xRD::eClientEvent& event) override;
  // A later Logout hands its handler to the running processor.
  void SetHandler(std::shared_ptr<iRDAHandler_Logout> handler) { handler_ = std::move(handler); }
  eState State() const { return state_; }
  int RequestId() const { return requestId_; }

 private:
  void SetState(eState state);

  iRDServiceClient* client_;
  std::shared_ptr<iRDAHandler_Logout> handler_;
  int requestId_ = -1;
  eState state_ = eState::START;
};

// The base of the authorization processor: what the account reads of it
// when it completes.
class eRDAccountStateProcessor_AuthorizeBase : public eRDAccountStateProcessor,
                                               public iRDAExecutor_Authorization {
 public:
  using eRDAccountStateProcessor::eRDAccountStateProcessor;
  // Besides IsEntered, IsPasswordObsolete and FailEnteringStartResult:
  // confirmed with the hash the activity record already held.
  virtual bool AuthorizedByStoredHash() const = 0;
};

}  // namespace xClientWithEmail
