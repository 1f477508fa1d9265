// What the client object holds of the parts of the e-mail core that are
// built beside it: the cryptomail facade with its IMAP path cache, and the
// schema converter. Each class has the operations the client and its
// neighbours call, with a small implementation here that does what start-up
// and shut-down need and nothing else (the IMAP path cache is in
// cryptomail_imap_path_cache.h, the schema converter in db_converter.h, the
// accounts list in email_accounts_list.h, the service accounts of an account
// in service_account_list.h).
//
// The full implementations replace client_with_mail_seams.cpp (and extend
// the classes) without changes to the client object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "client_api_with_email/internal/cryptomail_imap_path_cache.h"
#include "client_api_with_email/internal/service_account_list.h"
#include "client_api_with_email/db_converter.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

class eClient;
class eEmailAccount;
class eEmailAccounts;

// The host's view of the cryptomail facade.
class iCryptomail {
 public:
  virtual ~iCryptomail() = default;
};

// The cryptomail facade: senders and loaders of carrier e-mails.
class eCryptomail : public iCryptomail {
 public:
  explicit eCryptomail(eClient& client);
  ~eCryptomail() override;

  void Update();
  void Done();
  eCryptomailImapPathesCache& ImapPathesCache() { return *cache_; }

 private:
  std::unique_ptr<eCryptomailImapPathesCache> cache_;
};

}  // namespace xClientWithEmail
