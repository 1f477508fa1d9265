#include "zvk_email_base/email_settings.h"

#include "zvk_log/log.h"

ZVK_LOG_CHANNEL(g_log_email, "email", 0);

namespace xEmail {

eSet<int> g_serviceThreadSleepPeriod("email_serviceThreadSleepPeriod", 20);
eSet<float> g_serviceThreadBouncePeriodBeforeSleep("email_serviceThreadBouncePeriodBeforeSleep",
                                                   1000.0f);
eSet<bool> g_transportLibcurlIMAPLog("zvk_email_transportLibcurlIMAPLog", false);
eSet<int> g_actionTimeout("zvk_email_ms_graph_actionTimeout", 60);
eSet<float> g_gsuitePingPeriod("zvk_email_gsuitePingPeriod", 15.0f);
eSet<float> g_gsuiteReconnectPeriod("zvk_email_gsuiteReconnectPeriod", 15.0f);
eSet<int> g_gsuiteThreadMaxSize("zvk_email_gsuiteThreadMaxSize", 0);
eSet<float> g_gsuiteThreadsLoadToStartNew("zvk_email_gsuiteThreadsLoadToStartNew", 0.0f);
eSet<int> g_gsuiteThreadsMaxCount("zvk_email_gsuiteThreadsMaxCount", 1);
eSet<int> g_gsuite_action_wait_time("zvk_email_gsuite_action_wait_time", 60);
eSet<int> g_ews_action_wait_time("zvk_email_ews_action_wait_time", 60);
eSet<int> g_oauth2RedirectMaxSize("zvk_email_oauth2RedirectMaxSize",
                                  kOAuth2RedirectMaxSizeDefault);
eSet<int> g_mimeDecoderMaxSize("zvk_email_mimeDecoderMaxSize", 64 * 1024 * 1024);
eSet<int> g_mimeDecoderMaxContainers("zvk_email_mimeDecoderMaxContainers", 200);
eSet<int> g_mimeDecoderMaxCommentDepth("zvk_email_mimeDecoderMaxCommentDepth", 100);

const std::string g_quotedPrintable = "quoted-printable";

bool IsEmailLogOn(int level) noexcept {
  try {
    return g_log_email.IsOn(level);
  } catch (...) {
    return false;
  }
}

void LogEmail(int level, const std::string& text) noexcept {
  try {
    g_log_email.Write(level, text);
  } catch (...) {
    // A log line never ends the caller's work.
  }
}

}  // namespace xEmail
