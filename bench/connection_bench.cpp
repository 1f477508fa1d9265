// links: transport_tcp
//
// One loopback connection of the message transport over TLS: its set-up
// time, split into the TLS handshake (connect until both transports are
// CONNECTED) and the channel agreement (version exchange and the
// SIN/SIN_ACK/ACK exchange until both crypto channels are up); and the
// throughput of 64 KiB messages through the crypto channel beside raw TLS
// throughput of 64 KiB writes between two TLS sockets on the same loopback.
// Both ends run in the benchmark's thread, stepped alternately, for the
// channel and the raw TLS figures alike.
//
//   BM_ConnectionSetup       tls_handshake_ms, channel_agreement_ms per set-up
//   BM_ChannelMessages64KiB  bytes/s of message payload through the channel
//   BM_RawTls64KiB           bytes/s of the same payload over bare TLS sockets
//   BM_ChannelCipher64KiB    bytes/s of the channel cipher alone: each message
//                            encrypted (with its HMAC-SHA3-512 tag) and then
//                            verified and decrypted, both ends' crypto work
//                            with no framing and no sockets
//
// The closing table puts the channel's rate beside both: raw TLS is what the
// sockets allow, the cipher alone the most the channel could reach over
// sockets that cost nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/tls_loopback_pair.h"
#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_net/mp_socketssl.h"
#include "transport_tcp/tcp_connection_test_support.h"

namespace {

using namespace tcp_conn_test;
using Clock = std::chrono::steady_clock;

constexpr size_t kMessageSize = 64 * 1024;
constexpr int kMessagesPerIteration = 32;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

ePeerConfig Responder() { return ePeerConfig{}; }
ePeerConfig Initiator() {
  ePeerConfig config;
  config.start_channel = true;
  return config;
}

// Steps both peers without sleeping until `done`; false after 30 s.
bool Spin(eLoopback& loop, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    loop.Step();
  }
  return true;
}

void BM_ConnectionSetup(benchmark::State& state) {
  if (eTlsMaterial::Get().server == nullptr || eTlsMaterial::Get().client == nullptr) {
    state.SkipWithError("no TLS key material");
    return;
  }
  double handshake_ms = 0;
  double channel_ms = 0;
  for (auto _ : state) {
    eLoopback loop(Responder(), Initiator(), true);
    const auto start = Clock::now();
    if (!loop.Open() || !Spin(loop, [&] {
          return loop.client->State() == xTCP::eTransport::CONNECTED &&
                 loop.server->State() == xTCP::eTransport::CONNECTED;
        })) {
      state.SkipWithError("TLS set-up failed");
      return;
    }
    const auto connected = Clock::now();
    if (!Spin(loop, [&] {
          return loop.client->ChannelState() == xTCP::eCryptoChannel::ESTABLISHED &&
                 loop.server->ChannelState() == xTCP::eCryptoChannel::ESTABLISHED;
        })) {
      state.SkipWithError("channel agreement failed");
      return;
    }
    const auto up = Clock::now();
    handshake_ms += Ms(connected - start);
    channel_ms += Ms(up - connected);
    state.PauseTiming();
    loop.client->connection->Detach();
    loop.server->connection->Detach();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tls_handshake_ms"] = handshake_ms / n;
  state.counters["channel_agreement_ms"] = channel_ms / n;
}
BENCHMARK(BM_ConnectionSetup)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ChannelMessages64KiB(benchmark::State& state) {
  eLoopback loop(Responder(), Initiator(), true);
  if (!loop.Open() || !Spin(loop, [&] {
        return loop.client->ChannelState() == xTCP::eCryptoChannel::ESTABLISHED &&
               loop.server->ChannelState() == xTCP::eCryptoChannel::ESTABLISHED;
      })) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The messages of a step leave at most "msgProcessorOneTimeLimit" at a
  // time, as in production.
  const std::string payload(kMessageSize, 'p');
  int32_t seq = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      const auto msg = AdoptRef(Item(M_TEST_GATED, seq++, payload));
      loop.server->session->Send(msg.get());
    }
    if (!Spin(loop, [&] { return loop.client->session->ReceivedTotal() >= static_cast<size_t>(kMessagesPerIteration); })) {
      state.SkipWithError("messages did not arrive");
      return;
    }
    loop.client->session->ClearReceived();
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration * static_cast<int64_t>(kMessageSize));
}
BENCHMARK(BM_ChannelMessages64KiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawTls64KiB(benchmark::State& state) {
  zvk_bench::TlsLoopbackPair pair;
  if (const char* error = pair.Open()) {
    state.SkipWithError(error);
    return;
  }
  const std::string payload(kMessageSize, 'p');
  for (auto _ : state) {
    if (const char* error = pair.Stream(payload, kMessagesPerIteration * kMessageSize)) {
      state.SkipWithError(error);
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration * static_cast<int64_t>(kMessageSize));
}
BENCHMARK(BM_RawTls64KiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ChannelCipher64KiB(benchmark::State& state) {
  uint8_t aes[xCrypt::kECIESAesKeySize], iv[xCrypt::kECIESIVSize], mac[xCrypt::kECIESHmacKeySize];
  for (size_t i = 0; i < sizeof aes; ++i) aes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < sizeof iv; ++i) iv[i] = static_cast<uint8_t>(i * 13 + 5);
  for (size_t i = 0; i < sizeof mac; ++i) mac[i] = static_cast<uint8_t>(i * 3 + 11);
  xCrypt::eECIES sender(aes, iv, mac);
  xCrypt::eECIES receiver(aes, iv, mac);
  const std::string payload(kMessageSize, 'p');
  std::vector<uint8_t> wire(sender.GetEncryptedSize(kMessageSize));
  std::vector<uint8_t> back(wire.size());
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      const unsigned n = sender.Encrypt(wire.data(), static_cast<unsigned>(wire.size()),
                                        payload.data(), kMessageSize);
      if (n == 0 || receiver.Decrypt(back.data(), static_cast<unsigned>(back.size()), wire.data(),
                                     n) != kMessageSize) {
        state.SkipWithError("channel cipher failed");
        return;
      }
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration * static_cast<int64_t>(kMessageSize));
}
BENCHMARK(BM_ChannelCipher64KiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PrintTable(const zvk_bench::SideBySideReporter& r) {
  const double mib = 1024.0 * 1024.0;
  const double channel = r.Counter("BM_ChannelMessages64KiB", "bytes_per_second", true) / mib;
  const double tls = r.Counter("BM_RawTls64KiB", "bytes_per_second", true) / mib;
  const double cipher = r.Counter("BM_ChannelCipher64KiB", "bytes_per_second", true) / mib;
  if (channel == 0) return;
  std::printf("\n64 KiB messages        MiB/s  channel/this\n");
  std::printf("crypto channel    %10.1f\n", channel);
  if (cipher != 0) std::printf("channel cipher    %10.1f  %11.2f\n", cipher, channel / cipher);
  if (tls != 0) std::printf("raw TLS           %10.1f  %11.2f\n", tls, channel / tls);
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
