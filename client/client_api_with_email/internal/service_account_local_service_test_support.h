// The local service with a client and one e-mail address's service
// accounts, for the tests of the service accounts against the real service
// client library: the fixture starts the service on loopback, points the
// client's name server at it, and plays the user through an authorization
// (the approval code the service hands out, the new or existing password).
//
//   class MyTest : public service_account_test::ServiceAccountLocalServiceTest {};
//   TEST_F(MyTest, X) { std::shared_ptr<eRDAccount> account = AddAndRegister(); ... }
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/service_account_authorization.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/internal/service_account_test_clock.h"
#include "local_service/local_service.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace service_account_test {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

inline constexpr const char* kService = "svc.example.org";
inline constexpr const char* kEmail = "Alice@Example.com";
inline constexpr const char* kLogin = "alice@example.com";
inline constexpr const char* kPassword = "correct horse battery";

class eNoClientHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override {}
};
class eAddCount : public iRDAHandler_Add {
 public:
  void OnComplete(const std::string&, std::shared_ptr<iRDAccount>) override { ++count; }
  int count = 0;
};
class eRemoveCount : public iRDAHandler_Remove {
 public:
  void OnComplete(const std::string&) override { ++count; }
  int count = 0;
};
class eLogoutCount : public iRDAHandler_Logout {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>) override { ++count; }
  int count = 0;
};
class eStates : public iRDAHandler_State {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, iRDAccount::eState, iRDAccount::eState) override {}
  void OnPasswordObsolete(std::shared_ptr<iRDAccount>) override {}
  void OnServiceModeChange(std::shared_ptr<iRDAccount>, int, int) override {}
};
using eAuthState = iRDAExecutor_Authorization::eState;

// Records every state the authorization reports, the final one included.
class eAuthHandler : public iRDAHandler_Authorization {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, eAuthState current, eAuthState) override {
    states.push_back(current);
  }
  bool Saw(eAuthState state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
  std::vector<eAuthState> states;
};

// Answers the state an authorization waits in, once per state reached: the
// approval code `approval_code` gives then, `password` as the new and as the
// current password. For a pump step until the account stops authorizing;
// `answered` (-1 at first) keeps the state answered last.
inline void AnswerAuthorization(iRDAExecutor_Authorization& executor,
                                const std::function<std::string()>& approval_code,
                                const std::string& password, int& answered) {
  const int state = executor.State();
  if (state == answered) return;
  int result = -1;
  if (state == iRDAExecutor_Authorization::WAIT_APPROVE_CODE) {
    result = executor.SetupApproveCode(approval_code());
  } else if (state == iRDAExecutor_Authorization::WAIT_AUTH_SET) {
    result = executor.SetupPassword(password);
  } else if (state == iRDAExecutor_Authorization::WAIT_AUTH_CHECK) {
    result = executor.CheckPassword(password);
  }
  if (result == 0) answered = state;
}

class ServiceAccountLocalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.mainService.serviceName = kService;
    service_ = std::make_unique<xLocalService::eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    ns_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service_->GetNameServerAddress());
    xClientAPI::g_addressesNS.Reset();
    ASSERT_NO_FATAL_FAILURE(StartClient());
  }
  void TearDown() override {
    StopClient();
    ns_.reset();
    xClientAPI::g_addressesNS.Reset();
    service_.reset();
  }
  void StartClient() {
    xRD::eLibraryInitResult library_result = xRD::LIBRARY_INIT_SUCCESS;
    ASSERT_EQ(ClientCreate(dir_.path(), xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0",
                           state_handler_, &library_result, &client_),
              SUCCESS);
    ASSERT_TRUE(zvk_testing::PumpUntil([this] { return client_->State() != iClient::INITIALIZING_START; },
                                       [this] { client_->Update(); }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);
    auto host = std::make_shared<eRDClientHost>(static_cast<eClient*>(client_), eEmail(kEmail));
    if (clock_) host->SetClock(clock_);
    list_ = std::make_shared<eRDAccounts>(host);
    bool loaded = false;
    list_->Load([&loaded] { loaded = true; });
    ASSERT_TRUE(StepUntil([&loaded] { return loaded; }));
  }
  void StopClient() {
    if (list_) list_->Done();
    list_.reset();
    if (client_ != nullptr) {
      EXPECT_TRUE(ClientDestroy(&client_));
    }
    client_ = nullptr;
  }
  // Steps the client and the accounts until `done` holds; false after the
  // deadline of a whole exchange with the local service (a registration, an
  // upload), which takes many seconds on a loaded machine.
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] {
      client_->Update();
      list_->Update();
    }, zvk_testing::kExchangeWaitSeconds);
  }
  std::string Sql(const std::string& sql) {
    const zvk_testing::CommandResult result =
        RunCommand("sqlite3 -cmd '.timeout 30000' " + ShellQuote(dir_.path() + "/client_with_mail.db") +
                   " " + ShellQuote(sql));
    EXPECT_EQ(result.status, 0) << sql;
    return result.output;
  }
  // Starts an authorization and plays the user until it ended: the approval
  // code the service handed out, `password` as new password, and the next of
  // `logins` each time the password of the login is asked for (a cancel once
  // they are used up).
  std::shared_ptr<iRDAExecutor_Authorization> RunAuthorization(eRDAccount& account,
                                                               const std::string& password,
                                                               std::vector<std::string> logins,
                                                               std::shared_ptr<eAuthHandler>& handler) {
    handler = std::make_shared<eAuthHandler>();
    int create_result = -99;
    std::shared_ptr<iRDAExecutor_Authorization> executor;
    EXPECT_EQ(account.Authorize(handler, std::make_shared<eStates>(), create_result, executor),
              RDA_AUTHORIZE_SUCCESS);
    if (!executor) return executor;
    size_t seen = 0;
    int pending = -1;  // a waiting state not answered yet
    EXPECT_TRUE(StepUntil([&] {
      // Every entry into a waiting state is answered once, however quickly
      // the client moves on.
      for (; seen < handler->states.size(); ++seen) pending = handler->states[seen];
      if (pending == executor->State()) {
        int result = -1;
        switch (pending) {
          case eAuthState::WAIT_APPROVE_CODE:
            result = executor->SetupApproveCode(service_->GetStore().GetApprovalCode(approval_login_));
            break;
          case eAuthState::WAIT_AUTH_SET: result = executor->SetupPassword(password); break;
          case eAuthState::WAIT_AUTH_CHECK:
            if (logins.empty()) {
              executor->Cancel();
              result = 0;
            } else {
              result = executor->CheckPassword(logins.front());
              if (result == 0) logins.erase(logins.begin());
            }
            break;
          default: result = 0; break;
        }
        if (result == 0) pending = -1;
      }
      return !account.IsAuthorizing();
    })) << "the authorization still in " << iRDAExecutor_Authorization::StateName(executor->State());
    return executor;
  }
  // Authorizes and waits until the account is AUTHORIZED.
  std::shared_ptr<iRDAExecutor_Authorization> Authorize(eRDAccount& account, const std::string& password,
                                                        std::shared_ptr<eAuthHandler>& handler) {
    std::shared_ptr<iRDAExecutor_Authorization> executor =
        RunAuthorization(account, password, {password}, handler);
    EXPECT_EQ(account.State(), iRDAccount::AUTHORIZED);
    EXPECT_TRUE(executor && executor->IsEntered());
    EXPECT_FALSE(handler->states.empty());
    if (!handler->states.empty()) {
      EXPECT_EQ(handler->states.back(), eAuthState::ENTERED);
    }
    return executor;
  }
  // Registers a new account and leaves it authorized.
  std::shared_ptr<eRDAccount> AddAndRegister() {
    auto added = std::make_shared<eAddCount>();
    EXPECT_EQ(list_->AccountAdd(kService, added), RDA_ADD_SUCCESS);
    EXPECT_TRUE(StepUntil([&] { return added->count > 0; }));
    std::shared_ptr<eRDAccount> account = list_->FindAccount(kService);
    if (!account) return account;
    std::shared_ptr<eAuthHandler> handler;
    std::shared_ptr<iRDAExecutor_Authorization> executor = Authorize(*account, kPassword, handler);
    EXPECT_TRUE(executor && executor->IsNewRegistration());
    EXPECT_TRUE(handler->Saw(eAuthState::WAIT_APPROVE_CODE));
    EXPECT_TRUE(handler->Saw(eAuthState::WAIT_AUTH_SET));
    return account;
  }
  void LogOut(eRDAccount& account) {
    auto logout = std::make_shared<eLogoutCount>();
    ASSERT_EQ(account.Logout(logout), RDA_LOGOUT_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return account.IsLoggedOut(); }));
    EXPECT_EQ(logout->count, 1);
  }

  xLocalService::eLocalServiceOptions options_;
  // The client's state handler (set before SetUp to record the states).
  std::shared_ptr<iClienHandler_State> state_handler_ = std::make_shared<eNoClientHandler>();
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_;
  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
  std::shared_ptr<eRDAccounts> list_;
  // The accounts' clock when set before SetUp (the system clock otherwise).
  std::shared_ptr<const iRDClock> clock_;
  // The login whose approval code an authorization enters (the service
  // account's address, lower case).
  std::string approval_login_ = kLogin;
};

}  // namespace service_account_test
}  // namespace xClientWithEmail
