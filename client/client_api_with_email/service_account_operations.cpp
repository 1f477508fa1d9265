// The operations through which a service account starts its work at
// the service: each checks its arguments and the account's state, creates
// the matching action with the account's service client, starts it, adds it
// to the running actions and hands it back through its executor. Refusals
// are reported only through the result and its log line.
#include "client_api_with_email/internal/service_account.h"
#include "client_api_with_email/internal/service_account_action_resource.h"
#include "client_api_with_email/internal/service_account_action_user.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// The common tail: starts the action and keeps it running; false (and the
// action dropped) when it refused to start.
template <class Action>
bool StartAction(eRDAccountActions& actions, const std::shared_ptr<Action>& action) {
  if (!action->Start()) return false;
  actions.Add(action);
  return true;
}

}  // namespace

eRDAccountChangePasswordStartResult eRDAccount::ChangePassword(
    std::shared_ptr<iRDAHandler_ChangePassword> handler,
    std::shared_ptr<iRDAExecutor_PasswordChange>& executor) {
  RDA_LOG("CWE / eRDAccount / ChangePassword");
  if (!handler || executor) {
    RDA_LOG("CWE / eRDAccount / ChangePassword. return FAIL_PARAMETERS");
    return RDA_CHANGE_PASSWORD_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / ChangePassword. return FAIL_NOT_AUTHORIZED");
    return RDA_CHANGE_PASSWORD_FAIL_NOT_AUTHORIZED;
  }
  if (actions_->HasActivePasswordChange()) {
    RDA_LOG("CWE / eRDAccount / ChangePassword. return FAIL_ALREADY_PASSWORD_CHANGING");
    return RDA_CHANGE_PASSWORD_FAIL_ALREADY_PASSWORD_CHANGING;
  }
  auto action = std::make_shared<eRDAccountAction_ChangePassword>(this, ActionsClient(),
                                                                  std::move(handler));
  // The password change never refuses to start.
  if (StartAction(*actions_, action)) executor = action;
  RDA_LOG("CWE / eRDAccount / ChangePassword. return SUCCESS");
  return RDA_CHANGE_PASSWORD_SUCCESS;
}

eRDAccountUserCheckStartResult eRDAccount::UserCheck(const std::string& login,
                                                     std::shared_ptr<iRDAHandler_UserCheck> handler,
                                                     std::shared_ptr<iRDAExecutor_UserCheck>& executor) {
  RDA_LOG("CWE / eRDAccount / UserCheck");
  if (login.empty() || !handler || executor) {
    RDA_LOG("CWE / eRDAccount / UserCheck. return FAIL_PARAMETERS");
    return RDA_USER_CHECK_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / UserCheck. return FAIL_NOT_AUTHORIZED");
    return RDA_USER_CHECK_FAIL_NOT_AUTHORIZED;
  }
  auto action = std::make_shared<eRDAccountAction_UserCheck>(login, this, ActionsClient(),
                                                             std::move(handler));
  if (!StartAction(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / UserCheck. return FAIL_PARAMETERS");
    return RDA_USER_CHECK_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / UserCheck. return SUCCESS");
  return RDA_USER_CHECK_SUCCESS;
}

eRDAccountUserPhoneNumberSetStartResult eRDAccount::UserPhoneNumberSet(
    const std::string& login, const std::string& phone_number,
    std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler,
    std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>& executor) {
  RDA_LOG("CWE / eRDAccount / UserPhoneNumberSet");
  if (login.empty() || phone_number.empty() || !handler || executor) {
    RDA_LOG("CWE / eRDAccount / UserPhoneNumberSet. return FAIL_PARAMETERS");
    return RDA_PHONE_SET_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / UserPhoneNumberSet. return FAIL_NOT_AUTHORIZED");
    return RDA_PHONE_SET_FAIL_NOT_AUTHORIZED;
  }
  auto action = std::make_shared<eRDAccountAction_UserPhoneNumberSet>(
      login, phone_number, this, ActionsClient(), std::move(handler));
  if (!StartAction(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / UserPhoneNumberSet. return FAIL_PARAMETERS");
    return RDA_PHONE_SET_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / UserPhoneNumberSet. return SUCCESS");
  return RDA_PHONE_SET_SUCCESS;
}

int eRDAccount::ResourseSetRead(const xRD::eLink& link, eRDAResourceSetReadCallback on_complete) {
  RDA_LOG("CWE / eRDAccount / ResourseSetRead");
  if (!on_complete) {
    RDA_LOG("CWE / eRDAccount / ResourseSetRead. return FAIL_PARAMETERS");
    return RDA_RESOURCE_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / ResourseSetRead. return FAIL_NOT_AUTHORIZED");
    return RDA_RESOURCE_FAIL_NOT_AUTHORIZED;
  }
  if (!link.IsValid) {
    RDA_LOG("CWE / eRDAccount / ResourseSetRead. return FAIL_LINK_NOT_VALID");
    return RDA_RESOURCE_FAIL_LINK_NOT_VALID;
  }
  auto action = std::make_shared<eRDAccountAction_ResourceSetRead>(link, ActionsClient(),
                                                                   std::move(on_complete));
  if (!StartAction(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / ResourseSetRead. return FAIL_PARAMETERS");
    return RDA_RESOURCE_FAIL_PARAMETERS;
  }
  RDA_LOG("CWE / eRDAccount / ResourseSetRead. return SUCCESS");
  return RDA_RESOURCE_SUCCESS;
}

int eRDAccount::ResourceRecall(const xRD::eLink& link, uint64_t recall_date_time,
                               std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                               std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) {
  RDA_LOG("CWE / eRDAccount / ResourceRecall");
  if (!handler) {
    RDA_LOG("CWE / eRDAccount / ResourceRecall. return FAIL_PARAMETERS");
    return RDA_RESOURCE_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / ResourceRecall. return FAIL_NOT_AUTHORIZED");
    return RDA_RESOURCE_FAIL_NOT_AUTHORIZED;
  }
  if (!link.IsValid) {
    RDA_LOG("CWE / eRDAccount / ResourceRecall. return FAIL_LINK_NOT_VALID");
    return RDA_RECALL_FAIL_LINK_NOT_VALID;
  }
  auto action = std::make_shared<eRDAccountAction_ResourceRecall>(link, recall_date_time, this,
                                                                  ActionsClient(), std::move(handler));
  if (!StartAction(*actions_, action)) {
    executor.reset();
    RDA_LOG("CWE / eRDAccount / ResourceRecall. return FAIL_PARAMETERS");
    return RDA_RESOURCE_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / ResourceRecall. return SUCCESS");
  return RDA_RESOURCE_SUCCESS;
}

int eRDAccount::ResourceDeliveryInfosGet(const xRD::eLink& link,
                                         std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler) {
  RDA_LOG("CWE / eRDAccount / ResourceDeliveryInfosGet");
  if (!handler) {
    RDA_LOG("CWE / eRDAccount / ResourceDeliveryInfosGet. return FAIL_PARAMETERS");
    return RDA_RESOURCE_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / ResourceDeliveryInfosGet. return FAIL_NOT_AUTHORIZED");
    return RDA_RESOURCE_FAIL_NOT_AUTHORIZED;
  }
  if (!link.IsValid) {
    RDA_LOG("CWE / eRDAccount / ResourceDeliveryInfosGet. return FAIL_LINK_NOT_VALID");
    return RDA_RESOURCE_FAIL_LINK_NOT_VALID;
  }
  auto action = std::make_shared<eRDAccountAction_DeliveryInfosGet>(link, this, ActionsClient(),
                                                                    std::move(handler));
  if (!StartAction(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / ResourceDeliveryInfosGet. return FAIL_PARAMETERS");
    return RDA_RESOURCE_FAIL_PARAMETERS;
  }
  RDA_LOG("CWE / eRDAccount / ResourceDeliveryInfosGet. return SUCCESS");
  return RDA_RESOURCE_SUCCESS;
}

}  // namespace xClientWithEmail
