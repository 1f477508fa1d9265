// links: ca_trust zvk_client_api_with_email local_service
//
// The memory of a client process after start, with the system roots joined
// to the extra CA file, beside the same with a system bundle of one
// certificate. Each figure comes from a process of its own (this program run
// again as a child, since memory is the whole process's): it starts the test
// Dovecot and Postfix (testing/mail_servers.sh), opens a real e-mail client
// whose IMAP/SMTP account lives there with the servers' CA as
// "zvk_email_transportCaFile", logs the receiver and the sender in, registers
// and authorizes the service account at the local service (in the process),
// and then reports its RSS (VmRSS) and the heap in use (mallinfo2). The table
// gives both and their difference: what the parsed system roots cost the
// client's live TLS connections.
//
// libcurl's GnuTLS back end (7.88 here) loads the CA file into the
// credentials of each new connection and keeps them while the connection
// lives: about 4 MB a connection with the 145 system roots, 50 kB with one.
// Nothing libcurl offers with that back end shares them: its CA cache
// (CURLOPT_CA_CACHE_TIMEOUT) is implemented for OpenSSL only in that version
// (the option is accepted and changes nothing), CURLOPT_CAINFO_BLOB is not
// built in, CURLOPT_SSL_CTX_FUNCTION is OpenSSL's, and a share handle's SSL
// sessions leave the credentials per connection. GnuTLS's own shared store,
// the p11-kit trust module named by a "pkcs11:" URL, costs about 9.5 MB once
// per process (and 50 kB a connection): more than one or two connections'
// parse.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_support.h"
#include "bench/cryptomail_bench_support.h"
#include "ca_trust/ca_trust.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

constexpr char kChildFlag[] = "--ca-memory-child=";

// The first certificate of `bundle`, or "" when it holds none.
std::string FirstCertificate(const std::string& bundle) {
  const std::string text = zvk_testing::ReadFile(bundle);
  const std::string end = "-----END CERTIFICATE-----";
  const size_t begin = text.find("-----BEGIN CERTIFICATE-----");
  const size_t stop = text.find(end, begin);
  if (begin == std::string::npos || stop == std::string::npos) return std::string();
  return text.substr(begin, stop + end.size() - begin) + "\n";
}

// The child: "joined" keeps the system bundle, "one" puts a bundle of its
// first certificate in its place. Prints "rss_kb=N heap_kb=N" once the
// client is up; 1 when the set-up failed.
int RunChild(const std::string& which) {
  zvk_testing::TempDir dir;
  if (which == "one") {
    const std::string one = dir.Path("one.pem");
    const std::string first = FirstCertificate(xTransportCurl::SystemCaBundle());
    if (first.empty() || !zvk_testing::WriteFile(one, first)) return 1;
    xTransportCurl::UseSystemCaBundle(one);
  }
  int result = 0;
  {
    xClientWithEmail::cryptomail_test::eMailClient mail;
    if (!mail.Open()) {
      static_cast<void>(zvk_bench::SetupFailed("ca_trust_memory_bench", mail));
      result = 1;
    } else {
      const struct mallinfo2 heap = mallinfo2();
      std::printf("rss_kb=%ld heap_kb=%zu\n", zvk_bench::StatusKb("VmRSS"),
                  (heap.uordblks + heap.hblkhd) / 1024);
      std::fflush(stdout);
    }
  }
  return result;
}

// Runs the child `which` and keeps its figures as counters.
void Measure(benchmark::State& state, const char* which) {
  zvk_testing::TempDir dir;
  long rss_kb = -1;
  long heap_kb = -1;
  for (auto _ : state) {
    zvk_testing::ChildProcess child;
    const std::string output = dir.Path(std::string(which) + ".out");
    if (!child.Start({"/proc/self/exe", std::string(kChildFlag) + which}, output)) {
      state.SkipWithError("the child did not start");
      return;
    }
    const int status = child.Wait(120);
    const std::string text = zvk_testing::ReadFile(output);
    const size_t at = text.find("rss_kb=");
    if (status != 0 || at == std::string::npos ||
        std::sscanf(text.c_str() + at, "rss_kb=%ld heap_kb=%ld", &rss_kb, &heap_kb) != 2) {
      std::fprintf(stderr, "%s", text.c_str());
      state.SkipWithError("the child's client did not start");
      return;
    }
  }
  state.counters["rss_MB"] = static_cast<double>(rss_kb) / 1024.0;
  state.counters["heap_MB"] = static_cast<double>(heap_kb) / 1024.0;
}

void BM_SystemRootsJoined(benchmark::State& state) { Measure(state, "joined"); }
void BM_OneCertificateBundle(benchmark::State& state) { Measure(state, "one"); }
BENCHMARK(BM_SystemRootsJoined)->Name("ClientAfterStart/system_roots_joined")->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneCertificateBundle)->Name("ClientAfterStart/one_certificate_bundle")->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kChildFlag, std::strlen(kChildFlag)) == 0) {
      return RunChild(argv[i] + std::strlen(kChildFlag));
    }
  }
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    const double joined = r.Counter("ClientAfterStart/system_roots_joined", "rss_MB", true);
    const double one = r.Counter("ClientAfterStart/one_certificate_bundle", "rss_MB", true);
    const double joined_heap = r.Counter("ClientAfterStart/system_roots_joined", "heap_MB", true);
    const double one_heap = r.Counter("ClientAfterStart/one_certificate_bundle", "heap_MB", true);
    std::printf("client after start: RSS %.1f MB with the system roots joined, %.1f MB with a "
                "one-certificate bundle (+%.1f MB); heap in use %.1f vs %.1f MB (+%.1f MB)\n",
                joined, one, joined - one, joined_heap, one_heap, joined_heap - one_heap);
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
