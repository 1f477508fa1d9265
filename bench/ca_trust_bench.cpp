// links: ca_trust http
//
// New TLS connections through libcurl to the loopback Gmail stand-in
// (testing/gmail_standin.sh, Python's ssl): 20 GETs, each on a connection of
// its own, with the stand-in's CA as the extra CA file. Ours trusts the
// system roots and the extra file through xTransportCurl::SetTrustedRoots
// (one joined bundle file per connection); beside it libcurl's own way to
// the same roots: the extra file as CAINFO beside libcurl's certificate
// folder, which the GnuTLS back end reads whole for every connection. The
// table gives the milliseconds per new connection and their ratio.
//
// The stand-in comes from testing/gmail_standin.h; its script is found
// through ZVK_SOURCE_DIR (the source tree), or beside the testing folder.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "ca_trust/ca_trust.h"
#include "http/transport_curl_http.h"
#include "testing/gmail_standin.h"

namespace {

constexpr int kConnections = 20;
constexpr const char* kPath = "/gmail/v1/users/me/labels/INBOX";

const gsuite_test::eStandIn* g_standin = nullptr;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// `ours`: the roots from SetTrustedRoots, else the extra file beside
// libcurl's folder. Each GET opens a new connection.
void Connections(benchmark::State& state, bool ours) {
  if (g_standin == nullptr || !g_standin->Running()) {
    state.SkipWithError("gmail_standin.sh did not start");
    return;
  }
  const std::string url = "https://" + g_standin->Host() + kPath;
  const std::string ca = g_standin->CaFile();
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer good");
  bool ok = curl != nullptr;
  if (ok && ours) ok = xTransportCurl::SetTrustedRoots(curl, ca);
  if (ok && !ours) ok = curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK;
  if (ok) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    ok = curl_easy_perform(curl) == CURLE_OK;  // a first connection (and bundle), untimed
  }
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnections && ok; ++i) {
      long status = 0;
      ok = curl_easy_perform(curl) == CURLE_OK &&
           curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("a GET failed");
      break;
    }
  }
  state.counters["ms_per_connection"] =
      total_ms / static_cast<double>(state.iterations()) / kConnections;
  curl_slist_free_all(headers);
  if (curl != nullptr) curl_easy_cleanup(curl);
}

void BM_Ours(benchmark::State& state) { Connections(state, true); }
void BM_Curl(benchmark::State& state) { Connections(state, false); }
BENCHMARK(BM_Ours)->Name("Trust/ours:20_connections")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_Curl)->Name("Trust/libcurl_folder:20_connections")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int result = 0;
  {
    g_standin = &gsuite_test::eStandIn::Shared();
    zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
      const double ours = r.Counter("Trust/ours:20_connections", "ms_per_connection", true);
      const double curl = r.Counter("Trust/libcurl_folder:20_connections", "ms_per_connection", true);
      std::printf("\nA new TLS connection to the stand-in, system roots plus the extra CA file:\n");
      std::printf("  ours (one joined bundle)        %8.2f ms\n", ours);
      std::printf("  libcurl (file + cert folder)    %8.2f ms\n", curl);
      if (curl > 0) std::printf("  ours / libcurl = %.2f\n", ours / curl);
    });
    result = zvk_bench::RunSideBySide(argc, argv, reporter);
    g_standin = nullptr;
  }
  curl_global_cleanup();
  return result;
}
