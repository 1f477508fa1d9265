// The Graph application settings.
#include "zvk_email_ms_graph/internal/ms_graph_settings.h"

namespace xEmailMSGraph {

eSet<std::string> g_clientId("zvk_email_ms_graph_clientId", "");
eSet<std::string> g_redirectUri("zvk_email_ms_graph_redirectUri", "https://localhost/");

eServiceSettings::~eServiceSettings() = default;

bool eServiceSettings::IsUsable() const {
  if (client_id.empty()) return false;
  for (char c : client_id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return redirect_uri.rfind("https://", 0) == 0;
}

eServiceSettings ServiceSettingsFromSets() {
  eServiceSettings settings;
  settings.client_id = g_clientId.Value();
  settings.redirect_uri = g_redirectUri.Value();
  return settings;
}

}  // namespace xEmailMSGraph
