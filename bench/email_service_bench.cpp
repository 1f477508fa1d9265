// links: zvk_email_base
//
// What idle mail accounts cost. 100 accounts, each with its own service
// thread and no requests, are left alone for a few seconds while the
// process's processor time is measured; the figure is the share of one core.
// It is measured twice in the same run: with the service loop that blocks
// until a request wakes it, and with the polling loop (1 ms naps for
// "email_serviceThreadBouncePeriodBeforeSleep" after a wake-up, then waits of
// "email_serviceThreadSleepPeriod", 20 ms) for comparison.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zvk_email_base/email_service.h"

namespace {

constexpr int kAccounts = 100;
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kMeasure = std::chrono::seconds(3);

class eIdleAuthorizer : public xEmail::eAuthorizer {
 public:
  using eAuthorizer::eAuthorizer;
  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>&) override {}
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>&) override {}
};

class eIdleService : public xEmail::eService {
 public:
  eIdleService(const std::string& name, eThreadPool* pool, eThreadBreaker* owner,
               xEmail::eServiceLoop loop)
      : eService(name, pool, owner, loop) {
    auto authorizer = std::make_shared<eIdleAuthorizer>(&GetBreaker(), owner);
    sender = std::make_unique<xEmail::eSenderControl>(authorizer, &GetBreaker(), owner);
    receiver = std::make_unique<xEmail::eReceiverControl>(authorizer, &GetBreaker(), owner);
    contacts = std::make_unique<xEmail::eContactsControl>(authorizer, &GetBreaker(), owner);
  }
};

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double g_percent[2] = {0, 0};

// Share of one core, in percent, that kAccounts idle accounts cost.
double IdleCost(xEmail::eServiceLoop loop) {
  xEmail::eServiceRegistration registration(
      xEmail::EWS, [loop](const std::string& name, const xEmail::iServiceSettings*,
                          eThreadPool* pool, eThreadBreaker* owner) {
        return std::make_unique<eIdleService>(name, pool, owner, loop);
      });
  std::vector<std::unique_ptr<xEmail::eEmailAccount>> accounts;
  for (int i = 0; i < kAccounts; ++i) {
    accounts.push_back(
        std::make_unique<xEmail::eEmailAccount>(xEmail::EWS, nullptr, nullptr, nullptr));
  }
  std::this_thread::sleep_for(kSettle);
  const double cpu_start = ProcessSeconds();
  const auto wall_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double cpu = ProcessSeconds() - cpu_start;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  accounts.clear();
  return 100.0 * cpu / wall.count();
}

void BM_IdleAccounts(benchmark::State& state) {
  const auto loop = state.range(0) == 0 ? xEmail::eServiceLoop::WAKE_ONLY
                                        : xEmail::eServiceLoop::POLLING;
  for (auto _ : state) {
    g_percent[state.range(0)] = IdleCost(loop);
  }
  state.counters["accounts"] = kAccounts;
  state.counters["core_percent"] = g_percent[state.range(0)];
  state.SetLabel(state.range(0) == 0 ? "sleeps until woken" : "polling 1 ms / 20 ms");
}
BENCHMARK(BM_IdleAccounts)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d idle mail accounts, share of one core:\n", kAccounts);
  std::printf("  service loop sleeping until woken : %7.3f %%\n", g_percent[0]);
  std::printf("  polling loop (1 ms naps, 20 ms)   : %7.3f %%\n", g_percent[1]);
  return 0;
}
