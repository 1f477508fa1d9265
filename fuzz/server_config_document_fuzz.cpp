// links: zvk_client_api_with_email
//
// Feeds arbitrary bytes to both server configuration document readers (the
// ISP autoconfiguration and the Autodiscover form, each for IMAP and SMTP)
// and to the Autodiscover recognition. Nothing may crash, recurse without
// bound or read past the input; every reading answers whether its settings
// are valid, and one that accepts settings gives a server and a port. An
// Autodiscover reading copies only complete entries, so it never turns valid
// settings invalid; an autoconfiguration reading applies each field of an
// accepted server as it comes, so a later server with an empty host or port 0
// may.
// The bytes are also wrapped in an Autodiscover envelope, so that the
// Protocol walk sees them inside a recognised answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_log/log.h"
#include "client_api_with_email/server_config_document.h"
#include "zvk_base/error.h"
#include "zvk_base/set.h"

namespace {

fuzz_support::QuietConsole* Sink() {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    // Log lines would wait for a log context that never comes; drop them.
    static_cast<void>(SetupSetValue("logs_on", false, false));
    cmLog_SetsLoaded().Post();
    return s;
  }();
  return sink;
}

using xClientWithEmail::eEmailConnectionSettings;
using eReading = bool (*)(const std::string&, eEmailConnectionSettings&);

void CheckReading(eReading reading, const std::string& text, bool keeps_valid) {
  eEmailConnectionSettings empty;
  const bool found = reading(text, empty);
  FUZZ_CHECK(found == empty.IsValid());
  if (found) {
    FUZZ_CHECK(!empty.Server.empty() && empty.Port != 0);
    FUZZ_CHECK(empty.Encryption >= 0 && empty.Encryption <= 2);
  }
  // Parsing again gives the same settings: the readers keep no state.
  eEmailConnectionSettings again;
  FUZZ_CHECK(reading(text, again) == found);
  FUZZ_CHECK(again == empty);
  // A valid start value stays valid, whatever the document holds.
  eEmailConnectionSettings kept{"kept.test", 25, xEmail::ENCRYPTION_STARTTLS};
  const bool still_valid = reading(text, kept);
  FUZZ_CHECK(still_valid == kept.IsValid());
  if (keeps_valid) FUZZ_CHECK(still_valid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckReading(&xClientWithEmail::eEmailServerThunderbirdConfigParser::ParseIMAP, text, false);
  CheckReading(&xClientWithEmail::eEmailServerThunderbirdConfigParser::ParseSMTP, text, false);
  CheckReading(&xClientWithEmail::eEmailServerAutodiscoverConfigParser::ParseIMAP, text, true);
  CheckReading(&xClientWithEmail::eEmailServerAutodiscoverConfigParser::ParseSMTP, text, true);
  const std::string wrapped =
      "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/"
      "2006\"><Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/"
      "responseschema/2006a\"><Account><AccountType>email</AccountType>" +
      text + "</Account></Response></Autodiscover>";
  FUZZ_CHECK(xClientWithEmail::IsAutodiscoverAnswer(wrapped));
  static_cast<void>(xClientWithEmail::IsAutodiscoverAnswer(text));
  CheckReading(&xClientWithEmail::eEmailServerAutodiscoverConfigParser::ParseIMAP, wrapped, true);
  CheckReading(&xClientWithEmail::eEmailServerAutodiscoverConfigParser::ParseSMTP, wrapped, true);
  static_cast<void>(xClientWithEmail::ConfigDocumentPort(text.c_str()));
  return 0;
}
