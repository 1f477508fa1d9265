#include "transport/internal/transport_ssl.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"
#include "transport/transport_client.h"
#include "transport/transport_server.h"
#include "transport/internal/transport_test_support.h"
#include "zvk_base/set_loader.h"

namespace xTransport {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

// Runs an openssl command over the PEM text; its output, or "<failed>".
std::string Openssl(const std::string& pem, const std::string& arguments) {
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("input.pem");
  if (!zvk_testing::WriteFile(path, pem)) return "<failed>";
  const zvk_testing::CommandResult result =
      RunCommand("openssl " + arguments + " -in " + ShellQuote(path) + " 2>&1");
  return result.status == 0 ? result.output : "<failed>";
}

TEST(SSLSetupTest, OnlyTlsWithAKeyMethodOneAndStrongCiphersIsUsable) {
  struct Case {
    const char* what;
    bool on;
    int source;
    const char* data;
    int method;
    bool strong;
    bool usable;
  };
  const Case cases[] = {
      {"usable", true, 1, "PEM", 1, true, true},
      {"tls off", false, 1, "PEM", 1, true, false},
      {"no key", true, -1, "", 1, true, false},
      {"empty key text", true, 1, "", 1, true, false},
      {"all ciphers", true, 1, "PEM", 1, false, false},
      {"other method", true, 1, "PEM", 2, false, false},
  };
  for (const Case& c : cases) {
    xNet::eSSLSetupInfo setup(c.on, c.source, c.data, false, "", c.method, c.strong);
    EXPECT_EQ(IsSSLSetupUsable(setup), c.usable) << c.what;
  }
  xNet::eSSLSetupInfo setup(true, 1, "PEM", true, "secret", 1, true);
  ResetSSLSetup(setup);
  EXPECT_FALSE(setup.on);
  EXPECT_EQ(setup.settings.key_source, xNet::SSL_KEY_SOURCE_NONE);
  EXPECT_TRUE(setup.settings.key_data.Get().empty());
  EXPECT_TRUE(setup.settings.password.Get().empty());
  EXPECT_FALSE(setup.strong_ciphers_only);
}

TEST(SSLSetupTest, ClientsGetAFreshPlainEcKeyAndNoCertificate) {
  xNet::eSSLSetupInfo a;
  xNet::eSSLSetupInfo b;
  ASSERT_TRUE(BuildClientSSLSetup(a));
  ASSERT_TRUE(BuildClientSSLSetup(b));
  EXPECT_TRUE(IsSSLSetupUsable(a));
  EXPECT_EQ(a.settings.key_source, xNet::SSL_KEY_SOURCE_TEXT);
  EXPECT_FALSE(a.settings.need_certificate);
  EXPECT_TRUE(a.settings.password.Get().empty());
  const std::string pem = a.settings.key_data.Get();
  EXPECT_EQ(pem.find("ENCRYPTED"), std::string::npos);
  EXPECT_NE(pem, b.settings.key_data.Get());
  // openssl reads it as an unencrypted EC private key.
  const std::string text = Openssl(pem, "pkey -noout -text -passin pass:");
  EXPECT_NE(text.find("Private-Key"), std::string::npos) << text;
  EXPECT_NE(text.find("ASN1 OID"), std::string::npos) << text;
  EXPECT_EQ(Openssl(pem, "x509 -noout"), "<failed>");
}

TEST(SSLSetupTest, ServerCertificatesFollowTheSettingsFromASetFile) {
  const std::string company = settings::g_sslCertGenCompany.Value();
  const std::string country = settings::g_sslCertGenCountry.Value();
  const int days = settings::g_sslCertGenValidDaysCount.Value();
  // Neutral defaults: no real organisation or country.
  EXPECT_EQ(company, "Self-Signed Service");
  EXPECT_EQ(country, "XX");
  EXPECT_EQ(days, 3650);

  eSetsLoader loader(true);
  loader.LoadText(
      "transport_sslCertGenCompany ExampleOrg\n"
      "transport_sslCertGenCountry QZ\n"
      "TRANSPORT_SSLCERTGENVALIDDAYSCOUNT 30\n");
  xNet::eSSLSetupInfo setup;
  const bool built = BuildServerSSLSetup(setup);
  settings::g_sslCertGenCompany.Set(company);
  settings::g_sslCertGenCountry.Set(country);
  settings::g_sslCertGenValidDaysCount.Set(days);
  ASSERT_TRUE(built);
  EXPECT_TRUE(IsSSLSetupUsable(setup));
  EXPECT_TRUE(setup.settings.need_certificate);
  const std::string pem = setup.settings.key_data.Get();

  const std::string subject = Openssl(pem, "x509 -noout -subject -issuer -nameopt oneline");
  EXPECT_NE(subject.find("subject=C = QZ, O = ExampleOrg, CN = ExampleOrg"), std::string::npos)
      << subject;
  EXPECT_NE(subject.find("issuer=C = QZ, O = ExampleOrg, CN = ExampleOrg"), std::string::npos)
      << subject;
  // Valid for 30 days: still valid in 29, expired in 31.
  EXPECT_NE(Openssl(pem, "x509 -noout -checkend " + std::to_string(29 * 86400)), "<failed>");
  EXPECT_EQ(Openssl(pem, "x509 -noout -checkend " + std::to_string(31 * 86400)), "<failed>");
  // The certificate's key is the private key of the same text.
  const std::string certificate_key = Openssl(pem, "x509 -noout -pubkey");
  const std::string private_key = Openssl(pem, "pkey -pubout -passin pass:");
  EXPECT_NE(certificate_key, "<failed>");
  EXPECT_EQ(certificate_key, private_key);
  EXPECT_NE(Openssl(pem, "x509 -noout -text").find("id-ecPublicKey"), std::string::npos);
}

TEST(SSLSetupTest, EveryServerAndClientObjectMakesItsOwnKey) {
  eThreadPool pool(16);
  eThreadBreaker breaker(20, 1.0f);
  svc_test::eSvcServer first(&pool);
  svc_test::eSvcServer second(&pool);
  EXPECT_TRUE(IsSSLSetupUsable(first.GetSSLSetup()));
  EXPECT_NE(first.GetSSLSetup().settings.key_data.Get(),
            second.GetSSLSetup().settings.key_data.Get());
  svc_test::eSvcClient client(&pool, &breaker, 1.0f);
  EXPECT_TRUE(IsSSLSetupUsable(client.GetSSLSetup()));
  EXPECT_FALSE(client.GetSSLSetup().settings.need_certificate);
}

}  // namespace
}  // namespace xTransport
