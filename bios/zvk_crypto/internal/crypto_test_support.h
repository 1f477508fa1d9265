// Helpers shared by the crypto unit tests (header only; not part of the
// library): random inputs and the openssl command line. Console messages
// are kept by zvk_testing::ConsoleCapture (testing/console_capture.h).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "zvk_base/error.h"
#include "zvk_base/text_functions.h"

namespace zvk_crypto_test {

// Deterministic pseudo-random bytes for generated inputs.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

inline std::string Hex(const std::string& bytes) { return ToHex(bytes); }
inline std::string Unhex(const std::string& hex) { return HexToString(hex); }

// Runs openssl with the arguments; the test is skipped by the caller when
// openssl is missing.
inline zvk_testing::CommandResult OpenSSL(const std::string& args) {
  return zvk_testing::RunCommand("openssl " + args + " 2>/dev/null");
}

#define ZVK_REQUIRE_OPENSSL()                                  \
  do {                                                         \
    if (!zvk_testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed"; \
  } while (0)

}  // namespace zvk_crypto_test
