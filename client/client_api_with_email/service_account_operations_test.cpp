// The operations of a service account that start user actions, against the
// local service with the real service client library: user checks of a
// user, of an address that is not one and of one whose phone number was
// set; the phone set-up and its repetition; a password change from the
// current to the new password, after which the new one logs in; and the
// entry checks with their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/resource_link.h"
#include "client_api_with_email/internal/service_account_action_user.h"
#include "client_api_with_email/internal/service_account_local_service_test_support.h"

namespace xClientWithEmail {
namespace {

using namespace service_account_test;  // the fixture and its handlers

constexpr const char* kNewPassword = "tr0ub4dor & 3";

class eUserCheckDone : public iRDAHandler_UserCheck {
 public:
  void OnComplete(std::shared_ptr<iRDAccount> account,
                  std::shared_ptr<iRDAExecutor_UserCheck>) override {
    accounts.push_back(account);
  }
  std::vector<std::shared_ptr<iRDAccount>> accounts;
};
class ePhoneSetDone : public iRDAHandler_UserPhoneNumberSet {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>, std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>) override {
    ++count;
  }
  int count = 0;
};
using ePwState = iRDAExecutor_PasswordChange::eState;
class ePasswordStates : public iRDAHandler_ChangePassword {
 public:
  void OnStateChange(std::shared_ptr<iRDAccount>, ePwState current, ePwState) override {
    states.push_back(current);
  }
  std::vector<ePwState> states;
};

class eRecallDone : public iRDAHandler_ResourceRecall {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>, std::shared_ptr<iRDAExecutor_ResourceRecall>) override {
    ++count;
  }
  int count = 0;
};
class eInfosDone : public iRDAHandler_ResourceDeliveryInfosGet {
 public:
  void OnComplete(std::shared_ptr<iRDAccount>, std::shared_ptr<iRDAExecutor_DeliveryInfosGet>) override {
    ++count;
  }
  int count = 0;
};

// A link of the right form that names no resource of the service.
std::string UnknownLinkText() {
  xBase::eLink link;
  link.serviceName = kService;
  link.number1 = 11;
  link.number2 = 987654;
  link.number3 = 33;
  link.SetDateTime(1700000000);
  return link.ToString();
}

class ServiceAccountOperationsTest : public ServiceAccountLocalServiceTest {
 protected:
  // Checks `login` and waits for the answer.
  std::shared_ptr<iRDAExecutor_UserCheck> Check(eRDAccount& account, const std::string& login) {
    auto done = std::make_shared<eUserCheckDone>();
    std::shared_ptr<iRDAExecutor_UserCheck> executor;
    EXPECT_EQ(account.UserCheck(login, done, executor), RDA_USER_CHECK_SUCCESS);
    EXPECT_TRUE(executor);
    if (!executor) return executor;
    EXPECT_TRUE(StepUntil([&] { return !done->accounts.empty() && account.Actions().IsEmpty(); }));
    EXPECT_EQ(done->accounts.size(), 1u);
    if (!done->accounts.empty()) {
      EXPECT_EQ(done->accounts[0].get(), &account);
    }
    EXPECT_EQ(executor->RDAccount().get(), &account);
    return executor;
  }
  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> SetPhone(eRDAccount& account, const std::string& login,
                                                            const std::string& phone) {
    auto done = std::make_shared<ePhoneSetDone>();
    std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> executor;
    EXPECT_EQ(account.UserPhoneNumberSet(login, phone, done, executor), RDA_PHONE_SET_SUCCESS);
    EXPECT_TRUE(executor);
    if (!executor) return executor;
    EXPECT_TRUE(StepUntil([&] { return done->count > 0; }));
    EXPECT_EQ(done->count, 1);
    return executor;
  }
};

TEST_F(ServiceAccountOperationsTest, UserChecksAndAPhoneNumberGiveTheServicesAnswers) {
  ASSERT_TRUE(service_->GetStore().AddUser("bob@example.com", "+15550100200"));
  std::shared_ptr<eRDAccount> account = AddAndRegister();
  ASSERT_NE(account, nullptr);

  std::shared_ptr<iRDAExecutor_UserCheck> bob = Check(*account, "bob@example.com");
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(bob->IsChecked());
  EXPECT_EQ(bob->Result(), 0);  // a user of the service

  std::shared_ptr<iRDAExecutor_UserCheck> carol = Check(*account, "carol@example.net");
  ASSERT_NE(carol, nullptr);
  EXPECT_TRUE(carol->IsChecked());
  EXPECT_EQ(carol->Result(), -1);  // needs a phone number

  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> phone =
      SetPhone(*account, "carol@example.net", "+15550100300");
  ASSERT_NE(phone, nullptr);
  EXPECT_TRUE(phone->IsAssigned());
  EXPECT_EQ(phone->Result(), 0);
  carol = Check(*account, "carol@example.net");
  ASSERT_NE(carol, nullptr);
  EXPECT_EQ(carol->Result(), 1);  // reachable now

  // The service keeps the first number; a user's own cannot be set.
  phone = SetPhone(*account, "carol@example.net", "+15550100301");
  ASSERT_NE(phone, nullptr);
  EXPECT_TRUE(phone->IsFail());
  EXPECT_EQ(phone->Result(), -6);
  phone = SetPhone(*account, "bob@example.com", "+15550100302");
  ASSERT_NE(phone, nullptr);
  EXPECT_TRUE(phone->IsFail());
  EXPECT_EQ(phone->Result(), -5);
}

TEST_F(ServiceAccountOperationsTest, APasswordChangeSetsTheNewPasswordForTheNextLogin) {
  std::shared_ptr<eRDAccount> account = AddAndRegister();
  ASSERT_NE(account, nullptr);
  const std::string old_hash = account->Activity().Hash();

  auto states = std::make_shared<ePasswordStates>();
  std::shared_ptr<iRDAExecutor_PasswordChange> executor;
  ASSERT_EQ(account->ChangePassword(states, executor), RDA_CHANGE_PASSWORD_SUCCESS);
  ASSERT_NE(executor, nullptr);
  std::shared_ptr<iRDAExecutor_PasswordChange> second;
  EXPECT_EQ(account->ChangePassword(std::make_shared<ePasswordStates>(), second),
            RDA_CHANGE_PASSWORD_FAIL_ALREADY_PASSWORD_CHANGING);
  EXPECT_EQ(second, nullptr);

  ASSERT_TRUE(StepUntil([&] { return executor->State() == ePwState::WAIT_CURRENT_PASSWORD; }));
  EXPECT_EQ(executor->SetupPasswordNew(kNewPassword), -1);
  // A wrong current password is asked for again.
  ASSERT_EQ(executor->CheckPasswordCurrent("not the password"), 0);
  ASSERT_TRUE(StepUntil([&] { return executor->State() != ePwState::CHECKING_CURRENT_PASSWORD; }));
  ASSERT_EQ(executor->State(), ePwState::WAIT_CURRENT_PASSWORD);
  EXPECT_EQ(executor->FailAuthChangeStartResult(), -2);
  EXPECT_EQ(executor->NextTryAfter(), 0u);
  ASSERT_TRUE(StepUntil([&] { return executor->CheckPasswordCurrent(kPassword) == 0; }));
  ASSERT_TRUE(StepUntil([&] { return executor->State() != ePwState::CHECKING_CURRENT_PASSWORD; }));
  ASSERT_EQ(executor->State(), ePwState::WAIT_NEW_PASSWORD);
  ASSERT_EQ(executor->SetupPasswordNew(kNewPassword), 0);
  ASSERT_TRUE(StepUntil([&] { return executor->IsCompleted(); }));
  EXPECT_EQ(executor->State(), ePwState::SUCCESS_SET);
  EXPECT_EQ(states->states.back(), ePwState::SUCCESS_SET);
  EXPECT_EQ(executor->RDAccount(), account);
  // The new password is remembered, not the old one.
  EXPECT_NE(account->Activity().Hash(), old_hash);
  EXPECT_TRUE(account->IsPasswordValid(kNewPassword));
  EXPECT_FALSE(account->IsPasswordValid(kPassword));
  ASSERT_TRUE(StepUntil([&] { return account->Actions().IsEmpty(); }));

  // A new change may start once the first ended; the new password logs in.
  std::shared_ptr<iRDAExecutor_PasswordChange> again;
  EXPECT_EQ(account->ChangePassword(std::make_shared<ePasswordStates>(), again),
            RDA_CHANGE_PASSWORD_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(LogOut(*account));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->CheckPasswordCurrent(kNewPassword), -1);  // stopped with the logout
  std::shared_ptr<eAuthHandler> handler;
  std::shared_ptr<iRDAExecutor_Authorization> login =
      RunAuthorization(*account, kNewPassword, {kPassword, kNewPassword}, handler);
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(account->State(), iRDAccount::AUTHORIZED);
  EXPECT_EQ(std::count(handler->states.begin(), handler->states.end(), eAuthState::WAIT_AUTH_CHECK), 2);
}

// The entry checks, in their order: the arguments, then the account's state.
TEST_F(ServiceAccountOperationsTest, TheEntriesCheckArgumentsThenTheState) {
  auto added = std::make_shared<eAddCount>();
  ASSERT_EQ(list_->AccountAdd(kService, added), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
  std::shared_ptr<eRDAccount> account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->State(), iRDAccount::LOGGED_OUT);

  auto check = std::make_shared<eUserCheckDone>();
  auto phone = std::make_shared<ePhoneSetDone>();
  auto password = std::make_shared<ePasswordStates>();
  std::shared_ptr<iRDAExecutor_UserCheck> held_check;
  std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> held_phone;
  std::shared_ptr<iRDAExecutor_PasswordChange> held_password;
  const auto operations = [&](eRDAccount& a) -> std::vector<std::pair<const char*, int>> {
    std::shared_ptr<iRDAExecutor_UserCheck> c;
    std::shared_ptr<iRDAExecutor_UserPhoneNumberSet> p;
    std::shared_ptr<iRDAExecutor_PasswordChange> w;
    return {
        {"check, no login", a.UserCheck("", check, c)},
        {"check, no handler", a.UserCheck("bob@example.com", nullptr, c)},
        {"check, executor held", a.UserCheck("bob@example.com", check, held_check)},
        {"check", a.UserCheck("bob@example.com", check, c)},
        {"phone, no login", a.UserPhoneNumberSet("", "+15550100300", phone, p)},
        {"phone, no number", a.UserPhoneNumberSet("bob@example.com", "", phone, p)},
        {"phone, no handler", a.UserPhoneNumberSet("bob@example.com", "+15550100300", nullptr, p)},
        {"phone, executor held", a.UserPhoneNumberSet("bob@example.com", "+15550100300", phone, held_phone)},
        {"phone", a.UserPhoneNumberSet("bob@example.com", "+15550100300", phone, p)},
        {"password, no handler", a.ChangePassword(nullptr, w)},
        {"password, executor held", a.ChangePassword(password, held_password)},
        {"password", a.ChangePassword(password, w)},
    };
  };
  held_check = std::make_shared<eRDAccountAction_UserCheck>("x@example.com", nullptr, nullptr, check);
  held_phone = std::make_shared<eRDAccountAction_UserPhoneNumberSet>("x@example.com", "+1", nullptr,
                                                                     nullptr, phone);
  held_password = std::make_shared<eRDAccountAction_ChangePassword>(nullptr, nullptr, password);
  const std::vector<std::pair<const char*, int>> expected = {
      {"check, no login", -2},     {"check, no handler", -2},  {"check, executor held", -2},
      {"check", -1},               {"phone, no login", -2},    {"phone, no number", -2},
      {"phone, no handler", -2},   {"phone, executor held", -2}, {"phone", -1},
      {"password, no handler", -2}, {"password, executor held", -2}, {"password", -1},
  };
  const auto results = operations(*account);
  ASSERT_EQ(results.size(), expected.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].second, expected[i].second) << results[i].first;
  }
  EXPECT_TRUE(account->Actions().IsEmpty());
  EXPECT_TRUE(check->accounts.empty());
  EXPECT_EQ(phone->count, 0);
  EXPECT_TRUE(password->states.empty());
}

// The resource entries check the handler, then the state, then the link;
// an invalid link is -6, but -7 for a recall.
TEST_F(ServiceAccountOperationsTest, TheResourceEntriesCheckTheHandlerThenTheStateThenTheLink) {
  auto added = std::make_shared<eAddCount>();
  ASSERT_EQ(list_->AccountAdd(kService, added), RDA_ADD_SUCCESS);
  ASSERT_TRUE(StepUntil([&] { return added->count > 0; }));
  std::shared_ptr<eRDAccount> account = list_->FindAccount(kService);
  ASSERT_NE(account, nullptr);

  const xRD::eLink invalid("not a link");
  const xRD::eLink unknown(UnknownLinkText());
  ASSERT_TRUE(unknown.IsValid);
  auto read_results = std::make_shared<std::vector<int>>();
  const eRDAResourceSetReadCallback on_read = [read_results](int result) {
    read_results->push_back(result);
  };
  auto recalled = std::make_shared<eRecallDone>();
  auto infos = std::make_shared<eInfosDone>();
  std::shared_ptr<iRDAExecutor_ResourceRecall> recall;
  const auto entries = [&](const xRD::eLink& link) {
    return std::vector<int>{account->ResourseSetRead(link, nullptr),
                            account->ResourseSetRead(link, on_read),
                            account->ResourceRecall(link, 0, nullptr, recall),
                            account->ResourceRecall(link, 0, recalled, recall),
                            account->ResourceDeliveryInfosGet(link, nullptr),
                            account->ResourceDeliveryInfosGet(link, infos)};
  };
  EXPECT_EQ(entries(invalid), (std::vector<int>{-2, -1, -2, -1, -2, -1}));  // logged out

  std::shared_ptr<eAuthHandler> handler;
  ASSERT_NE(Authorize(*account, kPassword, handler), nullptr);
  EXPECT_EQ(entries(invalid), (std::vector<int>{-2, -6, -2, -7, -2, -6}));
  EXPECT_TRUE(account->Actions().IsEmpty());
  EXPECT_EQ(recall, nullptr);

  // A link of the right form starts all three, and each ends and reports
  // once; the set-read of a link the client has no record of is answered at
  // once (-2: no record), after its start result.
  EXPECT_EQ(entries(unknown), (std::vector<int>{-2, 0, -2, 0, -2, 0}));
  ASSERT_NE(recall, nullptr);
  EXPECT_EQ(account->Actions().Count(), 3u);
  ASSERT_TRUE(StepUntil(
      [&] { return recalled->count > 0 && infos->count > 0 && !read_results->empty(); }));
  EXPECT_EQ(recalled->count, 1);
  EXPECT_EQ(infos->count, 1);
  EXPECT_EQ(*read_results, std::vector<int>{-2});
  EXPECT_TRUE(recall->IsCompleted());
  // A held recall executor is replaced by the next one.
  std::shared_ptr<iRDAExecutor_ResourceRecall> first = recall;
  EXPECT_EQ(account->ResourceRecall(unknown, 0, recalled, recall), 0);
  EXPECT_NE(recall, first);
}

}  // namespace
}  // namespace xClientWithEmail
