#include "zvk_email_base/email_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace xEmail {
namespace {

// Every setting of the mail library is registered once, under its key, with
// its default.
TEST(EmailSettingsTest, EveryKeyIsRegisteredWithItsDefault) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"log_email_dst", "0"},
      {"log_email_lvl", "50"},
      {"log_email_writeTime", "1"},
      {"log_email_file_append", "1"},
      {"log_email_file_paged", "1"},
      {"log_email_file_lvl", "50"},
      {"log_email_file_writeTime", "1"},
      {"log_email_db_lvl", "50"},
      {"log_email_db_writeTime", "1"},
      {"log_email_view_lvl", "50"},
      {"log_email_view_writeTime", "1"},
      {"email_serviceThreadSleepPeriod", "20"},
      {"zvk_email_transportLibcurlIMAPLog", "0"},
      {"zvk_email_ms_graph_actionTimeout", "60"},
      {"zvk_email_gsuiteThreadMaxSize", "0"},
      {"zvk_email_gsuiteThreadsMaxCount", "1"},
      {"zvk_email_gsuite_action_wait_time", "60"},
      {"zvk_email_ews_action_wait_time", "60"},
      {"zvk_email_oauth2RedirectMaxSize", "8192"},
      {"zvk_email_mimeDecoderMaxSize", "67108864"},
      {"zvk_email_mimeDecoderMaxContainers", "200"},
      {"zvk_email_mimeDecoderMaxCommentDepth", "100"},
  };
  for (const auto& c : cases) {
    eSetBase* set = eSetBase::FindSet(c.key);
    ASSERT_NE(set, nullptr) << c.key;
    EXPECT_EQ(set->ValueText(), c.value) << c.key;
  }
  EXPECT_FLOAT_EQ(g_serviceThreadBouncePeriodBeforeSleep.Value(), 1000.0f);
  EXPECT_FLOAT_EQ(g_gsuitePingPeriod.Value(), 15.0f);
  EXPECT_FLOAT_EQ(g_gsuiteReconnectPeriod.Value(), 15.0f);
  EXPECT_FLOAT_EQ(g_gsuiteThreadsLoadToStartNew.Value(), 0.0f);
  EXPECT_EQ(g_quotedPrintable, "quoted-printable");
}

}  // namespace
}  // namespace xEmail
