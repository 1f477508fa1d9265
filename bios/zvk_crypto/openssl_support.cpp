// OpenSSL failure checks and the algorithm objects fetched once.
#include "zvk_crypto/internal/openssl_support.h"

#include <openssl/err.h>

namespace xCrypt {

void OpensslCheck(bool ok, const char* what) {
  if (ok) return;
  const unsigned long code = ERR_get_error();
  std::string text = what;
  if (code != 0) {
    char message[256];
    ERR_error_string_n(code, message, sizeof message);
    text += ": ";
    text += message;
  }
  ERR_clear_error();
  throw eOpensslError(text);
}

void OpensslClearErrors() { ERR_clear_error(); }

namespace {

// Fetched algorithms live for the whole process; OpenSSL frees them at exit.
const EVP_MD* FetchMd(const char* name) { return EVP_MD_fetch(nullptr, name, nullptr); }

}  // namespace

const EVP_MD* Sha3_256Md() {
  static const EVP_MD* const md = FetchMd("SHA3-256");
  return md;
}

const EVP_MD* Sha3_512Md() {
  static const EVP_MD* const md = FetchMd("SHA3-512");
  return md;
}

const EVP_MD* Sha512Md() {
  static const EVP_MD* const md = FetchMd("SHA2-512");
  return md;
}

EVP_MAC* HmacMac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace xCrypt
