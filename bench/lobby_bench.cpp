// links: local_service zvk_client_api
//
// A service client's entry to the service, on loopback against the local
// service in this process: registration of a new user until ENTERED, and the
// login of a registered client made again on its folder until ENTERED, each
// over 20 runs; every figure is the median (p50) of its runs, in ms. The
// client is stepped by the benchmark's thread (it plays the CLIENT thread)
// and answers at once where a user would type (approval code, password), so
// no waiting for a person is counted. The steps, by the lobby action's
// states:
//
//   ns_ms          the locator's address from the name server (TLS, one
//                  round trip; skipped by the login: the address is kept)
//   locator_ms     version check and main-service address at the locator
//   connect_ms     main-service connect: TLS, the session's 2048-bit RSA
//                  key pair, version check, M_CONNECT
//   enter_ms       M_REGISTER or M_LOGIN (RSA-sealed fields)
//   approve_ms     M_APPROVE_CODE (registration)
//   channel_ms     until the crypto channel is up (ECIES on secp521r1)
//   auth_ms        M_AUTH_SET (registration) or M_AUTH_CHECK (login)
//   client_key_ms  key work: the client's EC key pair and its row in the
//                  client database (registration)
//   auth_hash_ms   key work: one authorization hash (approval code and
//                  password each take one, inside approve_ms and auth_ms)
//   total_ms       the request until ENTERED
//
// Beside them, from the same run, OpenSSL's own figures on this machine:
// `openssl speed ecdhp521` and `openssl speed rsa2048`, printed after the
// table.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_api/client_api_settings.h"
#include "client_api/client_impl.h"
#include "client_api/device_info.h"
#include "client_api/lobby_steps.h"
#include "local_service/local_service.h"
#include "sw/sw_settings.h"
#include "testing/temp_dir.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace {

using Clock = std::chrono::steady_clock;
using xClientAPI::eLobbyStep;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr const char* kPassword = "correct horse";
constexpr double kStepLimitSeconds = 60;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct eService {
  eService() {
    xTransportClientSW::g_rsaKeyGenCountMin.Set(2);
    xTransportClientSW::g_rsaKeyGenCountMax.Set(4);
    xLocalService::eLocalServiceOptions options;
    options.mainService.serviceName = "svc";
    service = std::make_unique<xLocalService::eLocalService>(options);
    ok = service->Start();
    if (!ok) return;
    xClientAPI::g_addressNS.Set(service->GetNameServerAddress());
    xClientAPI::g_addressesNS.Reset();
    xClientAPI::InstallLobbyActions();
  }
  std::unique_ptr<xLocalService::eLocalService> service;
  bool ok = false;
};

eService* g_service = nullptr;

// A client stepped by the benchmark, with the time each lobby-action state
// and each client state was first seen after the start.
class eTimedClient {
 public:
  eTimedClient(const std::string& folder, const std::string& login)
      : device_(std::string(128, 'b'), "bench-host", "linux"),
        pool_(50),
        client_(MakeReferenced<xClientAPI::eClientImpl>(1, "1.0.0", "svc", login, folder, device_,
                                                        &pool_)) {
    client_->StateSet(xRD::INITIALIZING);
    client_->GetInitControl().Start();
  }
  ~eTimedClient() {
    client_->Stop();
    client_ = nullptr;
    pool_.StopAll();
  }

  xClientAPI::eClientImpl& operator*() const { return *client_; }

  // Steps until the client state is `state`; false after the limit.
  bool StepUntilState(int state) {
    const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(kStepLimitSeconds));
    while (client_->State() != state) {
      if (Clock::now() > limit) return false;
      client_->Update();
      const auto now = Clock::now();
      const int step = xClientAPI::RunningLobbyStep(*client_);
      if (step >= 0) action_seen_.emplace(step, now);
      client_seen_.emplace(client_->State(), now);
      if (client_->State() != state) client_->GetBreaker().Sleep(1);
    }
    return true;
  }
  void Mark() {
    action_seen_.clear();
    client_seen_.clear();
    start_ = Clock::now();
  }
  // Between two action states (a missing one counts as the start).
  double Between(int from, int to) const { return Ms(At(action_seen_, to) - At(action_seen_, from)); }
  double ActionToClient(int from, int client_state) const {
    return Ms(At(client_seen_, client_state) - At(action_seen_, from));
  }
  double Total(int client_state) const { return Ms(At(client_seen_, client_state) - start_); }

 private:
  Clock::time_point At(const std::map<int, Clock::time_point>& seen, int state) const {
    const auto it = seen.find(state);
    return it == seen.end() ? start_ : it->second;
  }

  xClientAPI::eDeviceInfo device_;
  eThreadPool pool_;
  eReferencedHolder<xClientAPI::eClientImpl> client_;
  std::map<int, Clock::time_point> action_seen_;
  std::map<int, Clock::time_point> client_seen_;
  Clock::time_point start_;
};

// Registration of a new user on a new folder until ENTERED; false when a
// step did not come.
bool Register(eTimedClient& client, const std::string& login) {
  int id = -1;
  if (!client.StepUntilState(xRD::READY_TO_ENTER)) return false;
  client.Mark();
  if ((*client).RegisterStart(id) != 0 || !client.StepUntilState(xRD::WAIT_APPROVE_CODE)) {
    return false;
  }
  const std::string code = g_service->service->GetStore().GetApprovalCode(login);
  if ((*client).ApproveCode(id, code) != 0 || !client.StepUntilState(xRD::WAIT_AUTH_SET)) {
    return false;
  }
  return (*client).AuthSet(id, kPassword) == 0 && client.StepUntilState(xRD::ENTERED);
}

using Figures = std::map<std::string, std::vector<double>>;

void Report(benchmark::State& state, const Figures& figures) {
  for (const auto& [name, values] : figures) state.counters[name] = Median(values);
}

void BM_RegisterToEntered(benchmark::State& state) {
  if (g_service == nullptr || !g_service->ok) {
    state.SkipWithError("local service did not start");
    return;
  }
  zvk_testing::TempDir dir;
  Figures figures;
  int run = 0;
  for (auto _ : state) {
    const std::string login = "reg" + std::to_string(run) + "@example.org";
    eTimedClient client(dir.Path("r" + std::to_string(run++)) + "/", login);
    if (!Register(client, login)) {
      state.SkipWithError("the registration did not reach ENTERED");
      break;
    }
    figures["ns_ms"].push_back(client.Between(eLobbyStep::kAskNameServer,
                                              eLobbyStep::kAskLocator));
    figures["locator_ms"].push_back(client.Between(eLobbyStep::kAskLocator,
                                                   eLobbyStep::kConnecting));
    figures["connect_ms"].push_back(client.Between(eLobbyStep::kConnecting,
                                                   eLobbyStep::kEntering));
    figures["enter_ms"].push_back(client.Between(eLobbyStep::kEntering,
                                                 eLobbyStep::kWaitApproveCode));
    figures["approve_ms"].push_back(client.Between(eLobbyStep::kApproving,
                                                   eLobbyStep::kWaitCryptoChannel));
    figures["channel_ms"].push_back(client.Between(eLobbyStep::kWaitCryptoChannel,
                                                   eLobbyStep::kWaitAuthSet));
    figures["auth_ms"].push_back(client.Between(eLobbyStep::kAuthSetting,
                                                eLobbyStep::kKeyOrRestore));
    figures["client_key_ms"].push_back(
        client.ActionToClient(eLobbyStep::kKeyOrRestore, xRD::ENTERED));
    const auto hash_start = Clock::now();
    const std::string hash = (*client).AuthHashCalculate(kPassword);
    figures["auth_hash_ms"].push_back(Ms(Clock::now() - hash_start));
    const double total = client.Total(xRD::ENTERED);
    figures["total_ms"].push_back(total);
    state.SetIterationTime(total / 1000.0);
  }
  Report(state, figures);
}
BENCHMARK(BM_RegisterToEntered)
    ->Name("Lobby/ours:register_to_entered")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

void BM_LoginToEntered(benchmark::State& state) {
  if (g_service == nullptr || !g_service->ok) {
    state.SkipWithError("local service did not start");
    return;
  }
  zvk_testing::TempDir dir;
  Figures figures;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string login = "login" + std::to_string(run) + "@example.org";
    const std::string folder = dir.Path("l" + std::to_string(run++)) + "/";
    bool ok = false;
    {
      eTimedClient first(folder, login);
      ok = Register(first, login);
    }
    state.ResumeTiming();
    eTimedClient client(folder, login);
    int id = -1;
    ok = ok && client.StepUntilState(xRD::READY_TO_ENTER);
    client.Mark();
    ok = ok && (*client).LoginStart(id) == 0 && client.StepUntilState(xRD::WAIT_AUTH_CHECK) &&
         (*client).AuthCheck(id, kPassword) == 0 && client.StepUntilState(xRD::ENTERED);
    if (!ok) {
      state.SkipWithError("the login did not reach ENTERED");
      break;
    }
    figures["locator_ms"].push_back(client.Between(eLobbyStep::kAskLocator,
                                                   eLobbyStep::kConnecting));
    figures["connect_ms"].push_back(client.Between(eLobbyStep::kConnecting,
                                                   eLobbyStep::kEntering));
    figures["enter_ms"].push_back(client.Between(eLobbyStep::kEntering,
                                                 eLobbyStep::kWaitCryptoChannel));
    figures["channel_ms"].push_back(client.Between(eLobbyStep::kWaitCryptoChannel,
                                                   eLobbyStep::kWaitAuthCheck));
    figures["auth_ms"].push_back(
        client.ActionToClient(eLobbyStep::kAuthChecking, xRD::ENTERED));
    const double total = client.Total(xRD::ENTERED);
    figures["total_ms"].push_back(total);
    state.SetIterationTime(total / 1000.0);
  }
  Report(state, figures);
}
BENCHMARK(BM_LoginToEntered)
    ->Name("Lobby/ours:login_to_entered")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  {
    eService service;
    g_service = &service;
    benchmark::RunSpecifiedBenchmarks();
    g_service = nullptr;
  }
  benchmark::Shutdown();
  zvk_bench::PrintOpenSslSpeed("ecdhp521");
  zvk_bench::PrintOpenSslSpeed("rsa2048");
  return 0;
}
