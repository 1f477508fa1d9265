// The cryptomail sender executor.
#include "client_api_with_email/internal/cryptomail.h"

namespace xClientWithEmail {

bool eCryptomailExecutorsUpload::SenderCreate(std::shared_ptr<eRDAccount>,
                                              std::shared_ptr<iCryptomailHandler_Sender>,
                                              std::shared_ptr<iCryptomailExecutor_Sender>&) {
  return false;
}

}  // namespace xClientWithEmail
