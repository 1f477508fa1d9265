// The settings and load-time constants of the e-mail client core.
#include "client_api_with_email/client_settings.h"

namespace xClientWithEmail {

// Registration order is the order of the table of keys; nothing is
// registered twice.
eSet<int> g_deviceIdLength("client_with_email_api_deviceIdLength", 64);
eSet<int> g_threadPoolLimit("client_with_email_threadPoolLimit", 50);
eSet<int> g_tthreadSleepPeriod("client_with_email_tthreadSleepPeriod", 20);
eSet<float> g_tthreadBouncePeriodBeforeSleep("client_with_email_tthreadBouncePeriodBeforeSleep",
                                             1000.0f);
eSet<std::string> g_redirectUri("client_with_email_redirectUri", "http://127.0.0.1:13758/");
// The Gmail application's identity belongs to the deployment: without a
// settings file there is none, and a Gmail sign-in fails instead of using a
// secret compiled into the binary.
eSet<std::string> g_clientId("client_with_email_clientId", "");
eSet<std::string> g_clientSecret("client_with_email_clientSecret", "");
eSet<int> g_emailRequisitesThreadSleepPeriod("client_with_email_emailRequisitesThreadSleepPeriod",
                                             20);
eSet<float> g_emailRequisitesThreadBouncePeriodBeforeSleep(
    "client_with_email_emailRequisitesThreadBouncePeriodBeforeSleep", 1000.0f);
eSet<bool> g_emailExequtorAddUrlEnLocalization("client_with_email_emailExequtorAddUrlEnLocalization",
                                               false);
eSet<bool> g_emailImapprocessorSearchInHeader("client_with_email_emailImapprocessorSearchInHeader",
                                              false);
eSet<bool> g_emailImapprocessorSearchDateRoundDays(
    "client_with_email_emailImapprocessorSearchDateRoundDays", true);
eSet<std::string> g_emailImapprocessorDomainsForPOP3Auth(
    "client_with_email_emailImapprocessorDomainsForPOP3Auth", "");
eSet<bool> g_emailServerFinderReservedSearchIMAPInInternalList(
    "client_with_email_emailServerFinderReservedSearchIMAPInInternalList", true);
eSet<bool> g_emailServerFinderReservedSearchSMTPInInternalList(
    "client_with_email_emailServerFinderReservedSearchSMTPInInternalList", true);
eSet<std::string> g_httpScheme("httpScheme", "https");
eSet<std::string> g_httpAddress("httpAddress", "autoconfig.thunderbird.net");
eSet<std::string> g_httpBDVersion("httpBDVersion", "v1.1");
eSet<int> g_unlockByPassMaxInvalidAttempts("client_with_email_api_unlockByPassMaxInvalidAttempts",
                                           6);
eSet<float> g_dbUpdatePeriodByUIActivity("client_with_email_api_dbUpdatePeriodByUIActivity", 10.0f);
eSet<float> g_timeToExtraLockInBackground("client_with_email_api_timeToExtraLockInBackground",
                                          2.0f);
eSet<float> g_timeToExtraLockInForeground("client_with_email_api_timeToExtraLockInForeground",
                                          5.0f);
eSet<float> g_resource_status("client_with_email_resource_status", 1.0f);
eSet<int> g_cryptomailLoaderEmailFailRequestMaxCount(
    "client_with_email_cryptomailLoaderEmailFailRequestMaxCount", 3);

eSet<std::string> g_devicePassPhrase("client_with_email_api_devicePassPhrase",
                                     "zvk-mail-device/7c1e9a44-5b20-4f8e-b3d6!q");
eSet<std::string> g_dbKeySalt("client_with_email_api_dbKeySalt", "zvk-mail-db/2f6c1");
eSet<int> g_startUpTimeoutSeconds("client_with_email_api_startUpTimeoutSeconds", 60);
eSet<int> g_serviceLostTimeoutSeconds("client_with_email_api_serviceLostTimeoutSeconds", 300);

const char kSettingsFileName[] = "client_api_with_email.set";
const char kDBFileName[] = "client_with_mail.db";
const char kDBVersion[] = "1.0.7";

const char kEwsDefaultScheme[] = "https";
const char kEwsDefaultPath[] = "/ews/exchange.asmx";
const char kEwsSchemeSeparator[] = "://";
const char kEwsPathSeparator[] = "/";
const char kActivitySeparator[] = "/";

const char kHtmlCommentPattern[] = "<!--[\\w\\W]*?-->";
const char kHtmlImagePattern[] = "<img[\\w\\W]+?\\>";
const char kHtmlDataImageSourcePattern[] =
    "src=['\"](data:image/([a-zA-Z\\d]*);base64,([^'\"]*?))['\"]";
const char kHtmlEncodedLineBreakPattern[] = "(&#10;)|(&#13;)";

}  // namespace xClientWithEmail
