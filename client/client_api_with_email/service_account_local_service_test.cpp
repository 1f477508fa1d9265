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

#include "client_api_with_email/internal/service_account_local_service_test_support.h"

namespace xClientWithEmail {
namespace {

using namespace service_account_test;  // the fixture and its handlers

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
