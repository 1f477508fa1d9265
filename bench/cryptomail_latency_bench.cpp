// links: zvk_client_api_with_email local_service
//
// The fixed cost of a small cryptomail beside a plain e-mail, in one run. The
// client is a real e-mail client whose IMAP/SMTP account lives on the test
// Dovecot and Postfix (testing/mail_servers.sh) and whose service account is
// registered and authorized at the local service on loopback (main service
// and data gateway in this process).
//
//   BM_CryptomailRoundTrip/<bytes>  a cryptomail with a file of that size
//       attached, from Send() to EMAIL_SENT (attachment upload, body upload,
//       carrier e-mail), then loaded by its link by the recipient's service
//       account (folders, body download from the data gateway and decoding)
//       and the attachment downloaded into a file equal to the original
//   BM_PlainRoundTrip/<bytes>       the same file as a plain attachment sent
//       with Python's smtplib through the same Postfix and fetched back with
//       imaplib from the same Dovecot (testing/plain_mail_roundtrip.py), from
//       the SMTP connect to the decoded attachment
//
// Composing the cryptomail (the recipient's check at the service) is not
// timed: a plain e-mail has no such step. The client is stepped by the
// benchmark's thread without sleeping (it plays the host's pump). Each size
// runs three times; the table at the end shows the medians side by side with
// the ratio, and the cryptomail's time split into send, body load and
// attachment load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/cryptomail_bench_support.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace xClientWithEmail;
using eSender = iCryptomailExecutor_Sender;
using eLoader = iCryptomailExecutor_Loader;

constexpr int64_t kSmall = 10 * 1000;
constexpr int64_t kMedium = 1000 * 1000;
constexpr int kRounds = 3;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The client with its mail account and authorized service account, and one
// attachment file per size, made once for the whole run.
class Environment {
 public:
  bool Open() {
    if (!mail.Open()) return zvk_bench::SetupFailed("cryptomail_latency_bench", mail);
    recipient = mail.AddRecipient(mail.Recipient());
    if (!recipient) return zvk_bench::SetupFailed("cryptomail_latency_bench", mail);
    unsigned seed = 1;
    for (const int64_t size : {kSmall, kMedium}) {
      const std::string path = mail.Folder() + "/report-" + std::to_string(size) + ".bin";
      files[size] = {path, zvk_testing::PseudoRandomBytes(static_cast<size_t>(size), seed++)};
      if (!zvk_testing::WriteFile(path, files[size].bytes)) return false;
    }
    return true;
  }

  // A sender in EDIT with the recipient valid, the subject, a short body and
  // the file attached; null when any step failed.
  std::shared_ptr<eSender> Compose(const std::string& file, int64_t size) {
    std::shared_ptr<eSender> sender =
        zvk_bench::ComposeCryptomail(mail, std::make_shared<cryptomail_test::eQuietSenderHandler>());
    std::shared_ptr<iAttachmentUpload> attachment;
    if (!sender ||
        sender->AttachmentAddFile("report.bin", file, static_cast<uint32_t>(size), attachment) !=
            ATTACHMENT_ADD_SUCCESS) {
      return nullptr;
    }
    return sender;
  }

  struct File {
    std::string path;
    std::string bytes;
  };
  cryptomail_test::eMailClient mail;
  // The recipient's service account on the same mailbox: it loads what was
  // sent from the data gateway, as another user would.
  std::shared_ptr<eRDAccount> recipient;
  std::map<int64_t, File> files;
  bool ready = false;
  int saved = 0;
};

// Each size three times, one round trip a run, timed by the benchmark.
void RoundTripRuns(benchmark::internal::Benchmark* runs) {
  runs->Arg(kSmall)
      ->Arg(kMedium)
      ->Iterations(1)
      ->Repetitions(kRounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void BM_CryptomailRoundTrip(benchmark::State& state) {
  Environment* opened = zvk_bench::RunEnvironment<Environment>(state);
  if (opened == nullptr) return;
  Environment& env = *opened;
  const int64_t size = state.range(0);
  const Environment::File& file = env.files[size];
  double send_ms = 0, body_ms = 0, attachment_ms = 0;
  for (auto _ : state) {
    std::shared_ptr<eSender> sender = env.Compose(file.path, size);
    Clock::time_point start, sent;
    if (!zvk_bench::SendCryptomail(state, env.mail, sender, start, sent)) return;
    std::shared_ptr<eLoader> loader;
    if (env.mail.Facade().CryptomailLoad(sender->Link(), env.recipient,
                                         std::make_shared<cryptomail_test::eQuietLoaderHandler>(),
                                         loader) !=
            CRYPTOMAIL_LOAD_SUCCESS ||
        !env.mail.Pump([&] { return loader->IsLoaded() || loader->IsFail(); }) ||
        !loader->IsLoaded() || loader->Attachments().size() != 1) {
      state.SkipWithError("the cryptomail was not loaded");
      return;
    }
    const auto loaded = Clock::now();
    const std::shared_ptr<iAttachmentDownload> attachment = loader->Attachments()[0];
    const std::string target = env.mail.Folder() + "/saved-" + std::to_string(++env.saved) + ".bin";
    if (loader->LoadAttachment(0, attachment->Id(), target) != ATTACHMENT_LOAD_SUCCESS ||
        !env.mail.Pump([&] { return attachment->IsExtracted() || attachment->IsFail(); }) ||
        !attachment->IsExtracted()) {
      state.SkipWithError("the attachment was not loaded");
      return;
    }
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    send_ms += Ms(sent - start);
    body_ms += Ms(loaded - sent);
    attachment_ms += Ms(end - loaded);
    state.PauseTiming();
    if (zvk_testing::ReadFile(target) != file.bytes) {
      state.SkipWithError("the saved attachment differs from the original");
      return;
    }
    state.ResumeTiming();
    // The host lets the loader go; the facade cancels it at its next Update.
    loader.reset();
    env.mail.Pump([] { return true; });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["send_ms"] = send_ms / n;
  state.counters["body_load_ms"] = body_ms / n;
  state.counters["attachment_load_ms"] = attachment_ms / n;
}
BENCHMARK(BM_CryptomailRoundTrip)->Apply(RoundTripRuns);

// A "key=value" line of `output` as a number; -1 when missing.
double Figure(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  return at == std::string::npos ? -1.0 : std::atof(output.c_str() + at + key.size() + 1);
}

void BM_PlainRoundTrip(benchmark::State& state) {
  Environment* opened = zvk_bench::RunEnvironment<Environment>(state);
  if (opened == nullptr) return;
  Environment& env = *opened;
  const zvk_testing::MailServers& servers = env.mail.Servers();
  // The script lies beside the mail servers' control script.
  const std::string script = zvk_testing::PeerScript(
      "ZVK_PLAIN_MAIL_SCRIPT", zvk_testing::MailServers::Script().c_str(), "plain_mail_roundtrip.py");
  using zvk_testing::ShellQuote;
  const std::string command =
      "ZVK_MAIL_PASSWORD=" + ShellQuote(servers.password()) + " python3 " + ShellQuote(script) +
      " " + std::to_string(servers.smtp_port()) + " " + std::to_string(servers.imaps_port()) + " " +
      ShellQuote(servers.cert_file()) + " " + ShellQuote(servers.user()) + " " +
      ShellQuote(servers.address()) + " " + ShellQuote(env.mail.Recipient()) + " " +
      ShellQuote(env.files[state.range(0)].path) + " 2>&1";
  double fetch_ms = 0;
  for (auto _ : state) {
    const zvk_testing::CommandResult result = zvk_testing::RunCommand(command);
    const double seconds = Figure(result.output, "seconds");
    if (result.status != 0 || seconds < 0) {
      state.SkipWithError(("the plain round trip failed: " + result.output.substr(0, 300)).c_str());
      return;
    }
    // The script's own clock: the interpreter's start is not the mail's time.
    state.SetIterationTime(seconds);
    fetch_ms += 1000.0 * Figure(result.output, "fetch_seconds");
  }
  state.counters["fetch_ms"] = fetch_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainRoundTrip)->Apply(RoundTripRuns);

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    std::printf("\nmedians of %d, milliseconds\n", kRounds);
    std::printf("%-10s %14s %8s %10s %12s %14s %7s\n", "attachment", "cryptomail", "send",
                "body load", "attach load", "plain mail", "ratio");
    for (const int64_t size : {kSmall, kMedium}) {
      const std::string arg = "/" + std::to_string(size) + "/iterations:1/repeats:" +
                              std::to_string(kRounds) + "/manual_time";
      const std::string ours = "BM_CryptomailRoundTrip" + arg;
      const std::string peer = "BM_PlainRoundTrip" + arg;
      const double crypto = r.RealTime(ours);
      const double plain = r.RealTime(peer);
      std::printf("%-10s %14.1f %8.1f %10.1f %12.1f %14.1f %6.2fx\n",
                  size == kSmall ? "10 KB" : "1 MB", crypto, r.Counter(ours, "send_ms"),
                  r.Counter(ours, "body_load_ms"), r.Counter(ours, "attachment_load_ms"), plain,
                  plain > 0 ? crypto / plain : 0.0);
    }
  });
  const int rc = zvk_bench::RunSideBySide(argc, argv, reporter);
  zvk_bench::RunEnvironmentHolder<Environment>().reset();
  return rc;
}
