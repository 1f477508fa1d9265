// links: zvk_email_simple
//
// Feeds arbitrary bytes to the reader of IMAP STATUS answers. A count it
// reads, written back as a STATUS answer, reads as the same count; a failed
// read leaves the count alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_email_simple/imap_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t count = 12345;
  if (xEmailSimple::ParseMessagesCount(text, count)) {
    uint32_t again = 0;
    FUZZ_CHECK(xEmailSimple::ParseMessagesCount(
        "* STATUS INBOX (MESSAGES " + std::to_string(count) + ")\r\n", again));
    FUZZ_CHECK(again == count);
  } else {
    FUZZ_CHECK(count == 12345);
  }
  return 0;
}
