// What the client object holds of the parts of the e-mail core that are
// built beside it: the e-mail accounts list (the service accounts of an
// account are in service_account_list.h), the cryptomail facade with its IMAP path cache, and the schema
// converter. Each class has the operations the client and its neighbours
// call, with a small implementation here that does what start-up and
// shut-down need and nothing else:
//
//  - eEmailAccounts::Load reads the stored account list (its addresses and
//    types) and completes; it builds no account yet;
//  (the IMAP path cache is in cryptomail_imap_path_cache.h, the schema
//  converter in db_converter.h);
//  - the rest does nothing.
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

// The host's view of the accounts list and of the cryptomail facade.
class iEmailAccounts {
 public:
  virtual ~iEmailAccounts() = default;
};
class iCryptomail {
 public:
  virtual ~iCryptomail() = default;
};
// The client's list of e-mail accounts.
class eEmailAccounts : public iEmailAccounts, public eEventable {
 public:
  explicit eEmailAccounts(eClient& client) : client_(client) {}
  ~eEmailAccounts() override;

  // Starts the mail-server discoverer's worker.
  void StartDiscoverer();
  // Loads the stored accounts; calls `callback` once when done (also when
  // the load failed: the list then stays empty).
  void Load(std::function<void()> callback);
  void Update();
  void Done();
  // The client's general settings changed from `previous`.
  void GeneralSettingsChanged(const eSettings& previous);
  // Passed to the service accounts of every account, in list order.
  void Backgrounds(bool on);
  void UpdateUIActive();

  // The stored addresses read by Load, in row order.
  const std::vector<std::string>& LoadedEmails() const { return loaded_emails_; }

  void HandleEvent(const eEvent& event) override;

  eClient& Client() const { return client_; }

 private:
  eClient& client_;
  std::function<void()> load_callback_;
  std::vector<std::string> loaded_emails_;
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
