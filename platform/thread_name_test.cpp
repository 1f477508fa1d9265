/*
 * Checks the 15-byte cut of thread names, both as read back from the OS and directly through
 * OsThreadName.
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PlatformThreadNameTest, NamesAreCutToFifteenBytes) {
  std::string short_name, long_name, utf8_name;
  // The names are set on a separate thread so that the test runner's own keeps its name; the
  // strings are read only after join.
  std::thread worker([&] {
    EXPECT_TRUE(platform::SetCurrentThreadName("worker"));
    short_name = platform::GetCurrentThreadName();
    EXPECT_TRUE(platform::SetCurrentThreadName("RSA_KEYS_GEN_THREAD"));
    long_name = platform::GetCurrentThreadName();
    // 14 ASCII bytes and a two-byte character: the character is dropped whole.
    EXPECT_TRUE(platform::SetCurrentThreadName("abcdefghijklmn\xc3\xa9xyz"));
    utf8_name = platform::GetCurrentThreadName();
  });
  worker.join();
  EXPECT_EQ(short_name, "worker");
  EXPECT_EQ(long_name, "RSA_KEYS_GEN_TH");
  EXPECT_EQ(utf8_name, "abcdefghijklmn");
  EXPECT_EQ(platform::OsThreadName(std::string(15, 'x')), std::string(15, 'x'));
  EXPECT_EQ(platform::OsThreadName(""), "");
}

}  // namespace
