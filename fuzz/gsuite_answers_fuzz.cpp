// links: zvk_email_gsuite
//
// Feeds arbitrary bytes, as the body of a 200 answer, to every Gmail
// message and so to every answer class, and once more as a whole HTTP
// answer. Nothing may crash, recurse without bound or read past the input;
// a message either succeeds or fails with its FAIL_BY_SERVICE value, and a
// failed one hands over no data. The bytes are also read as an address
// list, an id list and a log text to mask: ids hold no separators, masking
// twice changes nothing. A message answer read with its bodies decoded ahead
// of the parse reads as a plain parse.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zvk_email_gsuite/gsuite_msgs.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_email_gsuite/json_answers.h"
#include "zvk_log/log.h"
#include "zvk_base/error.h"
#include "zvk_base/set.h"

namespace {

fuzz_support::QuietConsole* Sink() {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    // The "email" log lines would wait for a log context that never comes;
    // drop them.
    static_cast<void>(SetupSetValue("logs_on", false, false));
    cmLog_SetsLoaded().Post();
    return s;
  }();
  return sink;
}

using namespace xEmailGSuite;

// Decodes `answer` into `msg`; true when a whole answer was read.
bool Feed(eMsg& msg, const std::string& answer) {
  uint32_t used = 0;
  const int decoded = msg.DecodeFrom(answer, used);
  FUZZ_CHECK(decoded == 0 || decoded == 1 || decoded == 2);
  if (decoded == 0) FUZZ_CHECK(used <= answer.size());
  return decoded == 0;
}

void CheckResult(const eMsg& msg, int32_t failure) {
  FUZZ_CHECK(msg.result == 0 || msg.result == failure);
  FUZZ_CHECK((msg.result == 0) == (msg.error == eError::NONE));
}

void EveryMessage(const std::string& body) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  {
    eMsgAuth m(1, "c", true, "i", "s", "r");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -2);
    // A code exchange never keeps the one-time code as a token; a failed one
    // keeps nothing.
    if (m.result != 0) FUZZ_CHECK(m.access_token.empty() && m.expiry == 0 && m.token.empty());
  }
  {
    eMsgGetTokenInfo m(1, "t");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -2);
    FUZZ_CHECK((m.result == 0) == (!m.email.empty() && !m.scope.empty()));
  }
  {
    eMsgGetFolders m(1, "t");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
    if (m.result != 0) FUZZ_CHECK(m.folders.empty());
  }
  {
    eMsgGetCount m(1, "t", "INBOX");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
    if (m.result != 0) FUZZ_CHECK(m.count == 0);
  }
  {
    eMsgSearch m(1, "t", "INBOX", {}, {}, "page");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
    if (m.result != 0) FUZZ_CHECK(m.descs.empty() && m.nextPageToken == "page");
  }
  {
    eMsgGetEmail m(1, "t", "m");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
    if (m.result != 0) FUZZ_CHECK(m.bodyText.empty() && m.header.subject.empty());
    // The decoded body is never longer than its base64url text.
    FUZZ_CHECK(m.bodyText.size() <= body.size());
  }
  {
    eMsgGetEmailHeader m(1, "t", "m");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
  }
  {
    eMsgGetEmailContent m(1, "t", "m");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
  }
  {
    eMsgGetContactsList m(1, "t");
    FUZZ_CHECK(Feed(m, answer));
    CheckResult(m, -3);
    if (m.result != 0) FUZZ_CHECK(m.contacts.empty());
  }
  eMsgMarkAsReaded mark(1, "t", "m");
  FUZZ_CHECK(Feed(mark, answer));
  FUZZ_CHECK(mark.result == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  const std::string text(reinterpret_cast<const char*>(data), size);

  EveryMessage(text);

  // The bytes as a whole answer of a message walk the HTTP decoder too.
  {
    eMsgGetEmail m(1, "t", "m");
    if (Feed(m, text)) {
      FUZZ_CHECK(m.result == 0 || m.result == -1 || m.result == -2 || m.result == -3 ||
                 m.result == -6);
    }
  }

  // A message answer parsed with its bodies decoded ahead reads as a plain
  // parse of the same text.
  {
    eJsonGetEmailAck plain;
    const bool parsed = plain.Parse(text);
    eJsonGetEmailAck ahead;
    std::string taken = text;
    FUZZ_CHECK(ahead.ParseTaking(taken) == parsed);
    FUZZ_CHECK(taken.empty());
    FUZZ_CHECK(ahead.body_text == plain.body_text);
    FUZZ_CHECK(ahead.HeaderRead() == plain.HeaderRead());
  }

  size_t total = 0;
  for (const auto& box : ParseAddressList(text)) {
    FUZZ_CHECK(!box.name.empty() || !box.address.empty());
    total += box.name.size() + box.address.size();
  }
  FUZZ_CHECK(total <= text.size());
  for (const std::string& id : ParseIdList(text)) {
    FUZZ_CHECK(!id.empty() && id.find_first_of(", \t\r\n") == std::string::npos);
  }

  const std::string masked = MaskSecrets(text);
  FUZZ_CHECK(MaskSecrets(masked) == masked);
  return 0;
}
