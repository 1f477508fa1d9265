// links: zvk_base
// Feeds arbitrary bytes to the ".set" loader, both as text and as a real
// file (an in-memory file reached through /proc), with a console sink that
// takes every warning, so the warning texts are built too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zvk_base/error.h"
#include "zvk_base/set.h"
#include "zvk_base/set_loader.h"

namespace {

eSet<bool> s_bool("fuzz_bool", false);
eSet<int> s_int("fuzz_int", 1);
eSet<float> s_float("fuzz_float", 1.0f);
eSet<std::string> s_string("fuzz_string", "x");
eSet<std::wstring> s_wide("fuzz_wide", L"x");
eSet<eBinary> s_binary("fuzz_binary", 1);
eSet<std::string> s_secret("fuzz_secret", "s", SET_SECRET);

fuzz_support::QuietConsole g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  // Critical settings make every change print old and new values.
  s_int.SetCritical(true);
  s_wide.SetCritical(true);
  s_binary.SetCritical(true);

  const std::string text(reinterpret_cast<const char*>(data), size);
  eSetsLoader(false).LoadText(text);

  int fd = memfd_create("set_loader_fuzz", 0);
  if (fd >= 0) {
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
      eSetsLoader(size % 2 == 0).Load("/proc/self/fd/" + std::to_string(fd));
    }
    close(fd);
  }
  return 0;
}
