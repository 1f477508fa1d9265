// links: zvk_client_api
//
// CPU use of an idle service client library: LibraryInit on a temporary
// folder, no clients, then 10 s of nothing. The figure is the process's CPU
// time (user + system, getrusage) over those 10 s, as a percentage of one
// core. The peer is the bare base-library equivalent of the CORE thread: one
// breaker runner on a thread pool with the same sleep period, whose steps do
// nothing, measured the same way in the same run. The library's target is
// under 0.5% of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "zvk_base/thread.h"

namespace {

constexpr auto kIdle = std::chrono::seconds(10);
// The bounce window after the start-up steps, plus a margin.
constexpr auto kSettle = std::chrono::milliseconds(1500);

double ProcessCpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Percent of one core used by the process while the caller sleeps kIdle.
double IdleCpuPercent() {
  const double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(kIdle);
  const double used = ProcessCpuSeconds() - before;
  return 100.0 * used / std::chrono::duration<double>(kIdle).count();
}

std::string MakeFolder() {
  char pattern[] = "/tmp/zvk-idle-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? std::string(made) : std::string();
}

void RemoveFolder(const std::string& folder) {
  if (!folder.empty()) static_cast<void>(eFileName::RemoveDirectory(folder, true));
}

void BM_IdleLibrary(benchmark::State& state) {
  const std::string folder = MakeFolder();
  double percent = 0;
  for (auto _ : state) {
    xRD::iCore* core = nullptr;
    if (xRD::LibraryInit(folder, 1, "bench", core) != 0) {
      state.SkipWithError("LibraryInit failed");
      break;
    }
    while (!core->IsInitialized()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(kSettle);
    percent = IdleCpuPercent();
    xRD::LibraryDone(core);
  }
  RemoveFolder(folder);
  state.counters["cpu_percent"] = percent;
}

class eIdleRunner : public eThreadRunnerWithBreaker {
 public:
  explicit eIdleRunner(eThreadPool* pool)
      : eThreadRunnerWithBreaker("IDLE", xClientAPI::g_threadSleepPeriod.Value(), 0.0f,
                                 pool) {}
  bool MayExceedPoolLimit() override { return true; }
  bool Step() override { return true; }
};

void BM_IdleBareRunner(benchmark::State& state) {
  double percent = 0;
  for (auto _ : state) {
    eThreadPool pool(50);
    eIdleRunner runner(&pool);
    if (!runner.Start()) {
      state.SkipWithError("runner did not start");
      break;
    }
    std::this_thread::sleep_for(kSettle);
    percent = IdleCpuPercent();
    runner.Stop();
    pool.StopAll();
  }
  state.counters["cpu_percent"] = percent;
}

BENCHMARK(BM_IdleLibrary)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleBareRunner)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    std::printf("\nidle CPU over 10 s, percent of one core (target: library under 0.5)\n");
    std::printf("  library (init, no clients)         %.3f %%\n",
                r.Counter("BM_IdleLibrary/iterations:1", "cpu_percent", true));
    std::printf("  bare breaker runner, same period   %.3f %%\n",
                r.Counter("BM_IdleBareRunner/iterations:1", "cpu_percent", true));
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
