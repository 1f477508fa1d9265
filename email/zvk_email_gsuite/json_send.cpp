#include "zvk_email_gsuite/internal/json_send.h"

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_base/error.h"

namespace xEmailGSuite {

namespace {

// Replaces the first `label` line ("\r\n" + label + "\r\n") found in
// text[from, to) by `replacement`; false when there is none.
bool ReplaceLine(std::string& text, size_t from, size_t to, const std::string& label,
                 const std::string& replacement) {
  const std::string line = "\r\n" + label + "\r\n";
  const size_t at = text.find(line, from);
  if (at == std::string::npos || at + line.size() > to) return false;
  text.replace(at + 2, label.size(), replacement);
  return true;
}

}  // namespace

eJsonSend::eJsonSend(const xEmail::eEmailMessage& message, xEmail::eMimeEncodeOptions options)
    : message_(message), options_(std::move(options)) {
  options_.write_bcc = true;
}

std::string eJsonSend::MimeText() const {
  xEmail::eEmailMessage message = message_;
  message.text = xCrypt::Base64EncodeLines(message.text);
  xEmail::eMimeEncoder encoder(options_);
  encoder.Encode(message);
  std::string text = std::move(encoder.text);
  const std::string label = "Content-Transfer-Encoding: ";
  const size_t header_end = text.find("\r\n\r\n");
  const size_t end = header_end == std::string::npos ? text.size() : header_end + 2;
  bool labelled = false;
  if (message.attaches.empty()) {
    // The single part's label is the top-level one, in the header block.
    labelled = ReplaceLine(text, 0, end, label + "7bit", label + "base64");
  } else {
    // The HTML part's header comes first in the body, before any content.
    labelled =
        ReplaceLine(text, end, text.size(), label + xEmail::g_quotedPrintable, label + "base64");
  }
  if (!labelled) {
    xConsole::Warning(__FILE__, __LINE__,
                      "[eJsonSend] no transfer-encoding label found for the base64 body");
  }
  return text;
}

bool eJsonSend::ToJson(nlohmann::json& value) {
  value = nlohmann::json::object();
  value["raw"] = xCrypt::Base64UrlEncodeNoPadding(MimeText());
  return true;
}

}  // namespace xEmailGSuite
