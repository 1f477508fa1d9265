#include "zvk_email_ms_graph/internal/ms_graph_types.h"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_base/format.h"

namespace xEmailMSGraph {
namespace {

TEST(GraphErrorCodes, ServiceCodesMapByContainedLowerCaseText) {
  struct Case {
    const char* code;
    eError error;
  } cases[] = {
      {"InvalidAuthenticationToken", TOKEN_EXPIRED},
      {"invalidAuthenticationToken", TOKEN_EXPIRED},
      {"INVALIDAUTHENTICATIONTOKEN", TOKEN_EXPIRED},
      {"ErrorAccessDenied", MS_ACCESS_DENIED},
      {"ErrorSendAsDenied", MS_SENDASDENIED},
      {"generalException", MS_GENERAL_EXCEPTION},
      {"unknownError", UNKNOWN},
      {"ErrorItemNotFound", MS_ITEM_NOT_FOUND},
      {"itemNotFound", MS_ITEM_NOT_FOUND},
      {"ResourceNotFound", MS_RESOURCE_NOT_FOUND},
      {"ErrorMessageSubmissionBlocked", MS_MESSAGE_SUBMISSION_BLOCKED},
      {"activityLimitReached", MS_ACTIVITY_LIMIT_REACHED},
      {"ErrorInvalidRange", MS_INVALID_RANGE},
      {"invalidRequest", MS_INVALID_REQUEST},
      {"ErrorMalwareDetected", MS_MALWARE_DETECTED},
      {"nameAlreadyExists", MS_NAME_ALREADY_EXISTS},
      {"notAllowed", MS_NOT_ALLOWED},
      {"notSupported", MS_NOT_SUPPORTED},
      {"resourceModified", MS_RESOURCE_MODIFIED},
      {"resyncRequired", MS_RESYNC_REQUIRED},
      {"serviceNotAvailable", MS_SERVICE_NOT_AVAILABLE},
      {"quotaLimitReached", MS_QUOTA_LIMIT_REACHED},
      {"unauthenticated", MS_UNAUTHENTICATED},
      // The earlier row wins: "accessdenied" comes before "errorsendasdenied".
      {"ErrorSendAsDeniedAccessDenied", MS_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    eError error = NONE;
    EXPECT_TRUE(CodeToError(c.code, error)) << c.code;
    EXPECT_EQ(error, c.error) << c.code;
  }
}

TEST(GraphErrorCodes, UnknownCodeFailsWithItsLogLineAndLeavesTheValue) {
  std::mutex lock;
  std::vector<std::string> lines;
  SetLogObserver([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
  });
  for (const char* code : {"ErrorQuotaExceeded", "ErrorInvalidRecipients", ""}) {
    lines.clear();
    eError error = MS_NOT_ALLOWED;
    EXPECT_FALSE(CodeToError(code, error)) << code;
    EXPECT_EQ(error, MS_NOT_ALLOWED);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(std::string(" UNKNOWN MS GRAPH Error/") + code + "\t(file/", 0), 0u)
        << lines[0];
  }
  SetLogObserver(nullptr);
}

TEST(GraphErrorCodes, ValuesPrintByName) {
  EXPECT_EQ((format("%1%") % HTTP_FAILED).str(), "HTTP_FAILED");
  EXPECT_EQ((format("%1%") % NONE).str(), "NONE");
  EXPECT_EQ((format("%1%") % TOKEN_EXPIRED).str(), "TOKEN_EXPIRED");
  EXPECT_EQ((format("%1%") % MS_RESOURCE_NOT_FOUND).str(), "MS_RESOURCE_NOT_FOUND");
  EXPECT_EQ((format("%1%") % static_cast<eError>(5)).str(), "UNKNOWN_ENUM_ITEM");
  EXPECT_EQ((format("%1%") % static_cast<eError>(INT_MAX)).str(), "INVALID");
}

}  // namespace
}  // namespace xEmailMSGraph
