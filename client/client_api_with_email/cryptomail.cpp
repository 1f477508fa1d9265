// The cryptomail facade and its two executor registries.
#include "client_api_with_email/internal/cryptomail.h"

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/service_account.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xClientWithEmail {

namespace {

#define CM_LOG(text) xConsole::WarningS(__FILE__, __LINE__, (text))

// The e-mail account a service account belongs to (null when none).
eEmailAccount* EmailAccountOf(const eRDAccount& account) {
  return account.Host().EmailAccount();
}

}  // namespace

const char* CryptomailSendStartResultName(int result) {
  switch (result) {
    case CRYPTOMAIL_SEND_SUCCESS: return "SUCCESS";
    case CRYPTOMAIL_SEND_FAIL_PARAMETERS: return "FAIL_PARAMETERS";
    case CRYPTOMAIL_SEND_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN: return "FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN";
    case CRYPTOMAIL_SEND_FAIL_RD_ACCOUNT_NOT_LOGGED_IN: return "FAIL_RD_ACCOUNT_NOT_LOGGED_IN";
  }
  return "UNKNOWN_ENUM_ITEM";
}

const char* CryptomailLoadStartResultName(int result) {
  switch (result) {
    case CRYPTOMAIL_LOAD_SUCCESS: return "SUCCESS";
    case CRYPTOMAIL_LOAD_FAIL_PARAMETERS: return "FAIL_PARAMETERS";
    case CRYPTOMAIL_LOAD_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN: return "FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN";
    case CRYPTOMAIL_LOAD_FAIL_RD_ACCOUNT_NOT_LOGGED_IN: return "FAIL_RD_ACCOUNT_NOT_LOGGED_IN";
    case CRYPTOMAIL_LOAD_FAIL_ALREADY_LOADING: return "FAIL_ALREADY_LOADING";
    case CRYPTOMAIL_LOAD_FAIL_LINK_NOT_VALID: return "FAIL_LINK_NOT_VALID";
  }
  return "UNKNOWN_ENUM_ITEM";
}

// ---- registries -------------------------------------------------------------------

void eCryptomailExecutors::Update() {
  // Backwards, so that an erase never skips an element; an executor may
  // create or finish others from inside its step, so the index is checked
  // against the current size each time.
  for (size_t i = executors_.size(); i-- > 0;) {
    if (i >= executors_.size()) continue;
    std::shared_ptr<iCryptomailExecutorBase> executor = executors_[i];
    executor->Update();
    // The registry's element and `executor` are two references; any other
    // is the host's (or a completion still on its way), so the executor
    // stays.
    if (executor->IsCompleted() && !(executor->StaysWhileHeld() && executor.use_count() > 2)) {
      executor->Done();
      if (i < executors_.size() && executors_[i] == executor) {
        executors_.erase(executors_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

void eCryptomailExecutors::Done() {
  // Taken out first: a Done that calls back into the facade finds an empty
  // registry instead of a vector being walked.
  std::vector<std::shared_ptr<iCryptomailExecutorBase>> executors;
  executors.swap(executors_);
  for (auto& executor : executors) executor->Done();
}

bool eCryptomailExecutorsDownload::IsLoading(const xRD::eLink& link,
                                             const iRDAccount& account) const {
  for (const auto& executor : executors_) {
    if (executor->IsCompleted()) continue;
    if (IsLoaderOf(*executor, link, account.Email())) return true;
  }
  return false;
}

// ---- facade ------------------------------------------------------------------------

eCryptomail::eCryptomail(eClient& client)
    : executorsDownload_(*this),
      executorsUpload_(*this),
      cache_(std::make_unique<eCryptomailImapPathesCache>(client)),
      client_(client) {
  CM_LOG("CWE / eCryptomail / constructor");
}

eCryptomail::~eCryptomail() = default;

eClientCryptomailSendStartResult eCryptomail::CryptomailSend(
    std::shared_ptr<iRDAccount> account, std::shared_ptr<iCryptomailHandler_Sender> handler,
    std::shared_ptr<iCryptomailExecutor_Sender>& executor) {
  CM_LOG("CWE / eCryptomail / CryptomailSend");
  auto answer = [](eClientCryptomailSendStartResult result) {
    CM_LOG(std::string("CWE / eCryptomail / CryptomailSend. return ") +
           CryptomailSendStartResultName(result));
    return result;
  };
  if (!account || !handler || executor) return answer(CRYPTOMAIL_SEND_FAIL_PARAMETERS);
  // Only the core's own service accounts can send; any other kind of account
  // is a wrong parameter.
  auto rd_account = std::dynamic_pointer_cast<eRDAccount>(account);
  if (!rd_account) return answer(CRYPTOMAIL_SEND_FAIL_PARAMETERS);
  if (!rd_account->IsAuthorized()) return answer(CRYPTOMAIL_SEND_FAIL_RD_ACCOUNT_NOT_LOGGED_IN);
  eEmailAccount* email_account = EmailAccountOf(*rd_account);
  if (!email_account || email_account->SenderState() != LOGGED_IN) {
    return answer(CRYPTOMAIL_SEND_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN);
  }
  if (!executorsUpload_.SenderCreate(rd_account, std::move(handler), executor)) {
    // No sender could be made: nothing was registered.
    return answer(CRYPTOMAIL_SEND_FAIL_PARAMETERS);
  }
  return answer(CRYPTOMAIL_SEND_SUCCESS);
}

eClientCryptomailLoadStartResult eCryptomail::CryptomailLoad(
    const xRD::eLink& link, std::shared_ptr<iRDAccount> account,
    std::shared_ptr<iCryptomailHandler_Loader> handler,
    std::shared_ptr<iCryptomailExecutor_Loader>& executor) {
  CM_LOG("CWE / eCryptomail / CryptomailLoad");
  auto answer = [](eClientCryptomailLoadStartResult result) {
    CM_LOG(std::string("CWE / eCryptomail / CryptomailLoad. return ") +
           CryptomailLoadStartResultName(result));
    return result;
  };
  if (!account || !handler || executor) return answer(CRYPTOMAIL_LOAD_FAIL_PARAMETERS);
  auto rd_account = std::dynamic_pointer_cast<eRDAccount>(account);
  if (!rd_account) return answer(CRYPTOMAIL_LOAD_FAIL_PARAMETERS);
  if (!rd_account->IsAuthorized()) return answer(CRYPTOMAIL_LOAD_FAIL_RD_ACCOUNT_NOT_LOGGED_IN);
  if (!link.IsValid) return answer(CRYPTOMAIL_LOAD_FAIL_LINK_NOT_VALID);
  eEmailAccount* email_account = EmailAccountOf(*rd_account);
  if (!email_account || email_account->ReceiverState() != LOGGED_IN) {
    return answer(CRYPTOMAIL_LOAD_FAIL_EMAIL_ACCOUNT_NOT_LOGGED_IN);
  }
  if (executorsDownload_.IsLoading(link, *rd_account)) {
    return answer(CRYPTOMAIL_LOAD_FAIL_ALREADY_LOADING);
  }
  if (!executorsDownload_.LoaderCreate(link, rd_account, std::move(handler), executor)) {
    return answer(CRYPTOMAIL_LOAD_FAIL_PARAMETERS);
  }
  return answer(CRYPTOMAIL_LOAD_SUCCESS);
}

void eCryptomail::Update() {
  executorsDownload_.Update();
  executorsUpload_.Update();
}

void eCryptomail::Done() {
  CM_LOG("CWE / eCryptomail / Done");
  executorsDownload_.Done();
  executorsUpload_.Done();
  cache_->Clear();
}

}  // namespace xClientWithEmail
