// The content entries of a service account: the upload of a file or a buffer
// and the load of a resource by its link. Each checks its arguments and the
// account's state, starts the action and lists it with the account's running
// actions, and hands it back as its executor.
#include "client_api_with_email/internal/service_account.h"

#include "client_api_with_email/internal/service_account_action_content.h"
#include "zvk_base/error.h"

namespace xClientWithEmail {

#define RDA_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

namespace {

// Starts the action and lists it; false when its Start refused.
template <typename Action>
bool StartListed(eRDAccountActions& actions, const std::shared_ptr<Action>& action) {
  if (!action->Start()) return false;
  actions.Add(action);
  return true;
}

}  // namespace

eRDAccountUserCryptocontentUploadStartResult eRDAccount::CryptocontentUpload(
    const std::string& file_path, int restrictions, const eStrings& addressees,
    std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
    std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) {
  RDA_LOG("CWE / eRDAccount / CryptocontentUpload");
  if (file_path.empty() || addressees.empty() || !handler || executor) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_PARAMETERS");
    return RDA_UPLOAD_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_NOT_AUTHORIZED");
    return RDA_UPLOAD_FAIL_NOT_AUTHORIZED;
  }
  auto action = std::make_shared<eRDAccountAction_CryptomailUploader>(
      file_path, restrictions, addressees, ActionsClient(), std::move(handler));
  if (!StartListed(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_PARAMETERS");
    return RDA_UPLOAD_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return SUCCESS");
  return RDA_UPLOAD_SUCCESS;
}

eRDAccountUserCryptocontentUploadStartResult eRDAccount::CryptocontentUpload(
    const void* buffer, int size, int restrictions, const eStrings& addressees,
    std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
    std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) {
  RDA_LOG("CWE / eRDAccount / CryptocontentUpload");
  if (buffer == nullptr || size <= 0 || addressees.empty() || !handler || executor) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_PARAMETERS");
    return RDA_UPLOAD_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_NOT_AUTHORIZED");
    return RDA_UPLOAD_FAIL_NOT_AUTHORIZED;
  }
  auto action = std::make_shared<eRDAccountAction_CryptomailUploader>(
      buffer, static_cast<size_t>(size), restrictions, addressees, ActionsClient(),
      std::move(handler));
  if (!StartListed(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_PARAMETERS");
    return RDA_UPLOAD_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return SUCCESS");
  return RDA_UPLOAD_SUCCESS;
}

eRDAccountUserCryptocontentUploadStartResult eRDAccount::CryptocontentUpload(
    eReferencedHolder<xCFS::eRefRawBuffer> bytes, int restrictions, const eStrings& addressees,
    std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
    std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) {
  RDA_LOG("CWE / eRDAccount / CryptocontentUpload");
  if (!bytes || bytes->GetSize() == 0 || addressees.empty() || !handler || executor) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_PARAMETERS");
    return RDA_UPLOAD_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_NOT_AUTHORIZED");
    return RDA_UPLOAD_FAIL_NOT_AUTHORIZED;
  }
  auto action = std::make_shared<eRDAccountAction_CryptomailUploader>(
      std::move(bytes), restrictions, addressees, ActionsClient(), std::move(handler));
  if (!StartListed(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return FAIL_PARAMETERS");
    return RDA_UPLOAD_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / CryptocontentUpload. return SUCCESS");
  return RDA_UPLOAD_SUCCESS;
}

eRDAccountCryptocontentLoadStartResult eRDAccount::CryptocontentLoad(
    const xRD::eLink& link, const std::string& target_path, const std::string& sender,
    std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
    std::shared_ptr<iRDAExecutor_CryptocontentLoad>& executor) {
  RDA_LOG("CWE / eRDAccount / CryptocontentLoad");
  // An empty sender is passed on: the service then checks no sender, and
  // the load reports the sender the service names.
  if (!link.IsValid || !handler || executor) {
    RDA_LOG("CWE / eRDAccount / CryptocontentLoad. return FAIL_PARAMETERS");
    return RDA_LOAD_FAIL_PARAMETERS;
  }
  if (!IsAuthorized()) {
    RDA_LOG("CWE / eRDAccount / CryptocontentLoad. return FAIL_NOT_AUTHORIZED");
    return RDA_LOAD_FAIL_NOT_AUTHORIZED;
  }
  if (actions_->HasActiveLoad(link)) {
    RDA_LOG("CWE / eRDAccount / CryptocontentLoad. return FAIL_ALREADY_LOADING_LINK");
    return RDA_LOAD_FAIL_ALREADY_LOADING_LINK;
  }
  auto action = std::make_shared<eRDAccountAction_CryptomailLoader>(
      ActionsClient(), link, target_path, sender, std::move(handler));
  if (!StartListed(*actions_, action)) {
    RDA_LOG("CWE / eRDAccount / CryptocontentLoad. return FAIL_PARAMETERS");
    return RDA_LOAD_FAIL_PARAMETERS;
  }
  executor = action;
  RDA_LOG("CWE / eRDAccount / CryptocontentLoad. return SUCCESS");
  return RDA_LOAD_SUCCESS;
}

}  // namespace xClientWithEmail
