// Content for tests that move bytes around: a reproducible pseudo-random
// run of `size` bytes per `seed`, so that a round trip that swaps, drops or
// repeats a chunk never compares equal by chance.
//
//   const std::string payload = zvk_testing::PseudoRandomBytes(200'000, 7);
#pragma once

#include <cstddef>
#include <string>

namespace zvk_testing {

inline std::string PseudoRandomBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;  // the C library's classic LCG; the high bits vary most
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

}  // namespace zvk_testing
