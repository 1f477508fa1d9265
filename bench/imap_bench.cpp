// links: zvk_email_simple
//
// Finding and reading carrier messages over IMAP, beside the curl command
// line. A test Dovecot (testing/mail_servers.sh, IMAPS on loopback) holds
// 1,000 messages with the link header; one iteration searches the folder by
// that header (STATUS, UID SEARCH, the FLAGS of the hits) and fetches the
// header of every hit.
//
//   Ours/SearchFetch: the IMAP transport, one log-in per iteration, every
//     command a transfer on the kept connection.
//   Peer/CurlCli: one run of the curl program doing the same commands over
//     one connection (a config file: STATUS, UID SEARCH, UID FETCH FLAGS of
//     the same UIDs in batches of 50, since libcurl refuses a long answer of
//     a custom command, then the 1,000 header fetches as URLs). Ours fetches
//     the FLAGS in one command (the UIDs as a range) and reads the search and
//     the headers on a second connection of its own; it also decodes every
//     header (MIME decoder); curl only prints it.
//
// Needs root and Dovecot, like the tests; prints a note and skips otherwise.
// Run from the source tree's root with ZVK_SOURCE_DIR set to it (the server
// script is found through it):
//   ZVK_SOURCE_DIR=$PWD build/release/bench/imap_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "zvk_email_simple/imap_transport.h"
#include "testing/mail_servers.h"

namespace {

constexpr int kMessages = 1000;
const char kLink[] = "https://q.example/l/0f3a9c51e2";

struct eBenchMail {
  std::unique_ptr<zvk_testing::MailServers> servers;
  std::vector<std::string> uids;
  std::string curl_config;
  bool ready = false;
};

eBenchMail& Mail() {
  static eBenchMail mail;
  return mail;
}

std::string Message(int i) {
  return "From: Sender <sender@example.org>\r\nTo: tester@localhost\r\nSubject: carrier " +
         std::to_string(i) + "\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\nMessage-ID: <c" +
         std::to_string(i) + "@example.org>\r\nx-quorvexlink: " + kLink +
         "\r\nContent-Type: text/plain\r\n\r\nA cryptomail is waiting at the link.\r\n";
}

bool Prepare() {
  eBenchMail& mail = Mail();
  mail.servers = std::make_unique<zvk_testing::MailServers>();
  if (!mail.servers->Start()) {
    std::fprintf(stderr, "imap_bench: no test Dovecot: %s\n", mail.servers->Error().c_str());
    return false;
  }
  zvk_testing::MailServers& servers = *mail.servers;
  zvk_testing::ImapConnection imap(30);
  if (!imap.Open(servers.imap_port()) || !imap.Login(servers.user(), servers.password())) {
    return false;
  }
  for (int i = 0; i < kMessages; ++i) {
    const std::string message = Message(i);
    // LITERAL+: the message follows the command without a continuation.
    if (!imap.TaggedOk(imap.Command("APPEND INBOX {" + std::to_string(message.size()) + "+}\r\n" +
                                    message))) {
      return false;
    }
  }
  if (!imap.TaggedOk(imap.Command("SELECT INBOX"))) return false;
  for (const std::string& line : imap.Command("UID SEARCH ALL")) {
    if (line.rfind("* SEARCH ", 0) != 0) continue;
    size_t pos = 9;
    while (pos < line.size()) {
      size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      mail.uids.push_back(line.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  if (mail.uids.size() != static_cast<size_t>(kMessages)) return false;

  // The curl run: the same commands, every segment with the account and CA.
  const std::string base = "imaps://127.0.0.1:" + std::to_string(servers.imaps_port());
  std::string common = "user = \"" + servers.user() + ":" + servers.password() +
                       "\"\ncacert = \"" + servers.cert_file() + "\"\nsilent\nshow-error\n";
  // The FLAGS in batches of 50 UIDs: libcurl refuses an answer of more than
  // about a hundred lines.
  std::string config = common + "request = \"STATUS INBOX (MESSAGES)\"\nurl = \"" + base +
                       "/\"\nnext\n" + common +
                       "request = \"UID SEARCH ALL (SENTSINCE 31-Dec-2017) HEADER "
                       "\\\"x-quorvexlink\\\" \\\"" +
                       kLink + "\\\"\"\nurl = \"" + base + "/INBOX\"\nnext\n";
  for (size_t first = 0; first < mail.uids.size(); first += 50) {
    std::string set;
    for (size_t i = first; i < std::min(mail.uids.size(), first + 50); ++i) {
      set += (set.empty() ? "" : ",") + mail.uids[i];
    }
    config += common + "request = \"UID FETCH " + set + " (FLAGS)\"\nurl = \"" + base +
              "/INBOX\"\nnext\n";
  }
  config += common;
  for (const std::string& uid : mail.uids) {
    config += "url = \"" + base + "/INBOX;UID=" + uid + ";SECTION=HEADER\"\n";
  }
  mail.curl_config = servers.folder() + "/bench-curl.cfg";
  if (!zvk_testing::WriteFile(mail.curl_config, config)) return false;
  mail.ready = true;
  return true;
}

void BM_Ours_SearchFetch(benchmark::State& state) {
  eBenchMail& mail = Mail();
  if (!mail.ready) {
    state.SkipWithError("no test Dovecot");
    return;
  }
  zvk_testing::MailServers& servers = *mail.servers;
  xEmailSimple::g_transportCaFile.Set(servers.cert_file());
  xEmailSimple::eAuthCredentials credentials;
  credentials.server = "127.0.0.1";
  credentials.port = static_cast<uint16_t>(servers.imaps_port());
  credentials.login = servers.address();
  credentials.password = servers.password();
  xEmail::eSearchFilter filter;
  filter.header = {"x-quorvexlink", kLink};
  size_t headers = 0;
  for (auto _ : state) {
    xEmailSimple::eIMAPTransport imap;
    xEmailSimple::eTransferResult result;
    if (!imap.eTransport::Init(credentials) || imap.Init(result) != xEmailSimple::SUCCESS) {
      state.SkipWithError(("log-in failed: " + result.text).c_str());
      return;
    }
    std::vector<xEmail::eEmailDesc> hits;
    const xEmail::eEmailsSearchResult found =
        imap.EmailsSearch("INBOX", xEmail::eSearchRange(), &filter, hits, result);
    if (found != xEmail::eEmailsSearchResult::SUCCESS ||
        hits.size() != static_cast<size_t>(kMessages)) {
      state.SkipWithError(("search failed: " + std::to_string(static_cast<int>(found)) + ", " +
                           std::to_string(hits.size()) + " hits, " + result.text)
                              .c_str());
      return;
    }
    for (const xEmail::eEmailDesc& hit : hits) {
      xEmail::eEmailHeader header;
      if (imap.EmailHeader("INBOX", hit.id, header, result) != xEmail::eEmailResult::SUCCESS ||
          header.subject.empty()) {
        state.SkipWithError("fetch failed");
        return;
      }
      ++headers;
    }
  }
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(headers),
                                                   benchmark::Counter::kIsRate);
}

void BM_Peer_CurlCli(benchmark::State& state) {
  eBenchMail& mail = Mail();
  if (!mail.ready) {
    state.SkipWithError("no test Dovecot");
    return;
  }
  size_t headers = 0;
  for (auto _ : state) {
    // The count of fetched headers, then curl's errors (none expected).
    const zvk_testing::CommandResult run = zvk_testing::RunCommand(
        "{ curl -K " + zvk_testing::ShellQuote(mail.curl_config) +
        " 2>&3 | grep -c '^Subject: '; } 3>&1");
    if (std::atoi(run.output.c_str()) != kMessages || run.output.find("curl:") != std::string::npos) {
      state.SkipWithError(("curl run failed: " + run.output.substr(0, 200)).c_str());
      return;
    }
    headers += kMessages;
  }
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(headers),
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Ours_SearchFetch)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Peer_CurlCli)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) std::fprintf(stderr, "imap_bench: set-up failed; the runs are skipped\n");
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    // The run names carry the options ("BM_Ours_SearchFetch/min_time:.../real_time").
    const auto time_of = [&r](const std::string& name) {
      for (const auto& [run, figures] : r.runs()) {
        if (run.rfind(name, 0) == 0) return figures.real_time;
      }
      return 0.0;
    };
    const double ours = time_of("BM_Ours_SearchFetch");
    const double peer = time_of("BM_Peer_CurlCli");
    std::printf(
        "\nsearch by link header + %d header fetches over IMAPS (Dovecot, loopback):\n"
        "  ours (IMAP transport)  %8.1f ms\n  peer (curl program)    %8.1f ms\n",
        kMessages, ours, peer);
  });
  const int status = zvk_bench::RunSideBySide(argc, argv, reporter);
  Mail().servers.reset();
  return status;
}
