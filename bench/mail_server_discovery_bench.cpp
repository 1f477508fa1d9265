// links: zvk_client_api_with_email
//
// Time from a discovery request to its answer, against the loopback HTTPS
// peer of testing/discovery_peers.sh, printed beside the lookup deadline:
//   - all alive: every source answers at once;
//   - one slow: the autoconfiguration document (the source ranked first)
//     comes after 400 ms, Autodiscover answers at once; its answer must wait;
//   - one slow, lower ranked: Autodiscover's own-domain host is slow, the
//     autoconfiguration document answers at once and decides alone;
//   - all dead: every host refuses the connection; the built-in table still
//     answers IMAP;
//   - all silent: every host accepts and never answers in time; the answer
//     (IMAP from the table) comes at the deadline.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "client_api_with_email/mail_server_discovery.h"
#include "testing/discovery_peers.h"
#include "zvk_base/error.h"

namespace {

using namespace xClientWithEmail;

// The names the loopback peer stands for. The routes and host settings in BM_TimeToResult repeat
// these names as literals, so a name changed here has to change there too.
const std::vector<std::string> kNames = {"example.test", "autodiscover.example.test", "ispdb.test",
                                         "o365.test"};
// One constant feeds the finder's setting, the counter and the printed table, so the deadline
// shown is the one that was set.
constexpr int kDeadlineMs = 2000;

// The flags are plain bools without a lock: the callback has to run on the thread that calls
// DeliverResults and polls them.
class eWaiter : public iEmailRequisitesRequestProcessor {
 public:
  // Success is judged by the IMAP settings in the request alone; the leading bool and both
  // settings arguments are ignored.
  void OnRequisitesFound(bool, const eSearchRequest& request, const eEmailConnectionSettings&,
                         const eEmailConnectionSettings&) override {
    answered = true;
    imap_valid = request.imap.IsValid();
  }
  bool answered = false;
  bool imap_valid = false;
};

class QuietConsole : public xConsole::eOutputInterfaceBase {
 public:
  void WriteToFile(const std::string&, int) override {}
  void WriteToView(const std::string&, int) override {}
};

// Binds a loopback socket without listening, reads back the port the kernel chose and closes it,
// so a connection there is refused. Returns 0 when bind or getsockname fails.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialization leaves sin_port at 0, which asks the kernel for a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string Autoconfig() {
  return "<clientConfig><emailProvider><domain>example.test</domain>"
         "<incomingServer type=\"imap\"><hostname>imap.example.test</hostname><port>993</port>"
         "<socketType>SSL</socketType></incomingServer><outgoingServer type=\"smtp\">"
         "<hostname>smtp.example.test</hostname><port>465</port><socketType>SSL</socketType>"
         "</outgoingServer></emailProvider></clientConfig>";
}

// Names the same servers and ports as Autoconfig(), so the outcome does not depend on which source
// decides.
std::string Autodiscover() {
  return "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/"
         "responseschema/2006\"><Response xmlns=\"http://schemas.microsoft.com/exchange/"
         "autodiscover/outlook/responseschema/2006a\"><Account><AccountType>email</AccountType>"
         "<Protocol><Type>IMAP</Type><Server>imap.example.test</Server><Port>993</Port></Protocol>"
         "<Protocol><Type>SMTP</Type><Server>smtp.example.test</Server><Port>465</Port></Protocol>"
         "</Account></Response></Autodiscover>";
}

// The order matters: the reserved table is chosen with `>= ALL_DEAD`, and PrintTable indexes its
// names by these values up to ALL_SILENT.
enum eCase { ALL_ALIVE, ONE_SLOW, ONE_SLOW_LOWER, ALL_DEAD, ALL_SILENT };

void BM_TimeToResult(benchmark::State& state) {
  // Static because SetOutputInterface is handed its address and this function returns after each
  // case.
  static QuietConsole console;
  xConsole::SetOutputInterface(&console);
  zvk_testing::DiscoveryPeer peer(kNames);
  if (!peer.IsRunning()) {
    state.SkipWithError(peer.Error().c_str());
    return;
  }
  const auto which = static_cast<eCase>(state.range(0));
  std::string connect_to = peer.ConnectTo(kNames);
  if (which == ALL_DEAD) {
    connect_to.clear();
    const int closed = ClosedPort();
    for (const std::string& name : kNames) {
      connect_to += (connect_to.empty() ? "" : ";") + name + ":443:127.0.0.1:" +
                    std::to_string(closed);
    }
  }
  g_emailServerFinderConnectTo.Set(connect_to);
  g_emailServerFinderCAFile.Set(peer.CaFile());
  g_httpAddress.Set("ispdb.test");
  g_emailServerFinderOffice365Host.Set("o365.test");
  g_emailServerFinderDeadlineMs.Set(kDeadlineMs);
  // 20000 ms is ten times the deadline, so in ALL_SILENT no route can answer in time. For ALL_DEAD
  // the delay is 0 but has no effect, as connections never reach the peer.
  const int slow = which == ALL_SILENT ? 20000 : 0;
  peer.SetRoute("ispdb.test", "GET", 200, which == ONE_SLOW ? 400 : slow, Autoconfig());
  peer.SetRoute("example.test", "POST", 200, which == ONE_SLOW_LOWER ? 400 : slow, Autodiscover());
  peer.SetRoute("autodiscover.example.test", "POST", 200, slow, Autodiscover());
  peer.SetRoute("o365.test", "POST", 200, slow, Autodiscover());

  eServersReservedTable table;
  table.incoming.push_back({"imap.table.test", which >= ALL_DEAD ? "example.test" : "none.test",
                            993, xEmail::ENCRYPTION_TLS});
  eEmailRequisitesDiscoverer discoverer(table);
  if (!discoverer.Start()) {
    state.SkipWithError("the discoverer did not start");
    return;
  }
  bool all_found = true;
  for (auto _ : state) {
    auto waiter = std::make_shared<eWaiter>();
    if (!discoverer.AddRequest(eEmail("user@example.test"), "secret", waiter)) break;
    // Results are handed over by DeliverResults, so this thread must keep calling it. The 200
    // microsecond sleep is the polling step, and it adds at most about that much to a figure.
    while (!waiter->answered) {
      discoverer.DeliverResults();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // One search without IMAP settings keeps this false, and the whole case is then reported as an
    // error.
    all_found = all_found && waiter->imap_valid;
  }
  discoverer.Shutdown();
  if (!all_found) state.SkipWithError("a search gave no IMAP settings");
  state.counters["deadline_ms"] = kDeadlineMs;
}
// Real time is needed because the waiting is mostly sleep, which CPU time would not show. Five
// iterations of ALL_SILENT take about 10 s at a 2 s deadline.
BENCHMARK(BM_TimeToResult)
    ->ArgName("case")
    ->Arg(ALL_ALIVE)
    ->Arg(ONE_SLOW)
    ->Arg(ONE_SLOW_LOWER)
    ->Arg(ALL_DEAD)
    ->Arg(ALL_SILENT)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void PrintTable(const zvk_bench::SideBySideReporter& reporter) {
  const char* names[] = {"all alive", "one slow (autoconfig, 400 ms)",
                         "one slow (Autodiscover, 400 ms)", "all dead (refused)",
                         "all silent (past the deadline)"};
  std::printf("\n%-34s %14s %12s\n", "sources", "to result, ms", "deadline, ms");
  for (int i = 0; i <= ALL_SILENT; ++i) {
    // Must equal the name the library builds from the registration, for example
    // "BM_TimeToResult/case:3/iterations:5/real_time". Changing Iterations, ArgName or UseRealTime
    // there means changing this string.
    const std::string run = "BM_TimeToResult/case:" + std::to_string(i) +
                            "/iterations:5/real_time";
    std::printf("%-34s %14.1f %12d\n", names[i], reporter.RealTime(run), kDeadlineMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zvk_bench::SideBySideReporter reporter(PrintTable);
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
