// links: zvk_email_simple
//
// Feeds arbitrary bytes to the readers of IMAP FETCH answers: the literal of
// a header fetch and the FLAGS of a flags fetch. A value never holds more
// bytes than the answer, every UID is digits, and the flag sets keep their
// upper half equal to bit 31.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_email_simple/imap_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string value;
  if (xEmailSimple::FindFetchLiteral(text, "BODY[HEADER]", "1", value)) {
    FUZZ_CHECK(value.size() <= size);
  } else {
    FUZZ_CHECK(value.empty());
  }
  for (const auto& [uid, flags] : xEmailSimple::ParseFetchFlags(text)) {
    FUZZ_CHECK(!uid.empty());
    for (const char c : uid) FUZZ_CHECK(c >= '0' && c <= '9');
    const uint64_t upper = flags >> 32;
    FUZZ_CHECK(upper == ((flags & 0x80000000u) ? 0xFFFFFFFFu : 0u));
  }
  return 0;
}
