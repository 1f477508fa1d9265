// When an agent's connections next need an update step by themselves.
//
// The timers of a connection (its ping, its handshake deadline, a client's
// next connection attempt) run on the owner's thread, in its update steps.
// An owner that runs on a thread of its own sleeps between two steps until
// its breaker is broken (new bytes, a state change) or until the earliest of
// those timers is due, whichever comes first; its sleep period stays the
// upper bound. Due times are performance-counter ticks, 0 meaning none.
//
//   int64_t due = 0;
//   for (eConnection* c : batch) { c->Update(); due = xTCP::EarlierDue(due, c->GetNextDue()); }
//   ...
//   xTCP::RunStepsUntilStopped(*this, [this] { return GetNextDue(); });
#pragma once

#include <cstdint>
#include <functional>

#include "zvk_base/thread.h"

namespace xTCP {

// The earlier of two due ticks, where 0 means none.
inline int64_t EarlierDue(int64_t a, int64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

// Milliseconds from now until `due`, rounded up; 0 when it has passed, -1
// for none.
int64_t MsUntilDue(int64_t due);

// The loop of a runner with a breaker (eThreadRunnerWithBreaker's own loop:
// OnStart, steps until the stop flag or a false step, OnStop), sleeping
// between steps at most until the tick that `nextDue` gives.
void RunStepsUntilStopped(eThreadRunnerWithBreaker& runner, const std::function<int64_t()>& nextDue);

}  // namespace xTCP
