#include "zvk_email_ms_graph/internal/ms_graph_types.h"

#include <cctype>
#include <utility>

#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_base/format.h"

ZVK_ENUM_NAMES_DEFINE(
    xEmailMSGraph::eError, {-26, "MS_RESOURCE_NOT_FOUND"}, {-25, "MS_SENDASDENIED"},
    {-24, "MS_MESSAGE_SUBMISSION_BLOCKED"}, {-23, "MS_ACCESS_DENIED"},
    {-22, "MS_ACTIVITY_LIMIT_REACHED"}, {-21, "MS_GENERAL_EXCEPTION"}, {-20, "MS_INVALID_RANGE"},
    {-19, "MS_INVALID_REQUEST"}, {-18, "MS_ITEM_NOT_FOUND"}, {-17, "MS_MALWARE_DETECTED"},
    {-16, "MS_NAME_ALREADY_EXISTS"}, {-15, "MS_NOT_ALLOWED"}, {-14, "MS_NOT_SUPPORTED"},
    {-13, "MS_RESOURCE_MODIFIED"}, {-12, "MS_RESYNC_REQUIRED"}, {-11, "MS_SERVICE_NOT_AVAILABLE"},
    {-10, "MS_QUOTA_LIMIT_REACHED"}, {-9, "MS_UNAUTHENTICATED"}, {-8, "HTTP_FAILED"},
    {-7, "JSON_DECODE_FAILED"}, {-6, "JSON_MISSING_FIELDS"}, {-5, "MISSING_REGISTRATION"},
    {-4, "INVALID_REGISTRATION"}, {-3, "NOT_REGISTERED"}, {-2, "INVALID_PACKAGE_NAME"},
    {-1, "UNKNOWN"}, {0, "NONE"}, {1, "TOKEN_EXPIRED"});

namespace xEmailMSGraph {

namespace {

struct eCodeRow {
  const char* code;
  eError error;
};

// Tried in this order; the first row whose text occurs in the lower-cased
// code wins ("invalidauthenticationtoken" before "unauthenticated").
constexpr eCodeRow kCodes[] = {
    {"invalidauthenticationtoken", TOKEN_EXPIRED},
    {"accessdenied", MS_ACCESS_DENIED},
    {"activitylimitreached", MS_ACTIVITY_LIMIT_REACHED},
    {"generalexception", MS_GENERAL_EXCEPTION},
    {"invalidrange", MS_INVALID_RANGE},
    {"invalidrequest", MS_INVALID_REQUEST},
    {"itemnotfound", MS_ITEM_NOT_FOUND},
    {"malwaredetected", MS_MALWARE_DETECTED},
    {"namealreadyexists", MS_NAME_ALREADY_EXISTS},
    {"notallowed", MS_NOT_ALLOWED},
    {"notsupported", MS_NOT_SUPPORTED},
    {"resourcemodified", MS_RESOURCE_MODIFIED},
    {"resyncrequired", MS_RESYNC_REQUIRED},
    {"servicenotavailable", MS_SERVICE_NOT_AVAILABLE},
    {"quotalimitreached", MS_QUOTA_LIMIT_REACHED},
    {"unauthenticated", MS_UNAUTHENTICATED},
    {"errormessagesubmissionblocked", MS_MESSAGE_SUBMISSION_BLOCKED},
    {"errorsendasdenied", MS_SENDASDENIED},
    {"resourcenotfound", MS_RESOURCE_NOT_FOUND},
    {"unknownerror", UNKNOWN},
};

}  // namespace

bool CodeToError(const std::string& code, eError& error) {
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const eCodeRow& row : kCodes) {
    if (lower.find(row.code) != std::string::npos) {
      error = row.error;
      return true;
    }
  }
  LogLine(__FILE__, "xEmailMSGraph::CodeToError", __LINE__,
          (format("UNKNOWN MS GRAPH Error/%1%") % TextForLog(code)).str());
  return false;
}

}  // namespace xEmailMSGraph
