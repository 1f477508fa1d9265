// links: zvk_email_gsuite
//
// 100 small HTTPS GETs over one kept-alive TLS connection to the loopback
// Gmail stand-in (testing/gmail_standin.sh, Python's ssl and http.server):
// through the Gmail transport (clients manager, TLS client, HTTP encoder and
// the frame reader's stream path; each GET a label-count request, its JSON
// answer decoded), and beside it in the same run through libcurl's easy
// interface on one handle (which keeps its connection), asking the same
// path with the same headers. The connection is made before the timing
// starts on both sides. Each side sends one request, waits for its answer,
// then sends the next. The stand-in's own time per request is in both
// figures; the table gives the milliseconds per 100 GETs and their ratio.
//
// Beside it, the peak memory of fetching one large message (10, 35 and
// 46 MB of HTML, the stand-in's "big-N") through the transport: the
// process's peak resident size (VmHWM, reset before the fetch through
// /proc/self/clear_refs, free heap given back first) above its size before,
// printed beside the message's size and the answer's size on the wire, and
// beside libcurl's peak for only receiving the same answer into one string.
//
// The stand-in comes from testing/gmail_standin.h; its script is found
// through ZVK_SOURCE_DIR (the source tree), or beside the testing folder.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "zvk_email_gsuite/gsuite_settings.h"
#include "zvk_email_gsuite/gsuite_transport.h"
#include "zvk_net/net_settings.h"
#include "http/http_msg.h"
#include "testing/gmail_standin.h"
#include "testing/setting_scope.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace {

constexpr int kGets = 100;

const gsuite_test::eStandIn* g_standin = nullptr;
constexpr const char* kPath = "/gmail/v1/users/me/labels/INBOX";

// Counts the answers of the transport's one action.
class eCounter : public xEmailGSuite::iTransportProcessor {
 public:
  void OnGetCount(int32_t, uint32_t count, int32_t result) override {
    ++answers;
    ok = ok && result == 0 && count == 45;
  }
  int answers = 0;
  bool ok = true;
};

// The session of `transport` (null: none) once the manager connected it,
// stepping the manager for at most about 4 s; null when it did not connect.
eReferencedHolder<xEmailGSuite::eSession> ConnectedSession(
    xEmailGSuite::eTransportManager& manager, xEmailGSuite::eTransport* transport,
    xEmailGSuite::eTransportProcessor& processor) {
  eReferencedHolder<xEmailGSuite::eSession> session;
  for (int i = 0; transport && i < 20000 && !session; ++i) {
    manager.Update();
    if (transport->IsConnected()) session = AdoptRef(processor.GetSession());
    if (!session) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return session;
}

void BM_Transport(benchmark::State& state) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("gmail_standin.sh did not start");
    return;
  }
  xNet::settings::g_sslCAFile.Set(g_standin->CaFile());
  xEmailGSuite::g_apiHost.Set(g_standin->Host());
  // The service thread's breaker: the loop below sleeps on it between
  // updates, as the service does, and the transport's worker wakes it.
  eThreadBreaker breaker(100, 0.0f);
  eThreadPool pool(4);
  eReferencedHolder<xEmailGSuite::eTransportManager> manager =
      AdoptRef(new xEmailGSuite::eTransportManager(&pool, &breaker));
  eReferencedHolder<xEmailGSuite::eTransport> transport =
      AdoptRef(manager->CreateTransport("https://" + g_standin->Host()));
  eCounter counter;
  eReferencedHolder<xEmailGSuite::eTransportProcessor> processor =
      MakeReferenced<xEmailGSuite::eTransportProcessor>(&counter);
  if (transport) transport->GetProcessors().Add(processor.get());
  eReferencedHolder<xEmailGSuite::eSession> session =
      ConnectedSession(*manager, transport.get(), *processor);
  if (!session) {
    state.SkipWithError("no connection to the stand-in");
  } else {
    int32_t id = 0;
    double total_ms = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kGets && counter.ok; ++i) {
        const int before = counter.answers;
        if (!session->SendGetCount(++id, "good", "INBOX")) {
          counter.ok = false;
          break;
        }
        for (;;) {
          manager->Update();
          if (counter.answers != before || !transport->IsConnected()) break;
          breaker.Sleep();
        }
        if (counter.answers == before) counter.ok = false;
      }
      total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!counter.ok) {
        state.SkipWithError("a GET went unanswered or failed");
        break;
      }
    }
    state.counters["ms_per_100_gets"] = total_ms / static_cast<double>(state.iterations());
  }
  session.reset();
  processor->Detach();
  if (transport) {
    transport->GetProcessors().Remove(processor.get());
    static_cast<void>(manager->RemoveClient(transport->GetId()));
    transport.reset();
  }
  manager->CloseAll();
  pool.StopAll();
}
BENCHMARK(BM_Transport)->Name("Gmail/ours:100_gets")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_Curl(benchmark::State& state) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("gmail_standin.sh did not start");
    return;
  }
  CURL* curl = curl_easy_init();
  const std::string url = "https://" + g_standin->Host() + kPath;
  const std::string ca = g_standin->CaFile();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json; charset=UTF-8;");
  headers = curl_slist_append(headers, "Authorization: Bearer good");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  bool ok = curl_easy_perform(curl) == CURLE_OK;  // the connection, before the timing
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kGets && ok; ++i) {
      long status = 0;
      ok = curl_easy_perform(curl) == CURLE_OK &&
           curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("a curl GET failed");
      break;
    }
  }
  long connects = 0;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
  state.counters["ms_per_100_gets"] = total_ms / static_cast<double>(state.iterations());
  state.counters["new_connections_last_get"] = static_cast<double>(connects);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_Curl)->Name("Gmail/libcurl:100_gets")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---------------------------------------------------------------- memory

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"), or 0.
double StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::stod(line.substr(length + 1)) * 1024.0;  // "  1234 kB"
    }
  }
  return 0;
}

// Gives free heap back and starts a new peak; the resident size now.
double StartPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusBytes("VmRSS");
}

constexpr double kMB = 1e6;
const int kSizes[] = {10000000, 35000000, 46000000};

class eFetched : public xEmailGSuite::iTransportProcessor {
 public:
  void OnGetEmail(int32_t, const std::string&, const xEmail::eEmailHeader&,
                  const std::string& content, int32_t result) override {
    ++answers;
    size = result == 0 ? content.size() : 0;
  }
  int answers = 0;
  size_t size = 0;
};

void BM_FetchPeak(benchmark::State& state) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("gmail_standin.sh did not start");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  zvk_testing::SettingScope<int> content_max(xHTTP::g_contentSizeMax, 256 * 1024 * 1024);
  xNet::settings::g_sslCAFile.Set(g_standin->CaFile());
  xEmailGSuite::g_apiHost.Set(g_standin->Host());
  eThreadBreaker breaker(100, 0.0f);
  eThreadPool pool(4);
  eReferencedHolder<xEmailGSuite::eTransportManager> manager =
      AdoptRef(new xEmailGSuite::eTransportManager(&pool, &breaker));
  double peak = 0;
  bool ok = true;
  for (auto _ : state) {
    // A new connection per fetch, as an action has.
    eReferencedHolder<xEmailGSuite::eTransport> transport =
        AdoptRef(manager->CreateTransport("https://" + g_standin->Host()));
    eFetched fetched;
    eReferencedHolder<xEmailGSuite::eTransportProcessor> processor =
        MakeReferenced<xEmailGSuite::eTransportProcessor>(&fetched);
    if (transport) transport->GetProcessors().Add(processor.get());
    eReferencedHolder<xEmailGSuite::eSession> session =
        ConnectedSession(*manager, transport.get(), *processor);
    const double before = StartPeak();
    ok = session && session->SendGetEmail(1, "good", "big-" + std::to_string(size));
    const auto start = std::chrono::steady_clock::now();
    while (ok && fetched.answers == 0 && transport->IsConnected() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
      manager->Update();
      breaker.Sleep();
    }
    ok = ok && fetched.answers == 1 && fetched.size == size;
    peak = std::max(peak, StatusBytes("VmHWM") - before);
    session.reset();
    processor->Detach();
    if (transport) {
      transport->GetProcessors().Remove(processor.get());
      static_cast<void>(manager->RemoveClient(transport->GetId()));
    }
    if (!ok) {
      state.SkipWithError("the large message did not arrive whole");
      break;
    }
  }
  manager->CloseAll();
  pool.StopAll();
  state.counters["size_MB"] = static_cast<double>(size) / kMB;
  // base64url of the body, plus the small JSON around it
  state.counters["answer_MB"] = static_cast<double>((size + 2) / 3 * 4) / kMB;
  state.counters["peak_MB"] = peak / kMB;
}
BENCHMARK(BM_FetchPeak)->Name("Gmail/ours:fetch_peak")->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Keep(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

void BM_CurlPeak(benchmark::State& state) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("gmail_standin.sh did not start");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  double peak = 0;
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    const std::string url =
        "https://" + g_standin->Host() + "/gmail/v1/users/me/messages/big-" + std::to_string(size);
    const std::string ca = g_standin->CaFile();
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer good");
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const double before = StartPeak();
    const bool ok = curl_easy_perform(curl) == CURLE_OK && answer.size() > size;
    peak = std::max(peak, StatusBytes("VmHWM") - before);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!ok) {
      state.SkipWithError("curl did not receive the answer");
      break;
    }
  }
  state.counters["peak_MB"] = peak / kMB;
}
BENCHMARK(BM_CurlPeak)->Name("Gmail/libcurl:fetch_peak")->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int result = 0;
  {
    g_standin = &gsuite_test::eStandIn::Shared();
    zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
      const double ours = r.Counter("Gmail/ours:100_gets", "ms_per_100_gets", true);
      const double curl = r.Counter("Gmail/libcurl:100_gets", "ms_per_100_gets", true);
      std::printf("\n100 GETs over one kept-alive TLS connection to the stand-in:\n");
      std::printf("  ours     %8.2f ms\n  libcurl  %8.2f ms\n", ours, curl);
      if (curl > 0) std::printf("  ours / libcurl = %.2f\n", ours / curl);
      std::printf("\nPeak memory of one message fetch (resident size above the start):\n");
      std::printf("  message MB  answer MB   ours MB  ours/message  libcurl MB (receive only)\n");
      for (const int size : kSizes) {
        const std::string arg = "/" + std::to_string(size);
        const double message = static_cast<double>(size) / kMB;
        const double answer = r.Counter("Gmail/ours:fetch_peak" + arg, "answer_MB", true);
        const double peak = r.Counter("Gmail/ours:fetch_peak" + arg, "peak_MB", true);
        const double receive = r.Counter("Gmail/libcurl:fetch_peak" + arg, "peak_MB", true);
        std::printf("  %10.1f %10.1f %9.1f %13.2f %11.1f\n", message, answer, peak,
                    message > 0 ? peak / message : 0.0, receive);
      }
    });
    result = zvk_bench::RunSideBySide(argc, argv, reporter);
    g_standin = nullptr;
  }
  curl_global_cleanup();
  return result;
}
