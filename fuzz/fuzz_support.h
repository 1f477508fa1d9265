// Shared pieces of the fuzz targets: FUZZ_CHECK, which reports a property
// that does not hold and aborts (so the fuzzer records the input as a crash),
// and a console sink that takes the warnings bad inputs cause, so that they
// are neither printed nor slow the run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zvk_base/error.h"

// Reports the failed condition with its line, then aborts.
#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "check failed, line %d: %s\n", __LINE__, #cond); \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

namespace fuzz_support {

// Console sink that only counts the bytes of the file and view texts.
class QuietConsole : public xConsole::eOutputInterfaceBase {
 public:
  void WriteToFile(const std::string& text, int) override { bytes += text.size(); }
  void WriteToView(const std::string& text, int) override { bytes += text.size(); }
  size_t bytes = 0;
};

}  // namespace fuzz_support
