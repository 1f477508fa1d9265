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

#include "resource_link.h"

// Reports the failed condition with its line, then aborts.
#define Check(cond)                                                 \
  do {                                                              \
    if (!(cond)) {                                                  \
      std::fprintf(stderr, "check failed, line %d: %s\n", __LINE__, #cond); \
      std::abort();                                                 \
    }                                                               \
  } while (0)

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
  Check(link.IsEqual(link));
  Check(copy.IsEqual(link));

  const std::string built = link.ToString();
  if (!link.IsValid()) {
    Check(built.empty());
    return 0;
  }
  Check(link.version == 0 || link.version == 1);
  Check(!link.serviceName.empty());
  const std::string head = link.version == 0 ? "swc://v0_" : "swc://v1_";
  Check(built.compare(0, head.size(), head) == 0);
  Check(IsLowerHex(built.substr(head.size())));

  const xBase::eLink again(built);
  Check(again.IsValid());
  Check(again.version == link.version);
  Check(again.IsEqual(link));
  Check(link.IsEqual(again));
  Check(again.ToString() == built);
  return 0;
}
