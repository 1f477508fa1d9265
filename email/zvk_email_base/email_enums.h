// Enumerations of the mail library, shared by the mail services, the e-mail
// core and the formatter: the kind of mail service behind an account, why an
// authorisation failed, the types of the request and response objects, the
// result of each mail operation, and the small value enumerations of the mail
// model and the search filter. Every enumeration with a name table prints by
// name through `format` ("INVALID" for the largest int, "UNKNOWN_ENUM_ITEM"
// for a value outside the table).
#pragma once

#include "zvk_base/enum_names.h"

namespace xEmail {

// The mail service that an e-mail account uses; the name is also the name of
// the service's worker thread.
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

// The kind of a request object (email_requests.h).
enum class eRequestType : int {
  AUTH_START = 0,
  AUTH_WITH_CODE = 1,
  AUTH_CANCEL = 2,
  SEND_EMAIL = 3,
  FOLDERS_LIST = 4,
  EMAILS_COUNT = 5,
  EMAILS_SEARCH = 6,
  EMAIL = 7,
  EMAIL_HEADER = 8,
  EMAIL_CONTENT = 9,
  EMAIL_MARK_AS_READ = 10,
  CONTACTS_LIST = 11,
};

// The kind of a response object (email_responses.h). AUTH_STARTED has no
// class and is never queued; an authorizer's dispatch still maps it to its
// handlers' start callback.
enum class eResponseType : int {
  AUTH_STARTED = 0,
  AUTH_REQUESTED_URL = 1,
  AUTH_COMPLETED = 2,
  AUTH_FAILED = 3,
  SEND_EMAIL = 4,
  FOLDERS_LIST = 5,
  EMAILS_COUNT = 6,
  EMAILS_SEARCH = 7,
  EMAIL = 8,
  EMAIL_HEADER = 9,
  EMAIL_CONTENT = 10,
  EMAIL_MARK_AS_READ = 11,
  CONTACTS_LIST = 12,
};

// Results of the mail operations: 0 is success, failures are negative.
// (The misspelling "PERMISION" is the name that logs and callers know.)
enum class eFoldersListResult : int {
  SUCCESS = 0,
  FAIL_UNAUTHORIZED = -1,
  FAIL_INSUFFICIENT_PERMISION = -2,
  FAIL_BY_SERVICE = -3,
  FAIL_CONNECT = -4,
  PARAM_FOLDER_INVALID = -5,
  FAIL_BY_TIMEOUT = -6,
};

enum class eEmailsCountResult : int {
  SUCCESS = 0,
  FAIL_UNAUTHORIZED = -1,
  FAIL_INSUFFICIENT_PERMISION = -2,
  FAIL_BY_SERVICE = -3,
  FAIL_CONNECT = -4,
  PARAM_FOLDER_INVALID = -5,
  FAIL_BY_TIMEOUT = -6,
};

enum class eEmailsSearchResult : int {
  SUCCESS = 0,
  FAIL_UNAUTHORIZED = -1,
  FAIL_INSUFFICIENT_PERMISION = -2,
  FAIL_BY_SERVICE = -3,
  FAIL_CONNECT = -4,
  PARAM_FOLDER_INVALID = -5,
  PARAM_RANGE_INVALID = -6,
  // Also the answer to a filter that cannot be sent safely (search_filter.h).
  PARAMS_INVALID = -7,
  SERVER_NOT_SUPPORT_PARAMS = -8,
  FAIL_BY_TIMEOUT = -9,
};

// The result of fetching a message, a header or a body, and of marking a
// message read.
enum class eEmailResult : int {
  SUCCESS = 0,
  FAIL_UNAUTHORIZED = -1,
  FAIL_INSUFFICIENT_PERMISION = -2,
  FAIL_BY_SERVICE = -3,
  FAIL_CONNECT = -4,
  PARAM_FOLDER_INVALID = -5,
  PARAM_EMAIL_ID_INVALID = -6,
  FAIL_BY_TIMEOUT = -7,
};

enum class eSendEmailResult : int {
  SUCCESS = 0,
  FAIL_UNAUTHORIZED = -1,
  FAIL_INSUFFICIENT_PERMISION = -2,
  FAIL_BY_SERVICE = -3,
  FAIL_CONNECT = -4,
  FAIL_PARAMETERS = -5,
  FAIL_BY_TIMEOUT = -6,
};

enum class eContactsListResult : int {
  SUCCESS = 0,
  FAIL_UNAUTHORIZED = -1,
  FAIL_INSUFFICIENT_PERMISION = -2,
  FAIL_BY_SERVICE = -3,
  FAIL_CONNECT = -4,
  FAIL_BY_TIMEOUT = -5,
};

// The priority of an outgoing message; any other value is written as normal.
enum ePriority : int {
  PRIORITY_HIGH = 0,
  PRIORITY_NORMAL = 1,
  PRIORITY_LOW = 2,
};

// How the header and body conditions of a search filter combine when both are
// present: OR for 0, AND for any other value.
enum eSearchLogicOperator : int {
  SEARCH_LOGIC_OR = 0,
  SEARCH_LOGIC_AND = 1,
};

}  // namespace xEmail

ZVK_ENUM_WITH_NAMES(xEmail::eServiceType);
ZVK_ENUM_WITH_NAMES(xEmail::eAuthFailReason);
ZVK_ENUM_WITH_NAMES(xEmail::eRequestType);
ZVK_ENUM_WITH_NAMES(xEmail::eResponseType);
ZVK_ENUM_WITH_NAMES(xEmail::eFoldersListResult);
ZVK_ENUM_WITH_NAMES(xEmail::eEmailsCountResult);
ZVK_ENUM_WITH_NAMES(xEmail::eEmailsSearchResult);
ZVK_ENUM_WITH_NAMES(xEmail::eEmailResult);
ZVK_ENUM_WITH_NAMES(xEmail::eSendEmailResult);
ZVK_ENUM_WITH_NAMES(xEmail::eContactsListResult);
