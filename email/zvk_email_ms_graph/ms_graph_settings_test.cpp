// The Graph application settings: no built-in application id.
#include "zvk_email_ms_graph/internal/ms_graph_settings.h"

#include <gtest/gtest.h>

#include "testing/setting_scope.h"

namespace xEmailMSGraph {
namespace {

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

}  // namespace
}  // namespace xEmailMSGraph
