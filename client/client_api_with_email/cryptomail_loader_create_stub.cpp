// Stand-in for the loader's creation until the loader unit is built: no
// loader is made, and no executor is ever a loader.
#include "client_api_with_email/internal/cryptomail.h"

namespace xClientWithEmail {

bool eCryptomailExecutorsDownload::LoaderCreate(const xRD::eLink&, std::shared_ptr<eRDAccount>,
                                                std::shared_ptr<iCryptomailHandler_Loader>,
                                                std::shared_ptr<iCryptomailExecutor_Loader>&) {
  return false;
}

bool IsLoaderOf(iCryptomailExecutorBase&, const xRD::eLink&, const eEmail&) { return false; }

}  // namespace xClientWithEmail
