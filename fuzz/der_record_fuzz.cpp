// links: zvk_advanced
//
// Decodes arbitrary bytes as a record with every kind of field (nested
// records of its own kind, arrays, a choice). A decode must stay inside the
// record, "need more bytes" must hold for every shorter input, and a decoded
// record must encode to bytes that decode to equal fields (the re-encode
// check), with the canonical encoding stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "der_fuzz_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  der_fuzz::eRecord record;
  uint32_t consumed = 0;
  const int result = record.ReadFrom(data, size, &consumed);
  FUZZ_CHECK(result >= -1 && result <= 1);
  if (result != 1) return 0;
  FUZZ_CHECK(consumed <= size);

  // Split input: the element cut short needs more bytes, whatever it holds.
  {
    der_fuzz::eRecord partial;
    FUZZ_CHECK(partial.ReadFrom(data, consumed - 1) == 0);
    uint32_t c = 0;
    FUZZ_CHECK(partial.Read(data, consumed / 2, c, consumed) == 0);
  }

  const std::string first = record.Dump();
  const std::string bytes = record.WriteToString();
  der_fuzz::eRecord again;
  uint32_t c2 = 0;
  FUZZ_CHECK(again.ReadFrom(bytes.data(), bytes.size(), &c2) == 1);
  FUZZ_CHECK(c2 == bytes.size());
  FUZZ_CHECK(again.Dump() == first);
  FUZZ_CHECK(again.WriteToString() == bytes);
  return 0;
}
