// The answer of a label count: its one key "messagesTotal" is read here,
// without an answer class.
#include <algorithm>
#include <limits>

#include "zvk_email_gsuite/gsuite_msgs.h"
#include "zvk_email_gsuite/internal/json.h"

namespace xEmailGSuite {

void eMsgGetCount::ReadAnswer(int status) {
  if (!IsOk(status)) {
    result = MailResultOfStatus(status, -5);
    return;
  }
  try {
    nlohmann::json value;
    ParseJson(content, value);
    const uint64_t total = JsonNumber(JsonAt(value, "messagesTotal"));
    count = static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
    return;
  } catch (const nlohmann::json::exception& e) {
    LogJsonException(__FILE__, __LINE__, &e);
  } catch (...) {
    LogJsonException(__FILE__, __LINE__, nullptr);
  }
  error = eError::JSON_DECODE_FAILED;
  result = -3;
}

}  // namespace xEmailGSuite
