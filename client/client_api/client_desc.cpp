#include "client_api/client_desc.h"

#include <climits>

#include "base/auth_hash.h"
#include "client_api/client_api_settings.h"
#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_net/secret_string.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/text_functions.h"

namespace xClientAPI {

namespace {

constexpr unsigned kKeyLength = 32;
// The longest field of the text form, and so the longest stored value: three
// such fields and two spaces, encrypted (17 bytes per 16) and in hex.
constexpr size_t kMaxFieldLength = 16383;
constexpr size_t kMaxStoredLength = ((3 * kMaxFieldLength + 2 + 15) / 16) * 17 * 2;
constexpr char kPrivacyKeyFailed[] = "[eClientDesc] can't create DB privacy key";
constexpr char kResourceKeyFailed[] = "[eClientDesc] can't create DB resource key";

// A 32-byte AES key in ECB mode; null for a key of another length.
std::unique_ptr<xCrypt::eCipher> MakeKeyCipher(const std::string& key) {
  if (key.size() != kKeyLength) return nullptr;
  auto cipher = std::make_unique<xCrypt::eCipher>(xCrypt::kAES, xCrypt::kECB, key.data(),
                                                  kKeyLength, nullptr, 0);
  if (!cipher->IsValid()) return nullptr;
  return cipher;
}

// The check digest of a privacy record: SHA-1 of the hash followed by the
// key; empty when both are empty.
std::string CheckDigest(const eClientDesc::ePrivacy& privacy) {
  std::string joined = privacy.approveCodeHash + privacy.privateKey;
  std::string digest = xCrypt::eHash(xCrypt::eHash::kSHA1).Calculate(joined);
  xNet::SecureClear(joined);
  return digest;
}

// Splits at every single space, keeping empty fields, into at most three
// fields (text after a third space is ignored).
void SplitFields(const std::string& text, std::string (&fields)[3]) {
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t space = text.find(' ', start);
    fields[i] = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (space == std::string::npos) return;
    start = space + 1;
  }
}

bool IsHexText(const std::string& text) {
  if (text.size() % 2 != 0) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return false;
  }
  return true;
}

}  // namespace

eClientDesc::eClientDesc(int app_type, const std::string& app_version,
                         const std::string& service_name, const std::string& user_login,
                         const eFileName& client_folder, const std::string& device_id)
    : appType(app_type),
      appVersion(app_version),
      serviceName(service_name),
      login(user_login),
      folder(client_folder) {
  const std::string digest = xCrypt::eHash(xCrypt::eHash::kSHA256).Calculate(serviceName + login);
  std::string key = xBase::MakeHash(kKeyLength, device_id, digest);
  privacyCipher = MakeKeyCipher(key);
  xNet::SecureClear(key);
  if (privacyCipher == nullptr) {
    xConsole::Warning(__FILE__, __LINE__, kPrivacyKeyFailed);
    return;
  }
  cachePath = folder.AsDirectory() + eFileName(g_clientDescTmpCachePath.Value());
  cachePath.AddSeparator();
}

eClientDesc::~eClientDesc() {
  xNet::SecureClear(privacy.approveCodeHash);
  xNet::SecureClear(privacy.privateKey);
  xNet::SecureClear(serverPublicKey);
}

void eClientDesc::OnPrivateKeyChanged() { resourceCipher.reset(); }

void eClientDesc::OnServerKeyChanged() { resourceCipher.reset(); }

xBase::eAppType eClientDesc::GetProtocolAppType() const {
  if (appType >= 0 && appType <= 4) return static_cast<xBase::eAppType>(appType);
  return xBase::InvalidEnum<xBase::eAppType>();
}

xCrypt::eCipher* eClientDesc::GetResourceCipher() {
  if (resourceCipher != nullptr) return resourceCipher.get();
  if (privacy.privateKey.empty() || serverPublicKey.empty()) return nullptr;
  std::string key = xCrypt::ECDHSharedSecret(kKeyLength, privacy.privateKey, serverPublicKey);
  resourceCipher = MakeKeyCipher(key);
  xNet::SecureClear(key);
  if (resourceCipher == nullptr) xConsole::Warning(__FILE__, __LINE__, kResourceKeyFailed);
  return resourceCipher.get();
}

void eClientDesc::Reset() {
  locatorAddressCache.clear();
  if (!serverPublicKey.empty()) {
    xNet::SecureClear(serverPublicKey);
    OnServerKeyChanged();
  }
  xNet::SecureClear(privacy.approveCodeHash);
  xNet::SecureClear(privacy.privateKey);
  resourceCipher.reset();  // made from the private key that is gone
}

bool eClientDesc::IsComplete() const {
  return !serviceName.empty() && !login.empty() && !folder.IsEmpty() &&
         !privacy.approveCodeHash.empty() && !privacy.privateKey.empty();
}

std::string eClientDesc::GetStoredPrivacy() const {
  if (privacyCipher == nullptr) return std::string();
  const std::string digest = CheckDigest(privacy);
  std::string text = ToHex(privacy.approveCodeHash) + " " + ToHex(privacy.privateKey) + " " +
                     ToHex(digest);
  const std::string sealed =
      privacyCipher->Encrypt(text.data(), static_cast<unsigned>(text.size()));
  xNet::SecureClear(text);
  return ToHex(sealed);
}

void eClientDesc::LoadRow(eDBRow& row) {
  auto text_of = [&row](const char* column) {
    const eDBCell* cell = row.Find(column);
    return cell != nullptr ? cell->AsString() : std::string();
  };
  // The folder belongs to one account: a row that names another one is not
  // this client's data. Its privacy record is not taken, so the description
  // stays incomplete and the stored data is wiped.
  if (text_of("service_name") != serviceName || text_of("login") != login) {
    xNet::SecureClear(privacy.approveCodeHash);
    xNet::SecureClear(privacy.privateKey);
    OnPrivateKeyChanged();
    return;
  }
  locatorAddressCache = text_of("locator_address_cache");

  const std::string stored = text_of("privacy");
  if (stored.empty()) return;
  if (stored.size() > kMaxStoredLength) {
    ParsePrivacyText(std::string());
    return;
  }
  // Not hex, or not whole 17-byte cipher units: not a value this client
  // wrote.
  std::string sealed = IsHexText(stored) ? HexToString(stored) : std::string();
  std::string text;
  if (privacyCipher != nullptr && !sealed.empty()) {
    text = privacyCipher->Decrypt(sealed.data(), static_cast<unsigned>(sealed.size()));
  }
  ParsePrivacyText(text);
  xNet::SecureClear(text);
}

void eClientDesc::ParsePrivacyText(const std::string& text) {
  std::string fields[3];
  SplitFields(text, fields);
  ePrivacy loaded;
  loaded.approveCodeHash = HexToString(fields[0]);
  loaded.privateKey = HexToString(fields[1]);
  const std::string digest = HexToString(fields[2]);
  bool valid = !digest.empty() && IsHexText(fields[0]) && IsHexText(fields[1]) &&
               digest == CheckDigest(loaded);
  for (const std::string& field : fields) valid = valid && field.size() <= kMaxFieldLength;
  for (std::string& field : fields) xNet::SecureClear(field);

  xNet::SecureClear(privacy.approveCodeHash);
  xNet::SecureClear(privacy.privateKey);
  if (valid) {
    privacy.approveCodeHash.swap(loaded.approveCodeHash);
    privacy.privateKey.swap(loaded.privateKey);
  }
  xNet::SecureClear(loaded.approveCodeHash);
  xNet::SecureClear(loaded.privateKey);
  OnPrivateKeyChanged();
}

}  // namespace xClientAPI
