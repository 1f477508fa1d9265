// The crash handler runs in forked children: each child installs it, points
// the dump folder at a temporary folder, crashes in a real way, and the
// parent reads the report it left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/sanitizers.h"
#include "testing/temp_dir.h"
#include "zvk_base/error.h"
#include "zvk_base/hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZVK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZVK_UNDER_ASAN 1
#endif
#endif

namespace {

// ThreadSanitizer takes over the fatal signals and runs our handler later,
// outside the faulting context, so a crash on purpose can't be checked there.
constexpr const char* kCrashUnderTsan =
    "ThreadSanitizer defers fatal signal handlers; the crash report is checked in the other builds";

// Keeps the compiler from proving the crash away.
volatile int g_zero = 0;
// Near null but not null: the sanitizers check null pointers themselves and
// would end the process before the fault.
int* volatile g_bad = reinterpret_cast<int*>(static_cast<uintptr_t>(8));

void BadWrite() { *g_bad = 1; }

void IntegerDivideByZero() {
#if defined(__x86_64__)
  int divisor = g_zero, quotient = 0;
  // A raw idiv: the sanitizers' division check never sees it.
  asm volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx");
#else
  raise(SIGFPE);
#endif
}

void IllegalInstruction() { __builtin_trap(); }

void Abort() { abort(); }

// Deep recursion: the fault lands in the guard area below the stack, and the
// handler runs on its alternate stack.
int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth < g_zero) return 0;  // never: keeps the recursion "finite"
  return Recurse(depth + 1) + frame[0];
}
void StackOverflow() { Recurse(0); }

// Touches a mapped page past the end of an empty file.
void BusError() {
  char name[] = "/tmp/zvk_bus_XXXXXX";
  int fd = mkstemp(name);
  unlink(name);
  volatile char* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  page[0] = 1;
}

struct ChildResult {
  int status = 0;
  std::vector<std::string> reports;  // contents of the files in the dump folder
};

// `before` runs in the child before the handler is installed.
ChildResult CrashInChild(const std::string& dump_dir, const std::function<void()>& crash,
                         const std::function<void()>& before = {}) {
  ChildResult result;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Quiet child: its stderr (the report copy, a sanitizer's words) goes away.
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDERR_FILENO);
    if (before) before();
    xError::InstallExceptionFilter();
    SetDumpDirectory(std::wstring(dump_dir.begin(), dump_dir.end()));
    xError::SetContext("crash test context");
    eCallContextStack::Push("crash/outer");
    eCallContextStack::Push("crash/inner");
    crash();
    _exit(0);  // not reached when the crash happened
  }
  waitpid(pid, &result.status, 0);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dump_dir, ec)) {
    result.reports.push_back(zvk_testing::ReadFile(entry.path().string()));
  }
  return result;
}

TEST(CrashHandlerTest, CrashLeavesReportInDumpFolder) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  struct Case {
    const char* what;
    std::function<void()> crash;
    const char* name;
    int signal;
  } cases[] = {
      {"bad write", BadWrite, "[EXCEPTION_ACCESS_VIOLATION]", SIGSEGV},
#if defined(__x86_64__)
      {"integer division", IntegerDivideByZero, "[EXCEPTION_INT_DIVIDE_BY_ZERO]", SIGFPE},
#endif
      {"trap", IllegalInstruction, "[EXCEPTION_ILLEGAL_INSTRUCTION]", SIGILL},
      {"abort", Abort, "[SIGABRT]", SIGABRT},
      {"bus error", BusError, "[EXCEPTION_IN_PAGE_ERROR]", SIGBUS},
      {"stack overflow", StackOverflow, "[EXCEPTION_STACK_OVERFLOW]", SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvk_testing::TempDir dir;
    ChildResult child = CrashInChild(dir.path(), c.crash);
    // The process still dies: by the signal, or by the sanitizer's handler
    // that was there before ours.
    EXPECT_FALSE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
#if !defined(ZVK_UNDER_ASAN)
    // Without a sanitizer the default action ends the child by the signal.
    EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == c.signal) << child.status;
#endif
    ASSERT_EQ(child.reports.size(), 1u);
    const std::string& report = child.reports[0];
    EXPECT_NE(report.find("***************** Exception *****************"), std::string::npos);
    EXPECT_NE(report.find("Program will be terminated.\ncrash test context\n"), std::string::npos);
    EXPECT_NE(report.find(c.name), std::string::npos) << report;
    EXPECT_NE(report.find("[noncontinuable 1]"), std::string::npos);
    EXPECT_NE(report.find(">> crash/outer\n> crash/inner\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Exception dump file: "), std::string::npos);
    // The backtrace has frames (addresses in brackets).
    size_t trace = report.find("Backtrace:\n");
    ASSERT_NE(trace, std::string::npos);
    EXPECT_NE(report.find("[0x", trace), std::string::npos) << report;
  }
}

TEST(CrashHandlerTest, FaultAddressIsReported) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  zvk_testing::TempDir dir;
  ChildResult child = CrashInChild(dir.path(), [] {
    *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(0x1230)) = 1;
  });
  ASSERT_EQ(child.reports.size(), 1u);
  EXPECT_NE(child.reports[0].find("[0x1230] [EXCEPTION_ACCESS_VIOLATION] [noncontinuable 1]"),
            std::string::npos)
      << child.reports[0];
}

#if defined(__x86_64__)
// A stand-in for a managed runtime (Mono): jitted code in an anonymous
// executable page that faults on purpose, as a null reference does, and the
// runtime's own handler, installed before ours, that resolves such a fault
// by skipping the instruction. Any other fault ends the process.
volatile sig_atomic_t g_runtime_resolved = 0;
uint8_t* g_jitted = nullptr;
constexpr size_t kJittedLoad = 7;  // mov eax, [0x10]

void RuntimeHandler(int signal, siginfo_t*, void* context) {
  auto* user = static_cast<ucontext_t*>(context);
  const auto pc = static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
  const auto page = reinterpret_cast<uintptr_t>(g_jitted);
  if (pc >= page && pc < page + 4096) {
    user->uc_mcontext.gregs[REG_RIP] += kJittedLoad;
    g_runtime_resolved = g_runtime_resolved + 1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

void InstallRuntime() {
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(4);
  g_jitted = static_cast<uint8_t*>(page);
  const uint8_t code[] = {0x8b, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00,  // mov eax, [0x10]
                          0xc3};                                      // ret
  memcpy(g_jitted, code, sizeof(code));
  struct sigaction action {};
  action.sa_sigaction = RuntimeHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

// The runtime's faults pass to the runtime's handler without a report, and
// ours stays installed: a later fault in our own code is still reported.
TEST(CrashHandlerTest, RuntimeFaultsGoToTheRuntimeAndLeaveNoReport) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  zvk_testing::TempDir dir;
  ChildResult child = CrashInChild(
      dir.path(),
      [] {
        for (int i = 0; i < 3; ++i) reinterpret_cast<void (*)()>(g_jitted)();
        if (g_runtime_resolved != 3) _exit(3);
        BadWrite();
      },
      InstallRuntime);
  EXPECT_FALSE(WIFEXITED(child.status)) << "exit " << WEXITSTATUS(child.status);
  ASSERT_EQ(child.reports.size(), 1u);
  EXPECT_NE(child.reports[0].find("[0x8] [EXCEPTION_ACCESS_VIOLATION]"), std::string::npos)
      << child.reports[0];
}

// The fault of a library called from our code (here libc's memset through a
// bad pointer) lies outside our code: the interrupted instruction is the
// library's, and only a caller further up is ours. It is still ours to
// report, not the runtime's, which would end the process without a report.
void* (*volatile g_memset)(void*, int, size_t) = memset;

TEST(CrashHandlerTest, AFaultInALibraryCalledFromOurCodeIsReportedBeforeTheRuntime) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  zvk_testing::TempDir dir;
  ChildResult child = CrashInChild(
      dir.path(),
      [] {
        g_memset(reinterpret_cast<void*>(static_cast<uintptr_t>(0x40)), 0, 4096);
        _exit(3);  // not reached
      },
      InstallRuntime);
  EXPECT_FALSE(WIFEXITED(child.status)) << "exit " << WEXITSTATUS(child.status);
  EXPECT_EQ(g_runtime_resolved, 0);
  ASSERT_EQ(child.reports.size(), 1u) << "the fault went to the runtime without a report";
  EXPECT_NE(child.reports[0].find("[EXCEPTION_ACCESS_VIOLATION]"), std::string::npos)
      << child.reports[0];
}
#endif

TEST(CrashHandlerTest, CrashOnWorkerThreadIsReported) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  zvk_testing::TempDir dir;
  ChildResult child = CrashInChild(dir.path(), [] {
    std::thread worker([] {
      xError::InstallExceptionFilter();
      eCallContextScope scope("worker/loop");
      BadWrite();
    });
    worker.join();
  });
  ASSERT_EQ(child.reports.size(), 1u);
  EXPECT_NE(child.reports[0].find("> worker/loop\n"), std::string::npos) << child.reports[0];
}

TEST(CrashHandlerTest, WithoutDumpFolderNothingIsWritten) {
  zvk_testing::TempDir dir;
  ChildResult child = CrashInChild(dir.path() + "/absent", [] {});
  (void)child;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A sink that appends file texts to a file descriptor.
class FdSink : public xConsole::eOutputInterfaceBase {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void WriteToFile(const std::string& text, int) override {
    if (write(fd_, text.data(), text.size()) < 0) _exit(3);
  }

 private:
  int fd_;
};

// A sink that never returns, as a log writer stuck on a lock would.
class StuckSink : public xConsole::eOutputInterfaceBase {
 public:
  void WriteToFile(const std::string&, int) override {
    for (;;) pause();
  }
};

TEST(CrashHandlerTest, ReportAlsoReachesTheConsoleSink) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  zvk_testing::TempDir dumps, logs;
  const std::string log_path = logs.Path("console.log");
  ChildResult child = CrashInChild(dumps.path(), [&] {
    static FdSink sink(open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
    xConsole::SetOutputInterface(&sink);
    BadWrite();
  });
  ASSERT_EQ(child.reports.size(), 1u);
  const std::string log = zvk_testing::ReadFile(log_path);
  EXPECT_NE(log.find("Program will be terminated."), std::string::npos) << log;
  EXPECT_NE(log.find("Exception dump file: "), std::string::npos) << log;
}

// A sink that blocks cannot keep the crashing process alive: the watchdog
// ends it, and the report file is there already.
TEST(CrashHandlerTest, StuckSinkDoesNotHangTheCrash) {
  ZVK_SKIP_UNDER_TSAN(kCrashUnderTsan);
  zvk_testing::TempDir dumps;
  ChildResult child = CrashInChild(dumps.path(), [] {
    static StuckSink sink;
    xConsole::SetOutputInterface(&sink);
    BadWrite();
  });
  EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGSEGV) << child.status;
  EXPECT_EQ(child.reports.size(), 1u);
}

// Installing pairs with restoring; the handler that was there before comes
// back when the last installing thread restores.
TEST(CrashHandlerTest, InstallAndRestorePairAcrossThreads) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  auto current = [] {
    struct sigaction now {};
    sigaction(SIGSEGV, nullptr, &now);
    return reinterpret_cast<void*>(now.sa_sigaction);
  };

  xError::InstallExceptionFilter();
  void* ours = current();
  EXPECT_NE(ours, reinterpret_cast<void*>(before.sa_sigaction));
  xError::InstallExceptionFilter();  // a second install on one thread is one

  std::thread other([&] {
    xError::InstallExceptionFilter();
    xError::RestoreExceptionFilter();
    EXPECT_EQ(current(), ours);  // this thread's restore leaves the main thread's
  });
  other.join();
  xError::RestoreExceptionFilter();
  EXPECT_EQ(current(), reinterpret_cast<void*>(before.sa_sigaction));
  xError::RestoreExceptionFilter();  // nothing left to restore
  EXPECT_EQ(current(), reinterpret_cast<void*>(before.sa_sigaction));
}

}  // namespace
