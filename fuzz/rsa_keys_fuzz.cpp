// links: zvk_crypto
//
// RSA keys from outside: the server's public key arrives as PEM text in a
// protocol message, private keys come from files. Feeds the input as PEM
// text, as raw PKCS #1 DER and as the DER of an encrypted PKCS #8 key to
// every reader, and checks that a key that loads also works.
#include <cryptopp/cryptlib.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_crypto/cryptopp_rsa.h"
#include "zvk_crypto/cryptopp_rsa_pem.h"
#include "zvk_crypto/pem_pkcs8.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Armor(const std::string& label, const std::string& der) {
  return "-----BEGIN " + label + "-----\n" + xCrypt::Base64EncodeLines(der) + "-----END " +
         label + "-----\n";
}

void TryEncoder(xCrypt::eRSAEncoder& encoder) {
  if (!encoder.IsValid()) return;
  const unsigned k = encoder.GetModulusSize();
  Check(k > 0);
  const std::string sealed = encoder.ProcessString("fuzz");
  if (k > 42) Check(sealed.size() == k);
}

void TryDecoder(xCrypt::eRSADecoder& decoder) {
  if (!decoder.IsValid()) return;
  std::string block(decoder.GetModulusSize(), '\x01');
  decoder.ProcessString(block);  // any result, no crash
  Check(!decoder.GetKey().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);

  {
    xCrypt::eRSAEncoder encoder(input);
    TryEncoder(encoder);
    xCrypt::eRSADecoder decoder(input, "pw");
    TryDecoder(decoder);
  }
  {
    xCrypt::eRSAEncoder encoder(data, static_cast<unsigned>(size));
    TryEncoder(encoder);
    xCrypt::eRSADecoder decoder(data, static_cast<unsigned>(size));
    TryDecoder(decoder);
  }
  {
    xCrypt::eRSAEncoder spki(Armor("PUBLIC KEY", input));
    TryEncoder(spki);
    xCrypt::eRSADecoder pkcs8(Armor("PRIVATE KEY", input), "");
    TryDecoder(pkcs8);
    xCrypt::eRSADecoder encrypted(Armor("ENCRYPTED PRIVATE KEY", input), "pw");
    TryDecoder(encrypted);
  }
  try {
    CryptoPP::SecByteBlock out;
    xCrypt::Pkcs8Decrypt(data, size, "pw", out);
  } catch (const CryptoPP::Exception&) {
  }
  return 0;
}
