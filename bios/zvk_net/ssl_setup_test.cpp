// Tests of the TLS set-up, its text forms and the loading of key material
// from PEM text and files made by the openssl tool.
#include "zvk_net/ssl_setup.h"

#include <openssl/err.h>

#include <string>

#include <gtest/gtest.h>

#include "zvk_net/internal/ssl_test_support.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"

namespace xNet {
namespace {


class SslSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testing_support::Pki();
    pki_->MakeSelfSigned("server", "localhost", "DNS:localhost");
    pki_->MakeSelfSigned("other", "other", "DNS:other");
    // The same key encrypted in OpenSSL's traditional form and in PKCS #8.
    pki_->Run("openssl ec -in server.key -aes256 -passout pass:s3cret -out server_trad.key");
    pki_->Run("openssl pkey -in server.key -aes256 -passout pass:s3cret -out server_p8.key");
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  static std::string Text(const std::string& file) { return zvk_testing::ReadFile(pki_->Dir() + "/" + file); }

  static testing_support::Pki* pki_;
};

testing_support::Pki* SslSetupTest::pki_ = nullptr;

TEST_F(SslSetupTest, KeyMaterialLoading) {
  const std::string key = Text("server.key");
  const std::string cert = Text("server.crt");
  const std::string combo = Text("server.key") + Text("server.crt");
  const std::string comboPath = pki_->Dir() + "/combo.pem";
  ASSERT_TRUE(zvk_testing::WriteFile(comboPath, combo));
  struct Case {
    const char* label;
    eSSLSetupInfo setup;
    bool loads;
    bool hasCertificate;
    const char* warning;
  };
  const Case cases[] = {
      {"off", eSSLSetupInfo(false, SSL_KEY_SOURCE_TEXT, combo, true, "", 1, false), false, false, nullptr},
      {"text key", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, key, false, "", 1, false), true, false, nullptr},
      {"text key and certificate", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, combo, true, "", 1, true), true, true,
       nullptr},
      {"certificate first", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, cert + key, true, "", 1, false), true, true,
       nullptr},
      {"key only but certificate needed", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, key, true, "", 1, false), false,
       false, "[SSL] Can't load certificate"},
      {"traditional encrypted key", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, Text("server_trad.key") + cert, true,
                                                  "s3cret", 1, false),
       true, true, nullptr},
      {"PKCS#8 encrypted key", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, Text("server_p8.key"), false, "s3cret", 1,
                                             false),
       true, false, nullptr},
      {"wrong password", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, Text("server_trad.key"), false, "wrong", 1, false),
       false, false, "[SSL] Can't load private key"},
      {"no password for an encrypted key",
       eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, Text("server_p8.key"), false, "", 1, false), false, false,
       "[SSL] Can't load private key"},
      {"not PEM", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, "garbage", false, "", 1, false), false, false,
       "[SSL] Can't load private key"},
      {"empty text", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, "", false, "", 1, false), false, false, nullptr},
      {"file", eSSLSetupInfo(true, SSL_KEY_SOURCE_FILE, comboPath, true, "", 1, false), true, true, nullptr},
      {"missing file", eSSLSetupInfo(true, SSL_KEY_SOURCE_FILE, comboPath + ".none", false, "", 1, false), false, false,
       nullptr},
      {"unknown source", eSSLSetupInfo(true, 7, combo, false, "", 1, false), false, false, nullptr},
      {"strong ciphers with method 2", eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, combo, true, "", 2, true), false,
       false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zvk_testing::ConsoleCapture warnings;
    const auto data = AdoptRef(CreateSSLCryptData(c.setup));
    EXPECT_EQ(data != nullptr, c.loads) << warnings.All();
    if (data != nullptr) {
      EXPECT_EQ(data->GetRefCount(), 1);
      EXPECT_NE(data->privateKey, nullptr);
      EXPECT_EQ(data->certificate != nullptr, c.hasCertificate);
      EXPECT_EQ(data->strongCiphersOnly, c.setup.strong_ciphers_only);
    }
    if (c.warning != nullptr) {
      EXPECT_TRUE(warnings.Has(c.warning)) << warnings.All();
    }
    // A failed load leaves no stale OpenSSL error for the next TLS call.
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
}

TEST_F(SslSetupTest, Validity) {
  const std::string path = pki_->Dir() + "/server.key";
  EXPECT_TRUE(eSSLSetupInfo().IsValid());  // off
  EXPECT_TRUE(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, "x", false, "", 1, true).IsValid());
  EXPECT_FALSE(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, "", false, "", 1, false).IsValid());
  EXPECT_TRUE(eSSLSetupInfo(true, SSL_KEY_SOURCE_FILE, path, false, "", 1, false).IsValid());
  EXPECT_FALSE(eSSLSetupInfo(true, SSL_KEY_SOURCE_FILE, path + "x", false, "", 1, false).IsValid());
  EXPECT_FALSE(eSSLSetupInfo(true, SSL_KEY_SOURCE_FILE, pki_->Dir(), false, "", 1, false).IsValid());
  EXPECT_FALSE(eSSLSetupInfo(true, SSL_KEY_SOURCE_NONE, "x", false, "", 1, false).IsValid());
  EXPECT_FALSE(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, "x", false, "", 2, true).IsValid());
  EXPECT_TRUE(eSSLSetupInfo(true, SSL_KEY_SOURCE_TEXT, "x", false, "", 2, false).IsValid());
}

TEST_F(SslSetupTest, KeylessClientOfANamedHost) {
  struct eCase {
    const char* name;
    eSSLSetupInfo setup;
    bool usable;
  };
  const eCase cases[] = {
      {"named host", eSSLSetupInfo(true, SSL_KEY_SOURCE_NONE, "", false, "", 1, true, "mail.example"), true},
      {"no host name", eSSLSetupInfo(true, SSL_KEY_SOURCE_NONE, "", false, "", 1, true), false},
      {"asks a certificate", eSSLSetupInfo(true, SSL_KEY_SOURCE_NONE, "", true, "", 1, true, "mail.example"),
       false},
      {"strong ciphers need TLS", eSSLSetupInfo(true, SSL_KEY_SOURCE_NONE, "", false, "", 2, true, "mail.example"),
       false},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.setup.IsValid(), c.usable);
    eReferencedHolder<eSSLCryptData> data = AdoptRef(CreateSSLCryptData(c.setup));
    ASSERT_EQ(data != nullptr, c.usable);
    if (!data) continue;
    EXPECT_EQ(data->privateKey, nullptr);
    EXPECT_EQ(data->certificate, nullptr);
    EXPECT_EQ(data->serverName, "mail.example");
  }
}

TEST_F(SslSetupTest, TextFormsNeverShowSecrets) {
  const eSSLSetupInfo setup(true, SSL_KEY_SOURCE_TEXT, "-----BEGIN PRIVATE KEY----- secretkey", true, "hunter2", 1,
                            true);
  EXPECT_EQ(setup.settings.ToString(), "keySource/1, keyData/1, needCertificate/1, password/1");
  EXPECT_EQ(setup.ToString(),
            "on/1, settings/keySource/1, keyData/1, needCertificate/1, password/1, method/1 strongCiphersOnly/1");
  const eSSLSettings empty(-1, "", false, "");
  EXPECT_EQ(empty.ToString(), "keySource/-1, keyData/0, needCertificate/0, password/0");

  // The secrets are stored masked, and copies keep them.
  const eSSLSetupInfo copy(setup.settings, true, 1, false);
  EXPECT_EQ(copy.settings.key_data.Get(), "-----BEGIN PRIVATE KEY----- secretkey");
  EXPECT_EQ(copy.settings.password.Get(), "hunter2");
  EXPECT_EQ(copy.settings.password.Mask(), kSSLSecretMask);
  EXPECT_FALSE(copy.strong_ciphers_only);
}

TEST(SslPinTest, ParsePins) {
  const std::string a(64, 'a');
  const std::string b = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF";
  std::vector<std::string> pins;
  EXPECT_TRUE(ParsePins("", pins));
  EXPECT_TRUE(pins.empty());
  EXPECT_TRUE(ParsePins(a + ", " + b + ";\n", pins));
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0], std::string(32, '\xaa'));
  EXPECT_EQ(static_cast<unsigned char>(pins[1][0]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(pins[1][31]), 0xEF);
  EXPECT_TRUE(ParsePins("AA:" + std::string(62, 'a'), pins));
  EXPECT_EQ(pins.size(), 1u);
  EXPECT_FALSE(ParsePins(a.substr(1), pins));
  EXPECT_FALSE(ParsePins(a + "z", pins));
  EXPECT_FALSE(ParsePins(a + a, pins));
}

}  // namespace
}  // namespace xNet
