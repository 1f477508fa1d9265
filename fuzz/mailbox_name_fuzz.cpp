// links: zvk_email_base
//
// Feeds arbitrary bytes to the modified UTF-7 conversion and the flag
// parsers. A mailbox name reads as a path that a folder may be shown by (or
// as none), and that path written back reads as the same path again; a path
// written as a mailbox name must be printable ASCII and read back as that
// path unless a folder may not be shown by it; the flag sets keep their
// upper half equal to bit 31.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zvk_email_base/email_flags.h"
#include "zvk_email_base/email_folder.h"
#include "fuzz_support.h"
#include "zvk_email_base/mailbox_name.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole* Sink() {
  static fuzz_support::QuietConsole* sink = [] {
    auto* s = new fuzz_support::QuietConsole;
    xConsole::SetOutputInterface(s);
    return s;
  }();
  return sink;
}

bool IsPrintableAscii(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void CheckWidened(uint64_t flags) {
  const uint64_t upper = flags >> 32;
  FUZZ_CHECK(upper == ((flags & 0x80000000u) ? 0xFFFFFFFFu : 0u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char delimiter = size > 0 ? text[0] : '/';

  // The bytes as a path.
  const std::string mailbox = xEmail::PathToString(text);
  if (!mailbox.empty()) {
    FUZZ_CHECK(IsPrintableAscii(mailbox));
    const std::string back = xEmail::StringToPath(mailbox, '/');
    FUZZ_CHECK(back == (xEmail::FolderNameFault(text) == nullptr ? text : std::string()));
  }

  // The bytes as a mailbox name: the path it reads as may be shown and is
  // stable.
  const std::string path = xEmail::StringToPath(text, delimiter);
  FUZZ_CHECK(xEmail::FolderNameFault(path) == nullptr);
  const std::string again = xEmail::PathToString(path);
  if (!again.empty()) FUZZ_CHECK(xEmail::StringToPath(again, '/') == path);

  CheckWidened(xEmail::ParseFolderFlags(text));
  CheckWidened(xEmail::ParseEmailFlags(text));
  return 0;
}
