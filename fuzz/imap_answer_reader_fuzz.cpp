// links: zvk_email_simple
//
// Feeds arbitrary bytes to the reader of one IMAP command's answer, in
// pieces whose sizes the first byte picks, with a cap the second one picks.
// Every answer handed on is a piece of the input in order, the reader never
// takes more than the cap, and its block never grows past the cap and one
// piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "zvk_email_simple/imap_answer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] % 64;
  const uint64_t max = 16 + static_cast<uint64_t>(data[1]) * 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  xEmailSimple::eImapAnswerReader reader("Z001", max);
  size_t fed = 0;
  size_t handed = 0;  // bytes of the input the answers handed on covered
  auto state = xEmailSimple::eImapAnswerReader::eState::kMore;
  while (fed < input.size() && state == xEmailSimple::eImapAnswerReader::eState::kMore) {
    const size_t n = std::min(piece, input.size() - fed);
    std::memcpy(reader.Room(piece), input.data() + fed, n);
    fed += n;
    state = reader.Take(n, [&](std::string_view answer) {
      FUZZ_CHECK(!answer.empty() && answer.back() == '\n');
      FUZZ_CHECK(input.substr(handed, answer.size()) == answer);
      handed += answer.size();
      return true;
    });
    FUZZ_CHECK(reader.capacity() <= max + piece || reader.capacity() <= 2 * piece);
  }
  FUZZ_CHECK(reader.total() == fed);
  FUZZ_CHECK(handed <= fed);
  if (state == xEmailSimple::eImapAnswerReader::eState::kDone) {
    // The completion line follows the answers handed on.
    FUZZ_CHECK(input.substr(handed, 5) == "Z001 ");
  }
  return 0;
}
