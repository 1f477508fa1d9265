/*
 * Adds the clock's whole seconds and remaining nanoseconds into one tick count.
 */
#include "platform/counter.h"

#include <time.h>

namespace platform {

int64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 350 ns give 20,000,003; the rest below a tick is dropped.
  return static_cast<int64_t>(ts.tv_sec) * kPerformanceFrequency + ts.tv_nsec / 100;
}

}  // namespace platform
