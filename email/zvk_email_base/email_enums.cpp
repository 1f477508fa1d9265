/*
 * Defines the tables that let the mail enumerations print by name, one for each enumeration that
 * email_enums.h lists under ZVK_ENUM_WITH_NAMES. The pairs repeat the enumerators by hand as plain
 * numbers and strings, so a new enumerator needs its pair here too, or it prints as
 * UNKNOWN_ENUM_ITEM. The result tables begin with the same five outcomes, taken from one macro,
 * and then add failures of their own, numbered differently from operation to operation.
 */
#include "zvk_email_base/email_enums.h"

ZVK_ENUM_NAMES_DEFINE(xEmail::eServiceType,
                      {0, "SMTP_IMAP"},
                      {1, "GSUITE"},
                      {2, "MS_GRAPH"},
                      {3, "EWS"});

ZVK_ENUM_NAMES_DEFINE(xEmail::eAuthFailReason,
                      {0, "AUTH_FAIL_BY_TIMEOUT"},
                      {1, "AUTH_FAIL_BY_INVALID_CREDENTIALS"},
                      {2, "AUTH_FAIL_BY_CONNECTION_ERROR"},
                      {3, "AUTH_FAIL_BY_IRRELEVANT_STATE"},
                      {4, "AUTH_FAIL_BY_USER_CANCEL"},
                      {5, "AUTH_FAIL_BY_INVALID_SCOPE"},
                      {6, "AUTH_FAIL_BY_EMAIL_MISMATCH"},
                      {7, "AUTH_FAIL_BY_INVALID_CONFIG"},
                      {8, "AUTH_FAIL_BY_WRONG_HOST"},
                      {9, "AUTH_FAIL_BY_SERVICE_LOGIN_DENIED"},
                      {10, "AUTH_FAIL_BY_SERVICE"});

ZVK_ENUM_NAMES_DEFINE(xEmail::eRequestType,
                      {0, "AUTH_START"},
                      {1, "AUTH_WITH_CODE"},
                      {2, "AUTH_CANCEL"},
                      {3, "SEND_EMAIL"},
                      {4, "FOLDERS_LIST"},
                      {5, "EMAILS_COUNT"},
                      {6, "EMAILS_SEARCH"},
                      {7, "EMAIL"},
                      {8, "EMAIL_HEADER"},
                      {9, "EMAIL_CONTENT"},
                      {10, "EMAIL_MARK_AS_READ"},
                      {11, "CONTACTS_LIST"});

// The numbers do not line up with eRequestType, although many names are the same: SEND_EMAIL is 3
// as a request and 4 as a response, and the names after it stay one apart, up to CONTACTS_LIST
// with 11 and 12. A request type therefore cannot be cast to its response type.
ZVK_ENUM_NAMES_DEFINE(xEmail::eResponseType,
                      {0, "AUTH_STARTED"},
                      {1, "AUTH_REQUESTED_URL"},
                      {2, "AUTH_COMPLETED"},
                      {3, "AUTH_FAILED"},
                      {4, "SEND_EMAIL"},
                      {5, "FOLDERS_LIST"},
                      {6, "EMAILS_COUNT"},
                      {7, "EMAILS_SEARCH"},
                      {8, "EMAIL"},
                      {9, "EMAIL_HEADER"},
                      {10, "EMAIL_CONTENT"},
                      {11, "EMAIL_MARK_AS_READ"},
                      {12, "CONTACTS_LIST"});

// The failure names shared by the result enumerations.
#define ZVK_EMAIL_COMMON_FAILURES                                            \
  {0, "SUCCESS"}, {-1, "FAIL_UNAUTHORIZED"}, {-2, "FAIL_INSUFFICIENT_PERMISION"}, \
      {-3, "FAIL_BY_SERVICE"}, {-4, "FAIL_CONNECT"}

// The macro covers 0 to -4, so the entries of each result start at -5; a further shared failure
// would collide with them.
ZVK_ENUM_NAMES_DEFINE(xEmail::eFoldersListResult,
                      ZVK_EMAIL_COMMON_FAILURES,
                      {-5, "PARAM_FOLDER_INVALID"},
                      {-6, "FAIL_BY_TIMEOUT"});

ZVK_ENUM_NAMES_DEFINE(xEmail::eEmailsCountResult,
                      ZVK_EMAIL_COMMON_FAILURES,
                      {-5, "PARAM_FOLDER_INVALID"},
                      {-6, "FAIL_BY_TIMEOUT"});

// A raw result number means nothing without its type: -6 is a timeout for a folder list but
// PARAM_RANGE_INVALID here, where the timeout is -9.
ZVK_ENUM_NAMES_DEFINE(xEmail::eEmailsSearchResult,
                      ZVK_EMAIL_COMMON_FAILURES,
                      {-5, "PARAM_FOLDER_INVALID"},
                      {-6, "PARAM_RANGE_INVALID"},
                      {-7, "PARAMS_INVALID"},
                      {-8, "SERVER_NOT_SUPPORT_PARAMS"},
                      {-9, "FAIL_BY_TIMEOUT"});

ZVK_ENUM_NAMES_DEFINE(xEmail::eEmailResult,
                      ZVK_EMAIL_COMMON_FAILURES,
                      {-5, "PARAM_FOLDER_INVALID"},
                      {-6, "PARAM_EMAIL_ID_INVALID"},
                      {-7, "FAIL_BY_TIMEOUT"});

ZVK_ENUM_NAMES_DEFINE(xEmail::eSendEmailResult,
                      ZVK_EMAIL_COMMON_FAILURES,
                      {-5, "FAIL_PARAMETERS"},
                      {-6, "FAIL_BY_TIMEOUT"});

// No folder entry here, so -5 is already the timeout.
ZVK_ENUM_NAMES_DEFINE(xEmail::eContactsListResult,
                      ZVK_EMAIL_COMMON_FAILURES,
                      {-5, "FAIL_BY_TIMEOUT"});
