// The service account's entries behind a loader.
//
// The set-read, recall and delivery-info entries are not part of this build
// yet: until they are, the loader is told the account is not authorized for
// them.
#include "client_api_with_email/internal/cryptomail_executor_loader.h"


namespace xClientWithEmail {

int eCryptomailLoaderAccount::CryptocontentLoad(
    const xRD::eLink& link, const std::string& path, const std::string& sender,
    std::shared_ptr<iRDAHandler_CryptocontentLoad> handler,
    std::shared_ptr<iRDAExecutor_CryptocontentLoad>& executor) {
  return account_->CryptocontentLoad(link, path, sender, std::move(handler), executor);
}

int eCryptomailLoaderAccount::ResourseSetRead(const xRD::eLink&, eRDAResourceSetReadCallback) {
  return RDA_RESOURCE_FAIL_NOT_AUTHORIZED;
}

int eCryptomailLoaderAccount::ResourceRecall(const xRD::eLink&, uint64_t,
                                             std::shared_ptr<iRDAHandler_ResourceRecall>,
                                             std::shared_ptr<iRDAExecutor_ResourceRecall>&) {
  return RDA_RESOURCE_FAIL_NOT_AUTHORIZED;
}

int eCryptomailLoaderAccount::ResourceDeliveryInfosGet(
    const xRD::eLink&, std::shared_ptr<iRDAHandler_ResourceDeliveryInfosGet>) {
  return RDA_RESOURCE_FAIL_NOT_AUTHORIZED;
}

}  // namespace xClientWithEmail
