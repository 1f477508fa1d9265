// links: zvk_email_simple
//
// IMAP at mailbox sizes, beside the curl command line against the same test
// Dovecot (testing/mail_servers.sh, IMAPS on loopback). Before the first run
// that needs it, the set-up writes straight into the user's mailbox (so a
// --benchmark_filter makes only its part). On a Dovecot with the Maildir++
// layout, taken in once by Dovecot:
//   M1000, M10000, M100000  folders of that many messages;
//   Big                     one message with a body of 50 MB.
// On a second Dovecot with the mbox layout (testing/mbox_folders.h), where a
// folder is a file and no list index is kept, so that the list shows the
// client's cost rather than Dovecot opening and indexing every folder:
//   F1k, F10k, F100k        folders with 1,000, 10,000 and 100,000 empty
//                           sub-folders on one level. No name is the start
//                           of another: `LIST "F1k" *` matches "F1k*".
//
//   Ours/Search/<n>: EmailsSearch of M<n> without a filter (log-in on the
//     transport's own connection, LIST "" "", EXAMINE, UID SEARCH, then the
//     FLAGS of every hit); a run counts only when all n come back. The
//     transport's log-in check before it (libcurl's connection) is not
//     timed.
//   Peer/CurlSearch/<n>: one run of `curl -X 'UID SEARCH ALL'` on M<n>; the
//     UIDs it printed are counted (its reader cuts a long answer line).
//   Peer/ImaplibSearch/<n>: Python's imaplib sends the commands of ours on
//     M<n> over one connection (log-in, STATUS, EXAMINE, UID SEARCH with the
//     criteria of ours (ALL and the default range's SENTSINCE), UID
//     FETCH (FLAGS) in the same pieces, LOGOUT); the time is the script's
//     own from connect to goodbye (no interpreter start), the hits the FLAGS
//     answers it counted. Ours logs in twice (libcurl's connection for
//     STATUS, the transport's own for the rest).
//   Ours/FoldersList/<n>: FoldersList of the set of n, every sub-folder in
//     the tree; a run counts only when all n are there.
//   Peer/CurlList/<n>: one run of `curl imaps://.../F<n/1000>k` (LIST
//     "F<n/1000>k" *); the folders it printed are counted (it fails on a
//     long answer).
//   Ours/Fetch50MB: EmailContent of the big message; the peak of the
//     process's resident memory during the call above what it held before
//     (/proc/self/clear_refs resets the peak), beside the message's size.
//   Peer/CurlFetch50MB: the curl program's own peak resident memory
//     (/usr/bin/time) for the same fetch written to /dev/null.
// Ours includes a log-in per iteration, as curl's and imaplib's runs do.
//
// Needs root and Dovecot; prints a note and skips otherwise. The take-in of
// the 100,000 messages takes a minute or more of Dovecot's time. Run
// from the source tree's root with ZVK_SOURCE_DIR set to it:
//   ZVK_SOURCE_DIR=$PWD build/release/bench/imap_sizes_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/mail_servers.h"
#include "testing/mbox_folders.h"
#include "zvk_email_base/search_filter.h"
#include "zvk_email_simple/imap_transport.h"

namespace {

constexpr int kSizes[] = {1000, 10000, 100000};
constexpr size_t kBigBody = 50 * 1000 * 1000;

struct eSizesMail {
  // The messages (Maildir++).
  std::unique_ptr<zvk_testing::MailServers> servers;
  std::string maildir;
  struct stat owner {};  // of the Maildir
  std::string curl_config;  // account and CA for every curl run
  std::set<int> messages_made;
  std::string big_uid;
  size_t big_size = 0;  // the body as fetched
  bool ready = false;
  // The folders (mbox).
  std::unique_ptr<zvk_testing::MailServers> folder_servers;
  std::string folder_curl_config;
  std::set<int> folders_made;
  bool folders_ready = false;
};

eSizesMail& Mail() {
  static eSizesMail mail;
  return mail;
}

// The folder of the set of `size` sub-folders: "F1k" for 1000.
std::string FolderSet(int size) { return "F" + std::to_string(size / 1000) + "k"; }

// A folder of the Maildir++ layout, owned like the Maildir.
bool MakeFolder(const std::string& maildir, const std::string& name, const struct stat& owner) {
  const std::string folder = maildir + "/." + name;
  for (const std::string& dir : {folder, folder + "/cur", folder + "/new", folder + "/tmp"}) {
    if (mkdir(dir.c_str(), 0700) != 0 || chown(dir.c_str(), owner.st_uid, owner.st_gid) != 0) {
      return false;
    }
  }
  return true;
}

bool WriteMessage(const std::string& cur, int i, const std::string& text, const struct stat& owner) {
  const std::string file = cur + "/" + std::to_string(1700000000 + i) + ".M" + std::to_string(i) +
                           "P1.bench:2,";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool owned = fchown(fd, owner.st_uid, owner.st_gid) == 0;
  close(fd);
  return done == text.size() && owned;
}

std::string Message(int i, const std::string& body) {
  return "From: Sender <sender@example.org>\r\nTo: tester@localhost\r\nSubject: m" +
         std::to_string(i) + "\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\nMessage-ID: <m" +
         std::to_string(i) + "@example.org>\r\n\r\n" + body;
}

std::string ImapsUrl(const zvk_testing::MailServers& servers, const std::string& path) {
  return "imaps://127.0.0.1:" + std::to_string(servers.imaps_port()) + "/" + path;
}

// A curl configuration file beside the servers' own: account and CA.
std::string WriteCurlConfig(const zvk_testing::MailServers& servers) {
  const std::string file = servers.folder() + "/sizes-curl.cfg";
  if (!zvk_testing::WriteFile(file, "user = \"" + servers.user() + ":" + servers.password() +
                                        "\"\ncacert = \"" + servers.cert_file() +
                                        "\"\nsilent\n")) {
    return std::string();
  }
  return file;
}

// The Dovecot of the folder sets; the message runs do without it.
void PrepareFolders() {
  eSizesMail& mail = Mail();
  mail.folder_servers = std::make_unique<zvk_testing::MailServers>();
  mail.folder_servers->SetLayout("mbox");
  if (!mail.folder_servers->Start()) {
    std::fprintf(stderr, "imap_sizes_bench: no test Dovecot for the folders: %s\n",
                 mail.folder_servers->Error().c_str());
    return;
  }
  mail.folder_curl_config = WriteCurlConfig(*mail.folder_servers);
  mail.folders_ready = !mail.folder_curl_config.empty();
}

bool Prepare() {
  eSizesMail& mail = Mail();
  PrepareFolders();
  mail.servers = std::make_unique<zvk_testing::MailServers>();
  if (!mail.servers->Start()) {
    std::fprintf(stderr, "imap_sizes_bench: no test Dovecot: %s\n", mail.servers->Error().c_str());
    return false;
  }
  zvk_testing::MailServers& servers = *mail.servers;
  {
    // Dovecot makes the Maildir at the first log-in.
    zvk_testing::ImapConnection imap(30);
    if (!imap.Open(servers.imap_port()) || !imap.Login(servers.user(), servers.password()) ||
        !imap.TaggedOk(imap.Command("STATUS INBOX (MESSAGES)"))) {
      return false;
    }
  }
  mail.maildir = servers.folder() + "/home/" + servers.user() + "/Maildir";
  if (stat(mail.maildir.c_str(), &mail.owner) != 0) return false;
  mail.curl_config = WriteCurlConfig(servers);
  mail.ready = !mail.curl_config.empty();
  return mail.ready;
}

// One command on its own connection to `servers`; its lines, or none when it
// failed.
std::vector<std::string> LookOnce(const zvk_testing::MailServers& servers,
                                  const std::string& command) {
  zvk_testing::ImapConnection imap(3600);
  if (!imap.Open(servers.imap_port()) || !imap.Login(servers.user(), servers.password())) return {};
  std::vector<std::string> lines = imap.Command(command);
  if (!imap.TaggedOk(lines)) return {};
  return lines;
}

// Dovecot takes in what was made behind its back at the next look (LIST,
// STATUS, SELECT): done once here, outside the timed runs.
std::vector<std::string> TakeIn(const std::string& command) {
  return LookOnce(*Mail().servers, command);
}

// The folder M<size> of `size` messages, made on first use.
bool EnsureMessages(int size) {
  eSizesMail& mail = Mail();
  if (!mail.messages_made.insert(size).second) return true;
  const std::string folder = "M" + std::to_string(size);
  if (!MakeFolder(mail.maildir, folder, mail.owner)) return false;
  for (int i = 1; i <= size; ++i) {
    if (!WriteMessage(mail.maildir + "/." + folder + "/cur", i, Message(i, "text\r\n"), mail.owner)) {
      return false;
    }
  }
  if (TakeIn("LIST \"\" *").empty() || TakeIn("STATUS " + folder + " (MESSAGES)").empty()) {
    return false;
  }
  // The search of ours once, outside the timed runs: Dovecot reads the date
  // of every message at the first SENTSINCE and keeps it in its cache, a
  // cost that would fall on whichever side ran first.
  const std::optional<std::string> search =
      xEmail::BuildImapSearch(xEmail::eSearchRange(), static_cast<uint32_t>(size),
                              xEmail::eSearchFilter());
  zvk_testing::ImapConnection imap(3600);
  return search && imap.Open(mail.servers->imap_port()) &&
         imap.Login(mail.servers->user(), mail.servers->password()) &&
         imap.TaggedOk(imap.Command("EXAMINE " + folder)) &&
         imap.TaggedOk(imap.Command("UID " + *search));
}

// The folder set of `size` sub-folders, made on first use; one list outside
// the timed runs reads it into the file system's cache.
bool EnsureFolders(int size) {
  eSizesMail& mail = Mail();
  if (!mail.folders_made.insert(size).second) return true;
  const std::string parent = FolderSet(size);
  const std::string error = zvk_testing::MakeMboxFolders(
      *mail.folder_servers, parent, size, [](int i) { return "f" + std::to_string(i); });
  if (!error.empty()) {
    std::fprintf(stderr, "imap_sizes_bench: %s\n", error.c_str());
    return false;
  }
  return !LookOnce(*mail.folder_servers, "LIST \"" + parent + "\" *").empty();
}

// The folder Big with one message of a 50 MB body, made on first use.
bool EnsureBig() {
  eSizesMail& mail = Mail();
  if (!mail.big_uid.empty()) return true;
  if (!MakeFolder(mail.maildir, "Big", mail.owner)) return false;
  std::string body;
  body.reserve(kBigBody + 80);
  for (size_t line = 0; body.size() < kBigBody; ++line) {
    std::string text = "line " + std::to_string(line) + " ";
    text.resize(76, 'x');
    body += text + "\r\n";
  }
  mail.big_size = body.size();
  if (!WriteMessage(mail.maildir + "/.Big/cur", 1, Message(1, body), mail.owner)) return false;
  if (TakeIn("LIST \"\" *").empty()) return false;
  zvk_testing::MailServers& servers = *mail.servers;
  zvk_testing::ImapConnection imap(60);
  if (!imap.Open(servers.imap_port()) || !imap.Login(servers.user(), servers.password()) ||
      !imap.TaggedOk(imap.Command("EXAMINE Big"))) {
    return false;
  }
  for (const std::string& line : imap.Command("UID SEARCH ALL")) {
    if (line.rfind("* SEARCH ", 0) == 0) mail.big_uid = line.substr(9);
  }
  return !mail.big_uid.empty();
}

xEmailSimple::eAuthCredentials Credentials(const zvk_testing::MailServers& servers) {
  xEmailSimple::g_transportCaFile.Set(servers.cert_file());
  // The answers at 100,000 can take more than the default 20 s on a loaded
  // machine.
  xEmailSimple::g_transportTimeout.Set(3600);
  xEmailSimple::eAuthCredentials credentials;
  credentials.server = "127.0.0.1";
  credentials.port = static_cast<uint16_t>(servers.imaps_port());
  credentials.login = servers.address();
  credentials.password = servers.password();
  return credentials;
}

// One iteration's transport that passed its log-in check, or null.
std::unique_ptr<xEmailSimple::eIMAPTransport> Open(benchmark::State& state,
                                                   const zvk_testing::MailServers& servers) {
  auto imap = std::make_unique<xEmailSimple::eIMAPTransport>();
  xEmailSimple::eTransferResult result;
  if (!imap->eTransport::Init(Credentials(servers)) ||
      imap->Init(result) != xEmailSimple::SUCCESS) {
    state.SkipWithError(("log-in failed: " + result.text).c_str());
    return nullptr;
  }
  return imap;
}

void BM_Ours_Search(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  if (!Mail().ready || !EnsureMessages(size)) return state.SkipWithError("no test Dovecot");
  size_t hits_seen = 0;
  for (auto _ : state) {
    // The log-in check (libcurl's connection) is left out of the time: the
    // search logs in on the transport's own connection, as imaplib does once.
    state.PauseTiming();
    auto imap = Open(state, *Mail().servers);
    state.ResumeTiming();
    if (imap == nullptr) return;
    std::vector<xEmail::eEmailDesc> hits;
    xEmailSimple::eTransferResult result;
    if (imap->EmailsSearch("M" + std::to_string(size), xEmail::eSearchRange(), nullptr, hits,
                           result) != xEmail::eEmailsSearchResult::SUCCESS ||
        hits.size() != static_cast<size_t>(size)) {
      return state.SkipWithError(("search failed: " + std::to_string(hits.size()) + " hits, " +
                                  result.text)
                                     .c_str());
    }
    hits_seen = hits.size();
  }
  state.counters["hits"] = static_cast<double>(hits_seen);
}

void BM_Peer_CurlSearch(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  if (!Mail().ready || !EnsureMessages(size)) return state.SkipWithError("no test Dovecot");
  const std::string url = ImapsUrl(*Mail().servers, "M" + std::to_string(size));
  const std::string command = "curl -K " + zvk_testing::ShellQuote(Mail().curl_config) +
                              " -X 'UID SEARCH ALL' " + zvk_testing::ShellQuote(url) +
                              " | tr -d '\\r' | tr ' ' '\\n' | grep -c '^[0-9][0-9]*$'";
  double uids = 0;
  for (auto _ : state) {
    const zvk_testing::CommandResult run = zvk_testing::RunCommand(command);
    uids = std::atof(run.output.c_str());
  }
  state.counters["uids"] = uids;
}

void BM_Ours_FoldersList(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  if (!Mail().folders_ready || !EnsureFolders(size)) return state.SkipWithError("no test Dovecot");
  const std::string parent = FolderSet(size);
  size_t children = 0;
  for (auto _ : state) {
    auto imap = Open(state, *Mail().folder_servers);
    if (imap == nullptr) return;
    xEmail::eFolders folders;
    xEmailSimple::eTransferResult result;
    if (imap->FoldersList(parent, folders, result) != xEmail::eFoldersListResult::SUCCESS) {
      return state.SkipWithError(("list failed: " + result.text).c_str());
    }
    const auto top = folders.FindByPath(parent);
    children = top == nullptr ? 0 : top->children.size();
    if (children != static_cast<size_t>(size)) {
      return state.SkipWithError(("list incomplete: " + std::to_string(children)).c_str());
    }
  }
  state.counters["folders"] = static_cast<double>(children);
}

void BM_Peer_CurlList(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  if (!Mail().folders_ready || !EnsureFolders(size)) return state.SkipWithError("no test Dovecot");
  eSizesMail& mail = Mail();
  const std::string command = "curl -K " + zvk_testing::ShellQuote(mail.folder_curl_config) +
                              " --max-time 3600 " +
                              zvk_testing::ShellQuote(ImapsUrl(*mail.folder_servers,
                                                               FolderSet(size))) +
                              " | grep -c '^\\* LIST '";
  double lines = 0;
  for (auto _ : state) {
    const zvk_testing::CommandResult run = zvk_testing::RunCommand(command);
    lines = std::atof(run.output.c_str());
  }
  // The parent is listed with its sub-folders.
  state.counters["folders"] = lines > 0 ? lines - 1 : 0;
}

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

void BM_Ours_Fetch50MB(benchmark::State& state) {
  eSizesMail& mail = Mail();
  if (!mail.ready || !EnsureBig()) return state.SkipWithError("no test Dovecot");
  double peak_mb = 0;
  for (auto _ : state) {
    auto imap = Open(state, *mail.servers);
    if (imap == nullptr) return;
    // The peak starts again at the present size.
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    const long before = StatusKb("VmRSS");
    std::string content;
    xEmailSimple::eTransferResult result;
    if (imap->EmailContent("Big", mail.big_uid, content, result) !=
            xEmail::eEmailResult::SUCCESS ||
        content.size() != mail.big_size) {
      return state.SkipWithError(("fetch failed: " + std::to_string(content.size()) + " bytes, " +
                                  result.text)
                                     .c_str());
    }
    peak_mb = static_cast<double>(StatusKb("VmHWM") - before) / 1000.0;
  }
  state.counters["peak_MB"] = peak_mb;
  state.counters["size_MB"] = static_cast<double>(mail.big_size) / 1e6;
}

void BM_Peer_CurlFetch50MB(benchmark::State& state) {
  eSizesMail& mail = Mail();
  if (!mail.ready || !EnsureBig()) return state.SkipWithError("no test Dovecot");
  const std::string command =
      "/usr/bin/time -f 'peak %M' curl -K " + zvk_testing::ShellQuote(mail.curl_config) +
      " -o /dev/null " +
      zvk_testing::ShellQuote(
          ImapsUrl(*mail.servers, "Big;UID=" + mail.big_uid + ";SECTION=TEXT")) +
      " 2>&1 | sed -n 's/^peak //p'";
  double peak_mb = 0;
  for (auto _ : state) {
    const zvk_testing::CommandResult run = zvk_testing::RunCommand(command);
    peak_mb = std::atof(run.output.c_str()) / 1000.0;
  }
  state.counters["peak_MB"] = peak_mb;
  state.counters["size_MB"] = static_cast<double>(mail.big_size) / 1e6;
}

// The imaplib client of Peer/ImaplibSearch: prints "<microseconds> <hits>".
constexpr const char* kImaplibSearch = R"py(import imaplib, ssl, sys, time
host, port, user, password, ca, box, criteria = sys.argv[1:8]
imaplib._MAXLINE = 1 << 26
start = time.monotonic()
imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=ssl.create_default_context(cafile=ca))
imap.login(user, password)
imap.status(box, "(MESSAGES)")
imap.select(box, readonly=True)
kind, data = imap.uid("SEARCH", None, criteria)
uids = sorted(set(int(u) for u in data[0].split()))
sets, piece, i = [], "", 0
while i < len(uids):
    last = i
    while last + 1 < len(uids) and uids[last + 1] == uids[last] + 1:
        last += 1
    run = str(uids[i]) + (":" + str(uids[last]) if last > i else "")
    if piece and len(piece) + 1 + len(run) > 7000:
        sets.append(piece)
        piece = ""
    piece = piece + "," + run if piece else run
    i = last + 1
if piece:
    sets.append(piece)
hits = 0
for one in sets:
    kind, data = imap.uid("FETCH", one, "(FLAGS)")
    hits += sum(1 for d in data if d and b"FLAGS" in (d if isinstance(d, bytes) else d[0]))
imap.logout()
print(int((time.monotonic() - start) * 1e6), hits)
)py";

void BM_Peer_ImaplibSearch(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  if (!Mail().ready || !EnsureMessages(size)) return state.SkipWithError("no test Dovecot");
  const zvk_testing::MailServers& servers = *Mail().servers;
  // The search criteria of ours, word for word (the default range's
  // SENTSINCE has Dovecot read the date of every message, which ALL alone
  // does not).
  const std::optional<std::string> criteria =
      xEmail::BuildImapSearch(xEmail::eSearchRange(), static_cast<uint32_t>(size),
                              xEmail::eSearchFilter());
  if (!criteria || criteria->rfind("SEARCH ", 0) != 0) return state.SkipWithError("no criteria");
  const std::string script = servers.folder() + "/sizes-imaplib.py";
  if (!zvk_testing::WriteFile(script, kImaplibSearch)) return state.SkipWithError("no script");
  const std::string command =
      "python3 " + zvk_testing::ShellQuote(script) + " 127.0.0.1 " +
      std::to_string(servers.imaps_port()) + " " + zvk_testing::ShellQuote(servers.user()) + " " +
      zvk_testing::ShellQuote(servers.password()) + " " +
      zvk_testing::ShellQuote(servers.cert_file()) + " M" + std::to_string(size) + " " +
      zvk_testing::ShellQuote(criteria->substr(std::string("SEARCH ").size()));
  double hits = 0;
  for (auto _ : state) {
    const zvk_testing::CommandResult run = zvk_testing::RunCommand(command + " 2>&1");
    long long microseconds = 0;
    if (std::sscanf(run.output.c_str(), "%lld %lf", &microseconds, &hits) != 2) {
      return state.SkipWithError(("imaplib failed: " + run.output).c_str());
    }
    state.SetIterationTime(static_cast<double>(microseconds) / 1e6);
  }
  state.counters["hits"] = hits;
}

// The runs at 100,000 take seconds.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const int size : kSizes) b->Arg(size);
}

BENCHMARK(BM_Ours_Search)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_Peer_CurlSearch)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_Peer_ImaplibSearch)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3);
BENCHMARK(BM_Ours_FoldersList)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_Peer_CurlList)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_Ours_Fetch50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Peer_CurlFetch50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) {
    std::fprintf(stderr, "imap_sizes_bench: set-up failed; the message runs are skipped\n");
  }
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    // The run names carry the options ("BM_Ours_Search/1000/iterations:3/real_time").
    const auto run_of = [&r](const std::string& name) -> const zvk_bench::RunFigures* {
      for (const auto& [run, figures] : r.runs()) {
        if (run == name || run.rfind(name + "/", 0) == 0) return &figures;
      }
      return nullptr;
    };
    const auto time_of = [&](const std::string& name) {
      const zvk_bench::RunFigures* figures = run_of(name);
      return figures == nullptr ? 0.0 : figures->real_time;
    };
    const auto counter_of = [&](const std::string& name, const std::string& key) {
      const zvk_bench::RunFigures* figures = run_of(name);
      return figures == nullptr ? 0.0 : figures->Counter(key);
    };
    std::printf("\nIMAPS on loopback (Dovecot; the folders in the mbox layout), a log-in per "
                "run:\n");
    std::printf("%8s  %22s  %22s  %22s  %22s\n", "size", "ours search ms (hits)",
                "curl search ms (UIDs)", "ours list ms (folders)", "curl list ms (folders)");
    for (const int size : kSizes) {
      const std::string n = "/" + std::to_string(size);
      std::printf("%8d  %12.1f (%7.0f)  %12.1f (%7.0f)  %12.1f (%7.0f)  %12.1f (%7.0f)\n", size,
                  time_of("BM_Ours_Search" + n), counter_of("BM_Ours_Search" + n, "hits"),
                  time_of("BM_Peer_CurlSearch" + n), counter_of("BM_Peer_CurlSearch" + n, "uids"),
                  time_of("BM_Ours_FoldersList" + n),
                  counter_of("BM_Ours_FoldersList" + n, "folders"),
                  time_of("BM_Peer_CurlList" + n), counter_of("BM_Peer_CurlList" + n, "folders"));
    }
    std::printf("\nThe same search commands from Python's imaplib (its own time, one log-in):\n");
    std::printf("%8s  %22s  %24s  %8s\n", "size", "ours search ms (hits)",
                "imaplib search ms (hits)", "ratio");
    for (const int size : kSizes) {
      const std::string n = "/" + std::to_string(size);
      const double ours = time_of("BM_Ours_Search" + n);
      const double peer = time_of("BM_Peer_ImaplibSearch" + n);
      std::printf("%8d  %12.1f (%7.0f)  %14.1f (%7.0f)  %8.2f\n", size, ours,
                  counter_of("BM_Ours_Search" + n, "hits"), peer,
                  counter_of("BM_Peer_ImaplibSearch" + n, "hits"), peer > 0 ? ours / peer : 0.0);
    }
    std::printf("\nfetch of a %.1f MB body: ours %.1f ms, peak %.1f MB; curl %.1f ms, peak %.1f MB\n",
                counter_of("BM_Ours_Fetch50MB", "size_MB"), time_of("BM_Ours_Fetch50MB"),
                counter_of("BM_Ours_Fetch50MB", "peak_MB"), time_of("BM_Peer_CurlFetch50MB"),
                counter_of("BM_Peer_CurlFetch50MB", "peak_MB"));
  });
  const int status = zvk_bench::RunSideBySide(argc, argv, reporter);
  Mail().servers.reset();
  Mail().folder_servers.reset();
  return status;
}
