// How a test that needs a local peer (a database or mail server started by a
// script of testing/) reacts when the peer is missing: on a developer's
// machine without the packages it is skipped with the reason; in CI
// (CI=true or CI=1) it fails, so that CI never passes silently without it.
//
//   ZVK_REQUIRE_OR_SKIP(server.IsRunning(), "the test server did not start: " + server.Error());
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace zvk_testing {

// True when the environment says the tests run in CI (CI=true or CI=1).
inline bool IsCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// The path of a peer's control script in testing/: `override_variable`
// names an environment variable that replaces it; otherwise the source tree
// that CTest gives as ZVK_SOURCE_DIR, or the folder of `this_file` (__FILE__
// of the caller, which is relative when a compiler cache rewrites paths).
inline std::string PeerScript(const char* override_variable, const char* this_file,
                              const char* script_name) {
  if (const char* path = std::getenv(override_variable)) return path;
  if (const char* source = std::getenv("ZVK_SOURCE_DIR")) {
    return std::string(source) + "/testing/" + script_name;
  }
  const std::string here = this_file;
  const size_t slash = here.rfind('/');
  return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/" +
         script_name;
}

// Reads the "key=value" lines a peer's control script prints about the peer
// it started (ports, folders, passwords) into `info`; other lines are
// skipped.
inline void ReadPeerInfo(const std::string& output, std::map<std::string, std::string>& info) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

}  // namespace zvk_testing

// Skips the test when `condition` is false, or fails it when CI=true; `why`
// says what is missing.
#define ZVK_REQUIRE_OR_SKIP(condition, why)                                      \
  do {                                                                           \
    if (!(condition)) {                                                          \
      if (::zvk_testing::IsCI()) {                                               \
        FAIL() << "required for this test in CI (CI=true): " << (why);           \
      } else {                                                                   \
        GTEST_SKIP() << "skipped, not available on this machine: " << (why);     \
      }                                                                          \
    }                                                                            \
  } while (0)
