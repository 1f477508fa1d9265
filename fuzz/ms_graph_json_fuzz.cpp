// links: zvk_email_ms_graph
// Feeds arbitrary bytes to the Graph JSON layer: the strict parser and every
// answer reader, plain and object-only. Nothing may crash or leak; a text
// that parses must be written back by the compact writer and parse again to
// the same value (a number too large for a double is infinite, which JSON
// cannot carry, so values holding one are skipped); a reader whose Read
// succeeded must have got through Decode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_log/log.h"
#include "zvk_email_ms_graph/ms_graph_json.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"

namespace {

template <class R>
void ReadBoth(const std::string& text) {
  R plain;
  const bool read = plain.Read(text);
  FUZZ_CHECK(!read || plain.Decoded());
  R object_only;
  const bool read_object = object_only.ReadObject(text);
  FUZZ_CHECK(!read_object || object_only.Decoded());
  // Object-only reading accepts a subset of what plain reading accepts.
  FUZZ_CHECK(!read_object || read);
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

  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value;
  if (xEmailMSGraph::ParseJson(text, value)) {
    std::string written;
    FUZZ_CHECK(xEmailMSGraph::WriteJson(value, written));
    nlohmann::json again;
    FUZZ_CHECK(xEmailMSGraph::ParseJson(written, again));
    FUZZ_CHECK(again == value);
    std::string rewritten;
    FUZZ_CHECK(xEmailMSGraph::WriteJson(again, rewritten) && rewritten == written);
  }
  ReadBoth<xEmailMSGraph::eJsonError>(text);
  ReadBoth<xEmailMSGraph::eJsonFoldersAck>(text);
  ReadBoth<xEmailMSGraph::eJsonSearchAck>(text);
  ReadBoth<xEmailMSGraph::eJsonGetEmailAck>(text);
  ReadBoth<xEmailMSGraph::eJsonGetTokenAck>(text);
  ReadBoth<xEmailMSGraph::eJsonGetUserAck>(text);
  ReadBoth<xEmailMSGraph::eJsonGetContactsListAck>(text);
  // Masking for the log never grows a text by more than its masks.
  const std::string masked = xEmailMSGraph::MaskSecrets(text);
  FUZZ_CHECK(masked.size() <= text.size() * 16 + 16);
  return 0;
}
