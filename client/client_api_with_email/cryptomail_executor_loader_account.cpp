// The service account's entries behind a loader.
#include "client_api_with_email/internal/cryptomail_executor_loader.h"

namespace xClientWithEmail {

// The account's content and resource entries are not part of this build
// yet: the loader is told the account is not authorized for them.
int eCryptomailLoaderAccount::CryptocontentLoad(const xRD::eLink&, const std::string&,
                                                const std::string&,
                                                std::shared_ptr<iRDAHandler_CryptocontentLoad>,
                                                std::shared_ptr<iRDAExecutor_CryptocontentLoad>&) {
  return RDA_LOAD_FAIL_NOT_AUTHORIZED;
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
