// links: local_service
//
// Connect to the main service until the crypto channel is established, on
// loopback against the local service in this process, split into its parts:
//
//   tls_ms        Open until the transport is CONNECTED (TCP and the TLS
//                 handshake with a fresh EC client key)
//   rsa_keygen_ms the 2048-bit RSA key pair the session makes for the
//                 connection (inside the step that reports CONNECTED)
//   lobby_ms      version check, connect and login, three round trips with
//                 RSA-sealed login fields
//   channel_ms    login answer until the channel is up (the service's SIN,
//                 our SIN_ACK, its ACK: two ECIES producers on secp521r1)
//   total_ms      Open until the channel is up
//
// Beside them, from the same run, OpenSSL's own figures on this machine:
// `openssl speed rsa2048` (sign and verify per second) and `openssl speed
// ecdhp521` (key agreements per second), printed after the table.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "base/auth_hash.h"
#include "local_service/client_recorder.h"
#include "local_service/local_service.h"
#include "sw/sw_jobs.h"
#include "sw/sw_session.h"
#include "sw/sw_settings.h"
#include "sw/sw_transport.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr const char* kLogin = "bench@example.org";
constexpr const char* kDevice = "bench-device";
const xBase::eAppType kApp = xBase::eAppType::DESKTOP_WINDOWS;

// A session that times its key-pair generation.
class eTimedSession : public xTransportClientSW::eSessionSW {
 public:
  using eSessionSW::eSessionSW;
  bool GenerateSessionKeys(std::string& pub, std::string& priv) override {
    const auto start = Clock::now();
    const bool ok = eSessionSW::GenerateSessionKeys(pub, priv);
    keygen_ms = Ms(Clock::now() - start);
    return ok;
  }
  double keygen_ms = 0;
};

class eTimedTransport : public xTransportClientSW::eTransportSW {
 public:
  using eTransportSW::eTransportSW;
  ~eTimedTransport() override { Close(); }
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eTimedSession(GetRegistry(), GetId(), processor);
  }
};

// Records when the login answer and the channel arrive.
class eTimes : public xLocalService::eClientRecorder {
 public:
  void OnLoginAck(eSessionSW* s, xBase::eLoginResult r, bool e, const eStrings& c) override {
    login_at = Clock::now();
    eClientRecorder::OnLoginAck(s, r, e, c);
  }
  void OnSessionCryptoEstablished(eSessionSW* s) override {
    channel_at = Clock::now();
    eClientRecorder::OnSessionCryptoEstablished(s);
  }
  Clock::time_point login_at, channel_at;
};

// The service with one user whose device is approved; its channel key text.
struct eService {
  eService() {
    xTransportClientSW::g_rsaKeyGenCountMin.Set(2);
    xTransportClientSW::g_rsaKeyGenCountMax.Set(4);
    service = std::make_unique<xLocalService::eLocalService>(xLocalService::eLocalServiceOptions());
    ok = service->Start() && service->GetStore().AddUser(kLogin, "+15550100300") &&
         service->GetStore().Register(kLogin, kDevice, "", static_cast<int32_t>(kApp)).result ==
             xBase::eRegisterResult::SUCCESS;
    if (!ok) return;
    const std::string hash = xBase::MakeHash64(service->GetStore().GetApprovalCode(kLogin), kLogin);
    xBase::eAntiBruteForceResultInfo verdict;
    ok = service->GetStore().ApproveCode(kLogin, kDevice, hash, verdict, key_text);
  }
  std::unique_ptr<xLocalService::eLocalService> service;
  std::string key_text;
  bool ok = false;
};

template <class J, class F>
bool Send(xTransportClientSW::eSessionSW* session, F send) {
  const auto job = AdoptRef(session != nullptr ? session->FindJob<J>() : nullptr);
  return job != nullptr && send(job.get());
}

eService* g_service = nullptr;

void BM_ConnectToChannel(benchmark::State& state) {
  eService& service = *g_service;
  if (!service.ok) {
    state.SkipWithError("local service did not start");
    return;
  }
  eThreadPool pool(16);
  eThreadBreaker breaker(1, 1.0f);
  double tls = 0, keygen = 0, lobby = 0, channel = 0, total = 0;
  for (auto _ : state) {
    auto times = MakeReferenced<eTimes>();
    auto transport = std::make_unique<eTimedTransport>(&pool, &breaker, 1);
    transport->ProcessorRegister(times.get());
    transport->SetPinSha256(service.service->GetMainServicePin());
    const auto step = [&] {
      transport->Update();
      breaker.Sleep();
    };
    const auto start = Clock::now();
    bool ok = transport->Open(service.service->GetMainServiceAddress(), "", 0, 0) &&
              xLocalService::StepUntil([&] { return transport->IsConnected(); }, step, 30);
    const auto connected = Clock::now();
    ok = ok && xLocalService::StepUntil([&] { return times->connected == 1; }, step, 30);
    auto* session = static_cast<eTimedSession*>(transport->GetSessionSW());
    ok = ok && session != nullptr;
    const auto lobby_start = Clock::now();
    if (ok) {
      session->SetKeyText(service.key_text);
      ok = Send<xTransportClientSW::eJobSWConnect>(
               session, [](auto* j) { return j->SendVersionCheck(kApp, "1.0.0"); }) &&
           xLocalService::StepUntil([&] { return times->version_acks == 1; }, step, 30) &&
           Send<xTransportClientSW::eJobSWConnect>(
               session, [](auto* j) { return j->SendConnect("local", 1, "bench", "Linux"); }) &&
           xLocalService::StepUntil([&] { return times->connect_acks == 1; }, step, 30) &&
           Send<xTransportClientSW::eJobSWLogin>(
               session, [](auto* j) { return j->SendLogin(kLogin, kApp, kDevice, ""); }) &&
           xLocalService::StepUntil([&] { return times->channels == 1; }, step, 30);
    }
    if (!ok) {
      state.SkipWithError("connection did not reach the channel");
    } else {
      tls += Ms(connected - start);
      keygen += session->keygen_ms;
      lobby += Ms(times->login_at - lobby_start);
      channel += Ms(times->channel_at - times->login_at);
      total += Ms(times->channel_at - start);
    }
    transport->Close();
    transport->ProcessorUnregister(times.get());
    transport.reset();
    times = nullptr;
    if (!ok) break;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tls_ms"] = tls / n;
  state.counters["rsa_keygen_ms"] = keygen / n;
  state.counters["lobby_ms"] = lobby / n;
  state.counters["channel_ms"] = channel / n;
  state.counters["total_ms"] = total / n;
  pool.StopAll();
}
BENCHMARK(BM_ConnectToChannel)
    ->Name("SW/ours:connect_to_channel")
    ->Unit(benchmark::kMillisecond)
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
  zvk_bench::PrintOpenSslSpeed("rsa2048");
  zvk_bench::PrintOpenSslSpeed("ecdhp521");
  return 0;
}
