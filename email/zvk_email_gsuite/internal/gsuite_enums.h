// Enumerations of the Gmail service: the kinds of its request messages and
// the error names that a message notes while it decodes its answer. Both
// print by name through `format` ("INVALID" for the largest int,
// "UNKNOWN_ENUM_ITEM" for a value outside the table).
#pragma once

#include "zvk_base/enum_names.h"

namespace xEmailGSuite {

// The message kind, which is also the TCP message type number. Kinds 2 and
// 6 have no message class: a refresh travels as M_AUTH.
enum eMsgType : int {
  M_AUTH = 0,
  M_GET_TOKEN_INFO = 1,
  M_REFRESH_TOKEN = 2,
  M_SEND = 3,
  M_FOLDERS = 4,
  M_GET_COUNT = 5,
  M_GET_EMAIL_DESCS = 6,
  M_SEARCH = 7,
  M_GET_EMAIL = 8,
  M_GET_EMAIL_HEADER = 9,
  M_GET_EMAIL_CONTENT = 10,
  M_MARK_EMAIL_AS_READED = 11,
  M_GET_CONTACTS_LIST = 12,
};

// What went wrong while a message decoded its answer; it reaches only the
// message's log text. The service sets HTTP_FAILED (a status other than 200
// and 202) and JSON_DECODE_FAILED (an answer body that does not fit its
// shape); the other values are kept for their names.
enum class eError : int {
  HTTP_FAILED = -8,
  JSON_DECODE_FAILED = -7,
  JSON_MISSING_FIELDS = -6,
  MISSING_REGISTRATION = -5,
  INVALID_REGISTRATION = -4,
  NOT_REGISTERED = -3,
  INVALID_PACKAGE_NAME = -2,
  UNKNOWN = -1,
  NONE = 0,
  TOKEN_EXPIRED = 1,
};

}  // namespace xEmailGSuite

ZVK_ENUM_WITH_NAMES(xEmailGSuite::eMsgType);
ZVK_ENUM_WITH_NAMES(xEmailGSuite::eError);
