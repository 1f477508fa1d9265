// Tests of the SDL form of the TLS set-up: the exact text written, the way
// back through an encoded text, the refusal to write key data in the clear,
// and the reading of texts with unknown or mistyped blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_io/sdl_cipher.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_io/stream_memory.h"
#include "testing/console_capture.h"

namespace xNet {
namespace {

using zvk_testing::ConsoleCapture;

std::shared_ptr<eSDLCipher> AesCipher(bool encrypt) {
  const std::string key(32, '\x5a');
  const std::string iv(16, '\x24');
  return eSDLCoderCipher::Make(
      std::make_shared<xCrypt::eCipherCoder>(encrypt, xCrypt::kAES, xCrypt::kCBC, key, iv, 0));
}

// Writes the set-up into memory; `written` tells whether WriteSDL agreed.
std::string Write(const eSSLSetupInfo& setup, std::shared_ptr<eSDLCipher> cipher, bool& written) {
  IO::eMemoryStream out(256);
  {
    eSDLWriter writer(out, std::move(cipher));
    written = setup.WriteSDL(writer);
    writer.Close();
  }
  return out.ToStdString();
}

// Reads a set-up from `text` inside SDLTryRead; false on a structural error.
bool Read(const std::string& text, eSSLSetupInfo& setup, std::shared_ptr<eSDLCipher> cipher = nullptr) {
  return SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in, std::move(cipher));
    setup.ReadSDL(reader);
    if (reader.NextToken() != LEX_END) ADD_FAILURE() << "text left after the set-up: " << reader.Text();
  });
}

void ExpectSame(const eSSLSetupInfo& a, const eSSLSetupInfo& b) {
  EXPECT_EQ(a.on, b.on);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.strong_ciphers_only, b.strong_ciphers_only);
  EXPECT_EQ(a.settings.key_source, b.settings.key_source);
  EXPECT_EQ(a.settings.key_data.Get(), b.settings.key_data.Get());
  EXPECT_EQ(a.settings.need_certificate, b.settings.need_certificate);
  EXPECT_EQ(a.settings.password.Get(), b.settings.password.Get());
  EXPECT_EQ(a.server_name, b.server_name);
  EXPECT_EQ(a.ca_file, b.ca_file);
  EXPECT_EQ(a.pin_sha256, b.pin_sha256);
}

TEST(SslSetupSdlTest, WritesEveryBlockInOrder) {
  eSSLSetupInfo setup;
  setup.on = true;
  setup.method = 1;
  setup.strong_ciphers_only = true;
  setup.settings.key_source = SSL_KEY_SOURCE_FILE;
  setup.settings.need_certificate = true;
  bool written = false;
  EXPECT_EQ(Write(setup, nullptr, written),
            "{on 1}\r\n"
            "{settings\r\n"
            "\t{key_source 0}\r\n"
            "\t{key_data \"\"}\r\n"
            "\t{need_certificate 1}\r\n"
            "\t{password \"\"}\r\n"
            "}\r\n"
            "{method 1}\r\n"
            "{strong_ciphers_only 1}\r\n");
  EXPECT_TRUE(written);

  // The trust fields of a client set-up follow when they are set.
  setup.server_name = "graph.example";
  setup.pin_sha256 = std::string(64, 'a');
  const std::string text = Write(setup, nullptr, written);
  EXPECT_NE(text.find("{strong_ciphers_only 1}\r\n{server_name \"graph.example\"}\r\n{pin_sha256 \""),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("ca_file"), std::string::npos);
}

TEST(SslSetupSdlTest, KeyDataAndPassPhraseAreWrittenOnlyThroughACipher) {
  const std::string pem = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIK\n-----END PRIVATE KEY-----\n";
  struct Case {
    const char* label;
    std::string key_data;
    std::string password;
  } cases[] = {
      {"key text", pem, ""},
      {"pass phrase only", "", "s3cret pass"},
      {"both", pem, "s3cret pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const eSSLSetupInfo setup(true, SSL_KEY_SOURCE_TEXT, c.key_data, true, c.password, 1, true,
                              "mail.example");
    {
      ConsoleCapture console;
      bool written = true;
      EXPECT_EQ(Write(setup, nullptr, written), "");  // nothing at all, not a part
      EXPECT_FALSE(written);
      EXPECT_TRUE(console.FileHas("[SSLSetupInfo] not written")) << console.FileText();
      EXPECT_TRUE(console.FileHas("ssl_setup_sdl.cpp")) << console.FileText();
      // The key settings alone refuse the same way.
      IO::eMemoryStream out(64);
      {
        eSDLWriter writer(out);
        EXPECT_FALSE(setup.settings.WriteSDL(writer));
      }
      EXPECT_EQ(out.ToStdString(), "");
    }
    bool written = false;
    const std::string encoded = Write(setup, AesCipher(true), written);
    ASSERT_TRUE(written);
    EXPECT_EQ(encoded.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(encoded.find("s3cret"), std::string::npos);
    eSSLSetupInfo back;
    ASSERT_TRUE(Read(encoded, back, AesCipher(false)));
    ExpectSame(back, setup);
  }
}

TEST(SslSetupSdlTest, ReadsBackWhatItWrites) {
  eSSLSetupInfo setup(true, SSL_KEY_SOURCE_FILE, "", false, "", 1, false);
  setup.ca_file = "/etc/zvk/ca \"x\".pem";
  setup.pin_sha256 = std::string(64, 'b') + "," + std::string(64, 'c');
  bool written = false;
  const std::string text = Write(setup, nullptr, written);
  ASSERT_TRUE(written);
  eSSLSetupInfo back(true, SSL_KEY_SOURCE_TEXT, "old", true, "old", 7, true);
  ConsoleCapture console;
  ASSERT_TRUE(Read(text, back));
  ExpectSame(back, setup);
  EXPECT_TRUE(console.file().empty()) << console.FileText();
}

TEST(SslSetupSdlTest, UnknownOrMistypedBlocksAreWarnedAboutAndSkipped) {
  struct Case {
    const char* text;
    const char* warning;  // null: none
    bool on;
    int key_source;
    int method;
    bool strong;
  } cases[] = {
      {"{ON 1}{Settings {KEY_SOURCE 1}}{Method 1}{Strong_Ciphers_Only 7}", nullptr, true, 1, 1, true},
      {"{colour 1}{on 1}", "[SSLSetupInfo] undefined block ident: colour", true, -1, 1, false},
      {"{on \"yes\"}{method 2}", "[SSLSetupInfo] undefined block ident: on", false, -1, 2, false},
      {"{on 1 2}{method 3}", "[SSLSetupInfo] undefined block ident: on", true, -1, 3, false},
      {"{method 4294967296}", "[SSLSetupInfo] undefined block ident: method", false, -1, 1, false},
      {"{method 1.5}", "[SSLSetupInfo] undefined block ident: method", false, -1, 1, false},
      {"{\"on\" 1}{on 1}", "[SSLSetupInfo] undefined block ident: ", true, -1, 1, false},
      {"{key_source 1}", "[SSLSetupInfo] undefined block ident: key_source", false, -1, 1, false},
      {"{settings {key_source \"1\"} {need_certificate 1}}",
       "[SSLSettings] undefined block ident: key_source", false, -1, 1, false},
      {"{settings {on 1} {key_source 0}}", "[SSLSettings] undefined block ident: on", false, 0, 1,
       false},
      {"{settings {key_data 5 {deeper {still}}} {key_source 1}}{on 1}",
       "[SSLSettings] undefined block ident: key_data", true, 1, 1, false},
      {"{settings {key_source 1} 9}{on 1}", "[SSLSetupInfo] undefined block ident: settings", true, 1,
       1, false},
      {"", nullptr, false, -1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConsoleCapture console;
    eSSLSetupInfo setup;
    ASSERT_TRUE(Read(c.text, setup));
    EXPECT_EQ(setup.on, c.on);
    EXPECT_EQ(setup.settings.key_source, c.key_source);
    EXPECT_EQ(setup.method, c.method);
    EXPECT_EQ(setup.strong_ciphers_only, c.strong);
    if (c.warning == nullptr) {
      EXPECT_TRUE(console.file().empty()) << console.FileText();
    } else {
      ASSERT_EQ(console.file().size(), 1u) << console.FileText();
      EXPECT_TRUE(console.FileHas(c.warning)) << console.FileText();
      EXPECT_TRUE(console.FileHas("ssl_setup_sdl.cpp")) << console.FileText();
    }
  }
}

TEST(SslSetupSdlTest, BrokenStructureFailsTheReadWithoutRaising) {
  for (const char* text : {"{on 1", "{settings {key_source 1}", "{on 1}{method", "{settings {key_data \"x}}"}) {
    SCOPED_TRACE(text);
    ConsoleCapture console;
    eSSLSetupInfo setup;
    const std::string source = text;
    EXPECT_FALSE(SDLTryRead([&] {
      IO::eBufferStream in(source);
      eSDLReader reader(in);
      setup.ReadSDL(reader);
      reader.ExpectBlockEnd();  // what a caller does after the set-up
    }));
  }
}

}  // namespace
}  // namespace xNet
