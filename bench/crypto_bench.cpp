// links: zvk_crypto crypto
//
// Throughput of our framed cipher coders beside raw Crypto++ and OpenSSL's
// EVP interface on 64 KiB buffers, and the time of one crypto-channel
// set-up beside `openssl speed ecdhp521`. Prints the Google Benchmark lines
// and then one table with the figures side by side.
//
// Our block modes also write one trailer byte per 16-byte block (drawn from
// a random pool) and the padding block, so they produce 17/16 of the bytes
// the raw modes do; MiB/s counts input bytes for every column.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cryptopp_cipher.h"
#include "cryptopp_ecies.h"
#include "bench/bench_support.h"

namespace {

constexpr size_t kBuffer = 64 * 1024;
const std::string kKey(32, '\x42');
const std::string kIV(16, '\x24');

std::vector<unsigned char> Input() {
  std::vector<unsigned char> data(kBuffer);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  return data;
}

// ---- ours ----

void Ours(benchmark::State& state, int algorithm, int mode, bool encrypt) {
  const std::vector<unsigned char> plain = Input();
  xCrypt::eCipherCoder enc(true, algorithm, mode, kKey, kIV, 0);
  std::vector<unsigned char> sealed(enc.GetOutputSize(kBuffer));
  enc.Process(sealed.data(), static_cast<unsigned>(sealed.size()), plain.data(), kBuffer);
  xCrypt::eCipherCoder coder(encrypt, algorithm, mode, kKey, kIV, 0);
  const std::vector<unsigned char>& in = encrypt ? plain : sealed;
  std::vector<unsigned char> out(coder.GetOutputSize(static_cast<unsigned>(in.size())));
  for (auto _ : state) {
    if (!encrypt && mode != xCrypt::kCTR) coder.SetIV(kIV, 0);  // decrypt the same chain again
    unsigned n = coder.Process(out.data(), static_cast<unsigned>(out.size()), in.data(),
                               static_cast<unsigned>(in.size()));
    if (n == 0) state.SkipWithError("Process failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
}

// ---- raw Crypto++ ----

template <class Mode>
void CryptoPP(benchmark::State& state) {
  const std::vector<unsigned char> in = Input();
  std::vector<unsigned char> out(kBuffer);
  Mode mode;
  mode.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(kKey.data()), 32,
                    reinterpret_cast<const CryptoPP::byte*>(kIV.data()));
  for (auto _ : state) {
    mode.ProcessData(out.data(), in.data(), kBuffer);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
}

// ---- OpenSSL EVP ----

void Evp(benchmark::State& state, const EVP_CIPHER* cipher, bool encrypt) {
  const std::vector<unsigned char> in = Input();
  std::vector<unsigned char> out(kBuffer + 32);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
                    reinterpret_cast<const unsigned char*>(kKey.data()),
                    reinterpret_cast<const unsigned char*>(kIV.data()), encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  for (auto _ : state) {
    int n = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(kBuffer)) != 1) {
      state.SkipWithError("EVP_CipherUpdate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
}

// ---- channel set-up ----

const char kSecret[] = "benchmark secret text of both peers";

// One side's work: its producer (seven key pairs), its signed output, and
// the peer's output turned into the channel (verify, three ECDH, three key
// derivations).
void ChannelSetUp(benchmark::State& state) {
  xCrypt::eECIESAdvancedProducer peer(kSecret, 1);
  std::vector<unsigned char> peerOutput(601);
  peer.GetOutput(peerOutput.data(), 601);
  std::vector<unsigned char> work(601);
  for (auto _ : state) {
    xCrypt::eECIESAdvancedProducer own(kSecret, 0);
    unsigned char mine[601];
    if (own.GetOutput(mine, sizeof mine) != 601) state.SkipWithError("GetOutput failed");
    work = peerOutput;
    std::unique_ptr<xCrypt::eECIES> channel;
    if (!own.ProcessPeerData(channel, work.data(), 601)) state.SkipWithError("no channel");
  }
}

BENCHMARK_CAPTURE(Ours, AES256_CBC_encrypt, xCrypt::kAES, xCrypt::kCBC, true);
BENCHMARK_TEMPLATE(CryptoPP, CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption)
    ->Name("CryptoPP/AES256_CBC_encrypt");
BENCHMARK_CAPTURE(Evp, AES256_CBC_encrypt, EVP_aes_256_cbc(), true);
BENCHMARK_CAPTURE(Ours, AES256_CBC_decrypt, xCrypt::kAES, xCrypt::kCBC, false);
BENCHMARK_TEMPLATE(CryptoPP, CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption)
    ->Name("CryptoPP/AES256_CBC_decrypt");
BENCHMARK_CAPTURE(Evp, AES256_CBC_decrypt, EVP_aes_256_cbc(), false);
BENCHMARK_CAPTURE(Ours, AES256_CTR, xCrypt::kAES, xCrypt::kCTR, true);
BENCHMARK_TEMPLATE(CryptoPP, CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption)
    ->Name("CryptoPP/AES256_CTR");
BENCHMARK_CAPTURE(Evp, AES256_CTR, EVP_aes_256_ctr(), true);
BENCHMARK_CAPTURE(Ours, Twofish256_CTR, xCrypt::kTwofish, xCrypt::kCTR, true);
BENCHMARK_TEMPLATE(CryptoPP, CryptoPP::CTR_Mode<CryptoPP::Twofish>::Encryption)
    ->Name("CryptoPP/Twofish256_CTR");
BENCHMARK(ChannelSetUp)->Unit(benchmark::kMillisecond);

// op/s of `openssl speed ecdhp521`, or 0 when it cannot run.
double OpensslEcdhP521() {
  FILE* pipe = popen("openssl speed -seconds 2 ecdhp521 2>/dev/null", "r");
  if (pipe == nullptr) return 0;
  char line[512];
  double ops = 0;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    if (text.find("ecdh") == std::string::npos || text.find("521") == std::string::npos) continue;
    double seconds = 0;
    if (std::sscanf(text.c_str() + text.find(')') + 1, "%lfs %lf", &seconds, &ops) != 2) ops = 0;
  }
  pclose(pipe);
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // MiB/s of the run of that name.
  auto rate = [&](const std::string& name) {
    return reporter.Counter(name, "bytes_per_second") / (1 << 20);
  };
  std::printf("\n%-20s %14s %14s %8s %14s\n", "64 KiB buffers", "ours MiB/s", "Crypto++ MiB/s",
              "ours/C++", "OpenSSL MiB/s");
  for (const char* name : {"AES256_CBC_encrypt", "AES256_CBC_decrypt", "AES256_CTR",
                           "Twofish256_CTR"}) {
    const double ours = rate(std::string("Ours/") + name);
    const double raw = rate(std::string("CryptoPP/") + name);
    const double evp = rate(std::string("Evp/") + name);
    char evpText[32] = "n/a";
    if (evp > 0) std::snprintf(evpText, sizeof evpText, "%.0f", evp);
    std::printf("%-20s %14.0f %14.0f %7.0f%% %14s\n", name, ours, raw,
                raw > 0 ? 100.0 * ours / raw : 0.0, evpText);
  }
  const zvk_bench::RunFigures* setUp = reporter.Find("ChannelSetUp");  // in ms
  const double ops = OpensslEcdhP521();
  if (setUp != nullptr) {
    std::printf("\nchannel set-up, one side: %.2f ms (7 key pairs, 1 signature, 1 verification,"
                " 3 ECDH with peer-key validation, 3 PBKDF2 of 952 iterations)\n",
                setUp->real_time);
  }
  if (ops > 0) {
    std::printf("openssl speed ecdhp521:   %.0f op/s = %.3f ms per ECDH", ops, 1000.0 / ops);
    if (setUp != nullptr) {
      std::printf(" (set-up = %.1f OpenSSL ECDH operations)", setUp->real_time * ops / 1000.0);
    }
    std::printf("\n");
  } else {
    std::printf("openssl speed ecdhp521: not available\n");
  }
  benchmark::Shutdown();
  return 0;
}
