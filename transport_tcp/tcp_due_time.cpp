// Sleeping until the next timer of an agent.
#include "transport_tcp/tcp_due_time.h"

#include "platform/counter.h"
#include "zvk_base/thread_breaker.h"

namespace xTCP {

int64_t MsUntilDue(int64_t due) {
  if (due == 0) return -1;
  const int64_t now = platform::PerformanceCounter();
  if (due <= now) return 0;
  const int64_t per_ms = platform::PerformanceFrequency() / 1000;
  return (due - now + per_ms - 1) / per_ms;
}

void RunStepsUntilStopped(eThreadRunnerWithBreaker& runner, const std::function<int64_t()>& nextDue) {
  if (runner.OnStart()) {
    while (!runner.IsStopped()) {
      if (!runner.Step()) break;
      runner.GetBreaker().Sleep(MsUntilDue(nextDue()));
    }
  }
  runner.OnStop();
}

}  // namespace xTCP
