// What a cryptomail sender uses of the core's service account and of the
// e-mail account that owns it.
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
#include "client_api_with_email/internal/email_account.h"
#include "client_api_with_email/internal/service_account.h"

namespace xClientWithEmail {

namespace {

// Forwards each call either to the service account or to the e-mail account reached through its
// host. The e-mail account is looked up anew on each call and may be null, so every method that
// uses it has its own outcome for that case. The service account is not checked: it must not be
// null.
class eRDAccountSenderAccount : public iCryptomailSenderAccount {
 public:
  explicit eRDAccountSenderAccount(std::shared_ptr<eRDAccount> account)
      : account_(std::move(account)) {}

  std::shared_ptr<iRDAccount> Account() const override { return account_; }
  bool IsAuthorized() const override { return account_->IsAuthorized(); }
  bool IsPastLoggedOut() const override { return account_->IsPastLoggedOut(); }
  // The service account's own address; MailboxEmail() prefers that of the e-mail account, so the
  // two can differ.
  const eEmail& Email() const override { return account_->Email(); }
  int UserCheck(const std::string& login, std::shared_ptr<iRDAHandler_UserCheck> handler,
                std::shared_ptr<iRDAExecutor_UserCheck>& executor) override {
    return account_->UserCheck(login, std::move(handler), executor);
  }
  int UserPhoneNumberSet(const std::string& login, const std::string& phone,
                         std::shared_ptr<iRDAHandler_UserPhoneNumberSet> handler,
                         std::shared_ptr<iRDAExecutor_UserPhoneNumberSet>& executor) override {
    return account_->UserPhoneNumberSet(login, phone, std::move(handler), executor);
  }
  // The three upload methods have distinct names here but end in overloads of one
  // CryptocontentUpload, chosen by the type of the first arguments: a path, a pointer with an int
  // size, or a shared buffer.
  int CryptocontentUploadFile(const std::string& path, int restrictions,
                              const eStrings& addressees,
                              std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                              std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) override {
    return account_->CryptocontentUpload(path, restrictions, addressees, std::move(handler),
                                         executor);
  }
  // A size of 2147483647 still passes; 2147483648 is refused before the service account is called,
  // with the handler unused and `executor` left as it was. Without the check the cast below could
  // turn a large size into a negative or a much smaller one.
  int CryptocontentUploadMemory(const void* buffer, size_t size, int restrictions,
                                const eStrings& addressees,
                                std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) override {
    // The service account takes sizes as int: a larger buffer is refused.
    if (size > static_cast<size_t>(INT32_MAX)) return RDA_UPLOAD_FAIL_PARAMETERS;
    return account_->CryptocontentUpload(buffer, static_cast<int>(size), restrictions, addressees,
                                         std::move(handler), executor);
  }
  // The holder is moved on and no size is narrowed here, so the int limit of
  // CryptocontentUploadMemory is not applied.
  int CryptocontentUploadShared(eReferencedHolder<xCFS::eRefRawBuffer> bytes, int restrictions,
                                const eStrings& addressees,
                                std::shared_ptr<iRDAHandler_CryptocontentUpload> handler,
                                std::shared_ptr<iRDAExecutor_CryptocontentUpload>& executor) override {
    return account_->CryptocontentUpload(std::move(bytes), restrictions, addressees,
                                         std::move(handler), executor);
  }
  int ResourceRecall(const xRD::eLink& link, uint64_t date,
                     std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                     std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) override {
    return account_->ResourceRecall(link, date, std::move(handler), executor);
  }
  std::string MailboxEmail() const override {
    eEmailAccount* mail = account_->Host().EmailAccount();
    return mail ? mail->Email().Value() : account_->Email().Value();
  }
  // Without an e-mail account the answer is SMTP_IMAP, so a caller cannot tell that case from a
  // real SMTP/IMAP account by this value.
  int ServiceType() const override {
    eEmailAccount* mail = account_->Host().EmailAccount();
    return mail ? static_cast<int>(mail->ServiceType()) : static_cast<int>(xEmail::SMTP_IMAP);
  }
  // Without an e-mail account the address is dropped silently.
  void AddressesCacheAdd(const std::string& email) override {
    if (eEmailAccount* mail = account_->Host().EmailAccount()) mail->AddressesCacheAdd(email);
  }
  int SendEmail(const xEmail::eEmailMessage& message,
                std::function<void(xEmail::eSendEmailResult)> on_sent) override {
    eEmailAccount* mail = account_->Host().EmailAccount();
    // On this path `on_sent` is never called: the returned kFailed is the only sign of the
    // failure, so a caller must not wait for the callback.
    if (!mail) return eEmailAccount::kFailed;
    return mail->SendEmail(message, std::move(on_sent));
  }

 private:
  // Shared ownership keeps the service account alive as long as this adapter; the e-mail account
  // is only borrowed as a raw pointer within a call.
  std::shared_ptr<eRDAccount> account_;
};

}  // namespace

// The adapter class is local to this file, so other code gets it only through this function and
// sees just the interface. Each call makes a new adapter, and adapters made for the same account
// share it.
std::shared_ptr<iCryptomailSenderAccount> CryptomailSenderAccount(
    std::shared_ptr<eRDAccount> account) {
  return std::make_shared<eRDAccountSenderAccount>(std::move(account));
}

}  // namespace xClientWithEmail
