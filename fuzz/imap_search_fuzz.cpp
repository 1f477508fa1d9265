// links: zvk_email_simple
//
// Feeds arbitrary bytes to the reader of IMAP SEARCH answers that the IMAP
// transport uses. Every UID is a number from 1 to 2^32-1 whose digits stand
// in the answer, and there are never more UIDs than the answer could hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_email_simple/imap_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  const bool whole = xEmailSimple::ForEachSearchUid(text, [&](uint32_t uid) {
    FUZZ_CHECK(uid != 0);
    const std::string digits = std::to_string(uid);
    FUZZ_CHECK(text.find(digits) != std::string::npos);
    total += digits.size() + 1;
    return true;
  });
  FUZZ_CHECK(whole);
  FUZZ_CHECK(total <= size + 1);
  return 0;
}
