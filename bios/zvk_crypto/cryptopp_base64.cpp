// Set-up of the base64 and base64url encoders: one line, "=" padding.
#include <cryptopp/argnames.h>

#include "zvk_crypto/crypt.h"
#include "zvk_crypto/cryptopp_basecoder.h"

namespace xCrypt {

void SetUpBaseFilter(CryptoPP::Base64Encoder& filter) {
  (void)ZVK_CRYPTO_GUARD(false, [&] {
    filter.IsolatedInitialize(
        CryptoPP::MakeParameters(CryptoPP::Name::InsertLineBreaks(), false));
    return true;
  });
}

void SetUpBaseFilter(CryptoPP::Base64URLEncoder& filter) {
  (void)ZVK_CRYPTO_GUARD(false, [&] {
    filter.IsolatedInitialize(
        CryptoPP::MakeParameters(CryptoPP::Name::InsertLineBreaks(), false));
    return true;
  });
}

}  // namespace xCrypt
