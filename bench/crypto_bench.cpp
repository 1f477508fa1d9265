// links: zvk_crypto crypto
//
// Throughput of our framed cipher coders beside raw Crypto++ and OpenSSL's
// EVP interface on 64 KiB buffers; the time of one crypto-channel set-up
// beside the same step sequence written directly against OpenSSL's EVP
// interface (and `openssl speed ecdhp521`); 64 KiB channel messages (encrypt
// then decrypt) beside the same messages authenticated with Crypto++'s
// HMAC-SHA3-512, the form the channel had before it moved to OpenSSL; SHA3-512
// and PBKDF2 beside their Crypto++ and OpenSSL counterparts. Prints the
// Google Benchmark lines and then tables with the figures side by side.
//
// Our block modes also write one trailer byte per 16-byte block (drawn from
// a random pool) and the padding block, so they produce 17/16 of the bytes
// the raw modes do; MiB/s counts input bytes for every column. Our Twofish
// CTR runs on our own Twofish, which makes eight counter blocks at once; the
// Crypto++ column beside it is Crypto++'s CTR over its one-block Twofish, the
// path our coder took before.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>
#include <cryptopp/twofish.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvk_crypto/cryptopp_cipher.h"
#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_crypto/cryptopp_hash.h"
#include "zvk_crypto/cryptopp_kdf.h"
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
  if (enc.Process(sealed.data(), static_cast<unsigned>(sealed.size()), plain.data(), kBuffer) ==
      0) {
    state.SkipWithError("encryption failed");
    return;
  }
  xCrypt::eCipherCoder coder(encrypt, algorithm, mode, kKey, kIV, 0);
  const std::vector<unsigned char>& in = encrypt ? plain : sealed;
  std::vector<unsigned char> out(coder.GetOutputSize(static_cast<unsigned>(in.size())));
  for (auto _ : state) {
    // Decrypt the same chain again.
    if (!encrypt && mode != xCrypt::kCTR && !coder.SetIV(kIV, 0)) state.SkipWithError("SetIV");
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
  if (peer.GetOutput(peerOutput.data(), 601) != 601) {
    state.SkipWithError("GetOutput failed");
    return;
  }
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

// The same steps written directly against OpenSSL 3's EVP interface: seven
// key generations (each public key taken compressed), one ECDSA-SHA512
// signature of the 469-byte key block, the peer's signature verified (its
// key decompressed and imported), three ECDH with imported peer keys, and
// the six PBKDF2-HMAC-SHA256 blocks of 952 iterations (two key orders, the
// 32-, 16- and 64-byte channel keys).
struct eEvpKey {
  EVP_PKEY* key = nullptr;
  ~eEvpKey() { EVP_PKEY_free(key); }
};

EVP_PKEY* ImportPoint(const unsigned char* compressed) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp521r1);
  EC_POINT* point = EC_POINT_new(group);
  unsigned char full[133];
  EVP_PKEY* key = nullptr;
  if (EC_POINT_oct2point(group, point, compressed, 67, nullptr) == 1 &&
      EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, full, sizeof full,
                         nullptr) == sizeof full) {
    char name[] = "secp521r1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, name, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, full, sizeof full),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
      key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
  }
  EC_POINT_free(point);
  EC_GROUP_free(group);
  return key;
}

bool EvpSetUpOnce(const unsigned char* peerBlock, const unsigned char* peerSig, size_t sigLength) {
  eEvpKey pairs[7];
  unsigned char block[7 * 67];
  for (int i = 0; i < 7; ++i) {
    pairs[i].key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
    if (pairs[i].key == nullptr) return false;
    unsigned char full[133];
    size_t n = 0;
    if (EVP_PKEY_get_octet_string_param(pairs[i].key, OSSL_PKEY_PARAM_PUB_KEY, full, sizeof full,
                                        &n) != 1) {
      return false;
    }
    block[i * 67] = static_cast<unsigned char>(0x02 | (full[132] & 1));
    std::memcpy(block + i * 67 + 1, full + 1, 66);
  }
  bool ok = true;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned char sig[160];
  size_t sigSize = sizeof sig;
  ok = ok && EVP_DigestSignInit_ex(md, nullptr, "SHA512", nullptr, nullptr, pairs[3].key,
                                   nullptr) == 1 &&
       EVP_DigestSign(md, sig, &sigSize, block, sizeof block) == 1;
  EVP_MD_CTX_free(md);
  eEvpKey signer;
  signer.key = ImportPoint(peerBlock + 3 * 67);
  md = EVP_MD_CTX_new();
  ok = ok && signer.key != nullptr &&
       EVP_DigestVerifyInit_ex(md, nullptr, "SHA512", nullptr, nullptr, signer.key, nullptr) ==
           1 &&
       EVP_DigestVerify(md, peerSig, sigLength, peerBlock, 7 * 67) == 1;
  EVP_MD_CTX_free(md);
  for (int i = 0; i < 3 && ok; ++i) {
    eEvpKey peer;
    peer.key = ImportPoint(peerBlock + i * 67);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pairs[i].key, nullptr);
    unsigned char shared[66];
    size_t n = sizeof shared;
    ok = peer.key != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
         EVP_PKEY_derive_set_peer_ex(ctx, peer.key, 0) == 1 &&
         EVP_PKEY_derive(ctx, shared, &n) == 1;
    EVP_PKEY_CTX_free(ctx);
    unsigned char key[64];
    const int lengths[3] = {32, 16, 64};
    ok = ok && PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(shared), 66, nullptr, 0, 952,
                                 EVP_sha256(), lengths[i], key) == 1;
  }
  unsigned char order[4];
  for (int side = 0; side < 2 && ok; ++side) {
    ok = PKCS5_PBKDF2_HMAC("benchmark secret", 16, nullptr, 0, 952, EVP_sha256(), 4, order) == 1;
  }
  return ok;
}

void EvpChannelSetUp(benchmark::State& state) {
  // A peer's key block and its signature, made once.
  unsigned char block[7 * 67];
  eEvpKey signer;
  for (int i = 0; i < 7; ++i) {
    eEvpKey pair;
    pair.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
    unsigned char full[133];
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(pair.key, OSSL_PKEY_PARAM_PUB_KEY, full, sizeof full, &n);
    block[i * 67] = static_cast<unsigned char>(0x02 | (full[132] & 1));
    std::memcpy(block + i * 67 + 1, full + 1, 66);
    if (i == 3) std::swap(signer.key, pair.key);
  }
  unsigned char sig[160];
  size_t sigSize = sizeof sig;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestSignInit_ex(md, nullptr, "SHA512", nullptr, nullptr, signer.key, nullptr);
  EVP_DigestSign(md, sig, &sigSize, block, sizeof block);
  EVP_MD_CTX_free(md);
  for (auto _ : state) {
    if (!EvpSetUpOnce(block, sig, sigSize)) state.SkipWithError("EVP step failed");
  }
}

// ---- channel messages ----

constexpr unsigned kMessage = 64 * 1024;

// One 64 KiB message encrypted by one end and decrypted by the other.
void ChannelMessage(benchmark::State& state) {
  const std::vector<unsigned char> plain = Input();
  const std::string aes(32, '\x11'), iv(16, '\x22'), mac(64, '\x33');
  xCrypt::eECIES sender(aes.data(), iv.data(), mac.data());
  xCrypt::eECIES receiver(aes.data(), iv.data(), mac.data());
  std::vector<unsigned char> wire(sender.GetEncryptedSize(kMessage)), back(wire.size());
  for (auto _ : state) {
    const unsigned n = sender.Encrypt(wire.data(), static_cast<unsigned>(wire.size()),
                                      plain.data(), kMessage);
    if (n == 0 || receiver.Decrypt(back.data(), static_cast<unsigned>(back.size()), wire.data(),
                                   n) != kMessage) {
      state.SkipWithError("channel message failed");
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

// The same message path with the tag made and checked by Crypto++'s
// HMAC-SHA3-512 (the cipher is the channel's own framed AES-256-CBC).
void ChannelMessageCryptoppMac(benchmark::State& state) {
  const std::vector<unsigned char> plain = Input();
  const std::string aes(32, '\x11'), iv(16, '\x22'), key(64, '\x33');
  xCrypt::eCipher sender(xCrypt::kAES, xCrypt::kCBC, aes.data(), 32, iv.data(), 0);
  xCrypt::eCipher receiver(xCrypt::kAES, xCrypt::kCBC, aes.data(), 32, iv.data(), 0);
  CryptoPP::HMAC<CryptoPP::SHA3_512> senderMac(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                               64);
  CryptoPP::HMAC<CryptoPP::SHA3_512> receiverMac(
      reinterpret_cast<const CryptoPP::byte*>(key.data()), 64);
  std::vector<unsigned char> wire(sender.GetEncryptedSize(kMessage) + 64), back(wire.size());
  for (auto _ : state) {
    const unsigned n =
        sender.Encrypt(wire.data(), static_cast<unsigned>(wire.size()), plain.data(), kMessage);
    senderMac.CalculateDigest(wire.data() + n, wire.data(), n);
    if (n == 0 || !receiverMac.VerifyDigest(wire.data() + n, wire.data(), n) ||
        receiver.Decrypt(back.data(), static_cast<unsigned>(back.size()), wire.data(), n) !=
            kMessage) {
      state.SkipWithError("channel message failed");
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

// ---- digests and key derivation ----

void Sha3Ours(benchmark::State& state) {
  const std::vector<unsigned char> in = Input();
  xCrypt::eHash hash(xCrypt::eHash::kSHA3_512);
  unsigned char out[64];
  for (auto _ : state) {
    if (hash.Calculate(out, sizeof out, in.data(), kMessage) != 64) state.SkipWithError("hash");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

void Sha3Cryptopp(benchmark::State& state) {
  const std::vector<unsigned char> in = Input();
  CryptoPP::SHA3_512 hash;
  unsigned char out[64];
  for (auto _ : state) {
    hash.CalculateDigest(out, in.data(), kMessage);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

// One 32-byte PBKDF2-HMAC-SHA256 derivation of 952 iterations.
void Pbkdf2Ours(benchmark::State& state) {
  const std::string secret(66, '\x5a');
  unsigned char out[32];
  for (auto _ : state) {
    if (!xCrypt::DeriveKey(out, 32, secret.data(), 66, nullptr, 0, xCrypt::kDeriveFast)) {
      state.SkipWithError("derive");
    }
    benchmark::DoNotOptimize(out);
  }
}

void Pbkdf2Evp(benchmark::State& state) {
  const std::string secret(66, '\x5a');
  unsigned char out[32];
  for (auto _ : state) {
    if (PKCS5_PBKDF2_HMAC(secret.data(), 66, nullptr, 0, 952, EVP_sha256(), 32, out) != 1) {
      state.SkipWithError("derive");
    }
    benchmark::DoNotOptimize(out);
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
BENCHMARK(EvpChannelSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChannelMessageCryptoppMac)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha3Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha3Cryptopp)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pbkdf2Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pbkdf2Evp)->Unit(benchmark::kMicrosecond);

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
  // The real time per iteration of the run of that name, in its unit.
  auto time = [&](const std::string& name) { return reporter.RealTime(name); };
  std::printf("\n%-34s %12s %12s %8s\n", "", "ours", "peer", "ours/peer");
  auto row = [](const char* what, double ours, double peer, const char* unit) {
    std::printf("%-34s %9.2f %-2s %9.2f %-2s %7.2fx\n", what, ours, unit, peer, unit,
                peer > 0 ? ours / peer : 0.0);
  };
  row("channel set-up / OpenSSL EVP steps", time("ChannelSetUp"), time("EvpChannelSetUp"), "ms");
  row("64 KiB message / Crypto++ HMAC", rate("ChannelMessage"), rate("ChannelMessageCryptoppMac"),
      "M");
  row("SHA3-512 64 KiB / Crypto++", rate("Sha3Ours"), rate("Sha3Cryptopp"), "M");
  row("PBKDF2 952 x SHA-256 / OpenSSL", time("Pbkdf2Ours"), time("Pbkdf2Evp"), "us");
  std::printf("(set-up in ms per side, rates in MiB/s, PBKDF2 in us per 32-byte key)\n");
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
