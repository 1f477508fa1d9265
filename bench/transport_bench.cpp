// links: transport_tcp
//
// The TCP message transport's own cost, in one run:
//  - IdleCpu: a threaded server and 1,000 clients of one threaded clients
//    manager on 127.0.0.1, all connected and silent. The figure is CPU time
//    per wall-clock second of the whole process, split into the transport
//    threads' poll loops ("<name>_THREAD_<n>") and the rest (the server's
//    and the manager's update loops, the listener).
//  - RoundTrip: one small note from a stand-alone threaded client through
//    the server's echo session and back to the client's session: the time
//    of one round trip, beside
//  - BlockingPair: the same frame bytes through a plain blocking TCP socket
//    pair on loopback with an echo thread.
// Both round trips end with a thread woken by the answer; the update loops
// of this benchmark run without a bounce period, so a wake-up is never
// delayed by a nap.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport_tcp/tcp_agents_test_support.h"
#include "transport_tcp/tcp_settings.h"
#include "bench/bench_support.h"
#include "zvk_base/thread.h"

namespace {

using tcp_agents_test::eEchoServerWithThread;
using tcp_agents_test::eNoteClientMulti;
using tcp_agents_test::eNoteClientWithThread;
using tcp_agents_test::eNoteManagerWithThread;

constexpr int kIdleConnections = 1000;
constexpr int kBuffer = 16384;
const std::string kText = "a small note";

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds of the process's threads whose name contains "_THREAD_"
// (the pooled transport threads), from the scheduler's nanosecond counts.
double TransportThreadsCpuSeconds() {
  double total = 0.0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0.0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.find("_THREAD_") == std::string::npos) continue;
    std::ifstream sched(base + "/schedstat");
    unsigned long long run_ns = 0;
    if (sched >> run_ns) total += static_cast<double>(run_ns) * 1e-9;
  }
  closedir(dir);
  return total;
}

// Loop passes of every pooled transport thread of `threads` so far.
uint64_t Passes(xTCP::eTransportThreadsManager& threads) {
  uint64_t total = 0;
  for (const auto& info : threads.GetThreadInfos()) {
    if (const auto thread = AdoptRef(threads.FindThread(info.id))) total += thread->GetPassCount();
  }
  return total;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  return tcp_agents_test::WaitUntil(done, seconds);
}

// The argument is the pooled threads' poll time-out in ms
// ("zvk_transport_tcp_threadSelectTimeout", 10 by default).
void BM_IdleCpu(benchmark::State& state) {
  tcp_agents_test::RaiseDescriptorLimit(8192);
  const int default_timeout = xTCP::settings::g_threadSelectTimeout.Value();
  xTCP::settings::g_threadSelectTimeout.Set(static_cast<int>(state.range(0)));
  eThreadPool pool(128);
  auto server = std::make_unique<eEchoServerWithThread>("SRV", -1, 64, 0.75f, 100, 100, 0.0f, &pool,
                                                        0.0f, false, 0, INT_MAX);
  if (!server->Open("127.0.0.1:0", xNet::eSSLSetupInfo(), kBuffer, kBuffer)) {
    state.SkipWithError("server did not open");
    return;
  }
  const std::string address = server->GetBoundAddress().ToString(true);
  auto manager = MakeReferenced<eNoteManagerWithThread>("CLI", 64, 0.75f, 100, 100, 0.0f, &pool, false);
  manager->Start();
  std::vector<eReferencedHolder<xTCP::eClientMulti>> clients;
  for (int i = 0; i < kIdleConnections; ++i) {
    clients.push_back(AdoptRef(manager->CreateClient("CLI", address, "", xNet::eSSLSetupInfo(),
                                            xTCP::eReconnectPeriod(1.0f), 0.0f, -1, kBuffer,
                                            kBuffer)));
  }
  const bool up = WaitFor([&] {
    for (const auto& c : clients) {
      if (c == nullptr || !c->IsConnected()) return false;
    }
    return server->GetConnectionCount() == static_cast<size_t>(kIdleConnections);
  }, 120.0);
  if (!up) state.SkipWithError("not every client connected");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  double cpu_per_s = 0.0;
  double poll_per_s = 0.0;
  double passes_per_s = 0.0;
  for (auto _ : state) {
    if (!up) break;
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds();
    const double poll0 = TransportThreadsCpuSeconds();
    const uint64_t passes0 = Passes(manager->GetThreads()) + Passes(server->GetThreads());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu1 = ProcessCpuSeconds();
    const double poll1 = TransportThreadsCpuSeconds();
    const uint64_t passes1 = Passes(manager->GetThreads()) + Passes(server->GetThreads());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu_per_s = (cpu1 - cpu0) / wall;
    poll_per_s = (poll1 - poll0) / wall;
    passes_per_s = static_cast<double>(passes1 - passes0) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_ms/s"] = cpu_per_s * 1e3;
  state.counters["poll_ms/s"] = poll_per_s * 1e3;
  state.counters["other_ms/s"] = (cpu_per_s - poll_per_s) * 1e3;
  state.counters["passes/s"] = passes_per_s;
  state.counters["transport_threads"] = static_cast<double>(
      manager->GetThreads().GetThreadCount() + server->GetThreads().GetThreadCount());

  manager->CloseAll();
  clients.clear();
  manager = nullptr;
  server->Close();
  xTCP::settings::g_threadSelectTimeout.Set(default_timeout);
}

void BM_RoundTrip(benchmark::State& state) {
  eThreadPool pool(16);
  eEchoServerWithThread server("RTT_SRV", -1, 2, 0.9f, 10, 100, 0.0f, &pool, 0.0f, false, 0, INT_MAX);
  if (!server.Open("127.0.0.1:0", xNet::eSSLSetupInfo(), 0, 0)) {
    state.SkipWithError("server did not open");
    return;
  }
  eNoteClientWithThread client("RTT_CLI", 1, 100, 0.0f, &pool, xTCP::eReconnectPeriod(1.0f), 0.0f,
                               false);
  if (!client.Open(server.GetBoundAddress().ToString(true), "", xNet::eSSLSetupInfo(), 0, 0) ||
      !WaitFor([&] { return client.IsConnected(); }, 10.0)) {
    state.SkipWithError("client did not connect");
    return;
  }
  std::atomic<int> answers{0};
  client.Session()->on_note = [&](const tcp_test::eMsgTestNote&) {
    answers.fetch_add(1);
    answers.notify_one();
  };
  auto note = AdoptRef(tcp_agents_test::Note(1, kText));
  for (auto _ : state) {
    const int seen = answers.load();
    if (!client.Send(note.get())) {
      state.SkipWithError("send refused");
      break;
    }
    answers.wait(seen);
  }
  note = nullptr;
  client.Close();
  server.Close();
}

void BM_BlockingPair(benchmark::State& state) {
  xNet::eTCPListenSocket listener;
  listener.Listen(xNet::eAddress("127.0.0.1:0"), 4);
  const int client = tcp_agents_test::RawConnect(listener.address.HostPort());
  xNet::eSocketHandle accepted = xNet::kInvalidSocket;
  xNet::eAddress peer;
  if (client < 0 || !listener.Accept(5'000'000, accepted, peer)) {
    state.SkipWithError("no socket pair");
    return;
  }
  // The accepted handle is non-blocking; the echo side blocks like the
  // client.
  const int flags = fcntl(accepted, F_GETFL);
  fcntl(accepted, F_SETFL, flags & ~O_NONBLOCK);
  const std::string frame = tcp_agents_test::NoteFrame(1, kText);
  auto read_exact = [](int fd, char* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  };
  std::thread echo([&] {
    std::vector<char> buffer(frame.size());
    while (read_exact(accepted, buffer.data(), buffer.size())) {
      if (::send(accepted, buffer.data(), buffer.size(), MSG_NOSIGNAL) <= 0) break;
    }
  });
  std::vector<char> answer(frame.size());
  for (auto _ : state) {
    ::send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (!read_exact(client, answer.data(), answer.size())) {
      state.SkipWithError("echo broke");
      break;
    }
  }
  ::shutdown(client, SHUT_RDWR);
  echo.join();
  ::close(client);
  ::close(accepted);
}

BENCHMARK(BM_IdleCpu)->Arg(10)->Arg(100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockingPair)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Our figures beside the blocking pair's.
void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  std::map<int, std::map<std::string, double>> idle;
  std::map<std::string, double> latency_us;
  for (const auto& [name, run] : reporter.runs()) {
    if (name.rfind("BM_IdleCpu", 0) == 0) {
      const std::string arg = name.substr(name.find('/') + 1, name.find('/', 11) - 11);
      auto& figures = idle[std::stoi(arg)];
      for (const char* key :
           {"cpu_ms/s", "poll_ms/s", "other_ms/s", "transport_threads", "passes/s"}) {
        if (run.Has(key)) figures[key] = run.Counter(key);
      }
    } else {
      latency_us[name.substr(0, name.find('/'))] = run.real_time;
    }
  }
  for (auto& [timeout, figures] : idle) {
    std::printf("\n1,000 idle connections, poll time-out %d ms (both ends in this process, "
                "%d transport threads):\n",
                timeout, static_cast<int>(figures["transport_threads"]));
    std::printf("  CPU per second, whole process   %8.1f ms/s\n", figures["cpu_ms/s"]);
    std::printf("  of which transport poll loops   %8.1f ms/s\n", figures["poll_ms/s"]);
    std::printf("  of which update loops and rest  %8.1f ms/s\n", figures["other_ms/s"]);
    std::printf("  poll loop passes                %8.0f per s (%.1f us of CPU each)\n",
                figures["passes/s"],
                figures["passes/s"] > 0 ? figures["poll_ms/s"] * 1e3 / figures["passes/s"] : 0.0);
  }
  const double ours = latency_us["BM_RoundTrip"];
  const double pair = latency_us["BM_BlockingPair"];
  std::printf("\nRound trip of one small note on loopback:\n");
  std::printf("  server and client of the transport  %8.1f us\n", ours);
  std::printf("  plain blocking socket pair          %8.1f us", pair);
  if (pair > 0 && ours > 0) std::printf("   (transport x%.1f)", ours / pair);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
