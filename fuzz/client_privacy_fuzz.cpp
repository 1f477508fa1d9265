// links: zvk_client_api
//
// Loads arbitrary bytes as the privacy value of a client row. The first byte
// chooses what the rest is: 0 the stored column as it stands (hex of the
// encrypted text form), otherwise the text form itself, which is encrypted
// with the client's DB privacy key first so that the parser sees it. A load
// gives either an empty record or one that checks; a record that loaded is
// stored and loaded again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/auth_hash.h"
#include "client_api/client_desc.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "fuzz_support.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_base/text_functions.h"

namespace {

const char kService[] = "svc";
const char kLogin[] = "alice@example.com";
const char kDevice[] = "00112233445566778899aabbccddeeff";

void Load(xClientAPI::eClientDesc& desc, const std::string& stored) {
  eDBRow row;
  row.CreateByName("service_name")->SetData(std::string(kService));
  row.CreateByName("locator_address_cache")->SetData(std::string("ns:1"));
  row.CreateByName("login")->SetData(std::string(kLogin));
  row.CreateByName("privacy")->SetData(stored);
  desc.LoadRow(row);
}

std::string Seal(const std::string& text) {
  static const std::string key = xBase::MakeHash(
      32, kDevice, xCrypt::eHash(xCrypt::eHash::kSHA256).Calculate(std::string(kService) + kLogin));
  xCrypt::eCipher cipher(xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  return ToHex(cipher.Encrypt(text.data(), static_cast<unsigned>(text.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_support::QuietConsole console;
  xConsole::SetOutputInterface(&console);
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string stored = data[0] == 0 ? rest : Seal(rest);

  xClientAPI::eClientDesc desc(1, "1.0", kService, kLogin, "/tmp/fuzz/", kDevice);
  Load(desc, stored);
  FUZZ_CHECK(desc.locatorAddressCache == "ns:1");
  const xClientAPI::eClientDesc::ePrivacy& privacy = desc.privacy;
  if (privacy.approveCodeHash.empty() && privacy.privateKey.empty()) return 0;

  xClientAPI::eClientDesc again(1, "1.0", kService, kLogin, "/tmp/fuzz/", kDevice);
  Load(again, desc.GetStoredPrivacy());
  FUZZ_CHECK(again.privacy.approveCodeHash == privacy.approveCodeHash);
  FUZZ_CHECK(again.privacy.privateKey == privacy.privateKey);
  return 0;
}
