// Self-signed certificate generation over OpenSSL, keys from the crypto layer.
#include "zvk_net/ssl_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <ctime>

#include "zvk_crypto/crypt_tools.h"
#include "zvk_net/secret_string.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_base/error.h"

namespace xNet {

namespace {

// The private key of `pem`, checked to be of the key type.
EVP_PKEY* LoadKey(int keyType, const std::string& pem, const std::string& password) {
  if (pem.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  EVP_PKEY* key = ReadPrivateKeyPem(bio, password);
  BIO_free(bio);
  if (key == nullptr) return nullptr;
  const int wanted = keyType == 0 ? EVP_PKEY_RSA : EVP_PKEY_EC;
  if (EVP_PKEY_get_base_id(key) != wanted) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

bool AddNameEntry(X509_NAME* name, const char* field, const std::string& value) {
  if (value.size() > static_cast<size_t>(INT_MAX)) return false;
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

// The self-signed certificate of `key` as PEM text, or empty.
std::string BuildCertificate(EVP_PKEY* key, int validDays, const std::string& country, const std::string& company) {
  X509* certificate = X509_new();
  if (certificate == nullptr) return std::string();
  bool ok = X509_set_version(certificate, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1;
  time_t now = time(nullptr);
  ok = ok && X509_time_adj_ex(X509_getm_notBefore(certificate), 0, 0, &now) != nullptr;
  ok = ok && X509_time_adj_ex(X509_getm_notAfter(certificate), validDays, 0, &now) != nullptr;
  ok = ok && X509_set_pubkey(certificate, key) == 1;
  X509_NAME* name = X509_get_subject_name(certificate);
  if (ok && !country.empty()) ok = AddNameEntry(name, "C", country);
  if (ok && !company.empty()) ok = AddNameEntry(name, "O", company) && AddNameEntry(name, "CN", company);
  ok = ok && X509_set_issuer_name(certificate, name) == 1;
  ok = ok && X509_sign(certificate, key, EVP_sha256()) > 0;
  std::string text;
  if (ok) {
    BIO* out = BIO_new(BIO_s_mem());
    if (out != nullptr && PEM_write_bio_X509(out, certificate) == 1) {
      char* data = nullptr;
      const long length = BIO_get_mem_data(out, &data);
      if (length > 0 && data != nullptr) text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(out);
  }
  X509_free(certificate);
  return text;
}

}  // namespace

bool eSSLCertificateGenerator::Generate(int keyType, std::string& out, const std::string& password, int validDays,
                                        const std::string& country, const std::string& company) {
  return eSSLCertificateGenerator(validDays, country, company).Run(keyType, out, password);
}

bool eSSLCertificateGenerator::Run(int keyType, std::string& out, const std::string& password) const {
  std::string publicKey;
  std::string privateKey;
  if ((keyType != 0 && keyType != 1) || !xCrypt::GenerateKeyPair(keyType, &publicKey, &privateKey, password, 0)) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLCertificateGenerator] Crypto key pair generate failed");
    return false;
  }
  ERR_clear_error();
  EVP_PKEY* key = LoadKey(keyType, privateKey, password);
  std::string certificate;
  if (key != nullptr) certificate = BuildCertificate(key, validDays, country, company);
  EVP_PKEY_free(key);
  if (certificate.empty()) {
    LogSSLErrors(__FILE__, __LINE__);
    xConsole::Warning(__FILE__, __LINE__, "[SSLCertificateGenerator] Certificate generate failed");
    SecureClear(privateKey);
    return false;
  }
  SecureClear(out);
  out.reserve(privateKey.size() + 2 + certificate.size());
  out.append(privateKey).append("\r\n").append(certificate);
  SecureClear(privateKey);
  return true;
}

}  // namespace xNet
