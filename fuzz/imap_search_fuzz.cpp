// links: zvk_email_simple
//
// Feeds arbitrary bytes to the reader of IMAP SEARCH answers. Every id is a
// run of digits taken from the answer, and there are never more ids than
// the answer could hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_email_simple/imap_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  const auto ids = xEmailSimple::ParseSearchIds(text);
  for (const std::string& id : ids) {
    FUZZ_CHECK(!id.empty());
    for (const char c : id) FUZZ_CHECK(c >= '0' && c <= '9');
    FUZZ_CHECK(text.find(id) != std::string::npos);
    total += id.size() + 1;
  }
  FUZZ_CHECK(total <= size + 1);
  return 0;
}
