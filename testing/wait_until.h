// Polling waits for tests that wait on another thread or drive a peer step
// by step: a condition is checked until it holds or a generous deadline
// passes. The deadline only keeps a broken test from hanging (a wait, not a
// timing assertion); tests that want a fixed pause pass a short one and a
// condition that never holds.
//
//   ASSERT_TRUE(zvk_testing::WaitUntil([&] { return queue.Size() == 3; }));
//   ASSERT_TRUE(zvk_testing::PumpUntil([&] { return client.IsConnected(); },
//                                      [&] { client.Update(); }));
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zvk_testing {

// The deadline of a wait that names none, in seconds; long enough for the
// slowest configuration (ThreadSanitizer on a loaded machine).
inline constexpr double kWaitSeconds = 30.0;

// The deadline of a wait for one whole exchange with real servers (a
// registration at the local service, an upload of megabytes, a trial log-in
// at Dovecot or Postfix, a message delivered by Postfix): under the
// sanitizers, on a machine that runs `ctest -j $(nproc)` beside other builds,
// such an exchange takes several times its usual few seconds.
inline constexpr double kExchangeWaitSeconds = 120.0;

// Calls `step` (when given) and then pauses `pause` until `done` holds (true)
// or `seconds` pass (false). `done` is checked before the first step.
inline bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      double seconds = kWaitSeconds,
                      std::chrono::microseconds pause = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (step) step();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return true;
}

// Polls `condition` every millisecond until it holds (true) or `timeout`
// passes (false).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(
                          static_cast<int64_t>(kWaitSeconds * 1000))) {
  return PumpUntil(condition, {}, std::chrono::duration<double>(timeout).count());
}

// The same with the deadline in seconds.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  return PumpUntil(condition, {}, seconds);
}

}  // namespace zvk_testing
