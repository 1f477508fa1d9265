// Which sanitizer the test build runs under, for the few tests that cannot
// run under one of them and skip there with the reason.
//
//   ZVK_SKIP_UNDER_TSAN("forks a child that crashes on purpose");
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define ZVK_TESTING_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVK_TESTING_TSAN 1
#endif
#endif

namespace zvk_testing {

#if defined(ZVK_TESTING_TSAN)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace zvk_testing

// Skips the current test in the ThreadSanitizer build; `why` says what the
// test does that ThreadSanitizer does not support.
#define ZVK_SKIP_UNDER_TSAN(why)                                                   \
  do {                                                                             \
    if (::zvk_testing::kUnderThreadSanitizer) {                                    \
      GTEST_SKIP() << "skipped under ThreadSanitizer: " << (why);                  \
    }                                                                              \
  } while (0)
