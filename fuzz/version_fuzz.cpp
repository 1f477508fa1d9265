// links: zvk_service_base
//
// Parses arbitrary text as a four-part version. A text that parses fully
// gives a set version whose text form reads back to an equal version. The
// comparisons of two versions (the input cut at its first zero byte) are
// consistent: exactly one of less, equal and greater holds, and swapping the
// sides swaps less and greater.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "base/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\0');
  const std::string left = text.substr(0, cut);
  const std::string right = cut == std::string::npos ? std::string() : text.substr(cut + 1);

  xBase::eVersion a;
  const bool parsed = a.Parse(left);
  if (parsed) {
    FUZZ_CHECK(a.IsSet());
    const xBase::eVersion back(a.ToString());
    FUZZ_CHECK(back.IsEqual(a));
    FUZZ_CHECK(back.ToString() == a.ToString());
  }
  FUZZ_CHECK(!(a.IsSet() && a.IsUnset()));

  const xBase::eVersion b(right);
  const int relations = int(a.IsLess(b)) + int(a.IsEqual(b)) + int(a.IsGreater(b));
  FUZZ_CHECK(relations == 1);
  FUZZ_CHECK(a.IsLess(b) == b.IsGreater(a));
  FUZZ_CHECK(a.IsGreater(b) == b.IsLess(a));
  FUZZ_CHECK(a.IsEqual(b) == b.IsEqual(a));
  if (a.IsEqual(b)) FUZZ_CHECK(a.IsEqualMajorMinor(b));
  FUZZ_CHECK(a.IsEqual(a) && !a.IsLess(a));
  return 0;
}
