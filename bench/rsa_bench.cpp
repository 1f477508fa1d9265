// links: zvk_crypto crypto
//
// RSA-2048 key-pair generation: what one pool worker does per pair (generate
// with exponent 17, validate, write both PEM texts) beside OpenSSL, once as
// the `openssl genpkey` command and once in-process through EVP, all in the
// same run. Generation time varies a lot from key to key (prime search), so
// each figure is a mean over many keys.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zvk_crypto/cryptopp_rsa.h"

namespace {

constexpr int kBits = 2048;

void BM_PoolGenerator(benchmark::State& state) {
  xCrypt::eRSAKeysGenerator generator(kBits);
  for (auto _ : state) {
    std::string pub, priv;
    if (!generator.Generate() || !generator.GetPublicKeyPEM(pub) ||
        !generator.GetPrivateKeyPEM(priv, "")) {
      state.SkipWithError("generation failed");
      break;
    }
    benchmark::DoNotOptimize(pub);
  }
}
BENCHMARK(BM_PoolGenerator)->Name("RSA2048/ours:pool_generator")->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_PoolGeneratorOnly(benchmark::State& state) {
  xCrypt::eRSAKeysGenerator generator(kBits);
  for (auto _ : state) {
    if (!generator.Generate()) {
      state.SkipWithError("generation failed");
      break;
    }
  }
}
BENCHMARK(BM_PoolGeneratorOnly)->Name("RSA2048/ours:generate_only")->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_OpenSslGenpkey(benchmark::State& state) {
  const std::string command =
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "
      "-pkeyopt rsa_keygen_pubexp:17 -out /dev/null 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("openssl genpkey failed");
      break;
    }
  }
}
BENCHMARK(BM_OpenSslGenpkey)->Name("RSA2048/openssl:genpkey_command")->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_OpenSslEvp(benchmark::State& state) {
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY* key = nullptr;
    BIGNUM* e = BN_new();
    BN_set_word(e, 17);
    const bool ok = ctx != nullptr && EVP_PKEY_keygen_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, kBits) > 0 &&
                    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) > 0 &&
                    EVP_PKEY_keygen(ctx, &key) > 0;
    EVP_PKEY_free(key);
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
      state.SkipWithError("EVP keygen failed");
      break;
    }
  }
}
BENCHMARK(BM_OpenSslEvp)->Name("RSA2048/openssl:evp_in_process")->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
