// The error values of the Microsoft Graph mail service.
//
// A failed Graph answer names its error with a text code inside its error
// object ({"error":{"code":"ErrorItemNotFound",...}}). `CodeToError` turns
// such a code into an `eError`: the code is lower-cased and the first row of
// a fixed table whose text occurs anywhere inside it wins, so the service's
// prefixes and suffixes ("Error...", "...Exception") do not matter:
//
//   xEmailMSGraph::eError error = xEmailMSGraph::NONE;
//   if (xEmailMSGraph::CodeToError("ErrorItemNotFound", error)) ...  // MS_ITEM_NOT_FOUND
//
// The message base stores the value in the message; each message turns it
// into the result enumeration of its mail operation. Values print by name
// through `format`.
#pragma once

#include <string>

#include "zvk_base/enum_names.h"

namespace xEmailMSGraph {

enum eError : int {
  MS_RESOURCE_NOT_FOUND = -26,
  MS_SENDASDENIED = -25,
  MS_MESSAGE_SUBMISSION_BLOCKED = -24,
  MS_ACCESS_DENIED = -23,
  MS_ACTIVITY_LIMIT_REACHED = -22,
  MS_GENERAL_EXCEPTION = -21,
  MS_INVALID_RANGE = -20,
  MS_INVALID_REQUEST = -19,
  MS_ITEM_NOT_FOUND = -18,
  MS_MALWARE_DETECTED = -17,
  MS_NAME_ALREADY_EXISTS = -16,
  MS_NOT_ALLOWED = -15,
  MS_NOT_SUPPORTED = -14,
  MS_RESOURCE_MODIFIED = -13,
  MS_RESYNC_REQUIRED = -12,
  MS_SERVICE_NOT_AVAILABLE = -11,
  MS_QUOTA_LIMIT_REACHED = -10,
  MS_UNAUTHENTICATED = -9,
  // The answer is not valid HTTP, or its status is neither 200 nor 202 and
  // it names no known code.
  HTTP_FAILED = -8,
  // A 200 or 202 answer whose body cannot be read as the message's answer.
  JSON_DECODE_FAILED = -7,
  JSON_MISSING_FIELDS = -6,
  MISSING_REGISTRATION = -5,
  INVALID_REGISTRATION = -4,
  NOT_REGISTERED = -3,
  INVALID_PACKAGE_NAME = -2,
  // The service's "unknownError"; the message base treats it like NONE.
  UNKNOWN = -1,
  NONE = 0,
  TOKEN_EXPIRED = 1,
};

// The value of a Graph error code. False, after the log line
// "UNKNOWN MS GRAPH Error/<code>", when no table row matches (an empty code
// included); `error` is then unchanged. Any thread may call it.
[[nodiscard]] bool CodeToError(const std::string& code, eError& error);

}  // namespace xEmailMSGraph

ZVK_ENUM_WITH_NAMES(xEmailMSGraph::eError);
