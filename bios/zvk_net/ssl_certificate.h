// A fresh key pair with a self-signed X.509 certificate.
//
// Servers of the product's own protocol present such certificates, made when
// they start. The output text is the private key PEM, "\r\n", and the
// certificate PEM: exactly what an eSSLSettings with key source 1 (PEM text)
// and need_certificate expects. Certificates are X.509 v3, serial 1, signed
// with SHA-256; the subject and the issuer are C = country (when not empty),
// O = company and CN = company (when not empty). The callers take country and
// company from their settings.
//
//   std::string pem;
//   if (xNet::eSSLCertificateGenerator::Generate(1, pem, "", 3650, country, company)) ...
#pragma once

#include <string>

namespace xNet {

class eSSLCertificateGenerator {
 public:
  eSSLCertificateGenerator(int days, const std::string& countryCode, const std::string& companyName)
      : validDays(days), country(countryCode), company(companyName) {}
  virtual ~eSSLCertificateGenerator() = default;

  // Key type 0 RSA (of the default size setting), 1 EC. The private key is
  // encrypted with `password` when that is not empty. False (logged) on
  // failure, `out` untouched.
  static bool Generate(int keyType, std::string& out, const std::string& password, int validDays,
                       const std::string& country, const std::string& company);

  // Generates with this generator's validity, country and company.
  bool Run(int keyType, std::string& out, const std::string& password) const;

  int validDays;
  std::string country;
  std::string company;
};

}  // namespace xNet
