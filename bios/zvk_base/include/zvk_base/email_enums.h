// Mail enumerations shared by the mail services, the e-mail core and the
// formatter: the kind of mail service behind an account, and why an
// authorisation failed. Both print by name through `format`.
#pragma once

#include "zvk_base/enum_names.h"

namespace xEmail {

// The mail service that an e-mail account uses.
enum eServiceType {
  SMTP_IMAP = 0,
  GSUITE = 1,
  MS_GRAPH = 2,
  EWS = 3,
};

// Why signing in to a mail service failed.
enum eAuthFailReason {
  AUTH_FAIL_BY_TIMEOUT = 0,
  AUTH_FAIL_BY_INVALID_CREDENTIALS = 1,
  AUTH_FAIL_BY_CONNECTION_ERROR = 2,
  AUTH_FAIL_BY_IRRELEVANT_STATE = 3,
  AUTH_FAIL_BY_USER_CANCEL = 4,
  AUTH_FAIL_BY_INVALID_SCOPE = 5,
  AUTH_FAIL_BY_EMAIL_MISMATCH = 6,
  AUTH_FAIL_BY_INVALID_CONFIG = 7,
  AUTH_FAIL_BY_WRONG_HOST = 8,
  AUTH_FAIL_BY_SERVICE_LOGIN_DENIED = 9,
  AUTH_FAIL_BY_SERVICE = 10,
};

}  // namespace xEmail

ZVK_ENUM_WITH_NAMES(xEmail::eServiceType);
ZVK_ENUM_WITH_NAMES(xEmail::eAuthFailReason);
