/*
 * Checks that the performance counter runs at ten million ticks a second and does not go
 * backwards, then brackets a 50 ms sleep with it and with CLOCK_MONOTONIC.
 */
#include "platform/counter.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <thread>

namespace {

TEST(PlatformCounterTest, TenMegahertzAndMonotonic) {
  EXPECT_EQ(platform::PerformanceFrequency(), 10'000'000);
  int64_t previous = platform::PerformanceCounter();
  for (int i = 0; i < 10000; ++i) {
    const int64_t now = platform::PerformanceCounter();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(PlatformCounterTest, TicksFollowTheMonotonicClock) {
  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const int64_t start = platform::PerformanceCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int64_t end = platform::PerformanceCounter();
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &after);
  const int64_t clock_ticks =
      (after.tv_sec - before.tv_sec) * 10'000'000LL + (after.tv_nsec - before.tv_nsec) / 100;
  // The counter's interval lies inside the clock's and is at least the sleep.
  EXPECT_GE(end - start, 50 * 10'000);
  // The spare tick covers rounding: readings at 99 ns and 200 ns are 101 ns apart, one whole tick,
  // yet rounded down separately they are ticks 0 and 2.
  EXPECT_LE(end - start, clock_ticks + 1);
}

}  // namespace
