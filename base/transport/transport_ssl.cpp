#include "transport/internal/transport_ssl.h"

#include "zvk_crypto/crypt_tools.h"
#include "zvk_net/secret_string.h"
#include "zvk_net/ssl_certificate.h"

namespace xTransport {
namespace settings {

// Registered in this order.
eSet<std::string> g_sslCertGenCompany("transport_sslCertGenCompany", "Self-Signed Service");
eSet<std::string> g_sslCertGenCountry("transport_sslCertGenCountry", "XX");
eSet<int> g_sslCertGenValidDaysCount("transport_sslCertGenValidDaysCount", 3650);

}  // namespace settings

bool IsSSLSetupUsable(const xNet::eSSLSetupInfo& setup) {
  return setup.on && setup.IsValid() && setup.method == xNet::kSSLMethodTLS &&
         setup.strong_ciphers_only;
}

void ResetSSLSetup(xNet::eSSLSetupInfo& setup) {
  setup.on = false;
  setup.settings.key_source = xNet::SSL_KEY_SOURCE_NONE;
  setup.settings.key_data.Clear();
  setup.settings.need_certificate = false;
  setup.settings.password.Clear();
  setup.method = xNet::kSSLMethodTLS;
  setup.strong_ciphers_only = false;
}

void FillSSLSetup(xNet::eSSLSetupInfo& setup, const std::string& pemText, bool needCertificate) {
  setup.on = true;
  setup.method = xNet::kSSLMethodTLS;
  setup.strong_ciphers_only = true;
  setup.settings.key_source = xNet::SSL_KEY_SOURCE_TEXT;
  setup.settings.key_data.Set(pemText);
  setup.settings.need_certificate = needCertificate;
  setup.settings.password.Clear();
}

bool BuildClientSSLSetup(xNet::eSSLSetupInfo& setup) {
  ResetSSLSetup(setup);
  std::string pem;
  if (!xCrypt::GenerateKeyPair(xCrypt::kKeyPairEC, nullptr, &pem, std::string(), 0) ||
      pem.empty()) {
    xNet::SecureClear(pem);
    return false;
  }
  FillSSLSetup(setup, pem, false);
  xNet::SecureClear(pem);
  return true;
}

bool BuildServerSSLSetup(xNet::eSSLSetupInfo& setup) {
  ResetSSLSetup(setup);
  const std::string company = settings::g_sslCertGenCompany.Value();
  const std::string country = settings::g_sslCertGenCountry.Value();
  const int days = settings::g_sslCertGenValidDaysCount.Value();
  std::string pem;
  if (!xNet::eSSLCertificateGenerator::Generate(xCrypt::kKeyPairEC, pem, std::string(), days,
                                                country, company) ||
      pem.empty()) {
    xNet::SecureClear(pem);
    return false;
  }
  FillSSLSetup(setup, pem, true);
  xNet::SecureClear(pem);
  return true;
}

}  // namespace xTransport
