// The Graph application settings (no built-in application id) and the SDL
// form of settings and tokens: any block order and case, unknown and
// mistyped blocks logged and skipped, secrets written only through a cipher.
#include "zvk_email_ms_graph/ms_graph_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_io/sdl_cipher.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_memory.h"
#include "testing/setting_scope.h"

namespace xEmailMSGraph {
namespace {

std::shared_ptr<eSDLCipher> AesCipher(bool encrypt) {
  const std::string key(32, '\x5a');
  const std::string iv(16, '\x24');
  return eSDLCoderCipher::Make(
      std::make_shared<xCrypt::eCipherCoder>(encrypt, xCrypt::kAES, xCrypt::kCBC, key, iv, 0));
}

// Runs `write` on a memory writer; `written` is its answer.
template <class Write>
std::string WriteText(Write write, std::shared_ptr<eSDLCipher> cipher, bool& written) {
  IO::eMemoryStream out(256);
  {
    eSDLWriter writer(out, std::move(cipher));
    written = write(writer);
    writer.Close();
  }
  return out.ToStdString();
}

// Runs `read` over `text`; false on a structural error or text left over.
template <class Read>
bool ReadText(const std::string& text, Read read, std::shared_ptr<eSDLCipher> cipher = nullptr) {
  bool whole = false;
  const bool parsed = SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in, std::move(cipher));
    read(reader);
    whole = reader.NextToken() == LEX_END;
  });
  return parsed && whole;
}

// The Graph log lines written while the object lives.
class LogLines {
 public:
  LogLines() {
    SetLogObserver([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { SetLogObserver(nullptr); }
  int Count(const std::string& text) const {
    int count = 0;
    for (const std::string& line : lines) count += line.find(text) != std::string::npos;
    return count;
  }
  std::vector<std::string> lines;
};

TEST(GraphServiceSettings, UsableOnlyWithAnApplicationIdAndAnHttpsRedirect) {
  EXPECT_FALSE(ServiceSettingsFromSets().IsUsable()) << "no id is built in";
  struct Case {
    const char* client_id;
    const char* redirect_uri;
    bool usable;
  };
  const Case cases[] = {
      {"0b1c2d3e-app", "https://localhost/", true},
      {"", "https://localhost/", false},
      {"id with space", "https://localhost/", false},
      {"id\r\nX-Injected: 1", "https://localhost/", false},
      {"0b1c2d3e-app", "http://localhost/", false},
  };
  for (const Case& c : cases) {
    zvk_testing::SettingScope<std::string> id(g_clientId, c.client_id);
    zvk_testing::SettingScope<std::string> redirect(g_redirectUri, c.redirect_uri);
    const eServiceSettings settings = ServiceSettingsFromSets();
    EXPECT_EQ(settings.client_id, c.client_id);
    EXPECT_TRUE(settings.secret_code.empty());
    EXPECT_EQ(settings.IsUsable(), c.usable) << c.client_id << " " << c.redirect_uri;
  }
}

TEST(GraphSdlForm, TokensReadInAnyOrderAndCaseWithUnknownAndMistypedBlocksSkipped) {
  struct Case {
    const char* text;
    const char* unknown;  // an identifier a log line names, or null
    int lines;            // "undefined block ident" lines
    bool all_fields;
  };
  const Case cases[] = {
      {R"({email "a@b.c"}{access_token_expiration_dt 1700000000}{refresh_token "r"})"
       R"({access_token "t"}{token_id "i"})",
       nullptr, 0, true},
      {R"({TOKEN_ID "i"}{Access_Token "t"}{colour "red"}{Refresh_Token "r"})"
       R"({ACCESS_TOKEN_EXPIRATION_DT 1700000000}{Email "a@b.c"})",
       "colour", 1, true},
      // A mistyped value is skipped; a later block of the same field wins.
      {R"({email 7}{email "x"}{email "a@b.c"}{access_token_expiration_dt "soon"})",
       "access_token_expiration_dt", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogLines log;
    eOAuth2Credentials credentials;
    ASSERT_TRUE(ReadText(c.text, [&](eSDLReader& reader) { CredentialsLoadFromSDL(reader, credentials); }));
    EXPECT_EQ(credentials.email, "a@b.c");
    if (c.all_fields) {
      EXPECT_EQ(credentials.access_token, "t");
      EXPECT_EQ(credentials.refresh_token, "r");
      EXPECT_EQ(credentials.token_id, "i");
      EXPECT_EQ(credentials.access_token_expiration_dt, 1700000000);
    } else {
      EXPECT_EQ(credentials.access_token_expiration_dt, 0);
    }
    EXPECT_EQ(log.Count("undefined block ident: "), c.lines);
    if (c.unknown != nullptr) {
      EXPECT_EQ(log.Count(std::string("undefined block ident: \"") + c.unknown + "\""), 1);
    }
  }
}

TEST(GraphSdlForm, SecretsGoOnlyThroughACipherAndComeBackWhole) {
  eOAuth2Credentials credentials("user@example.com", "access-secret", 1700000000, "refresh-secret");
  credentials.token_id = "id-1";
  bool written = true;
  const auto save = [&](eSDLWriter& writer) { return CredentialsSaveToSDL(writer, credentials); };
  const std::string clear = WriteText(save, nullptr, written);
  EXPECT_FALSE(written);
  EXPECT_EQ(clear.find("secret"), std::string::npos) << clear;

  const std::string encoded = WriteText(save, AesCipher(true), written);
  ASSERT_TRUE(written);
  EXPECT_EQ(encoded.find("secret"), std::string::npos);
  eOAuth2Credentials back;
  ASSERT_TRUE(ReadText(encoded, [&](eSDLReader& reader) { CredentialsLoadFromSDL(reader, back); },
                       AesCipher(false)));
  EXPECT_EQ(back.email, credentials.email);
  EXPECT_EQ(back.access_token, credentials.access_token);
  EXPECT_EQ(back.access_token_expiration_dt, credentials.access_token_expiration_dt);
  EXPECT_EQ(back.refresh_token, credentials.refresh_token);
  EXPECT_EQ(back.token_id, credentials.token_id);

  // Settings without a secret need no cipher; with one they do.
  eServiceSettings settings;
  settings.client_id = "0b1c2d3e-app";
  settings.redirect_uri = "https://localhost:13758/graph";
  const auto save_settings = [&](eSDLWriter& writer) { return settings.SaveToSDL(writer); };
  const std::string plain = WriteText(save_settings, nullptr, written);
  ASSERT_TRUE(written);
  eServiceSettings read_back;
  ASSERT_TRUE(ReadText(plain, [&](eSDLReader& reader) { read_back.LoadFromSDL(reader); }));
  EXPECT_EQ(read_back.client_id, settings.client_id);
  EXPECT_EQ(read_back.secret_code, "");
  EXPECT_EQ(read_back.redirect_uri, settings.redirect_uri);
  settings.secret_code = "app-secret";
  static_cast<void>(WriteText(save_settings, nullptr, written));
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace xEmailMSGraph
