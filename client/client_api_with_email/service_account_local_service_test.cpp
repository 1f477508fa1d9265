// A service account end to end: the e-mail client with the real service
// client library against the local service on loopback. The account is
// added and stored, registers (with the approval code the local service
// hands out) and sets its password, remembers the authorization hash, logs
// out through the client's states, comes back after a restart with the hash
// deciphered, logs in again with the password and is deleted with both rows.
//
// The account's own authorization processor runs the dialogue; the test
// plays the user, answering its waiting states through the executor.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/internal/service_account_authorization.h"
#include "local_service/local_service.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

constexpr const char* kService = "svc.example.org";
constexpr const char* kEmail = "Alice@Example.com";
constexpr const char* kLogin = "alice@example.com";
constexpr const char* kPassword = "correct horse battery";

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
                           std::make_shared<eNoClientHandler>(), &library_result, &client_),
              SUCCESS);
    ASSERT_TRUE(zvk_testing::PumpUntil([this] { return client_->State() != iClient::INITIALIZING_START; },
                                       [this] { client_->Update(); }));
    ASSERT_EQ(client_->State(), iClient::INITIALIZED);
    list_ = std::make_shared<eRDAccounts>(
        std::make_shared<eRDClientHost>(static_cast<eClient*>(client_), eEmail(kEmail)));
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
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::PumpUntil(done, [this] {
      client_->Update();
      list_->Update();
    });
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
            result = executor->SetupApproveCode(service_->GetStore().GetApprovalCode(kLogin));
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
    }));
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
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_;
  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
  std::shared_ptr<eRDAccounts> list_;
};

TEST_F(ServiceAccountLocalServiceTest, AddRegisterLogOutRestartLogInAndDelete) {
  std::shared_ptr<eRDAccount> account = AddAndRegister();
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "1\n");
  const std::string hash = account->Activity().Hash();
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_TRUE(account->IsPasswordValid(kPassword));
  EXPECT_FALSE(account->IsPasswordValid("wrong"));

  ASSERT_NO_FATAL_FAILURE(LogOut(*account));
  EXPECT_TRUE(account->Activity().Hash().empty());  // logging out forgets it
  // Remembered again for the restart.
  account->Activity().Store(hash);
  ASSERT_TRUE(StepUntil([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));

  // After a restart the stored hash confirms the login: no password asked.
  account.reset();
  StopClient();
  ASSERT_NO_FATAL_FAILURE(StartClient());
  account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->Activity().Hash(), hash);
  std::shared_ptr<eAuthHandler> handler;
  std::shared_ptr<iRDAExecutor_Authorization> executor = Authorize(*account, "", handler);
  ASSERT_NE(executor, nullptr);
  EXPECT_TRUE(executor->IsAuthCheckByHashStarted());
  EXPECT_TRUE(std::static_pointer_cast<eRDAccountStateProcessor_Authorize>(executor)->AuthorizedByStoredHash());
  EXPECT_FALSE(handler->Saw(eAuthState::WAIT_AUTH_CHECK));
  EXPECT_TRUE(handler->Saw(eAuthState::LOGIN_STARTING));
  EXPECT_EQ(account->Activity().Hash(), hash);
  EXPECT_NE(account->Type(), 0);

  // Without a stored hash the password is asked for and remembered again.
  ASSERT_NO_FATAL_FAILURE(LogOut(*account));
  executor = Authorize(*account, kPassword, handler);
  ASSERT_NE(executor, nullptr);
  EXPECT_TRUE(handler->Saw(eAuthState::WAIT_AUTH_CHECK));
  EXPECT_FALSE(executor->IsAuthCheckByHashStarted());
  EXPECT_FALSE(std::static_pointer_cast<eRDAccountStateProcessor_Authorize>(executor)->AuthorizedByStoredHash());
  EXPECT_EQ(account->Activity().Hash(), hash);

  auto removed = std::make_shared<eRemoveCount>();
  ASSERT_EQ(list_->AccountRemove(kService, removed), RDA_REMOVE_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return removed->count > 0; }));
  EXPECT_EQ(account->State(), iRDAccount::DUMMY);
  ASSERT_TRUE(StepUntil([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;") + Sql("SELECT count(*) FROM rd_account_activity;"),
            "0\n0\n");
}

// A wrong password is refused with the service's answer kept and nothing
// remembered, and the password is asked for again; a cancel then logs the
// client out and ends CANCELLED, the account LOGGED_OUT and ready to try
// again.
TEST_F(ServiceAccountLocalServiceTest, AWrongPasswordIsRefusedAndACancelEndsTheDialogue) {
  std::shared_ptr<eRDAccount> account = AddAndRegister();
  ASSERT_NE(account, nullptr);
  ASSERT_NO_FATAL_FAILURE(LogOut(*account));

  std::shared_ptr<eAuthHandler> handler;
  std::shared_ptr<iRDAExecutor_Authorization> executor =
      RunAuthorization(*account, kPassword, {"not the password"}, handler);
  ASSERT_NE(executor, nullptr);
  EXPECT_NE(executor->FailAuthCheckResult(), 0);
  EXPECT_EQ(std::count(handler->states.begin(), handler->states.end(), eAuthState::WAIT_AUTH_CHECK), 2);
  EXPECT_TRUE(handler->Saw(eAuthState::CANCEL_START));
  EXPECT_EQ(executor->State(), eAuthState::CANCELLED);
  ASSERT_FALSE(handler->states.empty());
  EXPECT_EQ(handler->states.back(), eAuthState::CANCELLED);
  EXPECT_TRUE(account->Activity().Hash().empty());
  EXPECT_EQ(executor->CheckPassword(kPassword), -1);  // over
  ASSERT_TRUE(StepUntil([&] { return account->IsLoggedOut(); }));

  // And the user can still log in.
  executor = Authorize(*account, kPassword, handler);
  EXPECT_EQ(account->Activity().Hash().size(), 64u);
}

// Removing an account while it authorizes releases the real client at once
// and deletes both rows.
TEST_F(ServiceAccountLocalServiceTest, TheAccountDrivesARealClientFromCreationToDeletion) {
  auto added = std::make_shared<eAddCount>();
  ASSERT_EQ(list_->AccountAdd(kService, added), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
  std::shared_ptr<eRDAccount> account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);
  int create_result = -99;
  auto handler = std::make_shared<eAuthHandler>();
  std::shared_ptr<iRDAExecutor_Authorization> executor;
  ASSERT_EQ(account->Authorize(handler, std::make_shared<eStates>(), create_result, executor),
            RDA_AUTHORIZE_SUCCESS);
  EXPECT_EQ(create_result, 0);
  ASSERT_NE(executor, nullptr);
  EXPECT_EQ(executor->State(), eAuthState::INITIALIZING);
  EXPECT_EQ(executor->RDAccount(), account);
  ASSERT_NE(account->ServiceClient(), nullptr);
  ASSERT_NE(account->ServiceClient()->Library(), nullptr);
  // The client's own states reach the processor through the account's pump.
  ASSERT_TRUE(StepUntil([&] { return executor->State() == eAuthState::WAIT_APPROVE_CODE; }));
  EXPECT_TRUE(handler->Saw(eAuthState::REGISTRATION_STARTING));
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZING);
  EXPECT_EQ(executor->SetupPassword(kPassword), -1);  // not asked for yet
  EXPECT_EQ(account->ServiceClient()->AuthHashCalculate(kPassword),
            account->ServiceClient()->AuthHashCalculate(kPassword));

  auto removed = std::make_shared<eRemoveCount>();
  ASSERT_EQ(list_->AccountRemove(kService, removed), RDA_REMOVE_SUCCESS);
  EXPECT_EQ(account->ServiceClient(), nullptr);  // released at once
  EXPECT_EQ(executor->SetupApproveCode("123456"), -1);  // abandoned
  ASSERT_TRUE(StepUntil([&] { return removed->count > 0; }));
  EXPECT_EQ(removed->count, 1);
  EXPECT_EQ(account->State(), iRDAccount::DUMMY);
  ASSERT_TRUE(StepUntil([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;") + Sql("SELECT count(*) FROM rd_account_activity;"),
            "0\n0\n");
}

}  // namespace
}  // namespace xClientWithEmail
