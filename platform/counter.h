// The high-resolution performance counter.
//
// Time sections, timers and worker loops measure elapsed time as ticks of a
// counter running at 10,000,000 Hz (100 ns per tick), as the Windows
// performance counter does on current systems. On Linux it reads
// CLOCK_MONOTONIC, which never jumps with changes of the wall clock.
#pragma once

#include <cstdint>

namespace platform {

// Ticks per second of PerformanceCounter(): always 10,000,000.
inline constexpr int64_t kPerformanceFrequency = 10'000'000;

// The current counter value in ticks of 100 ns since an arbitrary fixed start.
int64_t PerformanceCounter();

// The counter frequency in ticks per second (10,000,000).
inline int64_t PerformanceFrequency() { return kPerformanceFrequency; }

}  // namespace platform
