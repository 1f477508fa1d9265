// links: zvk_archive
// Unpacks arbitrary bytes as a zip archive held in memory into a scratch
// folder, with a password for the encrypted entries, and checks the one
// promise that matters: nothing is ever written outside the destination
// folder. The unpack limit keeps decompression bombs small.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "zvk_archive/zip.h"
#include "zvk_base/error.h"
#include "zvk_base/set.h"

namespace {

fuzz_support::QuietConsole g_sink;
std::string g_root;         // holds only the destination folder
std::string g_destination;  // g_root + "/dest"

void Setup() {
  xConsole::SetOutputInterface(&g_sink);
  SetupSetValue("zvk_archive_maxUnpackedMiB", 8, false);
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/zip_unpack_fuzz_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  g_root = pattern;
  g_destination = g_root + "/dest";
  std::filesystem::create_directory(g_destination);
}

// Removes everything the run left in the destination; traps when anything
// appeared beside it.
void CheckAndClean() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(g_root, error)) {
    if (entry.path().filename() != "dest") __builtin_trap();
  }
  for (const auto& entry : std::filesystem::directory_iterator(g_destination, error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setup();
  atexit([] {
    std::error_code error;
    std::filesystem::remove_all(g_root, error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xArchive::UnzipFolder(data, size, g_destination, "fuzz");
  CheckAndClean();
  return 0;
}
