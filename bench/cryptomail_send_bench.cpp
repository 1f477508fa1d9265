// links: zvk_client_api_with_email local_service
//
// Sending one cryptomail end to end, beside a bare upload of the same bytes,
// in the same run. The client is a real e-mail client whose IMAP/SMTP
// account lives on the test Dovecot and Postfix (testing/mail_servers.sh)
// and whose service account is registered and authorized at the local
// service on loopback (main service and data gateway in this process).
//
//   BM_CryptomailSend   a cryptomail with a 100 MiB file and a 50 MiB buffer
//                       attached, from Send() to EMAIL_SENT: both attachment
//                       uploads, the body upload and the carrier e-mail
//   BM_BareUpload       the same file and buffer uploaded as two contents of
//                       the service account at once, until both are uploaded
//
// Both are stepped by the benchmark's thread without sleeping (it plays the
// host's pump). Each prints MB/s of payload and the peak memory of the run:
// peak_MB is the RSS high-water mark (VmHWM, reset through
// /proc/self/clear_refs before the run) over the RSS at the start of the run;
// updates counts the progress reports the sender (or the two uploads) gave
// the host; the cryptomail's time is split into the attachment uploads, the
// body upload and the carrier e-mail. The 50 MiB buffer the bench holds is allocated before both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/cryptomail_bench_support.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace xClientWithEmail;
using eSender = iCryptomailExecutor_Sender;

constexpr size_t kFileSize = size_t{100} << 20;
constexpr size_t kBufferSize = size_t{50} << 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Resets the RSS high-water mark to the current RSS.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = generator();
    std::memcpy(&bytes[i], &v, 8);
  }
  return bytes;
}

class eSenderHandler : public cryptomail_test::eQuietSenderHandler {
 public:
  void OnStateChange(std::shared_ptr<eSender> sender, eSender::eState) override {
    const eSender::eState state = sender->State();
    if (state == eSender::UPLOADING_CONTENT) body_at = Clock::now();
    if (state == eSender::EMAIL_SENDING) carrier_at = Clock::now();
  }
  void OnUploadRateUpdate(std::shared_ptr<eSender>) override { ++updates; }
  int updates = 0;
  Clock::time_point body_at{}, carrier_at{};
};

class eUploadHandler : public iRDAHandler_CryptocontentUpload {
 public:
  void OnStateChange(std::shared_ptr<iRDAExecutor_CryptocontentUpload>,
                     iRDAExecutor_CryptocontentUpload::eState,
                     iRDAExecutor_CryptocontentUpload::eState) override {}
  void OnUpdateResourceState(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override {
    ++updates;
  }
  void OnCompleted(std::shared_ptr<iRDAExecutor_CryptocontentUpload>) override { ++completed; }
  int updates = 0;
  int completed = 0;
};

// The client with its mail account and authorized service account, and the
// attachments' bytes, made once for the whole run.
class Environment {
 public:
  bool Open() {
    if (!mail.Open()) return zvk_bench::SetupFailed("cryptomail_send_bench", mail);
    // The recipient becomes a user of the service as a sender's address check
    // makes it (given a phone number when asked), so that the bare upload,
    // which names it as its addressee, also runs alone.
    std::shared_ptr<eSender> probe =
        zvk_bench::ComposeCryptomail(mail, std::make_shared<cryptomail_test::eQuietSenderHandler>());
    if (!probe) {
      std::fprintf(stderr, "cryptomail_send_bench: set-up failed at the recipient's address check\n");
      return false;
    }
    probe->Cancel();
    file = mail.Folder() + "/report.bin";
    std::ofstream(file, std::ios::binary) << RandomBytes(kFileSize, 1);
    buffer = RandomBytes(kBufferSize, 2);
    return true;
  }

  // A sender in EDIT with the recipient valid, the subject, a short body and
  // both attachments set; null when any step failed.
  std::shared_ptr<eSender> Compose(std::shared_ptr<eSenderHandler> handler) {
    std::shared_ptr<eSender> sender = zvk_bench::ComposeCryptomail(mail, handler);
    std::shared_ptr<iAttachmentUpload> a_file, a_buffer;
    if (!sender ||
        sender->AttachmentAddFile("report.bin", file, static_cast<uint32_t>(kFileSize), a_file) !=
            ATTACHMENT_ADD_SUCCESS ||
        sender->AttachmentAddBuffer("notes.bin", buffer.data(), static_cast<uint32_t>(kBufferSize),
                                    a_buffer) != ATTACHMENT_ADD_SUCCESS) {
      return nullptr;
    }
    return sender;
  }

  cryptomail_test::eMailClient mail;
  std::string file;
  std::string buffer;
  bool ready = false;
};

// The figures both benchmarks report.
void Report(benchmark::State& state, double peak_mb, double updates) {
  const double n = static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(kFileSize + kBufferSize);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize + kBufferSize));
  state.counters["MB/s"] = benchmark::Counter(bytes * n / 1e6, benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak_mb;
  state.counters["updates"] = updates / n;
}

void BM_CryptomailSend(benchmark::State& state) {
  Environment* opened = zvk_bench::RunEnvironment<Environment>(state);
  if (opened == nullptr) return;
  Environment& env = *opened;
  double peak = 0, updates = 0, attachments_ms = 0, body_ms = 0, carrier_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto handler = std::make_shared<eSenderHandler>();
    const long rss = zvk_bench::StatusKb("VmRSS");
    ResetPeak();
    std::shared_ptr<eSender> sender = env.Compose(handler);
    Clock::time_point start, sent;
    if (!zvk_bench::SendCryptomail(state, env.mail, sender, start, sent)) return;
    state.SetIterationTime(std::chrono::duration<double>(sent - start).count());
    peak = std::max(peak, static_cast<double>(zvk_bench::StatusKb("VmHWM") - rss) / 1024.0);
    updates += handler->updates;
    attachments_ms += Ms(handler->body_at - start);
    body_ms += Ms(handler->carrier_at - handler->body_at);
    carrier_ms += Ms(sent - handler->carrier_at);
    // A sent cryptomail stays registered, inert, its content released.
    state.ResumeTiming();
  }
  Report(state, peak, updates);
  const double n = static_cast<double>(state.iterations());
  state.counters["attachments_ms"] = attachments_ms / n;
  state.counters["body_ms"] = body_ms / n;
  state.counters["carrier_ms"] = carrier_ms / n;
}
BENCHMARK(BM_CryptomailSend)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareUpload(benchmark::State& state) {
  Environment* opened = zvk_bench::RunEnvironment<Environment>(state);
  if (opened == nullptr) return;
  Environment& env = *opened;
  const eStrings addressees{env.mail.Recipient()};
  double peak = 0, updates = 0;
  for (auto _ : state) {
    auto handler = std::make_shared<eUploadHandler>();
    const long rss = zvk_bench::StatusKb("VmRSS");
    ResetPeak();
    const auto start = Clock::now();
    std::shared_ptr<iRDAExecutor_CryptocontentUpload> file, buffer;
    eRDAccount& account = *env.mail.Account();
    if (account.CryptocontentUpload(env.file, 7, addressees, handler, file) != RDA_UPLOAD_SUCCESS ||
        account.CryptocontentUpload(env.buffer.data(), static_cast<int>(kBufferSize), 7, addressees,
                                    handler, buffer) != RDA_UPLOAD_SUCCESS ||
        !env.mail.Pump([&] { return file->IsCompleted() && buffer->IsCompleted(); }) ||
        !file->IsUploaded() || !buffer->IsUploaded()) {
      state.SkipWithError("the bare upload did not complete");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    peak = std::max(peak, static_cast<double>(zvk_bench::StatusKb("VmHWM") - rss) / 1024.0);
    updates += handler->updates;
  }
  Report(state, peak, updates);
}
BENCHMARK(BM_BareUpload)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    const double sent = r.Counter("BM_CryptomailSend", "MB/s", true);
    const double bare = r.Counter("BM_BareUpload", "MB/s", true);
    std::printf("100 MiB file + 50 MiB buffer: cryptomail to EMAIL_SENT %.1f MB/s, peak %.0f MB, "
                "%.0f updates; bare upload %.1f MB/s, peak %.0f MB (%.0f%% of the bare speed)\n",
                sent, r.Counter("BM_CryptomailSend", "peak_MB", true),
                r.Counter("BM_CryptomailSend", "updates", true), bare,
                r.Counter("BM_BareUpload", "peak_MB", true), bare > 0 ? 100.0 * sent / bare : 0.0);
    std::printf("cryptomail time: attachments %.0f ms, body %.0f ms, carrier e-mail %.0f ms\n",
                r.Counter("BM_CryptomailSend", "attachments_ms", true),
                r.Counter("BM_CryptomailSend", "body_ms", true),
                r.Counter("BM_CryptomailSend", "carrier_ms", true));
  });
  const int rc = zvk_bench::RunSideBySide(argc, argv, reporter);
  zvk_bench::RunEnvironmentHolder<Environment>().reset();
  return rc;
}
