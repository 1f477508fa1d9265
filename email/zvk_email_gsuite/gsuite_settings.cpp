#include "gsuite_settings.h"

namespace xEmailGSuite {

eSet<std::string> g_oauth2Host("zvk_email_gsuite_oauth2Host", "oauth2.googleapis.com");
eSet<std::string> g_apiHost("zvk_email_gsuite_apiHost", "gmail.googleapis.com");
eSet<std::string> g_peopleHost("zvk_email_gsuite_peopleHost", "people.googleapis.com");
eSet<int> g_partsDepthMax("zvk_email_gsuite_partsDepthMax", 32);
eSet<int> g_logTextMax("zvk_email_gsuite_logTextMax", 4096);
eSet<int> g_threadsMaxCount("zvk_email_gsuiteThreadsMaxCount", 1);
eSet<float> g_threadsLoadToStartNew("zvk_email_gsuiteThreadsLoadToStartNew", 0.0f);
eSet<int> g_threadMaxSize("zvk_email_gsuiteThreadMaxSize", 0);
eSet<float> g_reconnectPeriod("zvk_email_gsuiteReconnectPeriod", 15.0f);
eSet<float> g_pingPeriod("zvk_email_gsuitePingPeriod", 15.0f);
eSet<int> g_action_wait_time("zvk_email_gsuite_action_wait_time", 60);

}  // namespace xEmailGSuite
