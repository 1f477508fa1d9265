#include "zvk_email_gsuite/gsuite_settings.h"

namespace xEmailGSuite {

eSet<std::string> g_oauth2Host("zvk_email_gsuite_oauth2Host", "oauth2.googleapis.com");
eSet<std::string> g_apiHost("zvk_email_gsuite_apiHost", "gmail.googleapis.com");
eSet<std::string> g_peopleHost("zvk_email_gsuite_peopleHost", "people.googleapis.com");
eSet<std::string> g_accountsHost("zvk_email_gsuite_accountsHost", "accounts.google.com");
eSet<int> g_partsDepthMax("zvk_email_gsuite_partsDepthMax", 32);
eSet<int> g_jsonDepthMax("zvk_email_gsuite_jsonDepthMax", 64);
eSet<int> g_logTextMax("zvk_email_gsuite_logTextMax", 4096);

}  // namespace xEmailGSuite
