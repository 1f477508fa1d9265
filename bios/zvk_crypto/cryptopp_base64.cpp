// Set-up of the base64 and base64url encoders: one line, "=" padding.
#include <cryptopp/argnames.h>

#include "crypt.h"
#include "cryptopp_basecoder.h"

namespace xCrypt {

void SetUpBaseFilter(CryptoPP::Base64Encoder& filter) {
  try {
    filter.IsolatedInitialize(
        CryptoPP::MakeParameters(CryptoPP::Name::InsertLineBreaks(), false));
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
}

void SetUpBaseFilter(CryptoPP::Base64URLEncoder& filter) {
  try {
    filter.IsolatedInitialize(
        CryptoPP::MakeParameters(CryptoPP::Name::InsertLineBreaks(), false));
  } catch (...) {
    ReportCryptoException(__FILE__, __LINE__);
  }
}

}  // namespace xCrypt
