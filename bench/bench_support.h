// Side-by-side reporting for the benchmarks: Google Benchmark prints its
// usual lines, and the reporter keeps each run's figures so that one table at
// the end can put our figure beside the peer's from the same run.
//
//   int main(int argc, char** argv) {
//     zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
//       std::printf("ours %.0f, peer %.0f MB/s\n", r.Counter("Ours/x", "MB/s"),
//                   r.Counter("Peer/x", "MB/s"));
//     });
//     return zvk_bench::RunSideBySide(argc, argv, reporter);
//   }
//
// With --benchmark_repetitions one aggregate (the median unless another is
// named) stands for the benchmark; the single runs are replaced by it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zvk_bench {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when unreadable.
inline long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// What one run reported.
struct RunFigures {
  double real_time = 0;  // per iteration, in the run's time unit
  double cpu_time = 0;
  std::map<std::string, double> counters;  // after rates were applied

  // The counter's value, or 0 when the run has none of that name.
  double Counter(const std::string& key) const {
    const auto it = counters.find(key);
    return it == counters.end() ? 0.0 : it->second;
  }
  bool Has(const std::string& key) const { return counters.count(key) != 0; }
};

class SideBySideReporter : public benchmark::ConsoleReporter {
 public:
  using Table = std::function<void(const SideBySideReporter&)>;

  // `table` prints the closing table (it may also be printed by the caller
  // after the run, from the figures kept here).
  explicit SideBySideReporter(Table table = {}, std::string aggregate = "median")
      : table_(std::move(table)), aggregate_(std::move(aggregate)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != aggregate_) continue;
      RunFigures figures;
      figures.real_time = run.GetAdjustedRealTime();
      figures.cpu_time = run.GetAdjustedCPUTime();
      for (const auto& [key, counter] : run.counters) figures.counters[key] = counter.value;
      // The name without the aggregate's suffix, so that the aggregate
      // takes the place of the single runs.
      runs_[run.run_name.str()] = std::move(figures);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (table_) table_(*this);
  }

  // The run named `name`, or null.
  const RunFigures* Find(const std::string& name) const {
    const auto it = runs_.find(name);
    return it == runs_.end() ? nullptr : &it->second;
  }
  // The counter `key` of the run named `name`; 0 when either is missing.
  // With `prefix`, the first run (in name order) that has the counter and is
  // named `name` or `name/...` is taken.
  double Counter(const std::string& name, const std::string& key, bool prefix = false) const {
    if (!prefix) {
      const RunFigures* figures = Find(name);
      return figures == nullptr ? 0.0 : figures->Counter(key);
    }
    for (const auto& [run, figures] : runs_) {
      if ((run == name || run.rfind(name + "/", 0) == 0) && figures.Has(key)) {
        return figures.Counter(key);
      }
    }
    return 0.0;
  }
  // The real time per iteration of the run named `name` in its time unit;
  // 0 when missing.
  double RealTime(const std::string& name) const {
    const RunFigures* figures = Find(name);
    return figures == nullptr ? 0.0 : figures->real_time;
  }
  // Every run kept, by name.
  const std::map<std::string, RunFigures>& runs() const { return runs_; }

 private:
  Table table_;
  std::string aggregate_;
  std::map<std::string, RunFigures> runs_;
};

// Runs the benchmarks the command line selects through `reporter`.
inline int RunSideBySide(int argc, char** argv, SideBySideReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// Prints the summary lines of one `openssl speed` run of `algorithm`
// ("ecdhp521", "rsa2048"), the peer figure beside key work of ours.
inline void PrintOpenSslSpeed(const char* algorithm) {
  const std::string command = std::string("openssl speed -seconds 2 ") + algorithm + " 2>/dev/null";
  std::printf("\n$ openssl speed -seconds 2 %s\n", algorithm);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::printf("(could not run openssl)\n");
    return;
  }
  char line[512];
  bool table = false;
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    const std::string text(line);
    if (text.find("sign") != std::string::npos || text.find("op/s") != std::string::npos) {
      table = true;
    }
    if (table) std::fputs(line, stdout);
  }
  pclose(pipe);
}

}  // namespace zvk_bench
