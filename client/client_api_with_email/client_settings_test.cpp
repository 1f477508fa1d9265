// The settings of the e-mail client core: every key is registered under its
// exact name and type, with its default.
#include "client_api_with_email/client_settings.h"

#include <gtest/gtest.h>

#include <string>


namespace xClientWithEmail {
namespace {

template <class T>
void ExpectSetting(const char* key, const T& value) {
  const eSet<T>* set = FindSetOf<T>(key);
  ASSERT_NE(set, nullptr) << key;
  EXPECT_EQ(set->Value(), value) << key;
}

TEST(ClientSettingsTest, EveryKeyIsRegisteredWithItsDefault) {
  ExpectSetting<int>("client_with_email_api_deviceIdLength", 64);
  ExpectSetting<int>("client_with_email_threadPoolLimit", 50);
  ExpectSetting<int>("client_with_email_tthreadSleepPeriod", 20);
  ExpectSetting<float>("client_with_email_tthreadBouncePeriodBeforeSleep", 1000.0f);
  ExpectSetting<std::string>("client_with_email_redirectUri", "http://127.0.0.1:13758/");
  ExpectSetting<std::string>("client_with_email_clientId", "");
  ExpectSetting<std::string>("client_with_email_clientSecret", "");
  ExpectSetting<int>("client_with_email_emailRequisitesThreadSleepPeriod", 20);
  ExpectSetting<float>("client_with_email_emailRequisitesThreadBouncePeriodBeforeSleep", 1000.0f);
  ExpectSetting<bool>("client_with_email_emailExequtorAddUrlEnLocalization", false);
  ExpectSetting<bool>("client_with_email_emailImapprocessorSearchInHeader", false);
  ExpectSetting<bool>("client_with_email_emailImapprocessorSearchDateRoundDays", true);
  // Empty: a domain in the list has its logins reported good without any check.
  ExpectSetting<std::string>("client_with_email_emailImapprocessorDomainsForPOP3Auth", "");
  ExpectSetting<bool>("client_with_email_emailServerFinderReservedSearchIMAPInInternalList", true);
  ExpectSetting<bool>("client_with_email_emailServerFinderReservedSearchSMTPInInternalList", true);
  ExpectSetting<std::string>("httpScheme", "https");
  ExpectSetting<std::string>("httpAddress", "autoconfig.thunderbird.net");
  ExpectSetting<std::string>("httpBDVersion", "v1.1");
  ExpectSetting<int>("client_with_email_api_unlockByPassMaxInvalidAttempts", 6);
  ExpectSetting<float>("client_with_email_api_dbUpdatePeriodByUIActivity", 10.0f);
  ExpectSetting<float>("client_with_email_api_timeToExtraLockInBackground", 2.0f);
  ExpectSetting<float>("client_with_email_api_timeToExtraLockInForeground", 5.0f);
  ExpectSetting<float>("client_with_email_resource_status", 1.0f);
  ExpectSetting<int>("client_with_email_cryptomailLoaderEmailFailRequestMaxCount", 3);
  // The built-in pass phrases are settings of the same lengths.
  EXPECT_EQ(g_devicePassPhrase.Value().size(), 41u);
  EXPECT_EQ(g_dbKeySalt.Value().size(), 17u);
  for (unsigned char c : g_devicePassPhrase.Value() + g_dbKeySalt.Value()) {
    EXPECT_TRUE(c >= 0x21 && c < 0x7f) << int{c};
  }
}

}  // namespace
}  // namespace xClientWithEmail
