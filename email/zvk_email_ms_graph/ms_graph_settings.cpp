// The Graph application settings and the SDL form of settings and tokens.
#include "zvk_email_ms_graph/ms_graph_settings.h"

#include <cstdint>

#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"

namespace xEmailMSGraph {

eSet<std::string> g_clientId("zvk_email_ms_graph_clientId", "");
eSet<std::string> g_redirectUri("zvk_email_ms_graph_redirectUri", "https://localhost/");

namespace {

bool ReadText(eSDLReader& reader, std::string& value) {
  if (!reader.PeekIs(LEX_STRING)) return false;
  value = reader.ReadString();
  return true;
}

bool ReadInteger(eSDLReader& reader, int64_t& value) {
  if (!reader.PeekIs(LEX_INT32) && !reader.PeekIs(LEX_INT64)) return false;
  value = reader.ReadInt64();
  return true;
}

// Runs the field blocks of one record: `field` reads the value of a known
// identifier (true) or declines (false: unknown, or a value of the wrong
// kind). A declined block, or one with more after its value, is logged and
// skipped to its "}".
template <class Field>
void ReadBlocks(eSDLReader& reader, const char* function, Field field) {
  while (reader.PeekIs(LEX_BLOCK_START)) {
    reader.ExpectBlockStart();
    std::string name;
    bool read = false;
    if (reader.PeekIs(LEX_IDENTIFIER)) {
      name = reader.ReadIdentifier(true);
      read = field(name);
    }
    if (!read || !reader.PeekIs(LEX_BLOCK_END)) {
      LogLine(__FILE__, function, __LINE__, "undefined block ident: \"" + TextForLog(name) + "\"");
      reader.SkipBlock(true);
    }
    reader.ExpectBlockEnd();
  }
}

void BeginField(eSDLWriter& writer, const char* name) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(name, 0);
}

void EndField(eSDLWriter& writer) { writer << SDLBlockEnd << SDLNewLine; }

void WriteTextField(eSDLWriter& writer, const char* name, const std::string& value) {
  BeginField(writer, name);
  writer.Stream().WriteString(value);
  EndField(writer);
}

// Secrets go only into text that a cipher encodes.
bool MayWrite(bool holds_secrets, const eSDLWriter& writer, const char* function) {
  if (!holds_secrets || writer.IsEncoding()) return true;
  LogLine(__FILE__, function, __LINE__,
          "not written: secrets are written only through an SDL writer with a cipher");
  return false;
}

}  // namespace

eServiceSettings::~eServiceSettings() = default;

bool eServiceSettings::IsUsable() const {
  if (client_id.empty()) return false;
  for (char c : client_id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return redirect_uri.rfind("https://", 0) == 0;
}

void eServiceSettings::LoadFromSDL(eSDLReader& reader) {
  ReadBlocks(reader, "xEmailMSGraph::eServiceSettings::LoadFromSDL", [&](const std::string& name) {
    if (name == "client_id") return ReadText(reader, client_id);
    if (name == "secret_code") return ReadText(reader, secret_code);
    if (name == "redirect_uri") return ReadText(reader, redirect_uri);
    return false;
  });
}

bool eServiceSettings::SaveToSDL(eSDLWriter& writer) const {
  if (!MayWrite(!secret_code.empty(), writer, "xEmailMSGraph::eServiceSettings::SaveToSDL")) {
    return false;
  }
  WriteTextField(writer, "client_id", client_id);
  WriteTextField(writer, "secret_code", secret_code);
  WriteTextField(writer, "redirect_uri", redirect_uri);
  return true;
}

eServiceSettings ServiceSettingsFromSets() {
  eServiceSettings settings;
  settings.client_id = g_clientId.Value();
  settings.redirect_uri = g_redirectUri.Value();
  return settings;
}

void CredentialsLoadFromSDL(eSDLReader& reader, eOAuth2Credentials& credentials) {
  ReadBlocks(reader, "xEmailMSGraph::CredentialsLoadFromSDL", [&](const std::string& name) {
    if (name == "email") return ReadText(reader, credentials.email);
    if (name == "access_token") return ReadText(reader, credentials.access_token);
    if (name == "refresh_token") return ReadText(reader, credentials.refresh_token);
    if (name == "token_id") return ReadText(reader, credentials.token_id);
    if (name == "access_token_expiration_dt") {
      return ReadInteger(reader, credentials.access_token_expiration_dt);
    }
    return false;
  });
}

bool CredentialsSaveToSDL(eSDLWriter& writer, const eOAuth2Credentials& credentials) {
  const bool holds_secrets = !credentials.access_token.empty() ||
                             !credentials.refresh_token.empty() || !credentials.token_id.empty();
  if (!MayWrite(holds_secrets, writer, "xEmailMSGraph::CredentialsSaveToSDL")) return false;
  WriteTextField(writer, "email", credentials.email);
  BeginField(writer, "access_token_expiration_dt");
  writer.Stream().WriteInt64(credentials.access_token_expiration_dt);
  EndField(writer);
  WriteTextField(writer, "refresh_token", credentials.refresh_token);
  WriteTextField(writer, "access_token", credentials.access_token);
  WriteTextField(writer, "token_id", credentials.token_id);
  return true;
}

}  // namespace xEmailMSGraph
