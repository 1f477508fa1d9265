// A host that ends its process with the client still open, in each way a
// real host ends: exit() from main, from inside a handler, from another host
// thread while the main thread is inside Update, from a SIGTERM handler that
// runs on one of the library's own threads, exit() in a forked child, and a
// second client after a first one on another folder. Each host is a child
// process with an account logged in on the loopback mail servers, its
// service account authorized and a large attachment uploading when it ends.
// Each must end within ten seconds of its exit() with the code it gave,
// without a sanitizer report, a core or a crash report, and without a host
// handler called once the exit began; the database opens again with what was
// committed, and each client's log is in its own folder.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_api_with_email/client_with_mail_api.h"
#include "client_api_with_email/cryptomail_test_support.h"
#include "testing/child_process.h"
#include "testing/sanitizers.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xClientWithEmail {
namespace {

using zvk_testing::RunCommand;
using zvk_testing::ShellQuote;

enum class eExitWay {
  kMain,           // exit() on the host's thread, between two Updates
  kHandler,        // exit() inside a sender handler, inside Update
  kOtherThread,    // exit() on a second host thread while the first pumps Update
  kSignal,         // a SIGTERM handler that calls exit() runs on a library thread
  kForkedChild,    // a forked child calls exit(); the host goes on, then exits
  kTwoClients,     // a client on folder A destroyed, one on folder B left open
};

struct eExitCase {
  const char* name;
  eExitWay way;
  const char* thread;  // kSignal: the library thread's name
  int code;            // the status the host gives exit()
  int runs;
  // The shut-down ends within its bound. A signal on some library threads
  // stops them where the shut-down waits for them (the process then ends
  // at the bound, without the rest of the shut-down).
  bool completes;
};

void PrintTo(const eExitCase& c, std::ostream* out) { *out << c.name; }

// Written to the child's output.
constexpr char kExitCalled[] = "EXIT CALLED AT ";
constexpr char kHandlerAfterExit[] = "HOST HANDLER CALLED AFTER EXIT BEGAN: ";
constexpr char kForkedChildEnded[] = "FORKED CHILD ENDED ";
constexpr char kShutDownComplete[] = "THE CLIENT WAS SHUT DOWN AT EXIT";
constexpr int kNoMailServers = 77;
constexpr int kSignalExitCode = 7;
constexpr int kForkedChildCode = 3;
// Ending takes at most this long from the exit() call.
constexpr double kExitLimitSeconds = 10.0;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// ---- the host in the child process ----------------------------------------

// Set by the host just before exit() on the one thread that calls into the
// client: after that, any handler call is one after the exit began.
std::atomic<bool> g_host_exiting{false};
// The host's open client, for the handlers' check.
std::atomic<eClient*> g_open_client{nullptr};
// Armed once the send is under way: the next sender report stops the local
// service (g_stop_service) and calls exit().
std::atomic<bool> g_exit_in_handler{false};
void (*g_stop_service)() = nullptr;

// Standard error is unbuffered: a line is in the file when this returns.
void Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Every handler of the host reports here.
void HandlerCalled(const char* which) {
  eClient* client = g_open_client.load();
  if (g_host_exiting.load() || (client != nullptr && client->ExitBegan())) {
    Say(std::string(kHandlerAfterExit) + which);
  }
}

[[noreturn]] void ExitFromHost(int code, bool pumping_thread) {
  if (pumping_thread) g_host_exiting.store(true);
  Say(kExitCalled + std::to_string(MonotonicNs()));
  std::exit(code);
}

class eExitStateHandler : public iClienHandler_State {
 public:
  void OnStateChange(iClient::eState, iClient::eState) override { HandlerCalled("client state"); }
};

class eExitSenderHandler : public cryptomail_test::eQuietSenderHandler {
 public:
  void OnStateChange(std::shared_ptr<iCryptomailExecutor_Sender>,
                     iCryptomailExecutor_Sender::eState) override {
    Report("sender state");
  }
  void OnAttachmentUpdate(std::shared_ptr<iCryptomailExecutor_Sender>,
                          std::shared_ptr<iAttachmentUpload>) override {
    Report("attachment update");
  }
  void OnUploadRateUpdate(std::shared_ptr<iCryptomailExecutor_Sender>) override {
    Report("upload rate");
  }
  void OnAttachmentUploadRateUpdate(std::shared_ptr<iCryptomailExecutor_Sender>,
                                    std::shared_ptr<iAttachmentUpload>) override {
    Report("attachment upload rate");
  }

 private:
  static void Report(const char* which) {
    HandlerCalled(which);
    if (g_exit_in_handler.exchange(false)) {
      g_stop_service();
      ExitFromHost(0, true);
    }
  }
};

// The host: a client on its own folder with an account logged in, its
// service account authorized and a cryptomail with a 16 MiB attachment
// uploading. The local service it ran in-process is test support, not the
// host: it is stopped before the host ends.
class eExitingHost : public cryptomail_test::eMailClient {
 public:
  eExitingHost() { state_handler_ = std::make_shared<eExitStateHandler>(); }

  // 0 once the send is under way (the folder appended to `folder_file`);
  // 77 without mail servers; 1 otherwise. The local service is stopped then
  // unless `keep_service` (the host's handler stops it before its exit).
  int StartTheSend(const std::string& folder_file, bool keep_service = false) {
    if (!Open()) {
      Say("exiting host: " + Error());
      return Servers().IsRunning() ? 1 : kNoMailServers;
    }
    std::ofstream(folder_file, std::ios::app) << Folder() << "\n";
    g_open_client.store(static_cast<eClient*>(client_));
    const std::string to = Recipient();
    if (!AddRecipient(to)) return 1;
    if (Facade().CryptomailSend(Account(), std::make_shared<eExitSenderHandler>(), sender_) !=
            CRYPTOMAIL_SEND_SUCCESS ||
        !Pump([&] { return sender_->IsEdit(); }) ||
        sender_->AddressAdd(iCryptomailAddress::TO, to) != ADDRESS_ADD_SUCCESS) {
      return 1;
    }
    std::shared_ptr<iCryptomailAddress> address = sender_->AddressesUnique().back();
    if (!Pump([&] { return address->IsValid() || address->IsInvalid(); }) || !address->IsValid()) {
      return 1;
    }
    std::mt19937 generator(7);
    std::string bytes(16 * 1024 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    std::shared_ptr<iAttachmentUpload> upload;
    if (sender_->SetupSubject("Left open") != SETUP_SUCCESS ||
        sender_->AttachmentAddBuffer("large.bin", bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     upload) != ATTACHMENT_ADD_SUCCESS ||
        sender_->Send() != SEND_SUCCESS ||
        !Pump([&] {
          return sender_->State() == iCryptomailExecutor_Sender::UPLOADING_ATTACHMENTS;
        })) {
      return 1;
    }
    if (sender_->IsEmailSent() || sender_->IsFail()) return 1;
    if (!keep_service) StopService();
    return 0;
  }
  void StopService() { service_.reset(); }
  // The host's own pump: the client only, as fast as it goes.
  void UpdateOnce() { client_->Update(); }

 private:
  std::shared_ptr<iCryptomailExecutor_Sender> sender_;
};

// The hosts of the child, held to its end as a host's objects are (and where
// the leak checker still sees them at exit).
std::vector<eExitingHost*>* g_hosts = nullptr;

eExitingHost* NewHost() {
  if (g_hosts == nullptr) g_hosts = new std::vector<eExitingHost*>;
  g_hosts->push_back(new eExitingHost);
  return g_hosts->back();
}

// Pumps Update on this thread until the process ends; 98 when it does not
// end within a minute.
int PumpUntilTheEnd(eExitingHost& host) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) host.UpdateOnce();
  Say("the process did not end");
  return 98;
}

// The thread of this process whose name is `name`; 0 when there is none
// (the names found are reported).
pid_t ThreadNamed(const std::string& name) {
  std::string names;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::string comm = zvk_testing::ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    names += " " + comm;
    if (comm == name && found == 0) found = static_cast<pid_t>(std::atoi(entry->d_name));
  }
  closedir(tasks);
  if (found == 0) Say("no thread " + name + " among:" + names);
  return found;
}

void ExitOnSigterm(int) {
  // What a host's handler does: end the process with its own status.
  std::exit(kSignalExitCode);
}

pid_t g_host_pid = 0;

// Runs after every exit hook registered later (the library's among them)
// and before the leak checker's, which runs first of all. It says whether
// the library's hook shut the client down completely (a hook that gave up
// ended the process before this). A forked child of the multi-threaded host
// ends here, since the leak checker cannot stop threads that exist only in
// its parent and reports what they hold.
void AfterTheLibraryHook(int status, void*) {
  if (getpid() != g_host_pid) _exit(status);
  eClient* client = g_open_client.load();
  if (client != nullptr && client->IsClosed()) Say(kShutDownComplete);
}

// The child's body: brings a host up and ends the process the case's way.
// Returns only on a failure (the child's status then).
int RunHost(const eExitCase& c, const std::string& folder_file) {
  g_host_pid = getpid();
  if (on_exit(AfterTheLibraryHook, nullptr) != 0) return 1;
  eExitingHost* host = NewHost();
  if (c.way == eExitWay::kTwoClients) {
    // The first client is destroyed while its send is under way; the
    // second, on a folder of its own, is left open.
    const int first = host->StartTheSend(folder_file);
    if (first != 0) return first;
    host->Close();
    g_open_client.store(nullptr);
    host = NewHost();
  }
  // The transport thread to the service lives only while the service runs.
  const bool keep_service =
      c.way == eExitWay::kHandler ||
      (c.way == eExitWay::kSignal && std::string(c.thread) == "TRANSPORT_SW_TH");
  const int started = host->StartTheSend(folder_file, keep_service);
  if (started != 0) return started;
  switch (c.way) {
    case eExitWay::kMain:
    case eExitWay::kTwoClients:
      ExitFromHost(c.code, true);
    case eExitWay::kHandler:
      g_stop_service = [] { g_hosts->back()->StopService(); };
      g_exit_in_handler.store(true);
      host->Pump([] { return false; }, std::chrono::minutes(1));
      Say("no sender report came");
      return 1;
    case eExitWay::kOtherThread: {
      std::atomic<int> updates{0};
      std::thread exiting([&updates, &c] {
        // The main thread is pumping: it is inside Update or about to be.
        while (updates.load() < 100) std::this_thread::yield();
        ExitFromHost(c.code, false);
      });
      exiting.detach();  // it ends the process
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (std::chrono::steady_clock::now() < deadline) {
        host->UpdateOnce();
        updates.fetch_add(1);
      }
      Say("the process did not end");
      return 98;
    }
    case eExitWay::kSignal: {
      struct sigaction action {};
      action.sa_handler = ExitOnSigterm;
      sigemptyset(&action.sa_mask);
      if (sigaction(SIGTERM, &action, nullptr) != 0) return 1;
      const pid_t target = ThreadNamed(c.thread);
      if (target == 0) return 1;
      Say(kExitCalled + std::to_string(MonotonicNs()));
      if (syscall(SYS_tgkill, getpid(), target, SIGTERM) != 0) return 1;
      return PumpUntilTheEnd(*host);
    }
    case eExitWay::kForkedChild: {
      std::fflush(nullptr);
      const int64_t start = MonotonicNs();
      const pid_t child = fork();
      if (child < 0) return 1;
      // A helper whose exec failed: it ends with exit() and a status.
      if (child == 0) std::exit(kForkedChildCode);
      int status = 0;
      pid_t ended = 0;
      while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
             MonotonicNs() - start < 30 * 1000000000LL) {
        host->UpdateOnce();
      }
      if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        Say("the forked child did not end");
        return 1;
      }
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Say(kForkedChildEnded + std::to_string(code) + " " +
          std::to_string(static_cast<double>(MonotonicNs() - start) / 1e9));
      ExitFromHost(c.code, true);
    }
  }
  return 1;
}

// ---- the test process -----------------------------------------------------

struct eChildEnd {
  pid_t pid = -1;
  int status = -1;  // the exit status, or 128 + the signal
  bool signalled = false;
  std::string output;
  double seconds_after_exit = -1;  // from the exit() call to the reaped end
  std::vector<std::string> folders;
};

// Forks the host and waits for its end (bounded only so that a hung host
// fails the test instead of hanging it).
eChildEnd RunExitingHost(const eExitCase& c, const zvk_testing::TempDir& dir) {
  const std::string folder_file = dir.Path("folders");
  const std::string output = dir.Path("host.out");
  std::fflush(nullptr);
  eChildEnd end;
  const pid_t pid = fork();
  if (pid < 0) return end;
  end.pid = pid;
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int failed = RunHost(c, folder_file);
    std::fflush(nullptr);
    _exit(failed);
  }
  int status = 0;
  const int64_t deadline = MonotonicNs() + 240 * 1000000000LL;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && MonotonicNs() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int64_t ended_at = MonotonicNs();
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  end.signalled = WIFSIGNALED(status);
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  end.output = zvk_testing::ReadFile(output);
  const size_t at = end.output.rfind(kExitCalled);
  if (at != std::string::npos) {
    const int64_t called = std::stoll(end.output.substr(at + sizeof(kExitCalled) - 1));
    end.seconds_after_exit = static_cast<double>(ended_at - called) / 1e9;
  }
  std::istringstream folders(zvk_testing::ReadFile(folder_file));
  for (std::string line; std::getline(folders, line);) {
    if (!line.empty()) end.folders.push_back(line);
  }
  return end;
}

// Every log file of `folder`, one after another.
std::string LogText(const std::string& folder) {
  std::string text;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/log", error)) {
    text += zvk_testing::ReadFile(entry.path().string());
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string Sql(const std::string& folder, const std::string& sql) {
  const zvk_testing::CommandResult result = RunCommand(
      "sqlite3 " + ShellQuote(folder + "/client_with_mail.db") + " " + ShellQuote(sql));
  EXPECT_EQ(result.status, 0) << sql;
  return result.output;
}

class ExitWithClientOpenTest : public ::testing::TestWithParam<eExitCase> {};

TEST_P(ExitWithClientOpenTest, EndsInTimeSilentlyAndKeepsWhatWasCommitted) {
  const eExitCase& c = GetParam();
  if (c.way == eExitWay::kSignal) {
    // The host's own exit() inside a signal handler is not async-signal-safe,
    // and ThreadSanitizer reports that call itself.
    ZVK_SKIP_UNDER_TSAN("a signal handler that calls exit()");
  }
  // The repeated case keeps within the per-test time under the slower
  // ThreadSanitizer build with fewer runs.
  const int runs = zvk_testing::kUnderThreadSanitizer ? std::min(c.runs, 3) : c.runs;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    zvk_testing::TempDir dir;
    const eChildEnd end = RunExitingHost(c, dir);
    if (end.status == kNoMailServers) GTEST_SKIP() << "mail servers not available: " << end.output;
    ASSERT_FALSE(end.signalled) << "the host died of signal " << end.status - 128 << "\n"
                                << end.output;
    ASSERT_EQ(end.status, c.code) << end.output;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:",
                               "ThreadSanitizer", kHandlerAfterExit}) {
      EXPECT_EQ(end.output.find(report), std::string::npos) << report << "\n" << end.output;
    }
    EXPECT_GE(end.seconds_after_exit, 0.0) << end.output;
    EXPECT_LE(end.seconds_after_exit, kExitLimitSeconds) << end.output;
    if (c.way == eExitWay::kForkedChild) {
      const size_t at = end.output.find(kForkedChildEnded);
      ASSERT_NE(at, std::string::npos) << end.output;
      std::istringstream line(end.output.substr(at + sizeof(kForkedChildEnded) - 1));
      int code = -1;
      double seconds = -1;
      line >> code >> seconds;
      EXPECT_EQ(code, kForkedChildCode) << end.output;
      EXPECT_LE(seconds, kExitLimitSeconds) << end.output;
    }
    // A core is written only for a death by signal (checked above); none of
    // the host's in the working folder either.
    std::error_code error;
    for (const std::string& core : {std::string("core"), "core." + std::to_string(end.pid)}) {
      EXPECT_FALSE(std::filesystem::exists(core, error)) << "a core: " << core;
    }
    ASSERT_EQ(end.folders.size(), c.way == eExitWay::kTwoClients ? 2u : 1u) << end.output;
    for (const std::string& folder : end.folders) {
      for (const auto& entry : std::filesystem::directory_iterator(folder + "/dump", error)) {
        if (entry.path().extension() == ".dmp") ADD_FAILURE() << "a crash report: " << entry.path();
      }
      // Each client's session is in its own folder's log, once.
      const std::string log = LogText(folder);
      EXPECT_EQ(Count(log, "CWE / eClient / State changed (INITIALIZING_START->INITIALIZED)"), 1u)
          << folder;
      // What was committed is there, and the database opens again.
      EXPECT_EQ(Sql(folder, "SELECT count(*) FROM email_accounts;"), "1\n");
      EXPECT_NE(Sql(folder, "SELECT count(*) FROM rd_accounts;"), "0\n");
      iClient* client = nullptr;
      ASSERT_EQ(ClientCreate(folder, xRD::APP_TYPE_DESKTOP_WINDOWS, "1.0.0", nullptr, nullptr,
                             &client),
                SUCCESS);
      EXPECT_TRUE(zvk_testing::PumpUntil(
          [client] { return client->State() != iClient::INITIALIZING_START; },
          [client] { client->Update(); }));
      EXPECT_EQ(client->State(), iClient::INITIALIZED);
      EXPECT_TRUE(ClientDestroy(&client));
    }
    // The client left open at exit was shut down by the exit hook, and its
    // lines went into its own folder; the destroyed one's did not get them.
    const std::string last_log = LogText(end.folders.back());
    const size_t hooked = last_log.find("CWE / EXIT / The client is still open at exit");
    ASSERT_NE(hooked, std::string::npos);
    // Once: a forked child that ended did nothing with the inherited hook.
    EXPECT_EQ(Count(last_log, "CWE / EXIT / The client is still open at exit"), 1u);
    if (c.completes) {  // the database closed, the threads stopped, the core closed
      EXPECT_NE(end.output.find(kShutDownComplete), std::string::npos) << end.output;
    }
    if (end.folders.size() == 2) {
      EXPECT_EQ(LogText(end.folders.front()).find("CWE / EXIT /"), std::string::npos);
    }
    for (const std::string& folder : end.folders) std::filesystem::remove_all(folder, error);
  }
}

const eExitCase kCases[] = {
    {"FromMain", eExitWay::kMain, nullptr, 0, 10, true},
    {"FromAHandler", eExitWay::kHandler, nullptr, 0, 1, true},
    {"FromAnotherThreadWhileMainIsInUpdate", eExitWay::kOtherThread, nullptr, 0, 1, true},
    {"FromSigtermOnTheCoreThread", eExitWay::kSignal, "CORE", kSignalExitCode, 1, false},
    {"FromSigtermOnTheClientThread", eExitWay::kSignal, "CLIENT", kSignalExitCode, 1, false},
    {"FromSigtermOnTheDatabaseThread", eExitWay::kSignal, "DB", kSignalExitCode, 1, true},
    {"FromSigtermOnTheTransportThread", eExitWay::kSignal, "TRANSPORT_SW_TH", kSignalExitCode, 1, false},
    {"FromSigtermOnTheMailThread", eExitWay::kSignal, "SMTP_IMAP", kSignalExitCode, 1, false},
    {"InAForkedChild", eExitWay::kForkedChild, nullptr, 0, 1, true},
    {"TwoClientsInTurnInTheirOwnFolders", eExitWay::kTwoClients, nullptr, 0, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Ways, ExitWithClientOpenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<eExitCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace xClientWithEmail
