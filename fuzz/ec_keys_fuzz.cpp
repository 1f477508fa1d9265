// links: zvk_crypto
//
// EC keys from outside: PEM texts of private and public keys (files, key
// stores) and raw key bytes (the wire). The input is tried as a private-key
// PEM (with and without a password), as a public-key PEM next to a fixed
// private key, and as raw key bytes; a key that loads must work, and since a
// pair whose public key is not its private key's is refused, its signatures
// must verify with its own public key in every form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvk_crypto/cryptopp_ec.h"
#include "zvk_crypto/pem.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void TryKey(xCrypt::eECC& key) {
  if (!key.IsValid()) return;
  unsigned char pub[67];
  Check(key.GetPublicKey(pub, sizeof pub) == 67);
  unsigned char sig[132];
  Check(key.Sign(sig, sizeof sig, "fuzz", 4) == 132);
  Check(xCrypt::eECC::Verify("fuzz", 4, sig, sizeof sig, pub, sizeof pub));
  std::string text;
  Check(key.GetPublicKeyPEM(text));
  Check(key.GetPrivateKeyPEM(text, ""));
}

const std::string& FixedPrivatePEM() {
  static const std::string* text = [] {
    auto* s = new std::string();
    xCrypt::eECC key;
    Check(key.GetPrivateKeyPEM(*s, ""));
    return s;
  }();
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    xCrypt::eECC key(input, "");
    TryKey(key);
  }
  {
    xCrypt::eECC key(input, "pw");
    TryKey(key);
  }
  {
    xCrypt::eECC key(FixedPrivatePEM(), input, "");
    TryKey(key);
  }
  if (size > 66) {
    xCrypt::eECC key(data, 66, data + 66, static_cast<unsigned>(size - 66));
    TryKey(key);
    unsigned char out[32];
    (void)xCrypt::ECDHAgree(out, sizeof out, data, 66, data + 66,
                            static_cast<unsigned>(size - 66), nullptr, 0);
  }
  xCrypt::ePemBlock block;
  (void)xCrypt::PemRead(input, "pw", {}, block);
  return 0;
}
