// links: zvk_email_ms_graph
//
// One 10 MB message fetched from the loopback Graph stand-in
// (testing/graph_standin.sh, Python's ssl and http.server) over HTTPS:
// through the Graph transport and its message action (TLS client, HTTP
// encoder, the frame reader's stream path, the JSON reader of the message),
// and beside it in the same run by the `curl --http1.1` command on the same
// URL with the same headers. Our connection is made before the timing
// starts; curl makes its own inside its figure (one handshake on loopback).
// The table gives the wall time, the CPU time (ours: this process, its socket
// thread included; curl: the child's user and system time) and the bytes of
// Graph log lines our fetch wrote.
//
// The stand-in comes from testing/graph_standin.h; its script is found
// through ZVK_SOURCE_DIR (the source tree), or beside the testing folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "zvk_email_ms_graph/ms_graph_actions.h"
#include "zvk_email_ms_graph/ms_graph_log.h"
#include "zvk_email_ms_graph/ms_graph_msg.h"
#include "zvk_net/net_settings.h"
#include "testing/graph_standin.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace {

constexpr size_t kBodyBytes = 10 * 1024 * 1024;
const graph_test::eStandIn* g_standin = nullptr;

double CpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class eAuthorizer : public xEmail::eAuthorizer {
 public:
  eAuthorizer() : xEmail::eAuthorizer(nullptr, nullptr) {
    credentials = std::make_shared<xEmail::eOAuth2Credentials>("user@example.com", "good", 4102444800, "r");
    SetState(xEmail::AUTH_STATE_AUTHORIZED);
  }
  void OnRequestAuthStart(const std::shared_ptr<xEmail::eRequestAuthStart>&) override {}
  void OnRequestAuthCancel(const std::shared_ptr<xEmail::eRequestAuthCancel>&) override {}
};

void BM_Ours(benchmark::State& state) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("graph_standin.sh did not start");
    return;
  }
  xNet::settings::g_sslCAFile.Set(g_standin->CaFile());
  xEmailMSGraph::g_graphHost.Set(g_standin->Host());
  eThreadBreaker breaker(100, 0.0f);
  eThreadPool pool(4);
  eAuthorizer authorizer;
  xEmailMSGraph::eActions actions;
  size_t log_bytes = 0;
  {
    xEmailMSGraph::eTransport transport(&pool, &breaker, 10.0f);
    bool ok = transport.OpenBaseUrl(xEmailMSGraph::GraphBaseUrl());
    for (int i = 0; ok && i < 20000 && !transport.IsConnected(); ++i) {
      transport.Update();
      breaker.Sleep();
    }
    ok = ok && transport.IsConnected();
    double wall_ms = 0, cpu_ms = 0;
    for (auto _ : state) {
      if (!ok) break;
      size_t size = 0;
      bool done = false;
      xEmailMSGraph::SetLogObserver([&](const std::string& line) { log_bytes += line.size() + 1; });
      const double cpu_start = CpuMs(RUSAGE_SELF);
      const auto start = std::chrono::steady_clock::now();
      eReferencedHolder<xEmailMSGraph::eActionGetEmail> action = AdoptRef(new xEmailMSGraph::eActionGetEmail(
          &transport, &authorizer, "big",
          [&](const xEmail::eEmailHeader&, const std::string& body, xEmail::eEmailResult result) {
            done = true;
            ok = result == xEmail::eEmailResult::SUCCESS;
            size = body.size();
          }));
      actions.Add(action.get());
      action->Start();
      action.reset();
      while (!done && transport.IsConnected()) {
        transport.Update();
        actions.Process();
        if (!done) breaker.Sleep();
      }
      wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      cpu_ms += CpuMs(RUSAGE_SELF) - cpu_start;
      xEmailMSGraph::SetLogObserver(nullptr);
      ok = ok && done && size == kBodyBytes;
    }
    if (!ok) state.SkipWithError("the message did not arrive whole");
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["wall_ms"] = wall_ms / n;
    state.counters["cpu_ms"] = cpu_ms / n;
    state.counters["log_bytes"] = static_cast<double>(log_bytes) / n;
    actions.Done();
    actions.Clear();
    transport.Close();
  }
  pool.StopAll();
}
BENCHMARK(BM_Ours)->Name("Graph/ours:fetch_10MB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Curl(benchmark::State& state) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("graph_standin.sh did not start");
    return;
  }
  const std::string command =
      "curl --http1.1 -s -f -o /dev/null --cacert " + zvk_testing::ShellQuote(g_standin->CaFile()) +
      " -H 'Authorization: Bearer good' -H 'Content-Type: application/x-www-form-urlencoded'"
      " 'https://" + g_standin->Host() + "/v1.0/me/messages/big?$select=createdDateTime,"
      "internetMessageId,subject,from,toRecipients,ccRecipients,bccRecipients,replyTo,body'";
  double wall_ms = 0, cpu_ms = 0;
  for (auto _ : state) {
    const double cpu_start = CpuMs(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    const auto result = zvk_testing::RunCommand(command + " 2>&1");
    wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu_ms += CpuMs(RUSAGE_CHILDREN) - cpu_start;
    if (result.status != 0) {
      state.SkipWithError(("curl failed: " + result.output).c_str());
      break;
    }
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["wall_ms"] = wall_ms / n;
  state.counters["cpu_ms"] = cpu_ms / n;
}
BENCHMARK(BM_Curl)->Name("Graph/curl:fetch_10MB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result = 0;
  {
    g_standin = &graph_test::eStandIn::Shared();
    if (g_standin->Running()) {
      static_cast<void>(zvk_testing::WriteFile(g_standin->Folder() + "/big_size", std::to_string(kBodyBytes)));
    }
    zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
      auto figure = [&](const char* name, const char* key) { return r.Counter(name, key, true); };
      std::printf("\nOne 10 MB message over HTTPS from the stand-in (per fetch):\n");
      std::printf("            wall ms   cpu ms   log bytes\n");
      std::printf("  ours     %8.1f %8.1f %11.0f\n", figure("Graph/ours:fetch_10MB", "wall_ms"),
                  figure("Graph/ours:fetch_10MB", "cpu_ms"), figure("Graph/ours:fetch_10MB", "log_bytes"));
      std::printf("  curl     %8.1f %8.1f           -\n", figure("Graph/curl:fetch_10MB", "wall_ms"),
                  figure("Graph/curl:fetch_10MB", "cpu_ms"));
    });
    result = zvk_bench::RunSideBySide(argc, argv, reporter);
    g_standin = nullptr;
  }
  return result;
}
