// The start-up and shut-down work of the cryptomail facade.
#include "client_api_with_email/internal/client_with_mail_seams.h"

#include "client_api_with_email/client_with_mail_client.h"

namespace xClientWithEmail {

// ---- eCryptomail ----------------------------------------------------------------

eCryptomail::eCryptomail(eClient& client)
    : cache_(std::make_unique<eCryptomailImapPathesCache>(client)) {}
eCryptomail::~eCryptomail() = default;

void eCryptomail::Update() {}
void eCryptomail::Done() { cache_->Clear(); }

}  // namespace xClientWithEmail
