// Tests of self-signed certificate generation, read back with the openssl
// tool and used by our TLS server with an openssl s_client peer.
#include "zvk_net/ssl_certificate.h"

#include <string>

#include <gtest/gtest.h>

#include "zvk_net/mp_socketssl.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_net/internal/ssl_test_support.h"
#include "testing/console_capture.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"

namespace xNet {
namespace {

using testing_support::PumpUntil;
using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

class SslCertificateTest : public ::testing::Test {
 protected:
  // Writes `text` to a file of the temporary folder and returns its path.
  std::string Save(const std::string& name, const std::string& text) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(zvk_testing::WriteFile(path, text));
    return path;
  }
  // Output of an openssl command (standard error included).
  std::string Openssl(const std::string& arguments, int* status = nullptr) {
    const auto result = RunCommand("openssl " + arguments + " 2>&1");
    if (status != nullptr) *status = result.status;
    return result.output;
  }

  zvk_testing::TempDir dir_;
};

TEST_F(SslCertificateTest, EcCertificateReadsWithOpenssl) {
  std::string pem;
  ASSERT_TRUE(eSSLCertificateGenerator::Generate(1, pem, "", 30, "XX", "Zvk Test Co"));
  const size_t split = pem.find("\r\n-----BEGIN CERTIFICATE-----");
  ASSERT_NE(split, std::string::npos);
  const std::string path = Save("ec.pem", pem);

  const std::string text = Openssl("x509 -in " + ShellQuote(path) + " -noout -text");
  for (const char* part : {"Version: 3 (0x2)", "Serial Number: 1 (0x1)", "Signature Algorithm: ecdsa-with-SHA256",
                           "Subject: C = XX, O = Zvk Test Co, CN = Zvk Test Co",
                           "Issuer: C = XX, O = Zvk Test Co, CN = Zvk Test Co", "id-ecPublicKey"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // Self-signed: its own signature verifies.
  int status = -1;
  EXPECT_NE(Openssl("verify -CAfile " + ShellQuote(path) + " " + ShellQuote(path), &status).find(": OK"),
            std::string::npos);
  // Valid for 30 days from now: still valid in 29 days, no longer in 31.
  Openssl("x509 -in " + ShellQuote(path) + " -noout -checkend " + std::to_string(29 * 86400), &status);
  EXPECT_EQ(status, 0);
  Openssl("x509 -in " + ShellQuote(path) + " -noout -checkend " + std::to_string(31 * 86400), &status);
  EXPECT_EQ(status, 1);
  // The private key in front is the certificate's.
  const std::string keyPub = Openssl("pkey -in " + ShellQuote(path) + " -pubout");
  const std::string certPub = Openssl("x509 -in " + ShellQuote(path) + " -noout -pubkey");
  EXPECT_EQ(keyPub, certPub);
  EXPECT_NE(keyPub.find("BEGIN PUBLIC KEY"), std::string::npos);
}

TEST_F(SslCertificateTest, EmptyNamesAndEncryptedKey) {
  std::string pem;
  ASSERT_TRUE(eSSLCertificateGenerator(10, "", "").Run(1, pem, "pass phrase"));
  const std::string path = Save("enc.pem", pem);
  EXPECT_EQ(Openssl("x509 -in " + ShellQuote(path) + " -noout -subject -issuer -passin pass:x </dev/null"),
            "subject=\nissuer=\n");
  int status = -1;
  Openssl("pkey -in " + ShellQuote(path) + " -passin pass:wrong -noout", &status);
  EXPECT_NE(status, 0);
  Openssl("pkey -in " + ShellQuote(path) + " -passin " + ShellQuote("pass:pass phrase") + " -noout", &status);
  EXPECT_EQ(status, 0);

  // The text is what key material from PEM text with a certificate expects.
  auto data = AdoptRef(CreateSSLCryptData(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pem, true, "pass phrase", 1, true)));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->certificate, nullptr);
  data = nullptr;
  EXPECT_EQ(CreateSSLCryptData(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pem, true, "nope", 1, true)), nullptr);
}

TEST_F(SslCertificateTest, RsaCertificate) {
  // The default RSA size is 8192 bits; a test does not need to wait for one.
  ASSERT_TRUE(SetupSetValue("zvk_crypt_RSAKeySizeDefault", 2048, false));
  std::string pem;
  const bool generated = eSSLCertificateGenerator::Generate(0, pem, "", 1, "", "Zvk");
  SetupSetValue("zvk_crypt_RSAKeySizeDefault", 8192, false);
  ASSERT_TRUE(generated);
  const std::string text = Openssl("x509 -in " + ShellQuote(Save("rsa.pem", pem)) + " -noout -text");
  EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: O = Zvk, CN = Zvk"), std::string::npos) << text;
}

TEST_F(SslCertificateTest, FailuresAreReported) {
  zvk_testing::ConsoleCapture warnings;
  std::string pem = "untouched";
  EXPECT_FALSE(eSSLCertificateGenerator::Generate(2, pem, "", 1, "", ""));
  EXPECT_TRUE(warnings.Has("[SSLCertificateGenerator] Crypto key pair generate failed"));
  // A country name is two letters.
  EXPECT_FALSE(eSSLCertificateGenerator::Generate(1, pem, "", 1, "XYZ", ""));
  EXPECT_TRUE(warnings.Has("[SSLCertificateGenerator] Certificate generate failed"));
  EXPECT_EQ(pem, "untouched");
}

TEST_F(SslCertificateTest, GeneratedCertificateServesTls) {
  std::string pem;
  ASSERT_TRUE(eSSLCertificateGenerator::Generate(1, pem, "", 1, "", "zvk service"));
  auto data = AdoptRef(CreateSSLCryptData(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, pem, true, "", 1, true)));
  ASSERT_NE(data, nullptr);
  eTCPListenSocket listener;
  ASSERT_TRUE(listener.Listen(eAddress("127.0.0.1:0"), 4));
  zvk_testing::ChildProcess client;
  ASSERT_TRUE(client.Start({"openssl", "s_client", "-connect", listener.address.ToString(), "-tls1_2"},
                           dir_.Path("s_client.out")));
  eSSLSocket socket(data.get());
  data = nullptr;  // the socket holds its own reference
  ASSERT_TRUE(PumpUntil([&] { return listener.AcceptInto(10000, socket); }));
  ASSERT_TRUE(PumpUntil([&] { return socket.state == CONNECTED || socket.state == FAILED; },
                        [&] { socket.UpdateConnect(); }));
  EXPECT_EQ(socket.state, CONNECTED);
  EXPECT_TRUE(client.WaitForOutput("Cipher is ECDHE-ECDSA-AES256-GCM-SHA384")) << client.Output();
  EXPECT_TRUE(client.WaitForOutput("subject=O = zvk service, CN = zvk service")) << client.Output();
}

}  // namespace
}  // namespace xNet
