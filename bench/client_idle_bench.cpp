// links: zvk_client_api
//
// CPU use of 20 idle service clients: LibraryInit on a temporary folder, 20
// clients created and initialised (READY_TO_ENTER, nothing to do), then 10 s
// of nothing. The figure is the process's CPU time (user + system,
// getrusage) over those 10 s, as a percentage of one core. Beside it, in the
// same run and measured the same way: the idle library without clients, and
// the bare base-library equivalent of the clients' threads (20 breaker
// runners on a pool with the clients' sleep period, whose steps do nothing).
// The target for the 20 clients is under 1% of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "client_api/client_api_entry.h"
#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "zvk_base/thread.h"

namespace {

constexpr auto kIdle = std::chrono::seconds(10);
constexpr int kClients = 20;
// The clients' bounce window after their start-up steps, plus a margin.
constexpr auto kSettle = std::chrono::milliseconds(2500);

double ProcessCpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double IdleCpuPercent() {
  const double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(kIdle);
  const double used = ProcessCpuSeconds() - before;
  return 100.0 * used / std::chrono::duration<double>(kIdle).count();
}

std::string MakeFolder() {
  char pattern[] = "/tmp/zvk-clients-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? std::string(made) : std::string();
}

void RemoveFolder(const std::string& folder) {
  if (!folder.empty()) static_cast<void>(eFileName::RemoveDirectory(folder, true));
}

void WaitUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Measure(benchmark::State& state, int clients) {
  const std::string folder = MakeFolder();
  double percent = 0;
  for (auto _ : state) {
    xRD::iCore* core = nullptr;
    if (xRD::LibraryInit(folder, 1, "bench", core) != 0) {
      state.SkipWithError("LibraryInit failed");
      break;
    }
    WaitUntil([&] { return core->IsInitialized(); });
    std::vector<xRD::eClient*> made;
    bool failed = false;
    for (int i = 0; i < clients && !failed; ++i) {
      xRD::eClient* client = nullptr;
      failed = core->ClientCreate("svc", "user" + std::to_string(i) + "@example.com", client) != 0;
      if (!failed) made.push_back(client);
    }
    if (failed) {
      state.SkipWithError("ClientCreate failed (no device identity?)");
    } else {
      for (xRD::eClient* client : made) {
        WaitUntil([&] { return client->State() == xRD::READY_TO_ENTER; });
        // Events left queued cost nothing; fetch them as a caller would.
        if (client->EventsGet() != nullptr) client->EventsRelease();
      }
      std::this_thread::sleep_for(kSettle);
      percent = IdleCpuPercent();
    }
    for (xRD::eClient*& client : made) core->ClientRelease(client);
    xRD::LibraryDone(core);
  }
  RemoveFolder(folder);
  state.counters["cpu_percent"] = percent;
}

void BM_IdleClients(benchmark::State& state) { Measure(state, kClients); }
void BM_IdleLibraryAlone(benchmark::State& state) { Measure(state, 0); }

class eIdleRunner : public eThreadRunnerWithBreaker {
 public:
  explicit eIdleRunner(eThreadPool* pool)
      : eThreadRunnerWithBreaker("IDLE", xClientAPI::g_clientThreadSleepPeriod.Value(), 0.0f,
                                 pool) {}
  bool MayExceedPoolLimit() override { return true; }
  bool Step() override { return true; }
};

void BM_IdleBareRunners(benchmark::State& state) {
  double percent = 0;
  for (auto _ : state) {
    eThreadPool pool(50);
    std::vector<std::unique_ptr<eIdleRunner>> runners;
    for (int i = 0; i < kClients; ++i) {
      runners.push_back(std::make_unique<eIdleRunner>(&pool));
      if (!runners.back()->Start()) state.SkipWithError("runner did not start");
    }
    std::this_thread::sleep_for(kSettle);
    percent = IdleCpuPercent();
    for (auto& runner : runners) runner->Stop();
    pool.StopAll();
  }
  state.counters["cpu_percent"] = percent;
}

BENCHMARK(BM_IdleClients)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleLibraryAlone)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleBareRunners)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    std::printf("\nidle CPU over 10 s, percent of one core (target: 20 clients under 1)\n");
    std::printf("  library with 20 idle clients       %.3f %%\n",
                r.Counter("BM_IdleClients/iterations:1", "cpu_percent", true));
    std::printf("  library alone (no clients)         %.3f %%\n",
                r.Counter("BM_IdleLibraryAlone/iterations:1", "cpu_percent", true));
    std::printf("  20 bare breaker runners, 20 ms     %.3f %%\n",
                r.Counter("BM_IdleBareRunners/iterations:1", "cpu_percent", true));
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
