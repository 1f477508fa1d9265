// The Microsoft application registration the Graph service signs in with.
//
// No application id is built in: "zvk_email_ms_graph_clientId" is empty
// until the product sets it, and settings without an id are not usable (the
// account reports an invalid configuration instead of signing in under a
// borrowed id). The application secret is carried, never sent.
//
//   xEmailMSGraph::eServiceSettings settings = xEmailMSGraph::ServiceSettingsFromSets();
//   if (!settings.IsUsable()) ... AUTH_FAIL_BY_INVALID_CONFIG
//
// Both the settings and an account's tokens have an SDL form: one block per
// field, "{client_id \"...\"}{secret_code \"...\"}{redirect_uri \"...\"}" and
// "{email \"...\"}{access_token_expiration_dt 123}{refresh_token \"...\"}
// {access_token \"...\"}{token_id \"...\"}". Readers take the blocks in any
// order and any case, a later block overwriting an earlier one; a block with
// an unknown identifier or a value of the wrong kind is logged ("undefined
// block ident: \"name\"") and skipped. Structural errors raise through the
// reader: read outside text inside SDLTryRead (zvk_io/sdl_reader.h). Secrets
// (the application secret, the tokens) are written only through a writer
// with a cipher.
#pragma once

#include <string>

#include "zvk_email_base/email_service.h"
#include "zvk_base/set.h"

class eSDLReader;
class eSDLWriter;

namespace xEmailMSGraph {

// "zvk_email_ms_graph_clientId" (""): the application (client) id.
extern eSet<std::string> g_clientId;
// "zvk_email_ms_graph_redirectUri" ("https://localhost/"): the redirect
// address registered for the application.
extern eSet<std::string> g_redirectUri;

class eServiceSettings : public xEmail::iServiceSettings {
 public:
  ~eServiceSettings() override;

  // An application id without white space or control characters, and an
  // https redirect address.
  bool IsUsable() const;

  // Reads the field blocks while the next token starts a block.
  void LoadFromSDL(eSDLReader& reader);
  // Writes the three field blocks. False, with a log line and nothing
  // written, when a secret would go through a writer without a cipher.
  [[nodiscard]] bool SaveToSDL(eSDLWriter& writer) const;

  std::string client_id;
  std::string secret_code;
  std::string redirect_uri;
};

// The settings from the two sets above; no secret.
eServiceSettings ServiceSettingsFromSets();

// The Graph account's tokens are the framework's OAuth2 credentials (its
// token_id field is the Graph token id).
using eOAuth2Credentials = xEmail::eOAuth2Credentials;

// The SDL form of an account's tokens (see above); the reader reads while
// the next token starts a block.
void CredentialsLoadFromSDL(eSDLReader& reader, eOAuth2Credentials& credentials);
// Writes email, access_token_expiration_dt, refresh_token, access_token and
// token_id. False, with a log line and nothing written, when the tokens would
// go through a writer without a cipher.
[[nodiscard]] bool CredentialsSaveToSDL(eSDLWriter& writer, const eOAuth2Credentials& credentials);

}  // namespace xEmailMSGraph
