// The service account's entries behind a loader: each call is the account's
// own operation.
#include "client_api_with_email/internal/cryptomail_executor_loader.h"

namespace xClientWithEmail {

// Passes the loader's request to the account and returns its code unchanged, so a refusal reaches
// the loader exactly as the account gave it.
int eCryptomailLoaderAccount::CryptocontentLoad(
    const xRD::eLink& link, const std::string& path, const std::string& sender,
    std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
    std::shared_ptr<iRDAExecutor_CryptocontentLoad>& executor) {
  // The by-value handler has no further use here, so it is moved on; executor stays a reference,
  // which lets the account fill the caller's own pointer.
  return account_->CryptocontentLoad(link, path, sender, std::move(handler), executor);
}

int eCryptomailLoaderAccount::ResourseSetRead(const xRD::eLink& link,
                                              eRDAResourceSetReadCallback callback) {
  return account_->ResourseSetRead(link, std::move(callback));
}

// Like the content load, this has two results: the returned code, and the recall executor written
// through the reference.
int eCryptomailLoaderAccount::ResourceRecall(const xRD::eLink& link, uint64_t date_time,
                                             std::shared_ptr<iRDAHandler_ResourceRecall> handler,
                                             std::shared_ptr<iRDAExecutor_ResourceRecall>& executor) {
  return account_->ResourceRecall(link, date_time, std::move(handler), executor);
}

int eCryptomailLoaderAccount::ResourceDeliveryInfosGet(
    const xRD::eLink& link, std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet> handler) {
  return account_->ResourceDeliveryInfosGet(link, std::move(handler));
}

}  // namespace xClientWithEmail
