// links: zvk_service_base
//
// Parses arbitrary text as a resource link. A link that reads as complete
// must build a text of the canonical form ("swc://v0_" or "swc://v1_" and
// lower-case hex), that text must read back as a complete link equal to the
// first, and building it again must give the same text. An incomplete link
// builds the empty text. Every link equals itself and its copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "base/resource_link.h"

namespace {

bool IsLowerHex(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return text.size() % 2 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const xBase::eLink link(text);
  const xBase::eLink copy(link);
  FUZZ_CHECK(link.IsEqual(link));
  FUZZ_CHECK(copy.IsEqual(link));

  const std::string built = link.ToString();
  if (!link.IsValid()) {
    FUZZ_CHECK(built.empty());
    return 0;
  }
  FUZZ_CHECK(link.version == 0 || link.version == 1);
  FUZZ_CHECK(!link.serviceName.empty());
  const std::string head = link.version == 0 ? "swc://v0_" : "swc://v1_";
  FUZZ_CHECK(built.compare(0, head.size(), head) == 0);
  FUZZ_CHECK(IsLowerHex(built.substr(head.size())));

  const xBase::eLink again(built);
  FUZZ_CHECK(again.IsValid());
  FUZZ_CHECK(again.version == link.version);
  FUZZ_CHECK(again.IsEqual(link));
  FUZZ_CHECK(link.IsEqual(again));
  FUZZ_CHECK(again.ToString() == built);
  return 0;
}
