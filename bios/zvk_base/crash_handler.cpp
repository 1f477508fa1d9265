// The crash handler: a signal handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT that writes a text report into the dump folder and then lets the
// signal take its course with the handler that was there before (the default
// action ends the process, with a core dump where the system keeps one).
//
// A managed runtime in the same process (Mono) raises its own exceptions
// through these signals: a NullReferenceException is a SIGSEGV in jitted
// code. When a handler was installed before ours, a signal whose faulting
// code and unwound callers lie outside this library is the runtime's: it is
// handed to that handler as it stands, no report is written, and ours stays
// installed for the next real crash.
//
// The report is built in a static buffer with the async-signal-safe calls
// only (write, open, clock_gettime, backtrace after it was warmed up); the
// handler never throws and never returns into the faulting code with the
// handler still installed. After the file is written the report is also
// offered to the console sink (the log), under a two-second alarm: should the
// sink block on a lock that the crashing thread held, the alarm ends the
// process the same way.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "zvk_base/internal/crash_handler_state.h"
#include "zvk_base/error.h"
#include "zvk_base/hooks.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kPathSize = 4096;
constexpr size_t kContextSize = 2048;
constexpr size_t kReportSize = 32768;
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Fixed copies of the state the report prints; the length is published last.
char g_dump_dir[kPathSize];
std::atomic<size_t> g_dump_dir_length{0};
char g_context[kContextSize];
std::atomic<size_t> g_context_length{0};

std::atomic<xError::eExceptionHook> g_exception_hook{nullptr};

// Process-wide installation: the handler stays while any thread has it.
std::mutex& InstallLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
int g_install_count = 0;
struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed{false};

// Per thread: whether this thread installed, the alternate signal stack it
// set up (so a stack overflow can still be reported), and its stack bounds.
struct eThreadSlot {
  bool installed = false;
  void* alt_stack = nullptr;
  char* stack_low = nullptr;
  char* stack_high = nullptr;
};
thread_local eThreadSlot t_slot;

// The executable segments of the object that holds this handler (the product
// library, or a program linking the core), found when the handler is first
// installed.
constexpr int kMaxSegments = 8;
struct eCodeRange {
  uintptr_t low = 0;
  uintptr_t high = 0;
};
eCodeRange g_own_code[kMaxSegments];
std::atomic<int> g_own_code_count{0};

std::atomic<long> g_crashing_thread{0};
std::atomic<int> g_crash_signal{0};

// ---- Async-signal-safe text building ----

class eReportBuffer {
 public:
  void Add(const char* text) {
    if (!text) return;
    Add(text, strlen(text));
  }
  void Add(const char* text, size_t length) {
    size_t room = kReportSize - 1 - length_;
    if (length > room) length = room;
    memcpy(buffer_ + length_, text, length);
    length_ += length;
    buffer_[length_] = 0;
  }
  void AddChar(char c, size_t count = 1) {
    while (count-- > 0 && length_ + 1 < kReportSize) {
      buffer_[length_++] = c;
      buffer_[length_] = 0;
    }
  }
  void AddUnsigned(unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n > 0) AddChar(digits[--n]);
  }
  void AddSigned(long long value) {
    if (value < 0) {
      AddChar('-');
      AddUnsigned(0ull - static_cast<unsigned long long>(value));
    } else {
      AddUnsigned(static_cast<unsigned long long>(value));
    }
  }
  // printf "%#x": "0" for zero, else "0x" and lower-case digits.
  void AddHex(unsigned long long value) {
    if (value == 0) {
      AddChar('0');
      return;
    }
    char digits[20];
    int n = 0;
    while (value) {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    }
    Add("0x");
    while (n > 0) AddChar(digits[--n]);
  }
  const char* data() const { return buffer_; }
  size_t length() const { return length_; }
  void Clear() {
    length_ = 0;
    buffer_[0] = 0;
  }

 private:
  char buffer_[kReportSize];
  size_t length_ = 0;
};

eReportBuffer g_report;
eReportBuffer g_file_name;
eReportBuffer g_path;

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
  }
}

int SignalIndex(int signal) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal) return i;
  }
  return -1;
}

// Puts back the handler that was there before ours (the default action when
// that one ignored the signal). A fault raised by the kernel is left to
// happen again: returning re-runs the faulting instruction, and the previous
// handler sees the real fault. A sent signal (abort, raise, kill) is raised
// again with the signal unblocked.
void PassOn(int signal, const siginfo_t* info) {
  int index = SignalIndex(signal);
  struct sigaction action;
  if (index >= 0 && g_installed.load()) {
    action = g_previous[index];
  } else {
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
  }
  if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  const bool fault = info && info->si_code > 0 && signal != SIGABRT;
  if (fault) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

bool IsOwnCode(uintptr_t address) {
  const int count = g_own_code_count.load();
  for (int i = 0; i < count; ++i) {
    if (address >= g_own_code[i].low && address < g_own_code[i].high) return true;
  }
  return false;
}

int CollectOwnCode(struct dl_phdr_info* info, size_t, void* data) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(data);
  if (info->dlpi_addr != base) return 0;
  int count = 0;
  for (int i = 0; i < info->dlpi_phnum && count < kMaxSegments; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X)) continue;
    g_own_code[count].low = info->dlpi_addr + header.p_vaddr;
    g_own_code[count].high = g_own_code[count].low + header.p_memsz;
    ++count;
  }
  g_own_code_count.store(count);
  return 1;
}

// Finds the code of the object this handler belongs to; outside the handler,
// since dladdr and dl_iterate_phdr take the loader's lock.
void FindOwnCode() {
  if (g_own_code_count.load() > 0) return;
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&IsOwnCode), &self) == 0) return;
  dl_iterate_phdr(CollectOwnCode, self.dli_fbase);
}

bool HasRuntimeHandler(int index) {
  if (index < 0 || !g_installed.load()) return false;
  const struct sigaction& previous = g_previous[index];
  if (previous.sa_flags & SA_SIGINFO) return previous.sa_sigaction != nullptr;
  return previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
}

uintptr_t FaultingAddress(const void* context) {
  if (!context) return 0;
  const ucontext_t* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(user->uc_mcontext.pc);
#else
  static_cast<void>(user);
  return 0;
#endif
}

// Whether the signal comes from code of ours: the interrupted instruction or
// one of its callers lies in this object. The unwinder steps through the
// signal frame to the interrupted instruction; the frames above it are the
// handler's own and are skipped. Jitted code has no unwind tables, so the
// walk ends at a managed frame.
bool FromOwnCode(const void* context) {
  if (g_own_code_count.load() == 0) return true;  // unknown: report
  const uintptr_t interrupted = FaultingAddress(context);
  if (interrupted == 0) return true;
  if (IsOwnCode(interrupted)) return true;
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  int i = 0;
  while (i < count && reinterpret_cast<uintptr_t>(frames[i]) != interrupted) ++i;
  if (i == count) return true;  // the walk missed the signal frame: report
  for (++i; i < count; ++i) {
    // A return address: the call itself is the byte before.
    if (IsOwnCode(reinterpret_cast<uintptr_t>(frames[i]) - 1)) return true;
  }
  return false;
}

// Hands a signal that is not ours to the handler installed before ours, with
// ours left in place. A runtime handler resolves its fault (a managed
// exception) and returns, or ends the process itself.
void ChainToRuntime(int index, int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[index];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else {
    previous.sa_handler(signal);
  }
}

// Ends the process by the crash signal's default action; the last resort of
// the watchdog, which cannot return into a blocked handler.
[[noreturn]] void DieNow(int signal) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void OnWatchdog(int) {
  int signal = g_crash_signal.load();
  DieNow(signal ? signal : SIGABRT);
}

void AddCallContext(eReportBuffer& out) {
  const std::vector<eCallContextStack::eRecord>* records = eCallContextStack::Records();
  if (!records || records->empty()) return;
  size_t n = records->size();
  for (size_t i = 0; i < n; ++i) {
    out.AddChar('>', n - i);
    out.AddChar(' ');
    const eCallContextStack::eRecord& record = (*records)[i];
    if (record.object) {
      // The object's own label would allocate; its class name does not.
      out.Add("[object ");
      out.Add(typeid(*record.object).name());
      out.Add("]");
    } else {
      out.Add(record.label.c_str(), record.label.size());
    }
    out.AddChar('\n');
  }
}

bool IsStackOverflow(int signal, const siginfo_t* info) {
  if (signal != SIGSEGV || !info || !t_slot.stack_low) return false;
  const char* address = static_cast<const char*>(info->si_addr);
  // The guard area lies just below the lowest address of the stack.
  return address >= t_slot.stack_low - (1 << 20) && address < t_slot.stack_low + 16 * 1024;
}

// Opens "<seconds>.dmp" in the dump folder, or "<seconds>_<pid>.dmp" when a
// report of the same second exists already. -1 when there is no folder.
int OpenReportFile(long long seconds) {
  size_t dir_length = g_dump_dir_length.load();
  for (int attempt = 0; attempt < 2; ++attempt) {
    g_file_name.Clear();
    g_file_name.AddSigned(seconds);
    if (attempt == 1) {
      g_file_name.AddChar('_');
      g_file_name.AddSigned(getpid());
    }
    g_file_name.Add(".dmp");
    if (dir_length == 0) return -1;
    g_path.Clear();
    g_path.Add(g_dump_dir, dir_length);
    g_path.Add(g_file_name.data(), g_file_name.length());
    int fd = open(g_path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void WriteReport(int signal, siginfo_t* info, void* context) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);

  g_report.Clear();
  g_report.Add("\n***************** Exception *****************\n");
  g_report.Add("Program will be terminated.");
  size_t context_length = g_context_length.load();
  if (context_length > 0) {
    g_report.AddChar('\n');
    g_report.Add(g_context, context_length);
    g_report.AddChar('\n');
  }
  // One record: the address, the name and the noncontinuable flag (a crash
  // signal is never continued).
  unsigned long long address = 0;
  if (info && info->si_code > 0) address = reinterpret_cast<unsigned long long>(info->si_addr);
  const char* name = IsStackOverflow(signal, info) ? "EXCEPTION_STACK_OVERFLOW"
                                                  : xError::ExceptionName(signal, info ? info->si_code : 0);
  if (!name) name = SignalName(signal);
  g_report.Add("\n[");
  g_report.AddHex(address);
  g_report.Add("] [");
  if (name) {
    g_report.Add(name);
  } else {
    g_report.AddUnsigned(static_cast<unsigned>(signal));
  }
  g_report.Add("] [noncontinuable 1]");
  g_report.AddChar('\n');
  AddCallContext(g_report);
  g_report.AddChar('\n');

  int fd = OpenReportFile(now.tv_sec);
  g_report.Add("Exception dump file: ");
  g_report.Add(g_file_name.data(), g_file_name.length());
  g_report.AddChar('\n');
  g_report.Add("Signal ");
  g_report.AddSigned(signal);
  g_report.Add(", code ");
  g_report.AddSigned(info ? info->si_code : 0);
  g_report.Add(", process ");
  g_report.AddSigned(getpid());
  g_report.Add(", thread ");
  g_report.AddSigned(syscall(SYS_gettid));
  g_report.Add("\nBacktrace:\n");

  void* frames[kMaxFrames];
  int frame_count = backtrace(frames, kMaxFrames);

  WriteAll(STDERR_FILENO, g_report.data(), g_report.length());
  backtrace_symbols_fd(frames, frame_count, STDERR_FILENO);
  if (fd >= 0) {
    WriteAll(fd, g_report.data(), g_report.length());
    backtrace_symbols_fd(frames, frame_count, fd);
    fsync(fd);
    close(fd);
  }

  xError::eExceptionHook hook = g_exception_hook.load();
  if (hook) {
    xError::eExceptionInfo exception_info;
    exception_info.signal = signal;
    exception_info.info = info;
    exception_info.context = context;
    hook(exception_info);
  }
}

// Offers the report to the console sink (the log) under the watchdog.
void SendToConsole() {
  if (!xConsole::GetOutputInterface()) return;
  struct sigaction watchdog;
  memset(&watchdog, 0, sizeof(watchdog));
  watchdog.sa_handler = OnWatchdog;
  sigemptyset(&watchdog.sa_mask);
  sigaction(SIGALRM, &watchdog, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  alarm(2);
  try {
    xConsole::Send(xConsole::MESSAGE_REPORT, g_report.data());
  } catch (...) {
  }
  alarm(0);
}

void OnCrash(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const int index = SignalIndex(signal);
  if (HasRuntimeHandler(index) && !FromOwnCode(context)) {
    ChainToRuntime(index, signal, info, context);
    errno = saved_errno;
    return;
  }
  const long self = syscall(SYS_gettid);
  long expected = 0;
  if (!g_crashing_thread.compare_exchange_strong(expected, self)) {
    if (expected != self) {
      // Another thread is writing its report and will end the process; give
      // it time, then go down the same way.
      for (int i = 0; i < 100; ++i) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
    }
    PassOn(signal, info);
    errno = saved_errno;
    return;
  }
  g_crash_signal.store(signal);
  WriteReport(signal, info, context);
  SendToConsole();
  PassOn(signal, info);
  errno = saved_errno;
}

void SetUpThread(eThreadSlot& slot) {
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      stack_t alt {};
      alt.ss_sp = memory;
      alt.ss_size = kAltStackSize;
      if (sigaltstack(&alt, nullptr) == 0) {
        slot.alt_stack = memory;
      } else {
        munmap(memory, kAltStackSize);
      }
    }
  }
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      slot.stack_low = static_cast<char*>(low);
      slot.stack_high = slot.stack_low + size;
    }
    pthread_attr_destroy(&attr);
  }
}

void TearDownThread(eThreadSlot& slot) {
  if (slot.alt_stack) {
    stack_t alt {};
    alt.ss_flags = SS_DISABLE;
    sigaltstack(&alt, nullptr);
    munmap(slot.alt_stack, kAltStackSize);
    slot.alt_stack = nullptr;
  }
  slot.stack_low = slot.stack_high = nullptr;
}

}  // namespace

namespace xCrashDetail {

bool SetDumpDirectoryCopy(const std::string& folder) {
  if (folder.size() >= kPathSize - 64) return false;
  g_dump_dir_length.store(0);
  memcpy(g_dump_dir, folder.data(), folder.size());
  g_dump_dir[folder.size()] = 0;
  g_dump_dir_length.store(folder.size());
  return true;
}

void SetContextCopy(const std::string& text) {
  size_t length = text.size() < kContextSize - 1 ? text.size() : kContextSize - 1;
  g_context_length.store(0);
  memcpy(g_context, text.data(), length);
  g_context[length] = 0;
  g_context_length.store(length);
}

}  // namespace xCrashDetail

namespace xError {

void SetExceptionHook(eExceptionHook hook) { g_exception_hook.store(hook); }

const char* ExceptionName(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
      return "EXCEPTION_ACCESS_VIOLATION";
    case SIGBUS:
      return code == BUS_ADRALN ? "EXCEPTION_DATATYPE_MISALIGNMENT" : "EXCEPTION_IN_PAGE_ERROR";
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? "EXCEPTION_PRIV_INSTRUCTION"
                                                        : "EXCEPTION_ILLEGAL_INSTRUCTION";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case FPE_INTOVF: return "EXCEPTION_INT_OVERFLOW";
        case FPE_FLTDIV: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case FPE_FLTOVF: return "EXCEPTION_FLT_OVERFLOW";
        case FPE_FLTUND: return "EXCEPTION_FLT_UNDERFLOW";
        case FPE_FLTRES: return "EXCEPTION_FLT_INEXACT_RESULT";
        case FPE_FLTINV: return "EXCEPTION_FLT_INVALID_OPERATION";
        case FPE_FLTSUB: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        default: return nullptr;
      }
    case SIGTRAP:
      return code == TRAP_TRACE ? "EXCEPTION_SINGLE_STEP" : "EXCEPTION_BREAKPOINT";
    default:
      return nullptr;
  }
}

void InstallExceptionFilter() {
  if (t_slot.installed) return;
  std::lock_guard<std::mutex> guard(InstallLock());
  if (g_install_count == 0) {
    // backtrace() loads its unwinder on first use, which allocates; do that
    // now rather than inside the handler.
    void* warm[2];
    backtrace(warm, 2);
    FindOwnCode();
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed.store(true);
  }
  ++g_install_count;
  SetUpThread(t_slot);
  t_slot.installed = true;
}

void RestoreExceptionFilter() {
  if (!t_slot.installed) return;
  std::lock_guard<std::mutex> guard(InstallLock());
  t_slot.installed = false;
  TearDownThread(t_slot);
  if (--g_install_count == 0) {
    g_installed.store(false);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

void Terminate() {
  RestoreExceptionFilter();
  _exit(1);
}

}  // namespace xError
