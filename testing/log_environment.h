// The log set-up that tests of logging modules share: logs on, the settings
// marked as loaded (the event that releases held lines), and the main context
// "client_api_" with every kind allowed. Include it only where zvk_log is
// linked.
//
//   // once per test executable, at namespace scope:
//   const auto* const kLogEnvironment =
//       ::testing::AddGlobalTestEnvironment(new zvk_testing::LogEnvironment);
//
//   // or from a fixture, on the main thread before the first log line:
//   static void SetUpTestSuite() { zvk_testing::PrepareLogContext(); }
#pragma once

#include <gtest/gtest.h>

#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "zvk_base/set.h"

namespace zvk_testing {

// Makes the process's log context ready, once per process; call it from the
// main thread.
inline void PrepareLogContext() {
  static bool done = false;
  if (done) return;
  done = true;
  SetupSetValue("logs_on", true, false);
  cmLog_SetsLoaded().Post();
  eLogContext::Get()->SetMain("client_api_", eLogDstTypes(7));
}

// A GoogleTest environment that prepares the log context before every test.
class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PrepareLogContext(); }
};

}  // namespace zvk_testing
