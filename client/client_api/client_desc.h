// What a service client is and what it keeps between runs.
//
// Every service client carries one `xClientAPI::eClientDesc`: the application
// kind and version, the service name and login, the client's folder and its
// cache sub-folder, the cached locator address, the privacy record (the hash
// of the approval code that registration confirmed and the client's EC
// private key), the server's EC public key and the two database keys:
//
//  - the DB privacy key encrypts the privacy record in the `client` table. It
//    is derived at construction from the device id, the service name and the
//    login, so a database copied to another device, or read for another
//    account, does not decrypt and loads as an empty record;
//  - the DB resource key encrypts the resources' local key parts. It is
//    agreed by ECDH between the client's private key and the server's public
//    key on first use after both are known, and dropped whenever either
//    changes.
//
// The lobby reads and writes `locatorAddressCache`, `privacy` and
// `serverPublicKey` directly; whoever replaces `privacy.privateKey` calls
// OnPrivateKeyChanged, whoever replaces `serverPublicKey` calls
// OnServerKeyChanged:
//
//   desc.privacy.privateKey = key;
//   desc.OnPrivateKeyChanged();
//   if (xCrypt::eCipher* cipher = desc.GetResourceCipher()) ...
//
// The description belongs to the client's "CLIENT" thread and has no lock;
// database commands copy what they need from it when they are created.
// The privacy record, the server key and every intermediate text of the
// stored form are secrets: they are wiped when replaced or dropped and never
// logged.
#pragma once

#include <memory>
#include <string>

#include "zvk_crypto/cryptopp_cipher.h"
#include "base/protocol_enums.h"
#include "zvk_io/system_w.h"
#include "zvk_base/referenced.h"

class eDBRow;

namespace xClientAPI {

class eClientDesc : public eReferenced {
 public:
  // The privacy record; both texts raw bytes.
  struct ePrivacy {
    std::string approveCodeHash;
    std::string privateKey;
  };

  // Stores the first five values, derives the DB privacy key from
  // `device_id` (the device id text of the device information, read only
  // here) and builds the privacy cipher and `cachePath`. When no key can be
  // derived (an empty device id), logs "[eClientDesc] can't create DB privacy
  // key" and leaves both empty: such a client can neither store nor read its
  // privacy record, so it never stays registered.
  eClientDesc(int app_type, const std::string& app_version, const std::string& service_name,
              const std::string& user_login, const eFileName& client_folder,
              const std::string& device_id);
  ~eClientDesc() override;
  eClientDesc(const eClientDesc&) = delete;
  eClientDesc& operator=(const eClientDesc&) = delete;

  // Called after `privacy.privateKey` was replaced: drops the resource cipher.
  virtual void OnPrivateKeyChanged();
  // Called after `serverPublicKey` was replaced: drops the resource cipher.
  virtual void OnServerKeyChanged();

  // `appType` when it is a kind the protocol knows (0 to 4), otherwise the
  // enumeration's invalid value (the largest int).
  xBase::eAppType GetProtocolAppType() const;
  // The resource cipher, agreed first when missing; null when a key is
  // missing (nothing logged) or the agreement fails ("[eClientDesc] can't
  // create DB resource key"; a later call tries again).
  xCrypt::eCipher* GetResourceCipher();
  // After the client's data was wiped: empties the locator address cache,
  // the server key (calling OnServerKeyChanged when it was set) and the
  // privacy record, and drops the resource cipher. Identity, folder, cache
  // path and privacy cipher stay.
  void Reset();
  // Service name, login, folder and both privacy texts are all non-empty.
  bool IsComplete() const;
  // True when the DB privacy key was derived.
  bool HasPrivacyCipher() const { return privacyCipher != nullptr; }

  // The value of the `privacy` column: the lower-case hex of the encrypted
  // text "<hex hash> <hex key> <hex SHA-1 of hash and key>". Empty when there
  // is no privacy cipher.
  std::string GetStoredPrivacy() const;
  // Fills the description from a row of the client-row load (columns
  // `service_name`, `locator_address_cache`, `login`, `privacy`). A privacy
  // value that is empty leaves the record as it is; one that does not
  // decrypt, parse or pass its check digest leaves it empty.
  void LoadRow(eDBRow& row);

  // Identity and place.
  const int appType;
  const std::string appVersion;
  const std::string serviceName;
  const std::string login;
  const eFileName folder;
  // `folder` + the cache sub-folder name + "/"; empty without privacy cipher.
  eFileName cachePath;

  // What the client keeps between runs.
  std::string locatorAddressCache;
  ePrivacy privacy;
  std::string serverPublicKey;

 private:
  // Replaces the privacy record with the parsed text form (see LoadRow).
  void ParsePrivacyText(const std::string& text);

  std::unique_ptr<xCrypt::eCipher> privacyCipher;
  std::unique_ptr<xCrypt::eCipher> resourceCipher;
};

}  // namespace xClientAPI
