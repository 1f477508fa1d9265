// links: zvk_email_ms_graph
// Feeds arbitrary bytes as the HTTP answer of every Graph request. Nothing
// may crash or leak, and an answer that arrives in two reads (any split)
// must decode exactly as the same bytes in one read: the same decode result,
// consumed count, error value, result and answer data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "zvk_log/log.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msgs.h"
#include "zvk_base/referenced.h"

namespace {

using namespace xEmailMSGraph;

const eGUID kId(0x0A1B2C3D, 1, 2, 0x0003000000000004ull);

struct eOutcome {
  int decoded = -1;
  uint32_t consumed = 0;
  int error = 0;
  std::string data;
  bool operator==(const eOutcome&) const = default;
};

// The answer data of a message as one text.
std::string DataOf(eMSMsg& msg) {
  std::string text = msg.url + "|" + msg.answer_request_id.ToString() + "|";
  if (auto* token = dynamic_cast<eMsgTokenRequest*>(&msg)) {
    // The two messages of a comparison may be built a second apart: the
    // lifetime, not the expiry, is compared.
    const int64_t expiry = token->credentials.access_token_expiration_dt;
    const std::string lifetime =
        expiry == 0 || expiry == INT64_MAX
            ? std::to_string(expiry)
            : std::to_string(expiry - static_cast<int64_t>(token->start_time));
    text += token->credentials.access_token + token->credentials.refresh_token + lifetime +
            token->scope + std::to_string(static_cast<int>(token->result));
  } else if (auto* folders = dynamic_cast<eMsgGetFolders*>(&msg)) {
    for (const auto& f : folders->folders) text += f->name + ",";
    text += std::to_string(static_cast<int>(folders->result));
  } else if (auto* count = dynamic_cast<eMsgGetCount*>(&msg)) {
    text += std::to_string(count->count) + std::to_string(static_cast<int>(count->result));
  } else if (auto* search = dynamic_cast<eMsgSearch*>(&msg)) {
    for (const auto& d : search->email_descs) text += d.id + ",";
    text += std::to_string(static_cast<int>(search->result));
  } else if (auto* email = dynamic_cast<eMsgGetEmail*>(&msg)) {
    text += email->email_header.ToString() + email->email_content;
  } else if (auto* header = dynamic_cast<eMsgGetEmailHeader*>(&msg)) {
    text += header->email_header.ToString();
  } else if (auto* content = dynamic_cast<eMsgGetEmailContent*>(&msg)) {
    text += content->email_content;
  } else if (auto* sent = dynamic_cast<eMsgSendEmail*>(&msg)) {
    text += std::to_string(static_cast<int>(sent->result));
  } else if (auto* contacts = dynamic_cast<eMsgGetContactsList*>(&msg)) {
    text +=
        xEmail::ListText(contacts->contacts) + std::to_string(static_cast<int>(contacts->result));
  } else if (auto* user = dynamic_cast<eMsgGetEmailAddress*>(&msg)) {
    text += user->email + std::to_string(static_cast<int>(user->result));
  }
  if (auto* one = dynamic_cast<eMsgEmailRequest*>(&msg)) {
    text += std::to_string(static_cast<int>(one->result));
  }
  return text;
}

eReferencedHolder<eMSMsg> Make(int kind) {
  xEmail::eSearchFilter filter;
  filter.body = "abc";
  switch (kind) {
    case 0:
      return AdoptRef<eMSMsg>(new eMsgGetToken(kId, "c", "s", "sc", "code", "https://localhost/"));
    case 1:
      return AdoptRef<eMSMsg>(new eMsgRefreshToken(kId, "c", "sc", "r", "https://localhost/"));
    case 2:
      return AdoptRef<eMSMsg>(new eMsgGetEmailAddress(kId, "t"));
    case 3:
      return AdoptRef<eMSMsg>(new eMsgSendEmail(kId, "t", xEmail::eEmailMessage()));
    case 4:
      return AdoptRef<eMSMsg>(new eMsgGetFolders(kId, "t", ""));
    case 5:
      return AdoptRef<eMSMsg>(new eMsgGetCount(kId, "t", "f"));
    case 6:
      return AdoptRef<eMSMsg>(new eMsgSearch(kId, "t", "f", xEmail::eSearchRange(), filter));
    case 7:
      return AdoptRef<eMSMsg>(new eMsgGetEmail(kId, "t", "m"));
    case 8:
      return AdoptRef<eMSMsg>(new eMsgGetEmailHeader(kId, "t", "m"));
    case 9:
      return AdoptRef<eMSMsg>(new eMsgGetEmailContent(kId, "t", "m"));
    case 10:
      return AdoptRef<eMSMsg>(new eMsgMarkAsReaded(kId, "t", "m"));
    default:
      return AdoptRef<eMSMsg>(new eMsgGetContactsList(kId, "t"));
  }
}

eOutcome Decode(int kind, std::string_view text, size_t split) {
  eReferencedHolder<eMSMsg> msg = Make(kind);
  static_cast<void>(msg->Text());
  eOutcome outcome;
  if (split > 0 && split < text.size()) {
    uint32_t used = 0;
    const int first = msg->DecodeFrom_(text.substr(0, split), used);
    if (first != 2) {
      // Complete or invalid within the first read: the whole text must give
      // the same outcome, since the bytes after the answer are not its own.
      outcome.decoded = first;
      outcome.consumed = used;
      outcome.error = msg->error;
      outcome.data = DataOf(*msg);
      return outcome;
    }
    FUZZ_CHECK(msg->error == NONE);
  }
  outcome.decoded = msg->DecodeFrom_(text, outcome.consumed);
  outcome.error = msg->error;
  outcome.data = DataOf(*msg);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    // Log lines would wait for a log context that never comes; drop them.
    SetupSetValue("logs_on", false, false);
    cmLog_SetsLoaded().Post();
    return s;
  }();
  (void)sink;

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = size == 0 ? 0 : (static_cast<size_t>(data[0]) * 7919u + size / 2) % size;
  for (int kind = 0; kind < 12; ++kind) {
    const eOutcome whole = Decode(kind, text, 0);
    const eOutcome parts = Decode(kind, text, split);
    FUZZ_CHECK(whole == parts);
  }
  return 0;
}
