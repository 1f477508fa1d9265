// The Microsoft application registration the Graph service signs in with.
//
// No application id is built in: "zvk_email_ms_graph_clientId" is empty
// until the product sets it, and settings without an id are not usable (the
// account reports an invalid configuration instead of signing in under a
// borrowed id). The application secret is carried, never sent.
//
//   xEmailMSGraph::eServiceSettings settings = xEmailMSGraph::ServiceSettingsFromSets();
//   if (!settings.IsUsable()) ... AUTH_FAIL_BY_INVALID_CONFIG
#pragma once

#include <string>

#include "zvk_email_base/email_service.h"
#include "zvk_base/set.h"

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

  std::string client_id;
  std::string secret_code;
  std::string redirect_uri;
};

// The settings from the two sets above; no secret.
eServiceSettings ServiceSettingsFromSets();

// The Graph account's tokens are the framework's OAuth2 credentials (its
// token_id field is the Graph token id).
using eOAuth2Credentials = xEmail::eOAuth2Credentials;

}  // namespace xEmailMSGraph
