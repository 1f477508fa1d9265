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
//                       db_ms      queuing the per-chunk database writes
//                       wait_ms    the rest: framing, network, the
//                                  gateway's work, round trips
//   BM_RawTls/<MiB>   MB/s of the same bytes streamed over bare TLS
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/tls_loopback_pair.h"
#include "client_api/client_api_settings.h"
#include "client_api/resource_test_support.h"
#include "local_service/local_service.h"
#include "testing/temp_dir.h"
#include "transport_tcp/tcp_connection_test_support.h"
#include "zvk_base/set.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_net/mp_socketssl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kChunk = 65536;
constexpr const char* kLogin = "alice@example.com";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One entered client on the local service, made once for the whole run.
struct Environment {
  Environment() {
    static_cast<void>(SetupSetValueOf<int>("transport_client_sw_rsaKeyGenCountMin", 2, false));
    static_cast<void>(SetupSetValueOf<int>("transport_client_sw_rsaKeyGenCountMax", 3, false));
    xLocalService::eLocalServiceOptions options;
    options.mainService.serviceName = "svc";
    service = std::make_unique<xLocalService::eLocalService>(options);
    if (!service->Start() || !service->GetStore().AddUser(kLogin, "+15550100200") ||
        !service->GetStore().AddUser("bob@example.com", "+15550100201")) {
      return;
    }
    static_cast<void>(SetupSetValueOf<std::string>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service->GetNameServerAddress(), false));
    xClientAPI::g_addressesNS.Reset();
    client = std::make_unique<client_api_test::ManualClient>(dir.Path("c") + "/", kLogin);
    ready = client->StepUntilState(xRD::READY_TO_ENTER) &&
            client_api_test::EnterNew(**client, *service, "correct horse");
  }
  ~Environment() {
    client.reset();
    service.reset();
  }

  zvk_testing::TempDir dir;
  std::unique_ptr<xLocalService::eLocalService> service;
  std::unique_ptr<client_api_test::ManualClient> client;
  bool ready = false;
};

// Made on first use and let go at the end of main, before the statics that
// its threads and settings use.
std::unique_ptr<Environment>& EnvHolder() {
  static std::unique_ptr<Environment> env;
  return env;
}

Environment& Env() {
  if (!EnvHolder()) EnvHolder() = std::make_unique<Environment>();
  return *EnvHolder();
}

// The chunk cipher work of a transfer of `payload`: the store's Twofish-CTR
// read and the session's AES-ECB, chunk by chunk, as the transfer does it.
double CipherMs(const std::string& payload) {
  const std::string key(32, 'k');
  xCrypt::eCipherCoder store(false, xCrypt::kTwofish, xCrypt::kCTR, key.data(), 32, nullptr, 0);
  xCrypt::eCipherCoder session(true, xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  std::string plain(kChunk, '\0');
  std::string sealed(session.GetOutputSize(kChunk), '\0');
  const auto start = Clock::now();
  for (size_t at = 0; at < payload.size(); at += kChunk) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(kChunk, payload.size() - at));
    if (store.Process(plain.data(), kChunk, payload.data() + at, n) == 0 ||
        session.Process(sealed.data(), static_cast<unsigned>(sealed.size()), plain.data(), n) == 0) {
      return -1;
    }
  }
  return Ms(Clock::now() - start);
}

// What queuing one processed-size write per chunk costs the client's thread.
double DatabaseMs(xClientAPI::eClientImpl& client, size_t chunks) {
  const auto start = Clock::now();
  client_api_test::QueueProcessedSizeWrites(client, chunks);
  return Ms(Clock::now() - start);
}

void BM_Upload(benchmark::State& state) {
  Environment& env = Env();
  if (!env.ready) {
    state.SkipWithError("the client could not enter the local service");
    return;
  }
  xClientAPI::eClientImpl& client = **env.client;
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string payload(size, '\0');
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 2654435761u >> 24);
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
  const double cipher = CipherMs(payload);
  const double db = DatabaseMs(client, (size + kChunk - 1) / kChunk);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) * n / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["setup_ms"] = setup / n;
  state.counters["storage_ms"] = storage / n;
  state.counters["transfer_ms"] = transfer / n;
  state.counters["cipher_ms"] = cipher;
  state.counters["db_ms"] = db;
  state.counters["wait_ms"] = transfer / n - cipher - db;
}
BENCHMARK(BM_Upload)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawTls(benchmark::State& state) {
  zvk_bench::TlsLoopbackPair pair;
  if (const char* error = pair.Open()) {
    state.SkipWithError(error);
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string payload(kChunk, 'p');
  for (auto _ : state) {
    const auto start = Clock::now();
    if (const char* error = pair.Stream(payload, size)) {
      state.SkipWithError(error);
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) *
                                                  static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawTls)->Arg(10)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    for (const char* mib : {"10", "100"}) {
      const std::string ours = std::string("BM_Upload/") + mib;
      const std::string peer = std::string("BM_RawTls/") + mib;
      const double up = r.Counter(ours, "MB/s", true);
      const double raw = r.Counter(peer, "MB/s", true);
      std::printf("%4s MiB: upload %8.1f MB/s, raw TLS loopback %8.1f MB/s (%.0f%%); "
                  "setup %.0f ms, storage %.0f ms, transfer %.0f ms = cipher %.0f + database %.0f "
                  "+ waiting %.0f ms\n",
                  mib, up, raw, raw > 0 ? 100.0 * up / raw : 0.0,
                  r.Counter(ours, "setup_ms", true), r.Counter(ours, "storage_ms", true),
                  r.Counter(ours, "transfer_ms", true), r.Counter(ours, "cipher_ms", true),
                  r.Counter(ours, "db_ms", true), r.Counter(ours, "wait_ms", true));
    }
  });
  const int rc = zvk_bench::RunSideBySide(argc, argv, reporter);
  EnvHolder().reset();
  return rc;
}
