// A service account end to end: the e-mail client with the real service
// client library against the local service on loopback. The account is
// added and stored, registers (with the approval code the local service
// hands out) and sets its password, remembers the authorization hash, logs
// out through the client's states, comes back after a restart with the hash
// deciphered, logs in again with the password and is deleted with both rows.
//
// The authorization steps are driven here by a small processor of the test
// that answers the client's waiting states; the account's own authorization
// processor replaces it once it exists.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/internal/service_account_stateprocessor.h"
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

// Registers or logs in, answering the client's waiting states, and keeps the
// hash of the password once the client has entered.
class eTestAuthorize : public eRDAccountStateProcessor_AuthorizeBase {
 public:
  // A passive processor only records the client's states.
  eTestAuthorize(eRDAccount& account, iRDServiceClient& client, xLocalService::eLocalService& service,
                 bool passive, std::vector<int>& seen)
      : eRDAccountStateProcessor_AuthorizeBase(account),
        client_(client),
        service_(service),
        passive_(passive),
        seen_(seen) {}
  void Start() override {
    if (!passive_ && client_.Library()->State() == xRD::READY_TO_ENTER) Enter();
  }
  void Stop() override { stopped_ = true; }
  void Accept() override {}
  void HandleEventRD(const xRD::eClientEvent& event) override {
    if (stopped_ || event.GetType() != xRD::EVENT_UPDATE_CLIENT_STATE) return;
    const int state = static_cast<const xRD::eEventUpdateClientState&>(event).GetState();
    seen_.push_back(state);
    if (passive_) return;
    int id = -1;
    switch (state) {
      case xRD::READY_TO_ENTER:
        if (!started_) {
          Enter();
        } else {
          Finish(false);
        }
        break;
      case xRD::WAIT_APPROVE_CODE:
        static_cast<void>(client_.Library()->ApproveCode(id, service_.GetStore().GetApprovalCode(kLogin)));
        break;
      case xRD::WAIT_AUTH_SET: static_cast<void>(client_.Library()->AuthSet(id, kPassword)); break;
      case xRD::WAIT_AUTH_CHECK: static_cast<void>(client_.Library()->AuthCheck(id, kPassword)); break;
      case xRD::ENTERED:
        account_.Activity().Store(client_.AuthHashCalculate(kPassword));
        account_.SetupUserType();
        Finish(true);
        break;
      case xRD::INITIALIZING_FAIL: Finish(false); break;
      default: break;
    }
  }
  bool IsEntered() const override { return entered_; }
  bool IsPasswordObsolete() const override { return false; }
  int FailEnteringStartResult() const override { return 0; }
  bool AuthorizedByStoredHash() const override { return false; }

 private:
  void Enter() {
    started_ = true;
    int id = -1;
    if (client_.RegistrationStatus() == xRD::REGISTERED) {
      static_cast<void>(client_.Library()->LoginStart(id));
    } else {
      static_cast<void>(client_.Library()->RegisterStart(id));
    }
  }
  void Finish(bool entered) {
    entered_ = entered;
    account_.State_OnCompleted(shared_from_this());
  }

  iRDServiceClient& client_;
  xLocalService::eLocalService& service_;
  bool passive_;
  std::vector<int>& seen_;
  bool started_ = false;
  bool entered_ = false;
};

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
class eAuthHandler : public iRDAHandler_Authorization {};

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
    eRDAccount::SetAuthorizeFactory(
        [this](eRDAccount& account, std::shared_ptr<iRDAHandler_Authorization>, iRDServiceClient& client) {
          return std::make_shared<eTestAuthorize>(account, client, *service_, passive_, seen_);
        });
    ASSERT_NO_FATAL_FAILURE(StartClient());
  }
  void TearDown() override {
    StopClient();
    eRDAccount::SetAuthorizeFactory(nullptr);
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
  // Authorizes and waits until the account is AUTHORIZED.
  void Authorize(eRDAccount& account) {
    int create_result = -99;
    std::shared_ptr<iRDAExecutor_Authorization> executor;
    ASSERT_EQ(account.Authorize(std::make_shared<eAuthHandler>(), std::make_shared<eStates>(),
                                create_result, executor),
              RDA_AUTHORIZE_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return !account.IsAuthorizing(); }));
    ASSERT_EQ(account.State(), iRDAccount::AUTHORIZED);
  }

  bool passive_ = false;
  std::vector<int> seen_;
  xLocalService::eLocalServiceOptions options_;
  std::unique_ptr<xLocalService::eLocalService> service_;
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ns_;
  zvk_testing::TempDir dir_;
  iClient* client_ = nullptr;
  std::shared_ptr<eRDAccounts> list_;
};

TEST_F(ServiceAccountLocalServiceTest, AddRegisterLogOutRestartLogInAndDelete) {
  auto added = std::make_shared<eAddCount>();
  ASSERT_EQ(list_->AccountAdd(kService, added), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
  std::shared_ptr<eRDAccount> account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->State(), iRDAccount::LOGGED_OUT);
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;"), "1\n");

  ASSERT_NO_FATAL_FAILURE(Authorize(*account));
  const std::string hash = account->Activity().Hash();
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_TRUE(account->IsPasswordValid(kPassword));
  EXPECT_FALSE(account->IsPasswordValid("wrong"));

  auto logout = std::make_shared<eLogoutCount>();
  ASSERT_EQ(account->Logout(logout), RDA_LOGOUT_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return account->IsLoggedOut(); }));
  EXPECT_EQ(logout->count, 1);
  EXPECT_TRUE(account->Activity().Hash().empty());  // logging out forgets it
  // Remembered again for the restart.
  account->Activity().Store(hash);
  ASSERT_TRUE(StepUntil([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));

  account.reset();
  StopClient();
  ASSERT_NO_FATAL_FAILURE(StartClient());
  account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->Activity().Hash(), hash);
  ASSERT_NO_FATAL_FAILURE(Authorize(*account));
  EXPECT_NE(account->Type(), 0);

  auto removed = std::make_shared<eRemoveCount>();
  ASSERT_EQ(list_->AccountRemove(kService, removed), RDA_REMOVE_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return removed->count > 0; }));
  EXPECT_EQ(account->State(), iRDAccount::DUMMY);
  ASSERT_TRUE(StepUntil([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;") + Sql("SELECT count(*) FROM rd_account_activity;"),
            "0\n0\n");
}

// Without an entry: the account creates a real service
// client, pumps its events, and releases and deletes it with the account.
TEST_F(ServiceAccountLocalServiceTest, TheAccountDrivesARealClientFromCreationToDeletion) {
  passive_ = true;
  auto added = std::make_shared<eAddCount>();
  ASSERT_EQ(list_->AccountAdd(kService, added), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
  std::shared_ptr<eRDAccount> account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);
  int create_result = -99;
  std::shared_ptr<iRDAExecutor_Authorization> executor;
  ASSERT_EQ(account->Authorize(std::make_shared<eAuthHandler>(), std::make_shared<eStates>(),
                               create_result, executor),
            RDA_AUTHORIZE_SUCCESS);
  EXPECT_EQ(create_result, 0);
  ASSERT_NE(account->ServiceClient(), nullptr);
  ASSERT_NE(account->ServiceClient()->Library(), nullptr);
  // The client's own states reach the processor through the account's pump.
  ASSERT_TRUE(StepUntil([&] {
    return std::find(seen_.begin(), seen_.end(), static_cast<int>(xRD::READY_TO_ENTER)) != seen_.end();
  }));
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZING);
  EXPECT_EQ(account->ServiceClient()->AuthHashCalculate(kPassword),
            account->ServiceClient()->AuthHashCalculate(kPassword));

  auto removed = std::make_shared<eRemoveCount>();
  ASSERT_EQ(list_->AccountRemove(kService, removed), RDA_REMOVE_SUCCESS);
  EXPECT_EQ(account->ServiceClient(), nullptr);  // released at once
  ASSERT_TRUE(StepUntil([&] { return removed->count > 0; }));
  EXPECT_EQ(removed->count, 1);
  EXPECT_EQ(account->State(), iRDAccount::DUMMY);
  ASSERT_TRUE(StepUntil([&] { return static_cast<eClient*>(client_)->DB().IsEmpty(); }));
  EXPECT_EQ(Sql("SELECT count(*) FROM rd_accounts;") + Sql("SELECT count(*) FROM rd_account_activity;"),
            "0\n0\n");
}

}  // namespace
}  // namespace xClientWithEmail
