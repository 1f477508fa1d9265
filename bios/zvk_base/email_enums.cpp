#include "zvk_base/email_enums.h"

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
