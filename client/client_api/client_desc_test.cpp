// The client description: the DB privacy key and the stored form of the
// privacy record (checked against an independent rebuild from the same
// primitives), what a load keeps and what it throws away, the DB resource
// key agreed with the server's key, and the reset after a wipe.
#include "client_api/client_desc.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/auth_hash.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_db/sql_db_query.h"
#include "testing/console_capture.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"

namespace xClientAPI {
namespace {

using zvk_testing::FromHexText;
using zvk_testing::HexText;

const char kDevice[] = "0123456789abcdef0123456789abcdef";
const char kFolder[] = "/tmp/clients/0a1b2c/";

eClientDesc::ePrivacy SamplePrivacy() {
  eClientDesc::ePrivacy privacy;
  privacy.approveCodeHash = std::string("\x01\x00\xff hash bytes", 14);
  privacy.privateKey = std::string(66, '\x5a') + std::string("\x00\x20", 2);
  return privacy;
}

// A row of the client-row load as the database hands it out.
struct RowValues {
  std::string service_name;
  std::string locator;
  std::string login;
  std::string privacy;
};

void FillRow(eDBRow& row, const RowValues& values) {
  row.CreateByName("service_name")->SetData(values.service_name);
  row.CreateByName("locator_address_cache")->SetData(values.locator);
  row.CreateByName("login")->SetData(values.login);
  row.CreateByName("privacy")->SetData(values.privacy);
}

// Loads `stored` into `desc` as the privacy value of a row of its own account.
void LoadStored(eClientDesc& desc, const std::string& stored, const std::string& locator = "") {
  eDBRow row;
  FillRow(row, {desc.serviceName, locator, desc.login, stored});
  desc.LoadRow(row);
}

std::string StoredOf(const eClientDesc::ePrivacy& privacy, const std::string& service,
                     const std::string& login, const std::string& device) {
  eClientDesc desc(1, "1.0", service, login, kFolder, device);
  desc.privacy = privacy;
  return desc.GetStoredPrivacy();
}

class eCountingDesc : public eClientDesc {
 public:
  using eClientDesc::eClientDesc;
  void OnServerKeyChanged() override {
    ++server_key_changes;
    eClientDesc::OnServerKeyChanged();
  }
  int server_key_changes = 0;
};

TEST(ClientDescTest, StoredFormIsTheHexOfTheEncryptedTextForm) {
  const eClientDesc::ePrivacy privacy = SamplePrivacy();
  const std::string stored = StoredOf(privacy, "svc", "alice@example.com", kDevice);

  // Rebuilt here: key = MakeHash(32, device id, SHA-256(service + login)).
  const std::string digest = xCrypt::eHash(xCrypt::eHash::kSHA256).Calculate("svcalice@example.com");
  const std::string key = xBase::MakeHash(32, kDevice, digest);
  ASSERT_EQ(key.size(), 32u);
  xCrypt::eCipher cipher(xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  const std::string sealed = FromHexText(stored);
  EXPECT_EQ(HexText(sealed), stored) << "lower-case hex";
  EXPECT_EQ(sealed.size() % 17, 0u);
  const std::string text = cipher.Decrypt(sealed.data(), static_cast<unsigned>(sealed.size()));
  const std::string check = xCrypt::eHash(xCrypt::eHash::kSHA1)
                                .Calculate(privacy.approveCodeHash + privacy.privateKey);
  EXPECT_EQ(text, HexText(privacy.approveCodeHash) + " " + HexText(privacy.privateKey) + " " +
                      HexText(check));

  // An empty record is stored too: the encryption of the two spaces.
  const std::string empty = StoredOf({}, "svc", "alice@example.com", kDevice);
  const std::string empty_sealed = FromHexText(empty);
  ASSERT_EQ(empty_sealed.size(), 17u);
  EXPECT_EQ(cipher.Decrypt(empty_sealed.data(), 17), "  ");
}

TEST(ClientDescTest, ThePrivacyKeyBelongsToOneDeviceServiceAndLogin) {
  const eClientDesc::ePrivacy privacy = SamplePrivacy();
  const std::string stored = StoredOf(privacy, "svc", "alice@example.com", kDevice);
  struct Case {
    const char* what;
    const char* service;
    const char* login;
    const char* device;
    bool loads;
  };
  const Case cases[] = {
      {"same device and account", "svc", "alice@example.com", kDevice, true},
      {"another device", "svc", "alice@example.com", "fedcba9876543210fedcba9876543210", false},
      {"another service", "svc2", "alice@example.com", kDevice, false},
      {"another login", "svc", "bob@example.com", kDevice, false},
      // Service and login are joined without a separator before hashing.
      {"same joined text", "svca", "lice@example.com", kDevice, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eClientDesc desc(1, "1.0", c.service, c.login, kFolder, c.device);
    desc.privacy = SamplePrivacy();  // a load must replace it
    LoadStored(desc, stored);
    if (c.loads) {
      EXPECT_EQ(desc.privacy.approveCodeHash, privacy.approveCodeHash);
      EXPECT_EQ(desc.privacy.privateKey, privacy.privateKey);
    } else {
      EXPECT_TRUE(desc.privacy.approveCodeHash.empty());
      EXPECT_TRUE(desc.privacy.privateKey.empty());
    }
  }
}

TEST(ClientDescTest, LoadRowKeepsWhatChecksAndDropsWhatDoesNot) {
  const eClientDesc::ePrivacy full = SamplePrivacy();
  eClientDesc::ePrivacy key_only;
  key_only.privateKey = full.privateKey;
  eClientDesc::ePrivacy hash_only;
  hash_only.approveCodeHash = full.approveCodeHash;

  const eClientDesc::ePrivacy* const records[] = {&full, &key_only, &hash_only};
  for (const eClientDesc::ePrivacy* privacy : records) {
    // An empty field keeps its place, so a record with one empty text
    // survives a store and load.
    eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
    LoadStored(desc, StoredOf(*privacy, "svc", "alice", kDevice), "ns.example:3001");
    EXPECT_EQ(desc.privacy.approveCodeHash, privacy->approveCodeHash);
    EXPECT_EQ(desc.privacy.privateKey, privacy->privateKey);
    EXPECT_EQ(desc.locatorAddressCache, "ns.example:3001");
  }

  const std::string stored = StoredOf(full, "svc", "alice", kDevice);
  std::vector<std::pair<std::string, std::string>> broken = {
      {"not hex", "zz" + stored.substr(2)},
      {"odd length", stored.substr(1)},
      {"not whole cipher units", stored.substr(0, stored.size() - 2)},
      {"another account's value", StoredOf(full, "svc", "bob", kDevice)},
      {"empty record", StoredOf({}, "svc", "alice", kDevice)},
  };
  for (const auto& [what, value] : broken) {
    SCOPED_TRACE(what);
    eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
    desc.privacy = full;
    LoadStored(desc, value);
    EXPECT_TRUE(desc.privacy.approveCodeHash.empty());
    EXPECT_TRUE(desc.privacy.privateKey.empty());
    EXPECT_FALSE(desc.IsComplete());
  }

  // One changed hex digit anywhere in the 16 cipher bytes of a 17-byte unit
  // empties the record. The unit's trailer byte carries one flag bit and
  // random filler: a change there either fails or loads the same record,
  // never another one.
  int wiped = 0;
  for (size_t at = 0; at < stored.size(); ++at) {
    std::string changed = stored;
    changed[at] = changed[at] == '0' ? '1' : '0';
    eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
    LoadStored(desc, changed);
    const bool empty = desc.privacy.approveCodeHash.empty() && desc.privacy.privateKey.empty();
    const bool same = desc.privacy.approveCodeHash == full.approveCodeHash &&
                      desc.privacy.privateKey == full.privateKey;
    if (at % 34 < 32) {
      EXPECT_TRUE(empty) << "digit " << at;
    } else {
      EXPECT_TRUE(empty || same) << "digit " << at;
    }
    wiped += empty ? 1 : 0;
  }
  EXPECT_GE(wiped, static_cast<int>(stored.size() / 34 * 32));

  // Fields up to the tokenizer's 16383 characters load; a longer one does
  // not (and neither does a stored value too long to hold three of them).
  eClientDesc::ePrivacy largest;
  largest.approveCodeHash = std::string(16383 / 2, 'h');
  largest.privateKey = "k";
  eClientDesc::ePrivacy too_long = largest;
  too_long.approveCodeHash += "h";  // 16384 hex digits
  for (const auto* record : {&largest, &too_long}) {
    eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
    LoadStored(desc, StoredOf(*record, "svc", "alice", kDevice));
    EXPECT_EQ(desc.privacy.privateKey.empty(), record == &too_long);
  }
  {
    eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
    desc.privacy = full;
    LoadStored(desc, stored + std::string(110000, '0'));
    EXPECT_TRUE(desc.privacy.privateKey.empty());
  }

  // An empty column leaves the record as it is.
  eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
  desc.privacy = full;
  LoadStored(desc, "");
  EXPECT_EQ(desc.privacy.privateKey, full.privateKey);

  // A row of another account is not this client's data.
  eDBRow row;
  FillRow(row, {"svc", "", "mallory", stored});
  desc.LoadRow(row);
  EXPECT_EQ(desc.login, "alice");
  EXPECT_TRUE(desc.privacy.privateKey.empty());
}

TEST(ClientDescTest, WithoutADeviceIdThereIsNoPrivacyKey) {
  zvk_testing::ConsoleCapture console;
  eClientDesc desc(1, "1.0", "svc", "alice", kFolder, "");
  EXPECT_TRUE(console.Has("[eClientDesc] can't create DB privacy key"));
  EXPECT_FALSE(desc.HasPrivacyCipher());
  EXPECT_TRUE(desc.cachePath.IsEmpty());
  desc.privacy = SamplePrivacy();
  EXPECT_EQ(desc.GetStoredPrivacy(), "");
  LoadStored(desc, StoredOf(SamplePrivacy(), "svc", "alice", kDevice));
  EXPECT_TRUE(desc.privacy.privateKey.empty());
}

TEST(ClientDescTest, CachePathFollowsTheSetting) {
  eClientDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
  EXPECT_EQ(desc.cachePath.GetText(), std::string(kFolder) + "cache/");
  zvk_testing::SettingScope<std::string> name("client_api_clientDescTmpCachePath", "tmp");
  eClientDesc other(1, "1.0", "svc", "alice", kFolder, kDevice);
  EXPECT_EQ(other.cachePath.GetText(), std::string(kFolder) + "tmp/");
}

TEST(ClientDescTest, CompletenessAndProtocolAppType) {
  struct Case {
    const char* service;
    const char* login;
    const char* folder;
    bool hash;
    bool key;
    bool complete;
  };
  const Case cases[] = {
      {"svc", "alice", kFolder, true, true, true},  {"", "alice", kFolder, true, true, false},
      {"svc", "", kFolder, true, true, false},      {"svc", "alice", "", true, true, false},
      {"svc", "alice", kFolder, false, true, false}, {"svc", "alice", kFolder, true, false, false},
  };
  for (const Case& c : cases) {
    eClientDesc desc(1, "1.0", c.service, c.login, c.folder, kDevice);
    if (c.hash) desc.privacy.approveCodeHash = "h";
    if (c.key) desc.privacy.privateKey = "k";
    EXPECT_EQ(desc.IsComplete(), c.complete) << c.service << "/" << c.login << "/" << c.folder;
  }

  const std::pair<int, int> kinds[] = {{0, 0}, {1, 1}, {4, 4}, {5, INT_MAX}, {-1, INT_MAX},
                                       {INT_MAX, INT_MAX}};
  for (const auto& [kind, wire] : kinds) {
    eClientDesc desc(kind, "1.0", "svc", "alice", kFolder, kDevice);
    EXPECT_EQ(static_cast<int>(desc.GetProtocolAppType()), wire) << kind;
  }
}

TEST(ClientDescTest, ResourceKeyIsAgreedWithTheServerKeyAndDroppedWhenAKeyChanges) {
  xCrypt::eECCKeysGenerator client_keys;
  ASSERT_TRUE(client_keys.Generate());
  std::string private_key;
  std::string client_public;
  ASSERT_TRUE(client_keys.GetPrivateKey(private_key));
  ASSERT_TRUE(client_keys.GetPublicKey(client_public));
  xCrypt::eECC server;
  std::string server_public;
  ASSERT_TRUE(server.GetPublicKey(server_public));

  zvk_testing::ConsoleCapture console;
  eCountingDesc desc(1, "1.0", "svc", "alice", kFolder, kDevice);
  EXPECT_EQ(desc.GetResourceCipher(), nullptr);  // no keys yet
  desc.privacy.privateKey = private_key;
  desc.OnPrivateKeyChanged();
  EXPECT_EQ(desc.GetResourceCipher(), nullptr);  // no server key yet
  EXPECT_TRUE(console.lines().empty()) << console.FileText();

  desc.serverPublicKey = server_public;
  desc.OnServerKeyChanged();
  xCrypt::eCipher* cipher = desc.GetResourceCipher();
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(desc.GetResourceCipher(), cipher);

  // The server agrees the same key from the client's public key.
  unsigned char key[32];
  ASSERT_EQ(server.Agree(key, 32, client_public.data(), static_cast<unsigned>(client_public.size()),
                         nullptr, 0),
            32u);
  xCrypt::eCipher server_cipher(xCrypt::kAES, xCrypt::kECB, key, 32, nullptr, 0);
  const std::string part(32, '\x42');
  const std::string sealed = cipher->Encrypt(part.data(), 32);
  EXPECT_EQ(server_cipher.Decrypt(sealed.data(), static_cast<unsigned>(sealed.size())), part);

  // Another server key: a new agreement.
  xCrypt::eECC other_server;
  ASSERT_TRUE(other_server.GetPublicKey(desc.serverPublicKey));
  desc.OnServerKeyChanged();
  xCrypt::eCipher* other = desc.GetResourceCipher();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->Encrypt(part.data(), 32).substr(0, 16), sealed.substr(0, 16));

  // Keys that do not agree: the warning, no cipher, and a later try again.
  desc.serverPublicKey = "not a public key";
  desc.OnServerKeyChanged();
  EXPECT_EQ(desc.GetResourceCipher(), nullptr);
  EXPECT_EQ(console.Count("[eClientDesc] can't create DB resource key"), 1);
  EXPECT_EQ(desc.GetResourceCipher(), nullptr);
  EXPECT_EQ(console.Count("[eClientDesc] can't create DB resource key"), 2);
}

TEST(ClientDescTest, ResetEmptiesWhatTheClientKeptAndNothingElse) {
  eCountingDesc desc(3, "2.5", "svc", "alice", kFolder, kDevice);
  desc.Reset();  // nothing to empty: the server key was never set
  EXPECT_EQ(desc.server_key_changes, 0);

  desc.locatorAddressCache = "ns:1";
  desc.serverPublicKey = "server";
  desc.privacy = SamplePrivacy();
  const std::string stored_empty = StoredOf({}, "svc", "alice", kDevice);
  desc.Reset();
  EXPECT_EQ(desc.server_key_changes, 1);
  EXPECT_TRUE(desc.locatorAddressCache.empty());
  EXPECT_TRUE(desc.serverPublicKey.empty());
  EXPECT_TRUE(desc.privacy.approveCodeHash.empty());
  EXPECT_TRUE(desc.privacy.privateKey.empty());
  EXPECT_EQ(desc.appType, 3);
  EXPECT_EQ(desc.appVersion, "2.5");
  EXPECT_EQ(desc.serviceName, "svc");
  EXPECT_EQ(desc.login, "alice");
  EXPECT_EQ(desc.folder.GetText(), kFolder);
  EXPECT_EQ(desc.cachePath.GetText(), std::string(kFolder) + "cache/");
  // The resource cipher goes with the private key, also when no server key
  // was set to report.
  xCrypt::eECCKeysGenerator keys;
  ASSERT_TRUE(keys.Generate());
  ASSERT_TRUE(keys.GetPrivateKey(desc.privacy.privateKey));
  xCrypt::eECC server;
  ASSERT_TRUE(server.GetPublicKey(desc.serverPublicKey));
  ASSERT_NE(desc.GetResourceCipher(), nullptr);
  desc.serverPublicKey.clear();  // emptied without a report
  desc.Reset();
  EXPECT_EQ(desc.server_key_changes, 1);
  EXPECT_EQ(desc.GetResourceCipher(), nullptr);

  // The privacy cipher stays: the reset record is stored with the same key.
  EXPECT_EQ(desc.GetStoredPrivacy().size(), stored_empty.size());
  LoadStored(desc, StoredOf(SamplePrivacy(), "svc", "alice", kDevice));
  EXPECT_EQ(desc.privacy.privateKey, SamplePrivacy().privateKey);
}

}  // namespace
}  // namespace xClientAPI
