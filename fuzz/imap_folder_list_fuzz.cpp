// links: zvk_email_simple
//
// Feeds arbitrary bytes to the reader of IMAP LIST answers and builds the
// folder tree from them. A name never holds more bytes than the answer, and
// every folder of the tree has a non-empty name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_email_simple/imap_parsers.h"
#include "zvk_base/error.h"

namespace {

void Sink() {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    return s;
  }();
  (void)sink;
}

void CheckTree(const xEmail::eFolders& folders, int depth) {
  FUZZ_CHECK(depth < 100000);
  for (const auto& folder : folders) {
    FUZZ_CHECK(folder != nullptr && !folder->name.empty());
    CheckTree(folder->children, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& entry : xEmailSimple::ParseListEntries(text)) {
    FUZZ_CHECK(entry.name.size() <= size);
    FUZZ_CHECK(entry.delimiter != 0);
  }
  xEmail::eFolders folders;
  char delimiter = 0;
  xEmailSimple::ParseFoldersList(text, folders, &delimiter);
  CheckTree(folders, 0);
  return 0;
}
