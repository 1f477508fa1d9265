// The resource transfer benchmarks' common part: the local service on
// loopback (main service and data gateway in this process) with two entered
// clients, alice and bob, made once for the whole run and stepped by the
// benchmark's thread without sleeping (it plays their CLIENT threads), and
// the figures that split a transfer's time (the chunk ciphers, the crypto
// channel, the database writes, each measured on the same bytes; the rest
// is waiting: framing, network, hand-offs). The two ends work at the same
// time (the next chunk is made ready while one is on its way), so the work
// can add up to more than the transfer took. Beside them, the wire's own
// limit measured in the same run (WireLimit) and the transfer as a share of
// it.
//
//   zvk_bench::ResourceEnvironment& env = zvk_bench::ResourceEnv(true);  // bob entered too
//   if (!env.ready) state.SkipWithError(...);
//   ... (**env.alice).ResourceUploadStartBuffer(...) ...
//   zvk_bench::ResourceEnvHolder().reset();   // at the end of main
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/tls_loopback_pair.h"
#include "client_api/client_api_settings.h"
#include "client_api/resource_test_support.h"
#include "local_service/local_service.h"
#include "testing/temp_dir.h"
#include "zvk_base/set.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/cryptopp_ecies.h"

namespace zvk_bench {

using ResourceClock = std::chrono::steady_clock;
inline constexpr uint32_t kResourceChunk = 65536;
inline constexpr const char* kAliceLogin = "alice@example.com";
inline constexpr const char* kBobLogin = "bob@example.com";

inline double Ms(ResourceClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Alice entered; bob entered as well when asked for.
struct ResourceEnvironment {
  explicit ResourceEnvironment(bool with_bob) {
    static_cast<void>(SetupSetValueOf<int>("transport_client_sw_rsaKeyGenCountMin", 2, false));
    static_cast<void>(SetupSetValueOf<int>("transport_client_sw_rsaKeyGenCountMax", 3, false));
    xLocalService::eLocalServiceOptions options;
    options.mainService.serviceName = "svc";
    service = std::make_unique<xLocalService::eLocalService>(options);
    if (!service->Start() || !service->GetStore().AddUser(kAliceLogin, "+15550100200") ||
        !service->GetStore().AddUser(kBobLogin, "+15550100201")) {
      return;
    }
    static_cast<void>(SetupSetValueOf<std::string>(
        "client_api_lobby_operation_obtain_address_locator_addressNS",
        service->GetNameServerAddress(), false));
    xClientAPI::g_addressesNS.Reset();
    alice = std::make_unique<client_api_test::ManualClient>(dir.Path("a") + "/", kAliceLogin);
    ready = alice->StepUntilState(xRD::READY_TO_ENTER) &&
            client_api_test::EnterNew(**alice, *service, "correct horse");
    if (!ready || !with_bob) return;
    bob = std::make_unique<client_api_test::ManualClient>(dir.Path("b") + "/", kBobLogin);
    ready = bob->StepUntilState(xRD::READY_TO_ENTER) &&
            client_api_test::EnterNew(**bob, *service, "correct horse");
  }
  ~ResourceEnvironment() {
    bob.reset();
    alice.reset();
    service.reset();
  }

  zvk_testing::TempDir dir;
  std::unique_ptr<xLocalService::eLocalService> service;
  std::unique_ptr<client_api_test::ManualClient> alice;
  std::unique_ptr<client_api_test::ManualClient> bob;
  bool ready = false;
};

// Made on first use and let go at the end of main, before the statics that
// its threads and settings use.
inline std::unique_ptr<ResourceEnvironment>& ResourceEnvHolder() {
  static std::unique_ptr<ResourceEnvironment> env;
  return env;
}

inline ResourceEnvironment& ResourceEnv(bool with_bob) {
  if (!ResourceEnvHolder()) ResourceEnvHolder() = std::make_unique<ResourceEnvironment>(with_bob);
  return *ResourceEnvHolder();
}

// `size` bytes that no cipher step can shorten.
inline std::string ResourcePayload(size_t size, unsigned seed) {
  std::string payload(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    payload[i] = static_cast<char>((i + seed) * 2654435761u >> 24);
  }
  return payload;
}

// The chunk cipher work of a transfer of `payload`, chunk by chunk as the
// transfer does it: the store's Twofish-CTR and the session's AES-ECB
// (`upload`: sealing for the gateway; otherwise opening what it sent).
inline double ResourceCipherMs(const std::string& payload, bool upload) {
  const std::string key(32, 'k');
  xCrypt::eCipherCoder store(false, xCrypt::kTwofish, xCrypt::kCTR, key.data(), 32, nullptr, 0);
  xCrypt::eCipherCoder sealer(true, xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  xCrypt::eCipherCoder opener(false, xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0);
  std::string plain(kResourceChunk, '\0');
  std::string sealed(sealer.GetOutputSize(kResourceChunk), '\0');
  std::string opened(kResourceChunk + 64, '\0');
  const auto start = ResourceClock::now();
  for (size_t at = 0; at < payload.size(); at += kResourceChunk) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(kResourceChunk, payload.size() - at));
    if (store.Process(plain.data(), kResourceChunk, payload.data() + at, n) == 0) return -1;
    const unsigned length =
        sealer.Process(sealed.data(), static_cast<unsigned>(sealed.size()), plain.data(), n);
    if (length == 0) return -1;
    if (!upload && opener.Process(opened.data(), static_cast<unsigned>(opened.size()),
                                  sealed.data(), length) == 0) {
      return -1;
    }
  }
  const double ms = Ms(ResourceClock::now() - start);
  // The download does not seal: take off what sealing cost.
  if (upload) return ms;
  const auto seal_start = ResourceClock::now();
  for (size_t at = 0; at < payload.size(); at += kResourceChunk) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(kResourceChunk, payload.size() - at));
    static_cast<void>(
        sealer.Process(sealed.data(), static_cast<unsigned>(sealed.size()), payload.data() + at, n));
  }
  return std::max(0.0, ms - Ms(ResourceClock::now() - seal_start));
}

// The session's chunk sealer (AES-ECB) and the crypto channel's two ends,
// on fixed keys: the chunk path of a transfer without the network.
struct ChunkChannel {
  const std::string key = std::string(32, 'k');
  const std::string iv = std::string(16, 'i');
  const std::string mac_key = std::string(64, 'm');
  xCrypt::eCipherCoder sealer{true, xCrypt::kAES, xCrypt::kECB, key.data(), 32, nullptr, 0};
  xCrypt::eECIES sender{key.data(), iv.data(), mac_key.data()};
  xCrypt::eECIES receiver{key.data(), iv.data(), mac_key.data()};
};

// The crypto channel's work for the chunks of a transfer of `payload`: each
// sealed chunk encrypted and tagged at the sending end, checked and
// decrypted at the other (the connection's two ends together), as the
// channel does it for every chunk message. Part of the waiting time.
inline double ResourceChannelMs(const std::string& payload) {
  ChunkChannel channel;
  xCrypt::eCipherCoder& sealer = channel.sealer;
  xCrypt::eECIES& sender = channel.sender;
  xCrypt::eECIES& receiver = channel.receiver;
  std::string sealed(sealer.GetOutputSize(kResourceChunk), '\0');
  std::string wire(sender.GetEncryptedSize(static_cast<unsigned>(sealed.size())), '\0');
  std::string opened(receiver.GetDecryptedSize(static_cast<unsigned>(wire.size())), '\0');
  double ms = 0;
  for (size_t at = 0; at < payload.size(); at += kResourceChunk) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(kResourceChunk, payload.size() - at));
    const unsigned length =
        sealer.Process(sealed.data(), static_cast<unsigned>(sealed.size()), payload.data() + at, n);
    if (length == 0) return -1;
    const auto start = ResourceClock::now();
    const unsigned sent =
        sender.Encrypt(wire.data(), static_cast<unsigned>(wire.size()), sealed.data(), length);
    if (sent == 0 || receiver.Decrypt(opened.data(), static_cast<unsigned>(opened.size()),
                                      wire.data(), sent) == 0) {
      return -1;
    }
    ms += Ms(ResourceClock::now() - start);
  }
  return ms;
}

// What queuing one processed-size write per chunk costs the client's thread.
inline double ResourceDatabaseMs(xClientAPI::eClientImpl& client, size_t chunks) {
  const auto start = ResourceClock::now();
  client_api_test::QueueProcessedSizeWrites(client, chunks);
  return Ms(ResourceClock::now() - start);
}

// Opens `pair` for a figure over the bare wire and sets `size` to the bytes
// the run moves (its argument in MiB); false, with the run skipped, when the
// pair did not open.
[[nodiscard]] inline bool OpenWire(benchmark::State& state, TlsLoopbackPair& pair, size_t& size) {
  if (const char* error = pair.Open()) {
    state.SkipWithError(error);
    return false;
  }
  size = static_cast<size_t>(state.range(0)) << 20;
  return true;
}

// The peer figure both transfer benchmarks print beside their own: the same
// number of bytes streamed in 64 KiB writes over bare TLS on loopback.
inline void RawTlsLoopback(benchmark::State& state) {
  TlsLoopbackPair pair;
  size_t size = 0;
  if (!OpenWire(state, pair, size)) return;
  const std::string payload(kResourceChunk, 'p');
  for (auto _ : state) {
    const auto start = ResourceClock::now();
    if (const char* error = pair.Stream(payload, size)) {
      state.SkipWithError(error);
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(ResourceClock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) *
                                                  static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// The wire's own limit, measured per chunk: one chunk in flight, and the
// receiver checks each chunk's channel tag before it acknowledges, so no
// transfer over this wire can take less per chunk than the receiver's channel
// check and decryption of one chunk message plus one loopback round trip of
// that message over TLS (the chunk out, the small acknowledgement back). The
// sender's encryption is left out: it prepares the next chunk while the
// acknowledgement travels. Counters: chunk_ms (the limit per chunk), MB/s
// (the payload rate at that limit).
inline void WireLimit(benchmark::State& state) {
  TlsLoopbackPair pair;
  size_t size = 0;
  if (!OpenWire(state, pair, size)) return;
  const size_t chunks = (size + kResourceChunk - 1) / kResourceChunk;
  ChunkChannel channel;
  xCrypt::eCipherCoder& sealer = channel.sealer;
  xCrypt::eECIES& sender = channel.sender;
  xCrypt::eECIES& receiver = channel.receiver;
  // A chunk message's body: the sealed chunk and a few bytes of fields
  // (session id, sequence number, the payload's own header).
  const std::string plain = ResourcePayload(kResourceChunk, 7);
  std::string body(sealer.GetOutputSize(kResourceChunk) + 16, '\0');
  if (sealer.Process(body.data(), static_cast<unsigned>(body.size()), plain.data(),
                     kResourceChunk) == 0) {
    state.SkipWithError("sealing failed");
    return;
  }
  std::string wire(sender.GetEncryptedSize(static_cast<unsigned>(body.size())), '\0');
  std::string opened(receiver.GetDecryptedSize(static_cast<unsigned>(wire.size())), '\0');
  // The acknowledgement: session id, sequence number, result.
  std::string ack(sender.GetEncryptedSize(16) + 8, 'a');
  double total_ms = 0;
  for (auto _ : state) {
    ResourceClock::duration spent{};
    for (size_t i = 0; i < chunks; ++i) {
      // The frame header travels in the clear in front of the body.
      const unsigned sealed =
          sender.Encrypt(wire.data(), static_cast<unsigned>(wire.size()), body.data(),
                         static_cast<unsigned>(body.size()));
      if (sealed != wire.size()) {
        state.SkipWithError("channel encryption failed");
        return;
      }
      const std::string message = std::string(6, 'h') + wire;
      const auto start = ResourceClock::now();
      const char* error = pair.RoundTrip(message, ack, [&] {
        return receiver.Decrypt(opened.data(), static_cast<unsigned>(opened.size()), wire.data(),
                                sealed) == body.size();
      });
      spent += ResourceClock::now() - start;
      if (error != nullptr) {
        state.SkipWithError(error);
        return;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
    total_ms += Ms(spent);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["chunk_ms"] = total_ms / n / static_cast<double>(chunks);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) * n / 1e6,
                                              benchmark::Counter::kIsRate);
}

// The closing table's line that sets the gateway transfer of `ours` (its
// transfer_ms over `mib` MiB) against the wire's limit of `limit`.
inline std::string WireShareText(const SideBySideReporter& r, const std::string& ours,
                                 const std::string& limit, const char* mib) {
  const double chunks =
      static_cast<double>((static_cast<size_t>(std::atoi(mib)) << 20) / kResourceChunk);
  const double transfer = r.Counter(ours, "transfer_ms", true) / chunks;
  const double wire = r.Counter(limit, "chunk_ms", true);
  char text[240];
  std::snprintf(text, sizeof text,
                "wire's limit %.3f ms per chunk (%.1f MB/s); transfer %.3f ms per chunk "
                "(%.1f MB/s) = %.2f of the limit",
                wire, wire > 0 ? kResourceChunk / wire / 1e3 : 0.0, transfer,
                transfer > 0 ? kResourceChunk / transfer / 1e3 : 0.0,
                transfer > 0 ? wire / transfer : 0.0);
  return text;
}

// The transfer's line of the closing table: its time and the work measured
// on the same bytes, with the share of the transfer that work makes up.
inline std::string TransferSplitText(const SideBySideReporter& r, const std::string& ours) {
  const double transfer = r.Counter(ours, "transfer_ms", true);
  const double cipher = r.Counter(ours, "cipher_ms", true);
  const double channel = r.Counter(ours, "channel_ms", true);
  const double db = r.Counter(ours, "db_ms", true);
  const double work = cipher + channel + db;
  char text[200];
  std::snprintf(text, sizeof text,
                "transfer %.0f ms, work on the same bytes: cipher %.0f + channel %.0f + database "
                "%.0f = %.0f%% of it",
                transfer, cipher, channel, db, transfer > 0 ? 100.0 * work / transfer : 0.0);
  return text;
}

}  // namespace zvk_bench
