// links: zvk_client_api local_service transport_tcp
//
// Resource uploads of an entered client against the local service on
// loopback (main service and data gateway in this process), beside raw TLS
// throughput of the same bytes between two TLS sockets on the same
// loopback, in the same run.
//
// The wire is the data-gateway protocol's: 64 KiB chunks, one in flight,
// each encrypted with the session key and acknowledged before the next. The
// client is stepped by the benchmark's thread without sleeping (it plays the
// CLIENT thread), so the figure is our side's cost plus the round trips.
//
//   BM_Upload/<MiB>   MB/s of payload, with the time split:
//                     setup_ms     create at the service, record, key
//                     storage_ms   encrypting the content into the store
//                     transfer_ms  the gateway transfer as a whole, of which
//                       cipher_ms  chunk cipher work (store read + session
//                                  coder), measured on the same bytes
//                       channel_ms the crypto channel's work for the
//                                  chunk messages, both ends, measured on
//                                  the same bytes
//                       db_ms      queuing the per-chunk database writes
//                       wait_ms    the transfer less that work: framing,
//                                  network, thread hand-offs; below 0
//                                  where both ends worked at once
//   BM_RawTls/<MiB>   MB/s of the same bytes streamed over bare TLS
//   BM_WireLimit/<MiB>  the wire's own limit for the same bytes: per chunk
//                       the receiver's channel check and decryption of
//                       one chunk message plus one TLS loopback round
//                       trip of it (chunk_ms); the closing table sets the
//                       gateway transfer against it
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/resource_bench_support.h"
#include "testing/temp_dir.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "zvk_net/mp_socketssl.h"

namespace {

using zvk_bench::Ms;
using Clock = zvk_bench::ResourceClock;
constexpr uint32_t kChunk = zvk_bench::kResourceChunk;

void BM_Upload(benchmark::State& state) {
  zvk_bench::ResourceEnvironment& env = zvk_bench::ResourceEnv(false);
  if (!env.ready) {
    state.SkipWithError("the client could not enter the local service");
    return;
  }
  xClientAPI::eClientImpl& client = **env.alice;
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string payload = zvk_bench::ResourcePayload(size, 0);
  double setup = 0, storage = 0, transfer = 0;
  for (auto _ : state) {
    int id = -1;
    const auto start = Clock::now();
    if (client.ResourceUploadStartBuffer(id, payload.data(), static_cast<unsigned>(size),
                                         {"bob@example.com"}, 0) != 0) {
      state.SkipWithError("upload refused");
      return;
    }
    Clock::time_point storing{}, sending{}, done{};
    const auto deadline = start + std::chrono::minutes(10);
    while (done == Clock::time_point{} && Clock::now() < deadline) {
      client.Update();
      xRD::eEvents* events = client.EventsGet();
      if (events == nullptr) continue;
      for (int i = 0; i < events->GetCount(); ++i) {
        const xRD::eClientEvent& e = *events->GetAt(i);
        if (e.GetType() == xRD::EVENT_UPDATE_RESOURCE_STATE_UPLOADING) {
          const int step = static_cast<const xRD::eEventResourceBase&>(e).GetResource().StateUpload;
          if (step == 3) storing = Clock::now();
          if (step == 4) sending = Clock::now();
        } else if (e.GetType() == xRD::EVENT_RESULT_RESOURCE_UPLOAD) {
          done = Clock::now();
        }
      }
      client.EventsRelease();
    }
    if (done == Clock::time_point{} || storing == Clock::time_point{} ||
        sending == Clock::time_point{}) {
      state.SkipWithError("upload did not complete");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    setup += Ms(storing - start);
    storage += Ms(sending - storing);
    transfer += Ms(done - sending);
  }
  const double n = static_cast<double>(state.iterations());
  const double cipher = zvk_bench::ResourceCipherMs(payload, true);
  const double channel = zvk_bench::ResourceChannelMs(payload);
  const double db = zvk_bench::ResourceDatabaseMs(client, (size + kChunk - 1) / kChunk);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) * n / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["setup_ms"] = setup / n;
  state.counters["storage_ms"] = storage / n;
  state.counters["transfer_ms"] = transfer / n;
  state.counters["cipher_ms"] = cipher;
  state.counters["channel_ms"] = channel;
  state.counters["db_ms"] = db;
  state.counters["wait_ms"] = transfer / n - cipher - channel - db;
}
BENCHMARK(BM_Upload)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawTls(benchmark::State& state) { zvk_bench::RawTlsLoopback(state); }
BENCHMARK(BM_RawTls)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WireLimit(benchmark::State& state) { zvk_bench::WireLimit(state); }
BENCHMARK(BM_WireLimit)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    for (const char* mib : {"10", "100"}) {
      const std::string ours = std::string("BM_Upload/") + mib;
      const std::string peer = std::string("BM_RawTls/") + mib;
      const double up = r.Counter(ours, "MB/s", true);
      const double raw = r.Counter(peer, "MB/s", true);
      std::printf("%4s MiB: upload %8.1f MB/s, raw TLS loopback %8.1f MB/s (%.0f%%); setup %.0f ms, "
                  "storage %.0f ms, %s\n",
                  mib, up, raw, raw > 0 ? 100.0 * up / raw : 0.0, r.Counter(ours, "setup_ms", true),
                  r.Counter(ours, "storage_ms", true), zvk_bench::TransferSplitText(r, ours).c_str());
      std::printf("          %s\n",
                  zvk_bench::WireShareText(r, ours, std::string("BM_WireLimit/") + mib, mib).c_str());
    }
  });
  const int rc = zvk_bench::RunSideBySide(argc, argv, reporter);
  zvk_bench::ResourceEnvHolder().reset();
  return rc;
}
