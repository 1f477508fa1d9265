// The tunable settings of the e-mail client core and its library-wide
// constants.
//
// Every key registers itself at library load, in the order below, and may be
// overridden by "client_api_with_email.set" in the data folder. ClientCreate
// loads that file before anything reads a setting (the key length and the
// thread-pool limit are read during creation), so every key here applies.
//
// The two pass phrases of the database key are settings as well: a
// deployment configures them, the defaults keep files written with the
// defaults readable. A database written with one pair of values and one disk
// can only be read with the same pair on the same disk.
#pragma once

#include <string>

#include "zvk_base/set.h"

namespace xClientWithEmail {

// "client_with_email_api_deviceIdLength" (64): bytes of the device-bound key.
extern eSet<int> g_deviceIdLength;
// "client_with_email_threadPoolLimit" (50).
extern eSet<int> g_threadPoolLimit;
// Accepted; no component reads them.
extern eSet<int> g_tthreadSleepPeriod;
extern eSet<float> g_tthreadBouncePeriodBeforeSleep;
// The Gmail sign-in application: redirect address, client id and secret.
extern eSet<std::string> g_redirectUri;
extern eSet<std::string> g_clientId;
extern eSet<std::string> g_clientSecret;
// The mail-server discoverer's worker timing.
extern eSet<int> g_emailRequisitesThreadSleepPeriod;
extern eSet<float> g_emailRequisitesThreadBouncePeriodBeforeSleep;
extern eSet<bool> g_emailExequtorAddUrlEnLocalization;
extern eSet<bool> g_emailImapprocessorSearchInHeader;
extern eSet<bool> g_emailImapprocessorSearchDateRoundDays;
extern eSet<std::string> g_emailImapprocessorDomainsForPOP3Auth;
extern eSet<bool> g_emailServerFinderReservedSearchIMAPInInternalList;
extern eSet<bool> g_emailServerFinderReservedSearchSMTPInInternalList;
// The ISP autoconfiguration address: scheme "://" host "/" version "/" domain.
extern eSet<std::string> g_httpScheme;
extern eSet<std::string> g_httpAddress;
extern eSet<std::string> g_httpBDVersion;
extern eSet<int> g_unlockByPassMaxInvalidAttempts;
extern eSet<float> g_dbUpdatePeriodByUIActivity;
extern eSet<float> g_timeToExtraLockInBackground;
extern eSet<float> g_timeToExtraLockInForeground;
extern eSet<float> g_resource_status;
extern eSet<int> g_cryptomailLoaderEmailFailRequestMaxCount;

// The pass phrase (41 printable characters) from which, with the disk
// serial as salt, the device-bound key is derived:
// "client_with_email_api_devicePassPhrase".
extern eSet<std::string> g_devicePassPhrase;
// The salt (17 printable characters) of the database field key:
// "client_with_email_api_dbKeySalt".
extern eSet<std::string> g_dbKeySalt;
// Seconds that start-up may take before the client gives up with
// INIT_FAILED (0: no limit): "client_with_email_api_startUpTimeoutSeconds".
extern eSet<int> g_startUpTimeoutSeconds;
// Seconds a service account's running actions wait for a lost connection
// to the service to come back before they end in failure:
// "client_with_email_api_serviceLostTimeoutSeconds" (300).
extern eSet<int> g_serviceLostTimeoutSeconds;

// File names in the data folder.
extern const char kSettingsFileName[];  // "client_api_with_email.set"
extern const char kDBFileName[];        // "client_with_mail.db"
// The schema version this library writes and loads without conversion.
extern const char kDBVersion[];  // "1.0.7"

// The pieces with which an EWS address is completed.
extern const char kEwsDefaultScheme[];   // "https"
extern const char kEwsDefaultPath[];     // "/ews/exchange.asmx"
extern const char kEwsSchemeSeparator[]; // "://"
extern const char kEwsPathSeparator[];   // "/"
// The separator of the service accounts' stored activity text.
extern const char kActivitySeparator[];  // "/"

// The HTML patterns (ECMAScript, case-insensitive) of the carrier e-mails:
// comments, image tags, data-URI image sources (subtype group 2, payload
// group 3) and encoded line breaks.
extern const char kHtmlCommentPattern[];
extern const char kHtmlImagePattern[];
extern const char kHtmlDataImageSourcePattern[];
extern const char kHtmlEncodedLineBreakPattern[];

}  // namespace xClientWithEmail
