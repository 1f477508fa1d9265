// Polling wait for tests that wait on another thread: calls a condition until
// it holds or a generous deadline passes (a wait, not a timing assertion).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zvk_testing {

// Polls `condition` every millisecond until it holds (true) or `timeout`
// passes (false).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zvk_testing
