// links: zvk_client_api local_service transport_tcp
//
// Resource downloads of an entered client (bob) of what another (alice)
// uploaded, against the local service on loopback, beside raw TLS
// throughput of the same bytes between two TLS sockets on the same loopback,
// in the same run. Each iteration downloads a fresh upload (made before the
// clock starts) into a file.
//
// The wire is the data-gateway protocol's: 64 KiB chunks, one in flight,
// each encrypted with the session key and acknowledged before the gateway
// sends the next. Both clients are stepped by the benchmark's thread without
// sleeping (it plays their CLIENT threads), so the figure is our side's cost
// plus the round trips.
//
//   BM_Download/<MiB>  MB/s of payload, with the time split:
//                      setup_ms     check at the service, resource key
//                      transfer_ms  the gateway transfer as a whole, of which
//                        cipher_ms  chunk cipher work (session coder + store
//                                   write), measured on the same bytes
//                        channel_ms the crypto channel's work for the
//                                   chunk messages, both ends, measured
//                                   on the same bytes
//                        db_ms      queuing the per-chunk database writes
//                        wait_ms    the transfer less that work: framing,
//                                   network, thread hand-offs; below 0
//                                   where both ends worked at once
//                      storage_ms   loading the stored content into the file
//   BM_RawTls/<MiB>    MB/s of the same bytes streamed over bare TLS
//   BM_WireLimit/<MiB>   the wire's own limit for the same bytes: per chunk
//                        the receiver's channel check and decryption of
//                        one chunk message plus one TLS loopback round
//                        trip of it (chunk_ms); the closing table sets the
//                        gateway transfer against it
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/resource_bench_support.h"
#include "testing/temp_dir.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "zvk_base/to_string.h"
#include "zvk_net/mp_socketssl.h"

namespace {

using zvk_bench::Ms;
using Clock = zvk_bench::ResourceClock;

// Uploads `payload` as alice, to bob; the link, empty when it failed.
std::string Upload(xClientAPI::eClientImpl& alice, const std::string& payload) {
  int id = -1;
  if (alice.ResourceUploadStartBuffer(id, payload.data(), static_cast<unsigned>(payload.size()),
                                      {zvk_bench::kBobLogin}, 0) != 0) {
    return std::string();
  }
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (Clock::now() < deadline) {
    alice.Update();
    xRD::eEvents* events = alice.EventsGet();
    if (events == nullptr) continue;
    std::string link;
    for (int i = 0; i < events->GetCount(); ++i) {
      const xRD::eClientEvent& e = *events->GetAt(i);
      if (e.GetType() != xRD::EVENT_RESULT_RESOURCE_UPLOAD) continue;
      const auto& r = static_cast<const xRD::eEventResultResourceUpload&>(e);
      if (r.GetRequestId() == id) link = r.GetLink().Link;
    }
    alice.EventsRelease();
    if (!link.empty()) return link;
  }
  return std::string();
}

void BM_Download(benchmark::State& state) {
  zvk_bench::ResourceEnvironment& env = zvk_bench::ResourceEnv(true);
  if (!env.ready) {
    state.SkipWithError("the clients could not enter the local service");
    return;
  }
  xClientAPI::eClientImpl& alice = **env.alice;
  xClientAPI::eClientImpl& bob = **env.bob;
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  double setup = 0, transfer = 0, storage = 0;
  unsigned seed = 0;
  std::string payload;
  for (auto _ : state) {
    payload = zvk_bench::ResourcePayload(size, ++seed);
    const std::string link = Upload(alice, payload);
    if (link.empty()) {
      state.SkipWithError("upload failed");
      return;
    }
    const std::string target = env.dir.Path("download.bin");
    int id = -1;
    const auto start = Clock::now();
    if (bob.ResourceDownloadStart(id, zvk_bench::kAliceLogin, xRD::eLink(link),
                                  eFileNameW(ToStringW(target))) != 0) {
      state.SkipWithError("download refused");
      return;
    }
    Clock::time_point sending{}, loading{}, done{};
    bool loaded = false;
    const auto deadline = start + std::chrono::minutes(10);
    while (done == Clock::time_point{} && Clock::now() < deadline) {
      bob.Update();
      xRD::eEvents* events = bob.EventsGet();
      if (events == nullptr) continue;
      for (int i = 0; i < events->GetCount(); ++i) {
        const xRD::eClientEvent& e = *events->GetAt(i);
        if (e.GetType() == xRD::EVENT_UPDATE_RESOURCE_STATE_DOWNLOADING) {
          const int step =
              static_cast<const xRD::eEventResourceBase&>(e).GetResource().StateDownload;
          if (step == 3 && sending == Clock::time_point{}) sending = Clock::now();
          if (step == 4 && loading == Clock::time_point{}) loading = Clock::now();
        } else if (e.GetType() == xRD::EVENT_RESULT_RESOURCE_DOWNLOAD) {
          done = Clock::now();
          loaded = static_cast<const xRD::eEventResultResourceDownload&>(e)
                       .GetResource()
                       .Status == xRD::RESOURCE_STATUS_COMPLETED;
        }
      }
      bob.EventsRelease();
    }
    if (!loaded || sending == Clock::time_point{} || loading == Clock::time_point{}) {
      state.SkipWithError("download did not complete");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    setup += Ms(sending - start);
    transfer += Ms(loading - sending);
    storage += Ms(done - loading);
  }
  const double n = static_cast<double>(state.iterations());
  const double cipher = zvk_bench::ResourceCipherMs(payload, false);
  const double channel = zvk_bench::ResourceChannelMs(payload);
  const double db = zvk_bench::ResourceDatabaseMs(
      bob, (size + zvk_bench::kResourceChunk - 1) / zvk_bench::kResourceChunk);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) * n / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["setup_ms"] = setup / n;
  state.counters["transfer_ms"] = transfer / n;
  state.counters["storage_ms"] = storage / n;
  state.counters["cipher_ms"] = cipher;
  state.counters["channel_ms"] = channel;
  state.counters["db_ms"] = db;
  state.counters["wait_ms"] = transfer / n - cipher - channel - db;
}
BENCHMARK(BM_Download)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawTls(benchmark::State& state) { zvk_bench::RawTlsLoopback(state); }
BENCHMARK(BM_RawTls)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WireLimit(benchmark::State& state) { zvk_bench::WireLimit(state); }
BENCHMARK(BM_WireLimit)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    for (const char* mib : {"10", "100"}) {
      const std::string ours = std::string("BM_Download/") + mib;
      const std::string peer = std::string("BM_RawTls/") + mib;
      const double down = r.Counter(ours, "MB/s", true);
      const double raw = r.Counter(peer, "MB/s", true);
      std::printf("%4s MiB: download %8.1f MB/s, raw TLS loopback %8.1f MB/s (%.0f%%); setup %.0f ms, "
                  "%s; storage %.0f ms\n",
                  mib, down, raw, raw > 0 ? 100.0 * down / raw : 0.0, r.Counter(ours, "setup_ms", true),
                  zvk_bench::TransferSplitText(r, ours).c_str(), r.Counter(ours, "storage_ms", true));
      std::printf("          %s\n",
                  zvk_bench::WireShareText(r, ours, std::string("BM_WireLimit/") + mib, mib).c_str());
    }
  });
  const int rc = zvk_bench::RunSideBySide(argc, argv, reporter);
  zvk_bench::ResourceEnvHolder().reset();
  return rc;
}
