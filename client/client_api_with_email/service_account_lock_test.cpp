// The extra lock of a service account authorized at the local service, with
// a hand-driven clock: it closes after the foreground and background idle
// periods, opens with the password or the host's biometric check, counts
// wrong passwords from each closing and logs the account out at the seventh;
// an authorization with the remembered hash enables it closed, one with a
// typed password open; switching the setting enables and disables it.
#include "client_api_with_email/internal/service_account_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/service_account_local_service_test_support.h"
#include "testing/setting_scope.h"

namespace xClientWithEmail {
namespace {

using namespace service_account_test;  // the fixture and its handlers

class ServiceAccountLockTest : public ServiceAccountLocalServiceTest {
 protected:
  void SetUp() override {
    clock_ = manual_;
    ServiceAccountLocalServiceTest::SetUp();
    if (HasFatalFailure()) return;
    SetExtraLock(true);
  }
  void SetExtraLock(bool on) {
    eClient& client = *static_cast<eClient*>(client_);
    const eSettings previous = *client.Settings();
    eSettings settings = previous;
    settings.UseExtraLock = on;
    client.SetupSettings(settings);
    list_->GeneralSettingsChanged(previous);
  }
  // Registers and watches the lock's changes.
  std::shared_ptr<eRDAccount> Registered() {
    std::shared_ptr<eRDAccount> account = AddAndRegister();
    if (account) Watch(*account);
    return account;
  }
  void Watch(eRDAccount& account) {
    account.GetExtraLock()->SetupChangeHandler([this](std::shared_ptr<iRDAccount> who) {
      changes.push_back(who && who->IsAuthorized() ? 1 : 0);
    });
  }
  // Lets `seconds` pass without user activity, then one step.
  void Idle(int64_t seconds) {
    manual_->Advance(seconds);
    client_->Update();
    list_->Update();
  }

  std::shared_ptr<eManualClock> manual_ = std::make_shared<eManualClock>();
  std::vector<int> changes;
};

TEST_F(ServiceAccountLockTest, ClosesAfterTheIdlePeriodsAndOpensByPasswordOrBiometrics) {
  std::shared_ptr<eRDAccount> account = Registered();
  ASSERT_NE(account, nullptr);
  iRDAExtraLock& lock = *account->GetExtraLock();
  EXPECT_TRUE(account->ExtraLock().IsEnabled());
  EXPECT_FALSE(lock.IsLocked());  // a typed password: enabled open
  EXPECT_EQ(lock.UnlockByPassword(kPassword), RDA_UNLOCK_FAIL_NOT_LOCKED);

  account->UpdateUIActive();
  Idle(299);
  EXPECT_FALSE(lock.IsLocked());
  Idle(1);
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_EQ(changes, std::vector<int>{1});

  EXPECT_EQ(lock.UnlockByPassword(""), RDA_UNLOCK_FAIL_EMPTY_PASSWORD);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lock.UnlockByPassword("wrong"), RDA_UNLOCK_FAIL_INVALID_PASSWORD);
  EXPECT_EQ(account->ExtraLock().InvalidAttempts(), 3);
  EXPECT_EQ(lock.UnlockByPassword(kPassword), RDA_UNLOCK_SUCCESS);
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(account->ExtraLock().InvalidAttempts(), 0);
  EXPECT_EQ(changes, (std::vector<int>{1, 1}));

  // In the background the period is two minutes.
  account->Background(true);
  account->UpdateUIActive();
  Idle(119);
  EXPECT_FALSE(lock.IsLocked());
  Idle(1);
  EXPECT_TRUE(lock.IsLocked());
  lock.UnlockByBIOProtection();
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(changes.size(), 4u);

  // Without a handler nobody hears of the changes.
  lock.SetupChangeHandler(nullptr);
  account->Background(false);
  Idle(300);
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
}

TEST_F(ServiceAccountLockTest, TheSeventhWrongPasswordLogsTheAccountOut) {
  std::shared_ptr<eRDAccount> account = Registered();
  ASSERT_NE(account, nullptr);
  iRDAExtraLock& lock = *account->GetExtraLock();
  Idle(300);
  ASSERT_TRUE(lock.IsLocked());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lock.UnlockByPassword("wrong"), RDA_UNLOCK_FAIL_INVALID_PASSWORD);
    EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED) << i;
  }
  EXPECT_EQ(lock.UnlockByPassword("wrong"), RDA_UNLOCK_FAIL_INVALID_PASSWORD);
  EXPECT_EQ(account->State(), iRDAccount::LOGGING_OUT);
  ASSERT_TRUE(StepUntil([&] { return account->IsLoggedOut(); }));
  // Logging out disabled the lock and opened it.
  EXPECT_FALSE(account->ExtraLock().IsEnabled());
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(lock.UnlockByPassword(kPassword), RDA_UNLOCK_FAIL_NOT_LOCKED);
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
}

TEST_F(ServiceAccountLockTest, TheRememberedHashEnablesItClosedAndTheSettingSwitchesIt) {
  std::shared_ptr<eRDAccount> account = Registered();
  ASSERT_NE(account, nullptr);
  const std::string hash = account->Activity().Hash();
  ASSERT_NO_FATAL_FAILURE(LogOut(*account));
  account->Activity().Store(hash);

  std::shared_ptr<eAuthHandler> handler;
  std::shared_ptr<iRDAExecutor_Authorization> executor = Authorize(*account, "", handler);
  ASSERT_NE(executor, nullptr);
  EXPECT_TRUE(executor->IsAuthCheckByHashStarted());
  EXPECT_TRUE(account->GetExtraLock()->IsLocked());
  EXPECT_EQ(account->GetExtraLock()->UnlockByPassword(kPassword), RDA_UNLOCK_SUCCESS);

  // Switched off while authorized: disabled (the account then logs out).
  {
    SetExtraLock(false);
    EXPECT_FALSE(account->ExtraLock().IsEnabled());
    ASSERT_TRUE(StepUntil([&] { return account->IsLoggedOut(); }));
  }
  // Off at the authorization: the lock stays disabled and never closes.
  executor = Authorize(*account, kPassword, handler);
  EXPECT_FALSE(account->ExtraLock().IsEnabled());
  Idle(600);
  EXPECT_FALSE(account->GetExtraLock()->IsLocked());
  // Switched on while authorized: enabled open.
  SetExtraLock(true);
  EXPECT_TRUE(account->ExtraLock().IsEnabled());
  EXPECT_FALSE(account->GetExtraLock()->IsLocked());
}

}  // namespace
}  // namespace xClientWithEmail
